/*
 * Binds the administration menu commands to methods that each build an editor and its window on
 * the stack, load them, run the window modally and then announce changed lists through the notices
 * object. The constructor installs a role test with ChangeRights that later decides whether
 * windows may change data, and the destructor removes it again. A DbError while a list is first
 * read is shown to the user, and the command then ends without opening its window. Nested windows
 * receive callbacks that capture the stack objects by reference, so they stay valid only while the
 * outer window runs.
 */
#include "admin/admin_commands.h"
#include "admin/record_editor.h"
#include "admin/record_window.h"
#include "admin/table_browser.h"
#include "admin/table_browser_window.h"
#include "admin/department_windows.h"
#include "admin/directory_cleanup.h"
#include "admin/settings_window.h"
#include "admin/user_windows.h"
#include "admin/group_windows.h"
#include "admin/payee_windows.h"
#include "admin/provider_windows.h"
#include "widgets/list_window.h"
#include "base/named_settings.h"
#include "db/transaction_scope.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "util/user_dialogs.h"
#include <QCheckBox>
#include "widgets/change_rights.h"
#include "widgets/value_picker.h"
#include "admin/namespaces.h"

namespace kvp::admin {

AdminCommands::AdminCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs,
                             Notices& notices, QWidget* parent)
    : ws_(ws), db_(db), utils_(utils), log_(log), dialogs_(dialogs), notices_(notices), parent_(parent)
{
    // reference data, users and settings: the administrator's role only
    widgets::ChangeRights::setAdministrator([this] { return ws_.cur_role == QLatin1String("0"); });
}

// The installed test captures this, so it has to be cleared here or ChangeRights would keep
// calling into a destroyed object.
AdminCommands::~AdminCommands() { widgets::ChangeRights::setAdministrator({}); }

// Reads the rights through ChangeRights rather than ws_ directly, so it follows whatever test is
// currently installed.
bool AdminCommands::mayChange() const { return widgets::ChangeRights::administrator(); }

// Binds seven commands to their own methods and one command to browse for each entry of the lists
// table.
void AdminCommands::install(CommandRegistry& c)
{
    // Table names are Latin-1 and captions UTF-8; each is converted to a QString once per bind.
    static const struct {
        const char* id;
        const char* table;
        const char* caption;
    } lists[] = {
        {menu::Clients, "IDNTF", "Клиенты"},
        {menu::Addresses, "ADR", "Адреса"},
        {menu::Accounts, "LS", "Лицевые счета"},
        {menu::Terrorists, "TERR", "Справочник террористов"},
        {menu::PayeeDetails, "PMNT_TMP", "Дополнительные реквизиты получателей"},
        {menu::FieldNames, "FLDNM", "Наименование полей"},
        {menu::RsSetup, "RS", "Настройки экспорта реестров"},
        {menu::RsiSetup, "RSI", "Настройки импорта данных поставщиков"},
        {menu::RsExpRuns, "RS_EXP", "Рейсы экспорта реестров"},
        {menu::SmtpSetup, "EML", "Настройки SMTP"},
    };
    c.bind(menu::Providers, [this] { providers(); });
    c.bind(menu::AddProvider, [this] { addProvider(); });
    c.bind(menu::Payees, [this] { payees(); });
    c.bind(menu::PaymentGroups, [this] { groups(); });
    c.bind(menu::Operators, [this] { operators(); });
    c.bind(menu::ExportSetup, [this] { departments(); });
    c.bind(menu::Settings, [this] { namedSettings(); });
    for (const auto& l : lists) {
        const QString table = QString::fromLatin1(l.table);
        const QString caption = QString::fromUtf8(l.caption);
        // The lambda captures table and caption by value because the loop's strings end with each
        // iteration.
        c.bind(l.id, [this, table, caption] { browse(table, caption); });
    }
}

void AdminCommands::browse(const QString& table, const QString& caption)
{
    // The rights are evaluated once here, so they stay fixed for as long as this browser window is
    // open.
    TableBrowser browser(db_, log_, table, caption, mayChange());
    try {
        browser.open();
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return;
    }
    TableBrowserWindow w(browser, dialogs_, parent_);
    // browser and w are captured by reference; both live until run returns, so records can be
    // opened only from the running window.
    w.openRecord = [this, &browser, &w](const QString& mode, int row) { return openRecord(browser, mode, row, &w); };
    run(w);
}

void AdminCommands::operators()
{
    // The editor receives the current operator's number from the working state.
    UserEditor editor(db_, utils_, dialogs_, ws_.cur_oper_nom);
    UsersWindow w(db_, editor, dialogs_, parent_);
    try {
        w.reload();
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return;
    }
    // Hooked only after a successful reload, so a failed read never announces a change.
    w.changed = [this] { emit notices_.listsChanged(); };
    run(w);
}

void AdminCommands::departments()
{
    DepartmentEditor editor(db_, utils_, dialogs_);
    DepartmentsWindow w(db_, editor, dialogs_, parent_);
    try {
        w.reload();
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return;
    }
    w.changed = [this] { emit notices_.listsChanged(); };
    run(w);
}

void AdminCommands::namedSettings()
{
    SettingsEditor editor(db_, utils_, dialogs_);
    SettingsWindow w(editor, dialogs_, parent_);
    // A false load means the window has nothing to show, and the command ends without running it.
    if (!w.load())
        return;
    w.shortenNames = [this, &w] {
        // Shortening runs only when the "sfio" box is checked, before anything is read.
        if (!w.check(QStringLiteral("sfio"))->isChecked())
            return;
        DirectoryCleanup cleanup(db_, utils_, log_);
        std::vector<DirectoryCleanup::NamePlan> plan;
        try {
            plan = cleanup.planNames();
        } catch (const DbError& e) {
            // The plan read may have left the main transaction open, so it is rolled back before
            // the error is shown.
            db_.main().rollback();
            dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
            return;
        }
        // The user sees the plan's preview and can refuse before any name is changed.
        if (!dialogs_.askYesNo(DirectoryCleanup::preview(plan) + QStringLiteral(". Сократить все ФИО в справочнике клиентов?"),
                               QStringLiteral("Прием платежей")))
            return;
        if (!cleanup.shortenNames(plan))
            dialogs_.message(QStringLiteral("Сокращение ФИО прервано ошибкой базы данных (подробности в журнале работы); "
                                            "выполненные объединения сохранены, повторный запуск продолжит."),
                             QString(), UserDialogs::Icon::Error);
        // Announced even after a failed run, since merges done before the error are kept.
        emit notices_.listsChanged();
    };
    w.removeDuplicateAddresses = [this] {
        if (!dialogs_.askYesNo(QStringLiteral("Удалить дубли адресов (процесс может занять несколько минут)?"),
                               QStringLiteral("Прием платежей")))
            return;
        DirectoryCleanup cleanup(db_, utils_, log_);
        // Starts at -1 so that a DbError, which leaves it unset, falls through to the error
        // message below.
        int n = -1;
        try {
            n = cleanup.removeDuplicateAddresses();
        } catch (const DbError& e) {
            db_.main().rollback();
            log_.writelog(QStringLiteral("Ошибка: ") + e.message());
        }
        if (n < 0)
            dialogs_.message(QStringLiteral("Удаление дублей адресов прервано ошибкой базы данных (подробности в журнале работы); "
                                            "обработанные адреса сохранены, повторный запуск продолжит."),
                             QString(), UserDialogs::Icon::Error);
        else
            dialogs_.message(QStringLiteral("Дублирующиеся адреса удалены."));
        emit notices_.listsChanged();
    };
    run(w);
    // Settings are reloaded into the working state only when the window reports a save.
    if (!w.saved())
        return;
    // the settings take effect now, not only at the next login
    commit_or_rollback(db_.main(), log_, QStringLiteral("Ошибка чтения настроек: "), [this] { NamedSettings::load(db_, ws_); });
    emit notices_.listsChanged();
}

// A "new" record gets an empty key list; any other mode edits the row's keys taken from the
// browser. The result tells the browser whether anything changed.
bool AdminCommands::openRecord(TableBrowser& browser, const QString& mode, int row, QWidget* parent)
{
    RecordEditor editor(db_, utils_, dialogs_, browser.metadata(), mode,
                        mode == QLatin1String("new") ? QVariantList() : browser.keyValues(row));
    RecordWindow w(editor, dialogs_, parent);
    // Picker lists open with this record window as their parent.
    w.pick = [this, &w](const QString& sql) { return widgets::Form37::pick(db_.main(), dialogs_, sql, &w); };
    if (!w.load())
        return false;
    run(w);
    if (w.changed())
        emit notices_.listsChanged();
    return w.changed();
}

// Tests set showWindow to drive the window themselves; otherwise it runs modally with exec.
void AdminCommands::run(QDialog& w)
{
    if (showWindow)
        showWindow(w);
    else
        w.exec();
}

void AdminCommands::changed() { emit notices_.listsChanged(); }

void AdminCommands::providers()
{
    ReferenceListWindow list(db_, dialogs_, QStringLiteral("Поставщики"), parent_);
    list.setObjectName(QStringLiteral("ProvidersWindow"));
    list.setTitles({QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("Подр."), QStringLiteral("Блок"),
                    QStringLiteral("Группа"), QStringLiteral("Подгруппа")},
                   {0, 200, 0, 0, 150, 150});
    try {
        list.load(QString::fromLatin1(ProviderEditor::kListSql));
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return;
    }
    // Reloaded only when the editor reports a change, so an unchanged list keeps its state.
    list.doubleClicked = [this, &list](int row) {
        // the cashier's role edits the template only; the list's row stays current across the editor
        const QString kod = ws_.cur_role == QLatin1String("2") ? QString() : list.text(row, 0);
        if (openProvider(kod, false, &list))
            list.reload();
    };
    run(list);
}

// Users who may not change data reach the editor in add-only mode.
void AdminCommands::addProvider() { openProvider(QString(), !mayChange(), parent_); }

bool AdminCommands::openProvider(const QString& kodSrv, bool addOnly, QWidget* parent)
{
    ProviderEditor editor(db_, utils_, log_, dialogs_);
    // Whether adding is permitted comes from the working state's add flag.
    editor.addAllowed = ws_.add;
    ProviderEditWindow w(editor, dialogs_, parent);
    w.pick = [this, &w](const QString& sql) { return widgets::Form37::pick(db_.main(), dialogs_, sql, &w); };
    w.departmentCommissions = departmentCommissions;
    w.barcodeRules = barcodeRules;
    // The payees list opens outside payment mode, parented to this editor window.
    w.payees = [this, &w](const QString& kod) { openPayees(kod, false, &w); };
    w.progress = progress;
    if (addOnly)
        w.setAddOnly();
    // An empty code opens the template record kTemplate.
    if (!w.load(kodSrv.isEmpty() ? QString::fromLatin1(ProviderEditor::kTemplate) : kodSrv))
        return false;
    run(w);
    if (w.changed())
        changed();
    return w.changed();
}

// The window is opened before its hooks are set; a DbError returns nullopt without showing it.
// Otherwise the window's choice is returned after it closes.
std::optional<QString> AdminCommands::openPayees(const QString& kodSrv, bool paymentMode, QWidget* parent)
{
    PayeeEditor editor(db_, utils_, log_, dialogs_);
    PayeesWindow w(db_, editor, dialogs_, kodSrv, paymentMode, parent);
    try {
        w.open();
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return std::nullopt;
    }
    w.showEditor = [this](PayeeEditWindow& e) { run(e); };
    // A choosing-mode list of payees; an empty choice is reported as nullopt rather than as an
    // empty string.
    w.choose = [this, &w](const QString& sql, const QVariantMap& params) -> std::optional<QString> {
        widgets::ListWindowLogic logic(db_, utils_, dialogs_, QStringLiteral("Получатели"), sql, params);
        logic.choosing = true;
        try {
            logic.open();
        } catch (const DbError& e) {
            dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
            return std::nullopt;
        }
        widgets::ListWindow list(logic, db_, utils_, dialogs_, &w);
        run(list);
        if (list.chosen().isEmpty())
            return std::nullopt;
        return list.chosen();
    };
    w.onChanged = [this] { changed(); };
    run(w);
    return w.chosen();
}

void AdminCommands::payees() { openPayees(QString(), false, parent_); }

void AdminCommands::groups()
{
    GroupEditor editor(db_, utils_, dialogs_);
    GroupsWindow w(db_, editor, dialogs_, parent_);
    try {
        w.open();
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return;
    }
    w.showEditor = [this](GroupEditWindow& e) { run(e); };
    w.onChanged = [this] { changed(); };
    run(w);
}

} // namespace kvp::admin
