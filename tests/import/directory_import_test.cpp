/*
 * Tests the directory import commands end to end against a private copy of the demo database. Each
 * test writes its input files (DBF tables through write_dbf, workbooks through the sheets helper)
 * into a temporary folder. It then runs a menu item through the command registry, with scripted
 * dialogs picking the file, and checks the messages shown, the table contents, the log lines and
 * the listsChanged notices. Failure cases always compare the old rows before and after, to show
 * that a refused or broken load leaves the directory as it was. The last test starts this same
 * binary as a child process that raises SIGKILL part-way through a street load, then reattaches
 * and checks that nothing changed.
 */
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "import/directory_import.h"
#include "import/directory_import_commands.h"
#include "import_files.h"
#include "test_database.h"
#include "test_doubles.h"
#include "util/log.h"
#include "util/progress.h"
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <ostream>

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::import;
using namespace kvp::util;

// PrintTo is declared inside Qt's namespace so that argument-dependent lookup lets gtest print
// QString values as quoted text in failed expectations, instead of as raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The field layouts of the published files: a bank directory of 24 fields (city 8, name 11, BIK 13,
// correspondent account 24), a sanctions list of 15 (name 4, address 9, birth date 15), the address
// tables of 7 (name 1, abbreviation 2, code 3, postcode 4, OKATO 7).
std::vector<DbfField> bank_fields()
{
    std::vector<DbfField> f;
    // All 24 fields are character fields of width 45; their order sets the one-based field numbers
    // the layout comment above refers to.
    static const char* names[] = {"REAL", "PZN", "UER", "RGN", "IND", "TNP", "NNP", "NNP2", "ADR", "RKC", "NAMEP",
                                  "NAMEN", "NEWNUM", "NEWKS", "PERMFO", "SROK", "AT1", "AT2", "TELEF", "REGN", "OKPO",
                                  "DT_IZM", "CKS", "KSNP"};
    for (const char* n : names)
        f.push_back({n, 'C', 45});
    // Index 23 is field 24, the correspondent account, narrowed to 30 characters; the failed-load
    // test fills exactly 30 nines here, which the file holds but the database column refuses.
    f[23].width = 30;
    return f;
}

// Returns one bank record of 24 empty values, with the four given values at zero-based indexes 7,
// 10, 12 and 23, which are fields 8, 11, 13 and 24 of the layout.
QStringList bank(const QString& city, const QString& name, const QString& bik, const QString& account)
{
    QStringList r;
    for (int i = 0; i < 24; ++i)
        r << QString();
    r[7] = city;
    r[10] = name;
    r[12] = bik;
    r[23] = account;
    return r;
}

// Builds 15 character fields of width 60 first and names them afterwards; the names array must
// keep exactly 15 entries to match the loop bounds.
std::vector<DbfField> list_fields()
{
    std::vector<DbfField> f;
    for (int i = 0; i < 15; ++i)
        f.push_back({nullptr, 'C', 60});
    static const char* names[] = {"ID", "TU", "KD", "NAMEU", "DESC", "KODCR", "KODCN", "AMR", "ADRESS", "KD2", "SD",
                                  "RG", "ND", "VD", "GR"};
    for (int i = 0; i < 15; ++i)
        f[size_t(i)].name = names[i];
    return f;
}

// Returns one 15-value sanctions record, with the name at index 3, the address at 8 and the birth
// date at 14, matching fields 4, 9 and 15.
QStringList person(const QString& name, const QString& address, const QString& born)
{
    QStringList r;
    for (int i = 0; i < 15; ++i)
        r << QString();
    // Every record gets the same ID "1", and the sanctions test still expects all named records to
    // load, so the import does not reject repeated IDs.
    r[0] = QStringLiteral("1");
    r[3] = name;
    r[8] = address;
    r[14] = born;
    return r;
}

// INDEX is 10 characters wide, so a file can carry a seven-character postcode that the street
// table's column refuses; the address test uses exactly that to force a failure mid-load.
std::vector<DbfField> address_fields()
{
    return {{"NAME", 'C', 40}, {"SOCR", 'C', 10}, {"CODE", 'C', 17}, {"INDEX", 'C', 10}, {"GNINMB", 'C', 4},
            {"UNO", 'C', 4}, {"OCATD", 'C', 11}};
}

// A private copy of the demo database, the directory commands wired as the program wires them, a log and
// a clock of the test's own.
class DirectoryImportTest : public ::testing::Test {
protected:
    // Each test gets its own database copy, a log inside the temporary folder, a work folder
    // pointing there, and the import commands installed in the registry before any menu item is
    // run.
    void SetUp() override
    {
        // The static counter gives every test a distinct copy file name, so copies made for
        // different tests in one process never overwrite each other.
        static int n = 0;
        path_ = TestDatabase::shared(true).freshCopy(QStringLiteral("directories_%1.fdb").arg(++n));
        db.attach(path_, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        log = std::make_unique<Log>(dir.filePath(QStringLiteral("log")));
        ws.work_folder = dir.path();
        commands = std::make_unique<DirectoryImportCommands>(ws, db, *log, clock, dialogs, progress, notices);
        commands->install(registry);
    }

    // Every input file and the log live under the temporary folder, which is removed with the
    // fixture.
    QString file(const QString& name) const { return dir.filePath(name); }

    // Returns the first column of the first row as text; count builds its query on top of it.
    QString value(const QString& sql, const QVariantMap& params = {}) { return first_value(db, sql, params); }
    int count(const QString& table) { return value(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }

    // Reads the log file for the log's current day, decodes it as cp1251 and keeps the non-empty
    // lines; if the file cannot be opened, it returns an empty list.
    QStringList logLines() const
    {
        QFile f(log->todayFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        // Drops a fixed nine-character prefix from each line, so tests compare only the message
        // text.
        for (const QString& l : cp1251::decode(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << l.mid(9).trimmed();
        return lines;
    }

    // Runs a menu item with `chosen` as the file the person picks; the messages it showed.
    QStringList run(const char* item, const QString& chosen)
    {
        // Clearing first makes messages, questions and filters reflect only this run; an empty
        // chosen path is what the first test treats as cancelling the dialog.
        dialogs.clear();
        dialogs.files.push_back(chosen);
        registry.run(QString::fromLatin1(item));
        return dialogs.messages;
    }

    // Writes three banks; the first has BIK 049205999, which demo payees in ORGN use, so the
    // rename test has rows to update.
    void writeBanks(const QString& path)
    {
        write_dbf(path, bank_fields(),
                  {bank(QStringLiteral("КАЗАНЬ"), QStringLiteral("ПАО \"НОВЫЙ ДЕМОБАНК\""), QStringLiteral("049205999"),
                        QStringLiteral("30101810000000000998")),
                   bank(QStringLiteral("МОСКВА"), QStringLiteral("АО \"СТОЛИЧНЫЙ\""), QStringLiteral("044525001"),
                        QStringLiteral("30101810400000000001")),
                   bank(QStringLiteral("САМАРА"), QStringLiteral("ВОЛГА-БАНК"), QStringLiteral("043601002"),
                        QStringLiteral("30101810200000000002"))});
    }

    // Declared first so it is destroyed last, after the log that writes into it.
    QTemporaryDir dir;
    QString path_;
    Database db;
    std::unique_ptr<Log> log;
    // Sanctions files without a usable date in their name are dated by this clock's day.
    ManualClock clock{QDateTime(QDate(2025, 6, 10), QTime(10, 0))};
    ScriptedDialogs dialogs;
    SilentProgress progress;
    Notices notices;
    WorkingState ws;
    // Declared after dialogs, which it takes by reference; commands is declared last because its
    // constructor takes references to the members before it.
    CommandRegistry registry{dialogs};
    std::unique_ptr<DirectoryImportCommands> commands;
};

// Each command opens the shared dialog on its own entry; cancelling it changes nothing.
TEST_F(DirectoryImportTest, EachCommandOpensTheSharedDialogOnItsEntry)
{
    // Cancelled runs must emit no listsChanged signal at all.
    QSignalSpy lists(&notices, &Notices::listsChanged);
    const std::vector<std::pair<const char*, const char*>> cases = {
        {menu::ImportBanks, "Справочник банков (bnkseek.dbf)"},
        {menu::ImportKladr, "Справочник kladr (kladr.dbf)"},
        {menu::ImportTerrorists, "Справочник террористов (*.dbf)"},
        {menu::ImportOktmo, "Справочник ОКТМО (*.xls *.xlsx)"}};
    // Taken before the loop so the end can show that no cancelled run touched the bank table.
    const int banks = count(QStringLiteral("BNKSEEK"));
    for (const auto& [item, entry] : cases) {
        SCOPED_TRACE(item);
        EXPECT_TRUE(run(item, QString()).isEmpty());
        // run clears the dialogs, so each item must record exactly one question of its own.
        EXPECT_EQ(dialogs.questions.size(), 1);
        // Each command preselects its own entry, while the full filter string is the same
        // five-entry list for all four commands.
        EXPECT_EQ(dialogs.lastSelectedFilter, QString::fromUtf8(entry));
        EXPECT_EQ(dialogs.lastFilter, QStringLiteral("Справочник банков (bnkseek.dbf);;Справочник kladr (kladr.dbf);;"
                                                     "Справочник террористов (*.dbf);;Справочник ОКТМО (*.xls *.xlsx);;"
                                                     "Файл журнала (*.log)"));
    }
    EXPECT_EQ(lists.count(), 0);
    EXPECT_EQ(count(QStringLiteral("BNKSEEK")), banks);
}

TEST_F(DirectoryImportTest, BanksReplaceTheDirectoryAndRenamePayees)
{
    const int payees = value(QStringLiteral("SELECT COUNT(*) FROM ORGN WHERE BIK = '049205999'")).toInt();
    // Guards the rename check: with zero matching payees, the message and update checks below
    // would pass without proving anything.
    ASSERT_GT(payees, 0);
    QSignalSpy lists(&notices, &Notices::listsChanged);
    writeBanks(file(QStringLiteral("bnkseek.dbf")));
    const QStringList shown = run(menu::ImportBanks, file(QStringLiteral("bnkseek.dbf")));
    ASSERT_EQ(shown.size(), 1);
    // The message reports 3 banks, the number of records in the file, and how many payees had
    // their bank name rewritten.
    EXPECT_EQ(shown[0], QStringLiteral("Импортировано 3 банков.\nНазвание банка обновлено у получателей: %1.").arg(payees));
    EXPECT_EQ(lists.count(), 1);
    EXPECT_EQ(count(QStringLiteral("BNKSEEK")), 3);
    // The stored bank name is the file's name, then " Г. ", then the city; for example, ПАО "НОВЫЙ
    // ДЕМОБАНК" and КАЗАНЬ become ПАО "НОВЫЙ ДЕМОБАНК" Г. КАЗАНЬ.
    EXPECT_EQ(value(QStringLiteral("SELECT BANK || '|' || CACC FROM BNKSEEK WHERE BIK = '049205999'")),
              QStringLiteral("ПАО \"НОВЫЙ ДЕМОБАНК\" Г. КАЗАНЬ|30101810000000000998"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM ORGN WHERE BIK = '049205999' AND BANK = 'ПАО \"НОВЫЙ ДЕМОБАНК\" Г. КАЗАНЬ'")).toInt(),
              payees);
    // A BIK that is not in the file is absent afterwards, so the load replaces the table rather
    // than merging into it.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM BNKSEEK WHERE BIK = '019205400'")).toInt(), 0);
}

// A file cut in the middle and a record the database refuses both leave the old directory whole.
TEST_F(DirectoryImportTest, FailedBankLoadLeavesTheOldDirectory)
{
    // Snapshot of the whole table as one sorted string, so both failures below can be compared
    // against it at once.
    const QString before = value(QStringLiteral("SELECT LIST(BIK || BANK, ';') FROM (SELECT BIK, BANK FROM BNKSEEK ORDER BY BIK)"));
    const QString payeeBank = value(QStringLiteral("SELECT FIRST 1 BANK FROM ORGN WHERE BIK = '049205999'"));
    const QString cut = file(QStringLiteral("bnkseek.dbf"));
    writeBanks(cut);
    // Truncates the file to two whole records while its header still says 3; the message reports
    // both numbers.
    cut_dbf(cut, 2);
    QStringList shown = run(menu::ImportBanks, cut);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("Импорт не удался: файл bnkseek.dbf короче, чем сказано в его заголовке (записей 3, "
                                       "целиком в файле 2). Справочник не изменен."));

    // Uses a subfolder so the file keeps the name bnkseek.dbf, which the expected message quotes.
    const QString longAccount = file(QStringLiteral("long/bnkseek.dbf"));
    QDir().mkpath(file(QStringLiteral("long")));
    write_dbf(longAccount, bank_fields(),
              {bank(QStringLiteral("КАЗАНЬ"), QStringLiteral("Б1"), QStringLiteral("049205999"), QStringLiteral("1")),
               bank(QStringLiteral("КАЗАНЬ"), QStringLiteral("Б2"), QStringLiteral("049205998"), QStringLiteral("2")),
               bank(QStringLiteral("КАЗАНЬ"), QStringLiteral("Б3"), QStringLiteral("049205997"), QString(30, QLatin1Char('9')))});
    // Records 1 and 2 are valid and only record 3 overflows the account column, so rows already
    // written must be rolled back for the table to stay as it was.
    shown = run(menu::ImportBanks, longAccount);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("Импорт не удался: запись 3 файла bnkseek.dbf не записана: слишком длинное значение: "
                                       "оно не помещается в поле базы данных. Справочник не изменен."));
    // Checked after both failures: the bank rows and the payee bank names both match the snapshot.
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(BIK || BANK, ';') FROM (SELECT BIK, BANK FROM BNKSEEK ORDER BY BIK)")), before);
    EXPECT_EQ(value(QStringLiteral("SELECT FIRST 1 BANK FROM ORGN WHERE BIK = '049205999'")), payeeBank);
}

// Files that are not the directory they are taken for are refused before anything is touched.
TEST_F(DirectoryImportTest, FilesOfAnotherLayoutAreRefused)
{
    // Inputs for the layout checks: a real bank file, a two-field table, a bank layout whose field
    // 13 is not a nine-digit BIK, and a sanctions layout with no records.
    writeBanks(file(QStringLiteral("bnkseek.dbf")));
    write_dbf(file(QStringLiteral("short.dbf")), {{"A", 'C', 10}, {"B", 'C', 10}}, {{QStringLiteral("x"), QStringLiteral("y")}});
    write_dbf(file(QStringLiteral("nobik.dbf")), bank_fields(),
              {bank(QStringLiteral("КАЗАНЬ"), QStringLiteral("Б"), QStringLiteral("БИК"), QString())});
    write_dbf(file(QStringLiteral("empty.dbf")), list_fields(), {});
    // Each case names the check that refuses the file: a BIK column found where names are
    // expected, fewer than 24 fields, no nine-digit BIKs, no records, or a DBF given where a
    // workbook is needed.
    const std::vector<std::tuple<const char*, const char*, QString>> cases = {
        {menu::ImportTerrorists, "bnkseek.dbf",
         QStringLiteral("Файл bnkseek.dbf не похож на справочник террористов: в поле 13 стоят БИК банков, это справочник банков.")},
        {menu::ImportBanks, "short.dbf",
         QStringLiteral("Файл short.dbf не похож на справочник банков: в нем 2 полей, а нужно не меньше 24.")},
        {menu::ImportBanks, "nobik.dbf", QStringLiteral("Файл nobik.dbf не похож на справочник банков: в поле 13 нет девятизначных БИК.")},
        {menu::ImportTerrorists, "empty.dbf", QStringLiteral("Файл empty.dbf не похож на справочник террористов: в нем нет записей.")},
        {menu::ImportOktmo, "bnkseek.dbf",
         QStringLiteral("Файл bnkseek.dbf не похож на справочник ОКТМО: это таблица DBF, а не книга Excel.")},
    };
    for (const auto& [item, name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(item, file(QString::fromLatin1(name))), QStringList{text});
    }
    // the demo's listed person is still screened
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM TERR WHERE FIO = 'Козлов Дмитрий Игоревич'")).toInt(), 1);
    // The bank table still holds the demo's 2 rows, since every refusal happens before any write.
    EXPECT_EQ(count(QStringLiteral("BNKSEEK")), 2);
}

TEST_F(DirectoryImportTest, SanctionsListIsDatedByItsFileName)
{
    // One record has no name and is counted as skipped; the record at index 4 is passed to
    // write_dbf in its own list and is neither loaded nor counted.
    const std::vector<QStringList> records = {
        person(QStringLiteral("ИВАНОВ ИВАН ИВАНОВИЧ"), QStringLiteral("Г. МОСКВА"), QStringLiteral("01.02.1970")),
        person(QStringLiteral("петров петр"), QString(), QStringLiteral("1980")),
        person(QString(), QStringLiteral("без имени"), QString()),
        person(QStringLiteral("СИДОРОВ А.Б."), QString(), QString()),
        person(QStringLiteral("УДАЛЕННЫЙ"), QString(), QString()),
        person(QStringLiteral("ОРЛОВ ОЛЕГ"), QStringLiteral("Казань"), QString())};
    // A name starting with six digits that form a valid day, month and two-digit year dates the
    // list; 310299 is not a valid day and month, so it falls back to the clock's day, like a name
    // without digits.
    const std::vector<std::pair<QString, QDate>> cases = {
        {QStringLiteral("150312_terr.dbf"), QDate(2012, 3, 15)},
        {QStringLiteral("list.dbf"), QDate(2025, 6, 10)},
        {QStringLiteral("310299.dbf"), QDate(2025, 6, 10)}};
    for (const auto& [name, date] : cases) {
        SCOPED_TRACE(name.toStdString());
        // Each case rewrites and reloads the same records, and TERR ends with exactly four names
        // each time, so a load replaces the list rather than appending to it.
        write_dbf(file(name), list_fields(), records, {4});
        EXPECT_EQ(run(menu::ImportTerrorists, file(name)),
                  QStringList{QStringLiteral("Импортировано 4 террористов.\nПропущено записей без ФИО: 1.")});
        // Names are stored with each word capitalized, e.g. "петров петр" becomes "Петров Петр",
        // while "СИДОРОВ А.Б." keeps its initials as "Сидоров А.Б.".
        EXPECT_EQ(value(QStringLiteral("SELECT LIST(FIO, ';') FROM (SELECT FIO FROM TERR ORDER BY FIO)")),
                  QStringLiteral("Иванов Иван Иванович;Орлов Олег;Петров Петр;Сидоров А.Б."));
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM TERR WHERE DT = :DT"), {{QStringLiteral("DT"), date}}).toInt(), 4);
        // The birth date and address are stored exactly as the file wrote them.
        EXPECT_EQ(value(QStringLiteral("SELECT BDATE || '|' || ADR FROM TERR WHERE FIO = 'Иванов Иван Иванович'")),
                  QStringLiteral("01.02.1970|Г. МОСКВА"));
    }
}

// The address directory takes KLADR and STREET from the chosen file's folder, names in any case, and
// replaces both tables together or neither.
TEST_F(DirectoryImportTest, AddressDirectoryReplacesSettlementsAndStreetsTogether)
{
    const QString folder = file(QStringLiteral("kladr"));
    QDir().mkpath(folder);
    write_dbf(folder + QStringLiteral("/KLADR.DBF"), address_fields(),
              {{QStringLiteral("Татарстан"), QStringLiteral("Респ"), QStringLiteral("1600000000000"), QString(), QString(),
                QString(), QStringLiteral("92000000000")},
               {QStringLiteral("Казань"), QStringLiteral("г"), QStringLiteral("1600000100000"), QStringLiteral("420000"),
                QString(), QString(), QStringLiteral("92401000000")}});
    std::vector<QStringList> streets;
    for (int i = 1; i <= 120; ++i) // streets are stored in batches: two whole ones and the rest
        streets.push_back({QStringLiteral("Новая %1-я").arg(i), QStringLiteral("ул"), QStringLiteral("160000010000%1").arg(9000 + i, 5, 10, QLatin1Char('0')),
                           QStringLiteral("420%1").arg(100 + i), QString(), QString(), QStringLiteral("92401000000")});
    write_dbf(folder + QStringLiteral("/STREET.DBF"), address_fields(), streets);
    // The person picks an unrelated file; the import uses its folder and finds KLADR.DBF and
    // STREET.DBF in either letter case.
    QFile(folder + QStringLiteral("/readme.txt")).open(QIODevice::WriteOnly);

    EXPECT_EQ(run(menu::ImportKladr, folder + QStringLiteral("/readme.txt")),
              QStringList{QStringLiteral("Справочник KLADR импортирован.\nНаселенных пунктов: 2, улиц: 120.")});
    EXPECT_EQ(count(QStringLiteral("OKATO2")), 2);
    EXPECT_EQ(count(QStringLiteral("KL_STRT")), 120);
    // Every code is distinct: for i = 7, 9007 is padded to five digits as 09007, giving the
    // 17-character code 16000001000009007 and the postcode 420107.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(DISTINCT CODE) FROM KL_STRT")), QStringLiteral("120"));
    EXPECT_EQ(value(QStringLiteral("SELECT CODE || '|' || SOCR || '|' || INDX || '|' || OKATO FROM KL_STRT WHERE NAME = 'Новая 7-я'")),
              QStringLiteral("16000001000009007|ул|420107|92401000000"));
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Импорт KLADR.dbf")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Импорт STREET.dbf")));

    // a street the database refuses halfway (a postcode longer than its column), in a whole batch and in
    // the rest, then a folder without STREET: neither table changes
    for (int bad : {63, 113}) {
        std::vector<QStringList> broken = streets;
        broken[size_t(bad - 1)][3] = QStringLiteral("4200001");
        write_dbf(folder + QStringLiteral("/STREET.DBF"), address_fields(), broken);
        EXPECT_EQ(run(menu::ImportKladr, folder + QStringLiteral("/KLADR.DBF")),
                  QStringList{QStringLiteral("Импорт не удался: запись %1 файла STREET.DBF не записана: слишком длинное значение: "
                                             "оно не помещается в поле базы данных. Справочник не изменен.").arg(bad)});
    }
    // Without STREET the load stops before writing, and the message names the folder searched.
    QFile::remove(folder + QStringLiteral("/STREET.DBF"));
    EXPECT_EQ(run(menu::ImportKladr, folder + QStringLiteral("/KLADR.DBF")),
              QStringList{QStringLiteral("Импорт не удался: в папке %1 нет таблицы STREET.dbf. Справочник не изменен.").arg(folder)});
    // Both counts still come from the first successful load, after three failed ones.
    EXPECT_EQ(count(QStringLiteral("OKATO2")), 2);
    EXPECT_EQ(count(QStringLiteral("KL_STRT")), 120);
}

// A directory replaced by a similar one writes only the difference: unchanged rows keep their record
// versions, a changed street is updated, a missing one deleted, a new one inserted, and a code the table
// holds twice ends as the file's one row.
TEST_F(DirectoryImportTest, SimilarAddressDirectoryWritesOnlyTheDifference)
{
    const QString folder = file(QStringLiteral("similar"));
    QDir().mkpath(folder);
    write_dbf(folder + QStringLiteral("/KLADR.DBF"), address_fields(),
              {{QStringLiteral("Казань"), QStringLiteral("г"), QStringLiteral("1600000100000"), QStringLiteral("420000"),
                QString(), QString(), QStringLiteral("92401000000")}});
    std::vector<QStringList> streets;
    for (int i = 1; i <= 120; ++i)
        streets.push_back({QStringLiteral("Новая %1-я").arg(i), QStringLiteral("ул"), QStringLiteral("160000010000%1").arg(9000 + i, 5, 10, QLatin1Char('0')),
                           QStringLiteral("420%1").arg(100 + i), QString(), QString(), QStringLiteral("92401000000")});
    write_dbf(folder + QStringLiteral("/STREET.DBF"), address_fields(), streets);
    ASSERT_EQ(run(menu::ImportKladr, folder + QStringLiteral("/KLADR.DBF")),
              QStringList{QStringLiteral("Справочник KLADR импортирован.\nНаселенных пунктов: 1, улиц: 120.")});
    // Highest record version after the first load; any row with a higher version was written
    // later.
    const QString loaded = value(QStringLiteral("SELECT MAX(RDB$RECORD_VERSION) FROM KL_STRT"));
    {
        // Adds a second row with the code of street 5, so after the reload that code must be
        // reduced to the file's single row.
        Query doubled(db.main(), QStringLiteral("INSERT INTO KL_STRT (CODE, NAME, SOCR) VALUES ('16000001000009005', 'Дубль', 'ул')"));
        doubled.execute();
        // Committed so the import's own transaction sees the doubled row.
        db.main().commit();
    }

    // Street 10 is renamed, street 20 (index 19) is removed and street 121 is added, so the file
    // still holds 120 streets.
    streets[9][0] = QStringLiteral("Обновленная 10-я");
    streets.erase(streets.begin() + 19);
    streets.push_back({QStringLiteral("Новая 121-я"), QStringLiteral("ул"), QStringLiteral("16000001000009121"), QStringLiteral("420221"),
                       QString(), QString(), QStringLiteral("92401000000")});
    write_dbf(folder + QStringLiteral("/STREET.DBF"), address_fields(), streets);
    EXPECT_EQ(run(menu::ImportKladr, folder + QStringLiteral("/KLADR.DBF")),
              QStringList{QStringLiteral("Справочник KLADR импортирован.\nНаселенных пунктов: 1, улиц: 120.")});

    // written: the changed street, the new one and the one whose code was doubled; nothing else
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(NAME, ';') FROM (SELECT NAME FROM KL_STRT WHERE RDB$RECORD_VERSION > %1 ORDER BY CODE)")
                        .arg(loaded)),
              QStringLiteral("Новая 5-я;Обновленная 10-я;Новая 121-я"));
    // The settlement file is unchanged, so none of its rows may be rewritten.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM OKATO2 WHERE RDB$RECORD_VERSION > %1").arg(loaded)), QStringLiteral("0"));
    QStringList expected;
    // Expected rows are built from the file; plain text sorting matches ORDER BY CODE because
    // every code has 17 characters and starts the string.
    for (const QStringList& st : streets)
        expected << st[2] + QLatin1Char('|') + st[0] + QLatin1Char('|') + st[3];
    expected.sort();
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(R, ';') FROM (SELECT CODE || '|' || NAME || '|' || INDX AS R FROM KL_STRT ORDER BY CODE)")),
              expected.join(QLatin1Char(';')));
    // The table held 121 rows: street 20 and both rows of code 5 are deleted (3), street 121 and a
    // fresh street 5 are added (2), street 10 is changed (1), and 120 - 3 = 117 are unchanged.
    EXPECT_TRUE(logLines().contains(QStringLiteral("KL_STRT: добавлено 2, изменено 1, удалено 3, без изменений 117")));
}

// The expected rows of an OKTMO workbook, counted by an independent reader: per sheet its last row,
// the codes up to row 65500 and beyond it.
QJsonArray counted(const QString& path) { return QJsonDocument::fromJson(sheets({QStringLiteral("codes"), path})).array(); }

TEST_F(DirectoryImportTest, OktmoKeepsTheSheetLimitsAndReportsWhatTheyCut)
{
    const QString path = file(QStringLiteral("oktmo.xls"));
    // Builds the workbook with the helper; the independent reader then reports two sheets.
    sheets({QStringLiteral("oktmo"), path, QStringLiteral("65536"), QStringLiteral("500")});
    const QJsonArray c = counted(path);
    ASSERT_EQ(c.size(), 2);
    // Only the rows up to 65500 of each sheet are loaded; the 36 coded rows beyond that on sheet 1
    // are reported in the message and the log instead.
    const int expected = c[0][QStringLiteral("within")].toInt() + c[1][QStringLiteral("within")].toInt();
    const int cut = c[0][QStringLiteral("beyond")].toInt();
    ASSERT_EQ(cut, 36);
    const QString cutLine = QStringLiteral("Лист 1: за строкой 65500 пропущено 36 строк с кодом ОКАТО.");
    EXPECT_EQ(run(menu::ImportOktmo, path),
              QStringList{QStringLiteral("Импортировано %1 записей ОКТМО.\n").arg(expected) + cutLine});
    EXPECT_EQ(count(QStringLiteral("OKTMO")), expected);
    // A sample row confirms both OKTMO columns are taken from the workbook.
    EXPECT_EQ(value(QStringLiteral("SELECT OKTMO || '|' || OKTMO2 FROM OKTMO WHERE OKATO = '92002000002'")),
              QStringLiteral("92602000002|92600002"));
    const QStringList lines = logLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Импорт справочника ОКТМО")));
    EXPECT_TRUE(lines.contains(QStringLiteral("1000 записей.")));
    EXPECT_TRUE(lines.contains(cutLine));
}

// A single long .xlsx sheet is read to its end; a damaged workbook changes nothing.
TEST_F(DirectoryImportTest, OktmoReadsALongXlsxSheetWhole)
{
    const QString path = file(QStringLiteral("oktmo.xlsx"));
    sheets({QStringLiteral("oktmo-xlsx"), path, QStringLiteral("70000")});
    const QJsonArray c = counted(path);
    // An .xlsx sheet has no 65500 cut, so rows beyond it are added to the expected count and no
    // cut line appears in the message.
    const int expected = c[0][QStringLiteral("within")].toInt() + c[0][QStringLiteral("beyond")].toInt();
    EXPECT_EQ(run(menu::ImportOktmo, path), QStringList{QStringLiteral("Импортировано %1 записей ОКТМО.").arg(expected)});
    EXPECT_EQ(count(QStringLiteral("OKTMO")), expected);

    QFile f(path);
    // Cutting the file to a third of its size damages the archive; the table keeps the rows of the
    // first load.
    ASSERT_TRUE(f.resize(f.size() / 3));
    EXPECT_EQ(run(menu::ImportOktmo, path),
              QStringList{QStringLiteral("Импорт не удался: файл oktmo.xlsx не читается как книга Excel (.xlsx): архив "
                                         "поврежден. Справочник не изменен.")});
    EXPECT_EQ(count(QStringLiteral("OKTMO")), expected);
}

} // namespace

// The child of the kill test: loads the streets of KVP_KILL_FOLDER into KVP_KILL_DB and is killed part-way.
TEST(DirectoryImportKillChild, Run)
{
    const QString dbPath = qEnvironmentVariable("KVP_KILL_DB");
    // Skipped in normal runs; only the parent sets KVP_KILL_DB before starting this test as a
    // separate process.
    if (dbPath.isEmpty())
        GTEST_SKIP() << "runs only as the child of the kill test";
    Database db;
    db.attach(dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
    Log log(qEnvironmentVariable("KVP_KILL_FOLDER"));
    ManualClock clock;
    SilentProgress progress;
    // Uses the import directly, without the commands or dialogs, so the hook can be attached.
    DirectoryImport import(db, log, clock, progress);
    import.afterRecord = [](const QString& table, qint64 stored) {
        if (table == QLatin1String("STREET") && stored == 3000)
            std::raise(SIGKILL);
    };
    import.importKladr(qEnvironmentVariable("KVP_KILL_FOLDER") + QStringLiteral("/kladr.dbf"));
    // Reached only if the hook never fired, which turns a load that finishes into a failing exit
    // instead of a crash.
    FAIL() << "the load was not stopped";
}

TEST_F(DirectoryImportTest, KilledLoadLeavesTheOldDirectoryAfterARestart)
{
    const QString folder = file(QStringLiteral("kill"));
    QDir().mkpath(folder);
    write_dbf(folder + QStringLiteral("/kladr.dbf"), address_fields(),
              {{QStringLiteral("Казань"), QStringLiteral("г"), QStringLiteral("1600000100000"), QString(), QString(), QString(),
                QStringLiteral("92401000000")}});
    std::vector<QStringList> streets;
    // 5000 streets, so the kill at 3000 lands well inside the load; each code is 1600000100
    // followed by i padded to seven digits.
    for (int i = 1; i <= 5000; ++i)
        streets.push_back({QStringLiteral("Улица %1").arg(i), QStringLiteral("ул"), QStringLiteral("1600000100%1").arg(i, 7, 10, QLatin1Char('0')),
                           QString(), QString(), QString(), QStringLiteral("92401000000")});
    write_dbf(folder + QStringLiteral("/street.dbf"), address_fields(), streets);
    const int places = count(QStringLiteral("OKATO2"));
    const QString streetsBefore = value(QStringLiteral("SELECT LIST(CODE, ';') FROM (SELECT CODE FROM KL_STRT ORDER BY CODE)"));
    // The parent releases the database before the child attaches to the same file.
    db.detach();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KVP_KILL_DB"), path_);
    env.insert(QStringLiteral("KVP_KILL_FOLDER"), folder);
    p.setProcessEnvironment(env);
    // Runs this same test binary, filtered to the child test, with both paths passed through the
    // environment.
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DirectoryImportKillChild.Run")});
    ASSERT_TRUE(p.waitForFinished(180000));
    // Only a kill gives CrashExit, since a skip or a FAIL ends normally; on mismatch, the child's
    // output is printed.
    ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << p.readAllStandardOutput().toStdString();

    // Reattaching is the restart: both tables must match the snapshot taken before the child ran.
    db.attach(path_, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
    EXPECT_EQ(count(QStringLiteral("OKATO2")), places);
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(CODE, ';') FROM (SELECT CODE FROM KL_STRT ORDER BY CODE)")), streetsBefore);
}
