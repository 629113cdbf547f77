// kvp-import: the provider data import of "Импорт данных" for a scheduler.
//   kvp-import [--workdir DIR] [--service KOD]
// Prints the protocol on stdout and refusals and rejected lines on stderr; exits 0 when every file was
// imported whole (or none was there), 1 when a file was refused or records were rejected, 2 on bad
// arguments, 3 without a database or while another import runs.
#include "base/named_settings.h"
#include "import/provider_import.h"
#include "tools/batch_session.h"
#include "tools/tool_usage.h"
#include "util/progress.h"
#include <QCoreApplication>

using namespace kvp::import;

namespace {
const char* const kUsage = "Использование: kvp-import [--workdir ПАПКА] [--service КОД_УСЛУГИ]\n";
int usage(const QString& why)
{
    print_line(why, true);
    return kvp::tools::print_usage(kUsage, false);
}
} // namespace

int main(int argc, char** argv)
{
    if (kvp::tools::wants_help(argc, argv))
        return kvp::tools::print_usage(kUsage, true);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString service;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--service") && hasValue) {
            service = args[++i].trimmed();
            if (service.isEmpty())
                return usage(QStringLiteral("Не указан код услуги"));
        } else if (a == QLatin1String("--workdir") && hasValue) {
            ++i;
        } else if (!a.startsWith(QLatin1String("--workdir="))) {
            return usage(QStringLiteral("Неизвестный параметр: ") + a);
        }
    }

    BatchSession session(args, QCoreApplication::applicationDirPath());
    if (!session.open()) {
        print_line(session.error(), true);
        return 3;
    }
    kvp::base::NamedSettings::load(session.db, session.ws);
    session.db.main().commit();
    kvp::util::SilentProgress progress;
    ProviderImport importer(session.db, session.log, progress);
    const ProviderImportResult r =
        importer.run({session.folder.path(), session.ws.defokato, session.ws.sfio, service});
    for (const QString& line : r.protocol)
        print_line(line);
    for (const QString& line : r.errors)
        print_line(line, true);
    return r.exitCode();
}
