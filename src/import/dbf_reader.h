#pragma once
#include "import/row_source.h"
#include <QByteArray>
#include <vector>

namespace kvp::import {

// A dBASE table read through shapelib: fields by position, each record's raw bytes cut at the fields'
// offsets. "C" fields lose their trailing blanks and are decoded in code page 866 or 1251; "N" and "F"
// fields are trimmed and lose trailing decimal zeros; "D" fields become "DD.MM.YYYY" (empty when blank).
// Records marked deleted are skipped. A file shorter than its header says (a cut copy) is refused when
// it is opened, before a record is read.
class DbfReader : public RowSource {
public:
    DbfReader(const QString& path, bool dosText);
    ~DbfReader() override;
    DbfReader(const DbfReader&) = delete;
    DbfReader& operator=(const DbfReader&) = delete;

    QString fileName() const override { return name_; }
    qint64 lastRow() override;
    int columnCount() override;
    void selectSheet(int index) override;
    bool next(Row& row) override;

    // The code page the table's header marks (866 or 1251), 0 when it marks none of them.
    int markedCodePage() const;

private:
    QString name_;
    void* handle_ = nullptr; // shapelib's DBFHandle
    bool dos_;
    int record_ = 0;
    std::vector<char> types_;
};

} // namespace kvp::import
