#include "export/document_template.h"
#include "util/codepage.h"
#include "export/namespaces.h"

namespace kvp::exporting {

const QStringList& document_placeholders()
{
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

DocumentValues::DocumentValues()
{
    for (const QString& n : document_placeholders())
        values_.insert(n, QString());
}

void DocumentValues::set(const char* name, const QString& value)
{
    const QString key = QString::fromLatin1(name);
    Q_ASSERT(values_.contains(key));
    values_.insert(key, value);
}

QString expand_document(const QString& tmplt, const DocumentValues& values)
{
    QString out;
    out.reserve(tmplt.size() + 64);
    qsizetype pos = 0;
    while (pos < tmplt.size()) {
        const qsizetype open = tmplt.indexOf(QLatin1String("<<"), pos);
        if (open < 0)
            break;
        const qsizetype close = tmplt.indexOf(QLatin1String(">>"), open + 2);
        if (close < 0)
            break;
        const QString name = tmplt.mid(open + 2, close - open - 2);
        if (!values.known(name)) {
            // not a placeholder: the "<<" stays, the search goes on after it
            out += QStringView(tmplt).mid(pos, open + 2 - pos);
            pos = open + 2;
            continue;
        }
        out += QStringView(tmplt).mid(pos, open - pos);
        QString v = values.value(name);
        if (v.contains(QLatin1Char('\r')) || v.contains(QLatin1Char('\n'))) {
            v.replace(QLatin1String("\r\n"), QLatin1String(" "));
            v.replace(QLatin1Char('\r'), QLatin1Char(' '));
            v.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        out += v;
        pos = close + 2;
    }
    out += QStringView(tmplt).mid(pos);
    return out;
}

DocumentCode document_code(const QString& encp)
{
    const QString e = encp.trimmed().toUpper();
    if (e == QLatin1String("CP866"))
        return DocumentCode::Cp866;
    if (e == QLatin1String("WIN1251"))
        return DocumentCode::Win1251;
    return DocumentCode::Unknown;
}

QByteArray encode_document(const QString& text, DocumentCode code)
{
    return code == DocumentCode::Cp866 ? to_dos_text(text) : cp1251::encode(text);
}

QString kopecks_text(Money m) { return QString::number(m.kopecks()); }

QString hyphen_amount(Money m) { return m.text(QLatin1Char('-')); }

QString replace_quoted_amount(const QString& purpose, Money full, Money reduced)
{
    const QString from = hyphen_amount(full), to = hyphen_amount(reduced);
    QString out;
    qsizetype pos = 0;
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
