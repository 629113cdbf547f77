/*
 * Lays out the settings as a scrolling form: a check box for each shown flag, a line edit for each
 * shown text, and two boxes for "change". load fills the controls from SettingsEditor::load.
 * values merges them over the loaded map, so settings without a control keep their stored values.
 * save passes that map to the editor and closes only on success. The two maintenance buttons call
 * owner callbacks when these are set.
 */
#include "admin/settings_window.h"
#include "db/db_error.h"
#include "util/user_dialogs.h"
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include "admin/namespaces.h"

namespace kvp::admin {

SettingsWindow::SettingsWindow(SettingsEditor& editor, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), editor_(editor), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(QStringLiteral("Настройки"));
    auto* v = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    auto* body = new QWidget(scroll);
    auto* form = new QFormLayout(body);
    for (const SettingsEditor::Setting& s : SettingsEditor::settings()) {
        const QString name = QString::fromLatin1(s.name);
        // "change" is handled before the shown test and gets two boxes instead of one control.
        if (name == QLatin1String("change")) {
            changeEntry_ = new QCheckBox(QStringLiteral("Расчет сдачи после ввода платежа"), body);
            changeEntry_->setObjectName(QStringLiteral("chk_change1"));
            changeReceipt_ = new QCheckBox(QStringLiteral("Расчет сдачи после печати чека"), body);
            changeReceipt_->setObjectName(QStringLiteral("chk_change2"));
            form->addRow(changeEntry_);
            form->addRow(changeReceipt_);
            continue;
        }
        // A setting that is not shown gets no control, and values keeps its loaded value for it.
        if (!s.shown)
            continue;
        if (s.flag) {
            auto* c = new QCheckBox(QString::fromUtf8(s.caption), body);
            c->setObjectName(QStringLiteral("chk_") + name);
            checks_.insert(name, c);
            form->addRow(c);
        } else {
            auto* e = new QLineEdit(body);
            e->setObjectName(QStringLiteral("ed_") + name);
            edits_.insert(name, e);
            form->addRow(QString::fromUtf8(s.caption), e);
        }
    }
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    v->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    auto* shorten = new QPushButton(QStringLiteral("Сократить ФИО в БД"), this);
    shorten->setObjectName(QStringLiteral("btnShortenNames"));
    // When no callback is set, the button only tells the user the function is unavailable.
    connect(shorten, &QPushButton::clicked, this, [this] {
        if (shortenNames)
            shortenNames();
        else
            dialogs_.message(QStringLiteral("Функция недоступна в этой версии программы."));
    });
    auto* dupes = new QPushButton(QStringLiteral("Удалить дубли адресов"), this);
    dupes->setObjectName(QStringLiteral("btnDuplicateAddresses"));
    connect(dupes, &QPushButton::clicked, this, [this] {
        if (removeDuplicateAddresses)
            removeDuplicateAddresses();
        else
            dialogs_.message(QStringLiteral("Функция недоступна в этой версии программы."));
    });
    auto* save = new QPushButton(QStringLiteral("Сохранить"), this);
    save->setObjectName(QStringLiteral("btnSave"));
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(shorten);
    buttons->addWidget(dupes);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    v->addLayout(buttons);
    resize(640, 600);
}

bool SettingsWindow::load()
{
    try {
        loaded_ = editor_.load();
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    // Only names that have a row are applied; any other control keeps its empty or unchecked
    // start.
    for (auto it = edits_.cbegin(); it != edits_.cend(); ++it)
        if (loaded_.contains(it.key()))
            it.value()->setText(loaded_.value(it.key()));
    for (auto it = checks_.cbegin(); it != checks_.cend(); ++it)
        if (loaded_.contains(it.key()))
            it.value()->setChecked(loaded_.value(it.key()) == QLatin1String("1"));
    if (loaded_.contains(QStringLiteral("change"))) {
        const auto [entry, receipt] = SettingsEditor::changeBoxes(loaded_.value(QStringLiteral("change")));
        changeEntry_->setChecked(entry);
        changeReceipt_->setChecked(receipt);
    }
    return true;
}

QMap<QString, QString> SettingsWindow::values() const
{
    QMap<QString, QString> out = loaded_; // the hidden settings as they are stored
    for (auto it = edits_.cbegin(); it != edits_.cend(); ++it)
        out.insert(it.key(), it.value()->text());
    for (auto it = checks_.cbegin(); it != checks_.cend(); ++it)
        out.insert(it.key(), it.value()->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // "change" is always rebuilt from the boxes, so checking only the second box stores "0".
    out.insert(QStringLiteral("change"), SettingsEditor::change(changeEntry_->isChecked(), changeReceipt_->isChecked()));
    return out;
}

void SettingsWindow::save()
{
    // When the editor refuses, it has already shown its message, and the dialog stays open with
    // the values typed.
    if (editor_.save(values())) {
        saved_ = true;
        accept();
    }
}

} // namespace kvp::admin
