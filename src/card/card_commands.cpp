/*
 * Binds the card payments' menu commands to the POS terminal operations and to the pinpad test
 * window. The constructor builds the helpers, which share the pinpad operations, the database and
 * the log.
 */
#include "card/card_commands.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "card/pinpad_test_window.h"
#include "util/user_dialogs.h"

namespace kvp::card {

// pos_ is declared before unrecorded_, so it is already built when it is handed to the review by
// reference.
CardCommands::CardCommands(PinpadOperations& ops, CardOperationJournal& journal, Database& db, Log& log,
                           UserDialogs& dialogs, PosTerminalCommands::PrintText print, QWidget* window)
    : pos_(ops, db, log, std::move(print)), test_(ops, db, log), unrecorded_(journal, pos_, log, dialogs),
      dialogs_(dialogs), window_(window)
{
}

void CardCommands::install(CommandRegistry& c)
{
    c.bind(menu::PosCancel, [this] {
        // the RRN comes from the terminal's control tape: a cancellation never goes without one
        pos_.controlTape();
        const auto rrn = dialogs_.askText(QStringLiteral("Отмена операции"),
                                          QStringLiteral("Введите RRN отменяемой операции (с контрольной ленты терминала):"));
        // Cancelling the prompt or typing only blanks does nothing; otherwise the RRN goes to
        // manualCancel as typed, not trimmed.
        if (!rrn || rrn->trimmed().isEmpty())
            return;
        const int code = pos_.manualCancel(*rrn);
        // Only a nonzero result code is reported to the cashier; zero stays silent.
        if (code != 0)
            dialogs_.message(QStringLiteral("Операция не отменена (код ") + QString::number(code) + QStringLiteral(")."),
                             QStringLiteral("Отмена операции"), UserDialogs::Icon::Warning);
    });
    c.bind(menu::PosXReport, [this] { pos_.xReport(); });
    c.bind(menu::PosZReport, [this] { pos_.zReport(); });
    c.bind(menu::PinpadTest, [this] {
        // The test window is modal and lives only for the exec() call.
        PinpadTestWindow w(test_, dialogs_, window_);
        w.exec();
    });
}

} // namespace kvp::card
