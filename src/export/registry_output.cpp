/*
 * Writes registry files to a temporary path and renames them onto the final path at publish.
 * RegistryOutput::open picks a text writer or a dBASE writer by the format code. Both writers
 * start from a copy of the existing final file, so new records are appended to it. The text writer
 * buffers encoded bytes and writes them out once the buffer passes 1 MiB. The dBASE writer routes
 * shapelib's file access through the memory_dbf hooks, which keep the whole table in memory, write
 * it at DBFClose, and report a failed write through a thread-local string. Callers write records,
 * then close, sync and publish; an output destroyed before publish removes its temporary file.
 */
#include "export/registry_output.h"
#include "export/export_error.h"
#include "util/file_write.h"
#include "util/money.h"
#include <QDate>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <algorithm>
#include <shapefil.h>
#include "export/namespaces.h"

namespace kvp::exporting {

namespace {

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Starts the temporary file as a copy of the final one when that exists.
void startTemp(const QString& finalPath, const QString& tempPath)
{
    // A leftover temporary file is removed first, so the copy starts from the final file or from
    // nothing.
    QFile::remove(tempPath);
    if (QFile::exists(finalPath) && !QFile::copy(finalPath, tempPath))
        throw ExportError(QStringLiteral("Не удалось скопировать файл %1 во временный файл %2.").arg(finalPath, tempPath));
}

class TextOutput : public RegistryOutput {
public:
    // Labels are encoded once; each one precedes the value at the same position in writeRecord.
    TextOutput(const FormatCode& code, const QString& finalPath, const QString& tempPath, const QStringList& labels)
        : RegistryOutput(finalPath, tempPath), code_(code), file_(tempPath)
    {
        for (const QString& l : labels)
            labels_ << code_.encode(l);
        // Without a separator, values are written one after another.
        if (code_.separator)
            separator_ = code_.encode(QString(*code_.separator));
        startTemp(finalPath, tempPath);
        // Append keeps the content copied from the final file.
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append))
            throw ExportError(QStringLiteral("Не удалось открыть файл %1 для записи: %2").arg(tempPath, file_.errorString()));
    }

    void writeLine(const QString& line) override
    {
        buffer_ += code_.encode(line);
        buffer_ += "\r\n";
        flushIfLarge();
    }

    void writeRecord(const QStringList& values) override
    {
        // With labels "A=" and "B=", separator ';' and values 1, 2, 3 the line is "A=1;B=2;3": a
        // value past the labels gets none.
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i < labels_.size())
                buffer_ += labels_[i];
            buffer_ += code_.encode(values[i]);
            if (i + 1 < values.size())
                buffer_ += separator_;
        }
        buffer_ += "\r\n";
        flushIfLarge();
    }

    // No line end and no size check; the text goes out with the next flush or at close.
    void writeText(const QString& text) override { buffer_ += code_.encode(text); }

    void close() override
    {
        flush();
        // Pushes QFile's own buffer to the system so that a write error still surfaces as an
        // exception.
        if (!file_.flush())
            throw ExportError(QStringLiteral("Ошибка записи файла %1: %2").arg(tempPath_, file_.errorString()));
        file_.close();
    }

private:
    void flushIfLarge()
    {
        // 1 << 20 bytes is 1 MiB.
        if (buffer_.size() > (1 << 20))
            flush();
    }
    void flush()
    {
        // A short write throws, and the buffer is cleared only after a full write.
        if (!buffer_.isEmpty() && file_.write(buffer_) != buffer_.size())
            throw ExportError(QStringLiteral("Ошибка записи файла %1: %2").arg(tempPath_, file_.errorString()));
        buffer_.clear();
    }

    FormatCode code_;
    QFile file_;
    QList<QByteArray> labels_;
    QByteArray separator_;
    QByteArray buffer_;
};

// shapelib's file layer for registry tables: the table is kept in memory and written to its file in
// one piece when shapelib closes it. shapelib seeks before every record it writes, and through the C
// library that is a system call for each record; and a write that fails at the close (the last
// record, the record count in the header) would go unnoticed: here it is kept for the caller.
namespace memory_dbf {

struct File {
    QString path;
    QByteArray data;
    qint64 pos = 0;
    bool writable = false;
    bool dirty = false;
};

// The reason the last table closed on this thread could not be written, empty when it was.
thread_local QString closeFailure;

SAFile open(const char* name, const char* access)
{
    // The File is handed to shapelib as an SAFile, and close() takes ownership back.
    auto f = std::make_unique<File>();
    f->path = QFile::decodeName(name);
    const QByteArray mode(access);
    // Any of 'w', '+' or 'a' in the mode allows writes; "rb+" is the mode used for an existing
    // table.
    f->writable = mode.contains('w') || mode.contains('+') || mode.contains('a');
    if (mode.contains('w')) {
        // Mode 'w' starts with an empty table and reads nothing.
        f->dirty = true; // created (or emptied) even when nothing is written
    } else {
        QFile in(f->path);
        // Returning null makes shapelib's open call fail.
        if (!in.open(QIODevice::ReadOnly))
            return nullptr;
        f->data = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return nullptr;
    }
    return reinterpret_cast<SAFile>(f.release());
}

File& of(SAFile file) { return *reinterpret_cast<File*>(file); }

SAOffset read(void* p, SAOffset size, SAOffset nmemb, SAFile file)
{
    File& f = of(file);
    if (size == 0)
        return 0;
    const qint64 left = std::max<qint64>(0, f.data.size() - f.pos);
    // Only whole elements are read: with 10 bytes left and size 4, 8 bytes are copied and 2 is
    // returned.
    const SAOffset n = std::min<SAOffset>(nmemb, static_cast<SAOffset>(left) / size);
    std::memcpy(p, f.data.constData() + f.pos, n * size);
    f.pos += static_cast<qint64>(n * size);
    return n;
}

SAOffset write(void* p, SAOffset size, SAOffset nmemb, SAFile file)
{
    File& f = of(file);
    if (!f.writable)
        return 0;
    const qint64 bytes = static_cast<qint64>(size * nmemb);
    // A write past the end grows the data and fills the gap with zeros, including after a seek
    // beyond the end.
    if (f.pos + bytes > f.data.size())
        f.data.resize(f.pos + bytes, '\0');
    std::memcpy(f.data.data() + f.pos, p, static_cast<size_t>(bytes));
    f.pos += bytes;
    f.dirty = true;
    return nmemb;
}

SAOffset seek(SAFile file, SAOffset offset, int whence)
{
    File& f = of(file);
    // Any other whence counts from the start. The position may end up past the data, where reads
    // return 0.
    const qint64 base = whence == SEEK_CUR ? f.pos : whence == SEEK_END ? f.data.size() : 0;
    f.pos = base + static_cast<qint64>(offset);
    return 0;
}

SAOffset tell(SAFile file) { return static_cast<SAOffset>(of(file).pos); }

// Nothing reaches disk before close, so a flush has nothing to do.
int flush(SAFile) { return 0; }

int close(SAFile file)
{
    std::unique_ptr<File> f(&of(file));
    // A table that was only read, or opened with "rb+" and never written, is not rewritten.
    if (!f->dirty)
        return 0;
    QFile out(f->path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(f->data) != f->data.size() || !out.flush()) {
        // Kept so DbfOutput::close can read it after DBFClose returns.
        closeFailure = util::write_failure(f->path, out, f->data.size());
        return -1;
    }
    return 0;
}

int remove(const char* name) { return std::remove(name); }

void error(const char*) {}

SAHooks hooks()
{
    SAHooks h;
    // Defaults are set first so any hook left unreplaced keeps shapelib's own.
    SASetupDefaultHooks(&h);
    h.FOpen = open;
    h.FRead = read;
    h.FWrite = write;
    h.FSeek = seek;
    h.FTell = tell;
    h.FFlush = flush;
    h.FClose = close;
    h.Remove = remove;
    h.Error = error;
    return h;
}

} // namespace memory_dbf

// A dBASE III table without memo fields through shapelib. Values arrive as text and are converted to
// the field's type: "C" the bytes in the file's code page, cut to the width; "D" a date written
// DD.MM.YYYY; "N" and "F" a number with "," or "." as decimal separator, written with the field's
// decimals (rounded half up on the decimal value, never through a binary double).
class DbfOutput : public RegistryOutput {
public:
    DbfOutput(const FormatCode& code, const QString& finalPath, const QString& tempPath, const QStringList& fields,
              const QStringList& types)
        : RegistryOutput(finalPath, tempPath), code_(code), fields_(fields)
    {
        // Checked before startTemp, which creates the temporary copy.
        const bool existed = QFile::exists(finalPath);
        startTemp(finalPath, tempPath);
        const QByteArray path = QFile::encodeName(tempPath);
        if (existed) {
            // The temporary copy is opened for update, so records are appended to the old table
            // and its field layout comes from the file; types are not used here.
            h_ = DBFOpenLL(path.constData(), "rb+", &hooks_);
            if (!h_)
                throw ExportError(QStringLiteral("Не удалось открыть таблицу DBF %1.").arg(finalPath));
        } else {
            create(path, types);
        }
        for (const QString& f : fields_) {
            // Names are cut like the ones create writes. A missing field gets -1, and the error is
            // raised only when writeRecord reaches its value.
            const QByteArray name = code_.encode(f).left(XBASE_FLDNAME_LEN_WRITE);
            index_.push_back(name.isEmpty() ? -1 : DBFGetFieldIndex(h_, name.constData()));
        }
    }

    ~DbfOutput() override
    {
        if (h_)
            DBFClose(h_);
    }

    void writeRecord(const QStringList& values) override
    {
        // The current record count used as the record index makes the writes append a new record.
        const int record = DBFGetRecordCount(h_);
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i >= fields_.size())
                throw ExportError(QStringLiteral("Для значения № %1 в списке полей нет имени поля DBF.").arg(i + 1));
            const int field = index_[static_cast<size_t>(i)];
            if (field < 0)
                throw ExportError(QStringLiteral("В таблице DBF %1 нет поля \"%2\".").arg(finalPath_, fields_[i]));
            const QByteArray raw = fieldValue(field, values[i]);
            if (!DBFWriteAttributeDirectly(h_, record, field, const_cast<char*>(raw.constData())))
                throw ExportError(QStringLiteral("Ошибка записи в таблицу DBF %1.").arg(finalPath_));
        }
    }

    void close() override
    {
        // Cleared first so a failure left by an earlier table on this thread is not thrown again.
        memory_dbf::closeFailure.clear();
        DBFClose(h_);
        // Nulled so the destructor does not close the table a second time.
        h_ = nullptr;
        if (!memory_dbf::closeFailure.isEmpty())
            throw ExportError(memory_dbf::closeFailure);
    }

private:
    void create(const QByteArray& path, const QStringList& types)
    {
        // The code page mark: 0x65 (DOS 866) or 0xC9 (Windows 1251).
        h_ = DBFCreateLL(path.constData(), code_.dos ? "LDID/101" : "LDID/201", &hooks_);
        if (!h_)
            throw ExportError(QStringLiteral("Не удалось создать таблицу DBF %1.").arg(finalPath_));
        for (qsizetype i = 0; i < fields_.size(); ++i) {
            if (i >= types.size())
                throw ExportError(QStringLiteral("Список типов полей короче списка полей (поле \"%1\").").arg(fields_[i]));
            const QString t = types[i];
            // A type is a letter with an optional number: "C30" is 30 characters, "N2" is 20 wide
            // with 2 decimals, and "D" is 8 wide with any number ignored.
            const char type = t.isEmpty() ? '\0' : t[0].toLatin1();
            int number = 0;
            if (t.size() > 1) {
                bool ok = false;
                number = t.mid(1).trimmed().toInt(&ok);
                if (!ok || number < 0)
                    throw ExportError(QStringLiteral("Тип поля \"%1\" задан неверно: \"%2\".").arg(fields_[i], t));
            }
            const QByteArray name = code_.encode(fields_[i]);
            int r = 0;
            switch (type) {
            // Character width is capped at 254; no number, or 0, gives 254.
            case 'C': r = DBFAddNativeFieldType(h_, name.constData(), 'C', number > 0 ? qMin(number, 254) : 254, 0); break;
            case 'D': r = DBFAddNativeFieldType(h_, name.constData(), 'D', 8, 0); break;
            case 'F': r = DBFAddNativeFieldType(h_, name.constData(), 'F', 20, qMin(number, 15)); break;
            case 'N': r = DBFAddNativeFieldType(h_, name.constData(), 'N', 20, qMin(number, 15)); break;
            // An empty or unknown type creates no field, so a later value for that name throws in
            // writeRecord.
            default: continue; // another type letter creates no field
            }
            if (r < 0)
                throw ExportError(QStringLiteral("Не удалось создать поле \"%1\" таблицы DBF %2.").arg(fields_[i], finalPath_));
        }
    }

    QByteArray fieldValue(int field, const QString& value) const
    {
        int width = 0, decimals = 0;
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        // Width and decimals come from the table itself, so an existing table's layout governs the
        // output.
        DBFGetFieldInfo(h_, field, name, &width, &decimals);
        const char type = DBFGetNativeFieldType(h_, field);
        const QString v = value.trimmed();
        if (type == 'D') {
            if (v.isEmpty())
                return QByteArray();
            // The first 10 characters are read as dd.MM.yyyy so that trailing time text is
            // ignored; failing that, the whole value is read as yyyyMMdd.
            QDate d = QDate::fromString(v.left(10), QStringLiteral("dd.MM.yyyy"));
            if (!d.isValid())
                d = QDate::fromString(v, QStringLiteral("yyyyMMdd"));
            if (!d.isValid())
                throw ExportError(QStringLiteral("Значение \"%1\" поля %2 не является датой.").arg(value, QString::fromLatin1(name)));
            return d.toString(QStringLiteral("yyyyMMdd")).toLatin1();
        }
        if (type == 'N' || type == 'F') {
            if (v.isEmpty())
                return QByteArray();
            // The comma becomes a dot, and the result is the value scaled to `decimals` places.
            // For example, "12,345" with 2 decimals scales to 1235 and is written as "12.35",
            // right-justified to the field width.
            const auto scaled = decimal_scaled(QString(v).replace(QLatin1Char(','), QLatin1Char('.')), decimals);
            if (!scaled)
                throw ExportError(QStringLiteral("Значение \"%1\" поля %2 не является числом.").arg(value, QString::fromLatin1(name)));
            // The sign is handled separately because integer division loses it on fractions: a
            // scaled -5 with 2 decimals would give 0 for the integer part, while this path writes
            // "-0.05".
            const qint64 a = *scaled < 0 ? -*scaled : *scaled;
            QString text = QString::number(a / power_of_ten(decimals));
            if (decimals > 0)
                text += QLatin1Char('.') + QStringLiteral("%1").arg(a % power_of_ten(decimals), decimals, 10, QLatin1Char('0'));
            if (*scaled < 0)
                text.prepend(QLatin1Char('-'));
            // A value wider than the field, sign included, throws instead of losing digits.
            if (text.size() > width)
                throw ExportError(QStringLiteral("Значение \"%1\" не помещается в поле %2.").arg(value, QString::fromLatin1(name)));
            return text.rightJustified(width, QLatin1Char(' ')).toLatin1();
        }
        QByteArray raw = code_.encode(value);
        // NUL bytes become spaces so the field text holds no NUL.
        raw.replace('\0', ' ');
        // The value is cut to the field width in bytes.
        return raw.left(width);
    }

    SAHooks hooks_ = memory_dbf::hooks();
    FormatCode code_;
    QStringList fields_;
    std::vector<int> index_;
    DBFHandle h_ = nullptr;
};

} // namespace

RegistryOutput::RegistryOutput(QString finalPath, QString tempPath)
    : finalPath_(std::move(finalPath)), tempPath_(std::move(tempPath))
{
}

RegistryOutput::~RegistryOutput()
{
    // Before publish, the temporary file is discarded and the final file is left as it was.
    if (!published_)
        QFile::remove(tempPath_);
}

std::unique_ptr<RegistryOutput> RegistryOutput::open(const FormatCode& code, const QString& finalPath,
                                                     const QString& tempPath, const QStringList& fields,
                                                     const QStringList& types)
{
    // Text formats take the field list as line labels and ignore types.
    if (code.kind == FormatCode::Kind::Dbf)
        return std::unique_ptr<RegistryOutput>(new DbfOutput(code, finalPath, tempPath, fields, types));
    return std::unique_ptr<RegistryOutput>(new TextOutput(code, finalPath, tempPath, fields));
}

void RegistryOutput::sync()
{
    // An empty string from sync_to_disk means the data reached the disk; any other text is the
    // reason it did not.
    const QString why = util::sync_to_disk(tempPath_);
    if (!why.isEmpty())
        throw ExportError(why);
}

void RegistryOutput::publish()
{
    // The file is booked: from here on the temporary file is never removed, so a rename that fails
    // leaves it for the next run to finish.
    published_ = true;
    replace_file(tempPath_, finalPath_);
}

void replace_file(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw ExportError(QStringLiteral("Не удалось переименовать файл %1 в %2: %3").arg(from, to, errnoText()));
}

} // namespace kvp::exporting
