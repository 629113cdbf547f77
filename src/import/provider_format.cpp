/*
 * Reads a provider's file into a ProviderTable of numbered records, and parses the format code and
 * field map that describe it. The code's first letter picks the reader: text lines for "t", the
 * spreadsheet reader when the code says it is a spreadsheet, and a DBF table otherwise. The second
 * letter chooses DOS decoding, and the third and fourth the separators. Each record is kept packed
 * into one string and unpacked by row(). A FieldItem later builds a value from a record's fields
 * and literal texts.
 */
#include "import/provider_format.h"
#include "import/dbf_reader.h"
#include "util/codepage.h"
#include "util/format_lists.h"
#include <QFile>
#include <QFileInfo>

namespace kvp::import {

namespace {

bool startsWithDigit(const QString& s) { return !s.isEmpty() && s[0].isDigit(); }

// A text starting with a quote becomes a literal with every quote removed. Otherwise it must be a
// whole number no smaller than `base`, and it is stored zero-based: with base 1, "3" becomes field
// 2.
FieldItem::Piece piece(const QString& text, int base, const QString& what, int number)
{
    FieldItem::Piece p;
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('\''))) {
        p.literal = true;
        p.text = QString(t).remove(QLatin1Char('\''));
        return p;
    }
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok || n - base < 0)
        throw FormatError(QStringLiteral("%1: элемент %2 \"%3\" не является ни номером поля, ни текстом в кавычках")
                              .arg(what)
                              .arg(number)
                              .arg(text));
    p.field = n - base;
    return p;
}

// Text lines as records: "#" lines and empty lines before the first data line are skipped; the first data
// line fixes the number of fields; later lines with fewer than two pieces add nothing.
ProviderTable read_text(const QString& path, const ProviderFormatCode& code)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ReadError(QStringLiteral("файл %1 не открывается: %2").arg(QFileInfo(path).fileName(), f.errorString()));
    // The file is split on '\n' by hand so that each line's bytes are decoded in the code's page;
    // a last line without '\n' still counts.
    const QByteArray all = f.readAll();
    ProviderTable t;
    qint64 lineNo = 0;
    bool first = true;
    qsizetype at = 0;
    while (at < all.size()) {
        qsizetype end = all.indexOf('\n', at);
        if (end < 0)
            end = all.size();
        QByteArray bytes = all.mid(at, end - at);
        at = end + 1;
        ++lineNo;
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        QString line = code.dos ? util::from_dos_text(bytes) : util::cp1251::decode(bytes);
        // Only empty or "#" lines before the first data line are skipped; later ones go to the
        // checks below.
        if (first && (line.isEmpty() || line.startsWith(QLatin1Char('#'))))
            continue;
        // The second separator is turned into the first: with ',' and ';', "a,b;c" splits into
        // three pieces.
        if (!code.alsoSeparator.isNull())
            line.replace(code.alsoSeparator, code.separator);
        QStringList pieces = line.split(code.separator);
        if (first) {
            t.fieldCount = int(pieces.size());
            first = false;
        } else if (line.isEmpty() || pieces.size() < 2) {
            continue;
        }
        // Extra pieces are dropped; a short line stays short, and FieldItem::value reads its
        // missing fields as empty.
        while (pieces.size() > t.fieldCount)
            pieces.removeLast();
        // lineNo counts skipped lines too, so a record's number is its line in the file.
        t.add(lineNo, pieces);
    }
    return t;
}

ProviderTable read_sheet(const QString& path, const ProviderFormatCode& code, int keyColumn)
{
    auto src = open_rows(path, code.dos);
    ProviderTable t;
    t.fieldCount = code.kind == QLatin1Char('y') ? 3 : 12;
    // rows are read one ahead: a "z" record takes the row after its own
    Row r, next;
    bool have = src->next(r);
    bool haveNext = have && src->next(next);
    auto advance = [&] {
        have = haveNext;
        if (have) {
            std::swap(r, next);
            haveNext = src->next(next);
        }
    };
    while (have) {
        QStringList cells;
        // E.g. the cell "12 North 3" gives code "12" and name "North", because every digit is
        // taken out of the name; the fourth cell is the third field.
        if (code.kind == QLatin1Char('y')) {
            const QString c1 = r.cell(0);
            if (startsWithDigit(c1)) {
                qsizetype n = 0;
                while (n < c1.size() && c1[n].isDigit())
                    ++n;
                QString rest;
                for (QChar ch : c1)
                    if (!ch.isDigit())
                        rest += ch;
                t.add(r.number, QStringList{c1.left(n), rest.trimmed(), r.cell(3)});
            }
        } else if (startsWithDigit(r.cell(keyColumn))) {
            const qint64 number = r.number;
            if (code.kind == QLatin1Char('x')) {
                for (int c = 0; c < 12; ++c)
                    cells << r.cell(c);
            } else {
                for (int c = 0; c < 6; ++c)
                    cells << r.cell(c);
                // the record's second row is the next row of the sheet, even when that row is empty
                const bool second = haveNext && next.number == r.number + 1;
                for (int c = 0; c < 6; ++c)
                    cells << (second ? next.cell(c) : QString());
                // This consumes the second row, so the advance at the end of the loop moves past
                // it.
                if (second)
                    advance();
            }
            t.add(number, cells);
        }
        advance();
    }
    return t;
}

} // namespace

ProviderFormatCode ProviderFormatCode::parse(const QString& code, bool metersFile)
{
    ProviderFormatCode f;
    const QString allowed = metersFile ? QStringLiteral("dt") : QStringLiteral("dtxyz");
    // Meter files take only "d" and "t"; an empty code is refused.
    if (code.isEmpty() || !allowed.contains(code[0]))
        throw FormatError(QStringLiteral("код формата \"%1\" не поддерживается (допустимы %2)")
                              .arg(code, metersFile ? QStringLiteral("d, t") : QStringLiteral("d, t, x, y, z")));
    f.kind = code[0];
    // E.g. "tn," gives kind "t", no DOS decoding and separator ','; "t" alone uses ';' with no
    // second separator.
    f.dos = code.size() >= 2 && code[1] == QLatin1Char('d');
    f.separator = code.size() >= 3 ? code[2] : QChar(QLatin1Char(';'));
    if (code.size() >= 4)
        f.alsoSeparator = code[3];
    return f;
}

QString FieldItem::value(const QStringList& fields, bool trimFields) const
{
    QStringList parts;
    for (const Piece& p : pieces) {
        if (p.literal) {
            parts << p.text;
        } else {
            const QString v = p.field < fields.size() ? fields[p.field] : QString();
            parts << (trimFields ? v.trimmed() : v);
        }
    }
    // Field 0, literal "no." and field 1 over the fields "Main" and "5" give "Main no. 5".
    return parts.join(QLatin1Char(' '));
}

int FieldItem::maxField() const
{
    // Stays -1 when the item holds only literals.
    int m = -1;
    for (const Piece& p : pieces)
        if (!p.literal)
            m = qMax(m, p.field);
    return m;
}

std::vector<FieldItem> parse_field_map(const QString& list, int required, int base, const QString& what,
                                       const std::vector<int>& joins)
{
    const QStringList items = util::split_as_list(list);
    if (items.size() < required)
        throw FormatError(QStringLiteral("%1: элементов %2, нужно не меньше %3").arg(what).arg(items.size()).arg(required));
    std::vector<FieldItem> map;
    for (int i = 0; i < items.size(); ++i) {
        FieldItem item;
        // Only items listed in `joins` are split on '|', and a quoted item never is, so a literal
        // may contain '|'.
        const bool joined = std::find(joins.begin(), joins.end(), i) != joins.end() && !items[i].trimmed().startsWith(QLatin1Char('\''));
        if (joined) {
            for (const QString& p : items[i].split(QLatin1Char('|')))
                item.pieces.push_back(piece(p, base, what, i));
        } else {
            item.pieces.push_back(piece(items[i], base, what, i));
        }
        map.push_back(std::move(item));
    }
    return map;
}

ProviderTable read_provider_table(const QString& path, const ProviderFormatCode& code, int keyColumn)
{
    if (code.kind == QLatin1Char('t'))
        return read_text(path, code);
    if (code.spreadsheet())
        return read_sheet(path, code, keyColumn);
    DbfReader dbf(path, code.dos);
    ProviderTable t;
    // For a DBF file the field count is the table's column count, and each record keeps the
    // reader's row number.
    t.fieldCount = dbf.columnCount();
    Row row;
    while (dbf.next(row))
        t.add(row.number, row.cells);
    return t;
}

namespace {
const QChar kCellEnd(0x1F);
}

// A cell holding kCellEnd gets a space instead, so row() splits back into the same number of
// cells. A record with no cells packs to an empty string, which row() returns as one empty cell.
void ProviderTable::add(qint64 number, const QStringList& cells)
{
    QString packed;
    for (int i = 0; i < cells.size(); ++i) {
        if (i)
            packed += kCellEnd;
        packed += QString(cells[i]).replace(kCellEnd, QLatin1Char(' '));
    }
    packed.squeeze();
    numbers_.push_back(number);
    packed_.push_back(std::move(packed));
}

Row ProviderTable::row(size_t i) const
{
    Row r;
    r.number = numbers_[i];
    r.cells = packed_[i].split(kCellEnd);
    return r;
}

} // namespace kvp::import
