#pragma once
#include "card/pinpad_server.h"
#include "db/db_utils.h"
#include "util/money.h"
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include "card/namespaces.h"

namespace kvp::db {
class Database;
class Transaction;
}

namespace kvp::util {
class Log;
}


namespace kvp::base {
struct WorkingState;
}

namespace kvp::card {

class CardOperationJournal;

// What the card operations take of the working state.
struct CardContext {
    QString cur_podr;     // written into ACQUIRING.PODR of a purchase
    QString cur_oper_nom; // named in the operation journal
};

// The card operations of the workstation over the bank's pinpad server. Each operation creates the server
// object anew, logs every step into the daily log, and answers a code: 0 = success, 1 = the server raised,
// 2 = the server object could not be created, a positive value = the server's own code, a negative value
// = the workstation refused or could not record (see the constants). Nothing here raises.
//
// Every purchase and cancellation is also written to the CardOperationJournal: the intent before the pinpad
// is asked, the bank's approval right after it answers, each committed at once. A cancellation locks the
// purchase row in the main transaction and is refused when the journal holds an approved (or possibly
// approved) cancellation of the same purchase, so a card payment is never refunded twice.
class PinpadOperations {
public:
    static constexpr int kOk = 0;
    static constexpr int kServerRaised = 1;
    static constexpr int kNoServer = 2;
    static constexpr int kAlreadyCancelled = -2; // the purchase has an approved or unfinished cancellation
    static constexpr int kNoJournal = -3;        // the intent could not be recorded: the pinpad was not asked
    static constexpr int kNotRecorded = -4;      // approved by the bank, but its row could not be written
    static constexpr int kRowBusy = -5;          // another desk is cancelling the same purchase right now
    static constexpr int kNoRrn = -6;            // a cancellation without an RRN: the pinpad was not asked

    // The received parameters of a purchase or cancellation, in the column order of ACQUIRING.
    static const QStringList& receivedParameters();

    PinpadOperations(Database& db, Log& log, PinpadServerFactory& factory, CardOperationJournal& journal,
                     CardContext context);
    // The program's: the department and cashier are the working state's at every operation.
    PinpadOperations(Database& db, Log& log, PinpadServerFactory& factory, CardOperationJournal& journal,
                     const WorkingState& ws);

    // Purchase of `amount` (sent in kopecks). On success `id` gets the new ACQUIRING.ID; the row is written
    // in `tr` (the entry transaction of the visit) and not committed.
    int pinpad_purchase(Money amount, Transaction& tr, qint64* id);
    // Cancellation of purchase `acq_id` (an id without a row, or a purchase without an RRN, is refused:
    // kNoRrn). On success `new_id` gets the ACQUIRING.ID of the cancellation's row,
    // committed in the main transaction.
    int pinpad_cancel(std::optional<qint64> acq_id, qint64* new_id);
    // "Отмена операции": cancels the operation with the RRN the cashier read from the terminal's control tape;
    // an empty RRN is refused (kNoRrn), as in every cancellation.
    int cancel_by_rrn(const QString& rrn, qint64* new_id = nullptr);
    int pinpad_x_report(QString& cheque);
    int pinpad_z_report(QString& cheque);

    // Cancels a purchase the journal found without its ACQUIRING row (by its amount and RRN) and marks the
    // journal entry settled on success. `new_id` as for pinpad_cancel.
    int cancel_unrecorded(qint64 journal_id, Money amount, const QString& rrn, qint64* new_id);

    // One raw operation: the common steps with the given parameters set in order, NFun(code), and on 0 the
    // listed parameters read. `values` gets what was read. A purchase or cancellation is journaled (an
    // approved purchase, having no payment, is settled at once); a cancellation without an RRN is refused.
    int run(int code, const QList<QPair<QString, QString>>& params, const QStringList& reads,
            QMap<QString, QString>* values);

private:
    class Session;
    // The common frame: create (2 on failure), Clear, body, "Удаляем объект драйвера."; an exception of the
    // server is logged and gives 1.
    int withServer(const std::function<int(Session&)>& body);
    void log(const QString& text);
    // The X or Z report: the request's log line, the operation, and on 0 the report's text in `cheque`.
    int report(int code, const QString& request_line, QString& cheque);
    // After a raise: an operation the server never got to (marked failed in the journal), or one whose
    // result is unknown (left as an intent, for the check at start-up).
    void unasked_or_unknown(std::optional<qint64> jid, bool asked, int code);
    int cancel(std::optional<qint64> ref_id, qint64 kopecks, const QString& rrn, std::optional<qint64> settle_id,
               qint64* new_id);
    bool insertRow(Transaction& tr, qint64 id, const QMap<QString, QString>& v, bool with_podr, QString* error);

    Database& db_;
    Log& log_;
    PinpadServerFactory& factory_;
    CardOperationJournal& journal_;
    CardContext context() const;

    CardContext ctx_;
    const WorkingState* ws_ = nullptr;
    DbUtils utils_;
};

} // namespace kvp::card
