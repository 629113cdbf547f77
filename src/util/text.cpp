/*
 * Text helpers for numbers, XML, names, alignment and line wrapping. Number readers give 0 on
 * empty text but differ on bad text: strtointx gives 0, strtofloatx throws ConversionError.
 * capitalize and normalize_name share titleCase, which changes only Cyrillic letters in the range
 * U+0410 to U+044F; wrap_words runs word_wrap on a text with blanks collapsed.
 */
#include "util/text.h"
#include <algorithm>
#include <QRegularExpression>
#include <QStringList>
#include "util/namespaces.h"

namespace kvp::util {

ConversionError::ConversionError(const QString& text)
    : std::runtime_error(("'" + text + "' не является числом").toStdString()), text_(text) {}

QString xml_escape(const QString& s)
{
    bool plain = true;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u == '&' || u == '<' || u == '>' || u == '\'' || u == '"' || u == '\r' || u == '\n') {
            plain = false;
            break;
        }
    }
    if (plain)
        return s;
    QString r = s;
    // "&" goes first so the ampersands of the entities added next are not escaped again.
    r.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    r.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    r.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    r.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    r.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    r.replace(QLatin1Char('\r'), QStringLiteral("&#13;"));
    // "a\nb" becomes "a&#10;b".
    r.replace(QLatin1Char('\n'), QStringLiteral("&#10;"));
    return r;
}

qint64 strtointx(const QString& s)
{
    const QString t = s.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    return ok ? v : 0;
}

namespace {
bool parseC(const QString& t, double& out)
{
    // Plain decimal notation only: optional sign, digits, one ".", optional exponent.
    bool ok = false;
    out = t.toDouble(&ok); // QString::toDouble is locale-independent ("C")
    return ok;
}
} // namespace

double strtofloatx(const QString& s)
{
    const QString t = s.trimmed();
    if (t.isEmpty())
        return 0.0;
    double v = 0;
    QString a = t;
    // Commas become points, so "12,5" reads as 12.5 while "1,2,3" becomes "1.2.3" and throws.
    a.replace(QLatin1Char(','), QLatin1Char('.'));
    if (parseC(a, v))
        return v;
    // The second try of the original ("." -> ",") only succeeds where the comma is the separator,
    // which the first try already covered; both forms end here as a conversion error.
    throw ConversionError(s);
}

QString numconv(const QString& s)
{
    int commas = 0;
    for (QChar c : s) {
        if (c == QLatin1Char(','))
            ++commas;
        else if (!c.isDigit() && c != QLatin1Char('-'))
            return s;
    }
    // "1,2,3" is returned unchanged; "-12,5" becomes "-12.5".
    if (commas > 1)
        return s;
    QString r = s;
    r.replace(QLatin1Char(','), QLatin1Char('.'));
    return r;
}

namespace {
bool isLowerCyr(QChar c) { return c.unicode() >= 0x0430 && c.unicode() <= 0x044F; }
bool isUpperCyr(QChar c) { return c.unicode() >= 0x0410 && c.unicode() <= 0x042F; }

QString titleCase(const QString& s, const QString& starters)
{
    QString r = s;
    bool wordStart = true;
    for (int i = 0; i < r.size(); ++i) {
        const QChar c = r[i];
        // Case is switched by the fixed 0x20 offset between capital and small letters in this
        // range: "иВАН" becomes "Иван".
        if (wordStart && isLowerCyr(c))
            r[i] = QChar(c.unicode() - 0x20);
        else if (!wordStart && isUpperCyr(c))
            r[i] = QChar(c.unicode() + 0x20);
        // Whether the next character starts a word depends only on this one, so "иванов.петр"
        // gives "Иванов.Петр".
        wordStart = starters.contains(c);
    }
    return r;
}
} // namespace

QString capitalize(const QString& s) { return titleCase(s, QStringLiteral(" .")); }

QString normalize_name(const QString& s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        if (c != QLatin1Char('\\') && c != QLatin1Char('/') && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            r.append(c);
    // Removing digits can leave double blanks: "Иван 2 Петр" becomes "Иван  Петр", then "Иван
    // Петр".
    while (r.contains(QStringLiteral("  ")))
        r.replace(QStringLiteral("  "), QStringLiteral(" "));
    return titleCase(r, QStringLiteral(" -.")).trimmed();
}

QString short_fio(const QString& s)
{
    static const QRegularExpression separators(QStringLiteral("[ .]"));
    // Points also separate, so "Иванов И.И." splits into three words and comes out unchanged.
    const QStringList words = s.split(separators, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return s.trimmed();
    QString r = words.first();
    if (words.size() > 1) {
        r += QLatin1Char(' ');
        for (int i = 1; i < words.size(); ++i)
            r += words[i].left(1) + QLatin1Char('.');
    }
    return r.trimmed();
}

QString align(const QString& s, int width, int mode)
{
    QString r;
    if (mode == 1) {
        const int n = width - static_cast<int>(s.size());
        // Width 10 and "abcd" give n 6, 4 blanks a side and 12 characters, cut to 10 by
        // left(width); a negative n gives no blanks.
        const int pad = (n >= 0 ? n / 2 : (n - 1) / 2) + 1;
        const QString blanks(qMax(0, pad), QLatin1Char(' '));
        r = blanks + s + blanks;
    } else if (mode == 2) {
        r = s.rightJustified(width, QLatin1Char(' '));
    } else {
        r = s.leftJustified(width, QLatin1Char(' '));
    }
    return r.left(width);
}

QString word_wrap(const QString& text, int width, int firstOffset)
{
    if (width < 1)
        return text;
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList out;
    // the room of the line being filled: the first one may start after a prefix of `firstOffset` characters
    const auto room = [&] { return out.isEmpty() ? std::max(1, width - firstOffset) : width; };
    for (const QString& line : normal.split(QLatin1Char('\n'))) {
        const qsizetype before = out.size();
        QString rest = line;
        // room() is read anew each pass, since only the first output line is shortened by
        // firstOffset.
        while (rest.size() > room()) {
            const int w = room();
            // the last blank within the line's reach; a word longer than a line is cut at the width
            qsizetype at = rest.lastIndexOf(QLatin1Char(' '), w);
            qsizetype next = at + 1;
            // Blanks before the break are stepped over, so a run of blanks does not stay at the
            // line's end.
            while (at > 0 && rest[at - 1] == QLatin1Char(' '))
                --at;
            if (at <= 0) {
                // a word that would fit on a whole line starts on the next one
                const qsizetype word = rest.indexOf(QLatin1Char(' '));
                // Width 10, offset 6, "hello world": room is 4, no blank fits, the word fits a
                // whole line, so an empty first line is emitted and the next pass gives "hello"
                // and "world".
                if (w < width && (word < 0 ? rest.size() : word) <= width) {
                    out << QString();
                    continue;
                }
                at = w;
                next = w;
            }
            out << rest.left(at);
            // Blanks after the break are dropped so the next line does not start with one.
            while (next < rest.size() && rest[next] == QLatin1Char(' '))
                ++next;
            rest = rest.mid(next);
        }
        // An empty source line still yields one empty output line.
        if (!rest.isEmpty() || out.size() == before)
            out << rest;
    }
    return out.join(QStringLiteral("\r\n"));
}

QStringList wrap_words(const QString& s, int width)
{
    // simplified turns blank runs and line breaks into single blanks, so only word_wrap's own
    // "\r\n" joins are split here.
    return word_wrap(s.simplified(), width).split(QStringLiteral("\r\n"));
}

} // namespace kvp::util
