/*
 * Splits list texts in two ways and reads a meter's decimal count; split_as_list is a small state
 * machine where `quote` holds the open quote character until its match closes it.
 */
#include "util/format_lists.h"

namespace kvp::util {

QStringList split_as_list(const QString& text)
{
    QStringList items;
    QString item;
    QChar quote;
    auto flush = [&] {
        if (!item.isEmpty())
            items << item;
        item.clear();
    };
    for (const QChar c : text) {
        // Inside quotes every character, separators included, goes into the item.
        if (!quote.isNull()) {
            item += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            flush();
            continue;
        }
        // Blanks are skipped only before an item's first character, so inner and trailing blanks
        // stay.
        if (item.isEmpty() && (c == QLatin1Char(' ') || c == QLatin1Char('\t')))
            continue;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            quote = c;
        item += c;
    }
    flush();
    return items;
}

QStringList split_at_commas(const QString& text)
{
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char(','));
}

std::optional<int> meter_decimals(const QString& entry)
{
    const QStringList parts = entry.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // A name without "|" has one piece and gives 0 decimals rather than nothing.
    if (parts.size() < 2)
        return 0;
    bool ok = false;
    const int d = parts[1].trimmed().toInt(&ok);
    // "x|3" gives 3; "x|19" or "x|a" gives nothing.
    if (!ok || d < 0 || d > 18)
        return std::nullopt;
    return d;
}

} // namespace kvp::util
