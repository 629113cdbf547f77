#pragma once
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace kvp::admin {

// The button row under an editor window's fields: "Сохранить", "Новая запись", "Удалить" call the window's
// own steps, "Отменить" closes it.
template <class Window>
QHBoxLayout* editor_buttons(Window* w, void (Window::*save)(), void (Window::*addNew)(), void (Window::*remove)())
{
    auto* buttons = new QHBoxLayout;
    const struct {
        const char* name;
        const char* text;
        void (Window::*slot)();
    } actions[] = {{"btnSave", "Сохранить", save}, {"btnNew", "Новая запись", addNew}, {"btnDelete", "Удалить", remove}};
    for (const auto& a : actions) {
        auto* b = new QPushButton(QString::fromUtf8(a.text), w);
        b->setObjectName(QString::fromLatin1(a.name));
        QObject::connect(b, &QPushButton::clicked, w, a.slot);
        buttons->addWidget(b);
    }
    auto* cancel = new QPushButton(QStringLiteral("Отменить"), w);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(cancel, &QPushButton::clicked, w, &QDialog::reject);
    buttons->addWidget(cancel);
    return buttons;
}

// The end of an editor's step: when it stored something the window notes the change and closes; otherwise
// it stays open with what was typed.
inline void close_if_stored(QDialog& w, bool& changed, bool stored)
{
    if (!stored)
        return;
    changed = true;
    w.accept();
}

} // namespace kvp::admin
