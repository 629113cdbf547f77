/*
 * Reads a dBASE table record by record through shapelib and turns every field into text by its
 * native type. The constructor refuses a missing, unreadable or truncated file and caches the
 * field types. `next()` then walks the records from `record_`, skips deleted ones, cuts each tuple
 * at the field offsets and converts each cell by type. `selectSheet()` only rewinds, because a DBF
 * holds one table.
 */
#include "import/dbf_reader.h"
#include "util/codepage.h"
#include <QFileInfo>
#include <shapefil.h>

namespace kvp::import {

namespace {

// Normalises a numeric field. For example, "12.500" becomes "12.5", "3.00" becomes "3", and "-0.0"
// goes through "-0." and "-0" to "0". Exponent forms keep their zeros, because stripping those
// would change the value.
QString decimal_text(QByteArray raw)
{
    raw = raw.trimmed();
    // shapelib and dBASE write an empty number as asterisks
    if (!raw.isEmpty() && raw.count('*') == raw.size())
        return QString();
    if (raw.contains('.') && !raw.contains('e') && !raw.contains('E')) {
        while (raw.endsWith('0'))
            raw.chop(1);
        if (raw.endsWith('.'))
            raw.chop(1);
    }
    if (raw == "-0")
        raw = "0";
    return QString::fromLatin1(raw);
}

// Blank or all-zero dates give empty text. A value that is not eight bytes long is passed on
// unchanged. Otherwise the stored year-month-day digits are reordered into day, month and year,
// separated by dots.
QString date_text(const QByteArray& raw)
{
    const QByteArray t = raw.trimmed();
    if (t.isEmpty() || t == "00000000")
        return QString();
    if (t.size() != 8)
        return QString::fromLatin1(t);
    return QStringLiteral("%1.%2.%3").arg(QString::fromLatin1(t.mid(6, 2)), QString::fromLatin1(t.mid(4, 2)),
                                          QString::fromLatin1(t.left(4)));
}

DBFHandle dbf(void* handle) { return static_cast<DBFHandle>(handle); }

} // namespace

DbfReader::DbfReader(const QString& path, bool dosText) : name_(QFileInfo(path).fileName()), dos_(dosText)
{
    const QFileInfo fi(path);
    if (!fi.isFile())
        throw ReadError(QStringLiteral("файл %1 не найден").arg(path));
    handle_ = DBFOpen(QFile::encodeName(path).constData(), "rb");
    if (!dbf(handle_))
        throw ReadError(QStringLiteral("файл %1 не читается как таблица DBF").arg(name_));
    // The bytes the header promises are the header length plus records times record length. For a
    // header of 322 bytes and 1000 records of 50 bytes, that is 50322 bytes.
    const qint64 needed = qint64(dbf(handle_)->nHeaderLength) + qint64(dbf(handle_)->nRecords) * dbf(handle_)->nRecordLength;
    if (fi.size() < needed) {
        // Counts the whole records the file really holds, for the message. A zero record length
        // yields 0 instead of a division.
        const qint64 whole = dbf(handle_)->nRecordLength > 0 ? (fi.size() - dbf(handle_)->nHeaderLength) / dbf(handle_)->nRecordLength : 0;
        const int records = dbf(handle_)->nRecords;
        // The destructor does not run when a constructor throws, so the handle is closed and
        // nulled here before throwing.
        DBFClose(dbf(handle_));
        handle_ = nullptr;
        throw ReadError(QStringLiteral("файл %1 короче, чем сказано в его заголовке (записей %2, целиком в файле %3)")
                            .arg(name_)
                            .arg(records)
                            .arg(qMax<qint64>(0, whole)));
    }
    // The field types are read once here, so `next()` switches on the cached byte for each cell.
    for (int i = 0; i < dbf(handle_)->nFields; ++i)
        types_.push_back(DBFGetNativeFieldType(dbf(handle_), i));
}

DbfReader::~DbfReader()
{
    if (handle_)
        DBFClose(dbf(handle_));
}

qint64 DbfReader::lastRow() { return dbf(handle_)->nRecords; }

int DbfReader::columnCount() { return dbf(handle_)->nFields; }

// A DBF has a single table, so any index only rewinds to the first record.
void DbfReader::selectSheet(int) { record_ = 0; }

int DbfReader::markedCodePage() const
{
    // Only the listed language-driver values are mapped; any other header value reports 0, and the
    // caller then picks the code page itself.
    switch (dbf(handle_)->iLanguageDriver) {
    case 0x26: case 0x65: return 866;
    case 0x57: case 0xC9: return 1251;
    default: return 0;
    }
}

bool DbfReader::next(Row& row)
{
    while (record_ < dbf(handle_)->nRecords) {
        // `record_` advances before the read, so a deleted record is not met again on the next
        // call.
        const int record = record_++;
        const char* tuple = DBFReadTuple(dbf(handle_), record);
        if (!tuple)
            throw ReadError(QStringLiteral("запись %1 файла %2 не читается").arg(record + 1).arg(name_));
        // A leading '*' in the tuple marks the record as deleted.
        if (tuple[0] == '*')
            continue;
        // Row numbers are 1-based file positions that count deleted records too, so messages name
        // the record as it sits in the file.
        row.number = record + 1;
        row.cells.resize(dbf(handle_)->nFields);
        for (int i = 0; i < dbf(handle_)->nFields; ++i) {
            // The bytes are viewed in place without a copy. Each cell is converted to a QString
            // here, before the next tuple is read.
            const QByteArray raw = QByteArray::fromRawData(tuple + dbf(handle_)->panFieldOffset[i], dbf(handle_)->panFieldSize[i]);
            switch (types_[i]) {
            case 'N': case 'F':
                row.cells[i] = decimal_text(raw);
                break;
            case 'D':
                row.cells[i] = date_text(raw);
                break;
            default: {
                qsizetype n = raw.size();
                // Character fields are padded at the end with blanks or NULs; only the trailing
                // ones are stripped, and leading blanks stay.
                while (n > 0 && (raw[n - 1] == ' ' || raw[n - 1] == '\0'))
                    --n;
                const QByteArray text(raw.constData(), n);
                // `dos_` chooses the DOS decoding; otherwise the bytes are decoded as cp1251.
                row.cells[i] = dos_ ? util::from_dos_text(text) : util::cp1251::decode(text);
            }
            }
        }
        return true;
    }
    return false;
}

} // namespace kvp::import
