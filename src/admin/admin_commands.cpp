#include "admin/admin_commands.h"
#include "admin/record_editor.h"
#include "admin/record_window.h"
#include "admin/table_browser.h"
#include "admin/table_browser_window.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "util/user_dialogs.h"
#include "widgets/value_picker.h"
#include "admin/namespaces.h"

namespace kvp::admin {

AdminCommands::AdminCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs,
                             Notices& notices, QWidget* parent)
    : ws_(ws), db_(db), utils_(utils), log_(log), dialogs_(dialogs), notices_(notices), parent_(parent)
{
}

bool AdminCommands::mayChange() const { return ws_.cur_role == QLatin1String("0"); }

void AdminCommands::install(CommandRegistry& c)
{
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
    for (const auto& l : lists) {
        const QString table = QString::fromLatin1(l.table);
        const QString caption = QString::fromUtf8(l.caption);
        c.bind(l.id, [this, table, caption] { browse(table, caption); });
    }
}

void AdminCommands::browse(const QString& table, const QString& caption)
{
    TableBrowser browser(db_, log_, table, caption, mayChange());
    try {
        browser.open();
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return;
    }
    TableBrowserWindow w(browser, dialogs_, parent_);
    w.openRecord = [this, &browser, &w](const QString& mode, int row) { return openRecord(browser, mode, row, &w); };
    if (showWindow)
        showWindow(w);
    else
        w.exec();
}

bool AdminCommands::openRecord(TableBrowser& browser, const QString& mode, int row, QWidget* parent)
{
    RecordEditor editor(db_, utils_, dialogs_, browser.metadata(), mode,
                        mode == QLatin1String("new") ? QVariantList() : browser.keyValues(row));
    RecordWindow w(editor, dialogs_, parent);
    w.pick = [this, &w](const QString& sql) { return widgets::Form37::pick(db_.main(), dialogs_, sql, &w); };
    if (!w.load())
        return false;
    if (showWindow)
        showWindow(w);
    else
        w.exec();
    if (w.changed())
        emit notices_.listsChanged();
    return w.changed();
}

} // namespace kvp::admin
