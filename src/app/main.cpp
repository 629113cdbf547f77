// kvp: the cash-desk workstation "Прием платежей".
//   kvp [--workdir DIR]     (or the environment variable KVP_HOME; else the executable's folder)
#include "app/program.h"
#include "shell/main_window.h"
#include <QApplication>

using namespace kvp::app;
using namespace kvp::shell;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Прием платежей"));
    Program::installTranslations(app);
    const QStringList args = QApplication::arguments();
    Program program(WorkFolder::fromArguments(args, QApplication::applicationDirPath()),
                              {.arguments = args.mid(1)});
    program.mainWindow().show();
    return app.exec();
}
