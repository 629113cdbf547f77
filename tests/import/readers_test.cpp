/*
 * Tests the import readers: DBF records, .xls and .xlsx sheets opened through open_rows, the text
 * given to numbers and serial dates, the messages for damaged files, and the provider table
 * layouts. Each fixture test writes its input files into its own temporary directory, using the
 * helpers write_dbf, write_workbook, cut_dbf and sheets. read_all drains a RowSource by calling
 * next until it returns false. read_error does the same but returns the ReadError text instead.
 * records_of flattens a ProviderTable into string lists whose first element is the record's row
 * number.
 */
#include "import/dbf_reader.h"
#include "import/provider_format.h"
#include "import/row_source.h"
#include "import_files.h"
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

using namespace kvp::import;

// These PrintTo overloads sit in Qt's namespace so that gtest's lookup finds them for QString and
// QStringList, and failed expectations then print readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// Cells are joined with '|', so {"a","b"} prints as [a|b].
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QLatin1Char('|')).toStdString() << ']'; }
QT_END_NAMESPACE

namespace {

// One Row is reused across calls, and only its cells are copied out, in the order the source
// yields them.
std::vector<QStringList> read_all(RowSource& src)
{
    std::vector<QStringList> rows;
    Row row;
    while (src.next(row))
        rows.push_back(row.cells);
    return rows;
}

// Returns an empty string when the file opens and reads through. Only ReadError is caught, so any
// other exception still fails the test.
QString read_error(const QString& path)
{
    try {
        auto src = open_rows(path);
        read_all(*src);
    } catch (const ReadError& e) {
        return e.text();
    }
    return QString();
}

class ReadersTest : public ::testing::Test {
protected:
    // Each test gets a fresh QTemporaryDir, and the files in it go away when the fixture is
    // destroyed.
    QString file(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

TEST(NumberText, AsTheSpreadsheetShowsIt)
{
    const std::vector<std::pair<double, const char*>> cases = {
        {12.0, "12"}, {-3.0, "-3"}, {0.0, "0"}, {12.5, "12.5"}, {0.1 + 0.2, "0.30000000000000004"}, {0.3, "0.3"},
        {92401000000.0, "92401000000"}, {1e20, "100000000000000000000"}, {1.5e-7, "0.00000015"}};
    // The 0.1 + 0.2 case shows that number_text keeps every digit needed to round-trip and does
    // not shorten the value to 0.3. The 1e20 and 1.5e-7 cases show it never uses an exponent.
    for (const auto& [value, text] : cases)
        EXPECT_EQ(number_text(value), QString::fromLatin1(text)) << text;
    // Serial 45658 is 01.01.2025. The .5 fraction adds 12:00:00, and a whole day gets no time
    // part.
    EXPECT_EQ(serial_date_text(45658.0), QStringLiteral("01.01.2025"));
    EXPECT_EQ(serial_date_text(45658.5), QStringLiteral("01.01.2025 12:00:00"));
}

// Every field type and a deleted record, compared with what an independent reader makes of the file.
TEST_F(ReadersTest, DbfGivesTheRecordsDbfreadReads)
{
    const QString path = file(QStringLiteral("data.dbf"));
    // The last argument {1} marks record index 1, the "удаленная" row, as deleted, which is why it
    // is missing from the expected rows.
    write_dbf(path, {{"NAME", 'C', 30}, {"SUM", 'N', 12, 2}, {"QTY", 'N', 8}, {"DAY", 'D', 8}, {"CODE", 'C', 13}},
              {{QStringLiteral("Ёлкин Пётр №1"), QStringLiteral("1234.5"), QStringLiteral("7"), QStringLiteral("20250131"),
                QStringLiteral("1600000100000")},
               {QStringLiteral("удаленная"), QStringLiteral("1"), QStringLiteral("1"), QString(), QString()},
               {QStringLiteral("  с пробелами  "), QStringLiteral("-0.25"), QString(), QString(), QStringLiteral("x")}},
              {1});
    DbfReader src(path, true);
    EXPECT_EQ(src.markedCodePage(), 866);
    EXPECT_EQ(src.columnCount(), 5);
    // lastRow counts the deleted record too, giving 3, while read_all yields only 2 rows.
    EXPECT_EQ(src.lastRow(), 3);
    const auto rows = read_all(src);
    // Trailing blanks of a character field are dropped and leading ones kept, so "  с пробелами  "
    // becomes "  с пробелами". The date 20250131 is shown as 31.01.2025, and empty fields come
    // back as empty strings.
    const std::vector<QStringList> expected = {
        {QStringLiteral("Ёлкин Пётр №1"), QStringLiteral("1234.5"), QStringLiteral("7"), QStringLiteral("31.01.2025"),
         QStringLiteral("1600000100000")},
        {QStringLiteral("  с пробелами"), QStringLiteral("-0.25"), QString(), QString(), QStringLiteral("x")}};
    EXPECT_EQ(rows, expected);
    const QJsonArray theirs = QJsonDocument::fromJson(sheets({QStringLiteral("dbf"), path})).array();
    ASSERT_EQ(theirs.size(), qsizetype(rows.size()));
    // Both sides are trimmed so padding does not count. The inner bound is the other reader's row
    // length.
    for (qsizetype r = 0; r < theirs.size(); ++r)
        for (qsizetype c = 0; c < theirs[r].toArray().size(); ++c)
            EXPECT_EQ(rows[size_t(r)][c].trimmed(), theirs[r].toArray()[c].toString().trimmed()) << r << ":" << c;
}

// One content as .xls and as .xlsx: the same cells, whatever the format.
TEST_F(ReadersTest, WorkbooksShowCellsAsTheSpreadsheetDoes)
{
    const QByteArray spec = R"([[
        ["Счет", "ФИО", "Сумма", "Дата", "Код"],
        [{"number": 12345, "format": "00000000"}, "Иванов Иван", 1234.5, {"date": "2025-01-31"}, 92401000000],
        [],
        [7, "Петров", 0.1, {"date": "1999-12-01"}, 12.0]
      ], [["второй лист"]]])";
    for (const char* kind : {"xls", "xlsx"}) {
        SCOPED_TRACE(kind);
        const QString path = file(QStringLiteral("book.") + QLatin1String(kind));
        write_workbook(QLatin1String(kind), path, spec);
        auto src = open_rows(path);
        EXPECT_EQ(src->sheetCount(), 2);
        // lastRow is 4 because it includes the empty third row, but next skips that row, so the
        // row numbers read are 1, 2 and 4.
        EXPECT_EQ(src->lastRow(), 4);
        std::vector<QStringList> rows;
        std::vector<qint64> numbers;
        Row row;
        while (src->next(row)) {
            rows.push_back(row.cells);
            numbers.push_back(row.number);
        }
        // freexl shows no formats: the key loses its zero padding in .xls only
        const QString key = QLatin1String(kind) == QLatin1String("xls") ? QStringLiteral("12345") : QStringLiteral("00012345");
        const std::vector<QStringList> expected = {
            {QStringLiteral("Счет"), QStringLiteral("ФИО"), QStringLiteral("Сумма"), QStringLiteral("Дата"), QStringLiteral("Код")},
            {key, QStringLiteral("Иванов Иван"), QStringLiteral("1234.5"), QStringLiteral("31.01.2025"), QStringLiteral("92401000000")},
            {QStringLiteral("7"), QStringLiteral("Петров"), QStringLiteral("0.1"), QStringLiteral("01.12.1999"), QStringLiteral("12")}};
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(numbers, (std::vector<qint64>{1, 2, 4}));
        // After selectSheet(1), reading starts again from the second sheet's first row.
        src->selectSheet(1);
        EXPECT_EQ(read_all(*src), (std::vector<QStringList>{{QStringLiteral("второй лист")}}));
    }
}

// A long one-sheet .xlsx is streamed to its last row.
TEST_F(ReadersTest, LongXlsxSheetIsReadWhole)
{
    const QString path = file(QStringLiteral("long.xlsx"));
    // Here sheets writes a one-sheet .xlsx of 70000 rows, each with three cells, the first being
    // the row number.
    sheets({QStringLiteral("xlsx-rows"), path, QStringLiteral("70000")});
    auto src = open_rows(path);
    EXPECT_EQ(src->lastRow(), 70000);
    Row row;
    qint64 n = 0;
    while (src->next(row)) {
        ++n;
        // ASSERT stops the loop at the first mismatch rather than reporting every later row.
        ASSERT_EQ(row.number, n);
        ASSERT_EQ(row.cell(0), QString::number(n));
    }
    EXPECT_EQ(n, 70000);
    // next returning false leaves the last row read in row, so the final row's cells can still be
    // checked here.
    EXPECT_EQ(row.cells, (QStringList{QStringLiteral("70000"), QStringLiteral("92000070000"), QStringLiteral("Строка 70000")}));
}

// Damaged files are refused with a sentence naming them, never read as fewer rows.
TEST_F(ReadersTest, DamagedFilesAreRefused)
{
    const QString dbf = file(QStringLiteral("cut.dbf"));
    write_dbf(dbf, {{"NAME", 'C', 20}}, {{QStringLiteral("a")}, {QStringLiteral("b")}, {QStringLiteral("c")}});
    // cut_dbf leaves 2 whole records while the header still says 3, as the expected message
    // states.
    cut_dbf(dbf, 2);

    const QString xls = file(QStringLiteral("broken.xls"));
    {
        QFile f(xls);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is not empty, unlike empty.xls, but cannot be read as a workbook, so it gets
        // the other .xls message.
        f.write(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(3000, 'x'));
    }
    const QString xlsx = file(QStringLiteral("cut.xlsx"));
    sheets({QStringLiteral("xlsx-rows"), xlsx, QStringLiteral("2000")});
    {
        QFile f(xlsx);
        // Halving the size cuts the zip archive, which gives the "архив поврежден" message.
        ASSERT_TRUE(f.resize(f.size() / 2));
    }
    const QString empty = file(QStringLiteral("empty.xls"));
    // The temporary QFile closes when it goes out of scope, leaving a zero-byte file.
    QFile(empty).open(QIODevice::WriteOnly);

    const std::vector<std::pair<QString, QString>> cases = {
        {dbf, QStringLiteral("файл cut.dbf короче, чем сказано в его заголовке (записей 3, целиком в файле 2)")},
        {xls, QStringLiteral("файл broken.xls не читается как книга Excel (.xls)")},
        {xlsx, QStringLiteral("файл cut.xlsx не читается как книга Excel (.xlsx): архив поврежден")},
        {empty, QStringLiteral("файл empty.xls не читается как книга Excel: он пуст или поврежден")},
    };
    for (const auto& [path, text] : cases)
        EXPECT_TRUE(read_error(path).startsWith(text)) << read_error(path).toStdString();
}

} // namespace

// Provider files as records: text lines split into fields, and the three spreadsheet layouts.
namespace {

std::vector<QStringList> records_of(const QString& path, const QString& code, int keyColumn = 0)
{
    std::vector<QStringList> out;
    const ProviderTable t = read_provider_table(path, ProviderFormatCode::parse(code), keyColumn);
    for (size_t i = 0; i < t.size(); ++i)
        out.push_back(QStringList{QString::number(t.number(i))} + t.row(i).cells);
    return out;
}

} // namespace

TEST_F(ReadersTest, ProviderTextLinesBecomeFields)
{
    const QString path = file(QStringLiteral("lines.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 866 text; "," is a separator too; the line starting with the separator has an empty first field;
    // later short lines add nothing; pieces beyond the first line's count are dropped
    f.write(kvp::util::to_dos_text(QStringLiteral("# заголовок\r\n\r\nа;б,в\r\n;Мира\r\n#\r\n\r\nг;д;е;ж\r\n")));
    f.close();
    EXPECT_EQ(records_of(path, QStringLiteral("td;,")),
              (std::vector<QStringList>{{"3", "а", "б", "в"}, {"4", "", "Мира"}, {"7", "г", "д", "е"}}));
}

TEST_F(ReadersTest, ProviderSheetLayouts)
{
    const QString path = file(QStringLiteral("layout.xlsx"));
    write_workbook(QStringLiteral("xlsx"), path, QJsonDocument::fromJson(R"([[
        ["Абоненты"],
        ["12345 Иванов И.И.", "x", "y", "100,5"],
        [null, "Улица"],
        ["12346 Петров", "a", "b", "7", "e", "f", "g"],
        ["Итого"],
        [12347, "z"]
    ]])").toJson());
    // Under "y", a leading number in the first cell is split off as the key, as in "12345 Иванов
    // И.И." becoming 12345 and "Иванов И.И.". Column 3 follows, and is empty in row 6. Rows with
    // no key, such as "Абоненты", the null row and "Итого", give no record.
    EXPECT_EQ(records_of(path, QStringLiteral("y")),
              (std::vector<QStringList>{{"2", "12345", "Иванов И.И.", "100,5"}, {"4", "12346", "Петров", "7"}, {"6", "12347", "", ""}}));
    // "z": a record of a row and the next one (the next row even when empty), the key in column 1
    EXPECT_EQ(records_of(path, QStringLiteral("z")),
              (std::vector<QStringList>{{"2", "12345 Иванов И.И.", "x", "y", "100,5", "", "", "", "Улица", "", "", "", ""},
                                        {"4", "12346 Петров", "a", "b", "7", "e", "f", "Итого", "", "", "", "", ""},
                                        {"6", "12347", "z", "", "", "", "", "", "", "", "", "", ""}}));
    // "x": the key column of the field map; rows without a digit there are skipped
    EXPECT_EQ(records_of(path, QStringLiteral("x"), 3).size(), 2u);
}
