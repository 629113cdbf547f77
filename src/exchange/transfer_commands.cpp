/*
 * Binds the menu's file-transfer commands: export and import of payments and settings, and
 * restoring payments from log files. Each command checks the role where needed, asks for a path in
 * a subfolder of the work folder and hands the work to TransferFiles, PaymentsLoad or LogRestore.
 * It then tells the user the outcome, and successful imports call listsChanged so the caller can
 * refresh its lists.
 */
#include "exchange/transfer_commands.h"
#include "exchange/central_exchange.h"
#include "exchange/log_restore.h"
#include "exchange/payments_load.h"
#include "exchange/transfer_files.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/working_state.h"
#include "base/data_file_filters.h"
#include "util/user_dialogs.h"
#include <QDir>
#include "exchange/namespaces.h"

namespace kvp::exchange {

namespace {
const char* const kXmlFilter = "Файлы xml (*.xml)";
}

TransferCommands::TransferCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs,
                                   CentralExchange& central)
    : ws_(ws), db_(db), utils_(utils), log_(log), dialogs_(dialogs), central_(central)
{
}

// The lambdas capture this, so this object must outlive the registry's bindings.
void TransferCommands::install(CommandRegistry& commands)
{
    commands.bind(menu::ExportPayments, [this] { exportPayments(); });
    commands.bind(menu::ImportPayments, [this] { importPayments(); });
    commands.bind(menu::ExportSettings, [this] { exportSettings(); });
    commands.bind(menu::ImportSettings, [this] { importSettings(); });
    commands.bind(menu::RestorePayments, [this] { restoreFromLog(); });
}

// Only role "0" passes; anyone else sees the kAdminOnly warning and the command stops.
bool TransferCommands::admin()
{
    if (ws_.cur_role == QLatin1String("0"))
        return true;
    dialogs_.message(QString::fromUtf8(kAdminOnly), QString(), UserDialogs::Icon::Warning);
    return false;
}

// The subfolder of the work folder, created with any missing parents when absent.
QString TransferCommands::folder(const char* name) const
{
    const QString path = QDir(ws_.work_folder).filePath(QString::fromLatin1(name));
    QDir().mkpath(path);
    return path;
}

// Open to every role. The day is the one workingDate supplies, or today when it is unset, and the
// suggested file name is built from cur_podr and that day.
void TransferCommands::exportPayments()
{
    const QDate day = workingDate ? workingDate() : QDate::currentDate();
    const QString path = dialogs_.saveFileName(QStringLiteral("Выгрузка платежей в файл"),
                                               QDir(folder("exp")).filePath(TransferFiles::paymentsFileName(ws_.cur_podr, day)),
                                               QString::fromUtf8(kXmlFilter));
    if (path.isEmpty())
        return;
    CentralExchange& c = central_;
    TransferFiles files(db_, utils_, log_, dialogs_, c.applier());
    const QString error = files.writePayments(path, day);
    // An empty error text means the file was written.
    if (error.isEmpty())
        dialogs_.message(QStringLiteral("Платежи за ") + day.toString(QStringLiteral("dd.MM.yyyy")) +
                         QStringLiteral(" выгружены в файл ") + QDir::toNativeSeparators(path));
    else
        dialogs_.message(error, QString(), UserDialogs::Icon::Error);
}

void TransferCommands::exportSettings()
{
    if (!admin())
        return;
    const QString path = dialogs_.saveFileName(QStringLiteral("Выгрузка настроек в файл"),
                                               QDir(folder("exp")).filePath(QString::fromLatin1(TransferFiles::kSettingsFileName)),
                                               QString::fromUtf8(kXmlFilter));
    if (path.isEmpty())
        return;
    TransferFiles files(db_, utils_, log_, dialogs_, central_.applier());
    const QString error = files.writeSettings(path);
    // The success message also warns that the file holds users' password hashes.
    if (error.isEmpty())
        dialogs_.message(QStringLiteral("Настройки выгружены в файл ") + QDir::toNativeSeparators(path) +
                         QStringLiteral(".\r\nФайл содержит хеши паролей пользователей: храните и передавайте его "
                                        "только доверенным лицам."));
    else
        dialogs_.message(error, QString(), UserDialogs::Icon::Error);
}

void TransferCommands::importSettings()
{
    if (!admin())
        return;
    const QString path = dialogs_.openFileName(QStringLiteral("Загрузка настроек из файла"), folder("imp"),
                                               QString::fromUtf8(kXmlFilter));
    if (path.isEmpty())
        return;
    TransferFiles files(db_, utils_, log_, dialogs_, central_.applier());
    const TransferFiles::SettingsLoad r = files.loadSettings(path);
    // The summary is shown either way, with an error icon when nothing was applied.
    dialogs_.message(r.summary(), QString(), r.applied ? UserDialogs::Icon::Information : UserDialogs::Icon::Error);
    if (r.applied && listsChanged)
        listsChanged();
}

void TransferCommands::importPayments()
{
    if (!admin())
        return;
    const QString path = dialogs_.openFileName(QStringLiteral("Загрузка платежей из файла"), folder("imp"),
                                               QString::fromUtf8(kXmlFilter));
    if (path.isEmpty())
        return;
    // A non-empty central_mode asks for confirmation first, and payments left waiting after a
    // successful load are handed to central_.addpmnt().
    const bool central = !ws_.central_mode.isEmpty();
    if (central && !dialogs_.askYesNo(QString::fromUtf8(kCentralQuestion)))
        return;
    PaymentsLoad load(ws_, db_, utils_, log_);
    const PaymentsLoad::Result r = load.load(path);
    dialogs_.message(r.summary(), QString(), r.ok ? UserDialogs::Icon::Information : UserDialogs::Icon::Error);
    if (r.ok && central && r.waiting > 0)
        central_.addpmnt();
    if (r.ok && listsChanged)
        listsChanged();
}

// The scan reads the chosen log files, and an exception from it ends the command with its text.
// When nothing is to be restored the preview is shown alone; otherwise it is shown with a
// Восстановить? question, and only a yes restores.
void TransferCommands::restoreFromLog()
{
    if (!admin())
        return;
    const QStringList files = dialogs_.openFileNames(
        QStringLiteral("Восстановить платежи из журнала"), folder("log"), data_file_filter(),
        data_file_filter_entry(5));
    if (files.isEmpty())
        return;
    LogRestore restore(db_, log_);
    LogRestore::Scan scan;
    try {
        scan = restore.scan(files);
    } catch (const std::exception& e) {
        dialogs_.message(QStringLiteral("Платежи не восстановлены: ") + QString::fromUtf8(e.what()), QString(),
                         UserDialogs::Icon::Error);
        return;
    }
    if (scan.toRestore.isEmpty()) {
        dialogs_.message(scan.preview());
        return;
    }
    if (!dialogs_.askYesNo(scan.preview() + QStringLiteral("\r\nВосстановить?")))
        return;
    const LogRestore::Result r = restore.restore(scan);
    dialogs_.message(r.summary(), QString(), r.ok ? UserDialogs::Icon::Information : UserDialogs::Icon::Error);
    if (r.ok && listsChanged)
        listsChanged();
}

} // namespace kvp::exchange
