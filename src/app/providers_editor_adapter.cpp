/*
 * Forwards the payee request to AdminCommands, returning no payee for an empty service code
 * without calling it.
 */
#include "app/providers_editor_adapter.h"
#include "admin/admin_commands.h"
#include "app/namespaces.h"

namespace kvp::app {

std::optional<QString> ProvidersEditorAdapter::addPayee(const QString& kodSrv)
{
    if (kodSrv.isEmpty())
        return std::nullopt;
    return admin_.addPayee(kodSrv);
}

} // namespace kvp::app
