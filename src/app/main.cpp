// kvp: the cash-desk workstation "Прием платежей".
//   kvp [--workdir DIR]     (or the environment variable KVP_HOME; else the executable's folder)
//   kvp --version           prints the version ("1.0") and ends; no display, database or window is touched
#include "app/program.h"
#include "base/program_version.h"
#include "shell/main_window.h"
#include <QApplication>
#include <cstdio>
#include <cstring>

using namespace kvp::app;
using namespace kvp::shell;

int main(int argc, char** argv)
{
    // asked by a desk that checks a new program before putting it in place: answered before anything starts
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", kvp::base::program_version_number().toUtf8().constData());
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Прием платежей"));
    Program::installTranslations(app);
    const QStringList args = QApplication::arguments();
    Program program(WorkFolder::fromArguments(args, QApplication::applicationDirPath()),
                              {.arguments = args.mid(1)});
    program.mainWindow().show();
    return app.exec();
}
