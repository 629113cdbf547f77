/*
 * Binds the payment entry menu command to one PaymentEntry, kept for the command's lifetime, and
 * to a Vvod window that is built on the first visit and then reused. The constructor routes the
 * entry's callbacks to the client choice window, the change window and the notices. enterPayment
 * opens the visit and runs the window between the optional beforeVisit and afterVisit hooks.
 */
#include "payment/payment_entry_commands.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "db/database.h"
#include "payment/client_choice_window.h"
#include "payment/change_window.h"
#include "payment/payment_parameters.h"
#include "payment/payment_window.h"
#include "payment/payment_entry_window.h"
#include "widgets/value_picker.h"
#include "payment/namespaces.h"

namespace kvp::payment {

PaymentEntryCommands::PaymentEntryCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log, Clock& clock,
                                           UserDialogs& dialogs, Notices& notices, QWidget* parent)
    : ws_(ws), db_(db), log_(log), clock_(clock), dialogs_(dialogs), notices_(notices), parent_(parent),
      entry_(db, utils, ws, log, dialogs)
{
    entry_.listsChanged = [this] { emit notices_.listsChanged(); };
    entry_.chooseClient = [this](const QStringList& rows) { return Clntsel::choose(rows, window_.get()); };
    entry_.changeWindow = [this](Money total, const QString& setting) {
        Form33 f(window_.get());
        f.prepare(total.toString(), setting);
        f.exec();
        // Returns true unless the cashier cancelled in the change window.
        return !f.change_cancelled;
    };
}

PaymentEntryCommands::~PaymentEntryCommands() = default;

void PaymentEntryCommands::install(CommandRegistry& registry)
{
    registry.bind(menu::EnterPayment, [this] { enterPayment(); });
}

void PaymentEntryCommands::enterPayment()
{
    // If open fails, neither hook nor the window runs.
    if (!entry_.open())
        return;
    if (beforeVisit)
        beforeVisit();
    if (!window_) {
        window_ = std::make_unique<Vvod>(entry_, dialogs_, ws_, parent_);
        window_->openPayment = [this](const PaymentOpening& o) {
            // A fresh parameters object per opening, on the entry transaction, so its writes wait
            // for the visit's confirmation.
            PaymentParameters params(db_.entry(), ws_, log_, dialogs_, clock_);
            params.setStoring(storing_);
            params.setClientIdentification(identification_);
            params.setProviderCheck(check_);
            params.setProvidersEditor(providersEditor_);
            // Gives the parameters window the visit's pending payments and highlighted debt.
            params.setPendingPayments(&entry_);
            return open_payment_parameters(params, dialogs_, o, window_.get());
        };
        window_->picker = [this](const QString& sql, const QVariantMap& params, QString* filter) {
            return widgets::Form37::pick(db_.entry(), dialogs_, sql, window_.get(), filter, params);
        };
    }
    window_->run();
    if (afterVisit)
        afterVisit();
}

} // namespace kvp::payment
