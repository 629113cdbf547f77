#pragma once
#include <QDate>
#include <functional>
#include "exchange/namespaces.h"

namespace kvp::base {
class CommandRegistry;
}

namespace kvp::widgets {
class Form2;
}

namespace kvp::exchange {

class CentralExchange;
class SiteReplication;

// The exchange's menu items: "Выполнить сверку платежей", "Разослать репликации", "Ошибки обмена данными".
class ExchangeCommands {
public:
    ExchangeCommands(CentralExchange& central, SiteReplication& replication, Form2& output);

    void install(CommandRegistry& commands);

    // The day chosen in the main window (the reconciliation's day); today when unset.
    std::function<QDate()> chosenDay;

    void reconcile();
    void sendReplications();
    void showErrors();

private:
    CentralExchange& central_;
    SiteReplication& replication_;
    Form2& output_;
};

} // namespace kvp::exchange
