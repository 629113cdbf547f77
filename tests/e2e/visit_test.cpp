// A visit through the program's own wiring, offscreen, on the emulated Shtrih register: the cashier logs in,
// presses "Ввести платеж", scans the bill's barcode into the empty name field, pays two debts of the client
// and one new service through the payment parameters window, takes cash with change, and the receipts, the
// payments, their receipt rows and the log agree.
#include "test_doubles.h"
#include "app/program.h"
#include "base/command_registry.h"
#include "check/payment_history.h"
#include "check/site_check.h"
#include "base/menu_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/index_statistics.h"
#include "db/query.h"
#include "export/registry_export.h"
#include "shell/fiscal_cancellation.h"
#include "shell/payment_cancellation.h"
#include "shell/payments_controller.h"
#include "fiscal/shift_operations.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/shtrih_emulator.h"
#include "payment/change_window.h"
#include "payment/payment_entry_commands.h"
#include "payment/payment_window.h"
#include "payment/payment_entry_window.h"
#include "shell/main_window.h"
#include "shell/payment_totals.h"
#include "program_fixture.h"
#include "startup/startup.h"
#include "util/codepage.h"
#include "util/log.h"
#include "../payment/entry_fixture.h"
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <set>
#include <gtest/gtest.h>

using namespace kvp::app;
using namespace kvp::payment;
using namespace kvp::startup;

namespace {

QPushButton* buttonByText(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Typing Cyrillic letters (QTest's key helpers take Latin ones only).
void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

void later(const std::function<void()>& f) { QTimer::singleShot(0, qApp, f); }

int rowOfKey(PaymentEntry& e, const QString& key)
{
    for (int i = 0; i < e.debts.size(); ++i)
        if (e.debts[i].key == key)
            return i;
    return -1;
}

struct VisitRun {
    int phase = 0;
    QStringList seen;
};

// The cashier's visit from "Ввести платеж": the bill's barcode scanned into the name field, two debts of
// the client and one new service of 150,00 paid, cash with change; `phase` is 5 when it went through.
VisitRun run_visit(Program& program, ScriptedDialogs& dialogs)
{
    // the cashier at the windows, one step per tick
    int phase = 0;
    bool busy = false;
    QStringList seen;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (!top || busy)
            return;
        if (auto* v = qobject_cast<Vvod*>(top)) {
            PaymentEntry& e = v->logic();
            auto* usl = v->findChild<QListWidget*>(QStringLiteral("usl"));
            if (phase == 0 && v->stage() == 0) {
                seen << QStringLiteral("client");
                auto* fio = v->findChild<QLineEdit*>(QStringLiteral("fio"));
                // the suggestions: Down on the last one stays there
                typeText(fio, QStringLiteral("Ива"));
                auto* names = v->findChild<QListWidget*>(QStringLiteral("fio_lb"));
                seen << QString::number(names->count()) + (names->isVisible() ? QStringLiteral("v") : QString());
                QTest::keyClick(fio, Qt::Key_Down);
                QTest::keyClick(fio, Qt::Key_Down);
                seen << QString::number(names->currentRow());
                fio->clear();
                // a barcode scanned into the empty name field searches by itself
                QTest::keyClicks(fio, QStringLiteral("1655000022000123450012345001"));
                QTest::keyClicks(fio, QStringLiteral("25"));
                phase = 1;
                busy = true;
                later([fio, &busy] {
                    QTest::keyClick(fio, Qt::Key_Return);
                    busy = false;
                });
            } else if ((phase == 1 || phase == 2) && v->stage() == 1) {
                seen << QStringLiteral("debt");
                usl->setCurrentRow(rowOfKey(e, phase == 1 ? QStringLiteral("1") : QStringLiteral("2")));
                ++phase;
                later([v] { v->findChild<QPushButton*>(QStringLiteral("add"))->click(); });
            } else if (phase == 3) {
                seen << QStringLiteral("new");
                ++phase;
                later([v] { v->findChild<QPushButton*>(QStringLiteral("addn"))->click(); });
            } else if (phase == 4) {
                seen << QStringLiteral("cash");
                ++phase;
                later([v] { v->findChild<QPushButton*>(QStringLiteral("cashbtn"))->click(); });
            }
        } else if (auto* w = qobject_cast<PaymentWindow*>(top)) {
            seen << QStringLiteral("payment");
            if (seen.count(QStringLiteral("payment")) > 10) { // a store refused again and again: give up
                ADD_FAILURE() << dialogs.asked().join(QLatin1Char('|')).toStdString();
                driver.stop();
                w->reject();
                later([] {
                    if (QWidget* entry = QApplication::activeModalWidget())
                        entry->close();
                });
                return;
            }
            if (w->logic().edit().LS_ID.isEmpty() && w->logic().edit().KOD_SRV.isEmpty())
                w->logic().chooseService(QStringLiteral("120"));
            // a debt is paid as the window offers it (the whole debt), the new service with 150
            if (phase == 4) {
                w->logic().edit().PHONE_NUM = QStringLiteral("89171234567");
                w->logic().editAmount(QStringLiteral("150"));
                w->logic().leaveAmountField();
            }
            w->refresh();
            busy = true;
            later([w, &busy] {
                buttonByText(w, QStringLiteral("OK -->"))->click();
                busy = false;
            });
        } else if (auto* f = qobject_cast<Form33*>(top)) {
            seen << QStringLiteral("change");
            f->handed()->setText(QStringLiteral("500,00"));
            later([f] { f->continueButton()->click(); });
        }
    });
    driver.start();
    program.commands().run(QString::fromLatin1(menu::EnterPayment));
    driver.stop();
    return {phase, seen};
}

} // namespace

TEST(Visit, BarcodeTwoDebtsANewServiceCashWithChange)
{
    ProgramFolder pf("driver=shtrihf\r\nport=1\r\ndbpass=masterkey\r\n");
    ManualClock clock{TestDatabase::now()};
    ScriptedDialogs dialogs;
    Program program{pf.folder, {.dialogs = &dialogs, .clock = &clock,
                                .portExists = [](const QString&, const QString&) { return true; }}};
    loginAs(QStringLiteral("Смирнова Е.А."), QStringLiteral("1111"));
    ASSERT_EQ(program.start(), Startup::Outcome::Ready) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    program.state().change = QStringLiteral("1");
    FiscalPrinter* printer = program.registerSession().printer();
    program.registerSession().fr_connect();
    const int before = printer->receipt_number();
    program.registerSession().fr_disconnect();

    const VisitRun run = run_visit(program, dialogs);
    const int phase = run.phase;
    const QStringList& seen = run.seen;

    EXPECT_EQ(seen.mid(1, 2), (QStringList{QStringLiteral("1v"), QStringLiteral("0")}));
    EXPECT_EQ(phase, 5) << seen.join(QLatin1Char(',')).toStdString() << dialogs.asked().join(QLatin1Char('|')).toStdString();
    // three receipts on the register, the payments and their commission rows stored in the shift
    program.registerSession().fr_connect();
    EXPECT_EQ(printer->receipt_number(), before + 3);
    program.registerSession().fr_disconnect();
    const QString shift = program.state().cur_smena_nom;
    EXPECT_EQ(first_value(program.database(), QStringLiteral("select count(*) from payments where smena_nom=:s"),
                          {{QStringLiteral("s"), shift}}),
              QStringLiteral("6"));
    EXPECT_EQ(first_value(program.database(), QStringLiteral("select count(*) from fr where err='0' and fr_uid in "
                                                             "(select fr_uid from payments where smena_nom=:s)"),
                          {{QStringLiteral("s"), shift}}),
              QStringLiteral("3"));
    EXPECT_EQ(first_value(program.database(), QStringLiteral("select list(ls_id) from (select ls_id from payments where "
                                                             "smena_nom=:s and ls_id is not null and com_uid is not null order by ls_id)"),
                          {{QStringLiteral("s"), shift}}),
              QStringLiteral("1,2"));
    // the two debts paid are cleared
    EXPECT_EQ(first_value(program.database(), QStringLiteral("select list(sum_usl) from (select sum_usl from ls where ls_id in (1, 2) order by ls_id)")),
              QStringLiteral("0.00,0.00"));
    // the status bar's general panel follows the visit
    Query sums(program.database().main(), QStringLiteral("select sum(p.sum_prih) from payments p join service s on "
                                                         "s.kod_srv = p.kod_srv where p.smena_nom = :s and s.is_k = '0'"));
    sums.setParam(QStringLiteral("s"), shift);
    sums.open();
    kvp::shell::PaymentTotals::Totals t;
    t.count = 3;
    t.payments = sums.amount(0);
    sums.close();
    EXPECT_EQ(program.mainWindow().statusPanel(0)->text(), kvp::shell::PaymentTotals::shiftStatusText(shift, t));
    EXPECT_TRUE(program.mainWindow().statusPanel(0)->text().startsWith(QStringLiteral("Смена №") + shift +
                                                                         QStringLiteral(" · платежей: 3 · на сумму ")));
    QFile tape(QDir(pf.dir.path()).filePath(QStringLiteral("fr_emul/shtrih.tape.txt")));
    ASSERT_TRUE(tape.open(QIODevice::ReadOnly));
    const QString printed = QString::fromUtf8(tape.readAll());
    // each payment's receipt once, with its operation number and its service
    Query paid(program.database().main(), QStringLiteral("select p.uid, s.prim from payments p join service s on s.kod_srv = p.kod_srv "
                                                         "where p.smena_nom = :s and p.com_uid is not null"));
    paid.setParam(QStringLiteral("s"), shift);
    int receipts = 0;
    for (paid.open(); !paid.eof(); paid.next(), ++receipts) {
        EXPECT_EQ(printed.count(QStringLiteral("Номер операции: ") + paid.text(0) + QLatin1Char('\n')), 1) << paid.text(0).toStdString();
        EXPECT_TRUE(printed.contains(paid.text(1))) << paid.text(1).toStdString();
    }
    paid.close();
    EXPECT_EQ(receipts, 3);
    QFile logFile(program.log().todayFile());
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString log = cp1251::decode(logFile.readAll());
    for (const char* line : {"Ввод платежей.", "Подтверждение ввода, тип оплаты 0", "Информация о распечатке чека 2 ", "q3 "})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;

    // the site check finds the visit whole: each receipt registered once, each payment with its commission row
    const QDate today = TestDatabase::now().date();
    kvp::check::CheckReport checked = kvp::check::SiteCheck(program.database()).run({today, shift, pf.dir.path(), false});
    EXPECT_TRUE(checked.held()) << checked.text().toStdString();
    EXPECT_EQ(checked.payments, 3);
    // one of them cancelled with F8: its return on the register once, the payment gone, and still all held
    const QString cancelled = first_value(program.database(), QStringLiteral("select min(uid) from payments where smena_nom=:s "
                                                                             "and com_uid is not null"), {{QStringLiteral("s"), shift}});
    kvp::shell::FiscalCancellationDevices devices(program.registerSession());
    kvp::shell::PaymentCancellation cancel(program.state(), program.database(), program.utils(), program.log(), dialogs, devices);
    dialogs.yesNo.push_back(true);
    ASSERT_EQ(cancel.cancel(cancelled, true), kvp::shell::PaymentCancellation::Result::Deleted)
        << dialogs.messages.join(QLatin1Char('|')).toStdString();
    checked = kvp::check::SiteCheck(program.database()).run({today, shift, pf.dir.path(), false});
    EXPECT_TRUE(checked.held()) << checked.text().toStdString();
    EXPECT_EQ(checked.payments, 2);
    const QString history = kvp::check::PaymentHistory::text(cancelled, kvp::check::PaymentHistory(program.database()).events(cancelled));
    EXPECT_TRUE(history.contains(QStringLiteral("Отмена платежа (F8): возврат на ФР на сумму "))) << history.toStdString();
    EXPECT_TRUE(history.contains(QStringLiteral("Платежа в базе нет"))) << history.toStdString();
}

// A site's rows go out to the main server before the payment entry window opens (what the cashier
// stored elsewhere since is sent first), not only after it closes.
TEST(Visit, SiteRowsGoOutBeforeTheEntryWindowOpens)
{
    ProgramFolder pf("driver=shtrihf\r\nport=1\r\ndbpass=masterkey\r\n");
    ManualClock clock{TestDatabase::now()};
    ScriptedDialogs dialogs;
    Program program{pf.folder, {.dialogs = &dialogs, .clock = &clock,
                                .portExists = [](const QString&, const QString&) { return true; }}};
    loginAs(QStringLiteral("Смирнова Е.А."), QStringLiteral("1111"));
    ASSERT_EQ(program.start(), Startup::Outcome::Ready) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    Database& db = program.database();
    for (const char* sql : {"insert into rp_adr (adr_uid, adr_nm, adr_own) values ('0000', 'Главный', null)",
                            "insert into rp_adr (adr_uid, adr_nm, adr_own) values ('12', 'Пункт 12', '1')",
                            "insert into payments (uid, sum_prih, kod_srv, dat) values ('1200000001', 10, '120', current_date)"}) {
        Query q(db.main(), QString::fromUtf8(sql));
        q.execute();
        db.main().commit();
    }
    QString atOpening;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (auto* v = qobject_cast<Vvod*>(QApplication::activeModalWidget())) {
            driver.stop();
            atOpening = first_value(db, QStringLiteral("select count(*) from rp_snd where adr_uid = '0000'"));
            v->close();
        }
    });
    driver.start();
    program.commands().run(QString::fromLatin1(menu::EnterPayment));
    driver.stop();
    EXPECT_NE(atOpening, QStringLiteral("0")) << atOpening.toStdString();
    EXPECT_FALSE(atOpening.isEmpty());
}

namespace {

// The tables that grow every day: a statement of a cashier's action reads them only through an index that
// bounds it to a shift, a day or one record's own rows.
const std::map<QString, std::set<QString>> kBoundingColumns = {
    {QStringLiteral("PAYMENTS"), {"UID", "COM_UID", "FR_UID", "SMENA_NOM", "DAT", "ACQ_ID", "LS_ID"}},
    {QStringLiteral("FR"), {"FR_UID", "DAT"}},
    {QStringLiteral("PP"), {"UID", "NOM_PP"}},
    {QStringLiteral("SMENA"), {"SMENA_NOM", "OPN_DAT", "CLS_DAT"}},
    {QStringLiteral("DEVICE_OPS"), {"ID", "REF", "ACQ_ID", "SMENA_NOM", "STATE"}},
};

struct IndexColumns {
    QString table;
    QStringList columns;
};

std::map<QString, IndexColumns> index_columns(Database& db)
{
    std::map<QString, IndexColumns> out;
    Query q(db.main(), QStringLiteral("select trim(i.rdb$index_name), trim(i.rdb$relation_name), trim(s.rdb$field_name) "
                                      "from rdb$indices i join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name "
                                      "order by i.rdb$index_name, s.rdb$field_position"));
    for (q.open(); !q.eof(); q.next()) {
        IndexColumns& c = out[q.text(0)];
        c.table = q.text(1);
        c.columns << q.text(2);
    }
    q.close();
    db.main().commit();
    return out;
}

// Why one index scan of a growing table is not bounded, empty when it is: the scan must fix by equality
// (or from a lower bound on) a column that bounds the table.
QString unbounded_scan(const QString& line, const std::map<QString, IndexColumns>& indexes)
{
    static const QRegularExpression re(QStringLiteral(R"re(Index "([^"]+)" (Unique Scan|Full Scan|Range Scan \(([^)]*)\)))re"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return QString();
    const auto it = indexes.find(m.captured(1));
    if (it == indexes.end())
        return QString(); // an expression index: none on these tables
    const auto bounding = kBoundingColumns.find(it->second.table);
    if (bounding == kBoundingColumns.end())
        return QString();
    const QStringList& cols = it->second.columns;
    int equal = 0, lowerOnly = -1;
    if (m.captured(2) == QLatin1String("Unique Scan")) {
        equal = static_cast<int>(cols.size());
    } else if (m.captured(2).startsWith(QLatin1String("Range Scan"))) {
        const QString how = m.captured(3);
        static const QRegularExpression seg(QStringLiteral(R"((partial match|lower bound|upper bound): (\d+)/\d+)"));
        int partial = -1, lower = 0, upper = 0;
        for (auto s = seg.globalMatch(how); s.hasNext();) {
            const auto g = s.next();
            const int n = g.captured(2).toInt();
            if (g.captured(1) == QLatin1String("partial match"))
                partial = n;
            else if (g.captured(1) == QLatin1String("lower bound"))
                lower = n;
            else
                upper = n;
        }
        if (how == QLatin1String("full match"))
            equal = static_cast<int>(cols.size());
        else if (partial >= 0)
            equal = partial;
        else {
            equal = std::min(lower, upper);
            if (lower > upper)
                lowerOnly = lower - 1; // from a value on: the newest rows of a growing key
        }
    }
    for (int i = 0; i < cols.size(); ++i)
        if ((i < equal || i == lowerOnly) && bounding->second.count(cols[i]))
            return QString();
    return QStringLiteral("%1 (%2) reads %3 unbounded").arg(m.captured(1), cols.join(QLatin1Char(',')), it->second.table);
}

// What is wrong with one statement's plan: growing tables read whole or through an index that does not
// bound them.
QStringList plan_faults(const QString& plan, const std::map<QString, IndexColumns>& indexes)
{
    QStringList faults;
    static const QRegularExpression table(QStringLiteral(R"re(Table "([^"]+)"(?: as "[^"]+")? Full Scan)re"));
    for (const QString& line : plan.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch t = table.match(line);
        if (t.hasMatch() && kBoundingColumns.count(t.captured(1)))
            faults << t.captured(1) + QStringLiteral(" read whole");
        const QString f = unbounded_scan(line, indexes);
        if (!f.isEmpty())
            faults << f;
    }
    return faults;
}

// Every statement of `statements` that reads a growing table, prepared again, with what is wrong with its
// plan; empty when all are bounded.
QString unbounded_statements(Database& db, const QStringList& statements)
{
    const std::map<QString, IndexColumns> indexes = index_columns(db);
    static const QRegularExpression growing(QStringLiteral(R"(\b(PAYMENTS|FR|PP|SMENA|DEVICE_OPS)\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString out;
    for (const QString& sql : statements) {
        const QString head = sql.trimmed().left(20).toUpper();
        if (!growing.match(sql).hasMatch() || head.startsWith(QLatin1String("EXECUTE BLOCK")) ||
            head.startsWith(QLatin1String("SET ")) || head.startsWith(QLatin1String("ALTER ")))
            continue;
        Transaction tr(db, Transaction::Kind::ReadOnly);
        QString plan;
        try {
            Query q(tr);
            q.setPsql(sql);
            plan = q.plan();
        } catch (const DbError& e) {
            out += QStringLiteral("cannot prepare: %1\n  %2\n").arg(sql, e.message());
            continue;
        }
        const QStringList faults = plan_faults(plan, indexes);
        if (!faults.isEmpty())
            out += QStringLiteral("%1\n  %2\n%3\n\n").arg(sql, faults.join(QStringLiteral("; ")), plan);
    }
    return out;
}

} // namespace

// Every statement the program runs at login, in a visit, at F8, at the collection, at shift close, in the
// main window's list and totals and in the registry export reads the tables that grow every day only
// through an index bounded to a shift, a day or one record, with the statistics a new database has and
// with statistics recomputed over a few earlier days.
TEST(Visit, TheDaysStatementsReadOnlyTheirShiftOrDay)
{
    ProgramFolder pf("driver=shtrihf\r\nport=1\r\ndbpass=masterkey\r\n");
    {
        Database db;
        db.attach(pf.dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        add_earlier_days(db, 4, 30);
        Query q(db.main(), QStringLiteral("update rs set rs_prm = rs_prm || ',57,29' where rs_id in (1, 3, 4)"));
        q.execute();
        db.main().commit();
    }
    ManualClock clock{TestDatabase::now()};
    ScriptedDialogs dialogs;
    StatementRecorder::start();
    Program program{pf.folder, {.dialogs = &dialogs, .clock = &clock,
                                .portExists = [](const QString&, const QString&) { return true; }}};
    loginAs(QStringLiteral("Смирнова Е.А."), QStringLiteral("1111"));
    ASSERT_EQ(program.start(), Startup::Outcome::Ready) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    program.state().change = QStringLiteral("1");
    ASSERT_EQ(run_visit(program, dialogs).phase, 5) << dialogs.asked().join(QLatin1Char('|')).toStdString();
    program.payments().refresh();
    program.payments().showTotals();
    // F8 on the visit's last payment
    const QString last = first_value(program.database(), QStringLiteral("select max(uid) from payments where smena_nom=:s and com_uid is not null"),
                                     {{QStringLiteral("s"), program.state().cur_smena_nom}});
    kvp::shell::FiscalCancellationDevices devices(program.registerSession());
    kvp::shell::PaymentCancellation cancel(program.state(), program.database(), program.utils(), program.log(), dialogs, devices);
    dialogs.yesNo.push_back(true);
    EXPECT_EQ(cancel.cancel(last, true), kvp::shell::PaymentCancellation::Result::Deleted) << dialogs.asked().join(QLatin1Char('|')).toStdString();
    dialogs.yesNo.push_back(true);
    EXPECT_TRUE(program.shifts().collection()) << dialogs.asked().join(QLatin1Char('|')).toStdString();
    program.shifts().CloseSession();
    kvp::exporting::RegistryExport exporter(program.database(), program.log(), program.clock(),
                                            {pf.dir.path(), clock.today()});
    const kvp::exporting::ExportResult exported = exporter.run(clock.today());
    EXPECT_TRUE(exported.error.isEmpty()) << exported.error.toStdString();
    EXPECT_GT(exported.booked, 0);
    const QStringList statements = StatementRecorder::stop();
    ASSERT_GT(statements.size(), 50);
    // the unprinted receipts at login and close, the collection amount, the export's payment order sums
    for (const char* part : {"fr.err='1'", "payments.acq_id is null", "select pp.nom_pp, sum(p.sum_prih)"})
        EXPECT_TRUE(std::any_of(statements.begin(), statements.end(),
                                [&](const QString& s) { return s.contains(QString::fromLatin1(part)); })) << part;

    const QString stale = unbounded_statements(program.database(), statements);
    EXPECT_TRUE(stale.isEmpty()) << "with the statistics of a new database:\n" << stale.toStdString();
    const IndexStatisticsRun fresh = recompute_index_statistics(program.database());
    EXPECT_TRUE(fresh.failed.isEmpty()) << fresh.failed.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(fresh.recomputed, fresh.total);
    const QString recomputed = unbounded_statements(program.database(), statements);
    EXPECT_TRUE(recomputed.isEmpty()) << "with statistics recomputed:\n" << recomputed.toStdString();
}

// The keys of the entry window: digits in the name are refused with a hint, Enter presses the focused
// "Продолжить ->", Enter on a debt line opens its payment, Enter on the header line does nothing.
TEST(Visit, EnterKeysAndTheNameHint)
{
    ProgramFolder pf("driver=shtrihf\r\nport=1\r\ndbpass=masterkey\r\n");
    ManualClock clock{TestDatabase::now()};
    ScriptedDialogs dialogs;
    Program program{pf.folder, {.dialogs = &dialogs, .clock = &clock,
                                .portExists = [](const QString&, const QString&) { return true; }}};
    loginAs(QStringLiteral("Смирнова Е.А."), QStringLiteral("1111"));
    ASSERT_EQ(program.start(), Startup::Outcome::Ready) << dialogs.messages.join(QLatin1Char('|')).toStdString();

    int step = 0, ticks = 0;
    QStringList seen;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (!top)
            return;
        if (++ticks > 1500) { // stuck: say where and leave
            seen << QStringLiteral("stuck at step %1 in %2").arg(step).arg(top->objectName());
            driver.stop();
            static_cast<QDialog*>(top)->reject();
            return;
        }
        if (auto* v = qobject_cast<Vvod*>(top)) {
            auto* usl = v->findChild<QListWidget*>(QStringLiteral("usl"));
            if (step == 0 && v->stage() == 0) {
                auto* fio = v->findChild<QLineEdit*>(QStringLiteral("fio"));
                auto* hint = v->findChild<QLabel*>(QStringLiteral("fioHint"));
                typeText(fio, QStringLiteral("Кремл"));
                seen << (hint->isVisible() ? hint->text() : QStringLiteral("no hint"));
                typeText(fio, QStringLiteral(" 25"));
                seen << fio->text() << (hint->isVisible() ? hint->text() : QStringLiteral("no hint"));
                fio->clear();
                v->findChild<QLineEdit*>(QStringLiteral("ls"))->setText(QStringLiteral("1001001"));
                auto* next = v->findChild<QPushButton*>(QStringLiteral("Button1"));
                next->setFocus();
                step = 1;
                later([next] { QTest::keyClick(next, Qt::Key_Return); });
            } else if (step == 1 && v->stage() == 1) {
                seen << QStringLiteral("services");
                PaymentEntry& e = v->logic();
                int header = -1, debt = -1;
                for (int i = 0; i < e.debts.size(); ++i) {
                    if (e.debts[i].header() && header < 0)
                        header = i;
                    if (e.payable(i) && debt < 0)
                        debt = i;
                }
                ASSERT_GE(header, 0);
                ASSERT_GE(debt, 0);
                usl->setFocus();
                usl->setCurrentRow(header);
                QTest::keyClick(usl, Qt::Key_Return);
                seen << (QApplication::activeModalWidget() == v ? QStringLiteral("header: nothing") : QStringLiteral("header: opened"));
                usl->setCurrentRow(debt);
                step = 2;
                later([usl] { QTest::keyClick(usl, Qt::Key_Return); });
            } else if (step == 3) {
                step = 4;
                later([v] { static_cast<QDialog*>(v)->reject(); });
            }
        } else if (auto* w = qobject_cast<PaymentWindow*>(top)) {
            seen << QStringLiteral("parameters");
            step = 3;
            later([w] { w->reject(); });
        } else {
            seen << QStringLiteral("window ") + top->objectName();
            later([top] { static_cast<QDialog*>(top)->reject(); });
        }
    });
    driver.start();
    program.commands().run(QString::fromLatin1(menu::EnterPayment));
    driver.stop();
    const QString hint = QStringLiteral("Цифры в ФИО не вводятся: адрес — в поле «Адрес».");
    EXPECT_EQ(seen, (QStringList{QStringLiteral("no hint"), QStringLiteral("Кремл "), hint, QStringLiteral("services"),
                                 QStringLiteral("header: nothing"), QStringLiteral("parameters")}));
    EXPECT_EQ(step, 4);
    EXPECT_TRUE(dialogs.asked().isEmpty()) << dialogs.asked().join(QLatin1Char('|')).toStdString();
}
