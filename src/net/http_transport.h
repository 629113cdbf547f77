#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>
#include "net/namespaces.h"

namespace kvp::net {

// The outcome of one HTTP request. A transfer that completed carries the server's status and body
// whatever the status; a transfer that did not (no connection, time-out, TLS failure, dropped
// connection) carries a Russian error text for the cashier and libcurl's own words for the log.
struct HttpResponse {
    bool completed = false;  // a whole HTTP reply arrived
    int status = 0;          // HTTP status of the last reply (after redirects)
    QByteArray body;
    QString contentType;     // the Content-Type header, empty when absent
    QList<std::pair<QString, QString>> headers; // the last reply's header fields, in order
    QString finalUrl;        // the address that answered, after redirects
    QString error;           // Russian text when the transfer did not complete
    QString detail;          // libcurl's description of the failure, for the log
    qint64 elapsedMs = 0;
    // The request left for the server (or may have): a failure after this point is no proof that the
    // server did nothing. A completed transfer has always sent it.
    bool requestSent = false;

    // A completed transfer with a 2xx status.
    bool succeeded() const { return completed && status >= 200 && status < 300; }
    // Empty when succeeded(); otherwise the transport error or "Сервер ответил кодом N".
    QString failureText() const;
    // The value of the last reply's header field of this name (any case), empty when absent.
    QString header(const QString& name) const;
};

// Name/value pairs of an "application/x-www-form-urlencoded" form; values are bytes in the code page
// the peer expects and are encoded with UrlEncode.
using FormFields = QList<std::pair<QString, QByteArray>>;

// The program's one HTTP client interface: payments, the central exchange and start-up take it by
// reference. Requests run on the calling thread; the implementation keeps the window painted meanwhile
// and refuses a second request while one runs.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;

    // totalTimeoutMs 0 uses the transport's own total time-out.
    virtual HttpResponse get(const QString& url, int totalTimeoutMs = 0) = 0;
    // POST of a ready form line (already encoded) as "application/x-www-form-urlencoded".
    virtual HttpResponse postForm(const QString& url, const QByteArray& formLine, int totalTimeoutMs = 0) = 0;

    // POST of a form made of the fields, e.g. {"data", xml bytes}.
    HttpResponse postForm(const QString& url, const FormFields& fields, int totalTimeoutMs = 0);
    static QByteArray encodeForm(const FormFields& fields);
};

} // namespace kvp::net
