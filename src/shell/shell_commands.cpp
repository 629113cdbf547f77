/*
 * Binds the main window's menu commands to a command registry and carries them out: closing the
 * window, the about box, the department change, the password change, the administrator's list
 * windows and the KBK picker. Every list command goes through showList, which opens the query
 * before any window appears and sends a list window's text output to the shared output window. The
 * password change gets the centralRequest hook and announces its list refresh through the notices'
 * listsChanged signal.
 */
#include "shell/shell_commands.h"
#include "db/field_check.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "shell/main_window.h"
#include "shell/password_change.h"
#include "startup/about_window.h"
#include "startup/change_department.h"
#include "util/user_dialogs.h"
#include "widgets/journal_window.h"
#include "widgets/list_window.h"
#include "widgets/list_window_logic.h"
#include "widgets/output_window.h"
#include "widgets/value_picker.h"
#include "shell/namespaces.h"

namespace kvp::shell {

ShellCommands::ShellCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs,
                             Form1& window, Form2& output, ChangeDepartment& department, Notices& notices)
    : ws_(ws), db_(db), utils_(utils), log_(log), dialogs_(dialogs), window_(window), output_(output),
      department_(department), notices_(notices)
{
}

// Each command captures this, so this object has to outlive the registry's use of the bindings.
void ShellCommands::install(CommandRegistry& c)
{
    c.bind(menu::Exit, [this] { window_.close(); });
    c.bind(menu::About, [this] {
        AboutWindow w(&window_);
        w.exec();
    });
    c.bind(menu::ChangePodr, [this] { department_.change_department(); });
    c.bind(menu::ChangePassword, [this] { changePassword(); });
    c.bind(menu::Journal,
           [this] { showList(QStringLiteral("Журнал изменений"), QString::fromUtf8(JournalViewer::kListSql)); });
    c.bind(menu::Shifts, [this] { showList(QStringLiteral("Смены"), QString::fromUtf8(ListWindowLogic::kShiftsSql)); });
    c.bind(menu::BisExports, [this] {
        showList(QStringLiteral("Выгрузки в БИС"), QString::fromUtf8(ListWindowLogic::kBisExportsSql));
    });
    c.bind(menu::ActiveUsers, [this] {
        showList(QStringLiteral("Работающие пользователи"), QString::fromUtf8(ListWindowLogic::kActiveUsersSql));
    });
    c.bind(menu::Okato, [this] { showList(QStringLiteral("ОКАТО"), QString::fromUtf8(ListWindowLogic::kOkatoSql)); });
    c.bind(menu::Kbk, [this] { showKbk(); });
}

void ShellCommands::changePassword()
{
    // The change runs to its end inside run; centralRequest is copied when the change starts, so
    // setting it later only affects later changes.
    PasswordChange p(ws_, db_, log_, dialogs_);
    p.centralRequest = centralRequest;
    p.refreshLists = [this] { emit notices_.listsChanged(); };
    p.run();
}

void ShellCommands::showList(const QString& caption, const QString& sql)
{
    ListWindowLogic logic(db_, utils_, dialogs_, caption, sql);
    // A database error while opening is shown with its user text and no list window opens; other
    // exceptions are not caught here.
    try {
        logic.open();
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return;
    }
    ListWindow w(logic, db_, utils_, dialogs_, &window_);
    // The caption is ignored: the text, split at each newline, replaces whatever the output window
    // held and is shown modally.
    w.showText = [this](const QString& /*caption*/, const QString& text) {
        output_.clear();
        output_.addLines(text.split(QLatin1Char('\n')));
        output_.exec();
    };
    w.exec();
}

void ShellCommands::showKbk()
{
    Form37::pick(db_.main(), dialogs_,
                 QStringLiteral("SELECT KBK,PRIM FROM KBK WHERE KBK STARTING WITH :KOD_ADM AND PRIM STARTING WITH :FLT "
                                "ORDER BY PRIM"),
                 &window_, nullptr, {{QStringLiteral("KOD_ADM"), QString()}}, &utils_);
    // The picked value is not used; the main transaction is committed once the picker closes.
    db_.main().commit();
}

} // namespace kvp::shell
