#pragma once
#include "payment/payment_entry.h"
#include <QPointer>
#include <functional>
#include <memory>
#include "payment/namespaces.h"

class QWidget;

namespace kvp::base {
class CommandRegistry;
class Notices;
}

namespace kvp::util {
class Clock;
}

namespace kvp::payment {

class Vvod;

// "Ввести платеж" (and Insert in the main window's lists, which triggers the same menu item): the payment
// entry window over one PaymentEntry, with the payment parameters window, the change window, the client
// choice window and the value picker behind it.
class PaymentEntryCommands {
public:
    PaymentEntryCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log, Clock& clock, UserDialogs& dialogs,
                         Notices& notices, QWidget* parent = nullptr);
    ~PaymentEntryCommands();

    // The storing step of "OK -->" (none: the payment parameters window says the function is not available).
    void setStoring(PaymentStoring* storing) { storing_ = storing; }
    // "Идентификация клиента" and "Проверка" of the payment parameters window (none: not available).
    void setClientIdentification(ClientIdentification* identification) { identification_ = identification; }
    void setProviderCheck(ProviderCheck* check) { check_ = check; }
    // "+" beside the payee (none: not available).
    void setProvidersEditor(ProvidersEditor* editor) { providersEditor_ = editor; }
    PaymentEntry& entry() { return entry_; }
    // Created on the first opening.
    Vvod* window() const { return window_.get(); }

    void install(CommandRegistry& registry);
    // Opens the window when the cashier has an open shift.
    void enterPayment();

    // After the window closed: the replication step and the status refresh.
    std::function<void()> afterVisit;
    // Before the window opens (the cashier has an open shift): the replication step.
    std::function<void()> beforeVisit;

private:
    WorkingState& ws_;
    Database& db_;
    Log& log_;
    Clock& clock_;
    UserDialogs& dialogs_;
    Notices& notices_;
    QWidget* parent_;
    PaymentEntry entry_;
    PaymentStoring* storing_ = nullptr;
    ClientIdentification* identification_ = nullptr;
    ProviderCheck* check_ = nullptr;
    ProvidersEditor* providersEditor_ = nullptr;
    std::unique_ptr<Vvod> window_;
};

} // namespace kvp::payment
