#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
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
class Progress;
}

namespace kvp::reports {

// "за период": one page per chosen provider with its payments over a period (or their day totals), the
// income, the part due to the provider and the payment sum, totals and the signature block, each page
// closed by "%NextPage%" for the output window. The extended layout ("Не выводить поля доход и номер
// чека") drops the income and shows the account number and the meter readings. Reads only; throws DbError.
class PeriodRegistry {
public:
    PeriodRegistry(WorkingState& ws, Database& db, Clock& clock);

    enum Sort { ByDateAndName = 0, ByName = 1, ByAddress = 2, ByDateAndSum = 3 };
    struct Provider {
        QString kod_srv, name;
    };
    struct Request {
        QDate from, to;
        std::vector<Provider> providers; // the ticked ones, in list order
        QString podr = QStringLiteral("*"), oper_nom = QStringLiteral("*");
        int sort = ByDateAndName;
        bool byDate = false;   // "Группировать по дате"
        bool extended = false; // "Не выводить поля доход и номер чека"
    };

    // The check list: providers that are not commission services and not blocked, by group and name.
    static std::vector<Provider> providers(Transaction& tr);
    // The department ("Подразделение") and cashier ("Кассир:") choices, each led by "*"; cashiers as
    // name and number.
    static QStringList departments(Transaction& tr);
    static std::vector<std::pair<QString, QString>> cashiers(Transaction& tr);

    // The report's lines; `progress` steps once per provider.
    QStringList lines(const Request& r, Progress& progress);

    // The meter readings as printed: every "|" followed by another character becomes "/", every "||"
    // two blanks, a "|" at the very end stays.
    static QString readings(const QString& cnt);

private:
    WorkingState& ws_;
    Database& db_;
    Clock& clock_;
};

} // namespace kvp::reports
