/*
 * Chooses the reader for a data file from its first bytes and then from its name, and holds the
 * helpers that turn spreadsheet numbers and date serials into the cell texts every reader
 * produces. open_rows reads only eight bytes and closes the file again; the reader it returns
 * opens the file itself. serial_date_text falls back to number_text for values it does not show as
 * dates.
 */
#include "import/row_source.h"
#include "import/dbf_reader.h"
#include "import/xls_reader.h"
#include "import/xlsx_reader.h"
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

namespace kvp::import {

// Single-sheet sources accept only sheet 0; workbook readers override this.
void RowSource::selectSheet(int index)
{
    if (index != 0)
        throw ReadError(QStringLiteral("в файле %1 нет листа %2").arg(fileName()).arg(index + 1));
}

std::unique_ptr<RowSource> open_rows(const QString& path, bool dosText)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ReadError(QStringLiteral("файл %1 не открывается: %2").arg(path, f.errorString()));
    // A file shorter than eight bytes matches neither signature and falls through to the name
    // checks.
    const QByteArray head = f.read(8);
    f.close();
    if (head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        return std::make_unique<XlsReader>(path);
    if (head.startsWith("PK"))
        return std::make_unique<XlsxReader>(path);
    // A DBF is known only by its suffix, checked after both signatures, so a workbook renamed to
    // .dbf still opens as a workbook.
    if (QFileInfo(path).suffix().compare(QLatin1String("dbf"), Qt::CaseInsensitive) == 0)
        return std::make_unique<DbfReader>(path, dosText);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx"))
        throw ReadError(QStringLiteral("файл %1 не читается как книга Excel: он пуст или поврежден")
                            .arg(QFileInfo(path).fileName()));
    throw ReadError(QStringLiteral("файл %1 не является ни таблицей DBF, ни книгой Excel").arg(QFileInfo(path).fileName()));
}

QString number_text(double value)
{
    if (!std::isfinite(value))
        return QString();
    // Below 2^53 every integral double is exact, so the cast loses nothing: 42.0 gives "42".
    if (value == std::trunc(value) && std::fabs(value) < 9.0e15)
        return QString::number(static_cast<qint64>(value));
    QString t = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (t.contains(QLatin1Char('.'))) {
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
        if (t.endsWith(QLatin1Char('.')))
            t.chop(1);
    }
    return t;
}

QString serial_date_text(double serial)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return number_text(serial);
    double days = std::floor(serial);
    // whole seconds of the day, rounded as the spreadsheet rounds them
    qint64 seconds = std::llround((serial - days) * 86400.0);
    // Rounding can reach a whole day: a fraction of 0.999999999 gives 86400 seconds, which is
    // carried into the next day with no time shown.
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    const QDate d = QDate(1899, 12, 30).addDays(qint64(days));
    QString t = d.toString(QStringLiteral("dd.MM.yyyy"));
    // A whole serial gets no time part; serial 0.5 adds " 12:00:00" to its date.
    if (seconds > 0)
        t += QStringLiteral(" %1:%2:%3")
                 .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                 .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                 .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return t;
}

} // namespace kvp::import
