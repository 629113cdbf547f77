#include "card/card_operation_journal.h"
#include "db/database.h"
#include "db/query.h"
#include "card/namespaces.h"

namespace kvp::card {

namespace {
QString kind_text(CardIntent::Kind k) { return k == CardIntent::Kind::Purchase ? QStringLiteral("purchase") : QStringLiteral("cancel"); }
QVariant text_or_null(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Runs `work` in the journal's own transaction and commits; a failure rolls back and is passed on.
template <typename Work>
auto committed(Transaction& tr, Work work)
{
    try {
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
} // namespace

const char* const DbCardOperationJournal::kUnrecordedSql =
    "SELECT C.ID, C.AMOUNT, C.RRN, C.AUTHCODE, C.STATE, C.STARTED FROM CARD_OPS C "
    "WHERE C.KIND = 'purchase' AND C.STATE IN ('intent', 'approved') "
    "AND NOT EXISTS (SELECT 1 FROM ACQUIRING A WHERE A.ID = C.ACQ_ID) "
    "ORDER BY C.ID";

DbCardOperationJournal::DbCardOperationJournal(Database& db) : db_(db), tr_(std::make_unique<Transaction>(db)) {}
DbCardOperationJournal::~DbCardOperationJournal() = default;

qint64 DbCardOperationJournal::begin(const CardIntent& intent)
{
    return committed(*tr_, [&] {
        Query g(*tr_, QStringLiteral("SELECT GEN_ID(\"GEN_CARD_OPS_ID\", 1) FROM RDB$DATABASE"));
        g.open();
        const qint64 id = g.integer(0);
        g.close();
        Query q(*tr_, QStringLiteral("INSERT INTO CARD_OPS (ID, KIND, STATE, AMOUNT, RRN, REF_ID, PODR, OPER_NOM) "
                                     "VALUES (:ID, :KIND, 'intent', :AMOUNT, :RRN, :REF_ID, :PODR, :OPER_NOM)"));
        q.setParam(QStringLiteral("ID"), id);
        q.setParam(QStringLiteral("KIND"), kind_text(intent.kind));
        q.setParam(QStringLiteral("AMOUNT"), intent.amount);
        q.setParam(QStringLiteral("RRN"), text_or_null(intent.rrn));
        if (intent.ref_id)
            q.setParam(QStringLiteral("REF_ID"), *intent.ref_id);
        else
            q.setParamNull(QStringLiteral("REF_ID"));
        q.setParam(QStringLiteral("PODR"), text_or_null(intent.podr));
        q.setParam(QStringLiteral("OPER_NOM"), text_or_null(intent.oper_nom));
        q.execute();
        return id;
    });
}

void DbCardOperationJournal::end(qint64 id, const CardOutcome& o)
{
    committed(*tr_, [&] {
        Query q(*tr_, QStringLiteral("UPDATE CARD_OPS SET STATE = :STATE, RES_CODE = :RES_CODE, "
                                     "RRN = COALESCE(:RRN, RRN), AUTHCODE = COALESCE(:AUTHCODE, AUTHCODE), "
                                     "ACQ_ID = COALESCE(:ACQ_ID, ACQ_ID), FINISHED = CURRENT_TIMESTAMP WHERE ID = :ID"));
        q.setParam(QStringLiteral("STATE"), o.state == CardOutcome::State::Approved ? QStringLiteral("approved") : QStringLiteral("failed"));
        q.setParam(QStringLiteral("RES_CODE"), o.code);
        q.setParam(QStringLiteral("RRN"), text_or_null(o.rrn));
        q.setParam(QStringLiteral("AUTHCODE"), text_or_null(o.authcode));
        if (o.acq_id)
            q.setParam(QStringLiteral("ACQ_ID"), *o.acq_id);
        else
            q.setParamNull(QStringLiteral("ACQ_ID"));
        q.setParam(QStringLiteral("ID"), id);
        q.execute();
    });
}

std::optional<qint64> DbCardOperationJournal::cancellationOf(qint64 acq_id)
{
    return committed(*tr_, [&]() -> std::optional<qint64> {
        Query q(*tr_, QStringLiteral("SELECT FIRST 1 ID FROM CARD_OPS WHERE KIND = 'cancel' AND REF_ID = :REF_ID "
                                     "AND STATE IN ('intent', 'approved') ORDER BY ID"));
        q.setParam(QStringLiteral("REF_ID"), acq_id);
        q.open();
        if (q.eof())
            return std::nullopt;
        return q.integer(0);
    });
}

QList<UnrecordedPurchase> DbCardOperationJournal::unrecordedPurchases()
{
    return committed(*tr_, [&] {
        QList<UnrecordedPurchase> out;
        Query q(*tr_, QString::fromLatin1(kUnrecordedSql));
        for (q.open(); !q.eof(); q.next()) {
            UnrecordedPurchase p;
            p.journal_id = q.integer(0);
            p.amount = q.amount(1);
            p.rrn = q.text(2);
            p.authcode = q.text(3);
            p.unknown = q.text(4) == QLatin1String("intent");
            p.started = q.timestamp(5);
            out << p;
        }
        return out;
    });
}

void DbCardOperationJournal::settle(qint64 id, const QString& note)
{
    committed(*tr_, [&] {
        Query q(*tr_, QStringLiteral("UPDATE CARD_OPS SET STATE = 'settled', NOTE = :NOTE WHERE ID = :ID"));
        q.setParam(QStringLiteral("NOTE"), note.left(200));
        q.setParam(QStringLiteral("ID"), id);
        q.execute();
    });
}

} // namespace kvp::card
