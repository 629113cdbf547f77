// A cashier's day on the demo work folder with the emulated Shtrih register: start-up, shift, X report,
// cash-in, a payment, collection, the register totals in the output window printed to PDF, and the Z
// report at close; the emulator's tape, the database and the log are read at every step.
#include "test_doubles.h"
#include "shell/fiscal_cancellation.h"
#include "fiscal/fiscal_register_session.h"
#include "app/program.h"
#include "fiscal/shift_operations.h"
#include "program_fixture.h"
#include "startup/login_logic.h"
#include "base/menu_state.h"
#include "shell/payment_cancellation.h"
#include "shell/main_window.h"
#include "shell/payments_controller.h"
#include "startup/startup.h"
#include "startup/status_refresh.h"
#include "base/work_folder.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "widgets/output_window.h"
#include "fiscal/shtrih_emulator.h"
#include "fiscal/amount_document.h"
#include "fiscal/amount_window.h"
#include "test_database.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace kvp::shell;
using namespace kvp::fiscal;
using namespace kvp::app;
using namespace kvp::startup;
using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::widgets;
using namespace kvp::util;

namespace {
// Reads the whole file and decodes it as cp1251 or UTF-8. It splits on '\n' and chops a trailing
// '\r', so CRLF and LF files give the same lines: "a\r\nb\r\n" gives ["a", "b"]. A file that
// cannot be opened gives an empty list, so tapeSize() is 0 before the emulator has printed
// anything.
QStringList read_lines(const QString& path, bool cp1251_text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    const QString t = cp1251_text ? cp1251::decode(b) : QString::fromUtf8(b);
    QStringList out;
    for (QString l : t.split(QLatin1Char('\n'))) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        out << l;
    }
    if (!out.isEmpty() && out.last().isEmpty()) // the end of the last line
        out.removeLast();
    return out;
}

// The work folder of one workstation: the demo database, "database", fr.ini "driver=shtrihf", and the
// program built on it through the same object as main(), with a test clock and a scripted cashier.
struct Desk {
    // The default fr.ini binds the Shtrih emulator. A test that needs more settings passes its own
    // bytes, as the pinpad test does.
    explicit Desk(const QByteArray& frIni = "driver=shtrihf\r\nport=1\r\ndbpass=masterkey\r\n") : pf(frIni) {}
    ProgramFolder pf;
    // These references point into pf, so pf must be declared above them. Members are initialised
    // in declaration order.
    QTemporaryDir& dir = pf.dir;
    WorkFolder& folder = pf.folder;
    // Starting the clock at the demo database's "now" keeps the program's dates in step with the
    // demo data. The start-up test also counts "yesterday" from this clock.
    ManualClock clock{TestDatabase::now()};
    ScriptedDialogs dialogs;
    // Built after folder, dialogs and clock, which it takes by pointer or reference. portExists
    // always answers true, so the port named in fr.ini passes whatever check start-up makes.
    Program program{folder, {.dialogs = &dialogs, .clock = &clock,
                             .portExists = [](const QString&, const QString&) { return true; }}};
    // All the handles below come from the constructed program and stay valid while the Desk lives.
    // Reference members make Desk impossible to copy-assign.
    WorkingState& ws = program.state();
    Database& db = program.database();
    DbUtils& utils = program.utils();
    Log& log = program.log();
    MenuState& menus = program.menus();
    FiscalRegisterSession& reg = program.registerSession();
    StatusRefresh& status = program.status();
    ShiftOperationsService& shifts = program.shifts();

    // Start-up with the demo cashier logging in through the login window.
    Startup::Outcome start()
    {
        // The credentials are set before program.start(), since the login happens inside start-up.
        loginAs(QStringLiteral("Смирнова Е.А."), QStringLiteral("1111"));
        return program.start();
    }

    QString value(const QString& sql, const QVariantMap& params = {}) { return first_value(db, sql, params); }
    // OPER_NOM '2' is the operator the test rows are written for. Its SMENA_NOM is the shift the
    // database binds to her, and it reads back empty once the day is closed.
    QString operatorShift() { return value(QStringLiteral("SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM='2'")); }
    bool closed(const QString& nom)
    {
        // A shift counts as closed only when its CLS_DAT reads back non-empty. The tests check
        // both that one shift closed and that its successor stays open.
        return !value(QStringLiteral("SELECT CLS_DAT FROM SMENA WHERE SMENA_NOM=:N"), {{QStringLiteral("N"), nom}}).isEmpty();
    }
    // The emulator's tape file lives under fr_emul in the work folder, so each Desk gets its own
    // tape in its temporary directory.
    QString tapeFile() const { return QDir(dir.path()).filePath(QStringLiteral("fr_emul/shtrih.tape.txt")); }
    // Tape lines printed since `from` lines.
    QStringList tapeSince(int from) { return read_lines(tapeFile(), false).mid(from); }
    int tapeSize() { return read_lines(tapeFile(), false).size(); }
    QStringList logLines()
    {
        QStringList out;
        // The log is read as cp1251 while the tape is read as UTF-8. Each line's first nine
        // characters are dropped, so the remaining text can be compared whole with
        // QStringList::contains.
        for (const QString& l : read_lines(log.todayFile(), true))
            out << l.mid(9);
        return out;
    }
    // The result is null if the bound device is not the emulator. The tests dereference it
    // directly, so they rely on driver=shtrihf.
    ShtrihEmulator* shtrih() { return dynamic_cast<ShtrihEmulator*>(reg.printer()->shtrih()); }
};

bool contains(const QStringList& lines, const QString& part)
{
    // This is a substring match on any line, unlike QStringList::contains, which the log checks
    // use for whole-line equality.
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
}
} // namespace

TEST(CashierDay, OpenReportCashInCollectTotalsAndClose)
{
    Desk d;
    // ASSERT stops the test here, because every later step needs a started program. Any dialog
    // texts are joined with '|' into the failure message.
    ASSERT_EQ(d.start(), Startup::Outcome::Ready) << d.dialogs.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(d.ws.fr_connected);
    EXPECT_TRUE(d.dialogs.messages.isEmpty()) << d.dialogs.messages.join(QLatin1Char('|')).toStdString();
    // start-up found no shift and opened one on the register and in the database
    const QString first = d.ws.cur_smena_nom;
    // An empty number would make the database and menu checks below meaningless.
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(d.operatorShift(), first);
    EXPECT_TRUE(d.shtrih()->shiftOpen());
    // tapeSince(0) reads the whole tape, and the only thing printed so far is what start-up did.
    EXPECT_TRUE(contains(d.tapeSince(0), QStringLiteral("ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ")));
    EXPECT_TRUE(d.ws.fr_shift_open);
    EXPECT_TRUE(d.menus.visible(QString::fromLatin1(menu::CloseShift)));
    EXPECT_TRUE(d.status.title().contains(QStringLiteral("Смена открыта.")));

    // X report
    int mark = d.tapeSize();
    // Zero is the success result of the X report.
    EXPECT_EQ(d.shifts.x_report(), 0);
    EXPECT_TRUE(contains(d.tapeSince(mark), QStringLiteral("СУТОЧНЫЙ ОТЧЕТ БЕЗ ГАШЕНИЯ")));

    // cash-in of 500,00 through the amount window
    mark = d.tapeSize();
    // The document is begun as a cash-in before Form20 is built on it. The form then takes the
    // typed amount, and confirm() must accept the dialog and leave the cash-in line on the tape.
    AmountDocument cashIn(*d.reg.printer(), d.log, d.dialogs);
    cashIn.begin(AmountDocument::Kind::CashIn);
    Form20 form20(cashIn);
    form20.prepare(AmountDocument::Kind::CashIn);
    form20.show();
    form20.amount()->setText(QStringLiteral("500"));
    form20.confirm();
    EXPECT_EQ(form20.result(), QDialog::Accepted);
    d.status.status_refresh(false, true);
    EXPECT_TRUE(contains(d.tapeSince(mark), QStringLiteral("Внесение: ")));
    // The emulator keeps this register in hundredths: 500,00 typed in the form reads back as
    // 50000.
    EXPECT_EQ(d.shtrih()->cashRegister(241), 50000);

    // a payment of 150,00 stored in the shift and its receipt printed, as the payment window does
    Query pay(d.db.main(), QStringLiteral("INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, OPER_NOM, SMENA_NOM, PODR, KOD_SRV) "
                                          "VALUES ('9001', 150, current_date, '2', :SM, '0101', '100')"));
    pay.setParam(QStringLiteral("SM"), first);
    pay.execute();
    d.db.main().commit();
    ReceiptData r;
    r.text = QStringLiteral("Оплата ЖКХ");
    r.amount = QStringLiteral("150,00");
    r.commission = QStringLiteral("0");
    r.check2 = QStringLiteral("0");
    int code = 0;
    // print_receipt returns 0 and fills code. The register grows by 150,00: 50000 + 15000 = 65000.
    EXPECT_EQ(d.reg.printer()->print_receipt(r, code), 0);
    EXPECT_EQ(d.shtrih()->cashRegister(241), 65000);

    // collection of the shift's 150,00: the register pays it out, the database shift is split
    mark = d.tapeSize();
    // The scripted answer must be queued before collection() asks its question; without it the
    // call would have no Yes to take.
    d.dialogs.yesNo.push_back(true);
    EXPECT_TRUE(d.shifts.collection());
    // The asked amount is the shift's payments only, 150,00. The 500,00 cash-in is not part of it.
    EXPECT_EQ(d.dialogs.questions.last(), QStringLiteral("Выполнить инкассацию на сумму 150,00?"));
    EXPECT_TRUE(contains(d.tapeSince(mark), QStringLiteral("=150.00")));
    // The payout leaves exactly the cash-in: 65000 − 15000 = 50000.
    EXPECT_EQ(d.shtrih()->cashRegister(241), 50000);
    // Collection splits the database shift. The old number closes, a new one becomes both the
    // working shift and the operator's shift, while the register's own shift stays open.
    const QString second = d.ws.cur_smena_nom;
    EXPECT_NE(second, first);
    EXPECT_TRUE(d.closed(first));
    EXPECT_EQ(d.operatorShift(), second);
    EXPECT_TRUE(d.shtrih()->shiftOpen()); // the register's shift goes on

    // the register totals in the output window, printed to PDF
    Form2 form2(d.log, d.dialogs, QDir(d.dir.path()).filePath(QStringLiteral("txt")));
    // The callback receives an optional list. ASSERT_TRUE inside the lambda returns only from the
    // lambda, and a missing list leaves the window empty so the comparison below also fails.
    d.shifts.register_totals([&](const std::optional<QStringList>& lines) {
        ASSERT_TRUE(lines);
        form2.clear();
        form2.addLines(*lines);
    });
    // The register's sale total counts both documents: 500,00 cash-in + 150,00 receipt = 650,00.
    // The lines are padded to a fixed width.
    EXPECT_EQ(form2.lines(), (QStringList{QStringLiteral("Продажа:       650,00"), QStringLiteral("Возврат:         0,00"),
                                          QStringLiteral("---------------------"), QStringLiteral("Итого:         650,00")}));
    const QString pdf = QDir(d.dir.path()).filePath(QStringLiteral("totals.pdf"));
    // Replacing the printer choice sends printText() to a PDF file without a dialog. Returning
    // true lets printing go on.
    form2.choosePrinter = [&](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return true;
    };
    form2.printText();
    QProcess text;
    // -layout keeps the padding, so the exact padded line can be found. "-" sends the text to
    // standard output. If pdftotext cannot run, the output is empty and both checks fail.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    text.waitForFinished(30000);
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("Продажа:       650,00"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Итого:         650,00")));

    // close with the Z report
    mark = d.tapeSize();
    // Closing prints the Z report, ends the register's shift, closes the second database shift and
    // clears the operator's binding. The menus then offer opening instead of closing.
    d.shifts.CloseSession();
    const QStringList z = d.tapeSince(mark);
    EXPECT_TRUE(contains(z, QStringLiteral("ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ")));
    // The Z report carries the same 650.00 total as the window, written with a dot.
    EXPECT_TRUE(contains(z, QStringLiteral("650.00")));
    EXPECT_FALSE(d.shtrih()->shiftOpen());
    EXPECT_TRUE(d.closed(second));
    EXPECT_TRUE(d.operatorShift().isEmpty());
    EXPECT_FALSE(d.ws.fr_shift_open);
    EXPECT_TRUE(d.menus.visible(QString::fromLatin1(menu::OpenShift)));
    EXPECT_FALSE(d.menus.visible(QString::fromLatin1(menu::CloseShift)));

    const QStringList log = d.logLines();
    // Each message must equal a whole log line once its nine-character prefix is cut.
    for (const QString& line : {QStringLiteral("Открытие смены"), QStringLiteral("Открываю смену на ФР \"Штрих\"."),
                                QStringLiteral("Х отчет"), QStringLiteral("Внесение"), QStringLiteral("Инкассация"),
                                QStringLiteral("Инкассация Штрих, сумма 150,00, результат: 0"), QStringLiteral("Отчет на экран"),
                                QStringLiteral("Начало печати"), QStringLiteral("Конец документа"), QStringLiteral("Закрытие смены"),
                                QStringLiteral("Закрытие смены Штрих,код: 0"), QStringLiteral("Cмена ") + second + QStringLiteral(" закрыта."),
                                QStringLiteral("Пауза после закрытия смены.")})
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
    // The whole day, not only start-up, must pass without any message to the cashier.
    EXPECT_TRUE(d.dialogs.messages.isEmpty()) << d.dialogs.messages.join(QLatin1Char('|')).toStdString();
}

TEST(CashierDay, StartupWithYesterdaysShift)
{
    // Both answers run in one test, each on a fresh Desk with its own temporary folder and
    // database.
    for (const bool close : {true, false}) {
        // Failure messages are labelled with the answer being tried.
        SCOPED_TRACE(close);
        Desk d;
        // yesterday's shift, open on the register and in the database
        {
            // A second emulator on the same folder marks a shift opened one day before the test
            // clock. Its block ends before start-up, so only the program's own emulator is in use
            // when start-up reads the register.
            ShtrihEmulator device(d.dir.path(), d.clock);
            device.setShift(true, d.clock.now().addDays(-1));
        }
        {
            Database own;
            QFile f(d.folder.databaseFile());
            f.open(QIODevice::ReadOnly);
            // The database file's first line is the connection string. This separate connection
            // plants shift 500 dated yesterday, binds the operator to it, commits, and is dropped
            // at the end of the block before start-up.
            own.attach(QString::fromUtf8(f.readLine()).trimmed(), TestDatabase::kUser, TestDatabase::kPassword);
            Query ins(own.main(), QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPN_DAT, OPN_TIM, OPER_NOM, PODR) "
                                                 "VALUES ('500', current_date - 1, '10:00:00', '2', '0101')"));
            ins.execute();
            Query op(own.main(), QStringLiteral("UPDATE OPERATOR SET SMENA_NOM='500' WHERE OPER_NOM='2'"));
            op.execute();
            own.main().commit();
        }
        // Queued before start(), because start-up asks about the old shift while it runs.
        d.dialogs.yesNo.push_back(close);
        ASSERT_EQ(d.start(), Startup::Outcome::Ready);
        // Exactly one question is asked, whichever answer is given.
        EXPECT_EQ(d.dialogs.questions, QStringList{QStringLiteral("Найдена открытая в предыдущем дне смена. Закрыть смену?")});
        const QStringList tape = d.tapeSince(0);
        if (close) {
            EXPECT_TRUE(d.closed(QStringLiteral("500")));
            EXPECT_NE(d.ws.cur_smena_nom, QStringLiteral("500"));
            EXPECT_FALSE(d.ws.cur_smena_nom.isEmpty());
            EXPECT_EQ(d.operatorShift(), d.ws.cur_smena_nom);
            EXPECT_FALSE(d.closed(d.ws.cur_smena_nom));
            // The ".*" on both sides makes the pattern match the whole line, since indexOf needs a
            // full match. The Z report's index must come before the opening report's, for example
            // z = 3 and opened = 10, so the old shift closed before the new one opened.
            const int z = tape.indexOf(QRegularExpression(QStringLiteral(".*ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ.*")));
            const int opened = tape.indexOf(QRegularExpression(QStringLiteral(".*ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ.*")));
            EXPECT_GE(z, 0);
            EXPECT_GT(opened, z);
            EXPECT_TRUE(d.shtrih()->shiftOpen());
            EXPECT_TRUE(d.logLines().contains(QStringLiteral("Закрываем и открываем новую по решению кассира.")));
        } else {
            // Answering No keeps 500 as the working shift, and no Z report is printed.
            EXPECT_EQ(d.ws.cur_smena_nom, QStringLiteral("500"));
            EXPECT_FALSE(d.closed(QStringLiteral("500")));
            EXPECT_FALSE(contains(tape, QStringLiteral("ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ")));
            EXPECT_TRUE(d.logLines().contains(QStringLiteral("Пытаемся работать в незакрытой старой смене.")));
        }
    }
}

// F8 on a cash payment of the open shift, with the register bound as the program binds it: the return
// receipt is on the tape, the payment and its commission row are gone, the journal has the deletion.
TEST(CashierDay, CancellationPrintsTheReturnOnTheRegister)
{
    Desk d;
    ASSERT_EQ(d.start(), Startup::Outcome::Ready) << d.dialogs.messages.join(QLatin1Char('|')).toStdString();
    const QString shift = d.ws.cur_smena_nom;
    // Payment 9001 (120.00) names 9002 (10.00) as its commission row through COM_UID. Both share
    // receipt F9001, and the commission row has an empty COM_UID.
    for (const auto& [uid, srv, sum, com] : {std::tuple{"9001", "100", "120.00", "9002"}, {"9002", "101", "10.00", ""}}) {
        Query q(d.db.main(), QStringLiteral("INSERT INTO PAYMENTS (UID, SUM_PRIH, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, "
                                            "COM_UID, FR_UID, FIO) VALUES (:U, :S, '2', :SM, '0101', :K, :C, 'F9001', 'Иванов И.И.')"));
        q.setParam(QStringLiteral("U"), QString::fromLatin1(uid));
        q.setParam(QStringLiteral("S"), QString::fromLatin1(sum));
        q.setParam(QStringLiteral("SM"), shift);
        q.setParam(QStringLiteral("K"), QString::fromLatin1(srv));
        q.setParam(QStringLiteral("C"), QString::fromLatin1(com));
        q.execute();
    }
    d.db.main().commit();

    // The cancellation devices are built over the register session, the same way the program binds
    // them.
    FiscalCancellationDevices devices(d.reg);
    PaymentCancellation cancel(d.ws, d.db, d.utils, d.log, d.dialogs, devices);
    const int mark = d.tapeSize();
    // This Yes answers the cancellation's confirmation.
    d.dialogs.yesNo.push_back(true);
    EXPECT_EQ(cancel.cancel(QStringLiteral("9001"), true), PaymentCancellation::Result::Deleted)
        << d.dialogs.messages.join(QLatin1Char('|')).toStdString();
    const QStringList tape = d.tapeSince(mark);
    // a return receipt (not a sale, not a plain text) for the receipt's whole amount
    const auto returnHeader = std::find_if(tape.begin(), tape.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("КАССОВЫЙ ЧЕК №")) && l.endsWith(QStringLiteral(" ВОЗВРАТ ПРИХОДА"));
    });
    ASSERT_NE(returnHeader, tape.end()) << tape.join(QLatin1Char('\n')).toStdString();
    // The header of the return ends with "ПРИХОДА", not " ПРИХОД", so this check finds only sale
    // receipts and none may appear.
    EXPECT_FALSE(std::any_of(tape.begin(), tape.end(), [](const QString& l) { return l.endsWith(QStringLiteral(" ПРИХОД")); }))
        << tape.join(QLatin1Char('\n')).toStdString();
    // The search starts at the return header, so the item line must belong to the return. Its
    // 130.00 is 120.00 + 10.00, the payment together with its commission.
    EXPECT_TRUE(std::any_of(returnHeader, tape.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("1.000 X 130.00")) && l.endsWith(QStringLiteral("=130.00"));
    })) << tape.join(QLatin1Char('\n')).toStdString();
    // Cancelling the payment also deletes its commission row.
    EXPECT_EQ(d.value(QStringLiteral("SELECT COUNT(*) FROM PAYMENTS WHERE UID IN ('9001', '9002')")), QStringLiteral("0"));
    // The journal lists both deleted UIDs, the payment before the commission, each followed by
    // '|'.
    EXPECT_EQ(d.value(QStringLiteral("SELECT PRMS FROM JRNL WHERE TAB_NAME='PAYMENTS'")), QStringLiteral("9001|9002|"));
}

// With "pinpad=sbrf" the program's pinpad menu prints the terminal's reports on the register, and closing
// the shift stores the terminal's Z report with the shift.
TEST(CashierDay, PinpadReportsFromTheMenuAndAtShiftClose)
{
    // Identical to the default fr.ini except for the added pinpad line.
    Desk d("driver=shtrihf\r\nport=1\r\ndbpass=masterkey\r\npinpad=sbrf\r\n");
    ASSERT_EQ(d.start(), Startup::Outcome::Ready) << d.dialogs.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(d.ws.pinpad);
    EXPECT_TRUE(d.menus.visible(QString::fromLatin1(menu::Pos)));

    int mark = d.tapeSize();
    // The menu command is run by its id, as choosing the menu item would run it.
    d.program.commands().run(QString::fromLatin1(menu::PosXReport));
    EXPECT_TRUE(contains(d.tapeSince(mark), QStringLiteral("КОНТРОЛЬНАЯ ЛЕНТА"))) << d.tapeSince(mark).join('\n').toStdString();

    const QString shift = d.ws.cur_smena_nom;
    mark = d.tapeSize();
    d.shifts.CloseSession();
    EXPECT_TRUE(d.closed(shift));
    // The terminal's report is stored in the closed shift's ACQ_CHEQUE.
    EXPECT_TRUE(d.value(QStringLiteral("SELECT ACQ_CHEQUE FROM SMENA WHERE SMENA_NOM=:N"), {{QStringLiteral("N"), shift}})
                    .contains(QStringLiteral("СВЕРКА ИТОГОВ")));
}

// F1 and F9 on a payment of the shift open the payment record window; the administrator prints the transfer
// order and reprints the receipt: the tape shows the transfer order, one return and one sale.
TEST(CashierDay, PaymentRecordWindowReprintsOnTheRegister)
{
    Desk d;
    ASSERT_EQ(d.start(), Startup::Outcome::Ready) << d.dialogs.messages.join(QLatin1Char('|')).toStdString();
    // Set after start-up, so it overrides the role that login gave the cashier.
    d.ws.cur_role = QStringLiteral("0");
    // The receipt row F9101 carries 120.00 and a 10.00 commission with ERR '0'. The payment 9101
    // and its commission row 9102 both point at it.
    for (const char* sql : {"INSERT INTO FR (FR_UID, TXT, TXT1, SM, COM, RCPT, ERR, PODR) VALUES ('F9101', 'ЖКХ Управдом', "
                            "'Лицевой счет: 1001001', '120.00', '10.00', '1', '0', '0101')",
                            "INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, COM_UID, FR_UID, FIO, "
                            "AB_NOM) VALUES ('9101', 120, CURRENT_DATE, '2', :SM, '0101', '100', '9102', 'F9101', 'Иванов И.И.', '1001001')",
                            "INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, FR_UID, FIO) VALUES "
                            "('9102', 10, CURRENT_DATE, '2', :SM, '0101', '101', 'F9101', 'Иванов И.И.')"}) {
        Query q(d.db.main(), QString::fromUtf8(sql));
        // The FR insert has no :SM, so only statements that declare the parameter get the shift
        // number.
        if (q.hasParam(QStringLiteral("SM")))
            q.setParam(QStringLiteral("SM"), d.ws.cur_smena_nom);
        q.execute();
    }
    d.db.main().commit();
    PaymentsController& pc = d.program.payments();
    // The list is limited to the current shift and reloaded, so the new rows appear in the grid.
    pc.list().current_shift = true;
    pc.show_pmnts(false);
    int row = -1;
    // The loop scans every row. Only 9101 matches, and -1 remains if it is missing.
    for (int i = 0; i < pc.model().rows(); ++i)
        if (pc.model().row(i).uid == QLatin1String("9101"))
            row = i;
    ASSERT_GE(row, 0);
    QTableView* grid = d.program.mainWindow().grid();
    // Selecting the grid row is what makes currentUid() report 9101.
    grid->setCurrentIndex(grid->model()->index(row, 0));
    ASSERT_EQ(pc.currentUid(), "9101");

    // A zero timer runs the action once the modal loop that openCurrent() starts is spinning. The
    // ASSERT inside returns only from the timer's lambda. The action must be scheduled before
    // openCurrent(), which blocks until the window closes.
    auto drive = [](const std::function<void(QWidget*)>& act) {
        QTimer::singleShot(0, [act] {
            QWidget* w = QApplication::activeModalWidget();
            ASSERT_TRUE(w && w->objectName() == QLatin1String("Form12"));
            act(w);
        });
    };
    bool viewed = false;
    drive([&](QWidget* w) {
        viewed = true;
        EXPECT_FALSE(w->findChild<QPushButton*>(QStringLiteral("btnSave"))->isEnabled());
        w->close();
    });
    // Opened with false, the window shows the record with Save disabled. Closing it lets the call
    // return.
    pc.openCurrent(false);
    EXPECT_TRUE(viewed);

    const int mark = d.tapeSize();
    drive([&](QWidget* w) {
        EXPECT_TRUE(w->findChild<QPushButton*>(QStringLiteral("btnSave"))->isEnabled());
        w->findChild<QPushButton*>(QStringLiteral("btnOrder"))->click();
        // Queued before Reprint is clicked, because the reprint asks a question.
        d.dialogs.yesNo.push_back(true);
        w->findChild<QPushButton*>(QStringLiteral("btnReprint"))->click();
        // The reprint may already have closed the window. Closing only a visible one lets
        // openCurrent() return either way.
        if (w->isVisible())
            w->close();
    });
    pc.openCurrent(true);
    const QStringList tape = d.tapeSince(mark);
    const QString text = tape.join(QLatin1Char('\n'));
    auto count = [&](const std::function<bool(const QString&)>& f) { return std::count_if(tape.begin(), tape.end(), f); };
    // A reprint prints a return followed by a new sale, so the tape holds one transfer order, one
    // return and one sale.
    EXPECT_EQ(count([](const QString& l) { return l == QStringLiteral("РАСПОРЯЖЕНИЕ НА ПЕРЕВОД N 9101"); }), 1) << text.toStdString();
    EXPECT_EQ(count([](const QString& l) {
                  return l.startsWith(QStringLiteral("КАССОВЫЙ ЧЕК №")) && l.endsWith(QStringLiteral(" ВОЗВРАТ ПРИХОДА"));
              }),
              1)
        << text.toStdString();
    EXPECT_EQ(count([](const QString& l) {
                  return l.startsWith(QStringLiteral("КАССОВЫЙ ЧЕК №")) && l.endsWith(QStringLiteral(" ПРИХОД"));
              }),
              1)
        << text.toStdString();
    // One REPPRN row for 9101 and an unchanged ERR of '0' on the receipt row are expected.
    EXPECT_EQ(d.value(QStringLiteral("SELECT COUNT(*) FROM REPPRN WHERE UID='9101'")), "1");
    EXPECT_EQ(d.value(QStringLiteral("SELECT ERR FROM FR WHERE FR_UID='F9101'")), "0");
    EXPECT_EQ(pc.currentUid(), "9101"); // the list reopened at the same row
}
