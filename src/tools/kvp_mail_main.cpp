// kvp-mail: mails every booked registry not sent yet, for a scheduler.
//   kvp-mail [--workdir DIR]
// Prints "Отправлено N из M реестров."; exits 1 when the run ended on an error or a registry stayed
// unsent, 2 on bad arguments.
#include "export/registry_mailer.h"
#include "tools/batch_session.h"
#include "tools/tool_usage.h"
#include <QCoreApplication>

using namespace kvp::exporting;

namespace {
const char* const kUsage = "Использование: kvp-mail [--workdir ПАПКА]\n";
}

int main(int argc, char** argv)
{
    if (kvp::tools::wants_help(argc, argv))
        return kvp::tools::print_usage(kUsage, true);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--workdir") && i + 1 < args.size())
            ++i;
        else if (!args[i].startsWith(QLatin1String("--workdir="))) {
            print_line(QStringLiteral("Неизвестный параметр: ") + args[i], true);
            return kvp::tools::print_usage(kUsage, false);
        }
    }
    BatchSession session(args, QCoreApplication::applicationDirPath());
    if (!session.open()) {
        print_line(session.error(), true);
        return 1;
    }
    RegistryMailer mailer(session.db, session.log, session.clock);
    const MailResult r = mailer.send();
    if (!r.message.isEmpty())
        print_line(r.message);
    if (!r.error.isEmpty()) {
        print_line(r.error, true);
        return 1;
    }
    return r.sent < r.total ? 1 : 0;
}
