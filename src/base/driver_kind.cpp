/*
 * Maps the trimmed "driver=" text to an FrDriver value by exact, case-sensitive comparison; any
 * other text, "prim" included, gives FrPrim.
 */
#include "base/driver_kind.h"
#include "base/namespaces.h"

namespace kvp::base {

int fr_driver_from_name(const QString& name)
{
    const QString n = name.trimmed();
    if (n == QLatin1String("atol")) return FrAtol;
    if (n == QLatin1String("shtrih")) return FrShtrih;
    if (n == QLatin1String("primnf")) return FrPrimNf;
    if (n == QLatin1String("winprn")) return FrWinPrinter;
    if (n == QLatin1String("shtrihf")) return FrShtrihFiscal;
    if (n == QLatin1String("atolf")) return FrAtolFiscal;
    return FrPrim;
}

} // namespace kvp::base
