#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include "util/namespaces.h"

namespace kvp::util {

// Messages, questions, prompts and file choices the logic puts to the person at the desk. The program
// shows real message boxes; tests answer from a script and read what was asked.
class UserDialogs {
public:
    enum class Icon { Information, Warning, Error, Question };
    virtual ~UserDialogs() = default;
    virtual void message(const QString& text, const QString& caption = QString(), Icon icon = Icon::Information) = 0;
    virtual bool askYesNo(const QString& text, const QString& caption = QString()) = 0;
    // Nothing when the person cancels.
    virtual std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial = QString(),
                                           bool password = false) = 0;
    virtual QString openFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
    // The same with one entry of a filter list ("A (a.dbf);;B (*.xls)") selected when the dialog opens.
    virtual QString openFileName(const QString& caption, const QString& folder, const QString& filter,
                                 const QString& selectedFilter)
    {
        (void)selectedFilter;
        return openFileName(caption, folder, filter);
    }
    // Several files at once, in the order the person chose them; empty when cancelled.
    virtual QStringList openFileNames(const QString& caption, const QString& folder, const QString& filter,
                                      const QString& selectedFilter = QString())
    {
        const QString one = openFileName(caption, folder, filter, selectedFilter);
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    virtual QString saveFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
};

} // namespace kvp::util
