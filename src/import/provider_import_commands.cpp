/*
 * Binds the import-data menu command to a ProviderImport run and reports its outcome in one
 * message. While the run works, its shouldStop callback pumps the event loop with an event filter
 * that swallows key and mouse input and notes Escape; an Escape leads to a yes/no question before
 * stopping. Afterwards the command shows a busy warning alone, or the run's reasons, each file's
 * summary and notes for an empty folder or a stopped run.
 */
#include "import/provider_import_commands.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "util/user_dialogs.h"
#include <QCoreApplication>
#include <QKeyEvent>

namespace kvp::import {

namespace {

// Drops the person's input while an import runs and notes an Escape.
class EscapeWatch : public QObject {
public:
    bool escape = false;

protected:
    // Returning true consumes the event so no widget acts on it, while paint and timer events pass
    // so the window still repaints.
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                escape = true;
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

ProviderImportCommands::ProviderImportCommands(WorkingState& ws, Database& db, Log& log, UserDialogs& dialogs,
                                               Progress& progress, Notices& notices)
    : ws_(ws), dialogs_(dialogs), notices_(notices), import_(db, log, progress)
{
}

void ProviderImportCommands::install(CommandRegistry& commands)
{
    commands.bind(menu::ImportData, [this] { importData(); });
}

bool ProviderImportCommands::stopAsked()
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    // The filter lives only for this one processEvents pass, so only an Escape pressed since the
    // previous poll is seen.
    EscapeWatch watch;
    app->installEventFilter(&watch);
    QCoreApplication::processEvents();
    app->removeEventFilter(&watch);
    // The question is asked after the filter is removed, so the dialog gets its input, and only
    // when Escape was seen.
    return watch.escape && dialogs_.askYesNo(QStringLiteral("Прервать импорт?"));
}

void ProviderImportCommands::importData()
{
    import_.shouldStop = [this] { return stopAsked(); };
    const ProviderImportResult r = import_.run({ws_.work_folder, ws_.defokato, ws_.sfio, QString()});
    QStringList lines;
    if (r.busy) {
        dialogs_.message(ProviderImport::busyText(), QString(), UserDialogs::Icon::Warning);
        return;
    }
    // reasons beside the files' summaries (a mask, a rejected line), the first few of them
    int more = 0;
    for (const QString& e : r.errors)
        if (!e.startsWith(QStringLiteral("Файл ")) && (lines.size() < 20 || !++more))
            lines << e;
    if (more)
        lines << QStringLiteral("… и еще %1 (подробно в журнале)").arg(more);
    for (const ImportedFile& f : r.files)
        lines << f.summary();
    if (r.files.empty() && lines.isEmpty())
        lines << QStringLiteral("Файлов для импорта в папке imp нет.");
    if (r.interrupted)
        lines << QStringLiteral("Импорт прерван. Сохраненное остается, при следующем импорте файл загрузится заново.");
    dialogs_.message(lines.join(QLatin1Char('\n')), QStringLiteral("Импорт данных"),
                     r.exitCode() == 0 ? UserDialogs::Icon::Information : UserDialogs::Icon::Warning);
    emit notices_.listsChanged();
}

} // namespace kvp::import
