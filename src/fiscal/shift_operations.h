#pragma once
#include "base/register_session.h"
#include "base/shift_rows.h"
#include "db/db_error.h"
#include "fiscal/fiscal_reconciliation.h"
#include "fiscal/register_totals.h"
#include "fiscal/shift_peers.h"
#include "util/money.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include "fiscal/namespaces.h"

namespace kvp::base {
class Notices;
struct WorkingState;
}

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class Clock;
class Log;
class UserDialogs;
}

namespace kvp::fiscal {

class FiscalPrinter;
class FiscalRegisterSession;

// The cashier's shift on the register and in the database, and the cash-desk commands around it:
// opening and closing, collection, X report, the register totals, the correction receipt and the
// fiscal storage reports. Headless: questions and messages go through UserDialogs, waits through the
// Clock; the rest of the program hears of every change through the notices (the lists, the status line,
// the central server's copy of a closed shift). Works in the one working state: cur_oper_nom, cur_podr,
// cur_smena_nom (set by opening, kept by closing for the documents), pinpad and the register's settings.
class ShiftOperationsService : public ShiftOperations {
public:
    ShiftOperationsService(FiscalRegisterSession& reg, Database& db, DbUtils& utils, WorkingState& ws, Log& log,
                           Clock& clock, UserDialogs& dialogs, Notices& notices);
    ~ShiftOperationsService() override;

    // The register's printer layer of the configured device kind.
    FiscalPrinter* printer() const;
    // The register's operation journal and its reconciliation (start-up, shift close, before a retry).
    FiscalReconciliation& reconciliation() { return reconciliation_; }
    DeviceJournal& journal() { return reconciliation_.journal(); }

    // --- peers
    // The pinpad's Z report at close (no pinpad layer: it fails and the shift closes without its text).
    void setPinpad(PinpadReports* pinpad) { pinpad_ = pinpad ? pinpad : &no_pinpad_; }
    // The cash certificate on the receipt printer after a Windows-printer close (none: nothing printed).
    void setCashCertificate(CashCertificatePrinter* printer) { cash_certificate_ = printer; }

    // Opens the register's shift and a new database shift, made cur_smena_nom. False when the register
    // failed and the cashier chose to end the program (no shift is created then).
    bool OpenSession() override;
    // Closes the register's shift (Z report) and the database shift. False when the register refused:
    // the database shift stays open.
    bool CloseSession() override;
    // "Инкассация": takes the shift's cash out of the register and splits the database shift. False when
    // there is nothing to collect, the cashier declined, another workstation holds the cashier's row or the
    // register refused (the database is unchanged then).
    bool collection();
    // "Отчет без гашения."; the device code (0 for devices without the report).
    int x_report();
    // "Отчет на экран": the register's totals as lines of the output window (Prim, ATOL, Shtrih fiscal),
    // or nothing when the device has no totals to show (the window opens with what it holds). `show` shows the window modally;
    // the status refresh follows.
    void register_totals(const std::function<void(const std::optional<QStringList>& lines)>& show);
    std::optional<QStringList> read_register_totals();
    // The correction receipt of `type` (0 sale, 1 purchase, 2 sale return, 3 purchase return). Returns the
    // device code: 0 printed or nothing to print on this device.
    int print_correction_receipt(int type, Money amount);
    // The correction amount as typed: empty is 0, either decimal separator, cut (not rounded) to whole
    // kopecks; nothing for a text that is not a number.
    static std::optional<Money> correction_amount(const QString& text);
    // The lines the output window shows for the two fiscal storage reports.
    QStringList calculation_state_report();
    QStringList unconfirmed_documents_report();

    // --- the database half
    // The shift a close closes: OPERATOR.SMENA_NOM, else the cashier's open shift in cur_podr.
    QString shiftToClose();
    // Raises when the shift is still open (a close is reported only when done).
    void closedOrThrow(const QString& nom);
    // A new shift row for cur_oper_nom in cur_podr, made the cashier's and cur_smena_nom; false on a
    // database error (nothing is stored then).
    bool openRow();
    bool OpenDatabaseShift() override;
    bool CloseDatabaseShift(const QString& smena_nom, const QString& oper_nom) override;
    // Closes the cashier's open shift (OPERATOR.SMENA_NOM) with the pinpad text; false on a database error.
    bool closeRow(const QString& cheque);
    // Closes the cashier's open shift and opens the next one in one transaction (collection).
    bool splitRow();

    static constexpr const char* kNothingToCollect = "Нет наличных для инкассации: в смене не принято ни одного платежа.";
    static constexpr const char* kAmountChanged =
        "Сумма инкассации изменилась на другом рабочем месте, выполните инкассацию еще раз.";
    static constexpr const char* kCollectionNotWritten =
        "Инкассация выполнена на ФР, но не записана в базу данных; она будет записана при следующей проверке. "
        "Повторять инкассацию не нужно.";
    static constexpr int kAfterClosePauseMs = 1000;

private:
    void log(const QString& text);
    // A journal intent of the register committed before it acts; nothing (and the cashier is told) when
    // the database cannot record it: the device is not asked then.
    std::optional<qint64> intent(const QString& kind, Money amount, const QString& ref, int num_before,
                                 std::optional<Money> cash_before = std::nullopt);
    void outcome(qint64 id, DeviceOutcome::State state, int code, const QString& note = QString());
    void dbFailure(const QString& log_prefix, const QString& sentence, const DbError& e);
    // The database half of a collection or a close in `tr` (no commit).
    QString splitIn(const QString& old);
    void closeIn(const QString& nom, const QString& cheque);
    void refresh(bool force_open, bool printer_shift_state);
    void listsChanged();
    // The register's shift totals at an edge of a database shift (fiscal registers only): read now, and
    // kept in `tr` as the end of `ends` and the beginning of `begins`; a failed read is kept as unknown and
    // a failed write is only logged: neither stops the operation around it.
    std::optional<RegisterTotals> readTotals(QString& why, bool beginning);
    void keepTotals(Transaction& tr, std::optional<qint64> op, const QString& ends, const QString& begins,
                    const std::optional<RegisterTotals>& totals, const QString& why);
    void keepBeginning(const QString& nom);

    FiscalRegisterSession& reg_;
    Database& db_;
    DbUtils& utils_;
    ShiftRows rows_;
    WorkingState& ws_;
    Notices& notices_;
    Log& log_;
    Clock& clock_;
    UserDialogs& dialogs_;
    NoPinpad no_pinpad_;
    PinpadReports* pinpad_ = &no_pinpad_;
    CashCertificatePrinter* cash_certificate_ = nullptr;
    FiscalReconciliation reconciliation_;
};

} // namespace kvp::fiscal
