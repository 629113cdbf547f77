/*
 * Stores card operations in the generic device journal under device "card". begin writes an intent
 * entry and end finishes it with the result. cancellationOf and unrecordedPurchases query those
 * entries, and settle marks one as dealt with. Each call goes through the DeviceJournal that this
 * object owns.
 */
#include "card/card_operation_journal.h"
#include "base/device_journal.h"
#include "db/database.h"
#include "card/namespaces.h"

namespace kvp::card {

namespace {
const QString kCard = QStringLiteral("card");
// Any kind other than Purchase is stored as "cancel".
QString kind_text(CardIntent::Kind k) { return k == CardIntent::Kind::Purchase ? QStringLiteral("purchase") : QStringLiteral("cancel"); }
} // namespace

DbCardOperationJournal::DbCardOperationJournal(Database& db, QString workstation)
    : journal_(std::make_unique<DeviceJournal>(db)), workstation_(std::move(workstation))
{
}
DbCardOperationJournal::~DbCardOperationJournal() = default;

qint64 DbCardOperationJournal::begin(const CardIntent& intent)
{
    DeviceIntent in;
    in.device = kCard;
    in.kind = kind_text(intent.kind);
    in.amount = intent.amount;
    in.dev_ref = intent.rrn;
    // Purchases carry no ref_id, so their ref stays empty. A cancellation stores the purchase's
    // ACQUIRING.ID as decimal text, which is what cancellationOf searches for: ID 42 becomes ref
    // "42".
    if (intent.ref_id)
        in.ref = QString::number(*intent.ref_id);
    in.podr = intent.podr;
    in.oper_nom = intent.oper_nom;
    in.workstation = workstation_;
    return journal_->begin(in);
}

void DbCardOperationJournal::end(qint64 id, const CardOutcome& o)
{
    DeviceOutcome out;
    // Approved maps to Done and Failed maps to NotDone; the code, RRN, authorisation code and row
    // id are passed through unchanged.
    out.state = o.state == CardOutcome::State::Approved ? DeviceOutcome::State::Done : DeviceOutcome::State::NotDone;
    out.code = o.code;
    out.dev_ref = o.rrn;
    out.dev_auth = o.authcode;
    out.acq_id = o.acq_id;
    journal_->finish(id, out);
}

std::optional<qint64> DbCardOperationJournal::cancellationOf(qint64 acq_id)
{
    // Only cancellations in state "intent" or "done" count. The first match's id is returned.
    const QList<DeviceEntry> found =
        journal_->find(kCard, QStringLiteral("cancel"), QString::number(acq_id), {QStringLiteral("intent"), QStringLiteral("done")});
    if (found.isEmpty())
        return std::nullopt;
    return found.first().id;
}

QList<UnrecordedPurchase> DbCardOperationJournal::unrecordedPurchases()
{
    QList<UnrecordedPurchase> out;
    // A purchase is listed when it is finished ("done") or stuck at "intent" and no ACQUIRING row
    // has its ACQ_ID. Entries in any other state are left out.
    QString cond = QStringLiteral("D.DEVICE = 'card' AND D.KIND = 'purchase' AND D.STATE IN ('intent', 'done') "
                                 "AND NOT EXISTS (SELECT 1 FROM ACQUIRING A WHERE A.ID = D.ACQ_ID)");
    QVariantMap params;
    // With an empty workstation name the condition is not narrowed, so every desk's entries are
    // listed.
    if (!workstation_.isEmpty()) {
        // another desk's purchase may belong to a visit still open there
        cond += QStringLiteral(" AND (D.WORKSTATION = :WORKSTATION OR D.WORKSTATION IS NULL)");
        params.insert(QStringLiteral("WORKSTATION"), workstation_);
    }
    const QList<DeviceEntry> found = journal_->entries(cond, params);
    for (const DeviceEntry& e : found) {
        UnrecordedPurchase p;
        p.journal_id = e.id;
        p.amount = e.amount;
        p.rrn = e.dev_ref;
        p.authcode = e.dev_auth;
        // An entry still at "intent" has no recorded outcome, so whether the bank approved it is
        // unknown.
        p.unknown = e.state == QLatin1String("intent");
        p.started = e.started;
        out << p;
    }
    return out;
}

void DbCardOperationJournal::settle(qint64 id, const QString& note) { journal_->settle(id, note); }

} // namespace kvp::card
