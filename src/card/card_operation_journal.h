#pragma once
#include "util/money.h"
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include "card/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::base {
class DeviceJournal;
}


namespace kvp::card {

// A card operation that moves money, as the journal records it before the pinpad is asked.
struct CardIntent {
    enum class Kind { Purchase, Cancel };
    Kind kind = Kind::Purchase;
    Money amount;                 // the amount sent to the pinpad (0 for a cancellation left to the terminal)
    QString rrn;                  // cancellation: the RRN sent
    std::optional<qint64> ref_id; // cancellation: ACQUIRING.ID of the purchase being cancelled
    QString podr;                 // cur_podr
    QString oper_nom;             // cur_oper_nom
};

// What became of it.
struct CardOutcome {
    enum class State { Approved, Failed };
    State state = State::Failed;
    int code = 0;                 // the operation's result code
    QString rrn;                  // approved: the server's RRN and authorisation code once read
    QString authcode;
    std::optional<qint64> acq_id; // approved: the ACQUIRING row written for it
};

// A purchase the bank approved (or may have approved) whose ACQUIRING row never became durable: the
// visit it paid for was not committed. Start-up shows these for cancellation.
struct UnrecordedPurchase {
    qint64 journal_id = 0;
    Money amount;
    QString rrn;       // empty when the server's answer could not be read
    QString authcode;
    bool unknown = false; // the intent was recorded, the outcome never was (the program stopped during the call)
    QDateTime started;
};

// The durable trace of card operations: written in a transaction of its own and committed at once, so it
// survives the rollback of the visit and a crash. Every method throws DbError when it cannot write.
class CardOperationJournal {
public:
    virtual ~CardOperationJournal() = default;
    // Records the intent before the pinpad is called; returns the journal entry's id.
    virtual qint64 begin(const CardIntent& intent) = 0;
    // Records the outcome; may be called again for the same entry as more becomes known (the RRN, the row).
    virtual void end(qint64 id, const CardOutcome& outcome) = 0;
    // The cancellation of purchase `acq_id` already approved, or under way with an unknown result: its
    // journal id; nothing when no cancellation of it was approved or may have been.
    virtual std::optional<qint64> cancellationOf(qint64 acq_id) = 0;
    // Approved (or possibly approved) purchases without their ACQUIRING row.
    virtual QList<UnrecordedPurchase> unrecordedPurchases() = 0;
    // Marks an unrecorded purchase as dealt with (cancelled on the pinpad, or checked by hand), with a note.
    virtual void settle(qint64 id, const QString& note) = 0;
};

// The card operations in the workstation's device operation journal (DEVICE_OPS, device "card"; the view
// CARD_OPS shows them in this journal's terms), in the journal's own transaction.
class DbCardOperationJournal : public CardOperationJournal {
public:
    // `workstation` (DeviceJournal::workstation) marks this desk's operations; the review of unrecorded
    // purchases lists only its own (and those written before desks were told apart). Empty: every desk's.
    explicit DbCardOperationJournal(Database& db, QString workstation = QString());
    ~DbCardOperationJournal() override;

    qint64 begin(const CardIntent& intent) override;
    void end(qint64 id, const CardOutcome& outcome) override;
    std::optional<qint64> cancellationOf(qint64 acq_id) override;
    QList<UnrecordedPurchase> unrecordedPurchases() override;
    void settle(qint64 id, const QString& note) override;

private:
    std::unique_ptr<DeviceJournal> journal_;
    QString workstation_;
};

} // namespace kvp::card
