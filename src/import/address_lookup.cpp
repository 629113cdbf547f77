/*
 * Finds the ADR row for an address, or inserts one when none matches. findOrCreate cuts the parts
 * to their stored width and picks one lookup by what the request carries: the given client, a name
 * written as initials, or any owner. On a miss it takes a new key from the generator through the
 * main transaction, inserts through the entry transaction and commits when the commit policy says
 * so. If the key or the insert throws, the error is logged and a NULL-tolerant search runs
 * instead. Every statement stays prepared in its own HeldQuery between calls.
 */
#include "import/address_lookup.h"
#include "db/database.h"
#include "import/error_line.h"
#include "util/log.h"
#include "import/namespaces.h"

namespace kvp::import {

namespace {
const QString kByClient = QStringLiteral(
    "select first 1 adr_id from adr where clnt_id = :clnt_id and code = :code and dom = :dom and kv = :kv"
    " and korp = :korp and bld = :bld");
// Matches the owner through IDNTF.FIO: the name must start with the first initial and contain the
// other two "X." pieces anywhere.
const QString kByInitials = QStringLiteral(
    "select first 1 adr.adr_id, adr.clnt_id from adr inner join idntf on adr.clnt_id = idntf.clnt_id"
    " where adr.code = :code and adr.dom = :dom and adr.kv = :kv and adr.korp = :korp and adr.bld = :bld"
    " and idntf.fio starting with :first and idntf.fio containing :second and idntf.fio containing :third");
// Used with neither a client nor initials; the found row's client becomes the result's owner.
const QString kByAny = QStringLiteral(
    "select first 1 adr_id, clnt_id from adr where code = :code and dom = :dom and kv = :kv and korp = :korp"
    " and bld = :bld");
const QString kId = QStringLiteral("SELECT Gen_Id(\"ADR_ID_GEN\", 1) FROM RDB$DATABASE");
const QString kInsert = QStringLiteral(
    "insert into adr (adr_id, clnt_id, code, dom, kv, adr_txt, korp, bld)"
    " values (:adr_id, :clnt_id, :code, :dom, :kv, :adr_txt, :korp, :bld)");
// After a failed insert: every column compared with its empty-text default, NULL counting as empty.
const QString kTolerant = QStringLiteral(
    "select first 1 adr_id, clnt_id from adr where coalesce(code, '') = :code and coalesce(dom, '') = :dom"
    " and coalesce(kv, '') = :kv and coalesce(korp, '') = :korp and coalesce(bld, '') = :bld"
    " and coalesce(clnt_id, '') = :clnt_id");

struct Parts {
    QString code, dom, kv, korp, bld;
};

// Binds the five address parts that every lookup and the insert share; the caller binds the
// remaining parameters.
void bindParts(Query& q, const Parts& p)
{
    q.setParam(QStringLiteral("code"), p.code);
    q.setParam(QStringLiteral("dom"), p.dom);
    q.setParam(QStringLiteral("kv"), p.kv);
    q.setParam(QStringLiteral("korp"), p.korp);
    q.setParam(QStringLiteral("bld"), p.bld);
}

// The first row's columns (as many as asked), empty texts when there is no row.
void firstRow(Query& q, QString* a, QString* b = nullptr)
{
    // Reads at most one row and closes the query, so the held statement can be reused on the next
    // call.
    q.open();
    if (q.eof()) {
        *a = QString();
        if (b)
            *b = QString();
    } else {
        *a = q.text(0);
        if (b)
            *b = q.text(1);
    }
    q.close();
}
} // namespace

// Each statement runs in the entry transaction except the key generator, which runs in the main
// one.
AddressLookup::AddressLookup(Database& db, Log& log, CommitPolicy policy)
    : db_(db), log_(log), policy_(policy), byClient_(db.entry()), byInitials_(db.entry()), byAny_(db.entry()),
      id_(db.main()), insert_(db.entry()), tolerant_(db.entry())
{
}

int AddressLookup::preparations() const
{
    return byClient_.preparations() + byInitials_.preparations() + byAny_.preparations() + id_.preparations() +
           insert_.preparations() + tolerant_.preparations();
}

// Exactly six characters: "И.П.С." passes, while "И.П.С" (five characters) and "ИПС..." fail.
bool AddressLookup::isInitials(const QString& s)
{
    return s.size() == 6 && s[0].isLetter() && s[1] == QLatin1Char('.') && s[2].isLetter() &&
           s[3] == QLatin1Char('.') && s[4].isLetter() && s[5] == QLatin1Char('.');
}

AddressResult AddressLookup::findOrCreate(const AddressRequest& r, qint64 counter)
{
    // The code is kept whole and the other parts are cut to 10 characters. The lookup, the insert
    // and the tolerant search all use the same cut values.
    const Parts p{r.code, r.dom.left(10), r.kv.left(10), r.korp.left(10), r.bld.left(10)};
    AddressResult res;
    res.client = r.client;

    if (!r.client.isEmpty()) {
        Query& q = byClient_.use(kByClient);
        bindParts(q, p);
        q.setParam(QStringLiteral("clnt_id"), r.client);
        firstRow(q, &res.adrId);
    } else if (isInitials(r.initials)) {
        Query& q = byInitials_.use(kByInitials);
        bindParts(q, p);
        // For "И.П.С." the parameters are "И", "П." and "С.".
        q.setParam(QStringLiteral("first"), r.initials.left(1));
        q.setParam(QStringLiteral("second"), r.initials.mid(2, 2));
        q.setParam(QStringLiteral("third"), r.initials.mid(4, 2));
        firstRow(q, &res.adrId, &res.client);
    } else {
        Query& q = byAny_.use(kByAny);
        bindParts(q, p);
        firstRow(q, &res.adrId, &res.client);
    }
    if (!res.adrId.isEmpty())
        return res;

    // A missed initials or any-owner lookup has cleared the client, so the caller's client is
    // restored.
    res.client = r.client;
    bool inserted = false;
    try {
        Query& g = id_.use(kId);
        g.open();
        const QString id = g.text(0);
        g.close();

        Query& q = insert_.use(kInsert);
        q.setParam(QStringLiteral("adr_id"), id);
        // A missing client is stored as NULL, which is why the tolerant search coalesces CLNT_ID.
        if (r.client.isEmpty())
            q.setParamNull(QStringLiteral("clnt_id"));
        else
            q.setParam(QStringLiteral("clnt_id"), r.client);
        bindParts(q, p);
        q.setParam(QStringLiteral("adr_txt"), r.sourceText);
        q.execute();
        log_.writelog(QStringLiteral("Добавление адреса ") + p.code + QStringLiteral(" (") + r.sourceText +
                      QStringLiteral(") ") + QStringLiteral(" под номером ") + id);
        // adrId is set only after execute succeeds, so a throw leaves it empty for the tolerant
        // search.
        res.adrId = id;
        inserted = true;
    } catch (const std::exception& e) {
        log_.writelog(error_line(e));
    }
    if (inserted) {
        // Commits only at the counts the policy picks, so inserts can stay uncommitted in the
        // entry transaction across several calls.
        if (policy_.commitsAt(counter))
            db_.entry().commit();
        return res;
    }

    // Another desk may have stored the address meanwhile, or a row differs only by NULL for an empty part.
    Query& q = tolerant_.use(kTolerant);
    bindParts(q, p);
    q.setParam(QStringLiteral("clnt_id"), r.client);
    QString owner;
    // When this also finds nothing, adrId stays empty and the result reports that the address was
    // neither found nor stored.
    firstRow(q, &res.adrId, &owner);
    if (r.client.isEmpty())
        res.client = owner;
    log_.writelog(QStringLiteral("Попробовали все же найти адрес ") + res.adrId);
    return res;
}

} // namespace kvp::import
