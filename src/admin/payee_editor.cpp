/*
 * Reads and changes payees (ORGN), their links to services (ORG_SRV) and payment groups (SRV_GRP)
 * on the main database. Each read runs one query and then ends with a commit. Payee changes go
 * through the local run() helper, which binds a parameter map, executes and writes a journal row
 * for the table, and the whole change is committed at the end; a DbError in PayeeEditor::insert
 * rolls back instead. Most changes first ask administrator(), and PayeeEditor::remove and
 * GroupEditor::remove count the rows that still name the record before asking the user and
 * deleting.
 */
#include "admin/payee_editor.h"
#include "admin/reference_changes.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "admin/namespaces.h"

namespace kvp::admin {

namespace {
// The 15 columns in the order of the ORGN queries; load() reads exactly these and params() binds
// each of them, so a new column must be added here and to every SQL text below.
const char* const kPayeeColumns[] = {"KOD_ORG", "BIK",  "BANK", "ACC", "PAYEE",  "INN",    "KPP",    "OCH",
                                     "OKATO",   "CACC", "NAZN", "KBK", "SPAYEE", "GOKATO", "DEF_ORG"};

// Turns a record into bind values: an empty text becomes NULL, except that GOKATO and DEF_ORG are
// always bound as "1" or "0". Example: DEF_ORG "" is bound as "0", and GOKATO "1" stays "1".
QVariantMap params(const PayeeRecord& r)
{
    QVariantMap p;
    for (const char* c : kPayeeColumns)
        p[QString::fromLatin1(c)] = r[c].isEmpty() ? QVariant() : QVariant(r[c]);
    for (const char* box : {"GOKATO", "DEF_ORG"})
        p[QString::fromLatin1(box)] = r[box] == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
    return p;
}

// Binds, executes and journals one statement inside the caller's transaction; affected, when
// given, receives the row count before the journal write. The journal call comes after execute, so
// a statement that throws is never journalled.
void run(Transaction& tr, DbUtils& utils, const QString& sql, const QVariantMap& p, const QString& table, int* affected = nullptr)
{
    Query q(tr, sql);
    DbUtils::bindMap(q, p);
    q.execute();
    if (affected)
        *affected = q.rowsAffected();
    utils.journal(q, table);
}
} // namespace

PayeeEditor::PayeeEditor(Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs)
    : db_(db), utils_(utils), log_(log), dialogs_(dialogs)
{
}

PayeeRecord PayeeEditor::load(const QString& kodOrg)
{
    PayeeRecord r;
    Query q(db_.main(), QStringLiteral("SELECT KOD_ORG,BIK,BANK,ACC,PAYEE,INN,KPP,OCH,OKATO,CACC,NAZN,KBK,SPAYEE,GOKATO,DEF_ORG\n"
                                       "FROM ORGN WHERE KOD_ORG=:KOD_ORG;"));
    q.setParam(QStringLiteral("KOD_ORG"), kodOrg);
    q.open();
    // An unknown code leaves the record empty instead of failing.
    if (!q.eof())
        for (const char* c : kPayeeColumns)
            r.v[QString::fromLatin1(c)] = q.text(QString::fromLatin1(c));
    q.close();
    // The read is ended with a commit, as every read in this file is.
    db_.main().commit();
    return r;
}

QStringList PayeeEditor::linkedServices(const QString& kodOrg)
{
    QStringList out;
    Query q(db_.main(), QStringLiteral("SELECT PRIM FROM SERVICE INNER JOIN ORG_SRV ON SERVICE.KOD_SRV=ORG_SRV.KOD_SRV\n"
                                       "WHERE KOD_ORG=:KOD_ORG ORDER BY PRIM;"));
    q.setParam(QStringLiteral("KOD_ORG"), kodOrg);
    // Service names come back sorted by PRIM, the order the list shows them in.
    for (q.open(); !q.eof(); q.next())
        out << q.text(0);
    q.close();
    db_.main().commit();
    return out;
}

namespace {
// Shared by both bank lookups: the query's first two columns become the pair, and an unknown key
// leaves both texts empty.
std::pair<QString, QString> bank(Database& db, const QString& sql, const QString& name, const QString& value)
{
    std::pair<QString, QString> out;
    Query q(db.main(), sql);
    q.setParam(name, value);
    q.open();
    if (!q.eof())
        out = {q.text(0), q.text(1)};
    q.close();
    db.main().commit();
    return out;
}
} // namespace

std::pair<QString, QString> PayeeEditor::bankByBik(const QString& bik)
{
    return bank(db_, QStringLiteral("SELECT BANK,CACC FROM BNKSEEK WHERE BIK=:BIK"), QStringLiteral("BIK"), bik);
}

std::pair<QString, QString> PayeeEditor::bankByCacc(const QString& cacc)
{
    return bank(db_, QStringLiteral("SELECT BANK,BIK FROM BNKSEEK WHERE CACC=:CACC"), QStringLiteral("CACC"), cacc);
}

// Only INN, ACC and BIK are required; a value made of spaces counts as empty.
QString PayeeEditor::missing(const PayeeRecord& r) const
{
    if (r["INN"].trimmed().isEmpty() || r["ACC"].trimmed().isEmpty() || r["BIK"].trimmed().isEmpty())
        return QString::fromUtf8(kMissing);
    return QString();
}

std::optional<QString> PayeeEditor::insert(const PayeeRecord& typed, const QString& service)
{
    // The check runs before a code is generated, so a rejected entry uses no generator value.
    if (const QString m = missing(typed); !m.isEmpty()) {
        dialogs_.message(m, QString(), UserDialogs::Icon::Warning);
        return std::nullopt;
    }
    // The new code comes from the generator, not from the typed record; an empty result stops the
    // insert with a message.
    const QString kodOrg = utils_.genid(QStringLiteral("kod_org_gen"));
    if (kodOrg.isEmpty()) {
        dialogs_.message(QStringLiteral("Не удалось получить код нового получателя (подробности в журнале работы)."), QString(),
                         UserDialogs::Icon::Error);
        return std::nullopt;
    }
    PayeeRecord r = typed;
    // The generated code overrides whatever KOD_ORG the form held, so params() binds it.
    r.v[QStringLiteral("KOD_ORG")] = kodOrg;
    try {
        run(db_.main(), utils_,
            QStringLiteral("INSERT INTO ORGN  \n(KOD_ORG,BIK,BANK,ACC,PAYEE,INN,KPP,OCH,OKATO,CACC,NAZN,KBK,SPAYEE,GOKATO,DEF_ORG)\n"
                           "VALUES\n(:KOD_ORG,:BIK,:BANK,:ACC,:PAYEE,:INN,:KPP,:OCH,:OKATO,:CACC,:NAZN,:KBK,:SPAYEE,:GOKATO,:DEF_ORG)"),
            params(r), QStringLiteral("ORGN"));
        QString linkTo = service;
        // Without a given service, the payee is linked only when exactly one service matches
        // is_k='0' and kod_srv<>'000'; with none, or two and more, it stays unlinked. The second
        // query reads that one row's code.
        if (linkTo.isEmpty() &&
            count_of(db_.main(), QStringLiteral("SELECT COUNT (KOD_SRV) FROM SERVICE where is_k='0' and kod_srv<>'000'")) == 1) {
            Query one(db_.main(), QStringLiteral("SELECT KOD_SRV FROM SERVICE where is_k='0' and kod_srv<>'000'"));
            one.open();
            linkTo = one.text(0);
            one.close();
        }
        if (!linkTo.isEmpty())
            run(db_.main(), utils_, QStringLiteral("INSERT INTO ORG_SRV (KOD_ORG,KOD_SRV) VALUES (:KOD_ORG,:KOD_SRV)"),
                {{QStringLiteral("KOD_ORG"), kodOrg}, {QStringLiteral("KOD_SRV"), linkTo}}, QStringLiteral("ORG_SRV"));
        // The payee, its link and their journal rows are committed together.
        db_.main().commit();
        return kodOrg;
    } catch (const DbError& e) {
        // Any DbError undoes the payee and the link alike, and the error is logged before the user
        // sees it.
        db_.main().rollback();
        log_.writelog(QStringLiteral("Ошибка добавления получателя|") + e.message());
        // An error text naming UNQ1_ORGN means a payee with this INN and account already exists,
        // so the user is sent to "Добавить из списка" instead of being shown the raw error.
        if (e.message().contains(QLatin1String("UNQ1_ORGN")))
            dialogs_.message(QStringLiteral("Получатель с ИНН ") + r["INN"] + QStringLiteral(" и расчетным счетом ") + r["ACC"] +
                                 QStringLiteral("уже есть в базе. Воспользуйтесь кнопкой \"Добавить из списка\""),
                             QString(), UserDialogs::Icon::Warning);
        else
            dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return std::nullopt;
    }
}

bool PayeeEditor::save(const QString& kodOrg, const PayeeRecord& typed)
{
    if (!administrator(dialogs_))
        return false;
    if (const QString m = missing(typed); !m.isEmpty()) {
        dialogs_.message(m, QString(), UserDialogs::Icon::Warning);
        return false;
    }
    PayeeRecord r = typed;
    // KOD_ORG comes from the loaded payee, so the WHERE clause targets that row whatever the form
    // holds.
    r.v[QStringLiteral("KOD_ORG")] = kodOrg; // the payee as loaded
    try {
        return commit_change(db_.main(), dialogs_, [&] {
            int n = 0;
            run(db_.main(), utils_,
                QStringLiteral("UPDATE ORGN SET\nBIK=:BIK,\nBANK=:BANK,\nACC=:ACC,\nPAYEE=:PAYEE,\nINN=:INN,\nKPP=:KPP,\nOCH=:OCH,\n"
                               "OKATO=:OKATO,\nCACC=:CACC,\nKBK=:KBK,\nSPAYEE=:SPAYEE,\nGOKATO=:GOKATO,\nDEF_ORG=:DEF_ORG,\n"
                               "NAZN=:NAZN,\nRP_KOD=NULL\nWHERE KOD_ORG=:KOD_ORG;"),
                params(r), QStringLiteral("ORGN"), &n);
            // No row updated means the payee was deleted after it was loaded; RowVanished leaves
            // the lambda and is turned into a warning below.
            if (n == 0)
                throw RowVanished{};
        });
    } catch (const RowVanished&) {
        dialogs_.message(QString::fromUtf8(RowVanished::kText), QString(), UserDialogs::Icon::Warning);
        return false;
    }
}

bool PayeeEditor::remove(const QString& kodOrg)
{
    if (kodOrg.isEmpty() || !administrator(dialogs_))
        return false;
    // Each entry is a count query on one table that names the payee, with the text used in the
    // refusal.
    static const struct {
        const char* sql;
        const char* what;
    } uses[] = {{"SELECT COUNT(*) FROM PP WHERE KOD_ORG=:K", "платежные документы"},
                {"SELECT COUNT(*) FROM ORG_SRV WHERE KOD_ORG=:K", "связи с поставщиками"},
                {"SELECT COUNT(*) FROM LS WHERE KOD_ORG=:K", "лицевые счета"}};
    QStringList used;
    // The counts run inside commit_change, so a failure there returns false before the user is
    // asked anything. Example: two payment orders and one link give "платежные документы (2),
    // связи с поставщиками (1)" in the warning.
    if (!commit_change(db_.main(), dialogs_, [&] {
            for (const auto& u : uses)
                if (const qint64 n = count_of(db_.main(), QString::fromLatin1(u.sql), {{QStringLiteral("K"), kodOrg}}); n > 0)
                    used << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(u.what)).arg(n);
        }))
        return false;
    if (!used.isEmpty()) {
        dialogs_.message(QStringLiteral("Получатель %1 не удален: на него ссылаются %2.").arg(kodOrg, used.join(QStringLiteral(", "))),
                         QString(), UserDialogs::Icon::Warning);
        return false;
    }
    // Asked only after the counts found no references.
    if (!dialogs_.askYesNo(QStringLiteral("Удалить получателя %1?").arg(kodOrg), QStringLiteral("Прием платежей")))
        return false;
    return commit_change(db_.main(), dialogs_, [&] {
        run(db_.main(), utils_, QStringLiteral("DELETE FROM ORGN WHERE KOD_ORG=:KOD_ORG;"), {{QStringLiteral("KOD_ORG"), kodOrg}},
            QStringLiteral("ORGN"));
        // The replication statement is queued in the same commit_change call as the DELETE, after
        // it.
        DeletionReplication::queue(db_.main(), DeletionReplication::statement(QStringLiteral("ORGN"), QStringLiteral("KOD_ORG"), kodOrg));
    });
}

bool PayeeEditor::link(const QString& kodOrg, const QString& kodSrv)
{
    // Linking needs no administrator; empty codes return false without touching the database.
    if (kodOrg.isEmpty() || kodSrv.isEmpty())
        return false;
    return commit_change(db_.main(), dialogs_, [&] {
        run(db_.main(), utils_, QStringLiteral("INSERT INTO ORG_SRV (KOD_ORG,KOD_SRV) VALUES (:KOD_ORG,:KOD_SRV)"),
            {{QStringLiteral("KOD_ORG"), kodOrg}, {QStringLiteral("KOD_SRV"), kodSrv}}, QStringLiteral("ORG_SRV"));
    });
}

bool PayeeEditor::unlink(const QString& lnkId)
{
    if (!administrator(dialogs_))
        return false;
    // An empty LNK_ID comes from the all-payees list, whose first column in kAllSql is always
    // NULL, so there is no link to delete.
    if (lnkId.isEmpty()) {
        dialogs_.message(QStringLiteral("В списке всех получателей нет привязок к поставщикам: удалять нечего."));
        return false;
    }
    if (!dialogs_.askYesNo(QStringLiteral("Удалить запись ") + lnkId + QLatin1Char('?')))
        return false;
    return commit_change(db_.main(), dialogs_, [&] {
        run(db_.main(), utils_, QStringLiteral("DELETE FROM ORG_SRV WHERE LNK_ID=:LNK_ID"), {{QStringLiteral("LNK_ID"), lnkId}},
            QStringLiteral("ORG_SRV"));
        DeletionReplication::queue(db_.main(), DeletionReplication::statement(QStringLiteral("ORG_SRV"), QStringLiteral("LNK_ID"), lnkId));
    });
}

GroupEditor::GroupEditor(Database& db, DbUtils& utils, UserDialogs& dialogs) : db_(db), utils_(utils), dialogs_(dialogs) {}

// An unknown code leaves the record empty, kod included.
GroupRecord GroupEditor::load(const QString& kod)
{
    GroupRecord r;
    Query q(db_.main(), QStringLiteral("SELECT NAM_GRP,PRIM,KOD_ANC FROM SRV_GRP WHERE KOD_GRP=:KOD_GRP;"));
    q.setParam(QStringLiteral("KOD_GRP"), kod);
    q.open();
    if (!q.eof())
        r = {kod, q.text(0), q.text(1), q.text(2)};
    q.close();
    db_.main().commit();
    return r;
}

std::vector<std::pair<QString, QString>> GroupEditor::parents(const QString& kod)
{
    std::vector<std::pair<QString, QString>> out;
    // Only top-level groups (KOD_ANC NULL) are offered, never the group itself, which keeps the
    // hierarchy at two levels.
    Query q(db_.main(), QStringLiteral("SELECT KOD_GRP,NAM_GRP FROM SRV_GRP WHERE KOD_ANC IS NULL AND KOD_GRP<>:KOD_GRP ORDER BY NAM_GRP;"));
    q.setParam(QStringLiteral("KOD_GRP"), kod);
    for (q.open(); !q.eof(); q.next())
        out.emplace_back(q.text(0), q.text(1));
    q.close();
    db_.main().commit();
    return out;
}

// Returns the warning text that refuses r, or an empty text to allow it; kod is empty for a new
// group. The checks run in order: a name, then, only for a subgroup, a parent other than itself, a
// parent that is top-level, and no subgroups of its own.
QString GroupEditor::refusal(const QString& kod, const GroupRecord& r)
{
    if (r.name.trimmed().isEmpty())
        return QStringLiteral("Укажите имя группы.");
    if (r.parent.isEmpty())
        return QString();
    if (r.parent == kod)
        return QStringLiteral("Группа не может входить в саму себя.");
    // two levels: the parent is a top-level group, and a group with subgroups stays one
    const qint64 parentIsSub = count_of(db_.main(), QStringLiteral("SELECT COUNT(*) FROM SRV_GRP WHERE KOD_GRP=:P AND KOD_ANC IS NOT NULL"),
                                        {{QStringLiteral("P"), r.parent}});
    // A new group cannot have subgroups yet, so the count is skipped. Example: making group 5 a
    // subgroup of 3 while group 7 has KOD_ANC 5 gives children 1 and the last refusal.
    const qint64 children = kod.isEmpty() ? 0
                                          : count_of(db_.main(), QStringLiteral("SELECT COUNT(*) FROM SRV_GRP WHERE KOD_ANC=:K"),
                                                     {{QStringLiteral("K"), kod}});
    db_.main().commit();
    if (parentIsSub > 0)
        return QStringLiteral("Подгруппа может входить только в группу верхнего уровня.");
    if (children > 0)
        return QStringLiteral("Группа содержит подгруппы и не может стать подгруппой.");
    return QString();
}

bool GroupEditor::insert(const GroupRecord& r)
{
    if (!administrator(dialogs_))
        return false;
    QString refused;
    // refusal() queries the database, so it runs inside commit_change; a failure there returns
    // false, and a refusal text becomes a warning.
    if (!commit_change(db_.main(), dialogs_, [&] { refused = refusal(QString(), r); }))
        return false;
    if (!refused.isEmpty()) {
        dialogs_.message(refused, QString(), UserDialogs::Icon::Warning);
        return false;
    }
    return commit_change(db_.main(), dialogs_, [&] {
        Query q(db_.main(), QStringLiteral("INSERT INTO SRV_GRP (NAM_GRP,PRIM,KOD_ANC) VALUES (:NAM_GRP,:PRIM,:KOD_ANC)"));
        DbUtils::bindMap(q, {{QStringLiteral("NAM_GRP"), r.name},
                             {QStringLiteral("PRIM"), r.prim},
                             {QStringLiteral("KOD_ANC"), r.parent.isEmpty() ? QVariant() : QVariant(r.parent)}});
        q.execute();
        utils_.journal(q, QStringLiteral("SRV_GRP"));
    });
}

bool GroupEditor::save(const QString& kod, const GroupRecord& r)
{
    if (!administrator(dialogs_))
        return false;
    QString refused;
    if (!commit_change(db_.main(), dialogs_, [&] { refused = refusal(kod, r); }))
        return false;
    if (!refused.isEmpty()) {
        dialogs_.message(refused, QString(), UserDialogs::Icon::Warning);
        return false;
    }
    try {
        return commit_change(db_.main(), dialogs_, [&] {
            Query q(db_.main(), QStringLiteral("UPDATE SRV_GRP SET NAM_GRP=:NAM_GRP,PRIM=:PRIM,KOD_ANC=:KOD_ANC,RP_KOD=NULL "
                                               "WHERE KOD_GRP=:KOD_GRP"));
            // An empty parent is bound as NULL, so the group becomes top-level.
            DbUtils::bindMap(q, {{QStringLiteral("NAM_GRP"), r.name},
                                 {QStringLiteral("PRIM"), r.prim},
                                 {QStringLiteral("KOD_ANC"), r.parent.isEmpty() ? QVariant() : QVariant(r.parent)},
                                 {QStringLiteral("KOD_GRP"), kod}});
            q.execute();
            // Zero rows means the group vanished after it was loaded; the exception leaves the
            // lambda and is reported below.
            if (q.rowsAffected() == 0)
                throw RowVanished{};
            utils_.journal(q, QStringLiteral("SRV_GRP"));
        });
    } catch (const RowVanished&) {
        dialogs_.message(QString::fromUtf8(RowVanished::kText), QString(), UserDialogs::Icon::Warning);
        return false;
    }
}

bool GroupEditor::remove(const QString& kod)
{
    if (kod.isEmpty() || !administrator(dialogs_))
        return false;
    qint64 services = 0, subgroups = 0;
    // Both counts are read before asking, so a group still used by services or subgroups is
    // refused without a question.
    if (!commit_change(db_.main(), dialogs_, [&] {
            services = count_of(db_.main(), QStringLiteral("SELECT COUNT(*) FROM SERVICE WHERE KOD_GRP=:K"), {{QStringLiteral("K"), kod}});
            subgroups = count_of(db_.main(), QStringLiteral("SELECT COUNT(*) FROM SRV_GRP WHERE KOD_ANC=:K"), {{QStringLiteral("K"), kod}});
        }))
        return false;
    if (services > 0 || subgroups > 0) {
        // Example: one service and two subgroups give "(1)" and "(2)" in the warning.
        dialogs_.message(QStringLiteral("Группа %1 не удалена: в нее входят поставщики (%2) и подгруппы (%3).").arg(kod).arg(services).arg(subgroups),
                         QString(), UserDialogs::Icon::Warning);
        return false;
    }
    if (!dialogs_.askYesNo(QStringLiteral("Удалить группу %1?").arg(kod), QStringLiteral("Прием платежей")))
        return false;
    return commit_change(db_.main(), dialogs_, [&] {
        Query q(db_.main(), QStringLiteral("DELETE FROM SRV_GRP WHERE KOD_GRP=:KOD_GRP"));
        q.setParam(QStringLiteral("KOD_GRP"), kod);
        q.execute();
        utils_.journal(q, QStringLiteral("SRV_GRP"));
    });
}

} // namespace kvp::admin
