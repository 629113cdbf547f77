/*
 * Mails the unsent booked registries over SMTP through libcurl. send() takes the database mailing
 * lock and turns a database error into a result message. sendLocked() reads the EML settings and
 * the RS_EXP rows with a null SENT, then builds and performs one curl transfer per registry,
 * committing each SENT mark in its own transaction. subject, headerText, recipients and mailbox
 * build the header texts. Curl owns one message's libcurl objects, and onConnected sets a flag in
 * Progress that separates an unreachable server, which ends the run, from a rejected message,
 * after which the loop goes on.
 */
#include "export/registry_mailer.h"
#include "db/database.h"
#include "db/query.h"
#include "db/run_lock.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/log.h"
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>
#include <curl/curl.h>
#include <memory>
#include <set>
#include <vector>
#include "export/namespaces.h"

namespace kvp::exporting {

namespace {

// One RS_EXP row joined with its RS row: fn is the registry file, fn2 an optional second file,
// provider holds CMT, and hosts holds RS_HOST.
struct Registry {
    qint64 id = 0;
    QString fn, fn2, nomPp, date, provider, hosts;
};

// Holds the libcurl objects of a single message; the destructor releases them on every way out of
// a loop iteration, including continue and return.
struct Curl {
    CURL* h = curl_easy_init();
    curl_slist* rcpt = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    ~Curl()
    {
        curl_mime_free(mime);
        curl_slist_free_all(rcpt);
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
    }
};

// Passed to onConnected through CURLOPT_PREREQDATA; connected stays false when the transfer failed
// before the connection stood.
struct Progress {
    Log* log = nullptr;
    bool connected = false;
};

// Called once the connection (with TLS, greeting and login) stands, before the message goes out.
int onConnected(void* clientp, char*, char*, int, int)
{
    auto* p = static_cast<Progress*>(clientp);
    p->connected = true;
    p->log->writelog(QStringLiteral("Отправка сообщения."));
    // CURLE_PREREQFUNC_OK lets the transfer go on.
    return CURL_PREREQFUNC_OK;
}

// Builds a From mailbox: just the angle-bracketed address when the name is blank, a quoted name
// when the name is printable ASCII, otherwise RFC 2047 encoded words followed by the address.
QByteArray mailbox(const QString& name, const QString& address)
{
    const QByteArray addr = '<' + address.trimmed().toUtf8() + '>';
    if (name.trimmed().isEmpty())
        return addr;
    bool ascii = true;
    // Quote and backslash send the name to encoded words, so the quoted form needs no escaping.
    for (QChar c : name)
        ascii = ascii && c.unicode() >= 32 && c.unicode() < 127 && c != QLatin1Char('"') && c != QLatin1Char('\\');
    return (ascii ? '"' + name.toLatin1() + '"' : RegistryMailer::headerText(name)) + ' ' + addr;
}

// What went wrong with one message once the server was reached, in Russian; the registry stays unsent.
QString mailFailure(CURLcode rc, const QString& provider, const QString& hosts)
{
    QString what;
    switch (rc) {
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        what = QStringLiteral("почтовый сервер не принял имя пользователя или пароль (таблица EML)");
        break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        what = QStringLiteral("почтовый сервер отказал в приеме письма или получателя (проверьте адреса RS_HOST)");
        break;
    case CURLE_OPERATION_TIMEDOUT:
        what = QStringLiteral("почтовый сервер не ответил вовремя");
        break;
    default:
        what = QStringLiteral("письмо не принято почтовым сервером");
        break;
    }
    return QStringLiteral("Реестр ") + provider + QStringLiteral(" для ") + hosts + QStringLiteral(" не отправлен: ") + what +
           QStringLiteral(". Он будет отправлен при следующей рассылке.");
}

} // namespace

RegistryMailer::RegistryMailer(Database& db, Log& log, const Clock& clock) : db_(db), log_(log), clock_(clock) {}

void RegistryMailer::setTimeouts(long connectSeconds, long totalSeconds)
{
    connectTimeout_ = connectSeconds;
    totalTimeout_ = totalSeconds;
}

MailSettings RegistryMailer::settings(Database& db)
{
    MailSettings s;
    // Only the first EML row counts; with no rows every setting stays empty.
    Transaction tr(db, Transaction::Kind::ReadOnly);
    Query q(tr, QStringLiteral("select first 1 host, port, usr, pswd, fromadr, fromname from eml"));
    q.open();
    if (!q.eof())
        s = {q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5)};
    q.close();
    tr.commit();
    return s;
}

QString RegistryMailer::subject(const QString& provider, const QString& date, const QString& nomPp)
{
    return QStringLiteral("Реестр платежей ") + provider + QStringLiteral(" за ") + date + QStringLiteral(" к п/п №") + nomPp;
}

QByteArray RegistryMailer::headerText(const QString& text)
{
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() >= 32 && c.unicode() < 127;
    if (ascii)
        return text.toLatin1();
    // "=?UTF-8?B?" + Base64 + "?=" stays within 75 characters with at most 45 bytes a word; words
    // break between characters, never inside one.
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken as one character so its UTF-8 bytes stay in one word.
        qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray c = text.mid(i, n).toUtf8();
        i += n - 1;
        // 45 bytes become 60 Base64 characters, which with the 12 of the "=?UTF-8?B?" and "?="
        // frame makes 72. For example, 30 Cyrillic letters of 2 bytes each give a 22-letter word
        // of 44 bytes (the 23rd would make 46) and an 8-letter word.
        if (chunk.size() + c.size() > 45) {
            words << chunk;
            chunk.clear();
        }
        chunk += c;
    }
    if (!chunk.isEmpty())
        words << chunk;
    QByteArray out;
    for (const QByteArray& w : words) {
        // CRLF followed by a space folds the header onto a continuation line.
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

QStringList RegistryMailer::recipients(const QString& rsHost)
{
    QStringList list;
    // For example, "a; b,,c " gives "a", "b" and "c"; empty pieces are dropped.
    for (const QString& a : rsHost.split(QRegularExpression(QStringLiteral("[,;]"))))
        if (!a.trimmed().isEmpty())
            list << a.trimmed();
    return list;
}

MailResult RegistryMailer::send()
{
    MailResult r;
    try {
        RunLock lock(db_, QString::fromLatin1(RunLock::kMail));
        // acquire() returning false means another run holds the mailing lock, and nothing is sent.
        if (!lock.acquire()) {
            r.error = RunLock::busyText(QString::fromLatin1(RunLock::kMail));
            log_.writelog(r.error);
            return r;
        }
        sendLocked(r);
    } catch (const DbError& e) {
        // A run cut short reports only the error; rows already marked keep their marks because
        // each mark was committed on its own.
        r.message.clear();
        r.error = QStringLiteral("Рассылка реестров прервана: ошибка базы данных. Проверьте соединение с базой"
                                 " и повторите рассылку; отправленные реестры отмечены.");
        log_.writelog(r.error + QStringLiteral(" ") + e.message());
    }
    return r;
}

void RegistryMailer::sendLocked(MailResult& r)
{
    const MailSettings s = settings(db_);
    std::vector<Registry> registries;
    {
        Transaction tr(db_, Transaction::Kind::ReadOnly);
        Query q(tr, QStringLiteral("select e.rs_exp_id, e.fn, e.fn2, e.nom_pp, e.rs_dt, e.cmt, r.rs_host"
                                   " from rs_exp e left join rs r on r.rs_id = e.rs_id"
                                   " where e.sent is null order by e.rs_exp_id"));
        // Rows come in RS_EXP_ID order, so among rows sharing a file the one with the lowest id is
        // the one mailed.
        for (q.open(); !q.eof(); q.next())
            registries.push_back({q.integer(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5), q.text(6)});
        q.close();
        tr.commit();
    }

    // Each mark commits in its own write transaction, so an error later in the run keeps the
    // earlier marks.
    auto mark = [&](qint64 id) {
        Transaction tr(db_);
        Query q(tr, QStringLiteral("update rs_exp set sent=current_timestamp where rs_exp_id=:id"));
        q.setParam(QStringLiteral("id"), id);
        q.execute();
        tr.commit();
    };

    std::set<QString> handled;
    for (const Registry& reg : registries) {
        ++r.total;
        // Once a file name has been seen in this run, later rows with it are marked sent without
        // being mailed, whatever happened to the first row.
        if (!handled.insert(reg.fn).second) {
            --r.total; // the same file again: sent once, this row only marked
            mark(reg.id);
            continue;
        }
        QStringList files;
        // fn2 is attached before the registry file.
        if (!reg.fn2.isEmpty())
            files << reg.fn2;
        files << reg.fn;
        bool missing = false;
        for (const QString& f : files)
            missing = missing || !QFileInfo(f).isFile();
        // A row whose file is missing stays unsent, with no log line, is still counted in total,
        // and is tried again at the next run.
        if (missing)
            continue;

        const QString subj = subject(reg.provider, reg.date, reg.nomPp);
        bool portOk = false;
        // The port is checked only once a registry with existing files is reached. A bad port ends
        // the run with r.message left empty.
        const int port = s.port.trimmed().toInt(&portOk);
        if (!portOk || port <= 0 || port > 65535) {
            r.error = QStringLiteral("Порт почтового сервера \"%1\" не является целым числом (таблица EML).").arg(s.port);
            log_.writelog(r.error);
            return;
        }
        // Implicit TLS is used only when the port text is exactly "465". Any other port goes
        // plain, and CURLUSESSL_NONE keeps libcurl from trying STARTTLS.
        const bool tls = s.port == QLatin1String("465");
        Curl c;
        // libcurl writes its detailed error text here. The buffer starts zeroed, so an empty
        // buffer falls back to curl_easy_strerror.
        char errbuf[CURL_ERROR_SIZE] = {};
        const QByteArray url = (tls ? QByteArray("smtps://") : QByteArray("smtp://")) + s.host.toUtf8() + ':' + QByteArray::number(port);
        curl_easy_setopt(c.h, CURLOPT_URL, url.constData());
        curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT, connectTimeout_);
        curl_easy_setopt(c.h, CURLOPT_TIMEOUT, totalTimeout_);
        // Keeps libcurl from using signals for its timeouts, as a multithreaded process needs.
        curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
        if (tls) {
            // Implicit TLS with the highest version both sides support, without a certificate check.
            curl_easy_setopt(c.h, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(c.h, CURLOPT_SSL_VERIFYHOST, 0L);
        } else {
            curl_easy_setopt(c.h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
        }
        const QByteArray user = s.user.toUtf8(), password = s.password.toUtf8();
        // Without a user name no login is attempted.
        if (!s.user.isEmpty()) {
            curl_easy_setopt(c.h, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(c.h, CURLOPT_PASSWORD, password.constData());
        }
        const QByteArray from = '<' + s.fromAddress.trimmed().toUtf8() + '>';
        curl_easy_setopt(c.h, CURLOPT_MAIL_FROM, from.constData());
        const QStringList to = recipients(reg.hosts);
        // With no recipients the row is logged and skipped; it stays unsent and counts in total.
        if (to.isEmpty()) {
            log_.writelog(QStringLiteral("Отправка сообщения ") + reg.hosts);
            log_.writelog(QStringLiteral("Не указаны адреса получателей реестра (RS_HOST)."));
            continue;
        }
        QList<QByteArray> toBoxes;
        for (const QString& a : to) {
            // curl_slist_append copies the string, so the temporary array may go right after the
            // call.
            c.rcpt = curl_slist_append(c.rcpt, QByteArray('<' + a.toUtf8() + '>').constData());
            toBoxes << '<' + a.toUtf8() + '>';
        }
        curl_easy_setopt(c.h, CURLOPT_MAIL_RCPT, c.rcpt);

        log_.writelog(QStringLiteral("Отправка сообщения ") + reg.hosts);
        // The time from the injected clock is put in UTC to match the "+0000" zone, and
        // QLocale::c() gives the English day and month names.
        const QDateTime now = clock_.now().toUTC();
        const QList<QByteArray> headers = {
            "Date: " + QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() + " +0000",
            "From: " + mailbox(s.fromName, s.fromAddress),
            "To: " + toBoxes.join(", "),
            "Subject: " + headerText(subj),
            "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' +
                (s.fromAddress.contains(QLatin1Char('@')) ? s.fromAddress.section(QLatin1Char('@'), 1).toUtf8() : QByteArray("kvp")) + '>',
        };
        for (const QByteArray& h : headers)
            c.headers = curl_slist_append(c.headers, h.constData());
        // For an SMTP MIME post, CURLOPT_HTTPHEADER supplies the message's headers.
        curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);

        c.mime = curl_mime_init(c.h);
        // The body repeats the subject, encoded in windows-1251 to match the part's declared
        // charset.
        const QByteArray body = cp1251::encode(subj) + "\r\n";
        curl_mimepart* text = curl_mime_addpart(c.mime);
        curl_mime_data(text, body.constData(), static_cast<size_t>(body.size()));
        curl_mime_type(text, "text/plain; charset=windows-1251");
        curl_mime_encoder(text, "base64");
        for (const QString& f : files) {
            curl_mimepart* part = curl_mime_addpart(c.mime);
            curl_mime_filedata(part, QFile::encodeName(f).constData());
            // The file name is encoded like a header but unfolded, so a long non-ASCII name
            // becomes adjacent encoded words on one line.
            curl_mime_filename(part, headerText(QFileInfo(f).fileName()).replace("\r\n ", "").constData());
            curl_mime_type(part, "application/octet-stream");
            curl_mime_encoder(part, "base64");
        }
        curl_easy_setopt(c.h, CURLOPT_MIMEPOST, c.mime);

        Progress progress{&log_, false};
        curl_easy_setopt(c.h, CURLOPT_PREREQFUNCTION, onConnected);
        curl_easy_setopt(c.h, CURLOPT_PREREQDATA, &progress);

        log_.writelog(QStringLiteral("Соединение с сервером."));
        const CURLcode rc = curl_easy_perform(c.h);
        if (rc == CURLE_OK) {
            mark(reg.id);
            ++r.sent;
            continue;
        }
        const QString why = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
        // A login refusal arrives before onConnected runs, so it is excluded here and logged per
        // registry. Any other failure before the connection stood ends the run and leaves the
        // remaining registries unsent.
        if (!progress.connected && rc != CURLE_LOGIN_DENIED && rc != CURLE_AUTH_ERROR) {
            r.error = QStringLiteral("Не удалось соединиться с почтовым сервером %1:%2. Проверьте, что сервер работает и"
                                     " доступен (таблица EML), и повторите рассылку.").arg(s.host, s.port);
            log_.writelog(r.error + QStringLiteral(" (") + why + QLatin1Char(')'));
            return;
        }
        // The server rejected this message: the row is logged, left unmarked, and the loop goes on
        // to the next registry.
        log_.writelog(mailFailure(rc, reg.provider, reg.hosts) + QStringLiteral(" (") + why + QLatin1Char(')'));
    }
    // Reached only when the loop ends. For example, three rows where one repeats the first's file
    // and one lacks its file give "Отправлено 1 из 2 реестров.".
    r.message = QStringLiteral("Отправлено %1 из %2 реестров.").arg(r.sent).arg(r.total);
    log_.writelog(r.message);
}

} // namespace kvp::exporting
