// The whole program in central mode against kvp-central: the user list comes from the server, payments
// reach it, the workstation goes offline and back, and the status bar counts what waits to be sent.
#include "test_doubles.h"
#include "app/program.h"
#include "central_server.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "exchange/central_exchange.h"
#include "exchange/manual_script.h"
#include "exchange/sql_script_window.h"
#include "exchange/request_queue.h"
#include "fiscal/shift_operations.h"
#include "shell/main_window.h"
#include "shell/payments_controller.h"
#include "program_fixture.h"
#include "util/log.h"
#include "util/md5.h"
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kvp::db;
using namespace kvp::util;

using namespace kvp::app;
using namespace kvp::shell;
using kvp::tools::CentralServer;

namespace {

// Opens a connection of its own to the central database file with the test credentials and returns
// the first value of the query, so a check reads the server's data rather than going through the
// program's connection.
QString serverValue(const QString& path, const QString& sql)
{
    Database db;
    db.attach(path, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
    return first_value(db, sql);
}

// What the payment entry window stores for one visit: a payment of 50.00 in the open shift.
void payment(Program& p, const QString& fio)
{
    Database& db = p.database();
    const QString uid = p.utils().genid(QStringLiteral("uid_gen"));
    // Uses service code 120 and a sum of 50, and takes operator, shift and point from the
    // program's current state. The uid comes from the uid_gen generator, so repeated calls never
    // collide.
    Query q(db.main(), QStringLiteral("insert into payments (uid, sum_prih, oper_nom, smena_nom, podr, kod_srv, fio) "
                                      "values (:u, 50, :o, :s, :p, '120', :f)"));
    q.setParam(QStringLiteral("u"), uid);
    q.setParam(QStringLiteral("o"), p.state().cur_oper_nom);
    q.setParam(QStringLiteral("s"), p.state().cur_smena_nom);
    q.setParam(QStringLiteral("p"), p.state().cur_podr);
    q.setParam(QStringLiteral("f"), fio);
    q.execute();
    // The row is committed before the exchange is told. Online, the test expects the payment on
    // the server straight after the call. Offline, each call adds one to the status bar's unsent
    // counter.
    db.main().commit();
    // addpmnt is the exchange's cue for a new payment; without it the row stays local and the
    // counts below would not change.
    p.exchange().addpmnt();
}

} // namespace

// One program run walks the whole central cycle. It logs in, makes an online payment, makes two
// offline ones, reconnects, closes the shift and runs the BIS export, checking the server's tables
// after each step.
TEST(ProgramExchange, ANewcomerLogsInFromTheServersListAndHerPaymentsReachItOnlineAndAfterwards)
{
    QTemporaryDir dir;
    const QString central = TestDatabase::shared().freshCopy(QStringLiteral("central_program.fdb"));
    QString siteKey; // the login window's user list is signed with it
    {
        Database db;
        db.attach(central, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        // prepare readies the fresh copy for the server. The site key issued for "Пункт 0101" goes
        // into the workstation's settings file as sitekey.
        CentralServer::prepare(db);
        siteKey = CentralServer::issueSiteKey(db, QStringLiteral("Пункт 0101"));
        // Operator 3 is written straight into the central database, role 2, point 0101, with the
        // md5 of "2222" as password, before the server starts.
        Query q(db.main(), QStringLiteral("insert into operator (oper_nom, oper, pass, podr, usrrol) values "
                                          "('3', 'Новикова О.В.', :p, '0101', '2')"));
        q.setParam(QStringLiteral("p"), md5(QStringLiteral("2222")));
        q.execute();
        db.main().commit();
    }
    // The server works on the same database file and uses the temporary folder for its own files.
    CentralServer server(central, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword), dir.path());
    // Port 0 lets the system choose a free port; server.port() reads it back for the serv= line.
    ASSERT_TRUE(server.start("127.0.0.1", 0));

    // The settings file uses CR LF line ends and a 5-second timeout, pointing at the local server.
    ProgramFolder pf(QStringLiteral("driver=winprn\r\nserv=http://127.0.0.1:%1\r\ntimeout=5\r\nsitekey=%2\r\n")
                         .arg(server.port()).arg(siteKey).toUtf8());
    ScriptedDialogs dialogs;
    Program p(pf.folder, {.dialogs = &dialogs});
    loginAs(QStringLiteral("Новикова О.В."), QStringLiteral("2222"));
    p.mainWindow().show();
    // Startup runs asynchronously, so the test waits up to 30 seconds for an outcome. On failure
    // the scripted dialogs' messages are printed to show why.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.outcome().has_value(); }, 30000));
    ASSERT_EQ(*p.outcome(), Startup::Outcome::Ready) << dialogs.messages.join('|').toStdString();
    EXPECT_EQ(p.state().cur_oper_nom, QStringLiteral("3"));
    // Panel 1 carries the unsent counter and is empty when nothing waits. Panel 2 carries the
    // connection state.
    QLabel* exchange = p.mainWindow().statusPanel(1);
    QLabel* connection = p.mainWindow().statusPanel(2);
    EXPECT_EQ(connection->text(), QStringLiteral("На связи"));
    EXPECT_TRUE(p.commands().bound(QString::fromLatin1(menu::Reconcile)));
    EXPECT_TRUE(p.commands().bound(QString::fromLatin1(menu::SendReplications)));
    EXPECT_TRUE(p.commands().bound(QString::fromLatin1(menu::ExchangeErrors)));
    // In central mode the update commands must be bound as well; the failing command name is
    // printed.
    for (const char* update : {menu::UpdateExe, menu::SqlScript, menu::SqlScripts})
        EXPECT_TRUE(p.commands().bound(QString::fromLatin1(update))) << update;

    payment(p, QStringLiteral("Первый Плательщик"));
    EXPECT_EQ(serverValue(central, QStringLiteral("select count(*) from payments where oper_nom='3'")), QStringLiteral("1"));
    EXPECT_TRUE(exchange->text().isEmpty());

    // offline: the payments wait, the status bar counts them
    dialogs.yesNo = {true};
    p.payments().toggleConnection();
    EXPECT_EQ(connection->text(), QStringLiteral("Автономно"));
    payment(p, QStringLiteral("Второй Плательщик"));
    payment(p, QStringLiteral("Третий Плательщик"));
    // Two offline payments give "Не отправлено: 2", while the server still holds only the first
    // one.
    EXPECT_EQ(exchange->text(), QStringLiteral("Не отправлено: 2"));
    EXPECT_EQ(serverValue(central, QStringLiteral("select count(*) from payments where oper_nom='3'")), QStringLiteral("1"));

    // online again: everything goes and the counter drops to zero
    p.payments().toggleConnection();
    EXPECT_EQ(connection->text(), QStringLiteral("На связи"));
    EXPECT_TRUE(exchange->text().isEmpty()) << exchange->text().toStdString();
    EXPECT_EQ(serverValue(central, QStringLiteral("select count(*) from payments where oper_nom='3'")), QStringLiteral("3"));

    // the shift closed in the database goes to the server with its closing time
    const QString shift = p.state().cur_smena_nom;
    {
        // The shift is closed directly in the local database at 18:00:00. The shiftClosed notice
        // is then emitted by hand, so the exchange sends the closed row.
        Query q(p.database().main(), QStringLiteral("update smena set cls_dat=current_date, cls_tim='18:00:00' where smena_nom=:s"));
        q.setParam(QStringLiteral("s"), shift);
        q.execute();
        p.database().main().commit();
    }
    emit p.notices().shiftClosed(shift);
    // Exactly one shift on the server carries the closing time, and no message was shown along the
    // way.
    EXPECT_EQ(serverValue(central, QStringLiteral("select count(*) from smena where cls_tim='18:00:00'")), QStringLiteral("1"));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();

    // "Выгрузка в БИС" hands the working day to the server's payment export
    dialogs.yesNo = {true};
    p.commands().run(QString::fromLatin1(menu::BisExport));
    const QString day = p.mainWindow().dayPicker()->date().toString(QStringLiteral("dd.MM.yyyy"));
    // The server's reply to the pmntexp request must carry the day picker's date in dd.MM.yyyy
    // inside <id>.
    EXPECT_TRUE(serverValue(central, QStringLiteral("select reply from xreq where cmd='pmntexp'"))
                    .contains(QStringLiteral("<id>") + day + QStringLiteral("</id>")));
    EXPECT_EQ(dialogs.questions.last(), QStringLiteral("Выгрузить данные смены в БИС?"));
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("Запрос на выгрузку платежей за ") + day +
                                            QStringLiteral(" отправлен на сервер.")});
    // The export table on the server stays empty; only the request and its reply are recorded.
    EXPECT_EQ(serverValue(central, QStringLiteral("select count(*) from exprt")), QStringLiteral("0"));

    // Closing the main window asks a question; yes lets close() return true.
    dialogs.yesNo = {true};
    EXPECT_TRUE(p.mainWindow().close());
}

// The cashier's row lost the number of her open shift (another desk's start once overwrote it with the
// server's user row): the close closes the shift she has open, and never says it closed one left open.
TEST(ProgramExchange, TheCloseClosesTheCashiersOpenShiftWhenHerRowLostItsNumber)
{
    QTemporaryDir dir;
    const QString central = TestDatabase::shared().freshCopy(QStringLiteral("central_close.fdb"));
    QString siteKey;
    {
        Database db;
        db.attach(central, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        CentralServer::prepare(db);
        siteKey = CentralServer::issueSiteKey(db, QStringLiteral("Пункт 0101"));
        Query q(db.main(), QStringLiteral("insert into operator (oper_nom, oper, pass, podr, usrrol) values "
                                          "('3', 'Новикова О.В.', :p, '0101', '2')"));
        q.setParam(QStringLiteral("p"), md5(QStringLiteral("2222")));
        q.execute();
        db.main().commit();
    }
    CentralServer server(central, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword), dir.path());
    ASSERT_TRUE(server.start("127.0.0.1", 0));
    ProgramFolder pf(QStringLiteral("driver=winprn\r\nserv=http://127.0.0.1:%1\r\ntimeout=5\r\nsitekey=%2\r\n")
                         .arg(server.port()).arg(siteKey).toUtf8());
    ScriptedDialogs dialogs;
    // Same central setup as the first test, so the cashier's open shift comes from a real login.
    Program p(pf.folder, {.dialogs = &dialogs});
    loginAs(QStringLiteral("Новикова О.В."), QStringLiteral("2222"));
    p.mainWindow().show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.outcome().has_value(); }, 30000));
    ASSERT_EQ(*p.outcome(), Startup::Outcome::Ready) << dialogs.messages.join('|').toStdString();
    const QString shift = p.state().cur_smena_nom;
    ASSERT_FALSE(shift.isEmpty());
    payment(p, QStringLiteral("Плательщик Смены"));
    {
        // Clears the shift number on operator 3's row, while her shift row in smena stays open.
        Query q(p.database().main(), QStringLiteral("update operator set smena_nom = null where oper_nom = '3'"));
        q.execute();
        p.database().main().commit();
    }
    // The close has to find the open shift through smena itself. Afterwards that shift has a
    // closing date, and no open shift of operator 3 remains.
    EXPECT_TRUE(p.shifts().CloseSession());
    EXPECT_EQ(first_value(p.database(), QStringLiteral("select count(*) from smena where smena_nom = '%1' and cls_dat is not null").arg(shift)),
              QStringLiteral("1"));
    EXPECT_EQ(first_value(p.database(), QStringLiteral("select count(*) from smena where oper_nom = '3' and cls_dat is null")),
              QStringLiteral("0"));
    dialogs.yesNo = {true};
    EXPECT_TRUE(p.mainWindow().close());
}

// Drives the script window with scripted dialogs against a fresh database.
TEST(SqlScriptWindow, LoadsAFileRunsItAfterTheQuestionTellsTheResultAndCloses)
{
    auto db = std::make_unique<Database>();
    db->attach(TestDatabase::shared().freshCopy(QStringLiteral("sql_window.fdb")), QString::fromLatin1(TestDatabase::kUser),
               QString::fromLatin1(TestDatabase::kPassword));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upd_3001.sql"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("update nstr set vl = 'окно' where nm = 'bpa_name';\n").toUtf8());
    }
    Log log(dir.path());
    ScriptedDialogs dialogs;
    // The window only shows and asks; ManualScript runs the script and records it.
    kvp::exchange::ManualScript logic(*db, log);
    kvp::exchange::SqlScriptWindow w(logic, dialogs);
    bool reopened = false;
    // afterRun records that the window handed control back after a successful run.
    w.afterRun = [&] { reopened = true; };
    EXPECT_EQ(w.windowTitle(), QStringLiteral("SQL скрипт"));
    // The queued file name answers the open-file dialog that btnLoad raises.
    dialogs.files = {path};
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnLoad")), Qt::LeftButton);
    // The title gains the loaded file's name.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("SQL скрипт - upd_3001.sql"));
    EXPECT_TRUE(w.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText().contains(QStringLiteral("'окно'")));
    // Answering no to "Выполнить скрипт?" runs nothing and shows no message, so the setting keeps
    // its old value.
    dialogs.yesNo = {false};
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnRun")), Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_NE(first_value(*db, QStringLiteral("select vl from nstr where nm = 'bpa_name'")), QStringLiteral("окно"));
    dialogs.yesNo = {true};
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnRun")), Qt::LeftButton);
    // Each Run click asks once, so two clicks give two questions.
    EXPECT_EQ(dialogs.questions.filter(QStringLiteral("Выполнить скрипт?")).size(), 2);
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("upd_3001.sql успешно выполнен.")});
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_TRUE(reopened);
    EXPECT_EQ(first_value(*db, QStringLiteral("select vl from nstr where nm = 'bpa_name'")), QStringLiteral("окно"));
    // For upd_3001.sql the upd_sql row is expected to hold v1 3, v2 1 and res -1.
    EXPECT_EQ(first_value(*db, QStringLiteral("select v1 || '.' || v2 || '|' || res from upd_sql where filename = 'upd_3001.sql'")),
              QStringLiteral("3.1|-1"));
}
