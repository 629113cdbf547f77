#pragma once
#include "net/http_transport.h"
#include <QElapsedTimer>
#include <memory>
#include "net/namespaces.h"

namespace kvp::util {
class Progress;
}


namespace kvp::net {

struct HttpSettings {
    int connectTimeoutMs = 10000;
    int totalTimeoutMs = 30000;      // the whole request, redirects included; 0: no limit
    // When set, a request whose transfer has not moved a byte for this long ends (however long the whole
    // takes): a large document on a slow link goes through, a dead one is noticed.
    int stallTimeoutMs = 0;
    int maxRedirects = 10;
    // A PEM file of further trusted certificates, added to the system's CA store (tests trust their
    // own certificate this way; a site may trust a provider's private CA).
    QString caFile;
    // The text the progress shows while a request runs.
    QString progressText = QStringLiteral("Ждите ...");
    QString userAgent = QStringLiteral("kvp");
};

// HTTP and HTTPS over libcurl (OpenSSL): redirects followed (http and https only), connect and total
// time-outs, TLS verified against the system's CA store plus HttpSettings::caFile.
//
// A request runs on the calling thread. While it runs the progress is started with
// HttpSettings::progressText and an unknown total (0), stepped with the bytes received at least every
// 50 ms, and finished at the end, so a window that repaints in Progress::step stays alive. A request
// started while another one runs (from a repaint, say) is refused at once.
class CurlHttpClient : public HttpTransport {
public:
    explicit CurlHttpClient(HttpSettings settings = {}, Progress* progress = nullptr);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    using HttpTransport::postForm;
    HttpResponse get(const QString& url, int totalTimeoutMs = 0) override;
    HttpResponse postForm(const QString& url, const QByteArray& formLine, int totalTimeoutMs = 0) override;

    HttpSettings& settings() { return settings_; }
    void setProgress(Progress* progress) { progress_ = progress; }
    bool busy() const { return busy_; }

    static QString busyText() { return QStringLiteral("Дождитесь окончания предыдущего запроса к серверу"); }

    // The URL as libcurl gets it: blanks and non-ASCII characters percent-encoded from UTF-8,
    // everything else as given.
    static QByteArray urlBytes(const QString& url);

private:
    HttpResponse perform(const QString& url, const QByteArray* formLine, int totalTimeoutMs);
    void tick(qint64 received);
    static int onProgress(void* self, long long dltotal, long long dlnow, long long ultotal, long long ulnow);

    HttpSettings settings_;
    Progress* progress_;
    bool busy_ = false;
    QElapsedTimer sinceTick_;
    struct Handles;
    std::unique_ptr<Handles> h_;
};

} // namespace kvp::net
