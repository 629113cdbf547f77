/*
 * Builds the XML documents the workstation sends to the central server, queues requests in its
 * RequestQueue and merges the replies through its ReplyApplier. Each public call first checks
 * central() and does nothing when central_mode is empty. The document builders read through
 * DbUtils and then commit the main transaction, so no read transaction is left open. The
 * constructor gives the queue two callbacks: one applies a backlog reply, the other rebuilds the
 * unsent document. Lookups go through updxml, which queues the request and, when online, sends it
 * at once and applies the reply.
 */
#include "exchange/central_exchange.h"
#include "exchange/received_scripts.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "net/url_encode.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QFile>
#include <QSaveFile>
#include "exchange/namespaces.h"

namespace kvp::exchange {

namespace {

// The XML prolog that starts every outgoing document.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Turns the text into UTF-8 and then URL-encodes it, for the parameter strings of the lookups.
QString enc(const QString& s) { return UrlEncode(s.toUtf8()); }

} // namespace

CentralExchange::CentralExchange(WorkingState& ws, Database& db, DbUtils& utils, Log& log, Clock& clock,
                                 UserDialogs& dialogs, Notices& notices, HttpTransport* transport)
    : ws_(ws), db_(db), utils_(utils), log_(log), dialogs_(dialogs),
      queue_(ws, db, utils, log, clock, dialogs, notices, transport), applier_(db, utils, log)
{
    queue_.apply = [this](const QString& reply) { applyBacklogReply(reply); };
    // Gives an empty string when no section holds a row, instead of a document whose sections are
    // all empty.
    queue_.unsentDocument = [this] {
        bool any = false;
        const QString doc = unsentDocument(&any);
        return any ? doc : QString();
    };
}

bool CentralExchange::central() const { return !ws_.central_mode.isEmpty(); }

QString CentralExchange::reconDifferences(int rows)
{
    // The row count goes in as a plain number, e.g. 3 gives "(3 записей)".
    return QStringLiteral("Внимание! Выявлены расхождения! (") + QString::number(rows) +
           QStringLiteral(" записей) Необходимо отключиться и снова подключиться к серверу!");
}

void CentralExchange::applyBacklogReply(const QString& reply)
{
    // A reply may carry a reconciliation result. Zero rows shows kReconOk and any other count
    // shows the differences text. updextid runs after every reply, whether or not it held such a
    // result.
    const ReplyApplier::Outcome o = applier_.upd(reply);
    if (o.reconRows)
        dialogs_.message(*o.reconRows == 0 ? QString::fromUtf8(kReconOk) : reconDifferences(*o.reconRows));
    applier_.updextid();
}

QString CentralExchange::unsentDocument(bool* any)
{
    // At most kDocumentPayments payments and about kDocumentBytes: fewer payments while the document is
    // larger (long texts, many records named), down to a tenth.
    for (int payments = kDocumentPayments;; payments /= 2) {
        bool whole = false;
        const QString doc = unsentDocument(payments, any, &whole);
        // Halving stops once payments is at most 50, a tenth of 500. The sizes tried are 500, 250,
        // 125, 62 and 31, so at most five documents are built, and the 31-payment one is returned
        // whatever its size. A document that takes every unsent record is returned as it is.
        if (whole || payments <= kDocumentPayments / 10 || doc.toUtf8().size() <= kDocumentBytes)
            return doc;
    }
}

QString CentralExchange::unsentDocument(int payments, bool* any, bool* whole)
{
    // At most `payments` payments (and the commission rows they name) with the unsent records they name:
    // a slow link carries the backlog a document at a time, each answered and re-keyed before the next.
    // The document that takes the last payments takes every other unsent record too.
    QString last;
    {
        // Counting at most payments+1 rows is enough to tell whether more than `payments` unsent
        // payments exist. Example: with payments 500 and 730 unsent, n is 501, so last becomes the
        // highest uid of the first 500 in uid order and the other 230 wait for a later document.
        // With 300 unsent, n is 300, last stays empty and the document is whole. uid '101' is left
        // out here as in every payments query of this file.
        const QString n = utils_.sql_value(QStringLiteral("select count(*) from (select first %1 uid from payments"
                                                          " where ext_id is null and uid<>'101')").arg(payments + 1));
        if (n.toInt() > payments)
            last = utils_.sql_value(QStringLiteral("select max(uid) from (select first %1 uid from payments"
                                                   " where ext_id is null and uid<>'101' order by uid)").arg(payments));
    }
    if (whole)
        *whole = last.isEmpty();
    // The chunk is the unsent payments up to last; :last is bound when each section's query runs.
    const QString chunk = QStringLiteral("(select uid from payments where ext_id is null and uid<>'101' and uid<=:last)");
    const QList<PaymentSection> some = paymentSections(chunk, true);
    QString doc = QString::fromUtf8(kDeclaration) + QStringLiteral("<data>");
    bool rows = false;
    for (int i = 0; i < some.size(); ++i) {
        const QString tag = some[i].tag;
        const QString every = QStringLiteral("select * from ") + tag +
                              (tag == QLatin1String("payments") ? QStringLiteral(" where ext_id is null and uid<>'101'")
                                                                 : QStringLiteral(" where ext_id is null"));
        // With no last, each table's every unsent row is taken, so the document that ends the
        // backlog also carries unsent records that no payment names.
        const QString items = last.isEmpty() ? utils_.sql_xml(every) : utils_.sql_xml(some[i].sql, {{QStringLiteral("last"), last}});
        rows = rows || !items.isEmpty();
        doc += QLatin1Char('<') + tag + QLatin1Char('>') + items + QStringLiteral("</") + tag + QLatin1Char('>');
    }
    // Commits the main transaction the selects left active, before the document is handed on.
    if (db_.main().active())
        db_.main().commit();
    if (any)
        *any = rows;
    return doc + QStringLiteral("</data>");
}

// Example: with unsentOnly set, the ls section reads "select t.* from (select distinct p.ls_id as
// k from <chosen> c left join payments p on p.uid = c.uid) d left join ls t on t.ls_id = d.k where
// t.ls_id is not null and t.ext_id is null".
QList<CentralExchange::PaymentSection> CentralExchange::paymentSections(const QString& chosen, bool unsentOnly)
{
    // Every section is driven by the chosen payments (read through the index `chosen` uses) and reaches
    // its rows by their keys: the distinct keys first, then each row once through its primary or unique
    // key. A section written as "key in (select ... from payments where ...)" is planned as a scan of the
    // whole table with the subquery run for each of its rows. The outer joins keep that order whatever
    // the engine thinks of a small table (a key without its row is dropped by "key is not null").
    const QString picked = chosen + QStringLiteral(" c left join payments p on p.uid = c.uid");
    const QString accounts = picked + QStringLiteral(" left join ls l on l.ls_id = p.ls_id");
    // the distinct values of `column` over `from`, as derived table d with column k
    auto keys = [](const QString& column, const QString& from) {
        return QStringLiteral("(select distinct ") + column + QStringLiteral(" as k from ") + from + QStringLiteral(") d");
    };
    auto section = [unsentOnly](const QString& table, const QString& key, const QString& derived, const QString& more = {}) {
        QString where = QStringLiteral(" where t.") + key + QStringLiteral(" is not null");
        if (unsentOnly)
            where += QStringLiteral(" and t.ext_id is null");
        if (!more.isEmpty())
            where += QStringLiteral(" and ") + more;
        return QStringLiteral("select t.* from ") + derived + QStringLiteral(" left join ") + table + QStringLiteral(" t on t.") +
               key + QStringLiteral(" = d.k") + where;
    };
    // the payments' clients, their accounts' clients and the clients of those accounts' addresses
    const QString clients = QStringLiteral("(select p.clnt_id as k from ") + picked + QStringLiteral(" union select l.clnt_id from ") +
                            accounts + QStringLiteral(" union select a.clnt_id from ") + accounts +
                            QStringLiteral(" left join adr a on a.adr_id = l.adr_id) d");
    // the chosen payments and their commission rows
    const QString rows = QStringLiteral("(select c.uid as k from ") + chosen + QStringLiteral(" c union select p.com_uid from ") +
                         picked + QStringLiteral(") d");
    // The sections come in the order idntf, adr, ls, fr, acquiring, smena, payments, pp, counters,
    // so the rows a payment names are written before the payments. pp reaches only the chosen
    // uids, not their commission rows. The union in clients and rows removes duplicate keys.
    return {
        {QStringLiteral("idntf"), section(QStringLiteral("idntf"), QStringLiteral("clnt_id"), clients)},
        {QStringLiteral("adr"), section(QStringLiteral("adr"), QStringLiteral("adr_id"), keys(QStringLiteral("l.adr_id"), accounts))},
        {QStringLiteral("ls"), section(QStringLiteral("ls"), QStringLiteral("ls_id"), keys(QStringLiteral("p.ls_id"), picked))},
        {QStringLiteral("fr"), section(QStringLiteral("fr"), QStringLiteral("fr_uid"), keys(QStringLiteral("p.fr_uid"), picked))},
        {QStringLiteral("acquiring"), section(QStringLiteral("acquiring"), QStringLiteral("id"), keys(QStringLiteral("p.acq_id"), picked))},
        {QStringLiteral("smena"),
         section(QStringLiteral("smena"), QStringLiteral("smena_nom"), keys(QStringLiteral("p.smena_nom"), picked))},
        // the payments that own a commission row first, so a reader meets a commission row after its payment
        {QStringLiteral("payments"), section(QStringLiteral("payments"), QStringLiteral("uid"), rows, QStringLiteral("t.uid<>'101'")) +
                                         QStringLiteral(" order by case when t.com_uid is null then 1 else 0 end")},
        {QStringLiteral("pp"), section(QStringLiteral("pp"), QStringLiteral("uid"),
                                       QStringLiteral("(select c.uid as k from ") + chosen + QStringLiteral(" c) d"))},
        {QStringLiteral("counters"),
         section(QStringLiteral("counters"), QStringLiteral("ls_id"), keys(QStringLiteral("p.ls_id"), picked))},
    };
}

QString CentralExchange::shiftDocument(const QString& smena_nom)
{
    // smena_nom is bound as a parameter, not spliced into the text.
    const QString rows = utils_.sql_xml(QStringLiteral("select * from smena where smena_nom=:smena_nom"),
                                        {{QStringLiteral("smena_nom"), smena_nom}});
    if (db_.main().active())
        db_.main().commit();
    return QString::fromUtf8(kDeclaration) + QStringLiteral("<data><smena>") + rows + QStringLiteral("</smena></data>");
}

QString CentralExchange::reconDocument(const QDate& day)
{
    // Only payments that already have an ext_id on that date are listed, by that central
    // identifier.
    const QString rows = utils_.sql_xml(
        QStringLiteral("select ext_id from payments where ext_id is not null and dat=:dat and uid<>'101'"),
        {{QStringLiteral("dat"), day}});
    if (db_.main().active())
        db_.main().commit();
    return QString::fromUtf8(kDeclaration) + QStringLiteral("<data><payments>") + rows +
           QStringLiteral("</payments></data>");
}

void CentralExchange::addpmnt()
{
    if (!central())
        return;
    // a document of the unsent records that waits unsent takes these too when it goes
    if (queue_.waitingUnsent() == 0)
        queue_.addreq(QStringLiteral("add_pmnt"), QString(), unsentDocument());
    queue_.updonln();
    queue_.senddata();
}

void CentralExchange::updsm(const QString& smena_nom)
{
    if (!central() || smena_nom.isEmpty())
        return;
    queue_.addreq(QStringLiteral("add_pmnt"), QString(), shiftDocument(smena_nom));
    queue_.updonln();
    queue_.senddata();
}

bool CentralExchange::delpmnt(const QString& uid)
{
    if (!central())
        return false;
    // A payment with no ext_id is unknown to the server, so no deletion is queued and false is
    // returned.
    const QString ext = utils_.sql_value(QStringLiteral("select ext_id from payments where uid=:uid"), {uid});
    if (db_.main().active())
        db_.main().commit();
    if (ext.isEmpty())
        return false;
    // addreq returns 0 when nothing was queued; in that case the backlog is not sent either.
    if (queue_.addreq(QStringLiteral("del_pmnt"), QStringLiteral("uid=") + ext) == 0)
        return false;
    queue_.updonln();
    queue_.senddata();
    return true;
}

bool CentralExchange::dells(const QString& ls_id)
{
    if (!central())
        return false;
    const QString ext = utils_.sql_value(QStringLiteral("select ext_id from ls where ls_id=:lsid"), {ls_id});
    if (db_.main().active())
        db_.main().commit();
    if (ext.isEmpty())
        return false;
    // Unlike delpmnt, this does not call senddata: the request waits for the next send of the
    // backlog.
    const bool queued = queue_.addreq(QStringLiteral("del_ls"), QStringLiteral("ls_id=") + ext) != 0;
    queue_.updonln();
    return queued;
}

void CentralExchange::pmntexp(const QString& date)
{
    if (!central())
        return;
    queue_.addreq(QStringLiteral("pmntexp"), QStringLiteral("dat=") + date);
    queue_.updonln();
    queue_.senddata();
}

void CentralExchange::pmntrecon(const QDate& day)
{
    if (!central())
        return;
    // Deletes only the httprq rows with stat '0' and cmd add_pmnt, before the reconciliation
    // request is queued.
    utils_.sql_exec(QStringLiteral("delete from httprq where stat = '0' and cmd in ('add_pmnt')"));
    queue_.addreq(QStringLiteral("pmnt_recon"), QString(), reconDocument(day));
    queue_.updonln();
    queue_.senddata();
}

void CentralExchange::senddata() { queue_.senddata(); }

void CentralExchange::goOnline()
{
    if (!central())
        return;
    // online is set before addpmnt because the backlog that addpmnt sends goes only when online.
    ws_.online = true;
    queue_.updonln();
    addpmnt();
}

bool CentralExchange::updxml(const QString& cmd, const QString& params, const QString* passHash)
{
    if (!central())
        return false;
    try {
        // The request is queued even when offline. With id 0, or when offline, nothing is sent and
        // false is returned; the queued request is not removed here.
        const qint64 id = queue_.addreq(cmd, params, QString(), passHash);
        if (id == 0 || !ws_.online)
            return false;
        const QString reply = queue_.httprq(id);
        if (reply.isEmpty())
            return false;
        // Any reply the applier can read counts as applied; only the Unreadable shape gives false.
        return applier_.upd(reply).shape != ReplyApplier::Outcome::Shape::Unreadable;
    } catch (const DbError& e) {
        // Database, transport and applier errors end here, logged with the command, so callers
        // only ever see false.
        log_.writelog(QStringLiteral("Ошибка запроса ") + cmd + QStringLiteral(": ") + RequestQueue::databaseFailure(e));
        return false;
    } catch (const std::exception& e) {
        log_.writelog(QStringLiteral("Ошибка запроса ") + cmd + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool CentralExchange::sbybc(const QString& barcode) { return updxml(QStringLiteral("sbybc"), QStringLiteral("bc=") + enc(barcode)); }

bool CentralExchange::sbyls(const QString& account, const QString& phone)
{
    return updxml(QStringLiteral("sbyls"), QStringLiteral("ls=") + enc(account) + QStringLiteral("&num=") + enc(phone));
}

bool CentralExchange::sbynm(const QString& name) { return updxml(QStringLiteral("sbynm"), QStringLiteral("fio=") + enc(name)); }

bool CentralExchange::sbyadr(const QString& street, const QString& house, const QString& flat)
{
    return updxml(QStringLiteral("sbyadr"), QStringLiteral("st=") + enc(street) + QStringLiteral("&dom=") + enc(house) +
                                                QStringLiteral("&kv=") + enc(flat));
}

bool CentralExchange::lslist(const QString& clnt_id, const QString& adr_id)
{
    // clnt_id and adr_id are appended as they are, without enc.
    return updxml(QStringLiteral("lslist"), QStringLiteral("clnt_id=") + clnt_id + QStringLiteral("&adr_id=") + adr_id);
}

void CentralExchange::getauth()
{
    // before anyone has logged in it is signed with the key the server issued to the site
    if (!ws_.cur_oper_nom.isEmpty()) {
        updxml(QStringLiteral("getauth"));
        return;
    }
    // Before login the request is signed with the site key as the hash. getauth does not check
    // central() itself; updxml does.
    const QString key = ws_.central_site_key;
    updxml(QStringLiteral("getauth"), QString(), &key);
}

void CentralExchange::getsrv()
{
    if (!central())
        return;
    // the password is checked after this request: it is signed with the chosen user's stored hash
    QString hash = ws_.cur_pass_hash;
    if (hash.isEmpty()) {
        // With no hash in the working state, the current operator's stored pass is read, and the
        // read transaction is committed before signing.
        hash = utils_.sql_value(QStringLiteral("select pass from operator where oper_nom=:oper_nom"), {ws_.cur_oper_nom});
        if (db_.main().active())
            db_.main().commit();
    }
    updxml(QStringLiteral("getsrv"), QString(), &hash);
    // The received scripts run after updxml whatever it returned, including when no reply came.
    ReceivedScripts(db_, log_).runAtLogin();
}

ProgramOffer CentralExchange::downloadProgram(const QString& target)
{
    ProgramOffer offer;
    if (!central() || !ws_.online)
        return offer;
    QString base = ws_.central_mode;
    // Every trailing slash is removed so that the path joins with exactly one slash; a
    // central_mode ending in "//" loses both.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const HttpResponse r = queue_.get(base + QStringLiteral("/get_prg?ver=") + QString::number(ws_.program_version));
    if (!r.succeeded()) {
        log_.writelog(QStringLiteral("Ошибка http ") + r.failureText() + (r.detail.isEmpty() ? QString() : QStringLiteral(" (") + r.detail + QLatin1Char(')')));
        return offer;
    }
    if (r.body.isEmpty())
        return offer; // nothing newer
    QSaveFile f(target);
    // QSaveFile writes to a temporary file and replaces target only on commit, so a short write or
    // a failed commit leaves target as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(r.body) != r.body.size() || !f.commit()) {
        log_.writelog(QStringLiteral("Не удалось записать файл ") + target);
        return offer;
    }
    offer.received = true;
    offer.version = parse_program_version(r.header("X-Kvp-Version"));
    // The announced hash is trimmed and upper-cased; version is parsed from its own reply header.
    offer.sha256 = r.header("X-Kvp-Sha256").trimmed().toUpper();
    return offer;
}

// The boolean from updxml is dropped; a failure shows only in the log.
void CentralExchange::centralRequest(const QString& command, const QString& params) { updxml(command, params); }

} // namespace kvp::exchange
