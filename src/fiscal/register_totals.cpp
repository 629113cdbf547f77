/*
 * Converts register totals between their in-memory form and rows of REGISTER_TOTALS. `zero` and
 * the cash helpers work on a RegisterTotals value and keep an empty figure empty, so an unreported
 * figure never turns into zero. `record` inserts one reading into the caller's transaction,
 * binding each empty figure or empty text as SQL NULL. `fromQuery` reads back, by column position,
 * a row selected with `kColumns`, turning NULL amounts into empty optionals again.
 */
#include "fiscal/register_totals.h"
#include "db/database.h"
#include "db/query.h"
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

namespace {

// Empty when either side is empty, so a difference exists only when both figures were reported;
// e.g. sales 1000,00 and card 300,00 give 700,00.
std::optional<Money> less(const std::optional<Money>& a, const std::optional<Money>& b)
{
    if (!a || !b)
        return std::nullopt;
    return *a - *b;
}

// An unreported figure is stored as NULL rather than 0, which is how readAmount later tells the
// two apart.
void bindAmount(Query& q, const QString& name, const std::optional<Money>& v)
{
    if (v)
        q.setParam(name, *v);
    else
        q.setParamNull(name);
}

std::optional<Money> readAmount(Query& q, int index)
{
    if (q.isNull(index))
        return std::nullopt;
    return q.amount(index);
}

} // namespace

RegisterTotals RegisterTotals::zero(const RegisterTotals& like)
{
    RegisterTotals z;
    // Each reported figure becomes zero and each unreported one stays empty, so the zeroed totals
    // report the same set of figures as `like`.
    const auto keep = [](const std::optional<Money>& v) { return v ? std::optional<Money>(Money()) : std::nullopt; };
    z.sales = keep(like.sales);
    z.sales_card = keep(like.sales_card);
    z.returns = keep(like.returns);
    z.returns_card = keep(like.returns_card);
    z.payouts = keep(like.payouts);
    z.cash = like.cash; // the drawer keeps its cash over the shifts
    return z;
}

std::optional<Money> RegisterTotals::salesCash() const { return less(sales, sales_card); }

std::optional<Money> RegisterTotals::returnsCash() const { return less(returns, returns_card); }

void TotalsReading::record(Transaction& tr, std::optional<qint64> op_id, const QString& ends, const QString& begins,
                           const std::optional<RegisterTotals>& totals, const QString& note)
{
    // The ID comes from the GEN_REGISTER_TOTALS_ID generator inside the statement itself.
    Query q(tr, QStringLiteral(
        "INSERT INTO REGISTER_TOTALS (ID, OP_ID, ENDS_SMENA, BEGINS_SMENA, STATE, SOLD, SOLD_CARD, RETURNED, RETURNED_CARD,"
        " PAID_OUT, CASH, NOTE) VALUES (GEN_ID(\"GEN_REGISTER_TOTALS_ID\", 1), :OP, :ENDS, :BEGINS, :STATE, :SALES,"
        " :SALES_CARD, :RETURNS, :RETURNS_CARD, :PAYOUTS, :CASH, :NOTE)"));
    if (op_id)
        q.setParam(QStringLiteral("OP"), *op_id);
    else
        q.setParamNull(QStringLiteral("OP"));
    // Empty text, such as an absent ends or begins shift number, is bound as NULL.
    const auto text = [&](const QString& name, const QString& v) {
        if (v.isEmpty())
            q.setParamNull(name);
        else
            q.setParam(name, v);
    };
    text(QStringLiteral("ENDS"), ends);
    text(QStringLiteral("BEGINS"), begins);
    // STATE is "read" only when the register gave totals; fromQuery sets `known` by comparing
    // against exactly this word.
    q.setParam(QStringLiteral("STATE"), totals ? QStringLiteral("read") : QStringLiteral("unknown"));
    // With no totals, a default RegisterTotals has every figure empty, so all six amounts go in as
    // NULL.
    const RegisterTotals t = totals.value_or(RegisterTotals());
    bindAmount(q, QStringLiteral("SALES"), t.sales);
    bindAmount(q, QStringLiteral("SALES_CARD"), t.sales_card);
    bindAmount(q, QStringLiteral("RETURNS"), t.returns);
    bindAmount(q, QStringLiteral("RETURNS_CARD"), t.returns_card);
    bindAmount(q, QStringLiteral("PAYOUTS"), t.payouts);
    bindAmount(q, QStringLiteral("CASH"), t.cash);
    // The note is cut to its first 200 characters before binding.
    text(QStringLiteral("NOTE"), note.left(200));
    q.execute();
}

const char* TotalsReading::kColumns = "T.ID, T.OP_ID, T.ENDS_SMENA, T.BEGINS_SMENA, T.STATE, T.SOLD, T.SOLD_CARD, T.RETURNED,"
                                      " T.RETURNED_CARD, T.PAID_OUT, T.CASH, T.READ_AT, T.NOTE";

// Column indexes 0 to 12 follow the order of kColumns; changing one without the other shifts every
// field.
TotalsReading TotalsReading::fromQuery(Query& q)
{
    TotalsReading r;
    r.id = q.integer(0);
    // A NULL OP_ID leaves op_id empty.
    if (!q.isNull(1))
        r.op_id = q.integer(1);
    r.ends = q.text(2);
    r.begins = q.text(3);
    r.known = q.text(4) == QLatin1String("read");
    r.totals.sales = readAmount(q, 5);
    r.totals.sales_card = readAmount(q, 6);
    r.totals.returns = readAmount(q, 7);
    r.totals.returns_card = readAmount(q, 8);
    r.totals.payouts = readAmount(q, 9);
    r.totals.cash = readAmount(q, 10);
    r.read_at = q.timestamp(11);
    r.note = q.text(12);
    return r;
}

} // namespace kvp::fiscal
