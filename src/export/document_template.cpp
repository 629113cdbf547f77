/*
 * Implements accounting document templates. A fixed list of placeholder names comes with a
 * name-to-position lookup, and DocumentValues stores one text per position. A template is split
 * once into literal parts and placeholder parts, which expand() joins with the values. Helpers
 * cover the template code page, amounts in kopecks or with a hyphen, replacing a quoted amount in
 * a purpose, and adding a personal account to a payee name.
 */
#include "export/document_template.h"
#include "util/codepage.h"
#include <QHash>
#include "export/namespaces.h"

namespace kvp::exporting {

const QStringList& document_placeholders()
{
    // The order of this list fixes the indices that placeholder_index returns and that
    // DocumentValues stores by, so inserting a name shifts every later index.
    static const QStringList names = {
        QStringLiteral("d_pl"),     QStringLiteral("d_plf"),    QStringLiteral("opr"),      QStringLiteral("num"),
        QStringLiteral("ks"),       QStringLiteral("kr"),       QStringLiteral("sm"),       QStringLiteral("ksym"),
        QStringLiteral("usr"),      QStringLiteral("p1"),       QStringLiteral("kl"),       QStringLiteral("dbt"),
        QStringLiteral("cacc"),     QStringLiteral("och"),      QStringLiteral("bikbnk"),   QStringLiteral("acc"),
        QStringLiteral("fio"),      QStringLiteral("adr"),      QStringLiteral("inn"),      QStringLiteral("bik"),
        QStringLiteral("bank"),     QStringLiteral("caccp"),    QStringLiteral("accp"),     QStringLiteral("payee"),
        QStringLiteral("payeeinn"), QStringLiteral("payeekpp"), QStringLiteral("statplat"), QStringLiteral("osnplat"),
        QStringLiteral("nalprd"),   QStringLiteral("datand"),   QStringLiteral("tipnp"),    QStringLiteral("kbk"),
        QStringLiteral("okato"),    QStringLiteral("dt"),       QStringLiteral("sumkop"),   QStringLiteral("kod_srv"),
        QStringLiteral("rnom"),     QStringLiteral("uip"),      QStringLiteral("kr2"),      QStringLiteral("num2"),
        QStringLiteral("name"),
    };
    return names;
}

int placeholder_index(const QString& name)
{
    // The lookup is built once, on first use, from document_placeholders().
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        const QStringList& names = document_placeholders();
        for (qsizetype i = 0; i < names.size(); ++i)
            h.insert(names[i], static_cast<int>(i));
        return h;
    }();
    return index.value(name, -1);
}

DocumentValues::DocumentValues() : values_(static_cast<size_t>(document_placeholders().size())) {}

void DocumentValues::set(const char* name, const QString& value)
{
    const int i = placeholder_index(QString::fromLatin1(name));
    // An unknown name trips the assert in debug builds; otherwise it is ignored and no value
    // changes.
    Q_ASSERT(i >= 0);
    if (i >= 0)
        values_[static_cast<size_t>(i)] = value;
}

QString DocumentValues::value(const QString& name) const
{
    const int i = placeholder_index(name);
    // An unknown name reads as empty text.
    return i < 0 ? QString() : values_[static_cast<size_t>(i)];
}

DocumentTemplate::DocumentTemplate(const QString& text)
{
    QString literal;
    qsizetype pos = 0;
    // Example "A<<x>>B<<sm>>C" with x unknown: "A<<" goes into the literal and the search resumes
    // after it. "<<sm>>" then closes the literal "A<<x>>B" and adds a part holding sm's index. "C"
    // becomes the last literal.
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1String("<<"), pos);
        // A "<<" with no later ">>" ends the scan, and everything from pos on stays literal text.
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1String(">>"), open + 2);
        if (close < 0)
            break;
        const int index = placeholder_index(text.mid(open + 2, close - open - 2));
        if (index < 0) {
            // not a placeholder: the "<<" stays, the search goes on after it
            literal += QStringView(text).mid(pos, open + 2 - pos);
            pos = open + 2;
            continue;
        }
        literal += QStringView(text).mid(pos, open - pos);
        // literalSize_ sums the literal lengths so expand() can reserve that much plus room for
        // values.
        literalSize_ += literal.size();
        parts_.push_back({literal, -1});
        parts_.push_back({QString(), index});
        literal.clear();
        pos = close + 2;
    }
    literal += QStringView(text).mid(pos);
    literalSize_ += literal.size();
    // The last literal is always pushed, even when empty, so an empty template expands to an empty
    // text.
    parts_.push_back({literal, -1});
}

QString DocumentTemplate::expand(const DocumentValues& values) const
{
    QString out;
    out.reserve(literalSize_ + 256);
    for (const Part& p : parts_) {
        if (p.placeholder < 0) {
            out += p.literal;
            continue;
        }
        // at() does no bounds check. The indices stored here come from placeholder_index, whose
        // positions match the vector DocumentValues sizes from the same list.
        const QString& v = values.at(p.placeholder);
        // A value without line breaks is appended as it is. Otherwise a copy is made, and
        // "a\r\nb\nc" becomes "a b c".
        if (!v.contains(QLatin1Char('\r')) && !v.contains(QLatin1Char('\n'))) {
            out += v;
            continue;
        }
        QString one = v;
        // CR LF pairs are replaced first, so a pair gives one blank rather than two.
        one.replace(QLatin1String("\r\n"), QLatin1String(" "));
        one.replace(QLatin1Char('\r'), QLatin1Char(' '));
        one.replace(QLatin1Char('\n'), QLatin1Char(' '));
        out += one;
    }
    return out;
}

QString expand_document(const QString& tmplt, const DocumentValues& values) { return DocumentTemplate(tmplt).expand(values); }

DocumentCode document_code(const QString& encp)
{
    // Surrounding blanks and case are ignored, so " cp866 " gives Cp866; any other text is
    // Unknown.
    const QString e = encp.trimmed().toUpper();
    if (e == QLatin1String("CP866"))
        return DocumentCode::Cp866;
    if (e == QLatin1String("WIN1251"))
        return DocumentCode::Win1251;
    return DocumentCode::Unknown;
}

QByteArray encode_document(const QString& text, DocumentCode code)
{
    // Only Cp866 writes the DOS code page; Win1251 and Unknown both encode as 1251.
    return code == DocumentCode::Cp866 ? to_dos_text(text) : cp1251::encode(text);
}

QString kopecks_text(Money m) { return QString::number(m.kopecks()); }

QString hyphen_amount(Money m) { return m.text(QLatin1Char('-')); }

QString replace_quoted_amount(const QString& purpose, Money full, Money reduced)
{
    const QString from = hyphen_amount(full), to = hyphen_amount(reduced);
    QString out;
    qsizetype pos = 0;
    // Each occurrence of the full amount is checked in turn. A match with a digit right before or
    // after it belongs to a longer number and is skipped, so "1500-00" inside "11500-00" stays. A
    // match starting before pos overlaps one already replaced and is also skipped.
    for (qsizetype at = purpose.indexOf(from); at >= 0; at = purpose.indexOf(from, at + 1)) {
        const qsizetype end = at + from.size();
        const bool digitBefore = at > 0 && purpose[at - 1].isDigit();
        const bool digitAfter = end < purpose.size() && purpose[end].isDigit();
        if (at < pos || digitBefore || digitAfter)
            continue;
        out += QStringView(purpose).mid(pos, at - pos);
        out += to;
        pos = end;
    }
    out += QStringView(purpose).mid(pos);
    return out;
}

QString payee_with_account(const QString& payee, const QString& ls)
{
    if (ls.isEmpty())
        return payee;
    if (payee.endsWith(QLatin1Char(')')))
        return payee.left(payee.size() - 1) + QStringLiteral(" л сч. ") + ls + QLatin1Char(')');
    return payee + QStringLiteral(" (л сч. ") + ls + QLatin1Char(')');
}

} // namespace kvp::exporting
