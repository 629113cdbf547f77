// kvp: the cash-desk workstation "Прием платежей".
//   kvp [--workdir DIR]     (or the environment variable KVP_HOME; else the executable's folder, or
//                           ~/.local/share/kvp for a program installed in /usr/bin, made on its first start)
//   kvp --version           prints the version ("1.0") and ends; no display, database or window is touched
#include "app/installed_work_folder.h"
#include "app/program.h"
#include "base/program_version.h"
#include "shell/main_window.h"
#include <QApplication>
#include <QMessageBox>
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
    const InstalledWorkFolder::Choice work = InstalledWorkFolder::choose(args, QApplication::applicationDirPath());
    if (work.installed) {
        std::printf("%s\n", work.notice().toUtf8().constData());
        std::fflush(stdout);
        if (work.created)
            QMessageBox::information(nullptr, QApplication::applicationName(), work.notice());
        else if (!work.error.isEmpty())
            QMessageBox::warning(nullptr, QApplication::applicationName(), work.notice());
    }
    Program program(work.folder, {.arguments = args.mid(1)});
    program.mainWindow().show();
    return app.exec();
}
