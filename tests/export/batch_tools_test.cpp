// kvp-export and kvp-mail run on a work folder with a copy of the demo database.
#include "db/database.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "smtp_sink.h"
#include "test_database.h"
#include "util/codepage.h"
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvp::db;

using namespace kvp::util;

namespace {

struct ProgramRun {
    int code = -1;
    QString out, err;
};

// A work folder: "database" naming a fresh copy of the demo database, fr.ini with the test user.
class BatchTools : public ::testing::Test {
public:
    // Each test gets its own copy of the demo database, loads the demo day's payments into it,
    // then writes the two work-folder files: "database" holding the copy's path and fr.ini holding
    // the test user's login.
    void SetUp() override
    {
        // The counter is static, so successive tests in one binary get batch_1.fdb, batch_2.fdb
        // and so on, and no copy is reused.
        static int n = 0;
        dbPath_ = TestDatabase::shared().freshCopy(QStringLiteral("batch_%1.fdb").arg(++n));
        {
            // The inner block ends this Database's lifetime before the work-folder files are
            // written and before any tool is started.
            Database db; // the demo database with its sample day of payments
            db.attach(dbPath_, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
            SchemaInstaller::runFolder(db, QStringLiteral(KVP_DEMO_DAY));
        }
        // "database" holds the path and a trailing newline. fr.ini below uses CRLF line ends.
        write(QStringLiteral("database"), dbPath_.toUtf8() + "\n");
        write(QStringLiteral("fr.ini"), QByteArray("dbuser=") + TestDatabase::kUser + "\r\ndbpass=" + TestDatabase::kPassword + "\r\n");
    }
    // Writes bytes to a path relative to the temporary work folder. Opening with WriteOnly
    // truncates any file already there.
    void write(const QString& rel, const QByteArray& bytes)
    {
        QFile f(dir_.filePath(rel));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    // Appends --workdir after the caller's arguments, so every tool works on this test's folder.
    // It waits up to 120 s. On timeout it kills the process and waits again, so nothing outlives
    // the QProcess, and it returns code -1 with empty output. A crash also yields -1. Output is
    // read only after exit and decoded as UTF-8.
    ProgramRun run(const QString& program, QStringList args)
    {
        args << QStringLiteral("--workdir") << dir_.path();
        QProcess p;
        p.start(program, args);
        ProgramRun r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    // The date is TestDatabase::now() as dd.MM.yyyy, for example 07.11.2024. Any extra arguments
    // follow it.
    ProgramRun exportDay(const QStringList& more = {})
    {
        return run(QStringLiteral(KVP_EXPORT_PROGRAM),
                   QStringList{QStringLiteral("--date"), TestDatabase::now().date().toString(QStringLiteral("dd.MM.yyyy"))} + more);
    }
    // Lists every file under exp, hidden files and subfolders included, as paths relative to the
    // work folder, for example exp/voda/V1107.dbf. Sorting makes two listings comparable
    // regardless of iteration order. If exp does not exist the list is empty.
    QStringList expFiles() const
    {
        QStringList list;
        QDirIterator it(dir_.filePath(QStringLiteral("exp")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            list << QDir(dir_.path()).relativeFilePath(it.next());
        list.sort();
        return list;
    }
    // Each statement gets its own attachment and is committed before returning, so a tool started
    // afterwards sees the change.
    void sql(const QString& text)
    {
        Database db;
        db.attach(dbPath_, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        Query q(db.main(), text);
        q.execute();
        db.main().commit();
    }

    // Returns the first column of the first row as text, or a null QString when the query yields
    // no rows. Like sql, it attaches afresh and commits, so it reads what the tools committed.
    QString value(const QString& text)
    {
        Database db;
        db.attach(dbPath_, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        Query q(db.main(), text);
        q.open();
        const QString v = q.eof() ? QString() : q.text(0);
        q.close();
        db.main().commit();
        return v;
    }

    // The temporary folder and everything the tools wrote into it are removed when the fixture is
    // destroyed.
    QTemporaryDir dir_;
    QString dbPath_;
};

} // namespace

TEST_F(BatchTools, ExportWritesTheDemoRegistriesOnceAndPrintsTheProtocol)
{
    const QDate day = TestDatabase::now().date();
    const ProgramRun first = exportDay();
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.startsWith(QStringLiteral("Протокол выгрузки реестров "))) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("Поставщик : ЖКХ Управдом"))) << first.out.toStdString();

    // The month becomes one character: 1 to 9 as the digit, 10 to 12 as A, B, C. For November, 'A'
    // + 11 - 10 gives 'B'.
    const QString month = day.month() < 10 ? QString::number(day.month()) : QString(QLatin1Char('A' + day.month() - 10));
    // The year's last digit, the month character and the two-digit day, so 7 November 2024 gives
    // exp/uprdom/R4B07.txt.
    const QString uprdom = QStringLiteral("exp/uprdom/R%1%2%3.txt").arg(day.year() % 10).arg(month).arg(day.toString(QStringLiteral("dd")));
    const QStringList files = expFiles();
    ASSERT_TRUE(files.contains(uprdom)) << files.join(' ').toStdString();
    // The voda file is named by month and day, for example V1107.dbf.
    EXPECT_TRUE(files.contains(QStringLiteral("exp/voda/V%1.dbf").arg(day.toString(QStringLiteral("MMdd")))));
    QFile f(dir_.filePath(uprdom));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first line must begin with these fields, with the date written as ddMMyyyy, for example
    // 07112024.
    EXPECT_TRUE(f.readLine().startsWith("#1;1500.00;22.50;" + day.toString(QStringLiteral("ddMMyyyy")).toLatin1() + ";1"));

    // everything is booked: a second run writes nothing
    const ProgramRun second = exportDay();
    EXPECT_EQ(second.code, 0) << second.err.toStdString();
    // The file list is unchanged and the protocol has no supplier section.
    EXPECT_EQ(expFiles(), files);
    EXPECT_FALSE(second.out.contains(QStringLiteral("Поставщик :"))) << second.out.toStdString();
}

TEST_F(BatchTools, ExportRefusesBadArgumentsAndAMissingDatabase)
{
    // Running with no arguments, or with a date that is not on the calendar, exits 2. The bad date
    // is echoed in the message.
    EXPECT_EQ(run(QStringLiteral(KVP_EXPORT_PROGRAM), {}).code, 2);
    const ProgramRun badDate = run(QStringLiteral(KVP_EXPORT_PROGRAM), {QStringLiteral("--date"), QStringLiteral("31.02.2024")});
    EXPECT_EQ(badDate.code, 2);
    EXPECT_TRUE(badDate.err.contains(QStringLiteral("Неверная дата: 31.02.2024")));

    // a shift without payments of the day: nothing is exported
    EXPECT_EQ(exportDay({QStringLiteral("--shifts"), QStringLiteral("99")}).code, 0);
    EXPECT_TRUE(expFiles().isEmpty());

    // Without the "database" file the tool exits 1 with a Russian message instead of exporting.
    QFile::remove(dir_.filePath(QStringLiteral("database")));
    const ProgramRun noDb = exportDay();
    EXPECT_EQ(noDb.code, 1);
    EXPECT_TRUE(noDb.err.contains(QStringLiteral("Не найден файл подключения к базе данных")));
}

TEST_F(BatchTools, MailSendsTheExportedRegistriesAndFailsWithoutAServer)
{
    // Exporting first gives kvp-mail registries to send.
    ASSERT_EQ(exportDay().code, 0);
    {
        // Port 0 lets the sink pick a free port, and sink.port() reports it. The block ends the
        // sink's lifetime, so nothing listens on that port for the later runs.
        SmtpSink sink(dir_.filePath(QStringLiteral("smtp")), QStringLiteral("127.0.0.1"), 0);
        sql(QStringLiteral("update eml set port = %1").arg(sink.port()));
        const ProgramRun mail = run(QStringLiteral(KVP_MAIL_PROGRAM), {});
        EXPECT_EQ(mail.code, 0) << mail.err.toStdString();
        // After trimming, the whole output must be the single summary line. The sent count must
        // equal the total and be at least 3.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Отправлено (\\d+) из (\\d+) реестров\\.$")).match(mail.out.trimmed());
        ASSERT_TRUE(m.hasMatch()) << mail.out.toStdString();
        EXPECT_EQ(m.captured(1), m.captured(2));
        EXPECT_GE(m.captured(1).toInt(), 3);
        const auto msgs = sink.messages();
        ASSERT_GE(msgs.size(), 3u);
        EXPECT_TRUE(msgs[0]["subject"].toString().startsWith(QStringLiteral("Реестр платежей "))) << msgs[0]["subject"].toString().toStdString();
    }
    // nothing left to send
    const ProgramRun again = run(QStringLiteral(KVP_MAIL_PROGRAM), {});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.out.trimmed(), QStringLiteral("Отправлено 0 из 0 реестров."));

    // a new registry and no server listening: the run fails naming the server
    sql(QStringLiteral("update rs_exp set sent = null where rs_id = 1"));
    // The eml table still names the destroyed sink's port, so the connection fails and the error
    // must mention 127.0.0.1.
    const ProgramRun down = run(QStringLiteral(KVP_MAIL_PROGRAM), {});
    EXPECT_EQ(down.code, 1);
    EXPECT_TRUE(down.err.contains(QStringLiteral("127.0.0.1"))) << down.err.toStdString();
}

// kvp-export beside another export of the same database (the window's, from cron or another desk),
// then two kvp-mail at once: every payment in exactly one booked file that exists, each registry
// mailed once, the run that finds the other one busy says so and exits 1.
TEST_F(BatchTools, RunsAtOnceExportAndMailEachPaymentOnce)
{
    {
        // Adds 3000 of today's payments in shift '1'. Service codes rotate with i mod 3, giving
        // 1000 each for 100, 110 and 120. The uid runs from 100000 upwards and ab_nom equals i.
        // The extra volume gives the two concurrent runs work to overlap on.
        Database db;
        db.attach(dbPath_, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        db.main().executeImmediate(QStringLiteral(
            "execute block as declare i int = 0; begin while (i < 3000) do begin"
            " insert into payments (uid, kod_srv, sum_prih, dat, tim, smena_nom, ab_nom)"
            " values (100000 + :i, case mod(:i, 3) when 0 then '100' when 1 then '110' else '120' end,"
            " 1, current_date, '10:00:00', '1', :i); i = i + 1; end end"));
        db.main().commit();
    }
    // Starts two copies of the same tool with the same arguments at once. Each must either succeed
    // or exit 1 with the "already running" message. Both outputs are read after both have
    // finished, and the results come back in start order.
    auto both = [&](const QString& program, const QStringList& args) {
        QProcess a, b;
        const QStringList full = args + QStringList{QStringLiteral("--workdir"), dir_.path()};
        a.start(program, full);
        b.start(program, full);
        EXPECT_TRUE(a.waitForFinished(120000) && b.waitForFinished(120000));
        std::vector<ProgramRun> runs;
        for (QProcess* p : {&a, &b})
            runs.push_back({p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1,
                            QString::fromUtf8(p->readAllStandardOutput()), QString::fromUtf8(p->readAllStandardError())});
        for (const ProgramRun& r : runs)
            EXPECT_TRUE(r.code == 0 || (r.code == 1 && r.err.contains(QStringLiteral("уже выполняется на этом или другом рабочем месте"))))
                << r.code << r.err.toStdString();
        return runs;
    };
    const QString day = TestDatabase::now().date().toString(QStringLiteral("dd.MM.yyyy"));
    both(QStringLiteral(KVP_EXPORT_PROGRAM), {QStringLiteral("--date"), day});
    // If one export gave up because the other was busy and unbooked payments of the three codes
    // remain, a later single export must book them.
    if (value(QStringLiteral("select count(*) from payments where rs_exp_id is null and kod_srv in ('100', '110', '120')")) != "0") {
        ASSERT_EQ(exportDay().code, 0); // the loser's run, later
    }
    EXPECT_EQ(value(QStringLiteral("select count(*) from payments where rs_exp_id is null and kod_srv in ('100', '110', '120')")), "0");
    // No booked registry may be left without payments.
    EXPECT_EQ(value(QStringLiteral("select count(*) from rs_exp e where not exists"
                                   " (select 1 from payments p where p.rs_exp_id = e.rs_exp_id)")), "0");
    QStringList booked;
    {
        Database db;
        db.attach(dbPath_, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        // union all keeps duplicates, so a file booked twice shows up as a mismatch against the
        // file list. fn2 is included only where set. Stored paths are made relative to the work
        // folder to match expFiles.
        Query q(db.main(), QStringLiteral("select fn from rs_exp union all select fn2 from rs_exp where fn2 is not null"));
        for (q.open(); !q.eof(); q.next())
            booked << QDir(dir_.path()).relativeFilePath(q.text(0));
        q.close();
        db.main().commit();
    }
    booked.sort();
    // The sorted booked names must equal the files on disk one for one.
    EXPECT_EQ(expFiles(), booked) << "every file booked, no file left unbooked";

    SmtpSink sink(dir_.filePath(QStringLiteral("smtp")), QStringLiteral("127.0.0.1"), 0);
    sql(QStringLiteral("update eml set port = %1").arg(sink.port()));
    both(QStringLiteral(KVP_MAIL_PROGRAM), {});
    // Registries left unsent by a busy loser must go out on a later single run.
    if (value(QStringLiteral("select count(*) from rs_exp where sent is null")) != "0") {
        EXPECT_EQ(run(QStringLiteral(KVP_MAIL_PROGRAM), {}).code, 0);
    }
    EXPECT_EQ(value(QStringLiteral("select count(*) from rs_exp where sent is null")), "0");
    // One message per distinct booked file name: with 3 distinct fn values the sink must hold
    // exactly 3 messages.
    EXPECT_EQ(sink.messages().size(), static_cast<size_t>(value(QStringLiteral("select count(distinct fn) from rs_exp")).toInt()));
}

// A refused format makes kvp-export exit 1 with the reason on stderr; a database error makes kvp-mail
// exit 1 with a Russian message instead of aborting.
TEST_F(BatchTools, RefusalsAndDatabaseErrorsExitOne)
{
    // Registry 3 gets format 'x'. The export must exit 1 and quote "x" in its reason, yet still
    // export the other groups.
    sql(QStringLiteral("update rs set rs_fmt = 'x' where rs_id = 3"));
    const ProgramRun refused = exportDay();
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("\"x\""))) << refused.err.toStdString();
    EXPECT_TRUE(refused.out.contains(QStringLiteral("Выгружено"))) << "the other groups are exported";

    // The trigger raises on every rs_exp update, so marking a registry as sent fails after the
    // message is delivered. kvp-mail must turn that into exit 1 with a Russian database error.
    sql(QStringLiteral("create exception e_no_mark 'no mark'"));
    sql(QStringLiteral("create trigger rs_exp_no_mark for rs_exp before update as begin exception e_no_mark; end"));
    SmtpSink sink(dir_.filePath(QStringLiteral("smtp")), QStringLiteral("127.0.0.1"), 0);
    sql(QStringLiteral("update eml set port = %1").arg(sink.port()));
    const ProgramRun mail = run(QStringLiteral(KVP_MAIL_PROGRAM), {});
    EXPECT_EQ(mail.code, 1);
    EXPECT_TRUE(mail.err.contains(QStringLiteral("ошибка базы данных"))) << mail.err.toStdString();
}

// The cron line beside the open program: this process keeps the database attached, as the program does,
// and both tools run from a caller whose Firebird environment names another lock folder and no root.
TEST_F(BatchTools, ToolsShareTheDatabaseWithAnOpenProgram)
{
    // This attachment stays open for the whole test while the tools attach to the same file. The
    // first query makes it active before any tool runs.
    Database open;
    open.attach(dbPath_, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
    first_value(open, QStringLiteral("select count(*) from payments"));
    QTemporaryDir elsewhere;
    auto tool = [&](const QString& program, const QStringList& args) {
        QProcess p;
        // Each tool inherits this process's environment with FIREBIRD_LOCK pointing at a separate
        // empty folder and FIREBIRD removed.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FIREBIRD_LOCK"), elsewhere.path());
        env.remove(QStringLiteral("FIREBIRD"));
        p.setProcessEnvironment(env);
        p.start(program, args + QStringList{QStringLiteral("--workdir"), dir_.path()});
        EXPECT_TRUE(p.waitForFinished(120000));
        // The exit code is taken as reported, with no timeout fallback as in run.
        return ProgramRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };
    const ProgramRun exported = tool(QStringLiteral(KVP_EXPORT_PROGRAM),
                                     {QStringLiteral("--date"), TestDatabase::now().date().toString(QStringLiteral("dd.MM.yyyy"))});
    EXPECT_EQ(exported.code, 0) << exported.err.toStdString();
    EXPECT_TRUE(exported.out.contains(QStringLiteral("Выгружено"))) << exported.out.toStdString();
    // the open attachment sees what the tool booked
    EXPECT_NE(first_value(open, QStringLiteral("select count(*) from rs_exp")), QStringLiteral("0"));

    SmtpSink sink(dir_.filePath(QStringLiteral("smtp")), QStringLiteral("127.0.0.1"), 0);
    {
        // The port is changed through the open attachment and committed, so kvp-mail reads it from
        // there.
        Query q(open.main(), QStringLiteral("update eml set port = %1").arg(sink.port()));
        q.execute();
        open.main().commit();
    }
    const ProgramRun mailed = tool(QStringLiteral(KVP_MAIL_PROGRAM), {});
    EXPECT_EQ(mailed.code, 0) << mailed.err.toStdString();
    // The long-open attachment must see every registry marked as sent.
    EXPECT_EQ(first_value(open, QStringLiteral("select count(*) from rs_exp where sent is null")), QStringLiteral("0"));
}

// Every tool answers --help and -h with its usage on standard output and exit 0, and a wrong or missing
// argument with the usage on standard error and exit 2 (nothing else is run).
TEST(ToolUsage, HelpOnStdoutAndWrongArgumentsOnStderr)
{
    // Each case states the expected exit code and whether the usage text belongs on standard
    // output (true) or standard error (false).
    struct Case {
        const char* program;
        QStringList args;
        int code;
        bool onStdout;
    };
    const QString help = QStringLiteral("--help"), h = QStringLiteral("-h");
    const Case cases[] = {
        {KVP_DB_PROGRAM, {help}, 0, true},
        {KVP_DB_PROGRAM, {QStringLiteral("create"), h}, 0, true},
        {KVP_DB_PROGRAM, {QStringLiteral("drop"), QStringLiteral("x.fdb")}, 2, false},
        {KVP_DB_PROGRAM, {}, 2, false},
        {KVP_EXPORT_PROGRAM, {help}, 0, true},
        {KVP_EXPORT_PROGRAM, {h}, 0, true},
        {KVP_EXPORT_PROGRAM, {QStringLiteral("--datum"), QStringLiteral("01.01.2024")}, 2, false},
        {KVP_MAIL_PROGRAM, {help}, 0, true},
        {KVP_MAIL_PROGRAM, {h}, 0, true},
        {KVP_MAIL_PROGRAM, {QStringLiteral("--all")}, 2, false},
        {KVP_CENTRAL_PROGRAM, {help}, 0, true},
        {KVP_CENTRAL_PROGRAM, {h}, 0, true},
        {KVP_CENTRAL_PROGRAM, {}, 2, false},
        {KVP_CENTRAL_PROGRAM, {QStringLiteral("serve"), QStringLiteral("a.fdb"), QStringLiteral("--bogus")}, 2, false},
        {KVP_GATEWAY_PROGRAM, {help}, 0, true},
        {KVP_GATEWAY_PROGRAM, {h}, 0, true},
        {KVP_GATEWAY_PROGRAM, {QStringLiteral("port")}, 2, false},
    };
    for (const Case& c : cases) {
        QProcess p;
        p.start(QString::fromUtf8(c.program), c.args);
        // Each case gets 30 s. A hang stops the loop and names the program.
        ASSERT_TRUE(p.waitForFinished(30000)) << c.program;
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const std::string what = std::string(c.program) + " " + c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(p.exitCode(), c.code) << what;
        // The usage text must appear on exactly one stream, the expected one. For example,
        // kvp-export --help must print it to standard output and leave standard error without it.
        EXPECT_EQ(out.contains(QStringLiteral("Использование")), c.onStdout) << what << "\n" << out.toStdString();
        EXPECT_EQ(err.contains(QStringLiteral("Использование")), !c.onStdout) << what << "\n" << err.toStdString();
    }
}
