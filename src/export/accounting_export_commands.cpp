#include "export/accounting_export_commands.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "export/accounting_export.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "widgets/output_window.h"
#include "export/namespaces.h"

namespace kvp::exporting {

namespace {
const QString kCaption = QStringLiteral("Прием платежей");
}

AccountingExportCommands::AccountingExportCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log,
                                                   const Clock& clock, UserDialogs& dialogs, widgets::Form2& output,
                                                   Notices& notices, QWidget* parent)
    : ws_(ws), db_(db), utils_(utils), log_(log), clock_(clock), dialogs_(dialogs), output_(output), notices_(notices),
      parent_(parent)
{
}

void AccountingExportCommands::install(CommandRegistry& c)
{
    c.bind(menu::BisExport, [this] { exportCashDocuments(workingDate ? workingDate() : clock_.today()); });
}

AccountingDesk AccountingExportCommands::desk() const
{
    AccountingDesk d;
    d.workFolder = ws_.work_folder;
    d.operNom = ws_.cur_oper_nom;
    d.operName = ws_.cur_oper_name;
    d.role = ws_.cur_role;
    d.podr = ws_.cur_podr;
    d.shift = chosenShift ? chosenShift() : QStringLiteral("%");
    d.cacc = ws_.cacc;
    d.bikbnk = ws_.bikbnk;
    return d;
}

bool AccountingExportCommands::sentToServer(const QDate& date)
{
    if (ws_.central_mode.isEmpty())
        return false;
    const QString day = date.toString(QStringLiteral("dd.MM.yyyy"));
    if (centralExport)
        centralExport(day);
    log_.writelog(QStringLiteral("Выгрузка платежей за ") + day + QStringLiteral(" передана на сервер."));
    dialogs_.message(QStringLiteral("Запрос на выгрузку платежей за ") + day + QStringLiteral(" отправлен на сервер."), kCaption);
    return true;
}

void AccountingExportCommands::finish(const AccountingResult& r, bool pko)
{
    if (!r.booked) {
        dialogs_.message(r.error, kCaption, UserDialogs::Icon::Error);
        return;
    }
    emit notices_.listsChanged();
    if (r.waiting)
        dialogs_.message(QStringLiteral("Выгрузка записана, но файл ") + r.finalPath +
                             QStringLiteral(" еще не забран учетной системой: новый файл получит это имя при следующей выгрузке."),
                         kCaption, UserDialogs::Icon::Warning);
    if (dialogs_.askYesNo(pko ? r.pkoQuestion() : r.question(), kCaption)) {
        output_.clear();
        output_.addLines(r.protocol);
        output_.exec();
    }
}

void AccountingExportCommands::exportCashDocuments(const QDate& date)
{
    if (!dialogs_.askYesNo(QStringLiteral("Выгрузить данные смены в БИС?"), kCaption) || sentToServer(date))
        return;
    AccountingExport e(db_, log_, clock_, desk());
    finish(e.cashDocuments(date), false);
}

void AccountingExportCommands::exportOrders(const QDate& date)
{
    if (!dialogs_.askYesNo(QStringLiteral("Выгрузить данные смены в БИС?"), kCaption) || sentToServer(date))
        return;
    AccountingExport e(db_, log_, clock_, desk());
    finish(e.paymentOrders(date), false);
}

void AccountingExportCommands::exportPko(const QDate& date)
{
    if (!dialogs_.askYesNo(QStringLiteral("Произвести выгрузку ПКО за выбранную дату?"), kCaption) || sentToServer(date))
        return;
    AccountingExport e(db_, log_, clock_, desk());
    finish(e.pko(date), true);
}

} // namespace kvp::exporting
