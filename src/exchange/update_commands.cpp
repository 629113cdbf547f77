/*
 * Binds three administrator menu commands to the methods below. publishProgram passes the running
 * image, the program version and today's date to ProgramPublisher, logs the result, shows it with
 * an icon matching success and announces that lists changed. sqlScript runs ManualScript through a
 * modal SqlScriptWindow that announces a change after each run; executedScripts fills the shared
 * output window with the executed scripts and shows it.
 */
#include "exchange/update_commands.h"
#include "exchange/manual_script.h"
#include "exchange/program_publisher.h"
#include "exchange/sql_script_window.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "base/program_version.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "widgets/output_window.h"
#include "exchange/namespaces.h"

namespace kvp::exchange {

UpdateCommands::UpdateCommands(Database& db, Log& log, Clock& clock, UserDialogs& dialogs, Form2& output,
                               Notices& notices, QWidget* parent)
    : db_(db), log_(log), clock_(clock), dialogs_(dialogs), output_(output), notices_(notices), parent_(parent)
{
}

void UpdateCommands::install(CommandRegistry& commands)
{
    commands.bind(menu::UpdateExe, [this] { publishProgram(); });
    commands.bind(menu::SqlScript, [this] { sqlScript(); });
    commands.bind(menu::SqlScripts, [this] { executedScripts(); });
}

void UpdateCommands::publishProgram()
{
    const ProgramPublisher::Result r =
        ProgramPublisher::publish(db_, ProgramPublisher::runningImage(), program_version(), clock_.today());
    log_.writelog(r.message);
    dialogs_.message(r.message, QString(), r.ok ? UserDialogs::Icon::Information : UserDialogs::Icon::Warning);
    // Emitted whether or not publishing succeeded.
    emit notices_.listsChanged();
}

void UpdateCommands::sqlScript()
{
    ManualScript logic(db_, log_);
    SqlScriptWindow w(logic, dialogs_, parent_);
    w.afterRun = [this] { emit notices_.listsChanged(); };
    w.exec();
}

void UpdateCommands::executedScripts()
{
    // The shared window is cleared first so earlier output is not mixed in.
    output_.clear();
    output_.addLines(ManualScript::executedLines(db_));
    output_.exec();
}

} // namespace kvp::exchange
