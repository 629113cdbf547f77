/*
 * Builds the dialog filter string by joining the fixed entries with ";;", and returns single
 * entries by their 1-based number.
 */
#include "base/data_file_filters.h"
#include <QStringList>

namespace kvp::base {

namespace {
const char* const kEntries[] = {
    "Справочник банков (bnkseek.dbf)",
    "Справочник kladr (kladr.dbf)",
    "Справочник террористов (*.dbf)",
    "Справочник ОКТМО (*.xls *.xlsx)",
    "Файл журнала (*.log)",
};
}

QString data_file_filter()
{
    QStringList entries;
    for (const char* e : kEntries)
        entries << QString::fromUtf8(e);
    return entries.join(QStringLiteral(";;"));
}

// Number 1 gives kEntries[0], the bank directory entry; 5 gives the log file entry.
QString data_file_filter_entry(int number) { return QString::fromUtf8(kEntries[number - 1]); }

} // namespace kvp::base
