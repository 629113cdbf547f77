/*
 * Keeps this desk's outgoing requests to the central server in the HTTPRQ table and sends them.
 * addreq stores a request with its signed query string and state '0'; httprq reads it back, stamps
 * its first attempt, sends it over the transport and records the answer, marking it '1' only when
 * the HTTP exchange succeeded. senddata works through the waiting backlog under a database-wide
 * run lock and hands each reply to the apply callback. It then keeps sending documents of unsent
 * payments, built by the unsentDocument callback, while each round lowers the unsent count. After
 * each exchange, updonln reports that count plus the pending deletions; a failed exchange sets
 * failed_ and switches the desk offline.
 */
#include "exchange/request_queue.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/run_lock.h"
#include "db/transaction_scope.h"
#include "net/curl_http_client.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/md5.h"
#include "util/user_dialogs.h"
#include <QElapsedTimer>
#include <algorithm>
#include <QRegularExpression>
#include "exchange/namespaces.h"

namespace kvp::exchange {

namespace {
// The request kinds the backlog sends; lookups and the login's requests are sent once or never.
const char* const kBacklogSql =
    "select id, 0 ordr, cmd, rqdt, substring(httppost from 1 for 100) from httprq where stat='0' and cmd in ('pmnt_recon') "
    "union all select id, 1 ordr, cmd, rqdt, substring(httppost from 1 for 100) from httprq where stat='0' "
    "and cmd in ('add_pmnt', 'del_pmnt', 'del_ls', 'pmntexp') "
    "order by 2,1";
} // namespace

RequestQueue::RequestQueue(WorkingState& ws, Database& db, DbUtils& utils, Log& log, Clock& clock, UserDialogs& dialogs,
                           Notices& notices, HttpTransport* transport)
    : ws_(ws), db_(db), utils_(utils), log_(log), clock_(clock), dialogs_(dialogs), notices_(notices),
      transport_(transport)
{
    // A null transport makes the queue own a curl client; later timeout and progress settings
    // reach only that owned client, and an injected transport is used as given.
    if (!transport_) {
        own_ = std::make_unique<CurlHttpClient>();
        own_->settings().progressText = QStringLiteral("Обмен данными");
        transport_ = own_.get();
    }
}

RequestQueue::~RequestQueue() = default;

void RequestQueue::setProgress(Progress* progress)
{
    if (own_)
        own_->setProgress(progress);
}

// The password hash followed by the decimal request id, hashed again: for id 42 the input is
// passHash + "42", so each request carries a different value.
QString RequestQueue::signature(const QString& passHash, qint64 id)
{
    return md5(passHash + QString::number(id));
}

QString RequestQueue::replyText(const QByteArray& body)
{
    // Only the first 200 bytes are scanned, read as Latin-1 so that each byte maps to one
    // character. A declared encoding of "Windows-1251" or "cp1251" (compared in lower case) is
    // decoded as cp1251; anything else, including no declaration, is decoded as UTF-8.
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)[\"']"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = decl.match(QString::fromLatin1(body.left(200)));
    if (m.hasMatch()) {
        const QString enc = m.captured(1).toLower();
        if (enc == QLatin1String("windows-1251") || enc == QLatin1String("cp1251"))
            return cp1251::decode(body);
    }
    return QString::fromUtf8(body);
}

QString RequestQueue::databaseFailure(const DbError& e)
{
    QString sentence;
    // The advice is chosen by the error's kind, lock conflict first, then lost connection; the
    // driver's message is always appended.
    if (e.lockConflict())
        sentence = QStringLiteral("Записи заняты другим рабочим местом; обмен повторится при следующей отправке данных.");
    else if (e.connectionLost())
        sentence = QStringLiteral("Нет связи с сервером базы данных; проверьте его и повторите обмен.");
    else
        sentence = QStringLiteral("Ошибка базы данных; обмен повторится при следующей отправке данных, "
                                  "при повторении обратитесь к администратору.");
    return sentence + QStringLiteral(" Подробности: ") + e.message();
}

QString RequestQueue::siteId()
{
    // The first call decides for the object's lifetime: siteRead_ is set before reading, so even
    // an empty result is served from the cache afterwards.
    if (siteRead_)
        return site_;
    siteRead_ = true;
    auto read = [&] {
        const QString id = utils_.sql_value(QStringLiteral("select first 1 id from site_id"));
        // Committed at once so that the read does not keep the main transaction open.
        if (db_.main().active())
            db_.main().commit();
        return id;
    };
    site_ = read();
    if (site_.isEmpty()) {
        // made once, by whichever desk asks first
        const QString error = utils_.sql_exec(QStringLiteral(
            "insert into site_id (id) select upper(replace(uuid_to_char(gen_uuid()), '-', '')) from rdb$database"
            " where not exists (select 1 from site_id)"));
        if (!error.isEmpty() && db_.main().active())
            db_.main().rollback();
        site_ = read();
    }
    return site_;
}

// Returns the new request id, or 0 when the generator gave no number or the row could not be
// stored.
qint64 RequestQueue::addreq(const QString& cmd, const QString& params, const QString& body, const QString* passHash)
{
    const QString idText = utils_.genid(QStringLiteral("GEN_HTTPRQ_ID"));
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    if (!ok) {
        db_.main().rollback();
        log_.writelog(QStringLiteral("Не удалось поставить в очередь запрос ") + cmd);
        return 0;
    }
    // A given passHash signs with a different password from the current operator's; site and
    // params are appended only when non-empty, e.g. "oper_nom=7&rqid=42&podr=3&pass=…&x=1".
    QString get = QStringLiteral("oper_nom=") + ws_.cur_oper_nom + QStringLiteral("&rqid=") + idText +
                  QStringLiteral("&podr=") + ws_.cur_podr + QStringLiteral("&pass=") +
                  signature(passHash ? *passHash : ws_.cur_pass_hash, id);
    const QString site = siteId();
    if (!site.isEmpty())
        get += QStringLiteral("&site=") + site;
    if (!params.isEmpty())
        get += QLatin1Char('&') + params;
    const bool stored = commit_or_rollback_told(db_.main(), log_, QStringLiteral("Не удалось поставить в очередь запрос ") + cmd + QStringLiteral(": "),
                                                 &RequestQueue::databaseFailure, [&] {
        // Stored with state '0' (waiting); matching on ID makes a second store under the same id
        // overwrite the row instead of adding one.
        Query q(db_.main(), QStringLiteral("update or insert into HTTPRQ (ID, PODR, DT, HTTPGET, HTTPPOST, CMD, STAT) "
                                           "values (:ID, :PODR, current_timestamp, :HTTPGET, :HTTPPOST,  :CMD, '0') "
                                           "matching (ID) "));
        q.setParam(QStringLiteral("ID"), id);
        q.setParam(QStringLiteral("PODR"), ws_.cur_podr);
        q.setParam(QStringLiteral("HTTPGET"), get);
        q.setParam(QStringLiteral("HTTPPOST"), body);
        q.setParam(QStringLiteral("CMD"), cmd);
        q.execute();
    });
    return stored ? id : 0;
}

// Returns the reply text, or an empty string with failed_ set when the row cannot be read or the
// HTTP exchange fails; an empty return with failed_ clear is a successful empty reply.
QString RequestQueue::httprq(qint64 id)
{
    failed_ = false;
    emit notices_.exchangeBusy(true);
    const QDateTime attempt = clock_.now();
    QString get, post, cmd;
    const bool read = commit_or_rollback_told(db_.main(), log_, QStringLiteral("Ошибка чтения запроса: "), &RequestQueue::databaseFailure, [&] {
        Query q(db_.main(), QStringLiteral("select HTTPGET, HTTPPOST, CMD from HTTPRQ where ID=:ID "));
        q.setParam(QStringLiteral("ID"), id);
        q.open();
        if (!q.eof()) {
            get = q.text(0);
            post = q.text(1);
            cmd = q.text(2);
        }
        q.close();
        // Marked attempted before it leaves: whatever happens next (no answer, the desk stopped, the
        // database gone before the outcome is written), the server may have it under this id, so it goes
        // again as it is and is never rebuilt under the same id.
        Query a(db_.main(), QStringLiteral("update HTTPRQ set rqdt=:rqdt where ID=:ID and rqdt is null"));
        a.setParam(QStringLiteral("rqdt"), attempt);
        a.setParam(QStringLiteral("ID"), id);
        a.execute();
    });
    // A missing row leaves cmd empty and counts as a failure, but unlike an HTTP error it does not
    // take the desk offline.
    if (!read || cmd.isEmpty()) {
        failed_ = true;
        emit notices_.exchangeBusy(false);
        return QString();
    }

    // The connect time-out and a time-out of a transfer that stopped moving, both exchange_timeout; no
    // limit on the whole, so a large document on a slow link arrives.
    const int timeoutMs = qMax(1, ws_.exchange_timeout) * 1000;
    // Only the owned client takes these; an exchange_timeout of 0 or below still gives 1000 ms.
    if (own_) {
        own_->settings().connectTimeoutMs = timeoutMs;
        own_->settings().stallTimeoutMs = timeoutMs;
        own_->settings().totalTimeoutMs = 0;
    }
    QString base = ws_.central_mode;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString url = base + QLatin1Char('/') + cmd + QLatin1Char('?') + get;
    QElapsedTimer timer;
    timer.start();
    // A request with a body is posted as the single form field "data" in UTF-8; a request without
    // one is a GET.
    const HttpResponse r = post.isEmpty() ? transport_->get(url)
                                          : transport_->postForm(url, FormFields{{QStringLiteral("data"), post.toUtf8()}});
    const qint64 elapsed = timer.elapsed();

    QString error;
    QString reply;
    if (!r.succeeded()) {
        error = r.failureText();
        log_.writelog(QStringLiteral("Ошибка http ") + error + (r.detail.isEmpty() ? QString() : QStringLiteral(" (") + r.detail + QLatin1Char(')')));
    } else {
        reply = replyText(r.body);
    }

    // The outcome is written even after a failed exchange; if writing it fails, the return value
    // is unchanged, so a received reply is still applied.
    commit_or_rollback_told(db_.main(), log_, QStringLiteral("Ошибка записи ответа на запрос: "), &RequestQueue::databaseFailure, [&] {
        Query u(db_.main(), QStringLiteral("update HTTPRQ set httpresp=:httpresp, stat=:stat, tm=:tm, rqdt=:rqdt where ID=:ID "));
        QString resp;
        // Errors are cut to 4000 characters and long replies are replaced by their length, so the
        // stored text stays bounded.
        if (!error.isEmpty())
            resp = error.left(4000);
        else if (reply.size() <= kStoredReplyChars)
            resp = reply;
        else
            resp = QStringLiteral("Получен ответ длиной ") + QString::number(reply.size()) + QStringLiteral(" байт");
        u.setParam(QStringLiteral("httpresp"), resp);
        // Only a successful exchange moves the row to '1'; a failed one stays '0' for the next
        // backlog pass.
        u.setParam(QStringLiteral("stat"), error.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"));
        u.setParam(QStringLiteral("tm"), QString::number(elapsed));
        u.setParam(QStringLiteral("rqdt"), attempt);
        u.setParam(QStringLiteral("ID"), id);
        u.execute();
    });

    if (!error.isEmpty()) {
        failed_ = true;
        emit notices_.exchangeBusy(false);
        dialogs_.message(QStringLiteral("Возникла ошибка \"") + error + QStringLiteral("\" при обращении к серверу ") +
                         ws_.central_mode + QStringLiteral("\n\rПрограмма перешла в автономный режим."));
        // Going offline stops both of senddata's loops, which check ws_.online before each
        // request.
        ws_.online = false;
        updonln();
        return QString();
    }
    emit notices_.exchangeBusy(false);
    updonln();
    return reply;
}

bool RequestQueue::isUnsentDocument(const QString& body)
{
    return body.startsWith(QLatin1String(kUnsentDocumentStart));
}

// Returns the lowest id of a waiting add_pmnt document that was never attempted (rqdt null), or 0;
// only such a request may still be rebuilt.
qint64 RequestQueue::waitingUnsent()
{
    qint64 id = 0;
    commit_or_rollback_told(db_.main(), log_, QStringLiteral("Ошибка чтения очереди запросов: "), &RequestQueue::databaseFailure, [&] {
        Query q(db_.main(), QStringLiteral("select first 1 id from httprq where stat='0' and cmd='add_pmnt' and rqdt is null"
                                           " and httppost starting with :start order by id"));
        q.setParam(QStringLiteral("start"), QString::fromLatin1(kUnsentDocumentStart));
        q.open();
        if (!q.eof())
            id = q.integer(0);
        q.close();
    });
    return id;
}

// Replaces the body of a never-attempted document with a fresh one, or deletes the request when
// nothing is unsent; a request already attempted is left as it is. The result tells only whether a
// document was made, not whether a row changed.
bool RequestQueue::rebuild(qint64 id)
{
    const QString doc = unsentDocument ? unsentDocument() : QString();
    bool keep = !doc.isEmpty();
    commit_or_rollback_told(db_.main(), log_, QStringLiteral("Ошибка записи запроса: "), &RequestQueue::databaseFailure, [&] {
        if (keep) {
            Query u(db_.main(), QStringLiteral("update httprq set httppost=:post where id=:id and rqdt is null"));
            u.setParam(QStringLiteral("post"), doc);
            u.setParam(QStringLiteral("id"), id);
            u.execute();
        } else {
            Query d(db_.main(), QStringLiteral("delete from httprq where id=:id and rqdt is null"));
            d.setParam(QStringLiteral("id"), id);
            d.execute();
            log_.writelog(QStringLiteral("Запрос ") + QString::number(id) + QStringLiteral(" снят: все записи уже отправлены."));
        }
    });
    return keep;
}

void RequestQueue::senddata()
{
    // sending_ is set only after the lock is taken, so a desk that loses the lock returns without
    // touching it.
    if (ws_.central_mode.isEmpty() || !ws_.online || sending_)
        return;
    // One sender of a database's backlog at a time: another workstation sending it now sends this one's
    // requests too (or this one does them next time).
    RunLock lock(db_, QString::fromLatin1(RunLock::kBacklog));
    try {
        if (!lock.acquire()) {
            log_.writelog(QStringLiteral("Отправку данных выполняет другое рабочее место."));
            return;
        }
    } catch (const DbError& e) {
        // A database error while taking the lock is logged, and sending goes on without the lock.
        log_.writelog(QStringLiteral("Отправка данных без блокировки: ") + databaseFailure(e));
    }
    sending_ = true;
    struct Waiting {
        qint64 id;
        bool rebuilt;  // a document of the unsent records never sent: rebuilt from what is unsent now
        bool document; // a document of the unsent records
    };
    // The backlog is read once, reconciliations first and then the other kinds by id; requests
    // queued during the pass wait for the next pass.
    QList<Waiting> ids;
    commit_or_rollback_told(db_.main(), log_, QStringLiteral("Ошибка чтения очереди запросов: "), &RequestQueue::databaseFailure, [&] {
        Query q(db_.main(), QString::fromUtf8(kBacklogSql));
        for (q.open(); !q.eof(); q.next()) {
            // Only a document never attempted is rebuilt; one already tried goes again unchanged
            // under its id.
            const bool document = q.text(2) == QLatin1String("add_pmnt") && isUnsentDocument(q.text(4));
            ids << Waiting{q.integer(0), document && q.isNull(3), document};
        }
        q.close();
    });
    log_.writelog(QStringLiteral("Отправка данных, количество отправляемых запросов: ") + QString::number(ids.size()));
    bool documents = false; // a document of the unsent records went
    const bool anyDocument = std::any_of(ids.begin(), ids.end(), [](const Waiting& w) { return w.document; });
    // The count before sending is taken only when the backlog holds a document, and it is the base
    // the follow-up loop compares against.
    const int before = anyDocument ? unsentPayments() : 0;
    for (const Waiting& w : ids) {
        if (!ws_.online)
            break;
        const qint64 id = w.id;
        // A rebuild that found nothing unsent has deleted the request, so that request is skipped.
        if (w.rebuilt && !rebuild(id))
            continue;
        const QString reply = httprq(id);
        // The first failed exchange ends the pass; the requests after it stay '0' for later.
        if (failed_)
            break;
        if (!reply.isEmpty() && apply)
            apply(reply);
        documents = documents || w.document;
    }
    // A document carries a part of a long backlog: the next part goes once the last one is re-keyed, for
    // as long as the server keys what it gets.
    int last = before;
    // Runs only after a document went, and only while each round lowers the count: 500 before, 400
    // after the backlog, then 300, then 300 again stops the loop because the server keyed nothing
    // in the last round.
    for (int left = documents ? unsentPayments() : 0; left > 0 && left < last && ws_.online && !failed_ && unsentDocument;) {
        const QString doc = unsentDocument();
        if (doc.isEmpty())
            break;
        // The follow-up document is queued like any request before it is sent, so an interrupted
        // exchange leaves it in the backlog.
        const qint64 id = addreq(QStringLiteral("add_pmnt"), QString(), doc);
        if (id == 0)
            break;
        const QString reply = httprq(id);
        if (failed_)
            break;
        if (!reply.isEmpty() && apply)
            apply(reply);
        last = left;
        left = unsentPayments();
    }
    sending_ = false;
    if (!ids.isEmpty())
        emit notices_.listsChanged();
    updonln();
}

// A direct request outside the queue: it stores nothing and changes no online state. The transport
// gets twice the timeout, e.g. exchange_timeout 5 gives a 5000 ms connect timeout and 10000 ms
// passed to get.
HttpResponse RequestQueue::get(const QString& url)
{
    const int timeoutMs = qMax(1, ws_.exchange_timeout) * 1000;
    if (own_)
        own_->settings().connectTimeoutMs = timeoutMs;
    emit notices_.exchangeBusy(true);
    HttpResponse r = transport_->get(url, 2 * timeoutMs);
    emit notices_.exchangeBusy(false);
    return r;
}

int RequestQueue::unsentPayments()
{
    // The running count of trigger PAYMENTS_AIUD2, read in one snapshot, so that a fold committed meanwhile
    // is seen whole or not at all. Past kFoldAbove rows the rows of committed transactions are folded into
    // one; a fold that meets another desk's fold gives way (nowait) and the count read stands.
    constexpr int kFoldAbove = 64;
    Transaction tr(db_, Transaction::Kind::Snapshot);
    qint64 rows = 0;
    int count = 0;
    try {
        Query q(tr, QStringLiteral("select count(*), coalesce(sum(cnt), 0) from pmnt_unsent"));
        q.open();
        rows = q.integer(0);
        count = static_cast<int>(q.integer(1));
        q.close();
    } catch (const DbError& e) {
        tr.rollback();
        log_.writelog(QStringLiteral("Ошибка подсчета неотправленных платежей: ") + e.message());
        return 0;
    }
    try {
        // The delete reaches only rows visible to this snapshot, so rows committed by others after
        // it began keep their counts beside the new fold row; 70 rows summing to 130 become one
        // row of 130.
        if (rows > kFoldAbove) {
            Query add(tr, QStringLiteral("insert into pmnt_unsent (tr_id, cnt) values (current_transaction, :cnt)"));
            add.setParam(QStringLiteral("cnt"), count);
            add.execute();
            Query del(tr, QStringLiteral("delete from pmnt_unsent where tr_id <> current_transaction"));
            del.execute();
        }
        tr.commit();
    } catch (const DbError&) {
        tr.rollback();
    }
    return count;
}

int RequestQueue::pending()
{
    // What the server does not have yet: the payments without a central key (an offline visit queues
    // no request, and one "add_pmnt" carries any number of them) and the deletions still waiting.
    const QString deletions = utils_.sql_value(
        QStringLiteral("select count(*) from httprq where stat = '0' and cmd in ('del_pmnt', 'del_ls')"));
    // The read is committed before unsentPayments opens its own snapshot transaction; an empty
    // count converts to 0 through toInt.
    if (db_.main().active())
        db_.main().commit();
    return unsentPayments() + deletions.toInt();
}

void RequestQueue::updonln()
{
    // Without a central address nothing is emitted; otherwise each call runs the counting queries
    // of pending().
    if (ws_.central_mode.isEmpty())
        return;
    emit notices_.exchangeStateChanged(ws_.online, pending());
}

} // namespace kvp::exchange
