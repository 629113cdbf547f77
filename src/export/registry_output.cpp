#include "export/registry_output.h"
#include "export/export_error.h"
#include "util/file_write.h"
#include "util/money.h"
#include <QDate>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <shapefil.h>
#include "export/namespaces.h"

namespace kvp::exporting {

namespace {

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Starts the temporary file as a copy of the final one when that exists.
void startTemp(const QString& finalPath, const QString& tempPath)
{
    QFile::remove(tempPath);
    if (QFile::exists(finalPath) && !QFile::copy(finalPath, tempPath))
        throw ExportError(QStringLiteral("Не удалось скопировать файл %1 во временный файл %2.").arg(finalPath, tempPath));
}

class TextOutput : public RegistryOutput {
public:
    TextOutput(const FormatCode& code, const QString& finalPath, const QString& tempPath, const QStringList& labels)
        : RegistryOutput(finalPath, tempPath), code_(code), file_(tempPath)
    {
        for (const QString& l : labels)
            labels_ << code_.encode(l);
        if (code_.separator)
            separator_ = code_.encode(QString(*code_.separator));
        startTemp(finalPath, tempPath);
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

    void writeText(const QString& text) override { buffer_ += code_.encode(text); }

    void close() override
    {
        flush();
        if (!file_.flush())
            throw ExportError(QStringLiteral("Ошибка записи файла %1: %2").arg(tempPath_, file_.errorString()));
        file_.close();
    }

private:
    void flushIfLarge()
    {
        if (buffer_.size() > (1 << 20))
            flush();
    }
    void flush()
    {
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
        const bool existed = QFile::exists(finalPath);
        startTemp(finalPath, tempPath);
        const QByteArray path = QFile::encodeName(tempPath);
        if (existed) {
            h_ = DBFOpen(path.constData(), "rb+");
            if (!h_)
                throw ExportError(QStringLiteral("Не удалось открыть таблицу DBF %1.").arg(finalPath));
        } else {
            create(path, types);
        }
        for (const QString& f : fields_) {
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
        DBFClose(h_);
        h_ = nullptr;
    }

private:
    void create(const QByteArray& path, const QStringList& types)
    {
        // The code page mark: 0x65 (DOS 866) or 0xC9 (Windows 1251).
        h_ = DBFCreateEx(path.constData(), code_.dos ? "LDID/101" : "LDID/201");
        if (!h_)
            throw ExportError(QStringLiteral("Не удалось создать таблицу DBF %1.").arg(finalPath_));
        for (qsizetype i = 0; i < fields_.size(); ++i) {
            if (i >= types.size())
                throw ExportError(QStringLiteral("Список типов полей короче списка полей (поле \"%1\").").arg(fields_[i]));
            const QString t = types[i];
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
            case 'C': r = DBFAddNativeFieldType(h_, name.constData(), 'C', number > 0 ? qMin(number, 254) : 254, 0); break;
            case 'D': r = DBFAddNativeFieldType(h_, name.constData(), 'D', 8, 0); break;
            case 'F': r = DBFAddNativeFieldType(h_, name.constData(), 'F', 20, qMin(number, 15)); break;
            case 'N': r = DBFAddNativeFieldType(h_, name.constData(), 'N', 20, qMin(number, 15)); break;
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
        DBFGetFieldInfo(h_, field, name, &width, &decimals);
        const char type = DBFGetNativeFieldType(h_, field);
        const QString v = value.trimmed();
        if (type == 'D') {
            if (v.isEmpty())
                return QByteArray();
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
            const auto scaled = decimal_scaled(QString(v).replace(QLatin1Char(','), QLatin1Char('.')), decimals);
            if (!scaled)
                throw ExportError(QStringLiteral("Значение \"%1\" поля %2 не является числом.").arg(value, QString::fromLatin1(name)));
            const qint64 a = *scaled < 0 ? -*scaled : *scaled;
            QString text = QString::number(a / power_of_ten(decimals));
            if (decimals > 0)
                text += QLatin1Char('.') + QStringLiteral("%1").arg(a % power_of_ten(decimals), decimals, 10, QLatin1Char('0'));
            if (*scaled < 0)
                text.prepend(QLatin1Char('-'));
            if (text.size() > width)
                throw ExportError(QStringLiteral("Значение \"%1\" не помещается в поле %2.").arg(value, QString::fromLatin1(name)));
            return text.rightJustified(width, QLatin1Char(' ')).toLatin1();
        }
        QByteArray raw = code_.encode(value);
        raw.replace('\0', ' ');
        return raw.left(width);
    }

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
    if (!published_)
        QFile::remove(tempPath_);
}

std::unique_ptr<RegistryOutput> RegistryOutput::open(const FormatCode& code, const QString& finalPath,
                                                     const QString& tempPath, const QStringList& fields,
                                                     const QStringList& types)
{
    if (code.kind == FormatCode::Kind::Dbf)
        return std::unique_ptr<RegistryOutput>(new DbfOutput(code, finalPath, tempPath, fields, types));
    return std::unique_ptr<RegistryOutput>(new TextOutput(code, finalPath, tempPath, fields));
}

void RegistryOutput::sync()
{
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
