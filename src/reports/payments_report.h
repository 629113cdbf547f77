#pragma once
#include "util/money.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>
#include "reports/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Database;
class Transaction;
}

namespace kvp::util {
class Clock;
class UserDialogs;
}

namespace kvp::reports {

// "Отчет по платежам": reports on the payments that carry transfer details (PP): the text report over the
// shown columns and the filled filters, the registry of accepted payments per payee and the agent's report
// as workbooks, and the payment order numbers entered per group. Throws DbError.
class PaymentsReport {
public:
    PaymentsReport(WorkingState& ws, Database& db, Clock& clock);

    // The report's columns, in order ("Показывать" boxes).
    enum Column {
        ColNdoc, ColPayee, ColKbk, ColOkato, ColPayer, ColPurpose, ColOrderNo, ColOrderDate, ColInn, ColKpp, ColBik, ColBank,
        ColAccount, ColAdminCode, kColumnCount
    };

    struct Filter {
        QDate from, to;
        // the filters: receipt number, payee code, budget code, OKATO, payer's client id, purpose (contained),
        // order number, payee's INN, KPP, BIK, bank, account and administrator code (prefixes)
        QString ndoc, kod_org, kbk, okato, clnt_id, nplat, nom_pp, inn, kpp, bik, bank, acc, kod_adm;
        QDate orderDate; // "Дата п/п": the payment order's date when set
        std::array<bool, kColumnCount> show{};
        bool grouping = false;
    };
    // "Сформировать отчет". The text is empty-handed when the filter is bad: see `error`.
    QStringList lines(const Filter& f, QString* error = nullptr);
    // The filter's check: the period in order. Empty when it is sound.
    static QString check(const Filter& f);

    // One group of payments of a payee that one payment order carries: order date, payee, budget code and
    // (when the payee splits its payments by OKATO) the OKATO code.
    struct Payment {
        QString uid, ndoc, dat, fio, inn, kbk, okato, nplat;
        Money sum;
    };
    struct Group {
        QString kod_org, kbk, okato;
        bool kbkNull = true, okatoNull = true, split = false;
        QDate orderDate;
        bool hasNumber = false;
        qint64 number = 0; // the smallest NOM_PP
        bool exported = false; // some payment already went to the accounting system (EXP_UID1)
        Money sum;
        std::vector<Payment> payments;
        QString payee, inn, acc, bik;
    };
    struct Payee {
        QString inn, payee, spayee, gokato;
        std::vector<Group> groups;
        Money sum;
        qint64 count = 0;
    };
    // Every payee of the period with its groups, each payment in exactly one group.
    std::vector<Payee> payees(const QDate& from, const QDate& to);

    // The workbooks, under `folder` (created when missing), named with the first free number from 1.
    // Each gives the file's path, or an empty text and `error` ("Нет платежей за период", a folder or file
    // that cannot be written); nothing is left behind on failure.
    QString payeeWorkbook(const QDate& from, const QDate& to, const QString& folder, QString* error);
    QString agentWorkbook(const QDate& from, const QDate& to, const QString& folder, QString* error);
    // "exp_exc/YYYYMMDD" of today under the work folder.
    QString workbookFolder() const;

    // The sheet names for these payees: at most 31 characters, no [ ] : * ? / \, never blank, unique
    // whatever the case.
    static QStringList sheetNames(const std::vector<Payee>& payees);

    // "Ввести номера платежек": asks a number for each group of the period and stores each answer at once.
    // Cancel stops (the numbers entered stay). Returns the number of groups changed.
    int enterOrderNumbers(const QDate& from, const QDate& to, UserDialogs& dialogs);
    // Sets the number of exactly one group's payments; false (with `error`) for a number that is not digits
    // or a group already exported.
    bool setOrderNumber(const QDate& from, const QDate& to, const Group& g, const QString& number, QString* error);

    // " за DD.MM.YYYYг. " for one day, " с DD.MM.YYYYг. по DD.MM.YYYYг." for a period.
    static QString periodText(const QDate& from, const QDate& to);

private:
    WorkingState& ws_;
    Database& db_;
    Clock& clock_;
};

} // namespace kvp::reports
