#pragma once
// Data files for the reader and directory import tests: DBF tables written through shapelib with the
// code page 866 mark, workbooks written and counted by sheets.py (xlwt, openpyxl, xlrd, dbfread of
// Debian's Python).
#include "kvp_source_dir.h"
#include "util/codepage.h"
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <set>
#include <shapefil.h>

struct DbfField {
    const char* name;
    char type; // 'C', 'N', 'D'
    int width;
    int decimals = 0;
};

// Writes a DBF table marked as code page 866; texts are written in 866, `deleted` records are marked.
inline void write_dbf(const QString& path, const std::vector<DbfField>& fields, const std::vector<QStringList>& records,
                      const std::set<int>& deleted = {})
{
    // shapelib names what it creates "*.dbf": the table is made under such a name and renamed
    QFile::remove(path);
    const QString made = path + QStringLiteral(".new.dbf");
    QFile::remove(made);
    DBFHandle h = DBFCreateEx(QFile::encodeName(made).constData(), "LDID/101");
    ASSERT_NE(h, nullptr) << path.toStdString();
    for (const DbfField& f : fields)
        ASSERT_GE(DBFAddNativeFieldType(h, f.name, f.type, f.width, f.decimals), 0);
    for (size_t r = 0; r < records.size(); ++r) {
        for (size_t i = 0; i < fields.size(); ++i) {
            const QString v = i < size_t(records[r].size()) ? records[r][int(i)] : QString();
            if (v.isEmpty()) {
                DBFWriteNULLAttribute(h, int(r), int(i));
                continue;
            }
            if (fields[i].type == 'N') {
                DBFWriteDoubleAttribute(h, int(r), int(i), v.toDouble());
            } else {
                QByteArray bytes = kvp::util::to_dos_text(v).leftJustified(fields[i].width, ' ', true);
                DBFWriteAttributeDirectly(h, int(r), int(i), bytes.data());
            }
        }
        if (deleted.count(int(r)))
            DBFMarkRecordDeleted(h, int(r), 1);
    }
    DBFClose(h);
    ASSERT_TRUE(QFile::rename(made, path));
}

// Cuts a DBF after its first `records` records (the header still counts them all).
inline void cut_dbf(const QString& path, int records)
{
    DBFHandle h = DBFOpen(QFile::encodeName(path).constData(), "rb");
    ASSERT_NE(h, nullptr);
    const qint64 size = qint64(h->nHeaderLength) + qint64(records) * h->nRecordLength + h->nRecordLength / 2;
    DBFClose(h);
    QFile f(path);
    ASSERT_TRUE(f.resize(size));
}

inline QString sheets_script() { return QStringLiteral(KVP_SOURCE_DIR "/tests/import/sheets.py"); }

// Runs sheets.py with Debian's interpreter; its standard output.
inline QByteArray sheets(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{sheets_script()} + args);
    p.waitForFinished(300000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Writes a workbook (`kind` "xls" or "xlsx") from a JSON list of sheets of rows.
inline void write_workbook(const QString& kind, const QString& path, const QByteArray& specJson)
{
    QTemporaryFile spec;
    ASSERT_TRUE(spec.open());
    spec.write(specJson);
    spec.flush();
    sheets({kind, path, spec.fileName()});
}
