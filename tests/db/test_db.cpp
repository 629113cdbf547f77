/*
 * Tests the database layer, mostly on fresh copies of a shared test database. It covers
 * named-parameter translation; Query binding and reading of text, amounts, dates, NULLs and blobs;
 * and the separate main and entry transactions. It also covers generators and site ranges, the
 * logging DbUtils helpers and the journal, script splitting and running, schema creation and
 * upgrade, index statistics, and the per-statement time bound. The Db fixture attaches a copy
 * named after the running test; the other tests attach a file of their own or the shared database.
 * DbUtils reports failure as a returned error string, while create and a stopped statement throw
 * DbError.
 */
#include "db/database.h"
#include "db/db_utils.h"
#include "db/index_statistics.h"
#include "db/journal.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "db/script_runner.h"
#include "test_database.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/md5.h"
#include <QDir>
#include <csignal>
#include <functional>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvp::db;
using namespace kvp::util;

// Converts a UTF-8 literal to a QString, so the Cyrillic test text reaches the database as
// characters.
static QString q(const char* s) { return QString::fromUtf8(s); }
// One log in the temporary folder, shared by the tests that never read it back; tests that read
// the log make their own in a QTemporaryDir.
static Log& scratchLog()
{
    static Log log(QDir::tempPath() + QStringLiteral("/kvp-test-log"));
    return log;
}

TEST(NamedParameters, TranslatedOutsideLiteralsAndComments)
{
    QStringList names;
    // Quoted strings, double-quoted names and both comment forms are left alone. Every other :NAME
    // becomes ?, and its name is returned uppercased in order of appearance with repeats kept, so
    // :DAT and :dat bind the same value twice. The doubled quote in ':Y''s:Z' keeps that literal
    // open.
    const QString sql = translate_named_parameters(
        q("SELECT ':X', \"A:B\" FROM T -- :NOT\n WHERE D BETWEEN :DAT AND :dat /* :NO */ AND T=':Y''s:Z' AND N=:N_1"),
        &names);
    EXPECT_EQ(sql, q("SELECT ':X', \"A:B\" FROM T -- :NOT\n WHERE D BETWEEN ? AND ? /* :NO */ AND T=':Y''s:Z' AND N=?"));
    EXPECT_EQ(names, (QStringList{"DAT", "DAT", "N_1"}));
}

class Db : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A copy per test name, so no test shares rows with another.
        path = TestDatabase::shared().freshCopy(q("db_%1.fdb").arg(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        db.attach(path, q("SYSDBA"), q("x"));
    }
    QString path;
    Database db;
};

TEST_F(Db, RepeatedNameBindsEveryOccurrenceAndValuesRoundTrip)
{
    Query ins(db.main(), q("INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, FIO, CNTR1, EXP9) "
                           "VALUES (:UID, :SUM, :DAT, :FIO, :CNTR, :EXP9)"));
    // p2's name holds both kinds of quote, and p3 holds an empty name and a large amount, each
    // checked for an exact round trip.
    const struct { const char* uid; qint64 kop; QDate dat; const char* fio; } rows[] = {
        {"p1", 100, QDate(2026, 12, 10), "Иванов Иван"},
        {"p2", 5050, QDate(2026, 12, 11), "Ёжикова Ё. \"Кавычки\" 'апостроф'"},
        {"p3", 99999999999, QDate(2026, 12, 12), ""},
    };
    for (const auto& r : rows) {
        ins.setParam(q("UID"), q(r.uid));
        ins.setParam(q("SUM"), Money::fromKopecks(r.kop));
        ins.setParam(q("DAT"), r.dat);
        ins.setParam(q("FIO"), q(r.fio));
        // CNTR is bound to NULL explicitly on every row.
        ins.setParamNull(q("CNTR"));
        ins.setParam(q("EXP9"), q("1,005"));
        ins.execute();
        EXPECT_EQ(ins.rowsAffected(), 1);
    }
    db.main().commit();

    // The same name used twice binds both places, so BETWEEN :DAT AND :DAT selects only p2's day.
    Query sel(db.main(), q("SELECT UID, SUM_PRIH, DAT, TIM, FIO, CNTR1 FROM PAYMENTS WHERE DAT BETWEEN :DAT AND :DAT"));
    sel.setParam(q("DAT"), QDate(2026, 12, 11));
    sel.open();
    ASSERT_FALSE(sel.eof());
    EXPECT_EQ(sel.text(q("UID")), q("p2"));
    EXPECT_EQ(sel.amount(q("SUM_PRIH")).kopecks(), 5050);
    // Amount text uses a comma and drops trailing zeros: 5050 kopecks reads as 50,5.
    EXPECT_EQ(sel.text(q("SUM_PRIH")), q("50,5"));
    EXPECT_EQ(sel.date(q("DAT")), QDate(2026, 12, 11));
    // Date text is dd.MM.yyyy.
    EXPECT_EQ(sel.text(q("DAT")), q("11.12.2026"));
    EXPECT_EQ(sel.text(q("FIO")), q("Ёжикова Ё. \"Кавычки\" 'апостроф'"));
    EXPECT_TRUE(sel.isNull(q("CNTR1")));
    // A NULL field reads as an empty QString.
    EXPECT_EQ(sel.text(q("CNTR1")), QString());
    // the insert trigger filled the time as HH:MM:SS
    EXPECT_TRUE(QTime::fromString(sel.text(q("TIM")), q("hh:mm:ss")).isValid()) << sel.text(q("TIM")).toStdString();
    sel.next();
    EXPECT_TRUE(sel.eof());

    // the largest amount and the stored Cyrillic text come back exactly, also through a string parameter
    Query big(db.main(), q("SELECT SUM_PRIH, FIO FROM PAYMENTS WHERE UID=:UID"));
    big.setParam(q("UID"), q("p3"));
    big.open();
    EXPECT_EQ(big.amount(0).kopecks(), 99999999999);
    // p3 was stored with an empty name and reads back empty.
    EXPECT_EQ(big.text(1), QString());
    // one prepared statement, reopened with another value
    big.setParam(q("UID"), q("p1"));
    big.open();
    // Money::text() uses a point and two decimals, unlike the column text above.
    EXPECT_EQ(big.amount(0).text(), q("1.00"));
    EXPECT_EQ(big.text(1), q("Иванов Иван"));
    // the date filled by the trigger when none is given
    // a number typed with a comma reaches a numeric parameter as a number
    Query today(db.main(), q("INSERT INTO PAYMENTS (UID, SUM_PRIH) VALUES ('p4', :SUM)"));
    // A string with a comma decimal is converted for the numeric column, so 12,34 is stored as
    // that number.
    today.setParam(q("SUM"), q("12,34"));
    today.execute();
    EXPECT_EQ(DbUtils(db, scratchLog()).sql_value(q("SELECT SUM_PRIH FROM PAYMENTS WHERE UID='p4'")),
              q("12,34"));
    // an empty field gives NULL to a number or a date
    Query empty(db.main(), q("INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT) VALUES ('p5', :SUM, :DAT)"));
    // An empty string for the amount and a blank string for the date both become NULL, which
    // COALESCE reads back as -1.
    empty.setParam(q("SUM"), q(""));
    empty.setParam(q("DAT"), q(" "));
    empty.execute();
    EXPECT_EQ(DbUtils(db, scratchLog()).sql_value(q("SELECT COALESCE(SUM_PRIH, -1) FROM PAYMENTS WHERE UID='p5'")),
              q("-1"));
    // p4 was inserted without a date, and the trigger gave it today's date.
    EXPECT_EQ(DbUtils(db, scratchLog()).sql_value(q("SELECT DAT FROM PAYMENTS WHERE UID='p4'")),
              TestDatabase::now().date().toString(q("dd.MM.yyyy")));
}

TEST_F(Db, BlobsTextAndBinary)
{
    QString longText;
    for (int i = 0; i < 5000; ++i)
        longText += q("Строка чека №%1;\r\n").arg(i); // well over one segment and over a string parameter
    QByteArray exe;
    // 100000 bytes covering every byte value, so any text conversion of the blob would show in the
    // comparison.
    for (int i = 0; i < 100000; ++i)
        exe.append(static_cast<char>(i * 7));
    Query ins(db.main(), q("INSERT INTO FR (FR_UID, TXT1, RASP) VALUES (:FR_UID, :TXT1, :RASP)"));
    ins.setParam(q("FR_UID"), q("f1"));
    ins.setParam(q("TXT1"), longText);
    // RASP is read back as text and searched with CONTAINING below.
    ins.setParam(q("RASP"), q("Короткий текст"));
    ins.execute();
    Query up(db.main(), q("INSERT INTO UPD_PRG (UPD_UID, VRS, EXE) VALUES (1, 65537, :EXE)"));
    // Bound as raw bytes rather than text, so no conversion applies.
    up.setParamBytes(q("EXE"), exe);
    up.execute();
    db.main().commit();

    Query sel(db.main(), q("SELECT TXT1, RASP, CHAR_LENGTH(TXT1) FROM FR WHERE FR_UID='f1'"));
    sel.open();
    EXPECT_EQ(sel.text(0), longText);
    EXPECT_EQ(sel.text(1), q("Короткий текст"));
    EXPECT_EQ(sel.integer(2), longText.size()); // stored as WIN1251 characters, not UTF-8 bytes
    Query bin(db.main(), q("SELECT EXE FROM UPD_PRG WHERE UPD_UID=1"));
    bin.open();
    EXPECT_EQ(bin.bytes(0), exe);
    // a blob compared in SQL with a string parameter
    Query like(db.main(), q("SELECT COUNT(*) FROM FR WHERE RASP CONTAINING :T"));
    // An uppercase parameter against lowercase stored text: the single match shows that the search
    // ignores case.
    like.setParam(q("T"), q("ТЕКСТ"));
    like.open();
    EXPECT_EQ(like.integer(0), 1);
}

TEST_F(Db, EntryTransactionIsInvisibleUntilCommitAndConflictsFailAtOnce)
{
    DbUtils u(db, scratchLog());
    // sql_exec and its entry variant return an empty string on success and the error text
    // otherwise.
    ASSERT_EQ(u.sql_exec(q("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR) VALUES ('s1', '1', '0101')")), QString());
    ASSERT_EQ(u.sql_exec_entry(q("INSERT INTO PAYMENTS (UID, SUM_PRIH, SMENA_NOM) VALUES ('e1', 10, 's1')")), QString());
    const QString count = q("SELECT COUNT(*) FROM PAYMENTS WHERE UID='e1'");
    // The entry transaction's uncommitted insert is invisible to the main transaction and visible
    // to the entry transaction itself.
    EXPECT_EQ(u.sql_value(count), q("0"));
    EXPECT_EQ(u.sql_value_entry(count), q("1"));

    // both transactions update the same row: the second fails at once (nowait), with the server's text
    ASSERT_EQ(u.sql_exec_entry(q("UPDATE SMENA SET PODR='0102' WHERE SMENA_NOM='s1'")), QString());
    // Any of the three server phrasings for the conflict is accepted.
    const QString err = u.sql_exec(q("UPDATE SMENA SET PODR='0103' WHERE SMENA_NOM='s1'"), {}, false);
    EXPECT_TRUE(err.contains(q("deadlock")) || err.contains(q("update conflicts")) || err.contains(q("lock conflict")))
        << err.toStdString();
    // The main transaction is rolled back after its failed update, before the entry transaction
    // commits.
    db.main().rollback();

    db.entry().commit();
    EXPECT_EQ(u.sql_value(count), q("1"));
    // A ? parameter bound from the list; the entry transaction's value is now committed and
    // visible.
    EXPECT_EQ(u.sql_value(q("SELECT PODR FROM SMENA WHERE SMENA_NOM=?"), {q("s1")}), q("0102"));
    // a rolled back visit leaves nothing behind
    u.sql_exec_entry(q("INSERT INTO PAYMENTS (UID, SUM_PRIH) VALUES ('e2', 10)"));
    db.entry().rollback();
    EXPECT_EQ(u.sql_value(q("SELECT COUNT(*) FROM PAYMENTS WHERE UID='e2'")), q("0"));
}

TEST_F(Db, SiteRangeAndGenerators)
{
    QTemporaryDir logs;
    Log log(logs.path());
    DbUtils u(db, log);
    // Some value from before the site range was set; its number is not checked.
    const QString before = u.genid(q("uid_gen"));
    ASSERT_FALSE(before.isEmpty());
    // Once the site range is set, every listed generator starts again from the same first value,
    // whatever value it had reached.
    db.main().executeImmediate(q("EXECUTE PROCEDURE SET_SITE_RANGE('0012')"));
    db.main().commit();
    EXPECT_EQ(u.genid(q("uid_gen")), q("1200000001"));
    for (const char* g : {"fr_uid_gen", "smena_nom_gen", "kod_org_gen", "kod_gen", "lnk_id_gen", "jr_uid_gen", "GEN_HTTPRQ_ID"}) {
        EXPECT_EQ(u.genid(q(g)), q("1200000001")) << g;
    }
    // the main server's code changes nothing
    db.main().executeImmediate(q("EXECUTE PROCEDURE SET_SITE_RANGE('0000')"));
    db.main().commit();
    // uid_gen simply goes on to its next value.
    EXPECT_EQ(u.genid(q("uid_gen")), q("1200000002"));
    // a value once taken is not returned, even when the statement that needed it fails
    const QString taken = u.genid(q("fr_uid_gen"));
    // The failed statement still consumed the value, so the next value is one higher.
    EXPECT_FALSE(u.sql_exec(q("INSERT INTO NO_SUCH_TABLE VALUES (?)"), {taken}).isEmpty());
    EXPECT_EQ(u.genid(q("fr_uid_gen")).toLongLong(), taken.toLongLong() + 1);
    // setgen and the generator names' case
    EXPECT_TRUE(u.setgen(q("ADR_ID_GEN"), 500));
    EXPECT_EQ(u.genid(q("ADR_ID_GEN")), q("501"));
    // Names are matched as written: the lowercase name finds no generator and gives an empty
    // string.
    EXPECT_EQ(u.genid(q("adr_id_gen")), QString());
    // An unknown generator makes setgen return false, and the attempt is still logged.
    EXPECT_FALSE(u.setgen(q("no_gen"), 1));
    QFile f(log.todayFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The log file is written in the 1251 code page and is decoded before searching.
    const QString text = cp1251::decode(f.readAll());
    EXPECT_TRUE(text.contains(q("Получение id adr_id_gen|")));
    EXPECT_TRUE(text.contains(q("Установка id no_gen|")));
    EXPECT_TRUE(text.contains(q("Ошибка выполнения запроса INSERT INTO NO_SUCH_TABLE")));
}

TEST_F(Db, PersonalAccountKeysUseEmptyStrings)
{
    DbUtils u(db, scratchLog());
    const QString upsert = q("UPDATE OR INSERT INTO LS (KOD_SRV, NOM_AB, PHONE_NUM, BARCD_NUM, SUM_USL) "
                             "VALUES (?, ?, ?, ?, ?) MATCHING (KOD_SRV, NOM_AB, PHONE_NUM, BARCD_NUM)");
    // The first upsert has NULL phone and barcode, the second has empty strings. The second
    // updates the first row (10 becomes 20), so NULL keys are stored as empty strings. The third
    // differs in barcode and adds a row, giving 2 rows in all.
    ASSERT_EQ(u.sql_exec(upsert, {q("900"), q("12345"), QVariant(), QVariant(), 10}), QString());
    ASSERT_EQ(u.sql_exec(upsert, {q("900"), q("12345"), q(""), q(""), 20}), QString());
    ASSERT_EQ(u.sql_exec(upsert, {q("900"), q("12345"), q(""), q("B1"), 30}), QString());
    EXPECT_EQ(u.sql_value(q("SELECT COUNT(*) FROM LS WHERE KOD_SRV='900'")), q("2"));
    EXPECT_EQ(u.sql_value(q("SELECT SUM_USL FROM LS WHERE KOD_SRV='900' AND PHONE_NUM='' AND BARCD_NUM=''")), q("20"));
    // the key was drawn by the database
    EXPECT_FALSE(u.sql_value(q("SELECT MIN(LS_ID) FROM LS WHERE KOD_SRV='900'")).isEmpty());
    // the unique key refuses a duplicate inserted with NULLs
    EXPECT_FALSE(u.sql_exec(q("INSERT INTO LS (KOD_SRV, NOM_AB) VALUES ('900', '12345')")).isEmpty());
}

TEST_F(Db, HelpersXmlAndJournal)
{
    QTemporaryDir logs;
    Log log(logs.path());
    DbUtils u(db, log);
    // Every logged change is attributed to operator 7 through this callback.
    u.setOperatorSource([] { return q("7"); });
    // A failing query returns the given default instead of an error.
    EXPECT_EQ(u.sql_value(q("SELECT BAD FROM RDB$DATABASE"), {}, q("unchanged")), q("unchanged"));
    u.sql_exec(q("INSERT INTO OPERATOR (OPER_NOM, OPER) VALUES ('7', 'Проверка')"));
    // exec_logged runs the change and writes a JRNL row. The row holds the table name, the
    // statement with its parameter names, the values joined with | in statement order with a
    // trailing |, the operator, an 8-character time and today's date.
    EXPECT_EQ(u.exec_logged(q("UPDATE OPERATOR SET OPER=:OPER, PODR=:PODR WHERE OPER_NOM=:OPER_NOM"),
                            {{q("OPER"), q("Кассир <1>")}, {q("PODR"), q("0101")}, {q("OPER_NOM"), q("7")}},
                            q("OPERATOR")),
              QString());
    Query j(db.main(), q("SELECT TAB_NAME, QUERY_UPD, PRMS, OPER_NOM, TIM, DAT FROM JRNL"));
    j.open();
    ASSERT_FALSE(j.eof());
    EXPECT_EQ(j.text(0), q("OPERATOR"));
    EXPECT_EQ(j.text(1), q("UPDATE OPERATOR SET OPER=:OPER, PODR=:PODR WHERE OPER_NOM=:OPER_NOM"));
    EXPECT_EQ(j.text(2), q("Кассир <1>|0101|7|"));
    EXPECT_EQ(j.text(3), q("7"));
    EXPECT_EQ(j.text(4).size(), 8);
    EXPECT_EQ(j.date(5), TestDatabase::now().date());
    j.close();

    // Each row becomes an item element with one child per column, and markup characters in values
    // are escaped.
    const QString xml = u.sql_xml(q("SELECT OPER_NOM, OPER FROM OPERATOR WHERE OPER_NOM=:N"), {{q("N"), q("7")}});
    EXPECT_EQ(xml, q("<item><OPER_NOM>7</OPER_NOM><OPER>Кассир &lt;1&gt;</OPER></item>"));
    u.sql_exec(q("UPDATE SERVICE SET LOGO=? WHERE 1=0"), {QByteArray("x")});
    u.sql_exec(q("INSERT INTO SERVICE (KOD_SRV, PRIM) VALUES ('L1', 'Лого')"));
    Query logo(db.main(), q("UPDATE SERVICE SET LOGO=:LOGO WHERE KOD_SRV='L1'"));
    // Three bytes that the browse XML gives as four base64 characters, with the rows wrapped in a
    // data element.
    logo.setParamBytes(q("LOGO"), QByteArray("\xFF\xD8\xFF", 3));
    logo.execute();
    db.main().commit();
    EXPECT_EQ(u.browsesqls(q("SELECT KOD_SRV, LOGO FROM SERVICE WHERE KOD_SRV='L1'")),
              q("<data><item><KOD_SRV>L1</KOD_SRV><LOGO>/9j/</LOGO></item></data>"));

    // The journal now holds the single row written above.
    JournalViewer v(db);
    const QStringList ids = v.loadList();
    ASSERT_EQ(ids.size(), 1);
    v.setList(ids, 0);
    // author shows the operator's name as the logged update set it.
    EXPECT_EQ(v.current().author, q("Кассир <1>"));
    EXPECT_EQ(v.current().params, q("Кассир <1>|0101|7|"));
    // With only one entry, neither direction can move.
    EXPECT_FALSE(v.previous());
    EXPECT_FALSE(v.next());
}

TEST(Scripts, SplitRunAndReportTheFailingStatement)
{
    // Semicolons in comments, in string literals and in the trigger body do not split the script.
    // SET TERM changes the terminator to ^ and back.
    const QString script = q("SET SQL DIALECT 3;\n-- a comment; with a semicolon\n"
                             "CREATE TABLE X1 (A VARCHAR(10));\n"
                             "SET TERM ^ ;\nCREATE TRIGGER X1_BI FOR X1 BEFORE INSERT AS\nBEGIN\n"
                             "  IF (NEW.A IS NULL) THEN NEW.A = 'a;b'; /* ; */\nEND^\nSET TERM ; ^\n"
                             "INSERT INTO X1 (A) VALUES (NULL);\nCOMMIT;\n"
                             "INSERT INTO X1 (A) VALUES ('Текст');\n"
                             "INSERT INTO NOPE VALUES (1);\nINSERT INTO X1 (A) VALUES ('never');\n");
    const QStringList parts = split_script(script);
    // SET lines are not statements, but COMMIT is kept as one.
    ASSERT_EQ(parts.size(), 7); // COMMIT is one of them
    // The trigger statement ends at END, with its ^ terminator removed.
    EXPECT_TRUE(parts[1].startsWith(q("CREATE TRIGGER")) && parts[1].endsWith(q("END")));

    Database db;
    db.attach(TestDatabase::shared().freshCopy(q("script.fdb")), q("SYSDBA"), q("x"));
    const ScriptResult r = ScriptRunner(db).run(script);
    EXPECT_FALSE(r.ok);
    // The run stops at the failing statement; the one after it is never run. The result carries
    // the failing statement and the server's error text.
    EXPECT_EQ(r.executed, 4);
    EXPECT_EQ(r.failedStatement, q("INSERT INTO NOPE VALUES (1)"));
    EXPECT_TRUE(r.error.contains(q("NOPE"))) << r.error.toStdString();
    DbUtils u(db, scratchLog());
    // The trigger supplied 'a;b' for the NULL insert, and 'Текст' was inserted before the failure;
    // both rows remain after the failure.
    EXPECT_EQ(u.sql_value(q("SELECT LIST(A, ',') FROM X1")), q("a;b,Текст"));
}

TEST(Schema, AnOlderDatabaseGetsOneProgramRowPerVersionAndTheUpdateColumnsFromTheirScript)
{
    // a database made before the script: every schema script but it
    QTemporaryDir dir;
    // A schema folder holding only the scripts that sort before 089 plus the VERSION file, so the
    // database is built without 089_updates.sql.
    const QString older = dir.filePath(q("schema"));
    QDir().mkpath(older);
    const QDir schema(SchemaInstaller::schemaFolder());
    for (const QString& name : schema.entryList({q("*.sql")}, QDir::Files))
        if (name < q("089"))
            QFile::copy(schema.filePath(name), older + q("/") + name);
    QFile::copy(schema.filePath(q("VERSION")), older + q("/VERSION"));
    const QString path = dir.filePath(q("older.fdb"));
    // Created from the reduced folder instead of the installed schema.
    SchemaInstaller::create(path, q("SYSDBA"), q("masterkey"), false, older);
    Database db;
    db.attach(path, q("SYSDBA"), q("masterkey"));
    DbUtils u(db, scratchLog());
    // Rows 1 and 2 share one version, and row 3 has another.
    for (const char* row : {"1, 65537", "2, 65537", "3, 65538"})
        ASSERT_EQ(u.sql_exec(q("INSERT INTO UPD_PRG (UPD_UID, VRS) VALUES (%1)").arg(q(row))), QString()) << row;

    QFile f(schema.filePath(q("089_updates.sql")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Runs the upgrade script on the older database.
    const ScriptResult r = ScriptRunner(db).run(QString::fromUtf8(f.readAll()));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // One row is kept per version, the higher key of the duplicate pair.
    EXPECT_EQ(u.sql_value(q("SELECT LIST(UPD_UID, ',') FROM (SELECT UPD_UID FROM UPD_PRG ORDER BY UPD_UID)")), q("2,3"));
    // After the script, a second row with an existing version is refused.
    EXPECT_FALSE(u.sql_exec(q("INSERT INTO UPD_PRG (UPD_UID, VRS) VALUES (4, 65538)")).isEmpty()) << "a version twice";
    // The failed insert is rolled back before the next statements.
    db.main().rollback();
    // The columns the script adds are in place: SHA256 on UPD_PRG and PART on UPD_SQL.
    EXPECT_EQ(u.sql_exec(q("UPDATE UPD_PRG SET SHA256 = 'AB' WHERE UPD_UID = 3")), QString());
    EXPECT_EQ(u.sql_exec(q("UPDATE UPD_SQL SET PART = 0 WHERE ID = -1")), QString());
    db.main().commit();
    db.detach();
}

TEST(Schema, CreateRefusesAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(q("x.fdb"));
    // An existing file that create must leave untouched.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    try {
        SchemaInstaller::create(path, q("SYSDBA"), q("x"), false);
        FAIL() << "an existing file was overwritten";
    } catch (const DbError& e) {
        // create throws DbError with a message saying the file already exists.
        EXPECT_TRUE(e.message().contains(q("уже существует")));
    }
    QFile g(path);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    // The file's contents are unchanged after the refusal.
    EXPECT_EQ(g.readAll(), QByteArray("keep me"));
}

TEST(Schema, DemoDataServesACashier)
{
    // The shared database variant with demo data, attached without a fresh copy.
    auto db = TestDatabase::shared(true).attach();
    DbUtils u(*db, scratchLog());
    // Passwords are stored as the md5 of their text; one operator of each role matches its demo
    // password.
    EXPECT_EQ(u.sql_value(q("SELECT COUNT(*) FROM OPERATOR WHERE USRROL='2' AND PASS=?"), {md5(q("1111"))}), q("1"));
    EXPECT_EQ(u.sql_value(q("SELECT COUNT(*) FROM OPERATOR WHERE USRROL='0' AND PASS=?"), {md5(q("admin"))}), q("1"));
    // every payable service has its commission companion
    EXPECT_EQ(u.sql_value(q("SELECT COUNT(*) FROM SERVICE S WHERE S.IS_K='0' AND S.KOD_SRV<>'000' AND NOT EXISTS "
                            "(SELECT 1 FROM SERVICE K WHERE K.KOD_SRV=S.KOD_K AND K.IS_K='1')")),
              q("0"));
    // The demo data also fills LS and NSTR.
    EXPECT_NE(u.sql_value(q("SELECT COUNT(*) FROM LS")), q("0"));
    EXPECT_NE(u.sql_value(q("SELECT COUNT(*) FROM NSTR")), q("0"));
}

TEST(Database, AttachingKeepsTheProgramsTerminationSignals)
{
    // the embedded engine would install handlers that swallow SIGTERM; the program's own stay
    struct sigaction before {};
    // A null new action only reads the current handler.
    sigaction(SIGTERM, nullptr, &before);
    Database db;
    db.attach(TestDatabase::shared().path(), q("SYSDBA"), q("x"));
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    // The handler after attaching must be the same as before.
    EXPECT_EQ(reinterpret_cast<void*>(after.sa_handler), reinterpret_cast<void*>(before.sa_handler));
}

// The optimizer's selectivity of the growing tables' indexes is recomputed from the rows there are now
// (a new database has 0 for every index), each index in a transaction of its own, and a time bound leaves
// the rest for the next run.
TEST_F(Db, IndexStatisticsAreRecomputedWithinTheirBound)
{
    // Two earlier days of payments, so the payments' date index has two distinct keys.
    add_earlier_days(db, 2, 10);
    auto selectivity = [&](const char* index) {
        return first_value(db, q("select rdb$statistics from rdb$indices where rdb$index_name = :n"), {{q("n"), q(index)}});
    };
    // Before the recompute this index has selectivity 0, as in a new database.
    EXPECT_EQ(selectivity("IX_PAYMENTS_DAT").toDouble(), 0.0);
    // Without a bound, every index of the growing tables is recomputed.
    const IndexStatisticsRun all = recompute_index_statistics(db);
    EXPECT_TRUE(all.failed.isEmpty()) << all.failed.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(all.bounded);
    EXPECT_EQ(all.recomputed, all.total);
    EXPECT_GT(all.total, 20);
    // two days of payments: one day in two distinct keys
    EXPECT_NEAR(selectivity("IX_PAYMENTS_DAT").replace(QLatin1Char(','), QLatin1Char('.')).toDouble(), 0.5, 0.01);
    EXPECT_EQ(selectivity("IX_KL_STRT_CODE").toDouble(), 0.0); // a directory: not a growing table

    // With a 1 ms bound the run stops early and reports it, leaving the remaining indexes for a
    // later run.
    const IndexStatisticsRun bounded = recompute_index_statistics(db, growing_tables(), std::chrono::milliseconds(1));
    EXPECT_TRUE(bounded.bounded);
    EXPECT_LT(bounded.recomputed, bounded.total);
}

// A statement stopped by its bound ends alone: its own work is undone, while the attachment, the rest of
// its transaction and another transaction's open cursor (the main window's payment list) stay and go on.
TEST_F(Db, AStatementStoppedByItsBoundLeavesTheAttachmentAndOtherCursors)
{
    // The row count must be large enough that a three-way cross join of this table (over a million
    // combinations) runs far past the bound.
    const int total = first_value(db, q("SELECT COUNT(*) FROM RDB$RELATION_FIELDS")).toInt();
    ASSERT_GT(total, 100);
    const struct {
        const char* name;
        const char* uid; // of the payment the transaction stored before
        // The statement expected to be stopped by the 50 ms bound.
        std::function<void()> run;
    } cases[] = {
        {"a long read", "r1",
         [&] {
             Query slow(db.main(), q("SELECT COUNT(*) FROM RDB$RELATION_FIELDS A, RDB$RELATION_FIELDS B, RDB$RELATION_FIELDS C"));
             slow.open();
         }},
        {"a write that runs on", "w1",
         [&] {
             // Inserts a row and then loops forever, so only the bound ends the block, and its
             // inserted row must not survive.
             db.main().executeImmediate(q("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN "
                                          "INSERT INTO PAYMENTS (UID, SUM_PRIH) VALUES ('undone', 1); "
                                          "WHILE (1 = 1) DO I = MOD(I + 1, 1000); END"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An open cursor on the list transaction, read two rows in before the statement is
        // stopped.
        Query list(db.list(), q("SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS"));
        int read = 0;
        // The loop stops with read at 2 and the cursor on the third row, so the count below
        // continues from there and ends at the total.
        for (list.open(); read < 2; list.next())
            ++read;
        // A row the main transaction stores before the stopped statement; it must survive the
        // commit below.
        Query pending(db.main(), q("INSERT INTO PAYMENTS (UID, SUM_PRIH) VALUES (:UID, 1)"));
        pending.setParam(q("UID"), QString::fromUtf8(c.uid));
        pending.execute();

        // Every statement is bounded to 50 ms until the default is restored.
        db.setStatementBound(std::chrono::milliseconds(50));
        try {
            c.run();
            ADD_FAILURE() << "the statement was not stopped";
        } catch (const DbError& e) {
            // The error must be a cancellation by the bound, not a lost connection, and its user
            // text starts with the sentence for an operation that ran too long.
            EXPECT_TRUE(e.cancelled()) << e.message().toStdString();
            EXPECT_FALSE(e.connectionLost());
            EXPECT_TRUE(e.userText().startsWith(q("Операция с базой данных длилась слишком долго и остановлена.")))
                << e.userText().toStdString();
        }
        // Restores the default bound, so the commit and counts that follow run normally.
        db.setStatementBound(Database::kStatementBound);
        EXPECT_FALSE(db.lost());
        EXPECT_TRUE(db.attached());
        // the other cursor reads on to its end
        for (; !list.eof(); list.next())
            ++read;
        EXPECT_EQ(read, total);
        // the transaction keeps what it did before the stopped statement, and nothing of that statement
        db.main().commit();
        EXPECT_EQ(first_value(db, q("SELECT COUNT(*) FROM PAYMENTS WHERE UID = :U"), {{q("U"), QString::fromUtf8(c.uid)}}), q("1"));
        EXPECT_EQ(first_value(db, q("SELECT COUNT(*) FROM PAYMENTS WHERE UID = 'undone'")), q("0"));
    }
}
