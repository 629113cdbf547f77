/*
 * Tests the report layer against the fixture shift: the cash certificate on screen and on tape,
 * the shift registry as text and as a workbook, and the menu commands that bind them to the output
 * window. Each test builds its own ReportBench, constructs the report over the bench's working
 * state, database, session, log and clock, and checks the result against an expected text or
 * single lines. The recurring total 2790.50 comes from the fixture: six payments of 2700.50 plus
 * the 90.00 of commissions whose COM_TYPE is not "0". The provider-paid 5.00 is left out.
 */
#include "report_fixture.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "db/db_utils.h"
#include "fiscal/amount_document.h"
#include "fiscal/fiscal_reconciliation.h"
#include "fiscal/shift_operations.h"
#include "reports/cash_certificate.h"
#include "reports/registry_workbook.h"
#include "reports/reports_commands.h"
#include "reports/shift_registry.h"
#include "reports/tape_certificate.h"
#include "widgets/output_window.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::fiscal;

using namespace kvp::reports;
using namespace kvp::widgets;

namespace {

// Returns the first line that starts with the certificate's total label, or an empty string when
// none does, so a missing total shows up as a mismatch rather than an out-of-range access.
QString total_line(const QStringList& lines)
{
    for (const QString& l : lines)
        if (l.startsWith(QStringLiteral("     Итого        ")))
            return l;
    return QString();
}

} // namespace

// ---------------------------------------------------------------- cash certificate on screen

TEST(CashCertificate, FixtureShiftAsGoldenText)
{
    ReportBench b;
    CashCertificate c(b.ws, b.db, b.bench.session, b.bench.log, b.bench.clock);
    QString why;
    EXPECT_TRUE(same_as_golden(c.lines(ReportBench::shift(QStringLiteral("501"))), QStringLiteral("cash_certificate.txt"), &why))
        << why.toStdString();
    // Building the certificate also writes its title to the bench log.
    EXPECT_TRUE(b.bench.logLines().contains(QStringLiteral("Кассовая справка")));
}

// The register's balance a kopeck below the payments warns with the difference; an equal one does not.
// (Amounts are whole kopecks: a register's fraction below half a kopeck is rounded away before comparing.)
TEST(CashCertificate, PrimBalanceAgainstRegistryTotal)
{
    // Each case sells `sold` on the FrPrim emulator, then expects the warning to carry registry
    // minus register: 2790.50 − 2790.49 = 0.01 and 2790.50 − 2790.51 = −0.01; equal amounts give
    // no warning.
    struct Case {
        const char* sold;
        const char* warning;
    } cases[] = {
        {"2790.49", "Внимание! Имеются расхождения между суммой в реестре платежей 2790.50 и суммой в памяти ФР 2790.49 "
                    "расхождение составляет 0.01"},
        {"2790.50", nullptr},
        {"2790.51", "Внимание! Имеются расхождения между суммой в реестре платежей 2790.50 и суммой в памяти ФР 2790.51 "
                    "расхождение составляет -0.01"},
    };
    for (const Case& k : cases) {
        // A fresh bench per case keeps receipts of earlier cases out of the register's memory.
        ReportBench b(FrPrim);
        int code = 0;
        b.bench.printer->print_receipt(QStringLiteral("Оплата"), QString::fromUtf8(k.sold), QStringLiteral("0"),
                                       QStringLiteral("1"), QString(), true, QString(), false, 1, 0, QString(), true, 0, code);
        // code carries the register's result; the certificate is only checked after a successful
        // sale.
        ASSERT_EQ(code, 0);
        CashCertificate c(b.ws, b.db, b.bench.session, b.bench.log, b.bench.clock);
        const QStringList lines = c.lines(ReportBench::shift(QStringLiteral("501")));
        // The balance line is found by its exact text, with the amount right-justified to 10
        // columns; the total and warning lines are then addressed relative to it.
        const int at = lines.indexOf(QStringLiteral("     Остаток на конец смены: ") + QString::fromUtf8(k.sold).rightJustified(10));
        ASSERT_GE(at, 0) << k.sold;
        // The total sits three lines above the balance and always shows the registry sum, whatever
        // the register holds.
        EXPECT_EQ(lines[at - 3], QStringLiteral("     Итого                   ") + QString::fromUtf8(k.sold).rightJustified(10));
        if (k.warning) {
            EXPECT_EQ(lines[at + 1], QString::fromUtf8(k.warning));
        }
        else
            EXPECT_TRUE(lines[at + 1].isEmpty()) << lines[at + 1].toStdString();
        // The register's balance was read through the emulator's GetMony call.
        EXPECT_TRUE(b.bench.calls().contains(QStringLiteral("GetMony")));
    }
}

// A deposit the register took is no payment: the certificate shows it on a line of its own and the register's
// balance less the deposits meets the payments; the tape certificate counts the payer's commission only and
// agrees with the screen's to the kopeck, every line within the register's 40 columns.
TEST(CashCertificate, DepositsAndProviderCommissionAgreeWithThePayments)
{
    ReportBench b(FrPrim);
    // Shift "501" is made current before the deposit, so the deposit is recorded while that shift
    // is the cashier's one.
    b.ws.cur_smena_nom = QStringLiteral("501");
    int code = 0;
    b.bench.printer->print_receipt(QStringLiteral("Оплата"), QStringLiteral("2790.50"), QStringLiteral("0"), QStringLiteral("1"),
                                   QString(), true, QString(), false, 1, 0, QString(), true, 0, code);
    ASSERT_EQ(code, 0);
    FiscalReconciliation rec(b.bench.session, b.db, b.ws, b.bench.log, b.bench.dialogs);
    AmountDocument deposit(*b.bench.printer, b.bench.log, b.bench.dialogs);
    // The deposit is journalled through the reconciliation object, which is where the certificate
    // later finds it.
    deposit.setJournal(&rec);
    ASSERT_EQ(deposit.confirm(AmountDocument::Kind::CashIn, QStringLiteral("5000")), AmountDocument::Result::Printed);
    CashCertificate c(b.ws, b.db, b.bench.session, b.bench.log, b.bench.clock);
    const QStringList lines = c.lines(ReportBench::shift(QStringLiteral("501")));
    // 2790.50 sold plus the 5000.00 deposit gives a balance of 7790.50; less the deposit it meets
    // the payments, so no discrepancy line appears.
    EXPECT_TRUE(lines.contains(QStringLiteral("     Остаток на конец смены: ") + QStringLiteral("7790.50").rightJustified(10)));
    EXPECT_TRUE(lines.contains(QStringLiteral("     В том числе внесения:   ") + QStringLiteral("5000.00").rightJustified(10)));
    EXPECT_TRUE(lines.filter(QStringLiteral("расхождени")).isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();

    TapeCertificate t(b.ws, b.db, b.bench.session, b.bench.log, b.bench.clock);
    const QStringList tape = t.document(QStringLiteral("501"));
    // The tape total is prefixed with "=" and right-aligned to the full 40 columns.
    EXPECT_TRUE(tape.contains(QStringLiteral("=2790.50").rightJustified(40)));
    for (const QString& l : tape)
        EXPECT_LE(l.size(), 40) << l.toStdString();
}

// The selection: the chosen shift, all shifts of the chosen day, the cashier's open shift; a cashier sees
// only her own payments, other roles every cashier's.
TEST(CashCertificate, SelectionAndRole)
{
    ReportBench b;
    // An extra 99.00 payment with a zero commission by cashier "1", which only non-cashier roles
    // should count.
    b.payment("701", "120", "99.00", "702", "121", "0.00", "1", "14:00:00", "", "Чужой плательщик", "", "", "17", "1");
    // Points cashier 2's current shift at "501", so a current_shift selection resolves to it.
    b.exec(QStringLiteral("UPDATE OPERATOR SET SMENA_NOM='501' WHERE OPER_NOM='2'"));
    CashCertificate c(b.ws, b.db, b.bench.session, b.bench.log, b.bench.clock);
    ReportSelection all = ReportBench::shift(QStringLiteral("%"));
    // This selection sets only current_shift, with no day or shift number.
    ReportSelection open;
    open.current_shift = true;
    ReportSelection otherDay = all;
    otherDay.day = QDate(2024, 3, 13);
    // Role "2" gets 2790.50 by number, by "%" or as the open shift, and 0.00 on 13.03.2024; role
    // "0" adds cashier 1's 99.00: 2790.50 + 99.00 = 2889.50.
    struct Case {
        const char* role;
        ReportSelection sel;
        const char* total;
    } cases[] = {
        {"2", ReportBench::shift(QStringLiteral("501")), "2790.50"}, {"2", all, "2790.50"}, {"2", open, "2790.50"},
        {"2", otherDay, "0.00"}, {"0", ReportBench::shift(QStringLiteral("501")), "2889.50"}, {"0", all, "2889.50"},
    };
    for (const Case& k : cases) {
        // The same certificate object is reused while only the role on ws changes, so the role is
        // read anew on each lines() call.
        b.ws.cur_role = QString::fromUtf8(k.role);
        EXPECT_EQ(total_line(c.lines(k.sel)), QStringLiteral("     Итого                   ") + QString::fromUtf8(k.total).rightJustified(10))
            << k.role << " " << k.sel.smena_nom.toStdString() << " " << k.sel.current_shift;
    }
}

// ---------------------------------------------------------------- cash certificate on tape

TEST(TapeCertificate, FixtureShiftAsGoldenText)
{
    ReportBench b;
    TapeCertificate t(b.ws, b.db, b.bench.session, b.bench.log, b.bench.clock);
    QString why;
    EXPECT_TRUE(same_as_golden(t.document(QStringLiteral("501")), QStringLiteral("tape_certificate.txt"), &why))
        << why.toStdString();
}

TEST(TapeCertificate, ShiftWithoutPaymentsPrintsZero)
{
    ReportBench b;
    b.exec(QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM, CLS_DAT, CLS_TIM) "
                          "VALUES ('502', '2', '0101', '2024-03-15', '08:00:00', '2024-03-15', '09:00:00')"));
    TapeCertificate t(b.ws, b.db, b.bench.session, b.bench.log, b.bench.clock);
    const QStringList lines = t.document(QStringLiteral("502"));
    // The header's dash line anchors the checks; without payments the next line is at once the
    // closing 40-dash rule.
    const int head = lines.indexOf(QStringLiteral("----------------------  ----  ----------"));
    ASSERT_GE(head, 0);
    EXPECT_EQ(lines[head + 1], QString(40, QLatin1Char('-'))); // no provider lines
    // Label padded to 24, count in 4 and amount in 12 columns: 24 + 4 + 12 = 40, the tape width.
    EXPECT_EQ(lines[head + 2], QStringLiteral("Итого").leftJustified(24) + QStringLiteral("   0") + QStringLiteral("0.00").rightJustified(12));
    EXPECT_TRUE(lines.contains(QStringLiteral("Получатель: ПАО «Демобанк» г. Казань")));
    EXPECT_TRUE(lines.contains(QStringLiteral("=0.00").rightJustified(40)));
    EXPECT_TRUE(lines.contains(QStringLiteral("Сумма прописью: Ноль руб. 00 коп.")));
    // The line after the total holds one blank.
    EXPECT_EQ(lines[head + 3], QStringLiteral(" "));
    // the footer wraps at a blank: the telephone number stays whole
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{QStringLiteral("Спасибо за оплату! Телефон для справок:"), QStringLiteral("8 (843) 200-01-01")}));
}

// A shift closed with the Windows printer prints its certificate at once (through the shift operations'
// peer); afterwards the menu command with "%" in the selector takes that closed shift, not "no shift".
TEST(TapeCertificate, AfterCloseOnTheWindowsPrinter)
{
    ReportBench b(FrWinPrinter);
    // With the Windows printer driver the printed text ends up in the lptport file, which the test
    // reads back.
    const QString port = b.bench.dir.filePath(QStringLiteral("lpt.txt"));
    b.ws.lptport = port;
    // A check width of 80 makes the closing rule 80 dashes long.
    b.ws.check_width = 80;
    DbUtils utils(b.db, b.bench.log);
    ShiftOperationsService shifts(b.bench.session, b.db, utils, b.ws, b.bench.log, b.bench.clock, b.bench.dialogs, b.notices);
    TapeCertificate t(b.ws, b.db, b.bench.session, b.bench.log, b.bench.clock);
    // With the tape certificate as its peer, CloseSession prints the certificate during the close.
    shifts.setCashCertificate(&t);
    ASSERT_TRUE(shifts.OpenSession());
    // OpenSession assigns the new shift number, which is kept here because CloseSession empties
    // cur_smena_nom.
    const QString nom = b.ws.cur_smena_nom;
    // A single 75.00 payment in the newly opened shift, so its tape total reads "=75.00".
    b.payment("801", "120", "75.00", "802", "121", "0.00", "1", "10:00:00", "2", "Петрова Мария Сергеевна", "", "", "21",
              "2", nom.toUtf8().constData());
    ASSERT_TRUE(shifts.CloseSession());
    EXPECT_TRUE(b.ws.cur_smena_nom.isEmpty());

    QFile f(port);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The port file holds CP866 text with CRLF line ends.
    const QStringList printed = cp866::decode(f.readAll()).split(QStringLiteral("\r\n"));
    f.close();
    // Characters with no CP866 code change in the round trip, so the expected texts go through the
    // same round trip before comparing.
    const auto dos = [](const QString& s) { return cp866::decode(cp866::encode(s)); }; // the port file is in 866
    EXPECT_EQ(printed.value(0), QStringLiteral("        КАССОВАЯ СПРАВКА"));
    EXPECT_TRUE(printed.value(4).startsWith(nom + QStringLiteral("     "))) << printed.value(4).toStdString();
    EXPECT_TRUE(printed.contains(dos(QStringLiteral("Получатель: ПАО «Демобанк» г. Казань"))));
    EXPECT_TRUE(printed.contains(QStringLiteral("=75.00").rightJustified(40)));
    // every non-empty line of the document as it was at the close, in order, then the dash line
    b.bench.clock.set(QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0)));
    QStringList expected;
    for (const QString& l : t.document(nom))
        if (!l.isEmpty())
            expected << dos(l);
    EXPECT_EQ(printed.mid(0, expected.size()), expected);
    EXPECT_EQ(printed.value(expected.size()), QString(80, QLatin1Char('-')));
    EXPECT_TRUE(b.bench.logLines().contains(QStringLiteral("Кассовая справка (close_cheque)")));

    // With "%" the closed shift just printed is chosen; an explicit number is returned as given.
    EXPECT_EQ(t.shiftFor(ReportBench::shift(QStringLiteral("%"))), nom);
    EXPECT_EQ(t.shiftFor(ReportBench::shift(QStringLiteral("501"))), QStringLiteral("501"));
}

// ---------------------------------------------------------------- shift registry as text

TEST(ShiftRegistry, BothShapesAsGoldenTexts)
{
    ReportBench b;
    ShiftRegistry r(b.ws, b.db, b.bench.clock);
    QString why;
    EXPECT_TRUE(same_as_golden(r.lines(ReportBench::shift(QStringLiteral("501"))), QStringLiteral("registry.txt"), &why))
        << why.toStdString();
    // nofio switches the registry to its second layout, compared with its own expected text.
    b.ws.nofio = true;
    EXPECT_TRUE(same_as_golden(r.lines(ReportBench::shift(QStringLiteral("501"))), QStringLiteral("registry_nofio.txt"), &why))
        << why.toStdString();
}

TEST(ShiftRegistry, AddressShortenedFromTheLeft)
{
    // Whatever is cut, the result is always 41 characters wide, so the cases compare trimmed text.
    struct Case {
        const char* address;
        const char* shown;
    } cases[] = {
        // commas: leading parts go one by one until it fits
        {"Республика Татарстан, г. Казань, ул. Баумана, д. 10, кв. 5", " г. Казань, ул. Баумана, д. 10, кв. 5"},
        {"Республика Татарстан, Зеленодольский район, г. Зеленодольск, ул. Ленина, д. 10", " г. Зеленодольск, ул. Ленина, д. 10"},
        // no commas: leading words go
        {"Казань Пушкина улица дом 3 корпус 1 квартира 44 подъезд 2", "дом 3 корпус 1 квартира 44 подъезд 2"},
        // neither: the last 41 characters stay
        {"КазаньПушкинаулицадом3корпус1квартира44подъезд2", "Пушкинаулицадом3корпус1квартира44подъезд2"},
        {"Казань, Кремлевская, 25-12", "Казань, Кремлевская, 25-12"},
    };
    for (const Case& k : cases) {
        const QString shown = ShiftRegistry::shorten_address(QString::fromUtf8(k.address));
        EXPECT_EQ(shown.size(), 41);
        EXPECT_EQ(shown.trimmed(), QString::fromUtf8(k.shown).trimmed()) << k.address;
    }
    // With neither commas nor blanks the result is exactly the last 41 characters, with no
    // padding.
    EXPECT_EQ(ShiftRegistry::shorten_address(QStringLiteral("КазаньПушкинаулицадом3корпус1квартира44подъезд2")),
              QStringLiteral("КазаньПушкинаулицадом3корпус1квартира44подъезд2").right(41));
}

TEST(ShiftRegistry, IncomeAndProviderPartByCommissionType)
{
    // A 500.00 payment with a 5.00 commission.
    const Money sum = Money::fromKopecks(50000), com = Money::fromKopecks(500);
    // COM_TYPE "0" takes the commission from the provider: 50000 − 500 = 49500. "1" leaves the
    // provider the full sum. An empty type behaves as "0" only when commission_free is set. Income
    // and payment never change.
    struct Case {
        const char* com_type;
        bool commission_free;
        qint64 toProvider, payment;
    } cases[] = {
        {"0", false, 49500, 50000}, {"1", false, 50000, 50000}, {"", true, 49500, 50000}, {"", false, 50000, 50000},
    };
    for (const Case& k : cases) {
        const ShiftRegistry::Amounts a = ShiftRegistry::amounts(sum, com, QString::fromUtf8(k.com_type), k.commission_free);
        EXPECT_EQ(a.income.kopecks(), 500);
        EXPECT_EQ(a.toProvider.kopecks(), k.toProvider) << k.com_type << k.commission_free;
        EXPECT_EQ(a.payment.kopecks(), k.payment);
    }
}

// ---------------------------------------------------------------- shift registry as a workbook

namespace {

QJsonObject read_xlsx(const QString& path)
{
    // Reads the workbook through an external Python script (KVP_READ_XLSX) that prints its
    // findings as one JSON object on stdout.
    QProcess p;
    // the system's interpreter, where the Debian package of openpyxl is
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                              : QStringLiteral("python3");
    p.start(python, {QStringLiteral(KVP_READ_XLSX), path});
    // Waits at most 60 seconds; a non-zero exit records a failure with the script's stderr, and
    // whatever parsed is still returned, so later checks fail too.
    p.waitForFinished(60000);
    const QByteArray out = p.readAllStandardOutput();
    if (p.exitCode() != 0)
        ADD_FAILURE() << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(out).object();
}

} // namespace

TEST(RegistryWorkbook, ReadBackWithAnIndependentReader)
{
    ReportBench b;
    // Removing service 130's extra-field names gives one provider group with no extra columns.
    b.exec(QStringLiteral("DELETE FROM FLDNM WHERE KOD_SRV='130'")); // a provider without extra fields
    RegistryWorkbook r(b.ws, b.db, b.bench.clock);
    const RegistryWorkbook::Book book = r.read(ReportBench::shift(QStringLiteral("501")));
    // Five groups: the water utility, the state duty without a payee, the state duty with payee
    // and budget code, the housing service, and the last group of the shift.
    ASSERT_EQ(book.groups.size(), 5u);
    const QString path = b.bench.dir.filePath(QStringLiteral("registry.xlsx"));
    QString error;
    ASSERT_TRUE(RegistryWorkbook::write(book, path, &error)) << error.toStdString();
    // No ".part" file is left behind after a successful write.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));

    const QJsonObject x = read_xlsx(path);
    const QJsonObject cells = x.value(QStringLiteral("cells")).toObject();
    const auto cell = [&](const char* at) { return cells.value(QString::fromLatin1(at)).toString(); };

    // the page and the font
    EXPECT_EQ(x.value(QStringLiteral("orientation")).toString(), QStringLiteral("landscape"));
    EXPECT_EQ(x.value(QStringLiteral("margins")).toArray(), QJsonArray({0.2778, 0.2778}));
    EXPECT_EQ(x.value(QStringLiteral("fonts")).toArray(), QJsonArray({QStringLiteral("Times New Roman 8")}));
    const QJsonObject widths = x.value(QStringLiteral("widths")).toObject();
    const char* letters = "ABCDEFGHIJK";
    // The stored width is each configured width plus 0.71 of cell padding.
    for (int c = 0; c < RegistryWorkbook::kColumns; ++c) // the file stores the width with the cell padding
        EXPECT_NEAR(widths.value(QString(QLatin1Char(letters[c]))).toDouble(), RegistryWorkbook::kWidths[c] + 0.71, 0.01)
            << letters[c];

    // first group: Водоканал (one extra field: the account over two columns), a provider-paid commission
    EXPECT_EQ(cell("A1"), QStringLiteral("ПАО «Демобанк», дополнительный офис № 0101"));
    EXPECT_EQ(cell("A2"), QStringLiteral("Смена : 15.03.24"));
    EXPECT_EQ(cell("A4"), QStringLiteral("РЕЕСТР ПЛАТЕЖЕЙ за 14.03.2024"));
    EXPECT_EQ(cell("A6"), QStringLiteral("Наименование получателя средств: Водоканал"));
    EXPECT_EQ(cell("A8"), QStringLiteral("Количество платежей: 1"));
    const QStringList header{QStringLiteral("№"), QStringLiteral("Дата"), QStringLiteral("ФИО клиента"), QStringLiteral("Л/с"),
                             QString(), QStringLiteral("Пени"), QStringLiteral("Адрес клиента"),
                             QStringLiteral("Комиссия с плательщика"), QStringLiteral("Комиссия с получателя"),
                             QStringLiteral("Сумма принятого"), QStringLiteral("Сумма к перечислению")};
    for (int c = 0; c < 11; ++c) {
        EXPECT_EQ(cells.value(QString(QLatin1Char(letters[c])) + QStringLiteral("10")).toString(), header[c]) << c;
    }
    const QStringList row{QStringLiteral("1"), QStringLiteral("14.03.2024"), QStringLiteral("Сидоров Алексей Петрович"),
                          QStringLiteral("00054321"), QString(), QString(),
                          QStringLiteral("Казань Пушкина улица дом 3 корпус 1 квартира 44 подъезд 2"), QStringLiteral("0.00"),
                          QStringLiteral("5.00"), QStringLiteral("500.00"), QStringLiteral("500.00")};
    for (int c = 0; c < 11; ++c) {
        EXPECT_EQ(cells.value(QString(QLatin1Char(letters[c])) + QStringLiteral("11")).toString(), row[c]) << c;
    }
    EXPECT_EQ(cell("G12"), QStringLiteral("Итого:"));
    EXPECT_EQ(cell("H12") + "|" + cell("I12") + "|" + cell("J12") + "|" + cell("K12"), QStringLiteral("0.00|5.00|500.00|500.00"));
    EXPECT_EQ(cell("A14"), QStringLiteral("                         Итого сумма принятых переводов      "));
    // The summary column reads accepted 500.00, payer commission 0.00, provider commission 5.00
    // and 500.00 to transfer.
    EXPECT_EQ(cell("D14") + "|" + cell("D15") + "|" + cell("D16") + "|" + cell("D17"), QStringLiteral("500.00|0.00|5.00|500.00"));
    EXPECT_EQ(cell("A19"), QStringLiteral("Кассир            ________________________  Смирнова Е.А."));
    EXPECT_EQ(cell("A20"), QStringLiteral("                                                 ФИО"));

    // second and third groups: Госпошлина without a payee (no extra fields: the account over three
    // columns), then with its payee and budget code; each payment in exactly one of them
    EXPECT_EQ(cell("A26"), QStringLiteral("Наименование получателя средств: Госпошлина в суд"));
    EXPECT_EQ(cell("A28"), QStringLiteral("Количество платежей: 1"));
    // Payment 609 plus its commission: 200.00 + 30.00 = 230.00 accepted.
    EXPECT_EQ(cell("J31"), QStringLiteral("230.00"));
    EXPECT_EQ(cell("A46"), QStringLiteral("Наименование получателя средств: Госпошлина в суд (КБК 18210803010011050110)"));
    // Payment 607: 300.00 + 30.00 = 330.00 accepted, 300.00 to transfer.
    EXPECT_EQ(cell("H51") + "|" + cell("I51") + "|" + cell("J51") + "|" + cell("K51"), QStringLiteral("30.00|0.00|330.00|300.00"));

    // fourth group: ЖКХ Управдом with both extra fields, three separate columns, two payments
    EXPECT_EQ(cell("D70") + "|" + cell("E70") + "|" + cell("F70"), QStringLiteral("Л/с|Площадь, м2|Кол-во проживающих"));
    // The area and resident count come from EXP1 and EXP2 of payment 601.
    EXPECT_EQ(cell("D71") + "|" + cell("E71") + "|" + cell("F71"), QStringLiteral("1001001|54,3|2"));
    EXPECT_EQ(cell("A72"), QStringLiteral("2"));
    // Payments 601 and 611: commissions 15.00 + 15.00 = 30.00, accepted 1015.00 + 265.50 =
    // 1280.50, transfer 1000.00 + 250.50 = 1250.50.
    EXPECT_EQ(cell("H73") + "|" + cell("I73") + "|" + cell("J73") + "|" + cell("K73"),
              QStringLiteral("30.00|0.00|1280.50|1250.50"));

    const QJsonArray merged = x.value(QStringLiteral("merged")).toArray();
    // The account spans D:E with one extra field and D:F with none; with both extra fields it is
    // not merged.
    for (const char* m : {"D10:E10", "D11:E11", "D30:F30", "D31:F31", "D50:F50", "D91:E91"}) {
        EXPECT_TRUE(merged.contains(QString::fromLatin1(m))) << m;
    }
    EXPECT_FALSE(merged.contains(QStringLiteral("D70:E70")));
    const QJsonArray bold = x.value(QStringLiteral("bold")).toArray();
    for (const char* c : {"A10", "K10", "G12", "K12", "A70"}) {
        EXPECT_TRUE(bold.contains(QString::fromLatin1(c))) << c;
    }
    for (const char* c : {"A1", "A11", "K11", "A14"}) {
        EXPECT_FALSE(bold.contains(QString::fromLatin1(c))) << c;
    }
    const QJsonObject halign = x.value(QStringLiteral("halign")).toObject();
    EXPECT_EQ(halign.value(QStringLiteral("A11")).toString(), QStringLiteral("center"));
    EXPECT_EQ(halign.value(QStringLiteral("K11")).toString(), QStringLiteral("right"));
    EXPECT_TRUE(x.value(QStringLiteral("formats")).toArray().contains(QStringLiteral("@")));
    // a page break after each group
    EXPECT_EQ(x.value(QStringLiteral("breaks")).toArray(), QJsonArray({20, 40, 60, 81, 101}));
}

// ---------------------------------------------------------------- the menu commands

namespace {

// Hands the commands the fixed selection of shift "501" on 14.03.2024.
struct FixedSelection : ReportSelectionSource {
    ReportSelection sel = ReportBench::shift(QStringLiteral("501"));
    ReportSelection reportSelection() const override { return sel; }
};

} // namespace

TEST(ReportsCommands, MenuItemsFillTheOutputWindowAndSaveTheWorkbook)
{
    ReportBench b;
    FixedSelection selection;
    Form2 output(b.bench.log, b.bench.dialogs, b.bench.dir.filePath(QStringLiteral("txt")));
    ReportsCommands reports(b.ws, b.db, b.bench.session, output, b.bench.log, b.bench.clock, b.bench.dialogs, b.notices,
                            selection);
    CommandRegistry registry(b.bench.dialogs);
    // install binds each of the five report menu ids in the registry.
    reports.install(registry);
    for (const char* id : {menu::CashCert, menu::RegisterCashCert, menu::CashCertReceipt, menu::ShiftRegistry1,
                           menu::ShiftRegistry2})
        EXPECT_TRUE(registry.bound(QString::fromLatin1(id))) << id;

    int shown = 0, refreshed = 0;
    // showOutput is replaced by a counter, so running a command only counts the window being
    // shown.
    reports.showOutput = [&] { ++shown; };
    // Running the cash certificate emits registerStateChanged once, counted here.
    QObject::connect(&b.notices, &Notices::registerStateChanged, [&](bool, bool) { ++refreshed; });
    registry.run(QString::fromLatin1(menu::CashCert));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(output.lines(), golden(QStringLiteral("cash_certificate.txt")));
    registry.run(QString::fromLatin1(menu::ShiftRegistry1));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(output.lines(), golden(QStringLiteral("registry.txt")));

    // the workbook goes under "exp_exc" with a free name; without a default application its path is shown
    QStringList opened;
    // The first open succeeds and the second fails, so only the second path is reported in a
    // message.
    reports.openFile = [&](const QString& path) {
        opened << path;
        return opened.size() == 1;
    };
    const QString first = reports.spreadsheetRegistry();
    const QString second = reports.spreadsheetRegistry();
    const QString folder = QDir(b.bench.dir.filePath(QStringLiteral("exp_exc"))).absolutePath();
    // The name is "reestr_" plus the selected day as ddMMyyyy; when it is taken, "_1" is appended.
    EXPECT_EQ(first, QDir(folder).filePath(QStringLiteral("reestr_14032024.xlsx")));
    EXPECT_EQ(second, QDir(folder).filePath(QStringLiteral("reestr_14032024_1.xlsx")));
    EXPECT_TRUE(QFile::exists(first) && QFile::exists(second));
    EXPECT_EQ(opened, QStringList({first, second}));
    // The message shows the path with native separators.
    EXPECT_EQ(b.bench.dialogs.messages, QStringList{QStringLiteral("Реестр платежей сохранен в файл ") + QDir::toNativeSeparators(second)});
}
