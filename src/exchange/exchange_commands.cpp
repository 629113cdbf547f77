/*
 * Binds three menu commands to the exchange: a payment reconciliation for a chosen day, sending
 * replications, and showing replication error lines in an output window. Nothing is bound until
 * install runs, and the central exchange, replication and window given to the constructor are held
 * by reference, so they must outlive this object.
 */
#include "exchange/exchange_commands.h"
#include "exchange/central_exchange.h"
#include "exchange/site_replication.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "widgets/output_window.h"
#include "exchange/namespaces.h"

namespace kvp::exchange {

ExchangeCommands::ExchangeCommands(CentralExchange& central, SiteReplication& replication, Form2& output)
    : central_(central), replication_(replication), output_(output)
{
}

void ExchangeCommands::install(CommandRegistry& commands)
{
    commands.bind(menu::Reconcile, [this] { reconcile(); });
    commands.bind(menu::SendReplications, [this] { sendReplications(); });
    commands.bind(menu::ExchangeErrors, [this] { showErrors(); });
}

void ExchangeCommands::reconcile() { central_.pmntrecon(chosenDay ? chosenDay() : QDate::currentDate()); }

void ExchangeCommands::sendReplications() { replication_.replicate(); }

void ExchangeCommands::showErrors()
{
    // The window is cleared first so it shows only the current error lines, not those of an
    // earlier call.
    output_.clear();
    output_.addLines(replication_.errorLines());
    output_.exec();
}

} // namespace kvp::exchange
