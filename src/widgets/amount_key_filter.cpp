/*
 * Turns each key press in an amount line edit into one of six actions. decide classifies the key
 * from four inputs: the key code, its text, the field text and the text left once the selection is
 * replaced. It does this without touching any widget. eventFilter works out that remaining text,
 * calls decide and carries out the action on the edit, the confirming widget or the dialog.
 * Returning true swallows the key; false lets QLineEdit handle it as usual.
 */
#include "widgets/amount_key_filter.h"
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include "widgets/namespaces.h"

namespace kvp::widgets {

AmountKeyFilter::Action AmountKeyFilter::decide(int key, const QString& typed, const QString& text,
                                                const QString& remaining)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return Action::FocusConfirm;
    if (key == Qt::Key_Escape)
        return Action::Close;
    if (key == Qt::Key_Backspace)
        return text.size() == 1 ? Action::SetZero : Action::Pass;
    if (typed.isEmpty())
        return Action::Pass; // cursor keys, Delete, Tab: no character is typed
    // Text of more than one character from a single key press is refused whole.
    if (typed.size() != 1)
        return Action::Refuse;
    const QChar c = typed.at(0);
    if (c == QLatin1Char(',') || c == QLatin1Char('.'))
        return remaining.contains(QLatin1Char(',')) || remaining.contains(QLatin1Char('.')) ? Action::Refuse
                                                                                           : Action::InsertComma;
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return Action::Pass;
    return Action::Refuse;
}

AmountKeyFilter::AmountKeyFilter(QLineEdit* edit, QWidget* confirm, QDialog* window)
    : QObject(edit), edit_(edit), confirm_(confirm), window_(window)
{
    edit_->installEventFilter(this);
}

bool AmountKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != edit_ || event->type() != QEvent::KeyPress)
        return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    QString remaining = edit_->text();
    // With text "12,50" and ",50" selected (start 2, length 3), remaining is "12", which has no
    // separator, so a comma would be accepted.
    if (edit_->hasSelectedText())
        remaining.remove(edit_->selectionStart(), edit_->selectedText().size());
    switch (decide(ke->key(), ke->text(), edit_->text(), remaining)) {
    case Action::Pass:
        return false;
    case Action::InsertComma:
        // insert replaces any selected text with the comma, just as typing would.
        edit_->insert(QStringLiteral(","));
        return true;
    case Action::Refuse:
        return true;
    case Action::SetZero:
        edit_->setText(QStringLiteral("0"));
        // Selecting the "0" lets the next typed digit replace it instead of following it.
        edit_->selectAll();
        return true;
    case Action::FocusConfirm:
        // confirm_ and window_ may be null; the key is consumed either way.
        if (confirm_)
            confirm_->setFocus(Qt::OtherFocusReason);
        return true;
    case Action::Close:
        if (window_)
            window_->reject();
        return true;
    }
    // Reached only if decide returned a value outside the enum.
    return false;
}

} // namespace kvp::widgets
