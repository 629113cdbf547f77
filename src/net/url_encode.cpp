/*
 * Percent-encodes bytes for URLs and forms, reserving up front the worst case of three characters
 * per byte.
 */
#include "net/url_encode.h"
#include "net/namespaces.h"

namespace kvp::net {

QString UrlEncode(const QByteArray& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QString r;
    r.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Example: the bytes "a-b c" give "a%2Db+c".
        if (c == ' ')
            r += QLatin1Char('+');
        else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
            r += QLatin1Char(static_cast<char>(c));
        else {
            r += QLatin1Char('%');
            r += QLatin1Char(hex[c >> 4]);
            r += QLatin1Char(hex[c & 15]);
        }
    }
    return r;
}

} // namespace kvp::net
