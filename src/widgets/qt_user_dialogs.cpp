/*
 * Implements UserDialogs with Qt's standard modal dialogs, each opened over parent_ and titled
 * through captionOr when the caller gives no caption.
 */
#include "widgets/qt_user_dialogs.h"
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include "widgets/namespaces.h"

namespace kvp::widgets {

namespace {
// An empty caption falls back to the application name, and to "Прием платежей" when no application
// name is set.
QString captionOr(const QString& c)
{
    if (!c.isEmpty())
        return c;
    const QString app = QApplication::applicationName();
    return app.isEmpty() ? QStringLiteral("Прием платежей") : app;
}
} // namespace

void QtUserDialogs::message(const QString& text, const QString& caption, Icon icon)
{
    QMessageBox::Icon i = QMessageBox::Information;
    switch (icon) {
    // Information maps to NoIcon, so plain messages show no icon; the initial value is only a
    // default for the switch.
    case Icon::Information: i = QMessageBox::NoIcon; break;
    case Icon::Warning: i = QMessageBox::Warning; break;
    case Icon::Error: i = QMessageBox::Critical; break;
    case Icon::Question: i = QMessageBox::Question; break;
    }
    QMessageBox box(i, captionOr(caption), text, QMessageBox::Ok, parent_);
    box.setObjectName(QStringLiteral("messageBox"));
    box.exec();
}

bool QtUserDialogs::askYesNo(const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::Question, captionOr(caption), text, QMessageBox::Yes | QMessageBox::No, parent_);
    box.setObjectName(QStringLiteral("questionBox"));
    // The Yes and No buttons are relabeled in Russian; only Yes makes the result true.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtUserDialogs::askText(const QString& caption, const QString& prompt, const QString& initial,
                                              bool password)
{
    bool ok = false;
    const QString t = QInputDialog::getText(parent_, captionOr(caption), prompt,
                                            password ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
    // Cancel gives nullopt, while OK on an empty field gives an empty string, so callers can tell
    // the two apart.
    if (!ok)
        return std::nullopt;
    return t;
}

QString QtUserDialogs::openFileName(const QString& caption, const QString& folder, const QString& filter)
{
    // An empty string comes back when the dialog is cancelled.
    return QFileDialog::getOpenFileName(parent_, captionOr(caption), folder, filter);
}

QString QtUserDialogs::openFileName(const QString& caption, const QString& folder, const QString& filter,
                                    const QString& selectedFilter)
{
    // The filter is copied so the dialog can start on it; the filter chosen in the dialog is not
    // passed back.
    QString selected = selectedFilter;
    return QFileDialog::getOpenFileName(parent_, captionOr(caption), folder, filter, &selected);
}

QStringList QtUserDialogs::openFileNames(const QString& caption, const QString& folder, const QString& filter,
                                         const QString& selectedFilter)
{
    QString selected = selectedFilter;
    // An empty selectedFilter passes no pointer at all instead of an empty preselection.
    return QFileDialog::getOpenFileNames(parent_, captionOr(caption), folder, filter,
                                         selectedFilter.isEmpty() ? nullptr : &selected);
}

QString QtUserDialogs::saveFileName(const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent_, captionOr(caption), folder, filter);
}

} // namespace kvp::widgets
