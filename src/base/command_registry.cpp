/*
 * Keeps commands in two hashes, one by menu item name and one by key code, and runs them on
 * request; an unknown or empty menu command shows a message, an unknown or empty key command is
 * refused.
 */
#include "base/command_registry.h"
#include "util/user_dialogs.h"
#include "base/namespaces.h"

namespace kvp::base {

void CommandRegistry::bind(const char* id, Command command) { commands_.insert(QString::fromLatin1(id), std::move(command)); }

void CommandRegistry::run(const QString& id)
{
    const auto it = commands_.constFind(id);
    // An id bound to an empty function counts as unbound and also shows kUnavailable.
    if (it == commands_.constEnd() || !*it) {
        dialogs_.message(QString::fromUtf8(kUnavailable));
        return;
    }
    const Command command = *it; // the command may rebind items while it runs
    command();
}

void CommandRegistry::bindKey(int key, Command command) { keys_.insert(key, std::move(command)); }

bool CommandRegistry::runKey(int key)
{
    const auto it = keys_.constFind(key);
    if (it == keys_.constEnd() || !*it)
        return false;
    const Command command = *it;
    command();
    return true;
}

} // namespace kvp::base
