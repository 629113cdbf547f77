// The provider data import on a copy of the demo database ("defokato" Казань), with a test service of
// its own beside the demo's Водоканал.
#include "db/database.h"
#include "db/query.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "import/provider_import.h"
#include "import/provider_import_commands.h"
#include "test_doubles.h"
#include "import_files.h"
#include "test_database.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/progress.h"
#include <QDir>
#include <QDirIterator>
#include <QJsonObject>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

using namespace kvp::db;
using namespace kvp::import;
using namespace kvp::util;
using namespace kvp::base;

// gtest finds this printer through argument-dependent lookup because it sits in Qt's namespace, so
// a failed comparison of QString values shows the quoted UTF-8 text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The "defokato" handed to every run. Records whose address names no known locality are coded
// under this locality.
const QString kKazan = QStringLiteral("1600000100000");
// The field map of the sample file. It is stored as rsi_fld for rule 90, and the mask test gives
// the same map to rule 91, so both rules read the file the same way.
const QString kMap = QStringLiteral("1,2,0,'','','',3,'',4,'','','','','','','','','','','','','','',''");
const QByteArray kFile = QByteArray("# Водоканал 01.2025\r\n\r\n"
                                    "00012345;Иванов Иван Иванович;Казань г, Баумана ул, д.5, кв.12;1 234,50;12,345\r\n"
                                    "00012346;И.И.П.;Казань г, Пушкина ул, д.7;0;\r\n"
                                    "00012347;Петрова Мария Сергеевна;Казань, Липовый пер, 4;10,00;1\r\n"
                                    "00012348;Сидоров Алексей Петрович;Казань г, ул. 8 Марта, д.3;;\r\n");

// Converts the sample text to code page 1251, the encoding the reader expects. Then the space in
// "1 234,50" becomes byte 0xA0, the no-break space of that code page, so the amount parser must
// also accept that thousands separator.
QByteArray cp1251(const QByteArray& utf8)
{
    QByteArray b = kvp::util::cp1251::encode(QString::fromUtf8(utf8));
    return b.replace("1 234,50", "1\xA0" "234,50");
}

// A work folder with "imp", a fresh copy of the demo database and the test service 900 ("Тестовый
// водоканал", rule 90: text "tw;", files "vodokanal*.txt", the map of the sample file, CNTR1 "Вода|3").
class Workstation {
public:
    // Each Workstation is an independent installation: its own database file, work folder and log.
    // Tests can therefore build two of them and compare the results.
    Workstation()
    {
        // The counter gives each copy its own file name, so workstations in one test process never
        // share a database.
        static int n = 0;
        path_ = TestDatabase::shared(true).freshCopy(QStringLiteral("provider_%1.fdb").arg(++n));
        db.attach(path_, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        // Import files are looked for under "imp" of the work folder, which is why put() and imp()
        // build their paths there.
        QDir(dir_.path()).mkpath(QStringLiteral("imp"));
        log = std::make_unique<Log>(dir_.path());
        // Rule 90 reads semicolon text files whose names match "vodokanal*.txt", using the sample
        // map.
        sql("insert into rsi (rsi_id, rsi_nm, rsi_fmt, rsi_fn, rsi_fld) values (90, 'Тест', 'tw;', 'vodokanal*.txt', :fld)",
            {{QStringLiteral("fld"), kMap}});
        sql("insert into service (kod_srv, prim, is_k, rsi_id) values ('900', 'Тестовый водоканал', '0', 90)");
        // With scale 3 from "Вода|3", a reading of "12,345" is stored as 12345 and a reading of
        // "1" as 1000 (see the expected accounts below).
        sql("insert into fldnm (kod_srv, cntr1) values ('900', 'Вода|3')");
    }

    QString folder() const { return dir_.path(); }
    QString dbPath() const { return path_; }
    // With no name this gives the imp folder itself, so rejected/ reports can be addressed through
    // it.
    QString imp(const QString& name = QString()) const { return QDir(dir_.path()).filePath(QStringLiteral("imp/") + name); }

    // Commits after every statement so that the import's own transactions, and later runs, see the
    // rows.
    void sql(const char* text, const QVariantMap& params = {})
    {
        Query q(db.main(), QString::fromUtf8(text));
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.execute();
        db.main().commit();
    }
    QString value(const char* text, const QVariantMap& params = {}) { return first_value(db, QString::fromUtf8(text), params); }
    int count(const char* table) { return value((QByteArray("select count(*) from ") + table).constData()).toInt(); }

    // Bytes are written as they are. Callers pass text already encoded with cp1251() or a ready
    // binary file.
    void put(const QString& name, const QByteArray& bytes)
    {
        QFile f(imp(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A new importer for each call, so no state carries over between runs except what the database
    // and the folder hold. The afterRecord hook is copied in on each call.
    ProviderImportResult run(const QString& service = QString())
    {
        ProviderImport importer(db, *log, progress);
        importer.afterRecord = afterRecord;
        return importer.run({dir_.path(), kKazan, false, service});
    }

    // The service's accounts as comparable text: key, amounts, readings, texts, client's name and address.
    QStringList accounts(const QString& service = QStringLiteral("900"))
    {
        // Nine columns joined by '|'. The left joins leave the client's name or the address cells
        // empty when an account has neither, as for the initials-only record.
        QStringList rows;
        Query q(db.main(), QStringLiteral(
                               "select ls.nom_ab, cast(ls.sum_usl as varchar(20)), ls.pok_sch1, ls.fio_full, ls.adr_src, i.fio, a.code, a.dom,"
                               " a.kv from ls left join idntf i on i.clnt_id = ls.clnt_id left join adr a on a.adr_id = ls.adr_id"
                               " where ls.kod_srv = :k order by ls.nom_ab"));
        q.setParam(QStringLiteral("k"), service);
        for (q.open(); !q.eof(); q.next()) {
            QStringList cells;
            for (int i = 0; i < 9; ++i)
                cells << q.text(i);
            rows << cells.join(QLatin1Char('|'));
        }
        q.close();
        // Ends the main transaction this read ran in, as sql() does after writing.
        db.main().commit();
        return rows;
    }

    // mid(9) drops the eight-character time and the space after it. Lines are decoded from code
    // page 1251 and stripped of CR.
    QStringList logLines() const
    {
        QFile f(log->todayFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString& l : kvp::util::cp1251::decode(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << QString(l).remove(QLatin1Char('\r')).mid(9);
        return lines;
    }

    Database db;
    std::unique_ptr<Log> log;
    SilentProgress progress;
    // Called by the importer with a file name and the number of records handled so far. Tests
    // throw from it or post key events through it.
    std::function<void(const QString&, qint64)> afterRecord;

private:
    // A temporary folder, removed with the Workstation together with imp and the log.
    QTemporaryDir dir_;
    QString path_;
};

// The sample file: amounts and readings exact, clients found by name or not made for initials, new addresses
// coded through the demo directory; the file is deleted.
TEST(ProviderImport, SampleFileOnTheDemo)
{
    Workstation w;
    // The file must match the rule's mask "vodokanal*.txt" to be picked up.
    w.put(QStringLiteral("vodokanal_0125.txt"), cp1251(kFile));
    // Counted before the run, so the test can show that no client was created.
    const int clients = w.count("idntf");
    const ProviderImportResult r = w.run();
    EXPECT_EQ(r.exitCode(), 0) << r.errors.join(QLatin1Char('\n')).toStdString();
    // A fully stored file is deleted from imp.
    EXPECT_FALSE(QFile::exists(w.imp(QStringLiteral("vodokanal_0125.txt"))));
    // Record 2 gets no client, because initials create none, so its name column is empty. Empty
    // amounts become 0.00. "Липовый пер" and "8 Марта" are coded through the demo street
    // directory.
    EXPECT_EQ(w.accounts(), (QStringList{
                                "00012345|1234.50|12345|Иванов Иван Иванович|Казань г, Баумана ул, д.5, кв.12|Иванов Иван Иванович|16000001000000100|5|12",
                                "00012346|0.00|0|И.И.П.|Казань г, Пушкина ул, д.7||16000001000000300|7|",
                                "00012347|10.00|1000|Петрова Мария Сергеевна|Казань, Липовый пер, 4|Петрова Мария Сергеевна|16000001000000400|4|",
                                "00012348|0.00|0|Сидоров Алексей Петрович|Казань г, ул. 8 Марта, д.3|Сидоров Алексей Петрович|16000001000000500|3|",
                            }));
    EXPECT_EQ(w.count("idntf"), clients) << "every name was a client already; initials make none";
    EXPECT_EQ(w.value("select clnt_id from ls where kod_srv = '900' and nom_ab = '00012345'"), QStringLiteral("1"));
    // Exactly one "Импорт файла " line is logged for the one file.
    EXPECT_TRUE(w.logLines().filter(QStringLiteral("Импорт файла ")).size() == 1);

    // again: nothing new
    const int addresses = w.count("adr");
    // The same file put back must reuse every address and client it created the first time.
    w.put(QStringLiteral("vodokanal_0125.txt"), cp1251(kFile));
    EXPECT_EQ(w.run().exitCode(), 0);
    EXPECT_EQ(w.count("adr"), addresses);
    EXPECT_EQ(w.count("idntf"), clients);

    // the owner changed: a new client and address, the change logged; initials of the same owner are not a change
    w.put(QStringLiteral("vodokanal_0225.txt"),
          cp1251("00012345;Смирнов Петр Ильич;Казань г, Баумана ул, д.5, кв.12;5,00;1\r\n"
                 "00012347;Петрова М.С.;Казань, Липовый пер, 4;10,00;1\r\n"));
    EXPECT_EQ(w.run().exitCode(), 0);
    EXPECT_TRUE(w.logLines().contains(QStringLiteral("ФИО владельца счета сменилось с Иванов Иван Иванович на Смирнов Петр Ильич")));
    EXPECT_EQ(w.value("select i.fio from ls join idntf i on i.clnt_id = ls.clnt_id where kod_srv = '900' and nom_ab = '00012345'"),
              QStringLiteral("Смирнов Петр Ильич"));
    EXPECT_EQ(w.count("adr"), addresses + 1);
    EXPECT_EQ(w.count("idntf"), clients + 1);
    // Client 2 stays on 00012347 because "Петрова М.С." fits the initials of "Петрова Мария
    // Сергеевна".
    EXPECT_EQ(w.value("select clnt_id from ls where kod_srv = '900' and nom_ab = '00012347'"), QStringLiteral("2"));
}

// The same records as a DOS DBF, an .xls and an .xlsx give the same accounts as the text file.
TEST(ProviderImport, EveryFormatGivesTheSameAccounts)
{
    // The text import is the baseline that every other format must reproduce row for row.
    Workstation text;
    text.put(QStringLiteral("vodokanal.txt"), cp1251(kFile));
    ASSERT_EQ(text.run().exitCode(), 0);
    const QStringList expected = text.accounts();
    ASSERT_EQ(expected.size(), 4);

    // The same five fields as kFile, but with a plain space in "1 234,50", because these values
    // are not passed through cp1251().
    const QList<QStringList> rows = {
        {"00012345", "Иванов Иван Иванович", "Казань г, Баумана ул, д.5, кв.12", "1 234,50", "12,345"},
        {"00012346", "И.И.П.", "Казань г, Пушкина ул, д.7", "0", ""},
        {"00012347", "Петрова Мария Сергеевна", "Казань, Липовый пер, 4", "10,00", "1"},
        {"00012348", "Сидоров Алексей Петрович", "Казань г, ул. 8 Марта, д.3", "", ""},
    };
    {
        Workstation w;
        // Format 'dd' and a .dbf mask make rule 90 read a DOS table. The map stays the same, since
        // columns are taken in the same order.
        w.sql("update rsi set rsi_fmt = 'dd', rsi_fn = 'vodokanal*.dbf' where rsi_id = 90");
        std::vector<QStringList> records(rows.begin(), rows.end());
        // All fields are character fields, so amounts and readings reach the same parser as in the
        // text file. write_dbf stores them in code page 866.
        write_dbf(w.imp(QStringLiteral("vodokanal.dbf")),
                  {{"LS", 'C', 10}, {"FIO", 'C', 40}, {"ADR", 'C', 60}, {"SUM", 'C', 12}, {"POK", 'C', 10}}, records);
        const ProviderImportResult r = w.run();
        EXPECT_EQ(r.exitCode(), 0) << r.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(w.accounts(), expected) << "DBF";
    }
    // workbooks: a title row, keys as numbers (the .xlsx in the format "00000000"), numbers as numbers
    auto sheet = [&](bool xlsx) {
        QJsonArray out{QJsonArray{"Водоканал 01.2025"}};
        const double sums[] = {1234.5, 0, 10, -1};
        const double meters[] = {12.345, -1, 1, -1};
        for (int i = 0; i < 4; ++i) {
            QJsonObject padded;
            padded.insert(QStringLiteral("number"), 12345 + i);
            padded.insert(QStringLiteral("format"), QStringLiteral("00000000"));
            // For .xlsx the key is the number 12345+i shown through the format "00000000". For
            // .xls it is the bare number.
            const QJsonValue key = xlsx ? QJsonValue(padded) : QJsonValue(12345 + i);
            out.append(QJsonArray{key, rows[i][1], rows[i][2], sums[i] < 0 ? QJsonValue() : QJsonValue(sums[i]),
                                  meters[i] < 0 ? QJsonValue() : QJsonValue(meters[i])});
        }
        // The outer array is the list of sheets, here with one sheet.
        return QJsonDocument(QJsonArray{out}).toJson();
    };
    for (const QString& kind : {QStringLiteral("xls"), QStringLiteral("xlsx")}) {
        Workstation w;
        w.sql("update rsi set rsi_fmt = 'x', rsi_fn = 'vodokanal*.xls*' where rsi_id = 90");
        // lslenmin 8 makes a short numeric key such as 12345 count as 00012345, so the accounts
        // match the text import.
        w.sql("update service set lslenmin = 8 where kod_srv = '900'");
        write_workbook(kind, w.imp(QStringLiteral("vodokanal.") + kind), sheet(kind == QStringLiteral("xlsx")));
        const ProviderImportResult r = w.run();
        EXPECT_EQ(r.exitCode(), 0) << r.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(w.accounts(), expected) << kind.toStdString();
        ASSERT_EQ(r.files.size(), 1u);
        // Only the .xls keys needed padding, one per record, giving 4. The .xlsx cells already
        // display eight digits, giving 0.
        EXPECT_EQ(r.files[0].padded, kind == QStringLiteral("xls") ? 4 : 0) << kind.toStdString();
    }
}

// Meters come from the meter file only, exactly scaled; accounts it does not name keep theirs; a number
// that names several accounts is rejected and the file kept with its report.
TEST(ProviderImport, MeterFilesReplaceTheMetersOfTheirAccounts)
{
    Workstation w;
    // A second format, mask and map on rule 90 let it also read meter files named "schet*.txt".
    w.sql("update rsi set rsi_fmt2 = 't;', rsi_fn2 = 'schet*.txt', rsi_fld2 = '0,1,2,3,4,5,6,7,8,9' where rsi_id = 90");
    w.put(QStringLiteral("vodokanal.txt"), cp1251(kFile));
    ASSERT_EQ(w.run().exitCode(), 0);
    const QString ls1 = w.value("select ls_id from ls where kod_srv = '900' and nom_ab = '00012345'");
    const QString ls3 = w.value("select ls_id from ls where kod_srv = '900' and nom_ab = '00012347'");
    // Both accounts get an old meter "OLD". A meter file that names an account replaces them; an
    // account it does not name keeps them.
    for (const QString& ls : {ls1, ls3})
        w.sql("insert into counters (ls_id, cnt_id, cnt_num, day_val, val_fmt) values (:ls, 'OLD', 'М-1', 5, 0)",
              {{QStringLiteral("ls"), ls}});

    w.put(QStringLiteral("schet.txt"), cp1251("1;00012345;Холодная вода;М-77;C1;12.345;;;0.3;31012025\r\n"
                                              "2;00012345;Горячая вода;М-78;C2;0.29;1,5;;0.2;31012025\r\n"
                                              "3;77777777;Вода;М-79;C3;1;;;0;31012025\r\n"));
    ProviderImportResult r = w.run();
    EXPECT_EQ(r.exitCode(), 0) << r.errors.join(QLatin1Char('\n')).toStdString();
    // The two new meters replace "OLD" on 00012345.
    EXPECT_EQ(w.value("select count(*) from counters where ls_id = :ls", {{QStringLiteral("ls"), ls1}}), QStringLiteral("2"));
    EXPECT_EQ(w.value("select day_val || '|' || coalesce(night_val, 'NULL') || '|' || coalesce(max_val, 'NULL') || '|' || val_fmt"
                      " from counters where ls_id = :ls and cnt_id = 'C1'",
                      {{QStringLiteral("ls"), ls1}}),
              QStringLiteral("12345|NULL|NULL|3"));
    EXPECT_EQ(w.value("select day_val || '|' || night_val from counters where ls_id = :ls and cnt_id = 'C2'",
                      {{QStringLiteral("ls"), ls1}}),
              QStringLiteral("29|150"));
    EXPECT_EQ(w.value("select cnt_id from counters where ls_id = :ls", {{QStringLiteral("ls"), ls3}}), QStringLiteral("OLD"));
    ASSERT_EQ(r.files.size(), 1u);
    // The unknown account 77777777 is skipped. That is not an error, so the file is still deleted.
    EXPECT_EQ(r.files[0].skipped, 1);
    EXPECT_FALSE(QFile::exists(w.imp(QStringLiteral("schet.txt"))));

    // a shared number
    w.sql("insert into ls (kod_srv, nom_ab, phone_num) values ('900', '00012347', '5550000')");
    w.put(QStringLiteral("schet.txt"), cp1251("1;00012347;Вода;М-80;C9;7;;;0;31012025\r\n"));
    r = w.run();
    // An ambiguous number rejects the record. Nothing changes on ls3, and the run ends with exit
    // code 1.
    EXPECT_EQ(r.exitCode(), 1);
    EXPECT_EQ(w.value("select cnt_id from counters where ls_id = :ls", {{QStringLiteral("ls"), ls3}}), QStringLiteral("OLD"));
    EXPECT_FALSE(QFile::exists(w.imp(QStringLiteral("schet.txt"))));
    // The file moves into imp/rejected, and a report named after it with ".txt" added lists the
    // line and the reason.
    QFile report(w.imp(QStringLiteral("rejected/schet.txt.txt")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kvp::util::cp1251::decode(report.readAll()).contains(QStringLiteral("строка 1: номер счета 00012347 есть у нескольких счетов")));
    EXPECT_TRUE(QFile::exists(w.imp(QStringLiteral("rejected/schet.txt"))));
}

// Each damaged file of tests/import/files/broken is refused with its message naming it, stays where it
// was, and changes nothing.
TEST(ProviderImport, BrokenFilesAreRefusedWhole)
{
    Workstation w;
    // Row counts of these tables are compared before and after all the cases, to show no refused
    // file wrote anything.
    const QString tables[] = {QStringLiteral("ls"), QStringLiteral("idntf"), QStringLiteral("adr"), QStringLiteral("counters")};
    QStringList before;
    for (const QString& t : tables)
        before << w.value(("select count(*) from " + t).toUtf8().constData());
    const QDir broken(QStringLiteral(KVP_SOURCE_DIR "/tests/import/files/broken"));
    // Each "*.case" file describes one damaged data file named the same without ".case".
    // chopped(5) removes that suffix.
    const QStringList cases = broken.entryList({QStringLiteral("*.case")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(cases.isEmpty());
    for (const QString& c : cases) {
        const QString data = c.chopped(5);
        QFile spec(broken.filePath(c));
        ASSERT_TRUE(spec.open(QIODevice::ReadOnly));
        QMap<QString, QString> v;
        // Key=value lines. section(1) keeps everything after the first '=', so a message or map
        // may itself contain '='.
        for (const QString& line : QString::fromUtf8(spec.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            v[line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1);
        w.sql("update rsi set rsi_fmt = :fmt, rsi_fn = :fn, rsi_fld = :fld where rsi_id = 90",
              {{QStringLiteral("fmt"), v["fmt"]}, {QStringLiteral("fn"), v["fn"]}, {QStringLiteral("fld"), v["fld"]}});
        // A mask starting with ".." points outside imp, so the data file is placed in the work
        // folder itself. For such cases the message is not required to name the file.
        const QString target = v["fn"].startsWith(QStringLiteral("..")) ? QDir(w.folder()).filePath(data) : w.imp(data);
        // Clears a copy left by an earlier case before copying this one.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(broken.filePath(data), target));
        const ProviderImportResult r = w.run();
        const QString errors = r.errors.join(QLatin1Char('\n'));
        EXPECT_EQ(r.exitCode(), 1) << data.toStdString();
        EXPECT_TRUE(errors.contains(v["message"])) << data.toStdString() << ": " << errors.toStdString();
        if (!v["fn"].startsWith(QStringLiteral(".."))) {
            EXPECT_TRUE(errors.contains(data)) << data.toStdString() << ": " << errors.toStdString();
        }
        // A refused file stays where it was. It is then removed so the next case's mask cannot
        // pick it up.
        EXPECT_TRUE(QFile::exists(target)) << data.toStdString();
        QFile::remove(target);
    }
    QStringList after;
    for (const QString& t : tables)
        after << w.value(("select count(*) from " + t).toUtf8().constData());
    EXPECT_EQ(after, before);
}

// A database error on one record rejects that record alone, with nothing of it left behind; the rest is
// stored and the file kept with its report.
TEST(ProviderImport, DatabaseErrorRejectsOneRecord)
{
    Workstation w;
    // The trigger fails only the insert of 00012347, which lets the test check that one record is
    // rejected while the rest are stored.
    w.sql("create exception e_test_ls 'счет закрыт для загрузки'");
    w.sql("create trigger ls_test_bi for ls active before insert position 10 as begin"
          " if (new.nom_ab = '00012347') then exception e_test_ls; end");
    const int addresses = w.count("adr");
    w.put(QStringLiteral("vodokanal.txt"), cp1251(kFile));
    const ProviderImportResult r = w.run();
    EXPECT_EQ(r.exitCode(), 1);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].stored, 3);
    EXPECT_EQ(r.files[0].rejected, 1);
    EXPECT_EQ(w.accounts().size(), 3);
    // Three stored records add three addresses. The address made for the rejected record is undone
    // with it.
    EXPECT_EQ(w.count("adr"), addresses + 3) << "the rejected record's address is not kept";
    QFile report(w.imp(QStringLiteral("rejected/vodokanal.txt.txt")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString text = kvp::util::cp1251::decode(report.readAll());
    // "строка 5" is 00012347's line in the file, counting the title and the blank line.
    EXPECT_TRUE(text.contains(QStringLiteral("строка 5: Ошибка DbError : "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("счет закрыт для загрузки"))) << text.toStdString();
    // The file with a rejected record is removed from imp, like the meter file above; its report
    // is in rejected/.
    EXPECT_FALSE(QFile::exists(w.imp(QStringLiteral("vodokanal.txt"))));
}

// Accounts already stored: a changed one is rewritten, an unchanged one is left as it is (its import time
// stays the time its data last changed), an account the file names twice ends with its last line, a NULL
// the import would not write counts as a change.
TEST(ProviderImport, ExistingAccountsTakeWhatTheFileChanges)
{
    Workstation w;
    w.put(QStringLiteral("vodokanal.txt"), cp1251(kFile));
    ASSERT_EQ(w.run().exitCode(), 0);
    const QStringList first = w.accounts();
    // Sets an old import time on every account, so the accounts that get rewritten can be told
    // apart by a newer rs_imp_id.
    w.sql("update ls set rs_imp_id = '01.01.2020 10:00:00' where kod_srv = '900'");
    // A NULL in a column the import fills counts as a difference, so 00012346 is rewritten even
    // though the file did not change it.
    w.sql("update ls set data = null where kod_srv = '900' and nom_ab = '00012346'");
    w.sql("update ls set sum_usl = 99 where kod_srv = '900' and nom_ab = '00012347'");

    // The extra last line names 00012348 again with amount 7,00. The later line wins, so the
    // account ends with 7.00.
    w.put(QStringLiteral("vodokanal.txt"), cp1251(kFile + "00012348;Сидоров Алексей Петрович;Казань г, ул. 8 Марта, д.3;7,00;\r\n"));
    const ProviderImportResult r = w.run();
    EXPECT_EQ(r.exitCode(), 0) << r.errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(r.files.size(), 1u);
    // Five lines are stored but no account is created: all of them already existed.
    EXPECT_EQ(r.files[0].stored, 5);
    EXPECT_EQ(r.files[0].created, 0);
    QStringList expected = first;
    // Row 3 is 00012348; only its amount changes from the first run.
    expected[3].replace(QStringLiteral("|0.00|"), QStringLiteral("|7.00|"));
    EXPECT_EQ(w.accounts(), expected);
    // 00012345 is unchanged, so it keeps the old time. The other three were rewritten.
    EXPECT_EQ(w.value("select list(nom_ab, ' ') from (select nom_ab from ls where kod_srv = '900' and rs_imp_id > '01.01.2021'"
                      " order by nom_ab)"),
              QStringLiteral("00012346 00012347 00012348"));
    // The rewrite leaves data no longer NULL.
    EXPECT_EQ(w.value("select coalesce(data, 'NULL') from ls where kod_srv = '900' and nom_ab = '00012346'"), QString());
}

// A database error on updating one of a batch of accounts rejects that account alone: the others of the
// batch are written, the record is named in the report.
TEST(ProviderImport, DatabaseErrorRejectsOneUpdatedAccount)
{
    Workstation w;
    w.put(QStringLiteral("vodokanal.txt"), cp1251(kFile));
    ASSERT_EQ(w.run().exitCode(), 0);
    w.sql("create exception e_test_ls 'счет закрыт для загрузки'");
    // The trigger fails only the update that would set 00012347's amount to 11.
    w.sql("create trigger ls_test_bu for ls active before update position 10 as begin"
          " if (new.nom_ab = '00012347' and new.sum_usl = 11) then exception e_test_ls; end");
    QByteArray changed = kFile;
    // Changes three amounts. ";;\r\n" matches only the last record, because record 2 ends in
    // ";0;", so 00012348 gets 3,00.
    changed.replace("1 234,50", "1 000,00").replace("10,00", "11,00").replace(";;\r\n", ";3,00;\r\n");
    w.put(QStringLiteral("vodokanal.txt"), cp1251(changed));
    const ProviderImportResult r = w.run();
    EXPECT_EQ(r.exitCode(), 1);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].stored, 3);
    EXPECT_EQ(r.files[0].rejected, 1);
    // 00012347 keeps its old 10.00 while the other updates of the batch are written.
    EXPECT_EQ(w.value("select list(nom_ab || '=' || sum_usl, ' ') from (select nom_ab, sum_usl from ls where kod_srv = '900'"
                      " order by nom_ab)"),
              QStringLiteral("00012345=1000.00 00012346=0.00 00012347=10.00 00012348=3.00"));
    QFile report(w.imp(QStringLiteral("rejected/vodokanal.txt.txt")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString text = kvp::util::cp1251::decode(report.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("строка 5: Ошибка DbError : "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("счет закрыт для загрузки"))) << text.toStdString();
}

// Recognised addresses and names of 10,000 new accounts.
QByteArray many_accounts(int n)
{
    // Makes n distinct accounts for the long-run tests. Keys start at 70000000. Streets, houses
    // 1–50 and flats 1–97 cycle through the directory's known streets.
    QByteArray out;
    static const char* const streets[] = {"Баумана ул", "Пушкина ул", "ул. 8 Марта", "Липовый пер"};
    for (int i = 0; i < n; ++i) {
        QString name;
        // Writes i as four base-30 digits, least significant first, as letters from 'а' upward.
        // For example i = 31 gives "ббаа". Names are distinct for n below 810000.
        for (int k = i; name.size() < 4; k /= 30)
            name += QChar(0x0430 + k % 30);
        out += QStringLiteral("%1;Петров%2 Иван Ильич;Казань г, %3, д.%4, кв.%5;%6,%7;%8\r\n")
                   .arg(70000000 + i)
                   .arg(name)
                   .arg(QString::fromUtf8(streets[i % 4]))
                   .arg(1 + i % 50)
                   .arg(1 + i % 97)
                   .arg(i % 1000)
                   .arg(i % 100, 2, 10, QLatin1Char('0'))
                   .arg(i % 7)
                   .toUtf8();
    }
    // Encoded like the sample, so the reader sees code page 1251.
    return cp1251(out);
}

// An import killed part-way keeps a committed prefix; the next run completes it to what one clean run stores.
TEST(ProviderImport, KilledRunIsCompletedByTheNextOne)
{
    // The clean run on an identical file is the target the interrupted workstation must reach.
    const QByteArray file = many_accounts(10000);
    Workstation clean;
    clean.put(QStringLiteral("vodokanal.txt"), file);
    ASSERT_EQ(clean.run().exitCode(), 0);

    Workstation w;
    w.put(QStringLiteral("vodokanal.txt"), file);
    struct Killed {};
    // Throwing at record 2000 stops the importer the way a killed process would, without letting
    // it finish or clean up.
    w.afterRecord = [](const QString&, qint64 handled) {
        if (handled == 2000)
            throw Killed{};
    };
    EXPECT_THROW(w.run(), Killed);
    w.db.entry().rollback(); // what the engine does with a dead process's transaction
    // Only what the importer committed before the throw survives the rollback: at least one
    // account and no more than 2000.
    const int prefix = w.value("select count(*) from ls where kod_srv = '900'").toInt();
    EXPECT_GT(prefix, 0);
    EXPECT_LE(prefix, 2000);
    // An unfinished file is not deleted, so the next run picks it up again.
    EXPECT_TRUE(QFile::exists(w.imp(QStringLiteral("vodokanal.txt"))));
    w.afterRecord = nullptr;
    ASSERT_EQ(w.run().exitCode(), 0);
    // The second run must give the same accounts, addresses and clients as one clean run, without
    // duplicates from the committed prefix.
    EXPECT_EQ(w.accounts(), clean.accounts());
    EXPECT_EQ(w.count("adr"), clean.count("adr"));
    EXPECT_EQ(w.count("idntf"), clean.count("idntf"));
}

// kvp-import: exit 0 on a good file, 1 on a broken one, 3 while another import holds the work folder.
TEST(ProviderImport, CommandLineTool)
{
    Workstation w;
    {
        // The tool finds its database through the "database" file in the work folder, and the user
        // and password through fr.ini with CRLF lines.
        QFile f(QDir(w.folder()).filePath(QStringLiteral("database")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(w.dbPath().toUtf8() + "\n");
        QFile ini(QDir(w.folder()).filePath(QStringLiteral("fr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray("dbuser=") + TestDatabase::kUser + "\r\ndbpass=" + TestDatabase::kPassword + "\r\n");
    }
    // The tool attaches on its own; the workstation's attachment is dropped first.
    w.db.detach();
    auto tool = [&](const QStringList& more = {}) {
        QProcess p;
        p.start(QStringLiteral(KVP_IMPORT_PROGRAM), QStringList{QStringLiteral("--workdir"), w.folder()} + more);
        // waitForFinished returns false on a timeout. That is checked, and the exit code is read
        // in any case.
        EXPECT_TRUE(p.waitForFinished(120000));
        return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                               QString::fromUtf8(p.readAllStandardError()));
    };
    w.put(QStringLiteral("vodokanal.txt"), cp1251(kFile));
    // --service limits the run to service 900. The summary line goes to standard output.
    auto [code, out, err] = tool({QStringLiteral("--service"), QStringLiteral("900")});
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Файл vodokanal.txt: записей 4, сохранено 4"))) << out.toStdString();

    // "12,3,4" is not a number, so the file is refused with exit code 1 and the reason goes to
    // standard error.
    w.put(QStringLiteral("vodokanal.txt"), cp1251("00012345;Иванов Иван Иванович;Казань;12,3,4;1\r\n"));
    std::tie(code, out, err) = tool();
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.contains(QStringLiteral("строка 1: сумма \"12,3,4\" не является числом"))) << err.toStdString();

    // Holding import.lock in the work folder makes the tool give up with code 3 instead of
    // waiting.
    QLockFile lock(QDir(w.folder()).filePath(QStringLiteral("import.lock")));
    ASSERT_TRUE(lock.tryLock(0));
    std::tie(code, out, err) = tool();
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(err.contains(QStringLiteral("Импорт уже выполняется."))) << err.toStdString();
    lock.unlock();

    // An unknown option gives exit code 2.
    std::tie(code, out, err) = tool({QStringLiteral("--bogus")});
    EXPECT_EQ(code, 2);
}

} // namespace

namespace {

// "Импорт данных" on the demo's own rule and sample file: one message of the file's summary, the lists
// reopened, the file gone and its accounts found by number and address.
TEST(ProviderImportCommand, DemoSampleThroughTheMenuCommand)
{
    Workstation w;
    // The demo's own sample is imported under its own rule (service 110), not rule 90.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KVP_SOURCE_DIR "/schema/demo/imp/voda_012025.txt"),
                            w.imp(QStringLiteral("voda_012025.txt"))));
    ScriptedDialogs dialogs;
    Notices notices;
    WorkingState ws;
    ws.work_folder = w.folder();
    ws.defokato = kKazan;
    CommandRegistry registry{dialogs};
    ProviderImportCommands command(ws, w.db, *w.log, dialogs, w.progress, notices);
    // The command registers itself under the menu entry that registry.run() then fires.
    command.install(registry);
    QSignalSpy lists(&notices, &Notices::listsChanged);
    registry.run(kvp::base::menu::ImportData);
    // One message holds the whole summary; ScriptedDialogs records it instead of showing it.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0], QStringLiteral("Файл voda_012025.txt: записей 5, сохранено 5, новых счетов 4; файл удален"));
    // listsChanged fires once after the run, so open lists are reloaded a single time.
    EXPECT_EQ(lists.size(), 1);
    EXPECT_FALSE(QFile::exists(w.imp(QStringLiteral("voda_012025.txt"))));
    EXPECT_EQ(w.value("select a.code || '|' || a.dom || '|' || a.kv from ls join adr a on a.adr_id = ls.adr_id"
                      " where ls.kod_srv = '110' and ls.nom_ab = '00012349'"),
              QStringLiteral("16000001000000100|5|12"));
    EXPECT_EQ(w.value("select cast(sum_usl as varchar(20)) || '|' || pok_sch1 from ls where kod_srv = '110' and nom_ab = '00012345'"),
              QStringLiteral("1234.50|12345"));
}

// Escape during the run asks "Прервать импорт?"; a yes stops it after what was stored, the file stays.
TEST(ProviderImportCommand, EscapeStopsTheRun)
{
    Workstation w;
    w.put(QStringLiteral("vodokanal.txt"), many_accounts(3000));
    ScriptedDialogs dialogs;
    // The one queued yes answers "Прервать импорт?".
    dialogs.yesNo = {true};
    Notices notices;
    WorkingState ws;
    ws.work_folder = w.folder();
    ws.defokato = kKazan;
    ProviderImportCommands command(ws, w.db, *w.log, dialogs, w.progress, notices);
    // The Escape key is posted at record 10. It reaches the importer only when events are
    // processed during the run, so a few more records may be stored first.
    command.importer().afterRecord = [](const QString&, qint64 handled) {
        if (handled == 10)
            QCoreApplication::postEvent(QCoreApplication::instance(),
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };
    command.importData();
    EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("Прервать импорт?")});
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains(QStringLiteral("Импорт прерван"))) << dialogs.messages[0].toStdString();
    // An interrupted run keeps the file for the next run.
    EXPECT_TRUE(QFile::exists(w.imp(QStringLiteral("vodokanal.txt"))));
    const int stored = w.value("select count(*) from ls where kod_srv = '900'").toInt();
    EXPECT_GT(stored, 0);
    // Some records were stored, but far from all 3000.
    EXPECT_LT(stored, 3000);
}

} // namespace

namespace {

// Masks find names in any case and with "\" as the folder separator; a file two services claim is
// refused, naming both, and stays.
TEST(ProviderImport, MasksInsideImp)
{
    Workstation w;
    // The matched file sits one folder down inside imp.
    QDir().mkpath(w.imp(QStringLiteral("sub")));
    // The mask uses '\' and capitals while the file on disk is lower case, so matching must ignore
    // case and treat '\' as a folder separator.
    w.sql("update rsi set rsi_fn = 'sub\\VODOKANAL*.TXT' where rsi_id = 90");
    w.put(QStringLiteral("sub/vodokanal.txt"), cp1251(kFile));
    ProviderImportResult r = w.run();
    EXPECT_EQ(r.exitCode(), 0) << r.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w.accounts().size(), 4);

    // A second rule whose mask also matches sub/vodokanal.txt makes the file claimed twice.
    w.sql("insert into rsi (rsi_id, rsi_nm, rsi_fmt, rsi_fn, rsi_fld) values (91, 'Второе', 'tw;', 'sub/vodo*.txt', :fld)",
          {{QStringLiteral("fld"), kMap}});
    w.sql("insert into service (kod_srv, prim, is_k, rsi_id) values ('901', 'Второй водоканал', '0', 91)");
    w.put(QStringLiteral("sub/vodokanal.txt"), cp1251(kFile));
    r = w.run();
    // A file claimed by two services is not imported. The error names both services, and the file
    // stays in place.
    EXPECT_EQ(r.exitCode(), 1);
    EXPECT_TRUE(r.errors.join(QLatin1Char('\n'))
                    .contains(QStringLiteral("файл подходит под маски нескольких услуг: 900 (Тестовый водоканал), 901 (Второй водоканал)")))
        << r.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFile::exists(w.imp(QStringLiteral("sub/vodokanal.txt"))));
}

} // namespace
