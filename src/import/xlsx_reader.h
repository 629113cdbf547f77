#pragma once
#include "import/row_source.h"
#include <QXmlStreamReader>
#include <memory>
#include <vector>

struct zip;
struct zip_file;

namespace kvp::import {

// An Office Open XML workbook (.xlsx) read through libzip. The shared strings and the cell styles are
// read whole; a sheet is streamed through QXmlStreamReader piece by piece, so a sheet of any length takes
// little memory. Numbers in a date format become "DD.MM.YYYY"; numbers in a format of zeros only
// ("00000000") keep their leading zeros; other numbers as number_text shows them.
class XlsxReader : public RowSource {
public:
    explicit XlsxReader(const QString& path);
    ~XlsxReader() override;
    XlsxReader(const XlsxReader&) = delete;
    XlsxReader& operator=(const XlsxReader&) = delete;

    QString fileName() const override { return name_; }
    int sheetCount() const override { return int(sheetParts_.size()); }
    void selectSheet(int index) override;
    qint64 lastRow() override;
    int columnCount() override;
    bool next(Row& row) override;

private:
    // How a style shows a number.
    struct Style {
        bool date = false;
        int zeros = 0; // width of a "000…" format
    };
    QByteArray entry(const QString& name, bool required);
    void readWorkbook();
    void readSharedStrings();
    void readStyles();
    void openSheet();
    void closeSheet();
    // The next token of the sheet, reading on from the zip as needed; false at the end of the part.
    bool advance();
    QString cellText(const QString& type, int style, const QString& value) const;
    void readDimension();

    QString name_;
    zip* zip_ = nullptr;
    std::vector<QString> sheetParts_;
    QStringList shared_;
    std::vector<Style> styles_;
    int sheet_ = 0;
    zip_file* file_ = nullptr;
    std::unique_ptr<QXmlStreamReader> xml_;
    bool fileDone_ = false;
    bool ended_ = false;
    qint64 lastRow_ = -1;
    int columns_ = -1;
    qint64 rowNumber_ = 0;
};

} // namespace kvp::import
