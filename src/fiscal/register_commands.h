#pragma once
#include <QString>
#include <QStringList>
#include "fiscal/namespaces.h"

class QWidget;

namespace kvp::base {
class CommandRegistry;
class Notices;
struct WorkingState;
}

namespace kvp::util {
class Log;
class UserDialogs;
}

namespace kvp::widgets {
class Form2;
}

namespace kvp::fiscal {

class FiscalRegisterSession;
class ShiftOperationsService;

// The register's commands of the main menu ("Регистратор", "Открыть ящик", "Оформить возврат"), the text
// editor and the LPT test, bound to the shift operations, the amount window and the output window.
class RegisterCommands {
public:
    RegisterCommands(WorkingState& ws, FiscalRegisterSession& reg, ShiftOperationsService& shifts, Form2& output,
                     Log& log, UserDialogs& dialogs, Notices& notices, QWidget* window);

    // Binds every command above into the main window's registry.
    void install(CommandRegistry& commands);

    void openShift();
    void closeShift();
    void collection();
    void amountDocument(bool refund);
    void xReport();
    void screenReport();
    void correctionReceipt();
    void calculationState();
    void unconfirmedDocuments();
    void openDrawer();
    void textEditor();
    void lptTest();

private:
    void showLines(const QStringList& lines);

    WorkingState& ws_;
    FiscalRegisterSession& reg_;
    ShiftOperationsService& shifts_;
    Form2& output_;
    Log& log_;
    UserDialogs& dialogs_;
    Notices& notices_;
    QWidget* window_;
};

} // namespace kvp::fiscal
