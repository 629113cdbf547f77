#pragma once
#include <QByteArray>
#include <QString>
#include "net/namespaces.h"

namespace kvp::net {

// The URL and form encoding of provider gateways and central server lookups: a blank becomes "+",
// 0-9, A-Z, a-z and "_" stay, every other byte becomes "%" and two upper-case hexadecimal digits.
// The caller chooses the bytes (UTF-8 for server lookups, code page 1251 for gateway texts).
QString UrlEncode(const QByteArray& bytes);

} // namespace kvp::net
