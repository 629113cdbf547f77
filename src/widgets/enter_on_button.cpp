/*
 * Installs one application-wide event filter that clicks a focused, enabled, visible push button
 * on an unmodified Enter or Return press. install adds the filter only once, as a direct child of
 * the application.
 */
#include "widgets/enter_on_button.h"
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include "widgets/namespaces.h"

namespace kvp::widgets {

void EnterOnButton::install(QCoreApplication& app)
{
    // An existing filter among the application's direct children stops repeated install calls from
    // clicking twice per key.
    if (app.findChild<EnterOnButton*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new EnterOnButton(&app));
}

bool EnterOnButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
        return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible() || button->isDefault() ||
        button->autoDefault())
        return false;
    button->click();
    // Consuming the event keeps the key from reaching the button or its window as well.
    return true;
}

} // namespace kvp::widgets
