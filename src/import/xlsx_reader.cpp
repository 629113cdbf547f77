/*
 * Reads .xlsx workbooks with libzip, parsing the package's XML parts with QXmlStreamReader. The
 * constructor reads the sheet list, the shared strings and the cell styles in full and opens sheet
 * 0. A sheet itself is streamed through advance in chunks, so next holds only the current row and
 * resumes the stream on each call. lastRow and columnCount are worked out lazily by readDimension,
 * which reopens the sheet when it is done, so calling either one for the first time on a sheet
 * restarts the row cursor. cellText turns each cell's type, style and raw value into the texts
 * RowSource promises.
 */
#include "import/xlsx_reader.h"
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <zip.h>

namespace kvp::import {

namespace {

// Bytes read from a sheet part for each refill of the XML reader.
constexpr qint64 kChunk = 256 * 1024;

// "AB12" -> column 27 (from 1) and row 12; either 0 when absent.
void cell_ref(QStringView ref, int* column, qint64* row)
{
    // Letters build a base-26 number with A as 1 and digits a decimal one: "AB12" gives 1, then
    // 1*26+2 = 28, and row 12.
    int c = 0;
    qint64 r = 0;
    for (QChar ch : ref) {
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            c = c * 26 + (ch.unicode() - 'A' + 1);
        else if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
            c = c * 26 + (ch.unicode() - 'a' + 1);
        else if (ch.isDigit())
            r = r * 10 + ch.digitValue();
    }
    // A null pointer lets a caller ask for the row or the column alone.
    if (column)
        *column = c;
    if (row)
        *row = r;
}

// Whether a number format code shows a date: a d, m or y outside quotes, brackets and escapes.
bool date_format(const QString& code)
{
    // Quoted literals are skipped by a toggle, and bracketed sections by a depth count, and a
    // backslash skips the next character: "dd.mm.yyyy" is a date, while "[Red]0" is not, because
    // the d of Red lies inside brackets.
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar ch = code[i];
        if (ch == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (ch == QLatin1Char('\\'))
            ++i;
        else if (ch == QLatin1Char('['))
            ++bracket;
        else if (ch == QLatin1Char(']'))
            --bracket;
        else if (bracket == 0 && QStringLiteral("dmyDMY").contains(ch))
            return true;
    }
    return false;
}

bool builtin_date(int id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

} // namespace

XlsxReader::XlsxReader(const QString& path) : name_(QFileInfo(path).fileName())
{
    int error = 0;
    zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip_)
        throw ReadError(QStringLiteral("файл %1 не читается как книга Excel (.xlsx): архив поврежден").arg(name_));
    // Any failure discards the archive before rethrowing, since a throwing constructor does not
    // reach the destructor.
    try {
        readWorkbook();
        readSharedStrings();
        readStyles();
    } catch (...) {
        zip_discard(zip_);
        zip_ = nullptr;
        throw;
    }
    // A sheet list whose entries all lack a known relationship leaves no sheet and is refused
    // here.
    if (sheetParts_.empty()) {
        zip_discard(zip_);
        zip_ = nullptr;
        throw ReadError(QStringLiteral("в книге %1 нет листов").arg(name_));
    }
    selectSheet(0);
}

XlsxReader::~XlsxReader()
{
    closeSheet();
    if (zip_)
        zip_discard(zip_);
}

// Reads a whole part into memory; a missing optional part gives an empty array, on which the XML
// loop ends at once, leaving shared_ or styles_ empty.
QByteArray XlsxReader::entry(const QString& name, bool required)
{
    const QByteArray n = name.toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    // Names are matched without regard to case, here and again when the part is opened.
    if (zip_stat(zip_, n.constData(), ZIP_FL_NOCASE, &st) != 0) {
        if (required)
            throw ReadError(QStringLiteral("в книге %1 нет части %2").arg(name_, name));
        return QByteArray();
    }
    zip_file* f = zip_fopen(zip_, n.constData(), ZIP_FL_NOCASE);
    if (!f)
        throw ReadError(QStringLiteral("часть %1 книги %2 не читается").arg(name, name_));
    QByteArray data;
    char buf[65536];
    for (;;) {
        const zip_int64_t got = zip_fread(f, buf, sizeof buf);
        if (got < 0) {
            zip_fclose(f);
            throw ReadError(QStringLiteral("часть %1 книги %2 повреждена").arg(name, name_));
        }
        if (got == 0)
            break;
        data.append(buf, qsizetype(got));
    }
    zip_fclose(f);
    return data;
}

void XlsxReader::readWorkbook()
{
    QHash<QString, QString> targets;
    QXmlStreamReader rels(entry(QStringLiteral("xl/_rels/workbook.xml.rels"), true));
    while (!rels.atEnd()) {
        rels.readNext();
        if (rels.isStartElement() && rels.name() == QLatin1String("Relationship")) {
            QString target = rels.attributes().value(QLatin1String("Target")).toString();
            // Targets become archive paths: "/xl/worksheets/sheet1.xml" loses its slash, and
            // "worksheets/sheet1.xml" gets "xl/" in front.
            target = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
            targets.insert(rels.attributes().value(QLatin1String("Id")).toString(), target);
        }
    }
    QXmlStreamReader wb(entry(QStringLiteral("xl/workbook.xml"), true));
    while (!wb.atEnd()) {
        wb.readNext();
        if (wb.isStartElement() && wb.name() == QLatin1String("sheet")) {
            // The relationship attribute is matched by its local name "id" whatever its prefix; a
            // sheet whose id has no target is left out, and sheetParts_ keeps workbook order.
            for (const QXmlStreamAttribute& a : wb.attributes())
                if (a.name() == QLatin1String("id") && targets.contains(a.value().toString()))
                    sheetParts_.push_back(targets.value(a.value().toString()));
        }
    }
    if (wb.hasError())
        throw ReadError(QStringLiteral("список листов книги %1 поврежден").arg(name_));
}

void XlsxReader::readSharedStrings()
{
    QXmlStreamReader x(entry(QStringLiteral("xl/sharedStrings.xml"), false));
    QString current;
    // Each si item's text is the concatenation of its t runs outside rPh elements, and its
    // position in shared_ is the index that "s" cells refer to.
    bool inSi = false, inT = false, inRph = false;
    while (!x.atEnd()) {
        switch (x.readNext()) {
        case QXmlStreamReader::StartElement:
            if (x.name() == QLatin1String("si")) {
                inSi = true;
                current.clear();
            } else if (x.name() == QLatin1String("rPh")) {
                inRph = true;
            } else if (x.name() == QLatin1String("t")) {
                inT = true;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (x.name() == QLatin1String("si")) {
                inSi = false;
                shared_ << current;
            } else if (x.name() == QLatin1String("rPh")) {
                inRph = false;
            } else if (x.name() == QLatin1String("t")) {
                inT = false;
            }
            break;
        case QXmlStreamReader::Characters:
            if (inSi && inT && !inRph)
                current += x.text();
            break;
        default: break;
        }
    }
}

void XlsxReader::readStyles()
{
    QXmlStreamReader x(entry(QStringLiteral("xl/styles.xml"), false));
    // styles_ grows in cellXfs order, so a cell's s attribute indexes it directly; an xf can only
    // use custom formats that appeared before it.
    QHash<int, QString> formats;
    bool inXfs = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("numFmt")) {
                formats.insert(x.attributes().value(QLatin1String("numFmtId")).toInt(),
                               x.attributes().value(QLatin1String("formatCode")).toString());
            } else if (x.name() == QLatin1String("cellXfs")) {
                inXfs = true;
            } else if (inXfs && x.name() == QLatin1String("xf")) {
                const int id = x.attributes().value(QLatin1String("numFmtId")).toInt();
                Style s;
                if (formats.contains(id)) {
                    const QString code = formats.value(id);
                    s.date = date_format(code);
                    // A format made only of zeros keeps leading zeros: "00000" sets zeros to 5, so
                    // 42 shows as "00042".
                    if (!code.isEmpty() && code.count(QLatin1Char('0')) == code.size())
                        s.zeros = int(code.size());
                } else {
                    // Ids with no custom format are judged by the built-in date ids.
                    s.date = builtin_date(id);
                }
                styles_.push_back(s);
            }
        } else if (x.isEndElement() && x.name() == QLatin1String("cellXfs")) {
            inXfs = false;
        }
    }
}

void XlsxReader::closeSheet()
{
    xml_.reset();
    // file_ is null when no sheet is open, and the close is then skipped.
    if (file_)
        zip_fclose(file_);
    file_ = nullptr;
}

void XlsxReader::openSheet()
{
    closeSheet();
    // Each open reads the part from its first byte with a new XML reader and clears ended_ and
    // rowNumber_, which is how a sheet is read again.
    const QByteArray n = sheetParts_[size_t(sheet_)].toUtf8();
    file_ = zip_fopen(zip_, n.constData(), ZIP_FL_NOCASE);
    if (!file_)
        throw ReadError(QStringLiteral("лист %1 книги %2 не читается").arg(sheet_ + 1).arg(name_));
    xml_ = std::make_unique<QXmlStreamReader>();
    fileDone_ = false;
    ended_ = false;
    rowNumber_ = 0;
}

void XlsxReader::selectSheet(int index)
{
    // -1 marks the row and column counts of the new sheet as not known yet, for lastRow and
    // columnCount.
    if (index < 0 || index >= sheetCount())
        throw ReadError(QStringLiteral("в книге %1 нет листа %2").arg(name_).arg(index + 1));
    sheet_ = index;
    lastRow_ = -1;
    columns_ = -1;
    openSheet();
}

bool XlsxReader::advance()
{
    for (;;) {
        const QXmlStreamReader::TokenType t = xml_->readNext();
        if (t != QXmlStreamReader::Invalid)
            return t != QXmlStreamReader::EndDocument;
        // Only a premature end before the part is used up means the reader needs more data; any
        // other error, or a premature end after the last chunk, throws.
        if (xml_->error() != QXmlStreamReader::PrematureEndOfDocumentError || fileDone_)
            throw ReadError(QStringLiteral("лист %1 книги %2 поврежден: %3")
                                .arg(sheet_ + 1)
                                .arg(name_, xml_->errorString()));
        QByteArray chunk(kChunk, Qt::Uninitialized);
        const zip_int64_t got = zip_fread(file_, chunk.data(), kChunk);
        if (got < 0)
            throw ReadError(QStringLiteral("лист %1 книги %2 поврежден").arg(sheet_ + 1).arg(name_));
        // Once the part is used up, fileDone_ makes the next premature end an error, so the loop
        // cannot go on without end.
        if (got == 0) {
            fileDone_ = true;
            continue;
        }
        chunk.truncate(qsizetype(got));
        xml_->addData(chunk);
    }
}

void XlsxReader::readDimension()
{
    // the dimension comes before the sheet's data; without one the sheet is read through once
    openSheet();
    lastRow_ = 0;
    columns_ = 0;
    bool found = false;
    while (advance()) {
        if (!xml_->isStartElement())
            continue;
        // The last cell of the dimension gives both counts: "A1:F120" yields 6 columns and row
        // 120, and a lone "A1" yields 1 and 1.
        if (xml_->name() == QLatin1String("dimension")) {
            const QString ref = xml_->attributes().value(QLatin1String("ref")).toString();
            const QString last = ref.section(QLatin1Char(':'), -1);
            cell_ref(last, &columns_, &lastRow_);
            found = true;
            break;
        }
        // Reaching sheetData means no dimension came before the data, so the rows are counted
        // instead.
        if (xml_->name() == QLatin1String("sheetData"))
            break;
    }
    if (!found) {
        Row row;
        // The fallback scan continues from inside sheetData through next itself; columns_ becomes
        // the widest row after trailing empty cells.
        while (next(row)) {
            lastRow_ = row.number;
            columns_ = qMax(columns_, int(row.cells.size()));
        }
    }
    // Reopening lets the caller's next reads start again at the first row.
    openSheet();
}

qint64 XlsxReader::lastRow()
{
    if (lastRow_ < 0)
        readDimension();
    return lastRow_;
}

int XlsxReader::columnCount()
{
    if (columns_ < 0)
        readDimension();
    return columns_;
}

QString XlsxReader::cellText(const QString& type, int style, const QString& value) const
{
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int i = value.toInt(&ok);
        // An index that is not a number or is out of range gives an empty text.
        return ok && i >= 0 && i < shared_.size() ? shared_[i] : QString();
    }
    if (type == QLatin1String("inlineStr") || type == QLatin1String("str") || type == QLatin1String("e"))
        return value;
    // Booleans keep their stored value as written.
    if (type == QLatin1String("b"))
        return value;
    if (type == QLatin1String("d")) {
        // An ISO date becomes "DD.MM.YYYY", and anything after its tenth character is dropped.
        if (value.size() >= 10 && value[4] == QLatin1Char('-'))
            return value.mid(8, 2) + QLatin1Char('.') + value.mid(5, 2) + QLatin1Char('.') + value.left(4);
        return value;
    }
    if (value.isEmpty())
        return value;
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok)
        return value;
    // A cell without s, or with an index past styles_, uses a value-initialised Style.
    const Style s = style >= 0 && size_t(style) < styles_.size() ? styles_[size_t(style)] : Style{};
    if (s.date)
        return serial_date_text(d);
    QString text = number_text(d);
    // Padding applies only to texts of non-negative integers: with zeros of 5, 42 gives "00042",
    // while 4.5 and -3 stay as they are.
    if (s.zeros > 1 && !text.contains(QLatin1Char('.')) && !text.startsWith(QLatin1Char('-')))
        text = text.rightJustified(s.zeros, QLatin1Char('0'));
    return text;
}

bool XlsxReader::next(Row& row)
{
    if (ended_)
        return false;
    // Cell state lives in locals, while rowNumber_ and the stream persist, so each call resumes
    // just after the row it returned last.
    bool inRow = false, inCell = false, inValue = false;
    int column = 0;
    int style = -1;
    QString type, value;
    while (advance()) {
        switch (xml_->tokenType()) {
        case QXmlStreamReader::StartElement: {
            const QStringView n = xml_->name();
            if (n == QLatin1String("row")) {
                inRow = true;
                qint64 r = 0;
                cell_ref(xml_->attributes().value(QLatin1String("r")), nullptr, &r);
                // A row without r takes the number after the previous one.
                rowNumber_ = r > 0 ? r : rowNumber_ + 1;
                row.number = rowNumber_;
                row.cells.clear();
                column = 0;
            } else if (inRow && n == QLatin1String("c")) {
                inCell = true;
                const QXmlStreamAttributes a = xml_->attributes();
                int c = 0;
                cell_ref(a.value(QLatin1String("r")), &c, nullptr);
                // A cell without r takes the column after the previous cell of the row.
                column = c > 0 ? c : column + 1;
                type = a.value(QLatin1String("t")).toString();
                style = a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : -1;
                value.clear();
            } else if (inCell && (n == QLatin1String("v") || n == QLatin1String("t"))) {
                inValue = true;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (inValue)
                value += xml_->text();
            break;
        case QXmlStreamReader::EndElement: {
            const QStringView n = xml_->name();
            if (n == QLatin1String("v") || n == QLatin1String("t")) {
                inValue = false;
            } else if (inCell && n == QLatin1String("c")) {
                inCell = false;
                const QString text = cellText(type, style, value);
                // Empty cells are not stored, and gaps before a filled column are padded: a lone
                // text in column C gives cells "", "", text.
                if (!text.isEmpty()) {
                    while (row.cells.size() < column)
                        row.cells << QString();
                    row.cells[column - 1] = text;
                }
            } else if (inRow && n == QLatin1String("row")) {
                inRow = false;
                // A row with no stored cell is passed over, and reading goes on to the next row.
                if (!row.cells.isEmpty())
                    return true;
            } else if (n == QLatin1String("sheetData")) {
                // The end of sheetData ends the sheet; ended_ makes later calls return false
                // without reading further.
                ended_ = true;
                return false;
            }
            break;
        }
        default: break;
        }
    }
    // The document ended without a sheetData end tag, and the sheet is treated as finished.
    ended_ = true;
    return false;
}

} // namespace kvp::import
