/*
 * Parses and prints commission rates held as ten-thousandths of a percent, and charges one
 * commission side on a base amount.
 */
#include "payment/commission_config.h"
#include "payment/namespaces.h"

namespace kvp::payment {

namespace {
constexpr int kScale = 4;
}

std::optional<Percent> Percent::parse(const QString& text)
{
    if (text.trimmed().isEmpty())
        return Percent();
    auto v = decimal_scaled(text, kScale);
    if (!v)
        return std::nullopt;
    return fromScaled(*v);
}

Percent Percent::parseOr0(const QString& text) { return parse(text).value_or(Percent()); }

// Example: 125 gives the whole part "0" and the padded fraction "0125", so "0.0125"; 15000 gives
// "1" and "5000", which is chopped to "1.5".
QString Percent::text() const
{
    const qint64 a = v_ < 0 ? -v_ : v_;
    QString r = QString::number(a / 10000);
    qint64 frac = a % 10000;
    if (frac != 0) {
        QString f = QStringLiteral("%1").arg(frac, kScale, 10, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        r += QLatin1Char('.') + f;
    }
    return v_ < 0 ? QLatin1Char('-') + r : r;
}

// The maximum is applied last, so when it is below the minimum, the maximum wins: rate 1% of
// 100.00 gives 1.00, a minimum of 5.00 raises it to 5.00, and a maximum of 3.00 cuts it to 3.00.
Money CommissionSide::charge(Money base) const
{
    Money c = rate.of(base);
    if (min > c)
        c = min;
    if (max > Money() && max < c)
        c = max;
    return c;
}

} // namespace kvp::payment
