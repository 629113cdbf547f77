#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include "import/namespaces.h"

namespace kvp::import {

// A file that cannot be read as what it claims to be (cut, damaged, of another format). The text is a
// Russian sentence without the final period, naming the file.
class ReadError : public std::runtime_error {
public:
    explicit ReadError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// One row of a table or a sheet: its number (the record number of a DBF, the row number of a sheet, from
// 1) and its cells by position from 0 (field or column 1 is cells[0]); a missing cell is an empty text.
struct Row {
    qint64 number = 0;
    QStringList cells;
    QString cell(int position) const { return position < cells.size() ? cells[position] : QString(); }
};

// The rows of a data file, whatever its format: a DBF table, an .xls or an .xlsx workbook. Cells are
// texts as the file shows them: integral numbers without ".0", other numbers in their shortest decimal
// form with "." and without an exponent, dates "DD.MM.YYYY". A workbook has sheets; a table has one.
class RowSource {
public:
    virtual ~RowSource() = default;
    // The file's name without its folder, for messages.
    virtual QString fileName() const = 0;
    virtual int sheetCount() const { return 1; }
    // Starts over on sheet `index` (from 0).
    virtual void selectSheet(int index);
    // The number of the last used row of the current sheet (a DBF: its record count); 0 when empty.
    virtual qint64 lastRow() = 0;
    // Fields of a table, columns used on the current sheet.
    virtual int columnCount() = 0;
    // The next row in file order (empty rows of a sheet are passed over; a DBF's records marked deleted
    // are skipped), false after the last. A damaged file throws ReadError.
    virtual bool next(Row& row) = 0;
};

// Opens a workbook (.xls or .xlsx, told apart by the file's first bytes) or a DBF table (by its name
// ending in ".dbf"); DBF texts are read in code page 866 when `dosText`, else 1251.
std::unique_ptr<RowSource> open_rows(const QString& path, bool dosText = true);

// Cell texts as a spreadsheet shows them.
// A number: integral without ".0", otherwise the shortest decimal form, never an exponent.
QString number_text(double value);
// A spreadsheet date serial (days since 30.12.1899, the 1900 date system) as "DD.MM.YYYY", with
// " hh:mm:ss" when it has a time of day.
QString serial_date_text(double serial);

} // namespace kvp::import
