// kvp-export: the registry export of one payment date, for a scheduler.
//   kvp-export --date DD.MM.YYYY [--shifts N,..] [--workdir DIR]
// Prints the protocol; exits 1 when the run ended on an error, a group was refused (its reason on
// stderr) or another export was running, 2 on bad arguments.
#include "export/registry_export.h"
#include "tools/batch_session.h"
#include "tools/tool_usage.h"
#include <QCoreApplication>
#include <QDate>

using namespace kvp::exporting;

namespace {
const char* const kUsage = "Использование: kvp-export --date ДД.ММ.ГГГГ [--shifts N,..] [--workdir ПАПКА]\n";
// Prints the reason first (print_line with true, as for every error line here), then the usage
// text, and returns what print_usage gives for a request that was not for help.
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
    QDate date;
    std::optional<QStringList> shifts;
    // Starts at 1 to skip the program name; an option given last without its value fails the
    // hasValue test, falls to the last branch and is refused as unknown.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--date") && hasValue) {
            date = QDate::fromString(args[++i], QStringLiteral("dd.MM.yyyy"));
            if (!date.isValid())
                return usage(QStringLiteral("Неверная дата: ") + args[i]);
        } else if (a == QLatin1String("--shifts") && hasValue) {
            QStringList list;
            // Empty parts are skipped, so "3,,5," gives 3 and 5, while "," leaves the list empty
            // and is refused.
            for (const QString& s : args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                list << s.trimmed();
            if (list.isEmpty())
                return usage(QStringLiteral("Не указаны номера смен"));
            // Without --shifts the optional stays empty and run() gets std::nullopt.
            shifts = list;
        } else if (a == QLatin1String("--workdir") && hasValue) {
            // Both "--workdir DIR" and "--workdir=DIR" are only stepped over here; BatchSession
            // gets the whole argument list below.
            ++i;
        } else if (!a.startsWith(QLatin1String("--workdir="))) {
            return usage(QStringLiteral("Неизвестный параметр: ") + a);
        }
    }
    if (!date.isValid())
        return usage(QStringLiteral("Не указана дата приема платежей"));

    BatchSession session(args, QCoreApplication::applicationDirPath());
    if (!session.open()) {
        print_line(session.error(), true);
        return 1;
    }
    // Two dates travel separately: the payment date to export goes to run(), while the options
    // carry the session clock's current date alongside the session folder.
    RegistryExport exporter(session.db, session.log, session.clock,
                            {session.folder.path(), session.clock.now().date()});
    const ExportResult r = exporter.run(date, shifts);
    for (const QString& line : r.protocol)
        print_line(line);
    for (const QString& why : r.refused)
        print_line(why, true);
    if (!r.error.isEmpty())
        print_line(r.error, true);
    // Exit 0 only when the run had no error and no group was refused; the protocol lines alone
    // never make it fail.
    return r.error.isEmpty() && r.refused.isEmpty() ? 0 : 1;
}
