#pragma once
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include "export/namespaces.h"
#include "util/format_lists.h"

namespace kvp::exporting {

// The format code of a registry file: one to three characters read by position, case-sensitively.
// Position 1: "d" DBF table, "t" text file, anything else (or nothing) no file. Position 2: "d" writes
// every value, literal, label, header and footer in DOS code page 866, anything else in 1251.
// Position 3 (only when the code is exactly three characters long): "t" a TAB between the items of a
// line, any other character that character; a code of another length has no separator.
struct FormatCode {
    enum class Kind { None, Dbf, Text };
    Kind kind = Kind::None;
    bool dos = false;
    std::optional<QChar> separator;

    static FormatCode parse(const QString& code);
    bool writesFile() const { return kind != Kind::None; }
    bool tabSeparated() const { return separator && *separator == QLatin1Char('\t'); }
    // Text as the file's code page has it.
    QByteArray encode(const QString& text) const;
};

// The two ways of splitting a comma list (util/format_lists.h).
using util::split_as_list;
using util::split_at_commas;

// The registry date's month as one character: "1" to "9", "A" October, "B" November, "C" December.
QChar month_char(int month);
// The file-name placeholders of a registry (<<nom>>, <<y>>, <<m>>, <<dd>>, <<dddd>>, <<yyyymmdd>>,
// <<mmdd>>, <<ddmmyy>>, <<ddmmyyyy>>, <<ddmm>>, <<yymmdd>>), each in every occurrence, in that order.
QString expand_file_name(const QString& name, int registryNumber, const QDate& date);

// Values the header and footer templates draw from.
struct HeaderValues {
    qint64 count = 0;
    qint64 sumKopecks = 0;
    qint64 commissionKopecks = 0;
    int registryNumber = 0;
    QString nomPp;        // the smallest payment order number of the group
    QDate exportDate;     // the payment date of the run
    QDate workingDate;    // the main window's working date
    QDateTime now;
};
// Replaces every placeholder of a header or footer template, "\n" (backslash, n) by CR LF included.
QString expand_header(const QString& templ, const HeaderValues& v);

// Number of decimals of a meter named in FLDNM (util::meter_decimals); throws ExportError when the
// second piece is not an integer.
int meter_decimals(const QString& fldnmEntry);
// An integer text divided by ten to the power `decimals`, written with exactly that many decimals
// and the given separator ("12345", 3, "." gives "12.345"). Throws when the text is not an integer.
QString meter_reading_text(const QString& integerText, int decimals, QChar separator);

} // namespace kvp::exporting
