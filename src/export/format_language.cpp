/*
 * Implements the registry format language. It parses the short format code that picks the file
 * kind, code page and separator. It expands file-name and header or footer placeholders by plain
 * text replacement. It turns meter readings kept as integers into decimal texts. Invalid meter
 * input throws an ExportError carrying the message shown to the user.
 */
#include "export/format_language.h"
#include "util/codepage.h"
#include "util/money.h"
#include "export/export_error.h"
#include "export/namespaces.h"

namespace kvp::exporting {

FormatCode FormatCode::parse(const QString& code)
{
    FormatCode f;
    if (code.startsWith(QLatin1Char('d')))
        f.kind = Kind::Dbf;
    else if (code.startsWith(QLatin1Char('t')))
        f.kind = Kind::Text;
    // Position 2 is read for any code of two or more characters, whatever position 1 holds. For
    // example, "td;" gives a DOS text file separated by ";", "tdt" one separated by TAB, and "td"
    // one with no separator.
    f.dos = code.size() >= 2 && code[1] == QLatin1Char('d');
    if (code.size() == 3)
        f.separator = code[2] == QLatin1Char('t') ? QChar(QLatin1Char('\t')) : code[2];
    return f;
}

QByteArray FormatCode::encode(const QString& text) const
{
    return dos ? to_dos_text(text) : cp1251::encode(text);
}

QChar month_char(int month)
{
    // Months above 9 map to letters: 10 gives 'A' and 12 gives 'C'.
    if (month >= 10)
        return QLatin1Char(static_cast<char>('A' + month - 10));
    return QLatin1Char(static_cast<char>('0' + month));
}

QString expand_file_name(const QString& name, int registryNumber, const QDate& d)
{
    auto f = [&](const char* fmt) { return d.toString(QLatin1String(fmt)); };
    QString s = name;
    // The replacements run in sequence over the text, each on the result of the one before.
    // <<dddd>> and <<yyyymmdd>> give the same yyyyMMdd text. <<y>> is the year's last digit, so a
    // year ending in 4 gives "4".
    s.replace(QLatin1String("<<nom>>"), QString::number(registryNumber));
    s.replace(QLatin1String("<<y>>"), QString::number(d.year() % 10));
    s.replace(QLatin1String("<<m>>"), QString(month_char(d.month())));
    s.replace(QLatin1String("<<dd>>"), f("dd"));
    s.replace(QLatin1String("<<dddd>>"), f("yyyyMMdd"));
    s.replace(QLatin1String("<<yyyymmdd>>"), f("yyyyMMdd"));
    s.replace(QLatin1String("<<mmdd>>"), f("MMdd"));
    s.replace(QLatin1String("<<ddmmyy>>"), f("ddMMyy"));
    s.replace(QLatin1String("<<ddmmyyyy>>"), f("ddMMyyyy"));
    s.replace(QLatin1String("<<ddmm>>"), f("ddMM"));
    s.replace(QLatin1String("<<yymmdd>>"), f("yyMMdd"));
    return s;
}

QString expand_header(const QString& templ, const HeaderValues& v)
{
    // An empty template is returned at once, so it yields no header or footer text.
    if (templ.isEmpty())
        return templ;
    const Money sum = Money::fromKopecks(v.sumKopecks);
    const Money com = Money::fromKopecks(v.commissionKopecks);
    const QString dt = v.workingDate.toString(QStringLiteral("dd.MM.yyyy"));
    QString s = templ;
    s.replace(QLatin1String("<<count>>"), QString::number(v.count));
    s.replace(QLatin1String("<<sum>>"), sum.text(QLatin1Char('.')));
    s.replace(QLatin1String("<<sum2>>"), sum.text(QLatin1Char(',')));
    // The total is kept in kopecks already, so "times 100, rounded half up, fraction dropped" is exact.
    s.replace(QLatin1String("<<sumkop>>"), QString::number(v.sumKopecks));
    // <<smcm>> is the total minus the commission, written with a point.
    s.replace(QLatin1String("<<smcm>>"), (sum - com).text(QLatin1Char('.')));
    s.replace(QLatin1String("<<com>>"), com.text(QLatin1Char('.')));
    s.replace(QLatin1String("<<nom>>"), QString::number(v.registryNumber));
    s.replace(QLatin1String("<<nompp>>"), v.nomPp);
    s.replace(QLatin1String("<<dt>>"), dt);
    // <<dts>> is the working date as dd/MM/yyyy, while <<ddmmyyyys>> and <<datpp>> both give the
    // export date in that same form.
    s.replace(QLatin1String("<<dts>>"), QString(dt).replace(QLatin1Char('.'), QLatin1Char('/')));
    s.replace(QLatin1String("<<ddmmyyyy>>"), v.exportDate.toString(QStringLiteral("ddMMyyyy")));
    s.replace(QLatin1String("<<ddmmyyyys>>"), v.exportDate.toString(QStringLiteral("dd/MM/yyyy")));
    s.replace(QLatin1String("<<datpp>>"), v.exportDate.toString(QStringLiteral("dd/MM/yyyy")));
    s.replace(QLatin1String("<<ddmmyyyyn>>"), v.now.date().toString(QStringLiteral("dd-MM-yyyy")));
    s.replace(QLatin1String("<<timestamp>>"), v.now.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")));
    s.replace(QLatin1String("<<timestamps>>"), v.now.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
    // Backslash-n is converted last, so a backslash-n inside an inserted value such as nomPp also
    // becomes CR LF.
    s.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
    return s;
}

int meter_decimals(const QString& entry)
{
    // util::meter_decimals gives nothing when the count is not an integer, and that becomes an
    // ExportError naming the entry.
    if (const std::optional<int> d = util::meter_decimals(entry))
        return *d;
    throw ExportError(
        QStringLiteral("Число знаков показания \"%1\" в названиях полей не является целым числом.").arg(entry));
}

QString meter_reading_text(const QString& integerText, int decimals, QChar separator)
{
    bool ok = false;
    // Surrounding blanks are trimmed before parsing; empty or non-numeric text throws.
    const qint64 v = integerText.trimmed().toLongLong(&ok);
    if (!ok)
        throw ExportError(
            QStringLiteral("Показание счетчика \"%1\" не является целым числом.").arg(integerText));
    if (decimals == 0)
        return QString::number(v);
    // The sign is written separately and the remainder is zero-padded to the decimal count.
    // "-12345" with 3 decimals and "," gives "-12,345", and "5" with 2 decimals gives "0.05".
    const qint64 p = power_of_ten(decimals);
    const qint64 a = v < 0 ? -v : v;
    return (v < 0 ? QStringLiteral("-") : QString()) + QString::number(a / p) + separator +
           QStringLiteral("%1").arg(a % p, decimals, 10, QLatin1Char('0'));
}

} // namespace kvp::exporting
