#pragma once
#include "import/row_source.h"

namespace kvp::import {

// An Excel 97-2003 workbook (.xls) read through freexl. Sheets in workbook order; a sheet's last row is
// the last row its dimensions give. freexl exposes no cell formats: numbers are shown by number_text,
// cells freexl knows as dates "DD.MM.YYYY" (with " hh:mm:ss" for a date with a time).
class XlsReader : public RowSource {
public:
    explicit XlsReader(const QString& path);
    ~XlsReader() override;
    XlsReader(const XlsReader&) = delete;
    XlsReader& operator=(const XlsReader&) = delete;

    QString fileName() const override { return name_; }
    int sheetCount() const override { return sheets_; }
    void selectSheet(int index) override;
    qint64 lastRow() override { return rows_; }
    int columnCount() override { return columns_; }
    bool next(Row& row) override;

private:
    QString name_;
    const void* h_ = nullptr;
    int sheets_ = 0;
    unsigned int rows_ = 0;
    unsigned short columns_ = 0;
    unsigned int row_ = 0;
};

} // namespace kvp::import
