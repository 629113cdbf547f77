// The shift documents through the program's own wiring: after payments in the open shift the cashier opens
// "Кассовая справка", the shift registry as text and as a workbook, closes the shift and prints the cash
// certificate on the emulated Shtrih tape with "%" in the shift selector.
#include "app/program.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "db/query.h"
#include "fiscal/shift_operations.h"
#include "program_fixture.h"
#include "reports/reports_commands.h"
#include "shell/main_window.h"
#include "test_doubles.h"
#include "widgets/output_window.h"
#include <QCheckBox>
#include <QDir>
#include <gtest/gtest.h>

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::fiscal;
using namespace kvp::shell;

using namespace kvp::app;
using namespace kvp::reports;
using namespace kvp::widgets;

namespace {

QStringList read_utf8(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) // the end of the last line
        lines.removeLast();
    return lines;
}

bool contains(const QStringList& lines, const QString& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
}

} // namespace

TEST(ReportsDay, CertificateRegistriesAndTapeAfterClose)
{
    ProgramFolder pf{"driver=shtrihf\r\nport=1\r\ndbpass=masterkey\r\n"};
    ManualClock clock{TestDatabase::now()};
    ScriptedDialogs dialogs;
    Program program{pf.folder, {.dialogs = &dialogs, .clock = &clock,
                                .portExists = [](const QString&, const QString&) { return true; }}};
    loginAs(QStringLiteral("Смирнова Е.А."), QStringLiteral("1111"));
    ASSERT_EQ(program.start(), Startup::Outcome::Ready) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    const QString nom = program.state().cur_smena_nom;
    ASSERT_FALSE(nom.isEmpty());

    // two payments of the open shift with their commission rows
    const auto exec = [&](const QString& sql) {
        Query q(program.database().main(), sql);
        q.execute();
        program.database().main().commit();
    };
    const QString ins = QStringLiteral("INSERT INTO PAYMENTS (UID, KOD_SRV, SUM_PRIH, COM_UID, COM_TYPE, DAT, TIM, OPER_NOM, "
                                       "SMENA_NOM, PODR, FIO, ADR, AB_NOM) VALUES ('%1', '%2', %3, %4, '1', current_date, "
                                       "'10:00:00', '2', '%5', '0101', 'Иванов Иван Иванович', 'г Казань, ул Баумана, 10', '%6')");
    exec(ins.arg(QStringLiteral("90001"), QStringLiteral("100"), QStringLiteral("1000.00"), QStringLiteral("'90002'"), nom,
                 QStringLiteral("1001001")));
    exec(ins.arg(QStringLiteral("90002"), QStringLiteral("101"), QStringLiteral("15.00"), QStringLiteral("NULL"), nom, QString()));
    exec(ins.arg(QStringLiteral("90003"), QStringLiteral("120"), QStringLiteral("450.00"), QStringLiteral("'90004'"), nom,
                 QString()));
    exec(ins.arg(QStringLiteral("90004"), QStringLiteral("121"), QStringLiteral("0.00"), QStringLiteral("NULL"), nom, QString()));

    // "Платежи текущей смены"
    program.mainWindow().currentShiftBox()->setChecked(true);
    ReportsCommands& reports = program.reports();
    int shown = 0;
    reports.showOutput = [&] { ++shown; };
    QStringList opened;
    reports.openFile = [&](const QString& path) {
        opened << path;
        return true;
    };
    CommandRegistry& commands = program.commands();

    commands.run(QString::fromLatin1(menu::CashCert));
    EXPECT_EQ(shown, 1);
    QStringList out = program.outputWindow().lines();
    EXPECT_TRUE(contains(out, QStringLiteral("К А С С О В А Я  С П Р А В К А")));
    EXPECT_TRUE(contains(out, QStringLiteral("ЖКХ Управдом                                         100  1000.00")));
    // the register took none of these payments: its totals differ and the certificate says so
    EXPECT_TRUE(contains(out, QStringLiteral("Внимание! Имеются расхождения между суммой в реестре платежей 1465.00")));

    commands.run(QString::fromLatin1(menu::ShiftRegistry1));
    EXPECT_EQ(shown, 2);
    out = program.outputWindow().lines();
    EXPECT_TRUE(contains(out, QStringLiteral("РЕЕСТР ПЛАТЕЖЕЙ за смену №") + nom + QLatin1Char(' ')));
    EXPECT_EQ(out.count(QStringLiteral("%NextPage%")), 2);

    commands.run(QString::fromLatin1(menu::ShiftRegistry2));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith(QDir(pf.folder.file(QStringLiteral("exp_exc"))).absolutePath()));
    EXPECT_TRUE(QFile::exists(opened[0]));

    // the close forgets the working shift; the certificate on tape with "%" takes the shift just closed
    program.mainWindow().currentShiftBox()->setChecked(false);
    ASSERT_TRUE(program.shifts().CloseSession());
    EXPECT_TRUE(program.state().cur_smena_nom.isEmpty());
    const QString tape = QDir(pf.dir.path()).filePath(QStringLiteral("fr_emul/shtrih.tape.txt"));
    const int before = read_utf8(tape).size();
    commands.run(QString::fromLatin1(menu::CashCertReceipt));
    const QStringList printed = read_utf8(tape).mid(before);
    EXPECT_TRUE(contains(printed, QStringLiteral("КАССОВАЯ СПРАВКА")));
    EXPECT_TRUE(contains(printed, nom + QStringLiteral("     ")));
    EXPECT_TRUE(contains(printed, QStringLiteral("=1465.00")));

    // "Кассовая справка" ticked right after the close: the shift just closed, named, not held against the
    // register whose memory the Z report emptied
    program.mainWindow().currentShiftBox()->setChecked(true);
    commands.run(QString::fromLatin1(menu::CashCert));
    out = program.outputWindow().lines();
    EXPECT_TRUE(contains(out, QStringLiteral("Смена №") + nom + QStringLiteral(", закрыта "))) << out.join('\n').toStdString();
    EXPECT_TRUE(contains(out, QStringLiteral("ЖКХ Управдом                                         100  1000.00")));
    EXPECT_TRUE(contains(out, QStringLiteral("Оператор- Смирнова Е.А.")));
    EXPECT_FALSE(contains(out, QStringLiteral("Внимание!"))) << out.join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(QLatin1Char('|')).toStdString();
}
