#pragma once
#include <QByteArray>
#include <QString>
#include "util/namespaces.h"

namespace kvp::util {

// Standard alphabet with "=" padding; the decoder skips characters outside the alphabet and stops at "=".
QString base64_encode(const QByteArray& bytes);
QByteArray base64_decode(const QString& text);

} // namespace kvp::util
