/*
 * Keeps the DEVICE_OPS journal: begin writes an 'intent' row whose id comes from
 * GEN_DEVICE_OPS_ID, and finish and settle later update that same row by id. pending, find and
 * entries read rows back through one shared column list. Every call made without a caller's
 * transaction runs through committed on the journal's own transaction tr_, so it ends by
 * committing. The Transaction& overloads only execute their update and leave the commit to the
 * caller. Empty text is stored as NULL, and -1 or an empty optional stands for an unknown number.
 */
#include "base/device_journal.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include <QCryptographicHash>
#include <QDir>
#include <QSysInfo>
#include <algorithm>
#include <type_traits>
#include "base/namespaces.h"

namespace kvp::base {

namespace {
// Empty text becomes NULL, so in finish's COALESCE an empty value keeps what the row already
// holds.
QVariant text_or_null(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Runs `work` in the journal's own transaction and commits; a failure rolls back and is passed on.
template <typename Work>
auto committed(Transaction& tr, Work work)
{
    // Any exception from the work, or from commit itself, reaches the catch, is rolled back and is
    // rethrown unchanged, so the caller still receives the DbError.
    try {
        // The void branch lets finish and settle share this wrapper with begin and entries, which
        // return a value; if constexpr keeps `auto r = work()` from being compiled for a lambda
        // that returns nothing.
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            tr.commit();
        } else {
            auto r = work();
            tr.commit();
            return r;
        }
    } catch (...) {
        tr.rollback();
        throw;
    }
}

// The column order fixes the indices 0 to 18 that entries reads, so a column added or moved must
// be changed in both places. The trailing WHERE takes the caller's condition as it stands.
const char* const kColumns =
    "SELECT D.ID, D.DEVICE, D.KIND, D.STATE, D.AMOUNT, D.SMENA_NOM, D.REF, D.REF2, D.NUM_BEFORE, D.CASH_BEFORE, "
    "D.DEV_REF, D.DEV_AUTH, D.ACQ_ID, D.PODR, D.OPER_NOM, D.STARTED, D.NOTE, D.NUM_AFTER, D.FINISHED FROM DEVICE_OPS D "
    "WHERE ";
} // namespace

// tr_ is created once per journal and reused by every call that goes through committed.
DeviceJournal::DeviceJournal(Database& db) : db_(db), tr_(std::make_unique<Transaction>(db)) {}
DeviceJournal::~DeviceJournal() = default;

// NotDone, and any value outside the enum, both fall through to "not_done".
QString DeviceJournal::stateText(DeviceOutcome::State state)
{
    switch (state) {
    case DeviceOutcome::State::Done: return QStringLiteral("done");
    case DeviceOutcome::State::Unknown: return QStringLiteral("unknown");
    case DeviceOutcome::State::NotDone: break;
    }
    return QStringLiteral("not_done");
}

// Example: a 300-character host:folder text is cut to its first 218 characters plus the 32 hex
// digits of its MD5, exactly 250, so two long folders that differ only near the end are still told
// apart by the hash.
QString DeviceJournal::workstation(const QString& work_folder)
{
    const QString id = QSysInfo::machineHostName() + QLatin1Char(':') + QDir(work_folder).absolutePath();
    return id.size() <= 250 ? id : id.left(218) + QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5).toHex());
}

// The id is drawn from the generator before the insert so that it can be returned and used in the
// WORKSTATION update. Both statements commit together, so when a desk is given the row is never
// committed without it.
qint64 DeviceJournal::begin(const DeviceIntent& in)
{
    return committed(*tr_, [&] {
        Query g(*tr_, QStringLiteral("SELECT GEN_ID(\"GEN_DEVICE_OPS_ID\", 1) FROM RDB$DATABASE"));
        g.open();
        const qint64 id = g.integer(0);
        g.close();
        Query q(*tr_, QStringLiteral(
                          "INSERT INTO DEVICE_OPS (ID, DEVICE, KIND, STATE, AMOUNT, SMENA_NOM, REF, REF2, NUM_BEFORE, "
                          "CASH_BEFORE, DEV_REF, PODR, OPER_NOM) VALUES (:ID, :DEVICE, :KIND, 'intent', :AMOUNT, "
                          ":SMENA_NOM, :REF, :REF2, :NUM_BEFORE, :CASH_BEFORE, :DEV_REF, :PODR, :OPER_NOM)"));
        q.setParam(QStringLiteral("ID"), id);
        q.setParam(QStringLiteral("DEVICE"), in.device);
        q.setParam(QStringLiteral("KIND"), in.kind);
        q.setParam(QStringLiteral("AMOUNT"), in.amount);
        q.setParam(QStringLiteral("SMENA_NOM"), text_or_null(in.smena_nom));
        q.setParam(QStringLiteral("REF"), text_or_null(in.ref));
        q.setParam(QStringLiteral("REF2"), text_or_null(in.ref2));
        // A negative receipt number means unknown and is stored as NULL; entries reads NULL back
        // as -1.
        if (in.num_before >= 0)
            q.setParam(QStringLiteral("NUM_BEFORE"), in.num_before);
        else
            q.setParamNull(QStringLiteral("NUM_BEFORE"));
        if (in.cash_before)
            q.setParam(QStringLiteral("CASH_BEFORE"), *in.cash_before);
        else
            q.setParamNull(QStringLiteral("CASH_BEFORE"));
        q.setParam(QStringLiteral("DEV_REF"), text_or_null(in.dev_ref));
        q.setParam(QStringLiteral("PODR"), text_or_null(in.podr));
        q.setParam(QStringLiteral("OPER_NOM"), text_or_null(in.oper_nom));
        q.execute();
        // WORKSTATION is written by a second statement only when a desk was named.
        if (!in.workstation.isEmpty()) {
            Query w(*tr_, QStringLiteral("UPDATE DEVICE_OPS SET WORKSTATION = :W WHERE ID = :ID"));
            w.setParam(QStringLiteral("W"), in.workstation);
            w.setParam(QStringLiteral("ID"), id);
            w.execute();
        }
        return id;
    });
}

// STATE, RES_CODE and FINISHED are always overwritten; every other column is replaced only by a
// non-null value. A NULL from text_or_null, a num_after of -1 or an empty acq_id keeps what begin
// or an earlier finish wrote. Example: a card outcome with an empty dev_ref keeps the RRN recorded
// in the intent.
void DeviceJournal::finish(Transaction& tr, qint64 id, const DeviceOutcome& o)
{
    Query q(tr, QStringLiteral("UPDATE DEVICE_OPS SET STATE = :STATE, RES_CODE = :RES_CODE, "
                               "NUM_AFTER = COALESCE(:NUM_AFTER, NUM_AFTER), DEV_REF = COALESCE(:DEV_REF, DEV_REF), "
                               "DEV_AUTH = COALESCE(:DEV_AUTH, DEV_AUTH), ACQ_ID = COALESCE(:ACQ_ID, ACQ_ID), "
                               "NOTE = COALESCE(:NOTE, NOTE), FINISHED = CURRENT_TIMESTAMP WHERE ID = :ID"));
    q.setParam(QStringLiteral("STATE"), stateText(o.state));
    q.setParam(QStringLiteral("RES_CODE"), o.code);
    if (o.num_after >= 0)
        q.setParam(QStringLiteral("NUM_AFTER"), o.num_after);
    else
        q.setParamNull(QStringLiteral("NUM_AFTER"));
    q.setParam(QStringLiteral("DEV_REF"), text_or_null(o.dev_ref));
    q.setParam(QStringLiteral("DEV_AUTH"), text_or_null(o.dev_auth));
    if (o.acq_id)
        q.setParam(QStringLiteral("ACQ_ID"), *o.acq_id);
    else
        q.setParamNull(QStringLiteral("ACQ_ID"));
    // The note is cut to its first 200 characters before it is bound.
    q.setParam(QStringLiteral("NOTE"), text_or_null(o.note.left(200)));
    q.setParam(QStringLiteral("ID"), id);
    q.execute();
}

void DeviceJournal::finish(qint64 id, const DeviceOutcome& o)
{
    committed(*tr_, [&] { finish(*tr_, id, o); });
}

// Only a missing FINISHED time is filled, so an entry that already had an outcome keeps the time
// that outcome was written. The note is bound without text_or_null, so even an empty note replaces
// the earlier one.
void DeviceJournal::settle(Transaction& tr, qint64 id, const QString& note)
{
    Query q(tr, QStringLiteral("UPDATE DEVICE_OPS SET STATE = 'settled', NOTE = :NOTE, "
                               "FINISHED = COALESCE(FINISHED, CURRENT_TIMESTAMP) WHERE ID = :ID"));
    q.setParam(QStringLiteral("NOTE"), note.left(200));
    q.setParam(QStringLiteral("ID"), id);
    q.execute();
}

void DeviceJournal::settle(qint64 id, const QString& note)
{
    committed(*tr_, [&] { settle(*tr_, id, note); });
}

// Even this read runs through committed, so the journal's transaction is committed after each
// query. condition is pasted into the SQL as it stands, so values must come in through params,
// which are bound by name.
QList<DeviceEntry> DeviceJournal::entries(const QString& condition, const QVariantMap& params)
{
    return committed(*tr_, [&] {
        QList<DeviceEntry> out;
        // sorted here after the read: walked in key order the whole journal would be read to find a few
        // rows, and a sort on the server carries every wide row through its sort buffers
        Query q(*tr_, QString::fromLatin1(kColumns) + condition);
        DbUtils::bindMap(q, params);
        for (q.open(); !q.eof(); q.next()) {
            DeviceEntry e;
            e.id = q.integer(0);
            e.device = q.text(1);
            e.kind = q.text(2);
            e.state = q.text(3);
            e.amount = q.amount(4);
            e.smena_nom = q.text(5);
            e.ref = q.text(6);
            e.ref2 = q.text(7);
            e.num_before = q.isNull(8) ? -1 : static_cast<int>(q.integer(8));
            if (!q.isNull(9))
                e.cash_before = q.amount(9);
            e.dev_ref = q.text(10);
            e.dev_auth = q.text(11);
            if (!q.isNull(12))
                e.acq_id = q.integer(12);
            e.podr = q.text(13);
            e.oper_nom = q.text(14);
            e.started = q.timestamp(15);
            e.note = q.text(16);
            e.num_after = q.isNull(17) ? -1 : static_cast<int>(q.integer(17));
            if (!q.isNull(18))
                e.finished = q.timestamp(18);
            out << e;
        }
        // Ids are drawn from the generator in the order begin ran, so sorting by id gives oldest
        // first.
        std::sort(out.begin(), out.end(), [](const DeviceEntry& a, const DeviceEntry& b) { return a.id < b.id; });
        return out;
    });
}

QList<DeviceEntry> DeviceJournal::pending(const QString& device, const QString& oper_nom, const QString& podr)
{
    // 'intent' rows never got an outcome and 'unknown' rows got one the device could not confirm;
    // 'settled' rows are left out. An empty cashier or department adds no filter.
    QString cond = QStringLiteral("D.DEVICE = :DEVICE AND D.STATE IN ('intent', 'unknown')");
    QVariantMap p{{QStringLiteral("DEVICE"), device}};
    if (!oper_nom.isEmpty()) {
        cond += QStringLiteral(" AND D.OPER_NOM = :OPER_NOM");
        p.insert(QStringLiteral("OPER_NOM"), oper_nom);
    }
    if (!podr.isEmpty()) {
        cond += QStringLiteral(" AND D.PODR = :PODR");
        p.insert(QStringLiteral("PODR"), podr);
    }
    return entries(cond, p);
}

QList<DeviceEntry> DeviceJournal::find(const QString& device, const QString& kind, const QString& ref,
                                       const QStringList& states)
{
    QString cond = QStringLiteral("D.DEVICE = :DEVICE AND D.KIND = :KIND AND D.REF = :REF");
    QVariantMap p{{QStringLiteral("DEVICE"), device}, {QStringLiteral("KIND"), kind}, {QStringLiteral("REF"), ref}};
    // Each state gets its own parameter :S0, :S1 and so on. An empty list adds no state filter, so
    // rows in every state match.
    if (!states.isEmpty()) {
        QStringList names;
        for (int i = 0; i < states.size(); ++i) {
            names << QStringLiteral(":S%1").arg(i);
            p.insert(QStringLiteral("S%1").arg(i), states[i]);
        }
        // not through the index of states: 'done' rows are every operation ever; REF finds the few
        cond += QStringLiteral(" AND D.STATE||'' IN (") + names.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return entries(cond, p);
}

} // namespace kvp::base
