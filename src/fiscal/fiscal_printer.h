#pragma once
#include "fiscal/fiscal_drivers.h"
#include "base/register_session.h"
#include "base/working_state.h"
#include "fiscal/page_printer.h"
#include "fiscal/register_totals.h"
#include "util/money.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include "fiscal/namespaces.h"

namespace kvp::util {
class Clock;
class Log;
class UserDialogs;
}

namespace kvp::fiscal {

// One receipt as the payment code hands it over.
struct ReceiptData {
    QString text;        // FR.TXT
    QString amount;      // decimal text, "." or ","
    QString commission;  // decimal text
    QString uid;         // payment identifier, printed on Prim slip copies
    QString email;       // buyer's e-mail or empty
    bool last = true;    // last receipt of the visit
    QString note;        // non-empty on a cancellation
    bool card = false;   // paid by bank card
    int department = 0;  // SERVICE.DEPARTMENT
    double vat_rate = 0; // SERVICE.NDS, 0 = none
    QString check2;      // SERVICE.CHECK2: "1" slip copy, "2" separate commission receipt, "3" both
    bool receipt_mode = true; // SERVICE.RCPT = "1": receipt tape; false: slip document
    int doc_type = 0;    // 0 sale, 2 return
    // Of a group with a separate commission receipt (CHECK2 "2"/"3" on a Shtrih register): the whole group,
    // the payment's receipt only, or the commission receipt only (each is an operation of its own).
    enum class Part { Group, Payment, Commission };
    Part part = Part::Group;
};

// What became of a receipt or another fiscal document on the device.
//   NotRegistered: nothing was registered (the device refused, or an open receipt was cancelled): safe to
//                  print again.
//   Registered:    the fiscal part is done (the money is on the device), even when a later step (the copy,
//                  the cut, the feed, the commission receipt, the e-mail) failed: never print it again.
//   Unknown:       the device stopped answering after the point of no return; the journal's reconciliation
//                  finds out later from the device's counters.
// On devices without a fiscal part, Registered means printed and NotRegistered not printed.
struct PrintOutcome {
    enum class State { NotRegistered, Registered, Unknown };
    State state = State::NotRegistered;
    int code = 0;             // the device's last code (10 after a driver exception, never 0 after a failure)
    int number = -1;          // the device's receipt number after the document; -1 when it could not be read
    bool complete = true;     // every later step succeeded as well
    bool skipped = false;     // nothing was sent: a register not connected, a return on a plain Prim
    bool registered() const { return state == State::Registered; }
    // The error flag the callers store (FR.ERR): 0 printed without an error, 1 otherwise.
    int error() const { return skipped || (state == State::Registered && complete) ? 0 : 1; }
    // "0" not registered, "1" registered, "2" unknown: stored beside FR.ERR.
    QString stateText() const;
};

// The register's own account of its last fiscal receipt, as far as its driver gives one: the Prim library
// gives the number, the type, the total and the time; the ATOL and Shtrih drivers the number only.
struct LastDocument {
    int number = -1;             // -1: the register did not answer
    int type = -1;               // 0 sale, 2 return; -1 not told
    std::optional<Money> total;
    QDateTime at;                // invalid: not told
    bool answered() const { return number >= 0; }
    // "№12, продажа 102,00, 11:05" with what is known (the day too when it is not `day`).
    QString text(const QDate& day) const;
};

// Receipts and plain documents on the configured device, and the connection to the register.
// Callers connect (fr_connect) before printing and disconnect (fr_disconnect) after. No failure stops
// the caller: results come back as codes and every step is written to the daily log.
class FiscalPrinter {
public:
    // Reads the register, printer and cashier settings and the register's state from the working state.
    FiscalPrinter(WorkingState& ws, FiscalDrivers drivers, Log& log, Clock& clock, UserDialogs& dialogs);

    WorkingState& settings() { return ws_; }
    WorkingState& state() { return ws_; }
    PrimLibrary* prim() { return drivers_.prim.get(); }
    AtolDriver* atol() { return drivers_.atol.get(); }
    ShtrihDriver* shtrih() { return drivers_.shtrih.get(); }
    FiscalDrivers& drivers() { return drivers_; }
    PagePrinter& pagePrinter() { return page_printer_; }

    // 0 = connected. A given password replaces fr_password on ATOL and Shtrih.
    int fr_connect(const QString& password = QString());
    void fr_disconnect();

    // The lines of a plain document (empty lines are skipped), for print_text.
    QStringList document_lines;
    // The payment's extra receipt lines (FR.TXT1), printed after the cashier line.
    QStringList receipt_extra_lines;

    // Prints document_lines; fixed_font matters on the page printer only. Returns the last device code.
    int print_text(bool fixed_font);

    // Prints one receipt and tells what became of it; this is the one way every caller prints a receipt.
    PrintOutcome print(const ReceiptData& r);
    // Whether `r` prints its commission as a fiscal receipt of its own on this register (a commission of
    // 0,00 never makes a receipt).
    bool separateCommission(const ReceiptData& r) const;
    // Characters per line of the registers' receipt tape.
    static constexpr int kRegisterLineWidth = 48;
    // The receipt with its text broken at word boundaries to the device's line (the register's, or
    // check_width on a Windows printer).
    ReceiptData withWrappedText(const ReceiptData& r) const;
    // Returns the error flag (0 printed, 1 failed); `code` gets the last device code.
    int print_receipt(const ReceiptData& r, int& code);
    int print_receipt(const QString& text, const QString& amount, const QString& commission, const QString& uid,
                      const QString& email, bool last, const QString& note, bool card, int department, double vat_rate,
                      const QString& check2, bool receipt_mode, int doc_type, int& code);

    // The slip copy of an earlier receipt again; returns the last device code (also in `code`).
    int reprint_slip(const QString& text, const QString& amount, const QString& commission, const QString& uid,
                     bool slip_copy, int& code, bool receipt_mode);

    // Shtrih: reads ECRMode (after GetECRStatus) every 200 ms until `done` says so, at most 30 seconds;
    // each mode read is logged with log_prefix unless it is empty. Returns the last mode.
    int wait_ecr_mode(const std::function<bool(int)>& done, const QString& log_prefix);
    // Shtrih: waits for a mode ready for a new document (2, 4, 7, 9).
    int wait_ready(const QString& log_prefix = QStringLiteral("Статус ФР: "));
    static bool ready_mode(int mode) { return mode == 2 || mode == 4 || mode == 7 || mode == 9; }

    // The device's number of the last fiscal receipt (Prim: GetNumbers field 2, ATOL: CheckNumber,
    // Shtrih: ReceiptNumber after GetECRStatus); -1 on other kinds or when the device does not answer.
    int receipt_number();
    // The register's last fiscal receipt (Prim: GetNumbers fields 2 and 8 to 11; ATOL: CheckNumber; Shtrih:
    // ReceiptNumber after GetECRStatus).
    LastDocument last_document();
    // The cash in the drawer as the device counts it (ATOL register 10, Shtrih register 241); nothing on
    // other kinds or when the device does not answer.
    std::optional<Money> cash_in_drawer();
    // The totals of the register's open shift (Prim: GetMony fields 5 and 6; ATOL: register 12 of sales and 1
    // of returns by cash and card, register 10; Shtrih fiscal: cash registers 193, 205, 195, 207, the payouts
    // 243 and the drawer 241); nothing on other kinds or when a read fails, and `why` says what failed.
    std::optional<RegisterTotals> shift_totals(QString* why = nullptr);
    // Cancels a receipt the device holds open (left by a failure or a crash); true when one was cancelled.
    // ATOL: Resetmode follows in every case.
    bool cancel_open_receipt();

    // The register's shift as the driver reports it (for the status refresh): open and over 24 hours.
    using ShiftState = RegisterShiftState;
    ShiftState register_shift_state(bool force_open, bool printer_shift_state);

    // How amounts are printed: two decimals, no thousands separator.
    static QString amount_text(Money m);
    // The VAT contained in an amount at rate_percent (> 0): amount - amount / (1 + rate / 100), the quotient
    // rounded half up to kopecks, computed exactly.
    static Money vatOf(Money amount, double rate_percent);
    // One line of a plain document cut for a device of `width` columns; a line feed is an ordinary
    // character when lf_is_char, else it is dropped.
    static QStringList wrap_line(const QString& line, int width, bool lf_is_char);

    static constexpr int kWaitLimitMs = 30000;
    static constexpr int kWaitStepMs = 200;

private:
    struct Prepared {
        Money amount, commission, total, vat;
        bool has_vat = false;
        bool commission_separate = false;
        bool slip_copy = false;
        qint64 total_kop = 0;
        QString date_time, date6;
    };
    void log(const QString& text);
    QString num(int code) const { return QString::number(code); }
    QString cashierLine() const;
    QString vatLine(const Prepared& p) const;
    QStringList extraLines() const;
    QStringList plainReceiptLines(const ReceiptData& r, const Prepared& p) const;
    QString describe(const std::exception& e) const;

    // Page printer and port file.
    bool writePortFile(const QStringList& lines, QString* error);
    bool printPage(const QStringList& lines, bool fixed_font, QString* error);
    void portFileReceipt(const ReceiptData& r, const Prepared& p, int& error);
    void pageReceipt(const ReceiptData& r, const Prepared& p, int& error);

    // A failure between opening and closing a fiscal receipt: the receipt is cancelled when it reached the
    // device (number moved: registered after all), the outcome says which.
    void settleFailure(PrintOutcome& o, int before, bool past_close);
    // Takes the closing call's answer `code` into `o`: 0 registers the receipt, any other code is settled
    // with the register's receipt counter as settleFailure does past the close.
    void settleClose(PrintOutcome& o, int code, int before);
    // A driver exception during a receipt: logged, then the receipt is settled as above (a registered one
    // only loses its completeness).
    void settleException(PrintOutcome& o, const std::exception& e, int before, bool past_close);
    // 1 a receipt is open on the device, 0 none, -1 the device does not say.
    int receiptOpenOnDevice();
    // Cancels the receipt the device holds open, as it stands (ATOL: in the current mode).
    bool cancelOpen();

    // Prim.
    void primFiscal(const ReceiptData& r, const Prepared& p, PrintOutcome& o);
    void primPlainReceipt(const ReceiptData& r, const Prepared& p, int& code, int& error);
    void primSlipCopy(const QString& text, Money amount, const QString& uid, const QString& date6);
    int primNoTape(int code);

    // ATOL.
    int atolLine(const QString& text);
    void atolFiscal(const ReceiptData& r, const Prepared& p, PrintOutcome& o);
    void atolPlain(const ReceiptData& r, const Prepared& p, int& code, int& error);

    // Shtrih.
    int shtrihLine(const QString& text, const QString& log_prefix = QString());
    int retryBusy(const std::function<int()>& call, const QString& log_prefix);
    void shtrihPayment(Money sum, bool card);
    void shtrihCloseAndFeed(bool log_pause, int& code, int& error);
    void shtrihFinish(bool log_pause);
    void shtrihFinishUnanswered(PrintOutcome& o);
    void shtrihFeedCut();
    void shtrihPlain(const ReceiptData& r, const Prepared& p, int& code, int& error);
    int shtrihFillSlip(const ReceiptData& r, const Prepared& p, int& code);
    void shtrihFiscal(const ReceiptData& r, const Prepared& p, PrintOutcome& o);
    // The separate commission receipt as a fiscal receipt of its own, with the outcome of its own.
    void shtrihCommission(const ReceiptData& r, const Prepared& p, PrintOutcome& o);
    void shtrihFiscalSlip(const ReceiptData& r, const Prepared& p, PrintOutcome& o);

    WorkingState& ws_;
    FiscalDrivers drivers_;
    Log& log_;
    Clock& clock_;
    UserDialogs& dialogs_;
    PagePrinter page_printer_;
};

} // namespace kvp::fiscal
