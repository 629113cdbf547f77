// The registry export window on the demo database: the date, the export button with its protocol in the
// output window, the shift choice and the accounting buttons.
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/schema_installer.h"
#include "export/accounting_export_commands.h"
#include "export/accounting_settings.h"
#include "export/accounting_settings_window.h"
#include "export/barcode_rules.h"
#include "export/barcode_rules_window.h"
#include "export/registry_export_commands.h"
#include "export/registry_export_window.h"
#include "export/shift_choice_window.h"
#include "test_database.h"
#include "test_doubles.h"
#include "util/codepage.h"
#include "util/log.h"
#include "widgets/output_window.h"
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QDateEdit>
#include <QDirIterator>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

using namespace kvp::db;

using namespace kvp::base;
using namespace kvp::util;
using namespace kvp::widgets;
using namespace kvp::exporting;

namespace {

// Runs `step` on the active modal window until it returns true.
void whenModal(const std::function<bool(QWidget*)>& step)
{
    // The timer has no parent and deletes itself only once `step` returns true. Call this before
    // the action that opens the modal: that action blocks in the modal's own event loop, and the
    // timer, already started, fires inside it.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // Every 10 ms the active modal widget is checked; while there is none, it is hidden, or `step`
    // returns false, polling goes on. This lets one step skip other modal windows.
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && step(w)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

class ExportWindow : public ::testing::Test {
public:
    void SetUp() override
    {
        // The static counter gives each test its own database copy (window_1.fdb, window_2.fdb,
        // ...), so tests never share a file.
        static int n = 0;
        db.attach(TestDatabase::shared().freshCopy(QStringLiteral("window_%1.fdb").arg(++n)),
                  QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        // Loads the demo day's payments on top of the fresh copy.
        SchemaInstaller::runFolder(db, QStringLiteral(KVP_DEMO_DAY)); // the demo day's payments
        // Exports land under the temporary folder, where expFiles looks for them.
        ws.work_folder = work.path();
        // Tests compare this counter with how many exports should have notified the lists.
        QObject::connect(&notices, &Notices::listsChanged, [this] { ++listsChanged; });
    }
    // Lists every file, hidden ones included, under exp/ and its subfolders as paths relative to
    // the work folder (for example "exp/uprdom/R...txt"). It is sorted so comparisons do not
    // depend on directory order, and it is empty when nothing was exported.
    QStringList expFiles() const
    {
        QStringList list;
        QDirIterator it(work.filePath(QStringLiteral("exp")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            list << QDir(work.path()).relativeFilePath(it.next());
        list.sort();
        return list;
    }

    // Declared first because members are built in declaration order: log and output take paths
    // inside it, so it must exist before them.
    QTemporaryDir work;
    // the day after the demo day: the window proposes the demo day
    ManualClock clock{TestDatabase::now().addDays(1)};
    Log log{work.filePath(QStringLiteral("log")), &clock};
    // Each later member takes references to earlier ones (utils needs db and log, commands needs
    // nearly all), so this order must be kept.
    Database db;
    DbUtils utils{db, log};
    ScriptedDialogs dialogs;
    WorkingState ws;
    Notices notices;
    CommandRegistry registry{dialogs};
    // Output window whose lines() the tests read as the export protocol before accepting it.
    Form2 output{log, dialogs, work.filePath(QStringLiteral("txt"))};
    RegistryExportCommands commands{ws, db, utils, log, clock, dialogs, output, notices, registry, nullptr};
    int listsChanged = 0;
};

} // namespace

TEST_F(ExportWindow, ExportButtonWritesTheDemoRegistriesAndShowsTheProtocol)
{
    // Registers the commands so registry.run can find menu::RegistryExport.
    commands.install(registry);
    const QDate demoDay = TestDatabase::now().date();
    QStringList protocol;
    bool proposedDemoDay = false;
    // The hook gets the window instead of it being shown, and the test drives it here; everything
    // checked after registry.run happens inside this call.
    commands.showWindow = [&](Form41& w) {
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Выгрузка реестров."));
        // The comment names the "centpko" setting as why btnPko stays hidden.
        EXPECT_FALSE(w.findChild<QPushButton*>(QStringLiteral("btnPko"))->isVisibleTo(&w)); // "centpko" is not "1"
        // activation sets the date to yesterday again
        w.dateEdit()->setDate(demoDay.addDays(-5));
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&w, &activate);
        proposedDemoDay = w.date() == demoDay;

        // the accounting export buttons are not available yet
        w.findChild<QPushButton*>(QStringLiteral("btnOrders"))->click();
        w.findChild<QPushButton*>(QStringLiteral("btnPko"))->click();
        EXPECT_EQ(dialogs.messages, QStringList(2, QString::fromUtf8(CommandRegistry::kUnavailable)));

        // Set up before btnExport is clicked, because the export shows the output window modally
        // and the click does not return until it is closed. The protocol is copied before accept()
        // closes it.
        whenModal([&](QWidget* m) {
            if (m != &output)
                return false;
            protocol = output.lines();
            output.accept();
            return true;
        });
        w.findChild<QPushButton*>(QStringLiteral("btnExport"))->click();
    };
    registry.run(QString::fromLatin1(menu::RegistryExport));

    EXPECT_TRUE(proposedDemoDay);
    ASSERT_FALSE(protocol.isEmpty());
    EXPECT_TRUE(protocol.first().startsWith(QStringLiteral("Протокол выгрузки реестров ")));
    EXPECT_TRUE(protocol.contains(QStringLiteral("Поставщик : ЖКХ Управдом"))) << protocol.join('\n').toStdString();
    // Exactly one notification for the one export run.
    EXPECT_EQ(listsChanged, 1);
    // Months 1 to 9 stay digits and 10 to 12 become letters: 10 gives 'A'+0 = 'A', 12 gives 'C'.
    const QString month = demoDay.month() < 10 ? QString::number(demoDay.month()) : QString(QLatin1Char('A' + demoDay.month() - 10));
    // Name is R, last digit of the year, month char, two-digit day: year digit 4, month 11, day 7
    // give "R4B07.txt".
    const QString file = QStringLiteral("exp/uprdom/R%1%2%3.txt").arg(demoDay.year() % 10).arg(month).arg(demoDay.toString(QStringLiteral("dd")));
    ASSERT_TRUE(expFiles().contains(file)) << expFiles().join(' ').toStdString();
    QFile f(work.filePath(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Checks only the prefix of the first line: the demo registry's values followed by the day as
    // ddMMyyyy.
    EXPECT_TRUE(f.readLine().startsWith("#1;1500.00;22.50;" + demoDay.toString(QStringLiteral("ddMMyyyy")).toLatin1() + ";1"));
}

TEST_F(ExportWindow, ShiftChoiceTicksTheFirstCollectionOrCancelsTheRun)
{
    // With extexp2 set, exportRegistries first asks through ShiftChoiceWindow which shifts to
    // export.
    ws.extexp2 = true;
    const QDate demoDay = TestDatabase::now().date();

    // "Отмена": nothing is exported and the output window is not shown
    whenModal([&](QWidget* m) {
        auto* choice = qobject_cast<ShiftChoiceWindow*>(m);
        if (!choice)
            return false;
        EXPECT_EQ(choice->windowTitle(), QStringLiteral("Выберите состав выгрузки "));
        choice->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        return true;
    });
    commands.exportRegistries(demoDay, nullptr);
    EXPECT_TRUE(expFiles().isEmpty());
    EXPECT_EQ(listsChanged, 0);

    // "1-я инкассация" ticks the cashier's first shift, "Продолжить" runs the export for it
    QString total;
    // The second run ticks the first collection, then continues. The test reads the total while
    // the dialog is still open.
    whenModal([&](QWidget* m) {
        auto* choice = qobject_cast<ShiftChoiceWindow*>(m);
        if (!choice)
            return false;
        // The demo day has a single shift to choose from.
        EXPECT_EQ(choice->list()->count(), 1);
        choice->findChild<QPushButton*>(QStringLiteral("btnFirst"))->click();
        EXPECT_EQ(choice->list()->item(0)->checkState(), Qt::Checked);
        total = choice->findChild<QLabel*>(QStringLiteral("lblTotal"))->text();
        // Nested watcher, started before btnContinue so it is already polling when the output
        // window opens, and closes it.
        whenModal([&](QWidget* out) {
            if (out != &output)
                return false;
            output.accept();
            return true;
        });
        choice->findChild<QPushButton*>(QStringLiteral("btnContinue"))->click();
        return true;
    });
    commands.exportRegistries(demoDay, nullptr);
    EXPECT_TRUE(total.startsWith(QStringLiteral("Общая сумма реестров: "))) << total.toStdString();
    EXPECT_FALSE(expFiles().isEmpty());
    // One notification over both runs: the cancelled run added none.
    EXPECT_EQ(listsChanged, 1);
}

TEST_F(ExportWindow, BarcodeRuleWindowsAddAndDeleteRulesOfAService)
{
    BarcodeRules rules(utils);
    // Rules window for service "110", loaded from the demo database.
    BarcodeRulesWindow w(rules, dialogs, QStringLiteral("110"));
    int changed = 0;
    // Counts each change the window reports; expected to be 2 at the end.
    w.changed = [&] { ++changed; };
    QTableWidget* grid = w.grid();
    ASSERT_EQ(grid->rowCount(), 1); // the demo rule: number 2 goes out in Водоканал's TAB format
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("2"));
    EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("Водоканал по штрихкоду: табуляция 1251"));

    // "Изменить" with another number stores a new rule and keeps the old one
    whenModal([&](QWidget* m) {
        auto* e = qobject_cast<BarcodeRuleEditor*>(m);
        if (!e)
            return false;
        EXPECT_EQ(e->windowTitle(), QStringLiteral("Введите значения"));
        EXPECT_EQ(e->findChild<QComboBox*>(QStringLiteral("cbFormat"))->currentText(), QStringLiteral("Водоканал по штрихкоду: табуляция 1251"));
        auto* number = e->findChild<QLineEdit*>(QStringLiteral("edNumber"));
        number->setText(QStringLiteral("7"));
        e->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        return true;
    });
    // The click returns only after the step above has pressed OK.
    w.findChild<QPushButton*>(QStringLiteral("btnEdit"))->click();
    // Row 0 with number 2 is kept and the new rule is added as row 1.
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("7"));
    EXPECT_EQ(grid->item(1, 2)->text(), QStringLiteral("Водоканал по штрихкоду: табуляция 1251"));

    // "Удалить" asks first; No keeps the rule, Yes deletes it
    dialogs.yesNo = {false, true};
    w.findChild<QPushButton*>(QStringLiteral("btnDelete"))->click();
    EXPECT_EQ(grid->rowCount(), 2);
    w.findChild<QPushButton*>(QStringLiteral("btnDelete"))->click();
    // The row left has number 7, so the deleted rule was the one with number 2.
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("7"));
    EXPECT_EQ(dialogs.questions, QStringList(2, QStringLiteral("Удалить запись?")));
    // Two changes: the added rule and the confirmed delete. The refused delete does not count.
    EXPECT_EQ(changed, 2);
}

// The window's "Выгрузить платежки" writes the payment orders of the window's date (not of the main
// window's day), and "Выгрузить ПКО" the cash receipt workbook of that date; each asks first and offers the
// protocol.
TEST_F(ExportWindow, AccountingButtonsExportTheWindowsDate)
{
    commands.install(registry);
    // Setting commands.accounting makes the window's accounting buttons work, unlike in the first
    // test.
    AccountingExportCommands accounting{ws, db, utils, log, clock, dialogs, output, notices, nullptr};
    commands.accounting = &accounting;
    ws.cur_oper_nom = QStringLiteral("1");
    ws.cur_role = QStringLiteral("0");
    ws.cur_podr = QStringLiteral("0101");
    const QDate demoDay = TestDatabase::now().date();
    // The main window's day is three days after the demo day, so a payment on that day must not be
    // exported from a window set to demoDay.
    accounting.workingDate = [&] { return demoDay.addDays(3); };
    // Adds a 300.00 payment of service 130 for operator 2, department 0101, shift 1, with a
    // payment order numbered `nom`.
    auto order = [&](const QString& uid, const QDate& day, int nom) {
        utils.sql_exec(QStringLiteral("insert into payments (uid, kod_srv, sum_prih, dat, oper_nom, podr, smena_nom)"
                                      " values (?, '130', 300, ?, '2', '0101', '1')"), {uid, day});
        utils.sql_exec(QStringLiteral("insert into pp (uid, kod_org, nom_pp, n_plat) values (?, '4', ?, 'Госпошлина 300-00')"),
                       {uid, nom});
    };
    order(QStringLiteral("901"), demoDay, 77);
    order(QStringLiteral("902"), demoDay.addDays(3), 78);
    // Replaces the format-1 template of document type 1 with a short one, so order 77 becomes
    // exactly "ПП;77;300.00".
    utils.sql_exec(QStringLiteral("delete from pdoc_temp where expfmt_uid = 1 and pdoctype_uid = 1"));
    utils.sql_exec(QStringLiteral("insert into pdoc_temp (expfmt_uid, pdoctype_uid, tmplt, encp) values (1, 1, 'ПП;<<num>>;<<sm>>', 'WIN1251')"));

    commands.showWindow = [&](Form41& w) {
        w.dateEdit()->setDate(demoDay);
        // Yes to the shift export question, no to showing the report (see the questions checked
        // below).
        dialogs.yesNo = {true, false};
        w.findChild<QPushButton*>(QStringLiteral("btnOrders"))->click();
        // Both answers for the PKO export are yes, so the protocol is offered and shown.
        dialogs.yesNo = {true, true};
        whenModal([&](QWidget* m) {
            if (m != &output)
                return false;
            // The protocol's cash-document total for the window's date.
            EXPECT_TRUE(output.lines().contains(QStringLiteral("Всего кассовых документов на сумму  : 3519.35")))
                << output.lines().join('\n').toStdString();
            output.accept();
            return true;
        });
        w.findChild<QPushButton*>(QStringLiteral("btnPko"))->click();
    };
    registry.run(QString::fromLatin1(menu::RegistryExport));

    EXPECT_EQ(dialogs.questions.value(0), QStringLiteral("Выгрузить данные смены в БИС?"));
    EXPECT_EQ(dialogs.questions.value(1),
              QStringLiteral("Выгружены платежи\nКассовые документы на сумму 0.00\nПлатежные документы на сумму 300.00\nПоказать отчет?"));
    EXPECT_EQ(dialogs.questions.value(2), QStringLiteral("Произвести выгрузку ПКО за выбранную дату?"));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();
    QFile orders(work.filePath(QStringLiteral("exp/1c_to_kl.txt")));
    ASSERT_TRUE(orders.open(QIODevice::ReadOnly));
    const QString text = cp1251::decode(orders.readAll());
    // Order 77 (window date) is written; order 78 (main window's day) is not.
    EXPECT_TRUE(text.contains(QStringLiteral("ПП;77;300.00\r\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ПП;78;")));
    // Only the payment exported as an order, 901, is marked in exp_uid1.
    EXPECT_EQ(utils.sql_value(QStringLiteral("select list(uid) from payments where exp_uid1 is not null")), QStringLiteral("901"));
    // After the PKO export no payment of the demo day is left without exp_uid.
    EXPECT_EQ(utils.sql_value(QStringLiteral("select count(*) from payments where dat = ? and exp_uid is null"), {demoDay}),
              QStringLiteral("0"));
    // One exprt row per local export: orders and PKO.
    EXPECT_EQ(utils.sql_value(QStringLiteral("select count(*) from exprt")), QStringLiteral("2"));
    EXPECT_EQ(listsChanged, 2);

    // with a central server every entry point hands its own date to the server and exports nothing here
    ws.central_mode = QStringLiteral("http://127.0.0.1:1");
    QStringList sent;
    accounting.centralExport = [&](const QString& d) { sent << d; };
    dialogs.clear();
    // One yes per entry point called below.
    dialogs.yesNo = {true, true, true};
    accounting.exportCashDocuments(QDate(2024, 10, 5));
    accounting.exportOrders(QDate(2024, 10, 6));
    accounting.exportPko(QDate(2024, 10, 7));
    EXPECT_EQ(sent, (QStringList{QStringLiteral("05.10.2024"), QStringLiteral("06.10.2024"), QStringLiteral("07.10.2024")}));
    EXPECT_EQ(dialogs.messages.value(2), QStringLiteral("Запрос на выгрузку платежей за 07.10.2024 отправлен на сервер."));
    // Still two rows: nothing was exported locally while the central server was set.
    EXPECT_EQ(utils.sql_value(QStringLiteral("select count(*) from exprt")), QStringLiteral("2"));
}

// The settings windows: a format renamed and given a template from its windows, a document type added and
// a used one kept; each change committed and journaled; the department editor is not available here.
TEST_F(ExportWindow, AccountingSettingsWindowsChangeAndJournal)
{
    AccountingExportCommands accounting{ws, db, utils, log, clock, dialogs, output, notices, nullptr};
    accounting.install(registry);
    ws.cur_role = QStringLiteral("0");
    QStringList seen;
    // Each dialog is recorded by title and handled by its type, so the order of seen titles is
    // also checked.
    accounting.showWindow = [&](QDialog& d) {
        seen << d.windowTitle();
        auto click = [&](const char* name) { d.findChild<QPushButton*>(QString::fromLatin1(name))->click(); };
        // The formats grid and the accounting settings grid open their first row by double-click;
        // any other grid adds a record with btnNew.
        if (auto* g = qobject_cast<SettingsGrid*>(&d)) {
            if (g->windowTitle() == QStringLiteral("Форматы выгрузки") || g->windowTitle() == QStringLiteral("Настройки выгрузки в БИС"))
                emit g->grid()->cellDoubleClicked(0, 0);
            else
                click("btnNew");
            return;
        }
        // Rename format 1 and save it before opening its templates, so the later titles carry the
        // new name.
        if (qobject_cast<FormatEditor*>(&d)) {
            EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("edCode"))->text(), QStringLiteral("1"));
            d.findChild<QLineEdit*>(QStringLiteral("edName"))->setText(QStringLiteral("1С: клиент-банк"));
            click("btnSave");
            click("btnTemplates");
            return;
        }
        // The first btnNew stores the PKO template; the second, for the same document, is refused
        // with the one message checked below.
        if (qobject_cast<TemplateEditor*>(&d)) {
            auto* type = d.findChild<QComboBox*>(QStringLiteral("cbDocument"));
            type->setCurrentIndex(type->findText(QStringLiteral("Приходный кассовый ордер")));
            d.findChild<QComboBox*>(QStringLiteral("cbEncoding"))->setCurrentText(QStringLiteral("WIN1251"));
            d.findChild<QPlainTextEdit*>(QStringLiteral("edTemplate"))->setPlainText(QStringLiteral("ПКО <<num>>"));
            click("btnNew");
            click("btnNew"); // the same document again is refused
            return;
        }
        // Adds a document type and then deletes it, confirmed by the scripted yes.
        if (qobject_cast<DocumentTypeEditor*>(&d)) {
            d.findChild<QLineEdit*>(QStringLiteral("edName"))->setText(QStringLiteral("Инкассовое поручение"));
            click("btnNew");
            click("btnDelete");
        }
    };
    utils.sql_exec(QStringLiteral("delete from pdoc_temp where expfmt_uid = 1 and pdoctype_uid = 2"));
    // Journal size before the run; entries up to this count are sliced off in the check below.
    const int journal = utils.sql_value(QStringLiteral("select count(*) from jrnl")).toInt();
    registry.run(QString::fromLatin1(menu::ExportFormats));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Форматы выгрузки"), QStringLiteral("Настройки формата экспорта"),
                                 QStringLiteral("Настройки формата 1С: клиент-банк"),
                                 QStringLiteral("Шаблон документа для формата 1С: клиент-банк")}));
    EXPECT_EQ(utils.sql_value(QStringLiteral("select expfmt_name from exp_fmt where expfmt_uid = 1")), QStringLiteral("1С: клиент-банк"));
    // Exactly one format-1 template for the PKO document: the one stored from the editor.
    EXPECT_EQ(utils.sql_value(QStringLiteral("select list(t.encp || ' ' || t.tmplt) from pdoc_temp t join pdoc_type d"
                                             " on d.pdoctype_uid = t.pdoctype_uid where t.expfmt_uid = 1 and d.pdoctype_name = 'Приходный кассовый ордер'")),
              QStringLiteral("WIN1251 ПКО <<num>>"));
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("У формата уже есть шаблон этого документа.")});

    dialogs.clear();
    seen.clear();
    dialogs.yesNo = {true};
    registry.run(QString::fromLatin1(menu::PaymentDocuments));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Платежные документы"), QStringLiteral("Настройки платежных документов")}));
    // The type added and then deleted is gone.
    EXPECT_EQ(utils.sql_value(QStringLiteral("select count(*) from pdoc_type where pdoctype_name = 'Инкассовое поручение'")), QStringLiteral("0"));
    EXPECT_TRUE(dialogs.questions.value(0).startsWith(QStringLiteral("Удалить запись ")));
    // One journal entry per change: the format rename, the template, and the type added then
    // deleted.
    EXPECT_EQ(utils.sql_value(QStringLiteral("select list(tab_name) from (select tab_name from jrnl order by jr_uid)")).split(',').mid(journal),
              (QStringList{QStringLiteral("EXP_FMT"), QStringLiteral("PDOC_TEMP"), QStringLiteral("PDOC_TYPE"), QStringLiteral("PDOC_TYPE")}));
    // a type that templates or services use stays
    AccountingSettings settings(db, utils);
    // Templates are checked before services: only after the templates of type 1 are gone does the
    // service use give the refusal.
    EXPECT_EQ(settings.deleteType(1), QStringLiteral("Документ используется в шаблонах форматов выгрузки: удаление невозможно."));
    utils.sql_exec(QStringLiteral("delete from pdoc_temp where pdoctype_uid = 1"));
    EXPECT_EQ(settings.deleteType(1), QStringLiteral("Документ указан у поставщиков: удаление невозможно."));
    // Format 1 is still used by department 0101, so it cannot be deleted.
    EXPECT_EQ(settings.deleteFormat(1), QStringLiteral("Формат используется подразделениями 0101: удаление невозможно."));
}

// On the demo database "Выгрузка в БИС" writes the demo day's cash documents from the demo's templates into
// exp/ (the demo's PATH) and books them in "Выгрузки в БИС"; until the accounting system has taken the
// file, a second export is refused and leaves every payment as it was.
TEST_F(ExportWindow, DemoDayCashDocuments)
{
    AccountingExportCommands accounting{ws, db, utils, log, clock, dialogs, output, notices, nullptr};
    accounting.install(registry);
    ws.work_folder = work.path();
    // Operator 2 with role 2 in department 0101 exports the demo day.
    ws.cur_oper_nom = QStringLiteral("2");
    ws.cur_oper_name = QStringLiteral("Смирнова Е.А.");
    ws.cur_role = QStringLiteral("2");
    ws.cur_podr = QStringLiteral("0101");
    const QDate demoDay = TestDatabase::now().date();
    accounting.workingDate = [&] { return demoDay; };
    // Yes to the export, no to the report.
    dialogs.yesNo = {true, false};
    registry.run(QString::fromLatin1(menu::BisExport));
    ASSERT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();
    QFile f(work.filePath(QStringLiteral("exp/1c_to_kl.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = cp1251::decode(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("1CClientBankExchange\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("КонецФайла\r\n")));
    // Four cash receipt orders and one memorial order on the demo day.
    EXPECT_EQ(text.count(QStringLiteral("СекцияДокумент=Приходный кассовый ордер")), 4) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("СекцияДокумент=Мемориальный ордер")), 1) << "Водоканал's internal commission";
    // Kopecks are the sum times 100: 1500.00 gives 150000.
    EXPECT_TRUE(text.contains(QStringLiteral("Сумма=1500.00\r\nСуммаКоп=150000\r\n"))) << text.toStdString();
    // Every payment is marked as exported.
    EXPECT_EQ(utils.sql_value(QStringLiteral("select count(*) from payments where exp_uid is null")), QStringLiteral("0"));
    // The exprt row holds the total of the exported documents.
    EXPECT_EQ(utils.sql_value(QStringLiteral("select sm from exprt")), QStringLiteral("3207")) << text.toStdString();

    dialogs.clear();
    dialogs.yesNo = {true};
    // The file from the first run is still in exp/, so this run must be refused.
    registry.run(QString::fromLatin1(menu::BisExport));
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("Файл 1c_to_kl.txt еще не забран учетной системой. Выгрузка не выполнена.")});
    // The refused run adds no exprt row.
    EXPECT_EQ(utils.sql_value(QStringLiteral("select count(*) from exprt")), QStringLiteral("1"));
}
