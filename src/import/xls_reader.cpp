/*
 * Reads .xls workbooks through freexl and turns each non-empty worksheet row into a Row of cell
 * texts. The constructor opens the file, refuses a workbook without sheets and selects sheet 0;
 * selectSheet rewinds the cursor and fetches the sheet's row and column counts, which next then
 * walks through from row 0. The freexl handle belongs to the reader and is closed in the
 * destructor, or right away when construction fails.
 */
#include "import/xls_reader.h"
#include <QFile>
#include <QFileInfo>
#include <freexl.h>

namespace kvp::import {

namespace {

// "YYYY-MM-DD" and "YYYY-MM-DD hh:mm:ss" as "DD.MM.YYYY" and "DD.MM.YYYY hh:mm:ss".
QString iso_date_text(const char* text)
{
    const QString t = QString::fromUtf8(text);
    // Text not shaped like an ISO date comes back unchanged.
    if (t.size() < 10 || t[4] != QLatin1Char('-') || t[7] != QLatin1Char('-'))
        return t;
    QString out = t.mid(8, 2) + QLatin1Char('.') + t.mid(5, 2) + QLatin1Char('.') + t.left(4);
    const QString time = t.mid(10).trimmed();
    // A date-time at midnight shows as the date alone, as serial_date_text does for a whole
    // serial.
    if (!time.isEmpty() && time != QLatin1String("00:00:00"))
        out += QLatin1Char(' ') + time;
    return out;
}

} // namespace

XlsReader::XlsReader(const QString& path) : name_(QFileInfo(path).fileName())
{
    const int r = freexl_open(QFile::encodeName(path).constData(), &h_);
    if (r != FREEXL_OK) {
        // The handle is closed here because a throwing constructor never reaches the destructor.
        if (h_)
            freexl_close(h_);
        h_ = nullptr;
        throw ReadError(QStringLiteral("файл %1 не читается как книга Excel (.xls), код freexl %2").arg(name_).arg(r));
    }
    unsigned int count = 0;
    if (freexl_get_info(h_, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0) {
        freexl_close(h_);
        h_ = nullptr;
        throw ReadError(QStringLiteral("в книге %1 нет листов").arg(name_));
    }
    sheets_ = int(count);
    selectSheet(0);
}

XlsReader::~XlsReader()
{
    if (h_)
        freexl_close(h_);
}

void XlsReader::selectSheet(int index)
{
    // Rewinds the cursor, so the following next call starts at the sheet's first row.
    rows_ = 0;
    columns_ = 0;
    row_ = 0;
    if (freexl_select_active_worksheet(h_, static_cast<unsigned short>(index)) != FREEXL_OK
        || freexl_worksheet_dimensions(h_, &rows_, &columns_) != FREEXL_OK)
        throw ReadError(QStringLiteral("лист %1 книги %2 не читается").arg(index + 1).arg(name_));
}

bool XlsReader::next(Row& row)
{
    while (row_ < rows_) {
        // r counts from 0 as freexl expects; the Row number given out is r + 1.
        const unsigned int r = row_++;
        row.cells.clear();
        bool any = false;
        for (unsigned short c = 0; c < columns_; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(h_, r, c, &v) != FREEXL_OK)
                throw ReadError(QStringLiteral("строка %1 книги %2 не читается").arg(r + 1).arg(name_));
            QString text;
            switch (v.type) {
            case FREEXL_CELL_INT: text = QString::number(v.value.int_value); break;
            case FREEXL_CELL_DOUBLE: text = number_text(v.value.double_value); break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT: text = QString::fromUtf8(v.value.text_value); break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME: text = iso_date_text(v.value.text_value); break;
            case FREEXL_CELL_TIME: text = QString::fromUtf8(v.value.text_value); break;
            // Cell types not listed here leave an empty text.
            default: break;
            }
            if (!text.isEmpty())
                any = true;
            row.cells << text;
        }
        // A row whose cells are all empty is skipped, so numbers can jump: rows 1 and 3 with row 2
        // blank come out as 1 and 3.
        if (!any)
            continue;
        // Trailing empty cells are trimmed, so a row may hold fewer cells than columnCount;
        // Row::cell answers empty for the rest.
        while (!row.cells.isEmpty() && row.cells.last().isEmpty())
            row.cells.removeLast();
        row.number = r + 1;
        return true;
    }
    return false;
}

} // namespace kvp::import
