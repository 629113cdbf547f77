/*
 * A dialog for running an SQL script by hand. Загрузить fills the editable text area from a file
 * through ManualScript::load, Выполнить passes the current text and file name to the ManualScript
 * given at construction, and Отмена rejects the dialog.
 */
#include "exchange/sql_script_window.h"
#include "exchange/manual_script.h"
#include "util/user_dialogs.h"
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "exchange/namespaces.h"

namespace kvp::exchange {

SqlScriptWindow::SqlScriptWindow(ManualScript& logic, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), logic_(logic), dialogs_(dialogs)
{
    setWindowTitle(QStringLiteral("SQL скрипт"));
    setObjectName(QStringLiteral("SqlScriptWindow"));
    resize(700, 500);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("Memo1"));
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* loadButton = new QPushButton(QStringLiteral("Загрузить"), this);
    loadButton->setObjectName(QStringLiteral("btnLoad"));
    auto* runButton = new QPushButton(QStringLiteral("Выполнить"), this);
    runButton->setObjectName(QStringLiteral("btnRun"));
    auto* cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    cancelButton->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(loadButton);
    buttons->addStretch();
    buttons->addWidget(runButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addLayout(buttons);
    connect(loadButton, &QPushButton::clicked, this, &SqlScriptWindow::load);
    connect(runButton, &QPushButton::clicked, this, &SqlScriptWindow::execute);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// A cancelled file dialog changes nothing, and a file that failed to load leaves the text, file
// name and folder as they were; a loaded file's folder becomes the starting folder of the next
// open.
void SqlScriptWindow::load()
{
    const QString path = dialogs_.openFileName(QStringLiteral("SQL скрипт"), folder_, QStringLiteral("Скрипты SQL (*.sql)"));
    if (path.isEmpty())
        return;
    const ManualScript::Loaded l = ManualScript::load(path);
    if (!l.ok) {
        dialogs_.message(l.message, windowTitle(), UserDialogs::Icon::Warning);
        return;
    }
    folder_ = QFileInfo(path).absolutePath();
    fileName_ = l.fileName;
    text_->setPlainText(l.text);
    setWindowTitle(QStringLiteral("SQL скрипт - ") + fileName_);
}

// A script that did not run leaves the window open with its text. One that ran calls afterRun even
// when it ended with errors, then reports with an information or warning icon and closes.
void SqlScriptWindow::execute()
{
    if (!dialogs_.askYesNo(QStringLiteral("Выполнить скрипт?"), windowTitle()))
        return;
    const ManualScript::Outcome o = logic_.run(text_->toPlainText(), fileName_);
    if (!o.ran) {
        dialogs_.message(o.message, windowTitle(), UserDialogs::Icon::Warning);
        return;
    }
    if (afterRun)
        afterRun();
    dialogs_.message(o.message, windowTitle(), o.ok ? UserDialogs::Icon::Information : UserDialogs::Icon::Warning);
    accept();
}

} // namespace kvp::exchange
