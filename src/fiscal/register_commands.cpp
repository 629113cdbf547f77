/*
 * Binds the main menu's register commands in a CommandRegistry to handlers. Most handlers forward
 * to ShiftOperationsService; others run the amount window, show the shared output window or run
 * the LPT test. Every binding captures this, so the object must outlive the registry's use of
 * those bindings.
 */
#include "fiscal/register_commands.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "fiscal/amount_document.h"
#include "fiscal/correction_window.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/amount_window.h"
#include "fiscal/lpt_test.h"
#include "fiscal/shift_operations.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "widgets/output_window.h"
#include <QWidget>
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

// Stores references only. window may be null, and then the failed shift opening closes nothing.
RegisterCommands::RegisterCommands(WorkingState& ws, FiscalRegisterSession& reg, ShiftOperationsService& shifts,
                                   Form2& output, Log& log, UserDialogs& dialogs, Notices& notices, QWidget* window)
    : ws_(ws), reg_(reg), shifts_(shifts), output_(output), log_(log), dialogs_(dialogs), notices_(notices),
      window_(window)
{
}

void RegisterCommands::install(CommandRegistry& c)
{
    c.bind(menu::OpenShift, [this] { openShift(); });
    c.bind(menu::CloseShift, [this] { closeShift(); });
    c.bind(menu::Collection, [this] { collection(); });
    c.bind(menu::CashIn, [this] { amountDocument(false); });
    c.bind(menu::Refund, [this] { amountDocument(true); });
    c.bind(menu::XReport, [this] { xReport(); });
    c.bind(menu::ScreenReport, [this] { screenReport(); });
    c.bind(menu::Correction, [this] { correctionReceipt(); });
    c.bind(menu::CalcState, [this] { calculationState(); });
    c.bind(menu::OfdStatus, [this] { unconfirmedDocuments(); });
    // Drawer opening is bound here as well and goes straight to the register session.
    c.bind(menu::OpenDrawer, [this] { openDrawer(); });
    c.bind(menu::TextEditor, [this] { textEditor(); });
    c.bind(menu::LptTest, [this] { lptTest(); });
}

// Replaces the output window's contents before showing it modally, so earlier text never mixes in.
void RegisterCommands::showLines(const QStringList& lines)
{
    output_.clear();
    output_.addLines(lines);
    output_.exec();
}

void RegisterCommands::openShift()
{
    if (!shifts_.OpenSession() && window_)
        window_->close(); // asks "Закрыть программу?" as the cashier's own closing does
}

void RegisterCommands::closeShift() { shifts_.CloseSession(); }

void RegisterCommands::collection() { shifts_.collection(); }

void RegisterCommands::amountDocument(bool refund)
{
    const AmountDocument::Kind kind = refund ? AmountDocument::Kind::Refund : AmountDocument::Kind::CashIn;
    AmountDocument document(*reg_.printer(), log_, dialogs_);
    // The journal is set before begin(), and after the window closes a register state change is
    // announced with the arguments false and true.
    document.setJournal(&shifts_.reconciliation());
    document.begin(kind);
    Form20 window(document, window_);
    window.prepare(kind);
    window.exec();
    emit notices_.registerStateChanged(false, true);
}

void RegisterCommands::xReport() { shifts_.x_report(); }

void RegisterCommands::screenReport()
{
    // When the callback receives no lines, the output window still opens, showing whatever it held
    // before.
    shifts_.register_totals([this](const std::optional<QStringList>& lines) {
        if (lines) {
            output_.clear();
            output_.addLines(*lines);
        }
        output_.exec();
    });
}

void RegisterCommands::correctionReceipt()
{
    CorrChequeForm window(shifts_, dialogs_, window_);
    window.exec();
}

void RegisterCommands::calculationState() { showLines(shifts_.calculation_state_report()); }

void RegisterCommands::unconfirmedDocuments() { showLines(shifts_.unconfirmed_documents_report()); }

void RegisterCommands::openDrawer() { open_drawer(reg_); }

// The text editor is the output window opened empty.
void RegisterCommands::textEditor()
{
    output_.clear();
    output_.exec();
}

void RegisterCommands::lptTest()
{
    const QString port = ws_.lptport;
    // Without a configured LPT port, or when the file dialog is cancelled, nothing happens. A
    // failure is both logged and shown to the user.
    if (port.isEmpty())
        return;
    const QString file = dialogs_.openFileName(QStringLiteral("Тест LPT"), ws_.work_folder,
                                               QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)"));
    if (file.isEmpty())
        return;
    QString error;
    if (!lpt_test(port, file, &error)) {
        log_.writelog(QStringLiteral("Тест LPT: ") + error);
        dialogs_.message(error, QString(), UserDialogs::Icon::Error);
    }
}

} // namespace kvp::fiscal
