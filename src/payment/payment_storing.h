#pragma once
#include "payment/payment_parameters_actions.h"
#include "payment/payment_texts.h"
#include "util/money.h"
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include "payment/namespaces.h"

namespace kvp::db {
class Database;
class Query;
class Transaction;
}

namespace kvp::util {
class Clock;
class Log;
class UserDialogs;
}

namespace kvp::base {
struct WorkingState;
class DeviceJournal;
}

namespace kvp::import {
class AddressLookup;
}

namespace kvp::payment {

class ProviderGateway;

// Puts rows back as a store found them (RowRestore), last first, in `tr`.
void restore_rows(Transaction& tr, const std::vector<RowRestore>& rows);

// "OK -->" and "Серия  >>" of the payment parameters window: validates the payment and stores it in the
// entry transaction: the client, address, counter, account and KBK rows, the identifiers, the online
// payment with the provider, the receipt row (FR) with its receipt text and transfer order, the payment
// and commission rows (PAYMENTS) and the payment order details (PP); then hands the payment to the
// entry window's pending list.
//
// A store is all or nothing: it runs inside a savepoint of the entry transaction, and any database
// error, or a provider that refuses the payment, rolls the savepoint back, so the entry transaction holds
// exactly what it held before this store. The cashier is told why, and "OK -->" is offered again.
class PaymentStore : public PaymentStoring {
public:
    // `gateway` is the provider gateway for services with USE_LS 2 to 4; without one, such payments are
    // refused and local services (USE_LS 0 and 1) are stored.
    PaymentStore(Database& db, const base::WorkingState& ws, Log& log, UserDialogs& dialogs, Clock& clock,
                 ProviderGateway* gateway = nullptr);
    ~PaymentStore() override;

    // The main window's work date ("Платежи за"): a payment is dated with it when the cashier may date
    // payments back (OPERATOR.OPERDAYS) that far. Without it, the database dates the payment.
    std::function<QDate()> workDate;

    bool store(PaymentParameters& payment) override;

    // What the last successful store wrote (tests, and the correction window reuses the texts).
    struct Result {
        QStringList UIDs;    // payment rows, in order
        QStringList COM_UIDs;
        QString FR_UID;
        QString NOM_PP;
        QString RASP;
        QString TXT1;
    };
    const Result& last() const { return last_; }

    // Payer name parts F, I, O: Cyrillic letters only; a blank or full stop right after a letter starts
    // the next part; at most three parts.
    static std::array<QString, 3> nameParts(const QString& fio);
    // PAYMENTS.EXP_DATE for SERVICE.EXP_PER and EXP_AFT on `today`.
    static QDate expiryDate(const QString& expPer, const QString& expAft, const QDate& today);
    // PAYMENTS.DAT: the work date when it lies between today - operDays and today, and operDays >= 1;
    // otherwise invalid (the database dates the payment).
    static QDate paymentDate(const QDate& workDate, int operDays, const QDate& today);

private:
    struct Work;
    bool run(PaymentParameters& p);
    // the steps of run, in their order
    void updateClient(Work& w);
    void ensureAddress(Work& w);
    QString addressText(const Work& w);
    void storeCounters(Work& w);
    void lockCounter(Work& w, size_t i);
    void storeAccounts(Work& w);
    void bindReadings(const Work& w, Query& q, bool keepUnread);
    void bindAccountKeys(const Work& w, Query& q, const QString& barcd);
    bool lockAccount(Work& w, const QString& barcd, const QString& loadedLsId, Money loadedDebt, bool compareReadings);
    void createdAccount(Work& w, const QString& barcd);
    void storeKbk(Work& w);
    void takeIds(Work& w);
    void payOnline(Work& w);
    PaymentTextData texts(Work& w);
    QString bisText(const char* sql);
    void storeReceipt(Work& w, const QString& rasp, const QString& txt1);
    void storePayments(Work& w);
    void bindCommon(const Work& w, Query& q);
    void insertPayment(const Work& w, Money sum, const QString& lsId, const QString& barcd,
                       const std::array<QString, 6>& exp, const QString& exp8);
    void insertCommission(const Work& w, Money sum);
    void insertPp(const Work& w, bool withUip);
    void queuePending(Work& w);
    Query& stmt(const QString& sql);
    QString nextId(const QString& generator);
    void exec(Query& q);
    void logParams(Query& q);

    Database& db_;
    const base::WorkingState& ws_;
    Log& log_;
    UserDialogs& dialogs_;
    Clock& clock_;
    ProviderGateway* gateway_;
    std::unique_ptr<import::AddressLookup> addresses_;
    QHash<QString, std::shared_ptr<Query>> statements_;
    QString currentSql_;
    Result last_;
    std::optional<StoredPayment> pending_; // handed over once the store is complete
    bool providerAccepted_ = false;
    QString providerUid_;
    struct Written {
        Money rowDebt;
        std::array<qint64, 10> accountReadings{};
        std::array<qint64, 10> counterValues{};
    };
    Written written_; // what the last store wrote to the account row and its counters
    qint64 providerEntry_ = 0; // the journal entry of the provider's acceptance this store records
    std::unique_ptr<base::DeviceJournal> journal_;
    base::DeviceJournal& journal();
    // The online payment through the journal: a payment the provider accepted before and nobody recorded
    // is taken again without a request; returns the UID the provider knows the payment by.
    QString onlinePayment(PaymentParameters& p, const QString& uid, Money sum, QString& trans, QString& exp10);
};

} // namespace kvp::payment
