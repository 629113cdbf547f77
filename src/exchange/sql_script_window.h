#pragma once
#include <QDialog>
#include <functional>
#include "exchange/namespaces.h"

class QPlainTextEdit;
class QPushButton;

namespace kvp::util {
class UserDialogs;
}

namespace kvp::exchange {

class ManualScript;

// "SQL скрипт": a text area, "Загрузить" (a script file), "Выполнить" (after "Выполнить скрипт?"; the
// result is told and the window closes), "Отмена". Opens empty with no file name.
class SqlScriptWindow : public QDialog {
    Q_OBJECT
public:
    SqlScriptWindow(ManualScript& logic, UserDialogs& dialogs, QWidget* parent = nullptr);

    void load();
    void execute();
    QString fileName() const { return fileName_; }

    // Called after a script ran (the main window reopens its payment list).
    std::function<void()> afterRun;

private:
    ManualScript& logic_;
    UserDialogs& dialogs_;
    QPlainTextEdit* text_;
    QString fileName_;
    QString folder_;
};

} // namespace kvp::exchange
