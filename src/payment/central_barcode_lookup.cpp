/*
 * Percent-encodes the barcode's UTF-8 bytes and prefixes "bc=", so "A B" gives "bc=A%20B".
 */
#include "payment/central_barcode_lookup.h"
#include <QUrl>
#include "payment/namespaces.h"

namespace kvp::payment {

QString CentralBarcodeLookup::requestParams(const QString& barcode)
{
    return QStringLiteral("bc=") + QString::fromLatin1(QUrl::toPercentEncoding(barcode));
}

} // namespace kvp::payment
