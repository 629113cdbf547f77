#pragma once
#include "util/money.h"
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include "base/namespaces.h"

namespace kvp::db {
class Database;
class Transaction;
}

namespace kvp::base {

// An operation a device is about to carry out, as the journal records it before the device is asked.
struct DeviceIntent {
    QString device;   // "fiscal", "card"
    QString kind;     // "sale", "return", "refund", "cash_in", "collection", "x_report", "z_report",
                      // "shift_open", "correction"; "purchase", "cancel"
    Money amount;
    QString smena_nom;
    QString ref;      // what it belongs to: payment UID, shift number, ACQUIRING.ID of a cancelled purchase
    QString ref2;     // a second row: the commission row's UID
    int num_before = -1;              // the device's receipt number before; -1 unknown
    std::optional<Money> cash_before; // the device's cash register before
    QString dev_ref;  // card: the RRN sent
    QString podr;
    QString oper_nom;
    QString workstation; // the desk that acted (card operations): see DeviceJournal::workstation
};

// What became of it.
struct DeviceOutcome {
    enum class State { Done, NotDone, Unknown };
    State state = State::NotDone;
    int code = 0;
    int num_after = -1;
    QString dev_ref;              // card: the RRN and authorisation code once read (kept when empty)
    QString dev_auth;
    std::optional<qint64> acq_id; // card: the ACQUIRING row written
    QString note;
};

// One row of the journal.
struct DeviceEntry {
    qint64 id = 0;
    QString device, kind, state; // state: "intent", "done", "not_done", "unknown", "settled"
    Money amount;
    QString smena_nom, ref, ref2;
    int num_before = -1;
    std::optional<Money> cash_before;
    QString dev_ref, dev_auth;
    std::optional<qint64> acq_id;
    QString podr, oper_nom;
    QDateTime started;
    QString note;
    int num_after = -1;  // the device's document number after; -1 unknown
    QDateTime finished;  // when the outcome was written; invalid while there is none
};

// The durable journal of device operations (table DEVICE_OPS), shared by the register and the pinpad.
// An intent is committed in the journal's own transaction before the device acts, so it survives a crash
// and the rollback of the work around it; the outcome goes into the transaction of the database change it
// belongs to, or, when there is none, is committed on its own. Every method throws DbError.
class DeviceJournal {
public:
    explicit DeviceJournal(Database& db);
    ~DeviceJournal();
    DeviceJournal(const DeviceJournal&) = delete;
    DeviceJournal& operator=(const DeviceJournal&) = delete;

    Database& database() { return db_; }

    // Records and commits the intent; returns its id.
    qint64 begin(const DeviceIntent& intent);
    // Writes the outcome in `tr` (the caller commits it together with its own change).
    void finish(Transaction& tr, qint64 id, const DeviceOutcome& outcome);
    // Writes the outcome and commits it at once.
    void finish(qint64 id, const DeviceOutcome& outcome);
    // Marks an entry as dealt with afterwards, with a note (in `tr`, or committed at once).
    void settle(Transaction& tr, qint64 id, const QString& note);
    void settle(qint64 id, const QString& note);

    // Intents of `device` still without an outcome or with an unknown one, of one cashier in one department (empty: any), oldest first.
    QList<DeviceEntry> pending(const QString& device, const QString& oper_nom = QString(), const QString& podr = QString());
    // Entries of one kind that belong to `ref`, in the given states, oldest first.
    QList<DeviceEntry> find(const QString& device, const QString& kind, const QString& ref, const QStringList& states);
    // Entries matching a condition on the journal's columns (alias D) with bound parameters, oldest first.
    QList<DeviceEntry> entries(const QString& condition, const QVariantMap& params = {});

    static QString stateText(DeviceOutcome::State state);
    // The desk an operation belongs to: the computer's name and the work folder (two desks may share a
    // computer), at most 250 characters.
    static QString workstation(const QString& work_folder);

private:
    Database& db_;
    std::unique_ptr<Transaction> tr_;
};

} // namespace kvp::base
