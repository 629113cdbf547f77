// The start-up in the real windows, offscreen: login window, main window title and menus, closing.
#include "test_doubles.h"
#include "startup/about_window.h"
#include "kvp_version.h"
#include "startup/department_window.h"
#include "startup/login_logic.h"
#include "startup/login_window.h"
#include "shell/main_window.h"
#include "app/installed_work_folder.h"
#include "app/program.h"
#include "kvp_source_dir.h"
#include "program_fixture.h"
#include "workstation_fixture.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kvp::startup;
using namespace kvp::shell;
using namespace kvp::app;

TEST(Windows, CashierLogsInAndTheTitleShowsHer)
{
    ProgramFolder pf("driver=winprn\r\n");
    ScriptedDialogs dialogs;
    // No clock or port check is passed here.
    Program w(pf.folder, {.dialogs = &dialogs});
    Form1& form = w.mainWindow();

    // Counts the login window's rounds: round 0 types a wrong password, round 1 types the right
    // one.
    int stage = 0;
    // Round 0 returns false and the callback is called again after the error; round 1 returns
    // true.
    driveLogin([&](LoginWindow& login) {
        auto* users = login.findChild<QComboBox*>(QStringLiteral("cbUsers"));
        auto* podr = login.findChild<QComboBox*>(QStringLiteral("cbPodr"));
        auto* pass = login.findChild<QLineEdit*>(QStringLiteral("edPassword"));
        if (stage == 0) {
            EXPECT_EQ(login.windowTitle(), QStringLiteral("Введите пароль"));
            EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
            EXPECT_EQ(pass->maxLength(), 10);
            users->setCurrentIndex(users->findText(QStringLiteral("Смирнова Е.А.")));
            // Choosing the cashier preselects her department.
            EXPECT_EQ(podr->currentText(), "0101");
            QTest::keyClicks(pass, QStringLiteral("w8ne5t"));
            QTest::keyClick(pass, Qt::Key_Return);
            stage = 1;
            return false;
        }
        // The wrong password shows exactly one message and empties the field.
        EXPECT_EQ(dialogs.messages, QStringList({"Неправильный пароль!"}));
        EXPECT_TRUE(pass->text().isEmpty());
        QTest::keyClicks(pass, QStringLiteral("1111"));
        QTest::keyClick(pass, Qt::Key_Return);
        return true;
    });
    form.show();
    // Showing the window runs start-up. The wait polls for an outcome for up to 20 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.outcome().has_value(); }, 20000));
    ASSERT_EQ(*w.outcome(), Startup::Outcome::Ready) << dialogs.messages.join('|').toStdString();
    // Exactly one wrong attempt was made before the right one.
    EXPECT_EQ(stage, 1);

    EXPECT_TRUE(form.windowTitle().startsWith(QStringLiteral("Прием платежей (вер. ")));
    // The title reports the register as on, the shift as open, and the user with her department.
    EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral(". ФР включен. Смена открыта.  Пользователь: Смирнова Е.А. (0101).")))
        << form.windowTitle().toStdString();
    const QString log = read_log(w.log());
    EXPECT_TRUE(log.contains(QStringLiteral("Программа запущена.")));
    // Not even the wrong password reaches the log.
    EXPECT_FALSE(log.contains(QStringLiteral("w8ne5t")));
    QFile user(pf.folder.userFile());
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    EXPECT_EQ(user.readAll(), "1");

    // the cashier's menus
    EXPECT_FALSE(form.action(QString::fromLatin1(menu::Admin))->isVisible());
    EXPECT_TRUE(form.action(QString::fromLatin1(menu::Register))->isVisible());
    EXPECT_TRUE(form.action(QString::fromLatin1(menu::CloseShift))->isVisible());
    EXPECT_FALSE(form.action(QString::fromLatin1(menu::OpenShift))->isVisible());
    EXPECT_TRUE(form.action(QString::fromLatin1(menu::EnterPayment))->isVisible());
    EXPECT_EQ(form.action(QString::fromLatin1(menu::About))->text(), QStringLiteral("о программе"));

    // an item no subsystem has bound yet says so; a bound one runs its command
    dialogs.clear();
    // An item with no bound command shows the kUnavailable message instead of running anything.
    form.action(QString::fromLatin1(menu::TransportSetup))->trigger();
    EXPECT_EQ(dialogs.messages, QStringList({QString::fromUtf8(CommandRegistry::kUnavailable)}));
    EXPECT_TRUE(w.commands().bound(QString::fromLatin1(menu::XReport)));
    EXPECT_TRUE(w.commands().bound(QString::fromLatin1(menu::ChangePassword)));
    dialogs.clear();

    // closing asks; No keeps the program, Yes ends it
    dialogs.yesNo = {false, true};
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.close());
    EXPECT_EQ(dialogs.questions, QStringList({"Закрыть программу?", "Закрыть программу?"}));
    // Ending the program logs the shutdown and detaches the database.
    EXPECT_TRUE(read_log(w.log()).contains(QStringLiteral("Завершение работы программы.")));
    EXPECT_FALSE(w.database().attached());
}

TEST(Windows, EscapeInTheLoginWindowEndsTheProgram)
{
    ProgramFolder pf("driver=winprn\r\n");
    ScriptedDialogs dialogs;
    Program w(pf.folder, {.dialogs = &dialogs});
    driveLogin([&](LoginWindow& login) {
        QTest::keyClick(&login, Qt::Key_Escape);
        return true;
    });
    w.mainWindow().show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.outcome().has_value(); }, 20000));
    // Escape ends start-up with Stop, and the main window hides within five seconds.
    EXPECT_EQ(*w.outcome(), Startup::Outcome::Stop);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.mainWindow().isVisible(); }, 5000));
    EXPECT_TRUE(dialogs.questions.isEmpty()); // nobody logged in: no question
}

TEST(Windows, EnterWithoutDepartmentDoesNothing)
{
    CoreFixture f;
    // With BIS.IPMSK set this way, the cashier gets no department. The database is attached after
    // the update.
    f.sql(QStringLiteral("UPDATE BIS SET IPMSK='10.77.'"));
    f.db.attach(f.dbPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    LoginLogic logic(f.ws, f.db, f.log, f.folder.userFile());
    LoginWindow login(logic, f.dialogs);
    login.show();
    auto* users = login.findChild<QComboBox*>(QStringLiteral("cbUsers"));
    auto* podr = login.findChild<QComboBox*>(QStringLiteral("cbPodr"));
    auto* pass = login.findChild<QLineEdit*>(QStringLiteral("edPassword"));
    users->setCurrentIndex(users->findText(QStringLiteral("Смирнова Е.А.")));
    EXPECT_EQ(podr->count(), 0);
    QTest::keyClicks(pass, QStringLiteral("1111"));
    QTest::keyClick(pass, Qt::Key_Return);
    // Enter without a department keeps the window open. It shows no message and sets no operator.
    EXPECT_TRUE(login.isVisible());
    EXPECT_TRUE(f.dialogs.messages.isEmpty());
    EXPECT_TRUE(f.ws.cur_oper_nom.isEmpty());
    // the administrator sees every department
    users->setCurrentIndex(users->findText(QStringLiteral("Администратор")));
    // The administrator gets both departments, and the first one is preselected.
    EXPECT_EQ(podr->count(), 2);
    EXPECT_EQ(podr->currentText(), "0101");
}

TEST(Windows, DepartmentChoiceAndAbout)
{
    // The first department is preselected, and chosen() follows the selected list row.
    DepartmentWindow d({"0101", "0102"});
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Выберите подразделение"));
    EXPECT_EQ(d.chosen(), "0101");
    d.findChild<QListWidget*>(QStringLiteral("lbPodr"))->setCurrentRow(1);
    EXPECT_EQ(d.chosen(), "0102");

    AboutWindow a;
    EXPECT_EQ(a.windowTitle(), QStringLiteral("о программе"));
    // The version line is built from the build's version macros.
    EXPECT_EQ(AboutWindow::versionLine(), QStringLiteral("Прием платежей вер. %1.%2").arg(KVP_VERSION_MAJOR).arg(KVP_VERSION_MINOR));
}

TEST(Windows, QtsOwnDialogTextsAreRussian)
{
    // Translations must be installed before translate() returns Russian text for Qt's own dialog
    // strings.
    ASSERT_TRUE(Program::installTranslations(*QCoreApplication::instance()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("&Имя файла:"));
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), QStringLiteral("Печать"));
}

// A program installed in /usr/bin beside /usr/share/kvp and started without a work folder makes
// ~/.local/share/kvp with the demo database and fr.ini on its first start, says so, and finds it there
// afterwards; a folder named on the command line, a program folder with its own "database" and a build
// folder (no share/kvp beside it) keep the folder they had.
TEST(Windows, InstalledProgramMakesItsWorkFolderOnFirstStart)
{
    // A fake root lays out usr/bin, usr/share/kvp and a home share folder. share gets the schema
    // as a link and the demo fr.ini as a copy.
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("usr/bin"));
    const QString share = root.filePath(QStringLiteral("usr/share/kvp"));
    const QString home = root.filePath(QStringLiteral("home/.local/share"));
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(share));
    ASSERT_TRUE(QFile::link(QStringLiteral(KVP_SOURCE_DIR "/schema"), share + QStringLiteral("/schema")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KVP_SOURCE_DIR "/scripts/demo-fr.ini"), share + QStringLiteral("/fr.ini")));
    const QString expected = home + QStringLiteral("/kvp");

    // With no --workdir and the program in bin beside share, the choice is an installed folder
    // made on this call. Its notice tells about the first start.
    const InstalledWorkFolder::Choice first = InstalledWorkFolder::choose({QStringLiteral("kvp")}, bin, share, home);
    ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    EXPECT_TRUE(first.installed && first.created);
    EXPECT_EQ(first.folder.path(), expected);
    EXPECT_TRUE(first.notice().startsWith(QStringLiteral("Рабочая папка: ") + expected + QStringLiteral("\nПри первом запуске")))
        << first.notice().toStdString();
    QString error;
    // The connection points at kvp.fdb inside the new folder.
    EXPECT_EQ(first.folder.databaseConnection(&error), expected + QStringLiteral("/kvp.fdb"));
    QFile ini(first.folder.frIniFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().startsWith("driver=shtrihf"));

    // The second choice finds the folder already there: installed but not created, and the notice
    // is only the path.
    const InstalledWorkFolder::Choice again = InstalledWorkFolder::choose({QStringLiteral("kvp")}, bin, share, home);
    EXPECT_TRUE(again.installed);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.folder.path(), expected);
    EXPECT_EQ(again.notice(), QStringLiteral("Рабочая папка: ") + expected);

    // the demo database made there takes the demo cashier's login
    ScriptedDialogs dialogs;
    // start() returning Ready shows the demo database made in that folder accepts the demo
    // cashier.
    Program program(again.folder, {.dialogs = &dialogs, .portExists = [](const QString&, const QString&) { return true; }});
    loginAs(QStringLiteral("Смирнова Е.А."), QStringLiteral("1111"));
    EXPECT_EQ(program.start(), Startup::Outcome::Ready) << dialogs.messages.join('|').toStdString();

    const QString own = root.filePath(QStringLiteral("opt/kvp"));
    ASSERT_TRUE(QDir().mkpath(own));
    // A "database" file in the program's own folder makes that folder the work folder.
    ProgramFolder::write(own + QStringLiteral("/database"), "x.fdb");
    // The four cases are --workdir as a separate argument, --workdir= in one argument, a program
    // folder with its own "database", and a share path never created. Each keeps its folder and is
    // neither installed nor created.
    const struct {
        QStringList args;
        QString exeFolder, share, folder;
    } kept[] = {
        {{QStringLiteral("kvp"), QStringLiteral("--workdir"), root.filePath(QStringLiteral("w"))}, bin, share, root.filePath(QStringLiteral("w"))},
        {{QStringLiteral("kvp"), QStringLiteral("--workdir=") + root.filePath(QStringLiteral("v"))}, bin, share, root.filePath(QStringLiteral("v"))},
        {{QStringLiteral("kvp")}, own, share, own},
        {{QStringLiteral("kvp")}, bin, root.filePath(QStringLiteral("build/share/kvp")), bin},
    };
    for (const auto& k : kept) {
        const InstalledWorkFolder::Choice c = InstalledWorkFolder::choose(k.args, k.exeFolder, k.share, home);
        EXPECT_FALSE(c.installed || c.created) << k.args.join(' ').toStdString();
        EXPECT_EQ(c.folder.path(), k.folder) << k.args.join(' ').toStdString();
    }
}
