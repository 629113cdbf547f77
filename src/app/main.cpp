// kvp: the cash-desk workstation "Прием платежей".
//   kvp [--workdir DIR]     (or the environment variable KVP_HOME; else the executable's folder)
#include "shell/main_window.h"
#include "base/work_folder.h"
#include "shell/workstation.h"
#include <QApplication>
#include <memory>
#include "shell/fiscal_cancellation.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/fiscal_shift_operations.h"
#include "fiscal/register_menu.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Прием платежей"));

    const QStringList args = QApplication::arguments();
    const WorkFolder folder = WorkFolder::fromArguments(args, QApplication::applicationDirPath());
    Workstation::Parts parts;
    parts.arguments = args.mid(1);
    FiscalRegisterSession* fiscal = nullptr;
    FiscalShiftOperations* shifts = nullptr;
    parts.reg = [&](Workstation& w) {
        auto s = std::make_unique<FiscalRegisterSession>(folder.path(), w.log(), w.clock(), w.dialogs());
        fiscal = s.get();
        return s;
    };
    parts.shifts = [&](Workstation& w) {
        Workstation* ws = &w;
        auto s = std::make_unique<FiscalShiftOperations>(w.state(), w.database(), w.utils(), w.log(), w.clock(),
                                                         w.dialogs(), *fiscal, w.status(), [ws] {
                                                             if (ws->refreshLists)
                                                                 ws->refreshLists();
                                                         });
        shifts = s.get();
        return s;
    };
    parts.portExists = [&](const QString& port, const QString&) { return fiscal && fiscal->portExists(port); };
    parts.cancellation = [&](Workstation&) -> std::unique_ptr<CancellationDevices> {
        return std::make_unique<FiscalCancellationDevices>(*fiscal);
    };
    Workstation ws(folder, std::move(parts));
    ws.openDrawer = [&] { open_drawer(*fiscal, ws.state().fr_driver); };
    new RegisterMenu(ws, *fiscal, *shifts); // owned by the main window
    ws.mainWindow().show();
    return app.exec();
}
