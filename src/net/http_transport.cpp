/*
 * Implements the response helpers and the form overload of the transport: the fields are joined
 * into one urlencoded line and handed to the concrete transport's virtual postForm.
 */
#include "net/http_transport.h"
#include "net/url_encode.h"
#include "net/namespaces.h"

namespace kvp::net {

QString HttpResponse::header(const QString& name) const
{
    // The first field of that name wins, so a repeated header gives its first value.
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return QString();
}

QString HttpResponse::failureText() const
{
    if (!completed)
        return error;
    if (succeeded())
        return QString();
    return QStringLiteral("Сервер ответил кодом %1").arg(status);
}

QByteArray HttpTransport::encodeForm(const FormFields& fields)
{
    QByteArray line;
    for (const auto& [name, value] : fields) {
        if (!line.isEmpty())
            line += '&';
        line += UrlEncode(name.toUtf8()).toLatin1() + '=' + UrlEncode(value).toLatin1();
    }
    return line;
}

HttpResponse HttpTransport::postForm(const QString& url, const FormFields& fields, int totalTimeoutMs)
{
    return postForm(url, encodeForm(fields), totalTimeoutMs);
}

} // namespace kvp::net
