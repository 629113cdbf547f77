// Start-up, fr.ini, login logic, status line and program update, headless against a real database.
#include "startup/change_department.h"
#include "startup/department_list.h"
#include "startup/program_update.h"
#include "base/program_version.h"
#include "workstation_fixture.h"
#include "util/single_instance.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

using namespace kvp::startup;
using namespace kvp::base;
using namespace kvp::util;

using namespace std::string_literals;

// ------------------------------------------------------ departments, login

TEST(Departments, CashierListFollowsTheAddressMask)
{
    CoreFixture f;
    f.sql(QStringLiteral("INSERT INTO BIS (PODR, IPMSK) VALUES ('0102', '10.0.5.')"));
    f.sql(QStringLiteral("INSERT INTO BIS (PODR, IPMSK) VALUES ('0103', '')"));
    f.sql(QStringLiteral("INSERT INTO BIS (PODR, IPMSK) VALUES ('0104', '192.168.1.')"));
    f.sql(QStringLiteral("UPDATE BIS SET IPMSK='10.0.' WHERE PODR='0101'"));
    // Each case gives a role code, a workstation address and a fixed department, then the exact
    // list expected back from DepartmentList::load.
    struct Case {
        const char* role;
        const char* address;
        const char* fixed;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"2", "10.0.5.17", "", {"0101", "0102", "0103"}},
        {"2", "192.168.1.4", "", {"0103", "0104"}},
        {"2", "172.16.0.1", "", {"0103"}},
        {"2", "10.0.5.17", "0102", {"0102"}},
        {"0", "172.16.0.1", "", {"0000", "0101", "0102", "0103", "0104"}},
        {"1", "", "0102", {"0000", "0101", "0102", "0103", "0104"}},
    };
    // The lambda returns a value because withDb expects one back; the checks themselves are made
    // inside it.
    f.withDb([&](Database& db) {
        for (const Case& c : cases) {
            // The role and address label each failure, since all cases share one test body.
            SCOPED_TRACE(std::string(c.role) + " " + c.address);
            // QStringList equality compares order too, so the departments must also come back
            // sorted as listed.
            EXPECT_EQ(DepartmentList::load(db, QString::fromLatin1(c.role), QString::fromLatin1(c.address),
                                           QString::fromLatin1(c.fixed)),
                      c.expected);
        }
        return 0;
    });
    // '*' opens a department for every address, but never the main server "0000"
    f.sql(QStringLiteral("UPDATE BIS SET IPMSK='*'"));
    // After the update 0103's empty mask is '*' too, and role "2" at an address matching nothing
    // else still gets the four departments but not "0000".
    f.withDb([&](Database& db) {
        EXPECT_EQ(DepartmentList::load(db, QStringLiteral("2"), QStringLiteral("172.16.0.1"), QString()),
                  QStringList({"0101", "0102", "0103", "0104"}));
        return 0;
    });
}

TEST(Login, CashierWithoutDepartmentCannotLogIn)
{
    CoreFixture f;
    // With every mask set to "10.77.", the test expects the cashier to match no department at the
    // fixture's address.
    f.sql(QStringLiteral("UPDATE BIS SET IPMSK='10.77.'"));
    // The fixture's database is opened with the Firebird default administrator account before
    // LoginLogic reads users from it.
    f.db.attach(f.dbPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    LoginLogic logic(f.ws, f.db, f.log, f.folder.userFile());
    logic.activate();
    // The cashier is picked by its OPER_NOM "2" rather than by position, taking index 1 if that
    // user is "2", else index 0.
    const int cashier = logic.users()[1].oper_nom == QLatin1String("2") ? 1 : 0;
    logic.selectUser(cashier);
    EXPECT_EQ(logic.selectedRole(), "2");
    // With no department to offer, the list stays empty and the selection index is -1 rather than
    // 0.
    EXPECT_TRUE(logic.departments().isEmpty());
    EXPECT_EQ(logic.departmentIndex(), -1);
    // The cashier's correct password is "1111" (accepted further down), so NoDepartment is
    // returned even though the password is right.
    EXPECT_EQ(logic.login(cashier, QString(), QStringLiteral("1111")), LoginLogic::Result::NoDepartment);
    // A refused login leaves the working state without a current operator.
    EXPECT_TRUE(f.ws.cur_oper_nom.isEmpty());
}

TEST(Login, PasswordUserFileAndNoServicePassword)
{
    CoreFixture f;
    // BLK '1' marks this extra role-2 operator as blocked; the size check below shows such a row
    // is filtered out of the list.
    f.sql(QStringLiteral("INSERT INTO OPERATOR (OPER_NOM, OPER, PASS, USRROL, BLK) VALUES ('9', 'Блокированный', 'X', '2', '1')"));
    f.db.attach(f.dbPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    // The "user" file is given text that is not a number, so the remembered user cannot be read
    // from it.
    write_file(f.folder.userFile(), "не число");
    LoginLogic logic(f.ws, f.db, f.log, f.folder.userFile());
    logic.activate();
    ASSERT_EQ(logic.users().size(), 2); // the blocked user is not offered
    EXPECT_EQ(logic.users()[0].oper, QStringLiteral("Администратор"));
    EXPECT_EQ(logic.users()[1].oper, QStringLiteral("Смирнова Е.А."));
    EXPECT_EQ(logic.initialIndex(), 0); // unreadable "user" file: the first user

    // Selecting the cashier fills its departments, and the preselected one is 0101.
    logic.selectUser(1);
    EXPECT_EQ(logic.departments()[logic.departmentIndex()], "0101");
    QList<int> pauses;
    // The pause hook records each wait instead of sleeping, so the delays are counted without
    // slowing the test.
    logic.pause = [&](int ms) { pauses << ms; };
    // Four wrong passwords in a row are tried, including an empty one and one that is the right
    // password with a digit added.
    for (const char* wrong : {"w8ne5t", "", "11111", "2222"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(logic.login(1, QStringLiteral("0101"), QString::fromLatin1(wrong)), LoginLogic::Result::WrongPassword);
        EXPECT_TRUE(f.ws.cur_oper_nom.isEmpty());
    }
    // the third wrong password in a row and each one after it wait a second
    EXPECT_EQ(pauses, (QList<int>{1000, 1000}));
    // The text of a wrong password must not reach the log.
    EXPECT_FALSE(f.logText().contains(QStringLiteral("w8ne5t")));
    // After only failed logins the "user" file has not been replaced by a one-byte record.
    EXPECT_FALSE(QFileInfo::exists(f.folder.userFile()) && QFile(f.folder.userFile()).size() == 1);

    EXPECT_EQ(logic.login(1, QStringLiteral("0101"), QStringLiteral("1111")), LoginLogic::Result::Accepted);
    // An accepted login fills the operator, its department and a password hash that differs from
    // the typed "1111".
    EXPECT_EQ(f.ws.cur_oper_nom, "2");
    EXPECT_EQ(f.ws.cur_podr, "0101");
    EXPECT_EQ(f.ws.cur_pass_hash, "B59C67BF196A4758191E42F76670CEBA");
    // Writing the "user" file succeeded here, so no error text is kept.
    EXPECT_TRUE(logic.userFileError().isEmpty());
    // A fresh LoginLogic on the same file starts on index 1, the user who just logged in, so a
    // successful login records its index there.
    LoginLogic again(f.ws, f.db, f.log, f.folder.userFile());
    again.activate();
    EXPECT_EQ(again.initialIndex(), 1);
    // a right password ends the series
    again.pause = [&](int ms) { pauses << ms; };
    // Only two wrong tries follow, the first and second of a new series, so no pause is added and
    // the count stays at 2.
    again.selectUser(1);
    for (int i = 0; i < 2; ++i)
        again.login(1, QStringLiteral("0101"), QStringLiteral("0"));
    EXPECT_EQ(pauses.size(), 2);
    // a "user" file that cannot be replaced is kept and said so
    LoginLogic blocked(f.ws, f.db, f.log, f.folder.file(QStringLiteral("нет/user")));
    blocked.activate();
    blocked.selectUser(1);
    // The login is still accepted; only the error text tells that the file was not written.
    EXPECT_EQ(blocked.login(1, QStringLiteral("0101"), QStringLiteral("1111")), LoginLogic::Result::Accepted);
    EXPECT_TRUE(blocked.userFileError().startsWith(QStringLiteral("Не удалось записать файл "))) << blocked.userFileError().toStdString();
}

// ------------------------------------------------------------ status line

namespace {
// Logs the demo cashier in directly and gives it a shift opened at `opened`.
void cashierWithShift(CoreFixture& f, const QDateTime& opened)
{
    f.db.attach(f.dbPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    f.ws.cur_oper_nom = QStringLiteral("2");
    f.ws.cur_oper_name = QStringLiteral("Смирнова Е.А.");
    f.ws.cur_podr = QStringLiteral("0101");
    f.ws.cur_role = QStringLiteral("2");
    // The shift number matches the SMENA row inserted below, which carries the opening date and
    // time.
    f.ws.cur_smena_nom = QStringLiteral("77");
    // OPN_TIM is stored as "hh:mm:ss" text, while the date is bound as a QDate.
    f.sql(QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM) VALUES ('77', '2', '0101', :D, :T)"),
          {{"D", opened.date()}, {"T", opened.time().toString(QStringLiteral("hh:mm:ss"))}});
}
} // namespace

TEST(StatusRefresh, TitleForEveryShiftState)
{
    const QDate today = TestDatabase::now().date();
    // Every case starts from a shift opened at 10:00 the previous day, and only the current time,
    // driver and register state change.
    const QDateTime yesterday10(today.addDays(-1), QTime(10, 0));
    // primState 0 means the register reports no open shift, 1 an open shift over 24 hours, and 2
    // an open shift within them, as mapped where f.reg.shiftState is set.
    struct Case {
        const char* name;
        int driver;
        bool connected;
        int primState;
        bool noclose;
        QTime now;
        const char* middle; // between "). " and " Пользователь:"
    };
    // Worked numbers: opened at 10:00 yesterday and now 10:30 is 24.5 hours, so the title says the
    // shift is over 24h old; at 9:15 it is 22h45m, so 0:45:00 is left. With noclose set, driver 4
    // only says the shift is open. With driver 4 the fake register's state is 0, yet the title
    // still reports an open shift. Driver 3 drops the closed-shift phrase, and a disconnected
    // register hides the shift part entirely.
    const std::vector<Case> cases = {
        {"opened yesterday 10:00, now 10:30", 4, true, 0, false, QTime(10, 30), "ФР включен. Смена открыта более 24ч назад."},
        {"same with noclose", 4, true, 0, true, QTime(10, 30), "ФР включен. Смена открыта. "},
        {"opened yesterday 10:00, now 9:15 on Prim", 0, true, 2, false, QTime(9, 15),
         "ФР включен. Смена открыта. Осталось 0:45:00. "},
        {"Prim reports over 24 hours", 0, true, 1, true, QTime(9, 15), "ФР включен. Смена открыта более 24ч назад."},
        {"Prim shift closed", 0, true, 0, true, QTime(9, 15), "ФР включен. Смена закрыта."},
        {"plain Prim says nothing of a closed shift", 3, true, 0, true, QTime(9, 15), "ФР включен. "},
        {"register off", 0, false, 2, false, QTime(9, 15), "ФР выключен."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        cashierWithShift(f, yesterday10);
        // The clock is fixed so the elapsed time since opening, and so the remaining time, is
        // exact.
        f.clock.set(QDateTime(today, c.now));
        f.ws.fr_driver = c.driver;
        f.ws.fr_connected = c.connected;
        f.ws.noclose = c.noclose;
        f.reg.shiftState = {c.primState > 0, c.primState == 1}; // the Prim library's GetShiftState
        // The second argument is the open-shift flag; the menu test shows it copied into
        // ws.fr_shift_open.
        const QString title = f.status.status_refresh(false, true);
        // a new database knows the schema it was made from
        EXPECT_EQ(program_version_text(&f.db), program_version_number() + QStringLiteral(" БД 1.0"));
        // The title is built from the program name, the version text, the case's middle part and
        // the user with its department in brackets.
        EXPECT_EQ(title, QStringLiteral("Прием платежей (вер. ") + program_version_text(&f.db) + QStringLiteral("). ") +
                             QString::fromUtf8(c.middle) + QStringLiteral(" Пользователь: Смирнова Е.А. (0101)."));
    }
}

TEST(StatusRefresh, ShiftMenusAndRoleMenus)
{
    using namespace menu;
    // Only the menus named in a case are checked; others may be either way.
    struct Case {
        const char* role;
        const char* podr;
        bool shiftOpen;
        std::vector<std::pair<const char*, bool>> expected;
    };
    // Role "0" in "0000" sees every listed menu. In a branch with no open shift it may only open
    // one. Role "1" can close but not open a shift and has no Admin menu. Role "2" gets cashier
    // menus such as Register and ChangePodr. Role "3" keeps only SummaryReport among those
    // checked.
    const std::vector<Case> cases = {
        {"0", "0000", true,
         {{Admin, true}, {Directories, true}, {SummaryReport, true}, {Exchange, true}, {BisExport, true},
          {DocumentsReport, true}, {OpenShift, true}, {CloseShift, true}, {XReport, true}, {CashIn, true}, {EnterPayment, true},
          {ImportPayments, true}, {ExportSettings, true}, {ImportSettings, true}}},
        {"0", "0101", false,
         {{Exchange, false}, {OpenShift, true}, {CloseShift, false}, {XReport, false}, {Refund, false}, {EnterPayment, false}}},
        {"1", "0000", true,
         {{Admin, false}, {Directories, true}, {SummaryReport, true}, {BisExport, false}, {Exchange, true},
          {DocumentsReport, false}, {OpenShift, false}, {CloseShift, true}, {ImportSettings, false}}},
        {"2", "0000", true,
         {{Admin, false}, {SummaryReport, false}, {Exchange, false}, {BisExport, true}, {OpenShift, false},
          {EnterPayment, true}, {Register, true}, {ChangePodr, true}, {ExportPayments, true}, {ImportPayments, false},
          {ExportSettings, false}, {ImportSettings, false}}},
        {"3", "0101", true,
         {{Admin, false}, {SummaryReport, true}, {ChangePodr, false}, {EnterPayment, false}, {Register, false},
          {ShiftRegistry1, false}, {PaymentsReport, false}, {DocumentsReport, false}, {BisExport, false}, {Exchange, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + c.podr + (c.shiftOpen ? " open" : " closed"));
        CoreFixture f;
        f.db.attach(f.dbPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        f.ws.cur_role = QString::fromLatin1(c.role);
        f.ws.cur_podr = QString::fromLatin1(c.podr);
        f.ws.fr_driver = 4;
        f.ws.fr_connected = true;
        // Register is shown first so the role-3 case proves status_refresh hides a menu, not
        // merely that it was never shown.
        f.menus.show(QString::fromLatin1(Register));
        f.status.status_refresh(false, c.shiftOpen);
        // status_refresh stores the open-shift flag it is given in the working state.
        EXPECT_EQ(f.ws.fr_shift_open, c.shiftOpen);
        for (const auto& [id, visible] : c.expected) {
            EXPECT_EQ(f.menus.visible(QString::fromLatin1(id)), visible) << id;
        }
    }
}

// "Обмен данными" follows the department both ways when the administrator changes it.
TEST(StatusRefresh, ExchangeFollowsTheDepartmentBothWays)
{
    CoreFixture f;
    f.db.attach(f.dbPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    f.ws.cur_role = QStringLiteral("0");
    f.ws.fr_driver = 4;
    f.ws.fr_connected = true;
    const QString exchange = QString::fromLatin1(menu::Exchange);
    // The department alternates twice, so both hiding and re-showing Exchange are checked after
    // each change.
    for (const auto& [podr, visible] : {std::pair{"0101", false}, {"0000", true}, {"0101", false}, {"0000", true}}) {
        f.ws.cur_podr = QString::fromLatin1(podr);
        f.status.status_refresh(false, true);
        EXPECT_EQ(f.menus.visible(exchange), visible) << podr;
    }
}

// -------------------------------------------------------- program update

TEST(ProgramVersion, AskedOnTheCommandLineBeforeAnyDisplayOrFileIsTouched)
{
    // A temporary folder serves as home and working directory, so any file the program creates
    // would show up in it.
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // no display to reach
    // With both display variables removed and xcb forced, any attempt to open a window would fail,
    // so a clean exit proves the version is printed first.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("KVP_HOME"), home.path());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home.path());
    // KVP_PROGRAM is the built program's path, given to the test at build time.
    p.start(QStringLiteral(KVP_PROGRAM), {QStringLiteral("--version")});
    // The 10-second limit stops the test from hanging if the program waits on something.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // On a nonzero exit the program's error output is shown with the failure.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Standard output must hold the version number and a single newline, nothing more.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), program_version_number() + QLatin1Char('\n'));
    EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot)) << "no log, no database file";
}

namespace {

QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened yields an empty array rather than an error.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A version offered in UPD_PRG, as the publishing command stores it.
void offer(CoreFixture& f, int uid, int vrs, const QByteArray& exe, const QString& sha256)
{
    // The DAT value is fixed so that the success message can be compared exactly; UPD_UID
    // reappears in it as the identification number.
    f.sql(QStringLiteral("INSERT INTO UPD_PRG (UPD_UID, DAT, VRS, EXE, SHA256) VALUES (:UID, '02.04.2024', :VRS, :EXE, :SHA)"),
          {{"UID", uid}, {"VRS", vrs}, {"EXE", exe}, {"SHA", sha256}});
}

} // namespace

TEST(ProgramUpdate, AProgramThatAnswersItsVersionReplacesTheExecutableAndTheOldOneIsKept)
{
    CoreFixture f;
    // The executable to replace is a text file in the work folder, and ".bak" already holds an
    // older backup to be overwritten.
    const QString exe = f.folder.file(QStringLiteral("kvp"));
    write_file(exe, "old program");
    // The owner gets read, write and execute rights, as a real executable would have.
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write_file(exe + QStringLiteral(".bak"), "older backup");
    f.db.attach(f.dbPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    // The running version is set so that only an offer with a higher VRS counts as newer.
    f.ws.program_version = program_version();

    QStringList started;
    ProgramUpdate upd(f.ws, f.db, f.log, f.dialogs);
    upd.executable = exe;
    // These arguments are handed to startProgram for the restart, as checked at the end.
    upd.arguments = {QStringLiteral("--workdir"), f.folder.path()};
    upd.refusedFile = f.folder.file(QStringLiteral("upd_refused"));
    // The hook records the program and its arguments instead of starting anything, and reports
    // success.
    upd.startProgram = [&](const QString& p, const QStringList& a) { started << p << a; return true; };

    // nothing newer in the database: nothing happens
    EXPECT_FALSE(upd.run());
    const QByteArray stub = file_bytes(QStringLiteral(KVP_STUB_PROGRAM));
    // The stub must exceed a million bytes; a 5000-byte body is refused as too small in the next
    // test.
    ASSERT_GT(stub.size(), 1000000);
    // An offer of the same version is not newer, so run() again does nothing.
    offer(f, 5, program_version(), stub, program_sha256(stub));
    EXPECT_FALSE(upd.run());
    // The same-version row is removed so that only offer 6 with version +1 remains.
    f.sql(QStringLiteral("DELETE FROM UPD_PRG"));
    offer(f, 6, program_version() + 1, stub, program_sha256(stub));
    EXPECT_TRUE(f.dialogs.messages.isEmpty());
    ASSERT_TRUE(upd.run());

    // The executable now holds exactly the stub's bytes, the previous program moves to ".bak"
    // replacing the older backup, and the download file is gone.
    EXPECT_EQ(file_bytes(exe), stub);
    EXPECT_EQ(file_bytes(exe + QStringLiteral(".bak")), QByteArray("old program"));
    EXPECT_FALSE(QFileInfo::exists(upd.downloadFile()));
    QString why;
    // The installed file is started and asked for its version, which must be the offered one; why
    // carries the reason if asking fails.
    EXPECT_EQ(ask_program_version(exe, 10000, &why), program_version() + 1) << why.toStdString();
    EXPECT_EQ(f.dialogs.messages, QStringList({"Выполнено обновление от 02.04.2024 идентификационный номер 6"}));
    // The restart uses the same executable path and the arguments given above.
    EXPECT_EQ(started, QStringList({exe, "--workdir", f.folder.path()}));
    EXPECT_TRUE(f.logText().contains(QStringLiteral("Обновляю программу")));
}

TEST(ProgramUpdate, ACandidateThatFailsAnyCheckLeavesTheProgramAsItWasAndIsToldOnce)
{
    // the stub linked to its library starts beside the library only: in the work folder it cannot load
    QString why;
    // The linked stub answers a version when started from its own location, so its failure in the
    // work folder comes only from the missing library.
    ASSERT_GT(ask_program_version(QStringLiteral(KVP_STUB_LINKED), 10000, &why), 0) << why.toStdString();
    const QByteArray stub = file_bytes(QStringLiteral(KVP_STUB_PROGRAM));
    const QByteArray linked = file_bytes(QStringLiteral(KVP_STUB_LINKED));
    // 5000 bytes of 'x' with a matching hash fail only on size.
    const QByteArray shortBody(5000, 'x');
    const int next = program_version() + 1;
    struct Case {
        const char* name;
        QByteArray exe;
        int vrs;         // announced in UPD_PRG
        int running;     // the running program's version
        QString sha256;  // announced
        const char* why; // in the log line
    };
    // Each case breaks one check: a body that cannot start (exit code 127), a hash of other bytes,
    // a body too small, and a stub reporting version next while the offer announces next + 1, with
    // the running version next so the offer still counts as newer.
    const std::vector<Case> cases = {
        {"library missing", linked, next, program_version(), program_sha256(linked), "код завершения 127"},
        {"wrong hash", stub, next, program_version(), program_sha256("another program"), "SHA-256 не совпадает"},
        {"short body", shortBody, next, program_version(), program_sha256(shortBody), "слишком мал"},
        {"not the announced version", stub, next + 1, next, program_sha256(stub), "сообщает версию"},
    };
    // Each case uses its own UPD_UID, from 11 upward.
    int uid = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        const QString exe = f.folder.file(QStringLiteral("kvp"));
        write_file(exe, "old program");
        f.db.attach(f.dbPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        f.ws.program_version = c.running;
        offer(f, ++uid, c.vrs, c.exe, c.sha256);
        bool started = false;
        // run() is called twice on the same offer and log; the counts below show the refusal is
        // logged and shown once, not on every start.
        for (int run = 0; run < 2; ++run) {
            ProgramUpdate upd(f.ws, f.db, f.log, f.dialogs);
            upd.executable = exe;
            upd.refusedFile = f.folder.file(QStringLiteral("upd_refused"));
            // The hook sets started and returns true, so any restart attempt would show in the
            // flag checked after both runs.
            upd.startProgram = [&](const QString&, const QStringList&) { return started = true; };
            EXPECT_FALSE(upd.run());
            // After every run the old program is untouched and neither a download nor a backup
            // file is left behind.
            EXPECT_EQ(file_bytes(exe), QByteArray("old program"));
            EXPECT_FALSE(QFileInfo::exists(upd.downloadFile()));
            EXPECT_FALSE(QFileInfo::exists(upd.backupFile()));
        }
        EXPECT_FALSE(started);
        const QString log = f.logText();
        // The "не установлено" log line appears exactly once across both runs, together with the
        // case's reason.
        EXPECT_EQ(log.count(QStringLiteral("не установлено")), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.why))) << log.toStdString();
        ASSERT_EQ(f.dialogs.messages.size(), 1);
        // The one dialog ends by saying work continues on the previous version.
        EXPECT_TRUE(f.dialogs.messages[0].endsWith(QStringLiteral("Работа продолжается на прежней версии.")));
    }
}

TEST(ProgramUpdate, StartupEndsAfterTheUpdate)
{
    CoreFixture f;
    const QString exe = f.folder.file(QStringLiteral("kvp"));
    write_file(exe, "old program");
    const QByteArray stub = file_bytes(QStringLiteral(KVP_STUB_PROGRAM));
    // No database is attached here; Startup::run connects itself before finding the newer offer.
    offer(f, 7, program_version() + 1, stub, program_sha256(stub));
    f.startup->executable = exe;
    bool started = false;
    f.startup->startProgram = [&](const QString&, const QStringList&) { return started = true; };
    bool askedLogin = false;
    f.startup->login = [&] { return askedLogin = true; };
    // The update happens before login: run ends with Restarted, starts the new program and never
    // calls the login hook.
    EXPECT_EQ(f.startup->run(), Startup::Outcome::Restarted);
    EXPECT_TRUE(started);
    EXPECT_FALSE(askedLogin);
}

// ---------------------------------------------------------------- start-up

TEST(Startup, PrimFoundOnTheThirdPort)
{
    // fr.ini names COM1 with CRLF line ends; the search goes on past it when that port does not
    // answer.
    CoreFixture f("port=COM1\r\n");
    // The default answer makes COM1 and COM2 fail, as the call list and the port chosen show,
    // while COM3 answers 0 and is taken.
    f.reg.defaultAnswer = 10;
    f.reg.answers[QStringLiteral("COM3")] = 0;
    ASSERT_EQ(f.startup->run(), Startup::Outcome::Ready) << f.startup->error().toStdString();
    EXPECT_EQ(f.ws.fr_port, "COM3");
    EXPECT_TRUE(f.ws.fr_connected);
    // Ports are tried in order COM1, COM2, COM3, and the search stops at the first that connects.
    EXPECT_EQ(f.reg.calls.mid(0, 3), QStringList({"fr_connect COM1", "fr_connect COM2", "fr_connect COM3"}));
    EXPECT_TRUE(f.dialogs.messages.isEmpty()) << f.dialogs.messages.join('|').toStdString();
    // no shift of today: a new one was opened and stored with the user
    EXPECT_EQ(f.shifts.calls, QStringList({"OpenSession"}));
    EXPECT_FALSE(f.ws.cur_smena_nom.isEmpty());
    // The new shift is stored on the operator row together with today as ddMMyy and the department
    // with the program version, and one journal row records the change.
    EXPECT_EQ(f.value(QStringLiteral("SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM='2'")), f.ws.cur_smena_nom);
    EXPECT_EQ(f.value(QStringLiteral("SELECT OPENDATE FROM OPERATOR WHERE OPER_NOM='2'")),
              f.clock.today().toString(QStringLiteral("ddMMyy")));
    EXPECT_EQ(f.value(QStringLiteral("SELECT PODR||'/'||VRS FROM OPERATOR WHERE OPER_NOM='2'")),
              QStringLiteral("0101/%1").arg(program_version()));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM JRNL WHERE TAB_NAME='OPERATOR' AND OPER_NOM='2'")), "1");

    // the working state of the cashier
    EXPECT_EQ(f.ws.cur_oper_name, QStringLiteral("Смирнова Е.А."));
    EXPECT_EQ(f.ws.cur_role, "2");
    // The remaining working state comes from the database rows for the operator and department
    // 0101.
    EXPECT_EQ(f.ws.cur_acc_user, "S002");
    EXPECT_EQ(f.ws.receipt_header, QStringLiteral("ПАО «Демобанк» ДО № 0101, г. Казань, ул. Баумана, 10"));
    EXPECT_EQ(f.ws.podr_ident, "0101");
    EXPECT_EQ(f.ws.change, "1");
    EXPECT_EQ(f.ws.id_sum, Money::fromRoubles(15000));
    EXPECT_TRUE(f.menus.visible(QString::fromLatin1(menu::Register)));
    EXPECT_TRUE(f.menus.visible(QString::fromLatin1(menu::ShiftRegistry1)));
    EXPECT_FALSE(f.menus.visible(QString::fromLatin1(menu::ShiftRegistry2)));
    EXPECT_FALSE(f.menus.visible(QString::fromLatin1(menu::PaymentsReport)));
    EXPECT_FALSE(f.menus.visible(QString::fromLatin1(menu::Reconcile)));

    const QString log = f.logText();
    for (const char* line : {"Программа запущена.", "Найдена подходящая открытая на сегодня смена: ", " COM3\r\n",
                             "Нет подходящей открытой сегодня смены."})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
    // Once COM3 connects, COM4 is never tried.
    EXPECT_FALSE(log.contains(QStringLiteral(" COM4\r\n")));

    // a second start the same day takes the shift of today
    const QString shift = f.ws.cur_smena_nom;
    // The database is detached and the working state replaced so that the second start repeats the
    // whole connection and login path.
    f.db.detach();
    // The fixture is captured through a pointer, which the login lambda copies.
    CoreFixture* g = &f;
    WorkingState fresh;
    g->ws = fresh;
    g->shifts.calls.clear();
    g->startup = std::make_unique<Startup>(g->folder, g->ws, g->db, g->utils, g->log, g->clock, g->dialogs, g->reg,
                                           g->shifts, g->menus, g->status);
    // Every port counts as present here, so port choice is not what is tested.
    g->startup->portExists = [](const QString&, const QString&) { return true; };
    // Login is done as cashier "2" with password "1111", the same user as in the first start.
    g->startup->login = [g] { return g->loginAs(QStringLiteral("2"), QStringLiteral("1111")); };
    ASSERT_EQ(g->startup->run(), Startup::Outcome::Ready);
    // The same shift number is reused and no session is opened or closed.
    EXPECT_EQ(g->ws.cur_smena_nom, shift);
    EXPECT_TRUE(g->shifts.calls.isEmpty());
}

TEST(Startup, PrimShiftOfAnEarlierDayIsClosed)
{
    CoreFixture f;
    // COM1 is given this answer; the test expects COM1 to be used, one message, then the old shift
    // closed and a new one opened.
    f.reg.answers[QStringLiteral("COM1")] = 21;
    ASSERT_EQ(f.startup->run(), Startup::Outcome::Ready);
    EXPECT_EQ(f.ws.fr_port, "COM1");
    EXPECT_TRUE(f.ws.fr_connected);
    EXPECT_EQ(f.dialogs.messages, QStringList({"Смена открыта не сегодня. Выполняю закрытие смены."}));
    EXPECT_EQ(f.shifts.calls, QStringList({"CloseSession", "OpenSession"}));
}

TEST(Startup, PortsThatDoNotExistAreNotTried)
{
    QTemporaryDir devs;
    const QString dev3 = devs.filePath(QStringLiteral("ttyPrim"));
    write_file(dev3, "");
    // Only the third mapped device exists, as an empty file in the temporary folder; the other two
    // paths lead nowhere.
    CoreFixture f("com1=/nonexistent/a\r\ncom2=/nonexistent/b\r\ncom3=" + dev3.toUtf8() + "\r\n");
    // The real serial_port_exists check replaces the fixture's, so absent devices are skipped
    // without a connect call.
    f.startup->portExists = [](const QString&, const QString& device) { return serial_port_exists(device); };
    ASSERT_EQ(f.startup->run(), Startup::Outcome::Ready);
    EXPECT_EQ(f.ws.fr_port, "COM3");
    // The first connect call is COM3, proving COM1 and COM2 were not attempted.
    EXPECT_EQ(f.reg.calls.first(), "fr_connect COM3");
}

TEST(Startup, ShiftOfAnEarlierDayOnAFiscalRegister)
{
    struct Case {
        bool closeIt;
        bool oldRow;
        QStringList calls;
        const char* logLine;
    };
    // Answering yes closes and reopens. Answering no with an earlier-day row for this user keeps
    // working in shift 55. Answering no with no such row still closes and opens, since no suitable
    // shift exists.
    const std::vector<Case> cases = {
        {true, true, {"CloseSession", "OpenSession"}, "Закрываем и открываем новую по решению кассира."},
        {false, true, {}, "Пытаемся работать в незакрытой старой смене."},
        {false, false, {"CloseSession", "OpenSession"}, "Не получилось найти подходящую, закрываем и открываем новую."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine);
        CoreFixture f("driver=shtrihf\r\nport=3\r\n");
        f.reg.shiftState = {true, false}; // the register reports its shift open (ECRMode 2)
        if (c.oldRow) {
            f.sql(QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM) VALUES ('55', '2', '0101', :D, '18:00:00')"),
                  {{"D", f.clock.today().addDays(-2)}});
        }
        // yesNo gives the answer for the one question that is expected.
        f.dialogs.yesNo = {c.closeIt};
        ASSERT_EQ(f.startup->run(), Startup::Outcome::Ready);
        EXPECT_EQ(f.dialogs.questions, QStringList({"Найдена открытая в предыдущем дне смена. Закрыть смену?"}));
        EXPECT_EQ(f.shifts.calls, c.calls);
        EXPECT_TRUE(f.logText().contains(QString::fromUtf8(c.logLine)));
        EXPECT_TRUE(f.logText().contains(QStringLiteral("Инициаозация штрих")));
        // With port=3 and this driver, the port is kept as given, without a "COM" prefix.
        EXPECT_EQ(f.ws.fr_port, "3");
        if (c.calls.isEmpty()) {
            EXPECT_EQ(f.ws.cur_smena_nom, "55");
        }
    }
}

// The register's open shift belongs to another user: a shift of today is left alone (this user gets a database
// shift beside it); one of an earlier day is put to the user naming its owner, "Нет" closes nothing and "Да"
// closes that user's database shift with the Z report.
TEST(Startup, AnotherUsersOpenShiftIsNeverClosedUnasked)
{
    struct Case {
        int daysAgo;
        std::optional<bool> answer;
        QStringList calls;
        bool otherClosed;
    };
    const std::vector<Case> cases = {
        {0, std::nullopt, {"OpenDatabaseShift"}, false},
        {2, false, {}, false},
        {2, true, {"CloseSession", "CloseDatabaseShift 56", "OpenSession"}, true},
    };
    for (const Case& c : cases) {
        // The trace label packs the case as daysAgo * 10 plus the answer, or 7 when no question is
        // asked: 7, 20 and 21.
        SCOPED_TRACE(c.daysAgo * 10 + (c.answer ? int(*c.answer) : 7));
        CoreFixture f("driver=shtrihf\r\nport=3\r\n");
        f.reg.shiftState = {true, false};
        // Shift 56 belongs to operator 1, not to cashier 2 who starts the program; its date is
        // today or two days earlier.
        f.sql(QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM) VALUES ('56', '1', '0101', :D, '08:00:00')"),
              {{"D", f.clock.today().addDays(-c.daysAgo)}});
        if (c.answer)
            f.dialogs.yesNo = {*c.answer};
        ASSERT_EQ(f.startup->run(), Startup::Outcome::Ready);
        EXPECT_EQ(f.shifts.calls, c.calls);
        if (c.answer) {
            EXPECT_EQ(f.dialogs.questions,
                      QStringList{QStringLiteral("Найдена открытая в предыдущем дне смена кассира Администратор (смена 56 от ")
                                  + f.clock.today().addDays(-2).toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("). Закрыть смену?")});
        } else {
            EXPECT_TRUE(f.dialogs.questions.isEmpty());
        }
        if (c.answer && !*c.answer) {
            EXPECT_TRUE(f.dialogs.messages.contains(
                QStringLiteral("Смена не закрыта. Платежи можно будет принимать после закрытия смены 56 кассира Администратор.")));
        }
        // The other user's shift stays open unless the answer was yes.
        EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM SMENA WHERE SMENA_NOM='56' AND CLS_DAT IS NULL")),
                  c.otherClosed ? QStringLiteral("0") : QStringLiteral("1"));
    }
}

TEST(Startup, RegisterOffAndDriverObjectMissing)
{
    CoreFixture f("driver=shtrih\r\n");
    // The driver object cannot be created and the default answer makes connecting fail, yet
    // start-up still reaches Ready.
    f.reg.createOk = false;
    f.reg.defaultAnswer = 10;
    ASSERT_EQ(f.startup->run(), Startup::Outcome::Ready);
    EXPECT_EQ(f.dialogs.messages, QStringList({"Не удалось создать объект драйвера ККМ!", Startup::kRegisterOff}));
    EXPECT_FALSE(f.ws.fr_connected);
    // A shift is opened even with the register off.
    EXPECT_EQ(f.shifts.calls, QStringList({"OpenSession"}));
    EXPECT_TRUE(f.status.title().contains(QStringLiteral("ФР выключен.")));
}

TEST(Startup, StopsWithoutADatabase)
{
    {
        CoreFixture f;
        // Without the database file start-up stops, naming that path both in the one message and
        // in the log.
        QFile::remove(f.folder.databaseFile());
        EXPECT_EQ(f.startup->run(), Startup::Outcome::Stop);
        ASSERT_EQ(f.dialogs.messages.size(), 1);
        EXPECT_TRUE(f.dialogs.messages[0].contains(f.folder.databaseFile()));
        EXPECT_TRUE(f.logText().contains(f.folder.databaseFile()));
    }
    {
        CoreFixture f;
        // The database file is given a path to a database that does not exist, so connecting fails
        // with the engine's error.
        write_file(f.folder.databaseFile(), f.folder.file(QStringLiteral("нет такой.fdb")).toUtf8());
        EXPECT_EQ(f.startup->run(), Startup::Outcome::Stop);
        ASSERT_EQ(f.dialogs.messages.size(), 1);
        // the Russian sentence, then the engine's own text as the detail for the administrator
        EXPECT_TRUE(f.dialogs.messages[0].startsWith(QStringLiteral("Ошибка подключения к базе данных ") +
                                                     f.folder.file(QStringLiteral("нет такой.fdb")) +
                                                     QStringLiteral(": Файл базы данных не найден или недоступен.")))
            << f.dialogs.messages[0].toStdString();
        EXPECT_TRUE(f.logText().contains(QStringLiteral("Ошибка подключения к базе данных")));
        // The log holds the start of the message shown, and "Программа запущена." is absent
        // because that line comes only after connecting.
        EXPECT_TRUE(f.logText().contains(f.dialogs.messages[0].left(20)));
        EXPECT_FALSE(f.logText().contains(QStringLiteral("Программа запущена.")));
    }
    {
        // what the database client cannot take is said before it is asked, naming where it comes from
        CoreFixture f;
        // A 300-byte dbpass exceeds the 255-byte limit and is refused before any connection is
        // attempted, naming the fr.ini key.
        write_file(f.folder.frIniFile(), "dbpass=" + QByteArray(300, 'x') + "\r\n");
        EXPECT_EQ(f.startup->run(), Startup::Outcome::Stop);
        ASSERT_EQ(f.dialogs.messages.size(), 1);
        EXPECT_EQ(f.dialogs.messages[0], QStringLiteral("Слишком длинный пароль базы данных (dbpass= в fr.ini): не более 255 байт."));
        WorkingState ws;
        ws.dbuser = QString(200, QChar(u'ж')); // 400 bytes
        EXPECT_TRUE(Startup::connectionProblem("kvp.fdb", ws, "database").startsWith(QStringLiteral("Слишком длинное имя пользователя")));
        // A 5000-character connection string is refused as too long, naming the source given as
        // the third argument.
        EXPECT_TRUE(Startup::connectionProblem(QString(5000, 'a'), WorkingState(), "database")
                        .startsWith(QStringLiteral("Слишком длинная строка подключения к базе данных в файле database")));
        // Ordinary values give an empty result, meaning no problem.
        EXPECT_TRUE(Startup::connectionProblem("kvp.fdb", WorkingState(), "database").isEmpty());
    }
}

TEST(Startup, SecondCopyIsRefused)
{
    CoreFixture f("runoneprc=1\r\n");
    // Another SingleInstance holds the folder's lock first, so with runoneprc=1 start-up must
    // refuse.
    SingleInstance other(f.folder.path());
    ASSERT_TRUE(other.acquire());
    EXPECT_EQ(f.startup->run(), Startup::Outcome::Stop);
    EXPECT_EQ(f.dialogs.messages, QStringList({Startup::kSecondCopy}));
    // The refusal comes before the database is attached.
    EXPECT_FALSE(f.db.attached());
}

TEST(Startup, NobodyLoggedIn)
{
    CoreFixture f;
    // The fixture's login uses this password, which is refused, so start-up stops with nobody
    // logged in.
    f.password = QStringLiteral("0000");
    EXPECT_EQ(f.startup->run(), Startup::Outcome::Stop);
    EXPECT_TRUE(f.ws.cur_oper_nom.isEmpty());
    // The start is logged before login, so the log line exists even though login failed.
    EXPECT_TRUE(f.logText().contains(QStringLiteral("Программа запущена.")));
}

TEST(ChangeDepartment, MovesTheShiftAndItsPayments)
{
    CoreFixture f("driver=winprn\r\n");
    ASSERT_EQ(f.startup->run(), Startup::Outcome::Ready);
    // A second department with mask '*' and its own receipt header becomes available to the
    // cashier.
    f.sql(QStringLiteral("INSERT INTO BIS (PODR, IPMSK, CHK_HDR) VALUES ('0102', '*', 'Офис 0102')"));
    ChangeDepartment change(f.ws, f.db, f.utils, f.log, f.reg, f.status);
    QStringList offered;
    // The choose hook records the offered list and picks 0102 instead of asking.
    change.choose = [&](const QStringList& list) { offered = list; return std::optional<QString>(QStringLiteral("0102")); };
    ASSERT_TRUE(change.change_department());
    // Only 0101 and 0102 are offered; "0000" is left out for the cashier's role.
    EXPECT_EQ(offered, QStringList({"0101", "0102"}));
    EXPECT_EQ(f.ws.cur_podr, "0102");
    EXPECT_EQ(f.ws.receipt_header, QStringLiteral("Офис 0102"));
    // The open shift is moved to the new department, and one journal row each for SMENA and
    // PAYMENTS records the move.
    EXPECT_EQ(f.value(QStringLiteral("SELECT PODR FROM SMENA WHERE SMENA_NOM=:N"), {{"N", f.ws.cur_smena_nom}}), "0102");
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM JRNL WHERE TAB_NAME IN ('SMENA','PAYMENTS')")), "2");
    // The title is refreshed, ending with the new department in brackets.
    EXPECT_TRUE(f.status.title().endsWith(QStringLiteral("Пользователь: Смирнова Е.А. (0102).")));
    EXPECT_TRUE(f.logText().contains(QStringLiteral("Смена подразделения")));
}
