/*
 * Declares the UserDialogs implementation built on Qt's standard dialogs: every dialog is modal
 * over one parent window, which may be null and can be replaced after construction.
 */
#pragma once
#include "util/user_dialogs.h"
#include "widgets/namespaces.h"

class QWidget;

namespace kvp::widgets {

// The real message boxes, questions, prompts and file dialogs; the caption defaults to the application
// title "Прием платежей".
class QtUserDialogs : public UserDialogs {
public:
    explicit QtUserDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    // Only dialogs opened after the call use the new parent.
    void setParent(QWidget* parent) { parent_ = parent; }

    void message(const QString& text, const QString& caption = QString(), Icon icon = Icon::Information) override;
    bool askYesNo(const QString& text, const QString& caption = QString()) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial = QString(),
                                   bool password = false) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter,
                         const QString& selectedFilter) override;
    QStringList openFileNames(const QString& caption, const QString& folder, const QString& filter,
                              const QString& selectedFilter = QString()) override;
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override;

private:
    // Not owned by this class; a null parent opens the dialogs without an owner window.
    QWidget* parent_;
};

} // namespace kvp::widgets
