#pragma once
#include <QHash>
#include <QString>
#include <functional>
#include "base/namespaces.h"

namespace kvp::util {
class UserDialogs;
}

namespace kvp::base {

// The main window's commands by menu item name (the ids of menu_state.h) and its command keys. Each
// subsystem binds its own commands when the program installs it; the main window runs them. An item
// nobody bound says so instead of doing nothing.
class CommandRegistry {
public:
    using Command = std::function<void()>;

    explicit CommandRegistry(UserDialogs& dialogs) : dialogs_(dialogs) {}

    // Binds the command of menu item `id`; a later binding replaces an earlier one.
    void bind(const char* id, Command command);
    bool bound(const QString& id) const { return commands_.contains(id); }
    // Runs the item's command, or shows kUnavailable.
    void run(const QString& id);

    // A key (Qt::Key, with Qt::KeyboardModifiers or'ed in) of the main window's lists.
    void bindKey(int key, Command command);
    // Runs the key's command; false when no command is bound to it.
    bool runKey(int key);

    static constexpr const char* kUnavailable = "Функция недоступна в этой версии программы.";

private:
    UserDialogs& dialogs_;
    QHash<QString, Command> commands_;
    QHash<int, Command> keys_;
};

} // namespace kvp::base
