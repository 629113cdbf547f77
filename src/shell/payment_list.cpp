/*
 * Builds and reads the payment grid of one day, or of a filter, for the main window. partSql
 * writes the SQL and listParams supplies its parameters, each under the same test. open_pmnts and
 * open_pmnts_at split the list at an optional anchor row into two Readers: before_ holds the rows
 * ahead of the anchor and after_ holds the anchor and the rest, which fetchBefore and fetch then
 * page through. When an index gives the chosen column's order, each Reader holds queries that run
 * one after another in the list transaction; otherwise the whole list is read once, sorted in
 * memory by rowLess and held as rows. close drops both Readers and rolls back the list
 * transaction, and every open and fetch closes again when it throws.
 */
#include "shell/payment_list.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include <algorithm>
#include <limits>
#include "shell/namespaces.h"

namespace kvp::shell {

// Lists the shifts opened on the bound day by users of role "2", each with its cashier's name and
// PODR. The same date bound twice selects one day, and the rows come ordered by PODR, then by
// cashier.
const char* const PaymentList::kShiftSql =
    "SELECT SMENA.SMENA_NOM,OPER, SMENA.PODR FROM SMENA INNER JOIN OPERATOR ON OPERATOR.OPER_NOM=SMENA.OPER_NOM "
    "WHERE SMENA.OPER_NOM LIKE :OPER_NOM AND OPN_DAT BETWEEN :OPN_DAT AND :OPN_DAT AND OPERATOR.USRROL='2' "
    "ORDER BY 3,2;";

PaymentList::PaymentList(WorkingState& ws, Database& db) : ws_(ws), db_(db) {}

PaymentList::~PaymentList() { close(); }

// Lists the grid's columns in display order. A column's position here is the number that
// orderColumn returns and that indexedOrder and rowLess switch on, so reordering this table
// changes which sort each case means.
const std::vector<PaymentList::Column>& PaymentList::columns()
{
    static const std::vector<Column> c = {
        {QStringLiteral("№ чека"), QStringLiteral("PAYMENTS.NDOC"), 0},
        {QStringLiteral("Уник.№"), QStringLiteral("PAYMENTS.UID"), 80},
        {QStringLiteral("Дата"), QStringLiteral("PAYMENTS.DAT"), 85},
        {QStringLiteral("Время"), QStringLiteral("PAYMENTS.TIM"), 70},
        {QStringLiteral("Поставщик"), QStringLiteral("SERVICE.PRIM"), 230},
        {QStringLiteral("Сумма"), QStringLiteral("PAYMENTS.SUM_PRIH"), 80},
        {QStringLiteral("ФИО плательщика"), QStringLiteral("PAYMENTS.FIO"), 200},
        {QStringLiteral("Кассир"), QStringLiteral("OPERATOR.OPER"), 100},
        {QStringLiteral("PRNSTAT"), QStringLiteral("PAYMENTS.PRNSTAT"), 0},
        {QStringLiteral("PMNT_CM"), QStringLiteral("PAYMENTS.PMNT_CM"), 0},
        {QStringLiteral("SPAYEE"), QStringLiteral("ORGN.SPAYEE"), 0},
        {QStringLiteral("N_PLAT"), QStringLiteral("PP.N_PLAT"), 0},
    };
    return c;
}

// Limits a cashier to their own number; anyone else gets "%", which LIKE matches to every number.
QString PaymentList::operNomParam() const { return ws_.isCashier() ? ws_.cur_oper_nom : QStringLiteral("%"); }

std::vector<ShiftEntry> PaymentList::sm_list()
{
    // The first entry, "%", selects every shift. Each shift of the day follows as "(PODR) cashier
    // №number", with its number as the value.
    std::vector<ShiftEntry> list{{QStringLiteral("Все смены"), QStringLiteral("%")}};
    Query q(db_.main(), QString::fromUtf8(kShiftSql));
    q.setParam(QStringLiteral("OPER_NOM"), operNomParam());
    q.setParam(QStringLiteral("OPN_DAT"), day);
    for (q.open(); !q.eof(); q.next()) {
        const QString nom = q.text(0);
        list.push_back({QStringLiteral("(") + q.text(2) + QStringLiteral(") ") + q.text(1) + QStringLiteral(" №") + nom, nom});
    }
    q.close();
    return list;
}

QString PaymentList::dayShiftCondition(const QString& table) const
{
    // When "current shift" is ticked, OPERATOR is the payment's cashier (joined in partSql), so
    // only rows from that cashier's current SMENA_NOM are kept. Otherwise the chosen shift is
    // matched with LIKE, where "%" means all. listParams binds SMENA_NOM only in the second case,
    // so the two must change together.
    if (current_shift)
        return QStringLiteral(" AND %1.DAT BETWEEN :DAT AND :DAT AND %1.SMENA_NOM=OPERATOR.SMENA_NOM").arg(table);
    return QStringLiteral(" AND %1.DAT BETWEEN :DAT AND :DAT AND %1.SMENA_NOM LIKE :SMENA_NOM").arg(table);
}

QString PaymentList::partSql(const IndexedOrder* order, const QString& condition) const
{
    QString sql = QStringLiteral(
        "SELECT PAYMENTS.NDOC, PAYMENTS.UID, PAYMENTS.DAT, PAYMENTS.TIM, SERVICE.PRIM,PAYMENTS.SUM_PRIH, PAYMENTS.FIO, "
        "OPERATOR.OPER, PAYMENTS.PRNSTAT,PMNT_CM,ORGN.SPAYEE,PP.N_PLAT\n"
        "FROM PAYMENTS INNER JOIN SERVICE ON PAYMENTS.KOD_SRV=SERVICE.KOD_SRV\n"
        "INNER JOIN OPERATOR ON PAYMENTS.OPER_NOM=OPERATOR.OPER_NOM\n"
        "LEFT JOIN PP ON PAYMENTS.UID=PP.UID\n"
        "LEFT JOIN ORGN ON PP.KOD_ORG=ORGN.KOD_ORG\n");
    // the export join only serves a filter on the payment order's date (a key join adds no rows)
    if (list_filter.sql.contains(QStringLiteral("EXPRT.")))
        sql += QStringLiteral("LEFT JOIN EXPRT ON PAYMENTS.EXP_UID=EXPRT.EXP_UID\n");
    sql += QStringLiteral("WHERE\n");
    // every cashier: "LIKE '%'" would only make the engine walk the whole cashier index
    sql += ws_.isCashier() ? QStringLiteral("PAYMENTS.OPER_NOM LIKE :OPER_NOM\n") : QStringLiteral("PAYMENTS.OPER_NOM IS NOT NULL\n");
    // A filter replaces the day and shift selection entirely, so its rows are not limited to
    // `day`.
    sql += list_filter.empty() ? dayShiftCondition() : list_filter.sql;
    sql += QStringLiteral("\nAND SERVICE.IS_K = '0'\n");
    // A user of role "1" with a PODR other than "0000" sees only their unit's payments; listParams
    // binds the first four characters of cur_podr under the same test.
    if (ws_.cur_role == QLatin1String("1") && ws_.cur_podr != QLatin1String("0000"))
        sql += QStringLiteral("AND PAYMENTS.PODR starting with :PODR\n");
    if (order) {
        // The rows come from the index in list order, so the first screen is read after a few rows, with no
        // sort of the whole day; the equality on the day lets the index's next columns bound where the
        // reading starts. The plan is written out because the optimizer, with the index statistics of a
        // database filled after its creation still at zero, prefers reading and sorting the whole day.
        sql += QStringLiteral("AND PAYMENTS.DAT = :DAT\n");
        // `condition` is the segment or anchor bound passed from openIndexed; listSql passes none.
        if (!condition.isEmpty())
            sql += QStringLiteral("AND ") + condition + QLatin1Char('\n');
        // %1 names the same index for both the ordered walk and the bound on the day. %2 is the
        // matching column list, which ends in UID so that rows with equal values keep a fixed
        // order.
        sql += QStringLiteral("PLAN JOIN (JOIN (JOIN (PAYMENTS ORDER %1 INDEX (%1), SERVICE INDEX (PK_SERVICE), OPERATOR "
                              "INDEX (PK_OPERATOR)), PP INDEX (PK_PP)), ORGN INDEX (PK_ORGN))\nORDER BY %2")
                   .arg(order->index, order->orderBy);
    } else if (list_filter.empty() && hasIndex(QStringLiteral("IX_PAYMENTS_SRV_DAT"))) {
        // A whole day read for another order walks the non-commission services and, for each, its
        // rows of the day in the (service, day) index, so the commission rows are never read.
        sql += QStringLiteral("PLAN JOIN (JOIN (SERVICE NATURAL, PAYMENTS INDEX (IX_PAYMENTS_SRV_DAT), OPERATOR INDEX "
                              "(PK_OPERATOR)), PP INDEX (PK_PP), ORGN INDEX (PK_ORGN))\n");
    }
    // A list read whole is put in list_order here, not by the engine: its sort carries every selected
    // column (names, comments, purposes) and costs more than the whole fetch on a busy day.
    return sql;
}

QString PaymentList::listSql() const
{
    const auto order = indexedOrder();
    // A segmented order is read one service or cashier at a time and has no single plan, so its
    // whole-list SQL gets no ORDER BY, just like a list without an indexed order.
    return partSql(order && !order->segments ? &*order : nullptr, QString());
}

std::optional<PaymentList::IndexedOrder> PaymentList::indexedOrder() const
{
    // one day (no filter): each column the grid shows has an index giving its order, ties by UID
    if (!list_filter.empty())
        return std::nullopt;
    IndexedOrder o;
    switch (orderColumn()) {
    case kUidColumn:
    case 2: // one day: the date order is the UID order
        // An empty `field` makes openIndexed place the anchor by UID alone.
        o = {QStringLiteral("IX_PAYMENTS_DAT_UID"), QStringLiteral("PAYMENTS.DAT, PAYMENTS.UID"), QString()};
        break;
    case 3:
        o = {QStringLiteral("IX_PAYMENTS_DAT_TIM"), QStringLiteral("PAYMENTS.DAT, PAYMENTS.TIM, PAYMENTS.UID"),
             QStringLiteral("TIM")};
        break;
    case kSumColumn:
        o = {QStringLiteral("IX_PAYMENTS_DAT_SUM"), QStringLiteral("PAYMENTS.DAT, PAYMENTS.SUM_PRIH, PAYMENTS.UID"),
             QStringLiteral("SUM_PRIH")};
        break;
    case 6:
        o = {QStringLiteral("IX_PAYMENTS_DAT_FIO"), QStringLiteral("PAYMENTS.DAT, PAYMENTS.FIO, PAYMENTS.UID"),
             QStringLiteral("FIO")};
        break;
    case 4: // by service name: the services in name order, each one's rows of the day by UID
        o = {QStringLiteral("IX_PAYMENTS_SRV_DAT_UID"), QStringLiteral("PAYMENTS.KOD_SRV, PAYMENTS.DAT, PAYMENTS.UID"),
             QString(), true, QStringLiteral("PAYMENTS.KOD_SRV")};
        break;
    case 7: // by cashier name: the cashiers in name order, each one's rows of the day by UID
        o = {QStringLiteral("IX_PAYMENTS_OPER_DAT_UID"), QStringLiteral("PAYMENTS.OPER_NOM, PAYMENTS.DAT, PAYMENTS.UID"),
             QString(), true, QStringLiteral("PAYMENTS.OPER_NOM")};
        break;
    default:
        return std::nullopt;
    }
    // The order also needs its index to exist in this database; without it the list is read whole
    // and sorted by rowLess.
    if (!hasIndex(o.index))
        return std::nullopt;
    return o;
}

// True when the rows come in index order from queries, false when openSorted reads the whole list
// and sorts it itself.
bool PaymentList::orderedByDatabase() const { return indexedOrder().has_value(); }

bool PaymentList::hasIndex(const QString& name) const
{
    // a database made before an index was added lists without its plan
    auto it = indexes_.find(name);
    // The answer is cached per name in indexes_ for this object's life, so an index created or
    // activated later is seen only by a new PaymentList.
    if (it == indexes_.end()) {
        // Counts active indexes of that name in Firebird's RDB$INDICES; an inactive flag left NULL
        // counts as active.
        Query q(db_.main(), QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = :NAME "
                                           "AND COALESCE(RDB$INDEX_INACTIVE, 0) = 0"));
        q.setParam(QStringLiteral("NAME"), name);
        q.open();
        const bool has = !q.eof() && q.integer(0) > 0;
        q.close();
        it = indexes_.emplace(name, has).first;
    }
    return it->second;
}

QVariantMap PaymentList::listParams() const
{
    QVariantMap p;
    if (ws_.isCashier())
        p.insert(QStringLiteral("OPER_NOM"), operNomParam());
    if (list_filter.empty()) {
        p.insert(QStringLiteral("DAT"), day);
        if (!current_shift)
            p.insert(QStringLiteral("SMENA_NOM"), smena_nom.isEmpty() ? QStringLiteral("%") : smena_nom);
    } else {
        for (auto it = list_filter.params.begin(); it != list_filter.params.end(); ++it)
            p.insert(it.key(), it.value());
    }
    if (ws_.cur_role == QLatin1String("1") && ws_.cur_podr != QLatin1String("0000"))
        p.insert(QStringLiteral("PODR"), ws_.cur_podr.left(4));
    return p;
}

// Reads the columns by position, so it must follow the order of partSql's SELECT list.
PaymentRow PaymentList::readRow(Query& q)
{
    PaymentRow r;
    r.ndoc = q.text(0);
    r.uid = q.text(1);
    r.dat = q.text(2);
    r.tim = q.text(3);
    r.prim = q.text(4);
    r.sum = q.amount(5);
    r.fio = q.text(6);
    r.oper = q.text(7);
    r.prnstat = q.text(8);
    r.pmnt_cm = q.text(9);
    r.spayee = q.text(10);
    r.n_plat = q.text(11);
    return r;
}

// Forgets the queries and pre-read rows and drops any open cursor; both positions restart at the
// beginning.
void PaymentList::Reader::reset()
{
    cursor_.reset();
    parts.clear();
    rows.clear();
    next_ = pos_ = 0;
}

// Returns up to `count` rows: first the rest of the open cursor, then each further part opened in
// turn in `tr`, then the pre-read rows from pos_. A part that yields nothing is passed over, and a
// short or empty result means the Reader is spent. Example: count 50 with 30 rows left in the
// cursor returns those 30, then opens the next part and takes 20 from it.
std::vector<PaymentRow> PaymentList::Reader::read(Transaction& tr, int count)
{
    std::vector<PaymentRow> out;
    while (count > 0) {
        if (cursor_) {
            for (; count > 0 && !cursor_->eof(); --count, cursor_->next())
                out.push_back(readRow(*cursor_));
            if (cursor_->eof())
                cursor_.reset();
        } else if (next_ < parts.size()) {
            const Part& p = parts[next_++];
            cursor_ = std::make_unique<Query>(tr, p.sql);
            DbUtils::bindMap(*cursor_, p.params);
            cursor_->open();
        } else if (pos_ < rows.size()) {
            // Moves rows out instead of copying them; advancing pos_ keeps them from being served
            // twice.
            const size_t end = std::min(rows.size(), pos_ + static_cast<size_t>(count));
            out.insert(out.end(), std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(pos_)),
                       std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(end)));
            count -= static_cast<int>(end - pos_);
            pos_ = end;
        } else {
            break;
        }
    }
    return out;
}

void PaymentList::close()
{
    // The Readers, whose cursors read in the list transaction, are dropped before that transaction
    // is rolled back.
    after_.reset();
    before_.reset();
    if (db_.attached())
        db_.list().rollback();
}

void PaymentList::clear()
{
    close();
    rows_.clear();
}

void PaymentList::open_pmnts()
{
    // Opening always starts from a closed list, so rows of an earlier selection never mix into the
    // new one.
    close();
    try {
        if (const auto order = indexedOrder())
            openIndexed(*order, nullptr);
        else
            openSorted(nullptr);
    } catch (...) {
        close();
        throw;
    }
}

// Uses `anchor` as the split point: fetch continues from the anchor downward, and fetchBefore
// returns the rows ahead of it.
void PaymentList::open_pmnts_at(const PaymentRow& anchor)
{
    close();
    try {
        if (const auto order = indexedOrder())
            openIndexed(*order, &anchor);
        else
            openSorted(&anchor);
    } catch (...) {
        close();
        throw;
    }
}

std::vector<std::pair<QString, QString>> PaymentList::segments(const IndexedOrder& order)
{
    // the services (cashiers) that have payments that day, by the running totals; every one without them
    const bool service = order.segmentColumn == QLatin1String("PAYMENTS.KOD_SRV");
    // With running totals, only segments that have payments on `day` are read. Without them, every
    // non-commission service or every operator becomes a segment, and an empty one costs a query
    // that returns nothing.
    const bool totals = hasRunningTotals();
    QString sql = service ? QStringLiteral("SELECT S.KOD_SRV, S.PRIM FROM SERVICE S WHERE S.IS_K = '0'")
                          : QStringLiteral("SELECT S.OPER_NOM, S.OPER FROM OPERATOR S WHERE 1 = 1");
    if (totals)
        sql += service ? QStringLiteral(" AND EXISTS (SELECT 1 FROM PMNT_TOTALS T WHERE T.DAT = :DAT AND T.KOD_SRV = S.KOD_SRV)")
                       : QStringLiteral(" AND EXISTS (SELECT 1 FROM PMNT_TOTALS T WHERE T.DAT = :DAT AND T.OPER_NOM = S.OPER_NOM)");
    // Name, then code, is the order of the grid's ORDER BY for these columns, and openIndexed
    // keeps the segments in this order.
    sql += service ? QStringLiteral(" ORDER BY S.PRIM, S.KOD_SRV") : QStringLiteral(" ORDER BY S.OPER, S.OPER_NOM");
    std::vector<std::pair<QString, QString>> out;
    Query q(db_.list(), sql);
    if (totals)
        q.setParam(QStringLiteral("DAT"), day);
    for (q.open(); !q.eof(); q.next())
        out.emplace_back(q.text(0), q.text(1));
    return out;
}

void PaymentList::openIndexed(const IndexedOrder& order, const PaymentRow* anchor)
{
    const QVariantMap base = listParams();
    auto part = [&](const QString& condition, const QVariantMap& extra = {}) {
        Part p{partSql(&order, condition), base};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            p.params.insert(it.key(), it.value());
        return p;
    };
    const QString uid = QStringLiteral("PAYMENTS.UID");
    const QVariantMap atUid = anchor ? QVariantMap{{QStringLiteral("A_U"), anchor->uid}} : QVariantMap();

    // The anchor's own values decide its place; a row still stored is placed by what is stored now.
    auto storedValue = [&](const QString& column) -> std::optional<QVariant> {
        // `column` is always one of IndexedOrder's own field names, either order.field or
        // segmentColumn without its prefix.
        Query q(db_.list(), QStringLiteral("SELECT %1 FROM PAYMENTS WHERE UID = :U").arg(column));
        q.setParam(QStringLiteral("U"), anchor->uid);
        q.open();
        if (q.eof())
            return std::nullopt;
        if (q.isNull(0))
            return QVariant();
        // An amount is turned into Money text so that it binds the same way as anchor->sum.text()
        // below.
        return column == QLatin1String("SUM_PRIH") ? QVariant(q.amount(0).text()) : QVariant(q.text(0));
    };

    if (order.segments) {
        const auto segs = segments(order);
        const QString cond = order.segmentColumn + QStringLiteral(" = :SEG");
        auto seg = [&](size_t i, const QString& more = QString()) {
            return part(more.isEmpty() ? cond : cond + QStringLiteral(" AND ") + more,
                        QVariantMap{{QStringLiteral("SEG"), segs[i].first}, {QStringLiteral("A_U"), anchor ? anchor->uid : QString()}});
        };
        size_t at = 0;
        bool found = false;
        if (anchor) {
            const QString column = order.segmentColumn.mid(9); // after "PAYMENTS."
            const auto key = storedValue(column);
            // The anchor's segment is found by its stored code. If the payment is no longer
            // stored, it is found by the service or cashier name the row showed, and the first
            // segment with that name wins.
            for (size_t i = 0; i < segs.size() && !found; ++i) {
                const bool same = key ? segs[i].first == key->toString()
                                      : segs[i].second == (column == QLatin1String("KOD_SRV") ? anchor->prim : anchor->oper);
                if (same) {
                    at = i;
                    found = true;
                }
            }
        }
        // When the anchor's segment is not among the day's segments, the whole list goes after it
        // and the grid starts from the top.
        if (!found) {
            for (size_t i = 0; i < segs.size(); ++i)
                after_.parts.push_back(seg(i));
            return;
        }
        for (size_t i = 0; i < at; ++i)
            before_.parts.push_back(seg(i));
        // The anchor's own segment splits at its UID: its rows below the anchor go before, and the
        // anchor and what follows go after. Every earlier segment is wholly before and every later
        // one wholly after.
        before_.parts.push_back(seg(at, uid + QStringLiteral(" < :A_U")));
        after_.parts.push_back(seg(at, uid + QStringLiteral(" >= :A_U")));
        for (size_t i = at + 1; i < segs.size(); ++i)
            after_.parts.push_back(seg(i));
        return;
    }

    if (!anchor) {
        after_.parts.push_back(part(QString()));
        return;
    }
    if (order.field.isEmpty()) {
        before_.parts.push_back(part(uid + QStringLiteral(" < :A_U"), atUid));
        after_.parts.push_back(part(uid + QStringLiteral(" >= :A_U"), atUid));
        return;
    }
    // in the index, empty values (NULL) come first, then the values in order, each value's rows by UID
    QVariant key;
    if (const auto k = storedValue(order.field)) {
        key = *k;
    } else if (order.field == QLatin1String("SUM_PRIH")) {
        key = anchor->sum.text();
    } else {
        const QString& t = order.field == QLatin1String("TIM") ? anchor->tim : anchor->fio;
        key = t.isEmpty() ? QVariant() : QVariant(t);
    }
    const QString f = QStringLiteral("PAYMENTS.") + order.field;
    QVariantMap atKey = atUid;
    // A NULL key sits in the NULL run: that run's rows below the anchor's UID come before it, and
    // the rest of the run plus every non-NULL row come after.
    if (key.isNull()) {
        before_.parts.push_back(part(f + QStringLiteral(" IS NULL AND ") + uid + QStringLiteral(" < :A_U"), atUid));
        after_.parts.push_back(part(f + QStringLiteral(" IS NULL AND ") + uid + QStringLiteral(" >= :A_U"), atUid));
        after_.parts.push_back(part(f + QStringLiteral(" IS NOT NULL")));
        return;
    }
    // Example: an anchor with FIO "B" and UID 500 gives before = FIO NULL, FIO < "B", and FIO =
    // "B" with UID < 500; after = FIO = "B" with UID >= 500, and FIO > "B". Together these cover
    // each row once.
    atKey.insert(QStringLiteral("A_K"), key);
    before_.parts.push_back(part(f + QStringLiteral(" IS NULL")));
    before_.parts.push_back(part(f + QStringLiteral(" < :A_K"), atKey));
    before_.parts.push_back(part(f + QStringLiteral(" = :A_K AND ") + uid + QStringLiteral(" < :A_U"), atKey));
    after_.parts.push_back(part(f + QStringLiteral(" = :A_K AND ") + uid + QStringLiteral(" >= :A_U"), atKey));
    after_.parts.push_back(part(f + QStringLiteral(" > :A_K"), atKey));
}

void PaymentList::openSorted(const PaymentRow* anchor)
{
    std::vector<PaymentRow> all;
    {
        // Runs the SQL with no ORDER BY, using the service-index plan when partSql chose one; the
        // query goes out of scope before the commit.
        Query q(db_.list(), partSql(nullptr, QString()));
        DbUtils::bindMap(q, listParams());
        for (q.open(); !q.eof(); q.next())
            all.push_back(readRow(q));
    }
    // Commits as soon as the read is done, since the rows are held in memory and no cursor stays
    // open.
    db_.list().commit();
    sortRows(all);
    size_t at = 0;
    if (anchor) {
        // the anchor itself, else the first row that sorts after it
        auto it = std::find_if(all.begin(), all.end(), [&](const PaymentRow& r) { return r.uid == anchor->uid; });
        if (it == all.end())
            it = std::find_if(all.begin(), all.end(), [&](const PaymentRow& r) { return !rowLess(r, *anchor); });
        at = static_cast<size_t>(it - all.begin());
    }
    // Without an anchor `at` is 0, so every row goes to after_ and fetchBefore returns nothing.
    before_.rows.assign(std::make_move_iterator(all.begin()), std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(at)));
    after_.rows.assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(at)), std::make_move_iterator(all.end()));
}

std::vector<PaymentRow> PaymentList::fetch(int count)
{
    try {
        return after_.read(db_.list(), count);
    } catch (...) {
        close();
        throw;
    }
}

std::vector<PaymentRow> PaymentList::fetchBefore(int count)
{
    try {
        return before_.read(db_.list(), count);
    } catch (...) {
        close();
        throw;
    }
}

const std::vector<PaymentRow>& PaymentList::show_pmnts()
{
    rows_.clear();
    open_pmnts();
    // Passing the largest int as the count makes after_ run until all its parts and rows are
    // spent.
    rows_ = fetch(std::numeric_limits<int>::max());
    return rows_;
}

int PaymentList::orderColumn() const
{
    const auto& cols = columns();
    for (int i = 0; i < static_cast<int>(cols.size()); ++i)
        if (cols[i].field == list_order)
            return i;
    // A list_order that matches no column's field falls back to the UID order.
    return kUidColumn;
}

bool PaymentList::rowLess(const PaymentRow& a, const PaymentRow& b) const
{
    // the order of the database's ORDER BY on these columns: NULL (empty) first, dates by day, amounts
    // by value, texts by character code (the database's WIN1251 binary order for letters and digits)
    // "DD.MM.YYYY" compared as YYYY, MM, DD
    auto dayLess = [](const QString& x, const QString& y) {
        // Strings that are not ten characters long, the empty one above all, are ordered by
        // length, so an empty date comes before every full one, like NULL first in the database.
        if (x.size() != 10 || y.size() != 10)
            return x.size() < y.size();
        // Compares the year (4 characters from position 6), then the month (from 3), then the day
        // (from 0); for two dates in different years the year alone decides.
        for (int from : {6, 3, 0}) {
            const int len = from == 6 ? 4 : 2;
            const int c = QStringView(x).mid(from, len).compare(QStringView(y).mid(from, len));
            if (c != 0)
                return c < 0;
        }
        return false;
    };
    auto text = [](const PaymentRow& r, int c) -> const QString& {
        switch (c) {
        case 0: return r.ndoc;
        case 1: return r.uid;
        case 3: return r.tim;
        case 4: return r.prim;
        case 6: return r.fio;
        case 7: return r.oper;
        case 8: return r.prnstat;
        case 9: return r.pmnt_cm;
        case 10: return r.spayee;
        // Any column not listed here, N_PLAT's among them, compares by N_PLAT.
        default: return r.n_plat;
        }
    };
    const int c = orderColumn();
    if (c == kSumColumn)
        return a.sum < b.sum;
    if (c == 2)
        return dayLess(a.dat, b.dat);
    // An empty text compares less than any other, so empty values sort first, like NULL.
    return QString::compare(text(a, c), text(b, c), Qt::CaseSensitive) < 0;
}

void PaymentList::sortRows(std::vector<PaymentRow>& rows) const
{
    // stable_sort keeps rows with equal keys in the order the query returned them.
    std::stable_sort(rows.begin(), rows.end(), [this](const PaymentRow& a, const PaymentRow& b) { return rowLess(a, b); });
}

} // namespace kvp::shell
