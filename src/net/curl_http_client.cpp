/*
 * Runs HTTP and HTTPS requests on the calling thread through one libcurl easy handle driven by a
 * multi handle. perform resets the easy handle and sets every option again, then loops over
 * curl_multi_perform and a 50 ms poll, stepping the progress through tick and watching for a stall
 * in bytes received plus bytes that have left the socket. The socket callbacks keep
 * Handles::socket on the open connection so movedUp can read its send queue. After the loop the
 * status, headers and timing fill an HttpResponse, and a failure gets a cashier text from
 * russianError. busy_ refuses a request started from a repaint while one runs.
 */
#include "net/curl_http_client.h"
#include "util/progress.h"
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <climits>
#include <cstdio>
#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif
#include <mutex>
#include "net/namespaces.h"

namespace kvp::net {

namespace {

// call_once runs curl_global_init a single time per process, however many clients are built and
// from whichever thread.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Appends each chunk to the QByteArray given as CURLOPT_WRITEDATA; returning size*count tells
// libcurl every byte was taken, and any other count would abort the transfer.
size_t onBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// Adds the settings' CA file to the store libcurl has already filled from the system.
CURLcode onSslContext(CURL*, void* context, void* caFile)
{
    auto* ctx = static_cast<SSL_CTX*>(context);
    const auto* file = static_cast<const QByteArray*>(caFile);
    // Any result but 1 fails the handshake with the bad CA file code, which russianError turns
    // into the TLS failure text.
    if (SSL_CTX_load_verify_locations(ctx, file->constData(), nullptr) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// The bytes of the request that have left this machine: those handed to the socket less those its send
// queue still holds.
curl_off_t movedUp(CURL* e, curl_socket_t socket)
{
    // Example: 12000 bytes handed over with 8000 still in SIOCOUTQ gives 4000. Off Linux, with no
    // known socket or a failed ioctl, the handed-over count is returned unchanged.
    curl_off_t uploaded = 0;
    curl_easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &uploaded);
#ifdef __linux__
    int queued = 0;
    if (socket != CURL_SOCKET_BAD && ::ioctl(socket, SIOCOUTQ, &queued) == 0)
        uploaded -= queued;
#else
    (void)socket;
#endif
    return uploaded;
}

// The socket of the connection libcurl opened last, kept while it is open.
int onSocketOpened(void* socket, curl_socket_t fd, curlsocktype)
{
    *static_cast<curl_socket_t*>(socket) = fd;
    // CURL_SOCKOPT_OK lets libcurl go on and connect the socket.
    return CURL_SOCKOPT_OK;
}

#ifdef __linux__
// The remembered socket is forgotten only when it is the one closing, so closing an older
// connection keeps the current one tracked; fd is closed here because this callback replaces
// libcurl's own close.
int onSocketClosed(void* socket, curl_socket_t fd)
{
    if (*static_cast<curl_socket_t*>(socket) == fd)
        *static_cast<curl_socket_t*>(socket) = CURL_SOCKET_BAD;
    return ::close(fd);
}
#endif

// connected separates a server slow to answer from one never reached; any code not listed gets the
// general exchange error text.
QString russianError(CURLcode code, bool connected)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return connected ? QStringLiteral("Превышено время ожидания ответа сервера")
                         : QStringLiteral("Превышено время ожидания соединения с сервером");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Сервер отказал в соединении или недоступен");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Не найден адрес сервера");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("Не удалось установить защищенное соединение (TLS) с сервером");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2_STREAM:
        return QStringLiteral("Соединение с сервером разорвано");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return QStringLiteral("Сервер прислал неверный ответ");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("Слишком много перенаправлений");
    case CURLE_UNSUPPORTED_PROTOCOL:
        // After a connection this is a reply in no HTTP version libcurl accepts.
        return connected ? QStringLiteral("Сервер прислал неверный ответ") : QStringLiteral("Неверный адрес сервера");
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Неверный адрес сервера");
    default:
        return QStringLiteral("Ошибка обмена с сервером");
    }
}

} // namespace

// The easy handle is cleaned up before the multi handle; perform removes the easy handle from the
// multi before it returns.
struct CurlHttpClient::Handles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_socket_t socket = CURL_SOCKET_BAD;
    ~Handles()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
    }
};

// A null handle from either init does not fail the constructor: perform then refuses every request
// with the init failure text.
CurlHttpClient::CurlHttpClient(HttpSettings settings, Progress* progress)
    : settings_(std::move(settings)), progress_(progress), h_(std::make_unique<Handles>())
{
    globalInit();
    h_->multi = curl_multi_init();
    h_->easy = curl_easy_init();
}

CurlHttpClient::~CurlHttpClient() = default;

HttpResponse CurlHttpClient::get(const QString& url, int totalTimeoutMs)
{
    return perform(url, nullptr, totalTimeoutMs);
}

HttpResponse CurlHttpClient::postForm(const QString& url, const QByteArray& formLine, int totalTimeoutMs)
{
    return perform(url, &formLine, totalTimeoutMs);
}

// Example: "a b" gives "a%20b" and "é" its two UTF-8 bytes "%C3%A9"; a "%" already in the URL is
// kept, so an encoded URL is not encoded twice.
QByteArray CurlHttpClient::urlBytes(const QString& url)
{
    QByteArray r;
    for (QChar ch : url) {
        if (ch.unicode() > 0x20 && ch.unicode() < 0x7F) {
            r += static_cast<char>(ch.unicode());
            continue;
        }
        static const char hex[] = "0123456789ABCDEF";
        for (char b : QString(ch).toUtf8()) {
            const auto c = static_cast<unsigned char>(b);
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

// At most one step per 50 ms; the byte count is clamped to INT_MAX because Progress::step takes an
// int.
void CurlHttpClient::tick(qint64 received)
{
    if (!progress_ || sinceTick_.elapsed() < 50)
        return;
    sinceTick_.restart();
    try {
        progress_->step(static_cast<int>(qMin<qint64>(received, INT_MAX)));
    } catch (...) {
        // A repaint that fails must not unwind through libcurl.
    }
}

// Returning 0 lets the transfer go on; a nonzero value would abort it.
int CurlHttpClient::onProgress(void* self, long long, long long dlnow, long long, long long)
{
    static_cast<CurlHttpClient*>(self)->tick(dlnow);
    return 0;
}

HttpResponse CurlHttpClient::perform(const QString& url, const QByteArray* formLine, int totalTimeoutMs)
{
    HttpResponse r;
    // busy_ is set only after both checks pass, so a refused call leaves the running request's
    // state alone.
    if (busy_) {
        r.error = busyText();
        r.detail = QStringLiteral("request refused: another request is running");
        return r;
    }
    if (!h_->multi || !h_->easy) {
        r.error = russianError(CURLE_FAILED_INIT, false);
        r.detail = QStringLiteral("libcurl could not be initialised");
        return r;
    }
    busy_ = true;
    QElapsedTimer elapsed;
    elapsed.start();
    // Restarted here so the first step comes 50 ms into the request.
    sinceTick_.start();
    if (progress_)
        progress_->start(0, settings_.progressText);

    CURL* e = h_->easy;
    // Clears every option of the previous request, such as post fields or the CA callback, while
    // keeping cached connections, so a GET never inherits a POST.
    curl_easy_reset(e);
    const QByteArray address = urlBytes(url);
    const QByteArray agent = settings_.userAgent.toUtf8();
    // caFile is passed to onSslContext by pointer, so it must live until the transfer ends, which
    // it does as a local of this call.
    const QByteArray caFile = settings_.caFile.toLocal8Bit();
    char errbuf[CURL_ERROR_SIZE] = {};
    // An empty "Expect:" drops the 100-continue header libcurl adds to larger POSTs, so the body
    // goes at once without waiting for a 100 reply.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");

    curl_easy_setopt(e, CURLOPT_URL, address.constData());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(settings_.maxRedirects));
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeoutMs));
    // Example: totalTimeoutMs 0 falls back to settings_.totalTimeoutMs (30000 by default), where 0
    // in turn means no limit to libcurl.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeoutMs > 0 ? totalTimeoutMs : settings_.totalTimeoutMs));
    curl_easy_setopt(e, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlHttpClient::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &onSocketOpened);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &h_->socket);
#ifdef __linux__
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &onSocketClosed);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &h_->socket);
#endif
    // With no CA file only the system store libcurl fills is used.
    if (!caFile.isEmpty()) {
        // The extra certificates go into this connection's own store, never into a shared cached one.
        curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &caFile);
    }
    // A null formLine makes the request a GET.
    if (formLine) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(formLine->size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, formLine->constData());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }

    CURLcode result = CURLE_OK;
    bool stalled = false;
    curl_multi_add_handle(h_->multi, e);
    // The stall time-out: nothing moved on the link for stallTimeoutMs. What the system still holds in the
    // socket's send queue has not moved yet, so a document that the system took at once but a slow link
    // carries for long is moving for as long as that queue drains.
    QElapsedTimer still;
    still.start();
    // -1 matches no real count, so the first check always restarts the stall clock.
    curl_off_t lastMoved = -1;
    int running = 1;
    while (running) {
        // A failure of the multi handle ends the loop with the init failure code, which
        // russianError shows as the general exchange error.
        if (curl_multi_perform(h_->multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (!running)
            break;
        // Waits up to 50 ms for socket activity, which sets the pace of progress steps and stall
        // checks.
        curl_multi_poll(h_->multi, nullptr, 0, 50, nullptr);
        curl_off_t received = 0;
        curl_easy_getinfo(e, CURLINFO_SIZE_DOWNLOAD_T, &received);
        tick(received);
        if (settings_.stallTimeoutMs > 0) {
            const curl_off_t up = movedUp(e, h_->socket);
            const curl_off_t moved = received + up;
            // once the whole request has left, the server's own work on it may take up to twice as long
            const bool left = !formLine || up >= formLine->size();
            // Example: stallTimeoutMs 20000 and a 5000-byte form with 3000 bytes gone: the limit
            // is 20000 ms of no change; once 5000 have gone it becomes 40000 ms.
            if (moved != lastMoved) {
                lastMoved = moved;
                still.restart();
            } else if (still.elapsed() >= (left ? 2 : 1) * static_cast<qint64>(settings_.stallTimeoutMs)) {
                stalled = true;
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
        }
    }
    int left = 0;
    // Every message is drained; this handle's DONE result is taken unless a stall already set the
    // time-out code.
    while (CURLMsg* msg = curl_multi_info_read(h_->multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == e && !stalled)
            result = msg->data.result;
    }
    // The stall text lets the detail tell a stall from libcurl's own total time-out.
    if (stalled)
        std::snprintf(errbuf, sizeof errbuf, "no data moved for %d ms", settings_.stallTimeoutMs);

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    const char* type = nullptr;
    curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &type);
    const char* effective = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
    curl_off_t connectTime = 0;
    curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connectTime);
    // a reused connection has no connect time of its own: what was sent tells whether the request left
    long requestSize = 0;
    curl_easy_getinfo(e, CURLINFO_REQUEST_SIZE, &requestSize);
    // the header fields of the last reply (after redirects)
    for (curl_header* h = curl_easy_nextheader(e, CURLH_HEADER, -1, nullptr); h;
         h = curl_easy_nextheader(e, CURLH_HEADER, -1, h))
        r.headers.append({QString::fromLatin1(h->name), QString::fromLatin1(h->value).trimmed()});
    // Removed before returning so the next perform can add the same easy handle again.
    curl_multi_remove_handle(h_->multi, e);
    curl_slist_free_all(headers);

    r.status = static_cast<int>(status);
    r.contentType = type ? QString::fromLatin1(type) : QString();
    r.finalUrl = effective ? QString::fromUtf8(effective) : QString();
    r.completed = result == CURLE_OK;
    // A completed transfer counts as sent; otherwise a nonzero request size shows bytes went out,
    // and either that or a connect time makes russianError treat the server as reached.
    r.requestSent = r.completed;
    if (!r.completed) {
        r.requestSent = requestSize > 0;
        r.error = russianError(result, connectTime > 0 || r.requestSent);
        // The error buffer is preferred; when libcurl left it empty the generic text for the code
        // is used.
        r.detail = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(result));
    }
    r.elapsedMs = elapsed.elapsed();
    if (progress_)
        progress_->finish();
    // Cleared only after progress finish, so a repaint inside finish still has a new request
    // refused.
    busy_ = false;
    return r;
}

} // namespace kvp::net
