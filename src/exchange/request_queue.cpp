#include "exchange/request_queue.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/transaction_scope.h"
#include "net/curl_http_client.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/md5.h"
#include "util/user_dialogs.h"
#include <QElapsedTimer>
#include <QRegularExpression>
#include "exchange/namespaces.h"

namespace kvp::exchange {

namespace {
// The request kinds the backlog sends; lookups and the login's requests are sent once or never.
const char* const kBacklogSql =
    "select id, 0 ordr from httprq where stat='0' and cmd in ('pmnt_recon') "
    "union all select id, 1 ordr from httprq where stat='0' and cmd in ('add_pmnt', 'del_pmnt', 'del_ls', 'pmntexp') "
    "order by 2,1";
} // namespace

RequestQueue::RequestQueue(WorkingState& ws, Database& db, DbUtils& utils, Log& log, Clock& clock, UserDialogs& dialogs,
                           Notices& notices, HttpTransport* transport)
    : ws_(ws), db_(db), utils_(utils), log_(log), clock_(clock), dialogs_(dialogs), notices_(notices),
      transport_(transport)
{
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

QString RequestQueue::signature(const QString& passHash, qint64 id)
{
    return md5(passHash + QString::number(id));
}

QString RequestQueue::replyText(const QByteArray& body)
{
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
    QString get = QStringLiteral("oper_nom=") + ws_.cur_oper_nom + QStringLiteral("&rqid=") + idText +
                  QStringLiteral("&podr=") + ws_.cur_podr + QStringLiteral("&pass=") +
                  signature(passHash ? *passHash : ws_.cur_pass_hash, id);
    if (!params.isEmpty())
        get += QLatin1Char('&') + params;
    const bool stored = commit_or_rollback(db_.main(), log_, QStringLiteral("Не удалось поставить в очередь запрос ") + cmd + QStringLiteral(": "), [&] {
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

QString RequestQueue::httprq(qint64 id)
{
    failed_ = false;
    emit notices_.exchangeBusy(true);
    const QDateTime attempt = clock_.now();
    QString get, post, cmd;
    const bool read = commit_or_rollback(db_.main(), log_, QStringLiteral("Ошибка чтения запроса: "), [&] {
        Query q(db_.main(), QStringLiteral("select HTTPGET, HTTPPOST, CMD from HTTPRQ where ID=:ID "));
        q.setParam(QStringLiteral("ID"), id);
        q.open();
        if (!q.eof()) {
            get = q.text(0);
            post = q.text(1);
            cmd = q.text(2);
        }
        q.close();
    });
    if (!read || cmd.isEmpty()) {
        failed_ = true;
        emit notices_.exchangeBusy(false);
        return QString();
    }

    const int timeoutMs = qMax(1, ws_.exchange_timeout) * 1000;
    if (own_)
        own_->settings().connectTimeoutMs = timeoutMs;
    QString base = ws_.central_mode;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString url = base + QLatin1Char('/') + cmd + QLatin1Char('?') + get;
    QElapsedTimer timer;
    timer.start();
    // connect and read time-outs: the whole request may take both
    const HttpResponse r = post.isEmpty()
                               ? transport_->get(url, 2 * timeoutMs)
                               : transport_->postForm(url, FormFields{{QStringLiteral("data"), post.toUtf8()}}, 2 * timeoutMs);
    const qint64 elapsed = timer.elapsed();

    QString error;
    QString reply;
    if (!r.succeeded()) {
        error = r.failureText();
        log_.writelog(QStringLiteral("Ошибка http ") + error + (r.detail.isEmpty() ? QString() : QStringLiteral(" (") + r.detail + QLatin1Char(')')));
    } else {
        reply = replyText(r.body);
    }

    commit_or_rollback(db_.main(), log_, QStringLiteral("Ошибка записи ответа на запрос: "), [&] {
        Query u(db_.main(), QStringLiteral("update HTTPRQ set httpresp=:httpresp, stat=:stat, tm=:tm, rqdt=:rqdt where ID=:ID "));
        QString resp;
        if (!error.isEmpty())
            resp = error.left(4000);
        else if (reply.size() <= kStoredReplyChars)
            resp = reply;
        else
            resp = QStringLiteral("Получен ответ длиной ") + QString::number(reply.size()) + QStringLiteral(" байт");
        u.setParam(QStringLiteral("httpresp"), resp);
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
        ws_.online = false;
        updonln();
        return QString();
    }
    emit notices_.exchangeBusy(false);
    updonln();
    return reply;
}

void RequestQueue::senddata()
{
    if (ws_.central_mode.isEmpty() || !ws_.online || sending_)
        return;
    sending_ = true;
    QList<qint64> ids;
    commit_or_rollback(db_.main(), log_, QStringLiteral("Ошибка чтения очереди запросов: "), [&] {
        Query q(db_.main(), QString::fromUtf8(kBacklogSql));
        for (q.open(); !q.eof(); q.next())
            ids << q.integer(0);
        q.close();
    });
    log_.writelog(QStringLiteral("Отправка данных, количество отправляемых запросов: ") + QString::number(ids.size()));
    for (qint64 id : ids) {
        if (!ws_.online)
            break;
        const QString reply = httprq(id);
        if (failed_)
            break;
        if (!reply.isEmpty() && apply)
            apply(reply);
    }
    sending_ = false;
    if (!ids.isEmpty())
        emit notices_.listsChanged();
    updonln();
}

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

int RequestQueue::pending()
{
    const QString n = utils_.sql_value(
        QStringLiteral("select count(*) from httprq where stat='0' and cmd in "
                       "('pmnt_recon', 'add_pmnt', 'del_pmnt', 'del_ls', 'pmntexp')"));
    if (db_.main().active())
        db_.main().commit();
    return n.toInt();
}

void RequestQueue::updonln()
{
    if (ws_.central_mode.isEmpty())
        return;
    emit notices_.exchangeStateChanged(ws_.online, pending());
}

} // namespace kvp::exchange
