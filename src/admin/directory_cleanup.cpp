/*
 * Provides two clean-ups of the client directory: shortening client names, with merges into
 * another client, and removing duplicate addresses. planNames reads every client once, derives the
 * short form with util::short_fio, and looks for a target client. It looks either by the exact
 * short name or, when the name is already short, by fuller dotted names that start with it. A
 * target is kept only when the client has no documents and shares a full address with it.
 * shortenNames carries out the plan. removeDuplicateAddresses first folds equal flats of one
 * building and then an empty-flat address into its single flat sibling. All work runs on
 * db_.main(), with commits and rollbacks placed as noted below.
 */
#include "admin/directory_cleanup.h"
#include <QMap>
#include <algorithm>
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "util/log.h"
#include "util/text.h"
#include "admin/namespaces.h"

namespace kvp::admin {

namespace {
// An address compared column by column, NULL as empty.
const char* const kSameAddress =
    "COALESCE(A.CODE, '') = COALESCE(B.CODE, '') AND COALESCE(A.DOM, '') = COALESCE(B.DOM, '') AND "
    "COALESCE(A.KORP, '') = COALESCE(B.KORP, '') AND COALESCE(A.BLD, '') = COALESCE(B.BLD, '') AND "
    "COALESCE(A.KV, '') = COALESCE(B.KV, '')";
} // namespace

DirectoryCleanup::DirectoryCleanup(Database& db, DbUtils& utils, Log& log) : db_(db), utils_(utils), log_(log) {}

// True when any address of a equals any address of b under kSameAddress; FIRST 1 stops at the
// first match. Nothing is committed here.
bool DirectoryCleanup::shareAddress(const QString& a, const QString& b)
{
    Query q(db_.main(), QStringLiteral("SELECT FIRST 1 1 FROM ADR A JOIN ADR B ON ") + QString::fromLatin1(kSameAddress) +
                            QStringLiteral(" WHERE A.CLNT_ID = :A AND B.CLNT_ID = :B"));
    q.setParam(QStringLiteral("A"), a);
    q.setParam(QStringLiteral("B"), b);
    q.open();
    const bool found = !q.eof();
    q.close();
    return found;
}

// Only the first IDNTF row is read. Document number and department code are joined with NULL as
// empty, so the client counts as having documents only when they are non-blank after trimming; an
// unknown id gives false.
bool DirectoryCleanup::hasDocuments(const QString& id)
{
    Query q(db_.main(), QStringLiteral("SELECT COALESCE(DOC_NOM, '') || COALESCE(KOD_PODR, '') FROM IDNTF WHERE CLNT_ID = :ID"));
    q.setParam(QStringLiteral("ID"), id);
    q.open();
    const bool docs = !q.eof() && !q.text(0).trimmed().isEmpty();
    q.close();
    return docs;
}

std::vector<DirectoryCleanup::NamePlan> DirectoryCleanup::planNames()
{
    LongStatements bound(db_);
    std::vector<NamePlan> plan;
    std::vector<std::pair<QString, QString>> clients;
    {
        Query q(db_.main(), QStringLiteral("select CLNT_ID, FIO from idntf"));
        for (q.open(); !q.eof(); q.next())
            clients.emplace_back(q.text(0), q.text(1));
    }
    Query byName(db_.main(), QStringLiteral("select CLNT_ID, FIO from idntf where fio = :fio and clnt_id <> :id"));
    Query fuller(db_.main(), QStringLiteral("select clnt_id, fio from idntf where fio starting with :fio and clnt_id <> :id "
                                            "and fio containing '.'"));
    for (const auto& [id, fio] : clients) {
        const QString s = util::short_fio(fio);
        // A name already equal to its short form and containing a dot needs nothing; one without a
        // dot goes on to look for fuller dotted names.
        if (s.isEmpty() || (fio == s && fio.contains(QLatin1Char('.'))))
            continue;
        NamePlan p{id, fio, s, QString()};
        auto candidates = [&](Query& q, const QString& name) {
            QStringList out;
            q.setParam(QStringLiteral("fio"), name);
            q.setParam(QStringLiteral("id"), id);
            for (q.open(); !q.eof(); q.next())
                out << q.text(0);
            q.close();
            return out;
        };
        // a client with identity documents is never merged away (asked only when there is a candidate)
        QStringList found = fio != s ? candidates(byName, s) : QStringList();
        if (found.isEmpty() && fio == s)
            found = candidates(fuller, fio);
        // The first candidate that shares a full address becomes the target; without one the
        // client is only renamed.
        if (!found.isEmpty() && !hasDocuments(id))
            for (const QString& c : found)
                if (shareAddress(id, c)) {
                    p.target = c;
                    break;
                }
        // A name that is already short gets a plan entry only when a merge target was found.
        if (p.target.isEmpty() && fio == s)
            continue; // nothing to rename
        plan.push_back(p);
    }
    // Ends the read transaction; the plan holds plain values only.
    db_.main().commit();
    return plan;
}

QString DirectoryCleanup::preview(const std::vector<NamePlan>& plan)
{
    // Entries with an empty target count as renames, all others as merges.
    int merged = 0, renamed = 0;
    for (const NamePlan& p : plan)
        (p.target.isEmpty() ? renamed : merged)++;
    return QStringLiteral("Будет объединено %1 клиентов, переименовано %2").arg(merged).arg(renamed);
}

bool DirectoryCleanup::merge(const NamePlan& p)
{
    // All statements of a merge run on the main transaction and are committed together by db_log
    // at the end.
    Transaction& tr = db_.main();
    auto exec = [&](const QString& sql, const QVariantMap& params) {
        Query q(tr, sql);
        DbUtils::bindMap(q, params);
        q.execute();
    };
    // each address of the client paired with the target's address of the same full address
    std::vector<std::pair<QString, QString>> pairs;
    {
        // For each of the client's addresses, the subselect finds one of the target's addresses
        // equal under kSameAddress, or NULL when there is none.
        Query q(tr, QStringLiteral("SELECT A.ADR_ID, (SELECT FIRST 1 B.ADR_ID FROM ADR B WHERE B.CLNT_ID = :ID2 AND ") +
                        QString::fromLatin1(kSameAddress) + QStringLiteral(") FROM ADR A WHERE A.CLNT_ID = :ID1"));
        q.setParam(QStringLiteral("ID1"), p.id);
        q.setParam(QStringLiteral("ID2"), p.target);
        for (q.open(); !q.eof(); q.next())
            if (!q.isNull(1))
                pairs.emplace_back(q.text(0), q.text(1));
    }
    log_.writelog(QStringLiteral("Обновление адресов, удаление дублей"));
    // Equal addresses are folded first, moving accounts before the address is deleted, so the
    // wholesale move below hands the target no duplicates.
    for (const auto& [from, to] : pairs) {
        exec(QStringLiteral("update ls set adr_id=:id2 where adr_id=:id1"), {{QStringLiteral("id1"), from}, {QStringLiteral("id2"), to}});
        exec(QStringLiteral("delete from adr where adr_id=:id1"), {{QStringLiteral("id1"), from}});
    }
    const QVariantMap ids{{QStringLiteral("id1"), p.id}, {QStringLiteral("id2"), p.target}};
    log_.writelog(QStringLiteral("Обновление адресов"));
    // The client's remaining, unmatched addresses move to the target together with its accounts
    // and payments before the client row is deleted.
    exec(QStringLiteral("update adr set clnt_id=:id2 where clnt_id=:id1"), ids);
    log_.writelog(QStringLiteral("Обновление лицевых счетов"));
    exec(QStringLiteral("update ls set clnt_id=:id2 where clnt_id=:id1"), ids);
    log_.writelog(QStringLiteral("Обновление платежей"));
    exec(QStringLiteral("update payments set clnt_id=:id2 where clnt_id=:id1"), ids);
    log_.writelog(QStringLiteral("Удаление лишнего клиента."));
    Query del(tr, QStringLiteral("delete from idntf where clnt_id=:id1"));
    del.setParam(QStringLiteral("id1"), p.id);
    del.execute();
    utils_.db_log(del, QStringLiteral("IDNTF")); // commits the merge with its journal row
    return true;
}

bool DirectoryCleanup::shortenNames(const std::vector<NamePlan>& plan)
{
    LongStatements bound(db_);
    Transaction& tr = db_.main();
    // Renames are committed a batch at a time with their journal rows (a commit per client takes hours
    // on a hundred thousand); a merge is a transaction of its own. A failure undoes the current batch or
    // merge only, and a rerun finds those names still to shorten.
    constexpr int kRenames = 500;
    int pending = 0;
    Query rename(tr, QStringLiteral("update idntf set fio=:fio where clnt_id=:id1"));
    const std::unique_ptr<Query> journal = utils_.journalInsert();
    const auto fail = [&](const DbError& e) {
        tr.rollback();
        log_.writelog(QStringLiteral("Ошибка: ") + e.message());
        return false;
    };
    try {
        for (const NamePlan& p : plan) {
            // A stop only breaks the loop; the renames still pending are committed after it.
            if (keepGoing && !keepGoing())
                break;
            log_.writelog(p.fio + QStringLiteral(" (") + p.id + QLatin1Char(')'));
            if (!p.target.isEmpty()) {
                // Pending renames are committed first, so a failing merge rolls back only itself.
                if (pending > 0)
                    tr.commit(), pending = 0;
                log_.writelog(QStringLiteral("Найден ") + p.shortName + QStringLiteral(" (") + p.target +
                              QStringLiteral("), замена в таблицах и удаление."));
                merge(p);
            } else {
                log_.writelog(QStringLiteral("Замены в БД нет, клиент будет переименован."));
                rename.setParam(QStringLiteral("fio"), p.shortName);
                rename.setParam(QStringLiteral("id1"), p.id);
                rename.execute();
                // The journal row is written through the prepared insert on the same transaction,
                // so it is committed with its batch.
                utils_.journal(rename, QStringLiteral("IDNTF"), journal.get());
                // The 500th rename in a row commits the batch and restarts the count at 0.
                if (++pending >= kRenames)
                    tr.commit(), pending = 0;
            }
            // With the transaction still open, pending is zero here only after a merge; this
            // commits whatever the merge left open.
            if (tr.active() && pending == 0)
                tr.commit();
        }
        // Commits the last partial batch, for example the 120 renames after the final full batch
        // of 500.
        if (tr.active())
            tr.commit();
    } catch (const DbError& e) {
        // Rolls back the current batch or merge and returns false; the earlier commits stay.
        return fail(e);
    }
    return true;
}

// The accounts are repointed before the address is deleted. The caller commits.
bool DirectoryCleanup::moveAddress(const QString& from, const QString& to)
{
    Transaction& tr = db_.main();
    Query up(tr, QStringLiteral("update ls set adr_id = :adr_id where adr_id = :dup"));
    up.setParam(QStringLiteral("adr_id"), to);
    up.setParam(QStringLiteral("dup"), from);
    up.execute();
    Query del(tr, QStringLiteral("delete from adr where adr_id = :dup"));
    del.setParam(QStringLiteral("dup"), from);
    del.execute();
    return true;
}

int DirectoryCleanup::removeDuplicateAddresses()
{
    // the buildings are read from every address at once
    LongStatements bound(db_);
    Transaction& tr = db_.main();
    int deleted = 0;
    // A building of a client (NULL as empty) with more than one address: one pass over the addresses,
    // without a list of keys per group; its addresses are then read by the client's index.
    struct Building {
        QString client, code, dom, korp, bld;
    };
    std::vector<Building> buildings;
    {
        // Groups by client and building with NULL as empty and keeps only groups of more than one
        // address. The commit ends the read.
        Query q(tr, QStringLiteral("SELECT COALESCE(CLNT_ID, ''), COALESCE(CODE, ''), COALESCE(DOM, ''), COALESCE(KORP, ''), "
                                   "COALESCE(BLD, '') FROM ADR GROUP BY 1, 2, 3, 4, 5 HAVING COUNT(*) > 1"));
        for (q.open(); !q.eof(); q.next())
            buildings.push_back({q.text(0), q.text(1), q.text(2), q.text(3), q.text(4)});
        q.close();
        tr.commit();
    }
    const QString same = QStringLiteral(" AND COALESCE(CODE, '') = :CODE AND COALESCE(DOM, '') = :DOM AND COALESCE(KORP, '') = :KORP "
                                        "AND COALESCE(BLD, '') = :BLD");
    Query ofClient(tr, QStringLiteral("SELECT ADR_ID, COALESCE(KV, '') FROM ADR WHERE CLNT_ID = :CLNT") + same);
    // An empty client key must match NULL as well as empty, which CLNT_ID = :CLNT cannot do, so a
    // separate query is used for it.
    Query withoutClient(tr, QStringLiteral("SELECT ADR_ID, COALESCE(KV, '') FROM ADR WHERE COALESCE(CLNT_ID, '') = ''") + same);
    // the addresses of a building: key and flat, in key order (sorted here: an ORDER BY would walk the
    // whole key index rather than the client's few addresses)
    auto addresses = [&](const Building& b) {
        Query& q = b.client.isEmpty() ? withoutClient : ofClient;
        if (!b.client.isEmpty())
            q.setParam(QStringLiteral("CLNT"), b.client);
        q.setParam(QStringLiteral("CODE"), b.code);
        q.setParam(QStringLiteral("DOM"), b.dom);
        q.setParam(QStringLiteral("KORP"), b.korp);
        q.setParam(QStringLiteral("BLD"), b.bld);
        std::vector<std::pair<QString, QString>> out;
        for (q.open(); !q.eof(); q.next())
            out.emplace_back(q.text(0), q.text(1));
        q.close();
        // Pairs sort by ADR_ID as text, so "10" comes before "9"; the first of these is the one
        // kept.
        std::sort(out.begin(), out.end());
        return out;
    };
    // All duplicates of one flat are moved in a single commit, and deleted grows only once that
    // commit succeeds. A failure rolls back this group only.
    auto move = [&](const QStringList& from, const QString& to) {
        try {
            for (const QString& dup : from) {
                log_.writelog(QStringLiteral("Обновляем л/с"));
                log_.writelog(QStringLiteral("Удаляем лишние адреса"));
                moveAddress(dup, to);
            }
            tr.commit();
            deleted += static_cast<int>(from.size());
            return true;
        } catch (const DbError& e) {
            tr.rollback();
            log_.writelog(QStringLiteral("Ошибка: ") + e.message());
            return false;
        }
    };
    // equal addresses of one client: the first in key order stays
    for (const Building& b : buildings) {
        // Addresses are grouped by flat text; an empty flat forms a group of its own.
        QMap<QString, QStringList> flats;
        try {
            for (const auto& [id, kv] : addresses(b))
                flats[kv] << id;
        } catch (const DbError& e) {
            tr.rollback();
            log_.writelog(QStringLiteral("Ошибка: ") + e.message());
            return -1;
        }
        for (auto it = flats.cbegin(); it != flats.cend(); ++it) {
            if (it->size() < 2)
                continue;
            // The stop is asked only before a group that needs a move; the count returned covers
            // the committed groups.
            if (keepGoing && !keepGoing())
                return deleted;
            QStringList ids = *it;
            const QString keep = ids.takeFirst();
            log_.writelog(QStringLiteral("Ищем дубли для clnt_id, code, dom ") + b.client + QLatin1Char('|') + b.code + QLatin1Char('|') +
                          b.dom + QStringLiteral(" - найдено 1 дублирующихся квартир"));
            log_.writelog(QStringLiteral("Квартира ") + it.key() + QStringLiteral(" . id дублей адресов ") + it->join(QLatin1Char(',')) +
                          QStringLiteral(" id правильного - ") + keep);
            // A failure returns -1 even though the earlier groups stay deleted.
            if (!move(ids, keep))
                return -1;
        }
    }
    tr.commit();
    // one building: exactly two addresses, one of them without a flat
    log_.writelog(QStringLiteral("Поиск незаполненных квартир"));
    // The same buildings are read again after the first pass, which may have left exactly two
    // addresses in some of them.
    for (const Building& b : buildings) {
        std::vector<std::pair<QString, QString>> two;
        try {
            two = addresses(b);
        } catch (const DbError& e) {
            tr.rollback();
            log_.writelog(QStringLiteral("Ошибка: ") + e.message());
            return -1;
        }
        // Only one empty and one filled flat qualify: "" beside "5" merges into "5", while ""
        // beside "" or "5" beside "7" is skipped.
        if (two.size() != 2 || two[0].second.isEmpty() == two[1].second.isEmpty())
            continue;
        if (keepGoing && !keepGoing())
            return deleted;
        const QString empty = two[0].second.isEmpty() ? two[0].first : two[1].first;
        const QString withFlat = two[0].second.isEmpty() ? two[1].first : two[0].first;
        log_.writelog(QStringLiteral("id дублей адресов ") + two[0].first + QLatin1Char(',') + two[1].first +
                      QStringLiteral(" id правильного - ") + withFlat);
        if (!move({empty}, withFlat))
            return -1;
    }
    tr.commit();
    return deleted;
}

} // namespace kvp::admin
