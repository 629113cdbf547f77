/*
 * Drives the configured register kind to connect, print free text and payment receipts, reprint
 * slip copies, and read counters, totals and shift state. The kinds are Prim, ATOL and Shtrih,
 * each fiscal or plain, plus a Windows printer or a port file. print parses the amounts into a
 * Prepared set of figures, then dispatches on ws_.fr_driver to one routine per kind. The fiscal
 * routines note the receipt counter first; on a refusal or exception, settleFailure, settleClose
 * and settleException use the counter and the open-receipt state to mark the receipt Registered,
 * NotRegistered or Unknown. Driver exceptions are caught, logged through describe and reported as
 * code 10.
 */
#include "fiscal/fiscal_printer.h"
#include "fiscal/driver_error.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/text.h"
#include "util/user_dialogs.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

namespace {
const QString kInsertSlip = QStringLiteral("Вставьте подкладной документ и нажмите ОК.");
const QString kInsertTape = QStringLiteral("Вставьте чековую или журнальную ленту и нажмите ок");
// The plain labels are all padded to 11 characters, as is kBlank11, so the amounts after them line
// up; the two ATOL labels are padded to 13 characters and include a colon.
const QString kAmountLabel = QStringLiteral("Сумм.плат  ");
const QString kCommissionLabel = QStringLiteral("Комиссия   ");
const QString kTotalLabel = QStringLiteral("Итого      ");
const QString kVatLabel = QStringLiteral("НДС        ");
const QString kAtolAmountLabel = QStringLiteral("Сумм. плат.: ");
const QString kAtolCommissionLabel = QStringLiteral("Комиссия   : ");
const QString kBlank11 = QString(11, QLatin1Char(' '));
// The code reported for every caught driver exception and for a kind whose driver object is
// missing.
constexpr int kDriverErrorCode = 10;
} // namespace

FiscalPrinter::FiscalPrinter(WorkingState& ws, FiscalDrivers drivers, Log& log, Clock& clock, UserDialogs& dialogs)
    : ws_(ws), drivers_(std::move(drivers)), log_(log), clock_(clock), dialogs_(dialogs)
{
    // With a work folder set, the page printer is given that folder's fr_emul subfolder, where the
    // emulators keep their files.
    if (!ws_.work_folder.isEmpty())
        page_printer_.setFallbackFolder(QDir(ws_.work_folder).filePath(QStringLiteral("fr_emul")));
}

void FiscalPrinter::log(const QString& text) { log_.writelog(text); }

QString FiscalPrinter::describe(const std::exception& e) const
{
    // DriverError keeps its QString message; any other exception's what() is read as UTF-8.
    if (auto* d = dynamic_cast<const DriverError*>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

QString FiscalPrinter::amount_text(Money m) { return m.text(QLatin1Char('.')); }

// Breaks a line into tape pieces: CR ends the current piece, so "\r\r" yields an empty piece. LF
// is dropped unless lf_is_char keeps it as an ordinary character that counts toward the width.
// Long text is split into pieces by width, and a trailing empty piece is not emitted.
QStringList FiscalPrinter::wrap_line(const QString& line, int width, bool lf_is_char)
{
    QStringList pieces;
    QString piece;
    for (QChar c : line) {
        if (c == QLatin1Char('\r')) {
            pieces << piece;
            piece.clear();
            continue;
        }
        if (c == QLatin1Char('\n') && !lf_is_char)
            continue;
        if (piece.size() <= width)
            piece += c;
        else {
            pieces << piece;
            piece = c;
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

QString FiscalPrinter::cashierLine() const { return QStringLiteral("Кассир: ") + ws_.cur_oper_name; }

QString FiscalPrinter::vatLine(const Prepared& p) const { return kVatLabel + amount_text(p.vat); }

Money FiscalPrinter::vatOf(Money amount, double rate_percent)
{
    // amount - amount / (1 + rate / 100), the quotient rounded half up to kopecks, all in integers: the rate
    // is taken as the decimal it is written as (20, 18, 9.09) with eight places.
    constexpr int kScale = 8;
    const auto rate = decimal_scaled(shortest_decimal(rate_percent), kScale);
    // When decimal_scaled gives no value, or a value of zero or less, the VAT is zero.
    if (!rate || *rate <= 0)
        return Money();
    const __int128 hundred = static_cast<__int128>(100) * power_of_ten(kScale);
    // Example at 20%: rate is 2,000,000,000 and hundred is 10,000,000,000, so 120.00 (12000
    // kopecks) gives net 12000 × 10^10 / (1.2 × 10^10) = 10000 and VAT 20.00. At 18%, 100.00 gives
    // 10000 × 100 / 118 ≈ 8474.58, rounded to 8475, so VAT is 15.25. The __int128 product keeps
    // large kopeck amounts from overflowing once multiplied by 10^10.
    const qint64 net = div_round_half_away(static_cast<__int128>(amount.kopecks()) * hundred, hundred + *rate);
    return amount - Money::fromKopecks(net);
}

ReceiptData FiscalPrinter::withWrappedText(const ReceiptData& r) const
{
    // a register cuts a long line at its width wherever it falls: the text is broken at blanks first
    ReceiptData wrapped = r;
    // (the fiscal Prim prints the text after its tag "<1030>")
    const int d = ws_.fr_driver;
    wrapped.text = word_wrap(r.text, is_win_printer(d) ? ws_.check_width : kRegisterLineWidth, d == FrPrim ? 6 : 0);
    return wrapped;
}

QStringList FiscalPrinter::extraLines() const
{
    // Empty extra lines are dropped, so they print no blank lines and, on the Prim, take no form
    // rows.
    QStringList out;
    for (const QString& l : receipt_extra_lines)
        if (!l.isEmpty())
            out << l;
    return out;
}

// ---------------------------------------------------------------- connection

int FiscalPrinter::fr_connect(const QString& password)
{
    // Returns 0 when the register is ready. Otherwise it returns the driver's code, or 10 when a
    // call raised or the kind's driver object is missing.
    int result = 0;
    const int d = ws_.fr_driver;
    if (is_prim(d) && prim()) {
        try {
            const int open = prim()->OpenDLLPlus(ws_.cur_oper_name, ws_.fr_password, ws_.fr_port,
                                                 ws_.fr_speed, 0);
            log(QStringLiteral("Открытие соединения с фр прим ") + ws_.cur_oper_name + QStringLiteral(", ")
                + ws_.fr_password + QStringLiteral(", ") + ws_.fr_port + QStringLiteral(", ") + ws_.fr_speed
                + QStringLiteral(", результат: ") + num(open));
            // The session's answer, not the library opening's, becomes the result.
            result = prim()->StartSeans();
            log(QStringLiteral("Startseans фр прим, результат: ") + num(result));
            // The library is closed again only when it opened (open 0) and the session failed with
            // a code other than ShiftOld or Ready178. ShiftOld is still returned, with the
            // connection left open.
            if (result != 0 && result != prim_codes::ShiftOld && result != prim_codes::Ready178 && open == 0)
                prim()->CloseDLL();
            // 178 is the library's other way of saying "ready".
            if (result == prim_codes::Ready178)
                result = 0;
        } catch (const std::exception& e) {
            log(QStringLiteral("Открытие соединения с фр прим, ошибка: ") + describe(e));
            result = kDriverErrorCode;
        }
    } else if (is_atol(d) && atol()) {
        try {
            atol()->put_DeviceEnabled(true);
            // A password passed in wins over the configured fr_password; the status read after
            // enabling the device is the result.
            atol()->put_DefaultPassword(password.isEmpty() ? ws_.fr_password : password);
            result = atol()->GetStatus();
            log(QStringLiteral("Открытие соединения с фр штрих, результат: ") + num(result));
        } catch (const std::exception& e) {
            log(QStringLiteral("Открытие соединения с фр штрих, ошибка: ") + describe(e));
            result = kDriverErrorCode;
        }
    } else if (is_shtrih(d) && shtrih()) {
        try {
            shtrih()->put_Password(password.isEmpty() ? ws_.fr_password : password);
            bool ok = false;
            // A plain number such as "3" is taken as it is.
            int port = ws_.fr_port.trimmed().toInt(&ok);
            if (!ok) // "COM3" names port 3
                port = QString(ws_.fr_port).remove(QRegularExpression(QStringLiteral("[^0-9]"))).toInt();
            shtrih()->put_ComNumber(port);
            const int c = shtrih()->Connect();
            log(QStringLiteral("Подключение к фр штрих, результат: ") + num(c));
            // Connect's own code is only logged; the result is the status read afterwards.
            result = shtrih()->GetECRStatus();
        } catch (const std::exception& e) {
            log(QStringLiteral("Открытие соединения с фр штрих, ошибка: ") + describe(e));
            result = kDriverErrorCode;
        }
    } else if (d != FrWinPrinter) {
        // The Windows printer kind skips this branch and keeps result 0; every other kind without
        // a driver object fails.
        result = kDriverErrorCode; // no driver object
    }
    // A receipt the device still holds open (the program stopped in the middle of one) would block every
    // later document: it is cancelled now, nothing of it was registered.
    if ((result == 0 || (is_prim(d) && result == prim_codes::ShiftOld)) && is_fiscal(d)
        && cancel_open_receipt())
        log(QStringLiteral("Незакрытый чек на ФР отменен."));
    log(QStringLiteral("Выход из функции ") + num(result));
    return result;
}

void FiscalPrinter::fr_disconnect()
{
    // Only a connection marked as made is closed, and the Windows printer has none to close;
    // driver errors here are logged and swallowed.
    if (!ws_.fr_connected)
        return;
    const int d = ws_.fr_driver;
    if (d == FrWinPrinter)
        return;
    log(QStringLiteral("Отключение от ФР."));
    try {
        if (is_prim(d) && prim())
            prim()->CloseDLL();
        else if (is_atol(d) && atol())
            atol()->put_DeviceEnabled(false);
        else if (is_shtrih(d) && shtrih())
            shtrih()->Disconnect();
    } catch (const std::exception& e) {
        log(QStringLiteral("Отключение от ФР, ошибка: ") + describe(e));
    }
}

// ---------------------------------------------------------------- outcome and open receipts

QString PrintOutcome::stateText() const
{
    // The outcome as a one-character code: 1 registered, 2 unknown, 0 not registered.
    switch (state) {
    case State::Registered: return QStringLiteral("1");
    case State::Unknown: return QStringLiteral("2");
    case State::NotRegistered: break;
    }
    return QStringLiteral("0");
}

// Returns the device's receipt counter, or -1 when it cannot be read. That happens on a refused
// status call, on a raised call, and for every kind other than the three fiscal ones.
int FiscalPrinter::receipt_number()
{
    const int d = ws_.fr_driver;
    try {
        if (d == FrPrim && prim()) {
            if (prim()->GetNumbers() != 0)
                return -1;
            return prim()->GetFldInt(2);
        }
        if (d == FrAtolFiscal && atol())
            return atol()->get_CheckNumber();
        if (d == FrShtrihFiscal && shtrih()) {
            if (shtrih()->GetECRStatus() != 0)
                return -1;
            return shtrih()->get_ReceiptNumber();
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("Чтение номера чека, ошибка: ") + describe(e));
    }
    return -1;
}

LastDocument FiscalPrinter::last_document()
{
    LastDocument doc;
    // Outside the fiscal Prim only the number is filled in; type, total and time are left as they
    // are.
    if (ws_.fr_driver != FrPrim || !prim()) {
        doc.number = receipt_number();
        return doc;
    }
    try {
        if (prim()->GetNumbers() != 0)
            return doc;
        doc.number = prim()->GetFldInt(2);
        // After GetNumbers the library holds the last document's fields, read here as 2 its
        // number, 8 its type, 9 its total in kopecks, 10 its day and 11 its time.
        const int type = prim()->GetFldInt(8);
        if (type != 0 && type != 2)
            return doc; // no receipt yet, or a type the library does not name
        doc.type = type;
        doc.total = Money::fromKopecks(prim()->GetFldInt(9));
        // The day comes as a number without leading zeros, so it is padded to six digits before
        // ddMMyy is read. Qt reads yy as a 1900s year, hence the hundred years added to any year
        // below 2000. The time is padded to four digits the same way, so 905 reads as 09:05.
        const QDate day = QDate::fromString(QStringLiteral("%1").arg(prim()->GetFldInt(10), 6, 10, QLatin1Char('0')),
                                            QStringLiteral("ddMMyy"));
        const QTime time = QTime::fromString(QStringLiteral("%1").arg(prim()->GetFldInt(11), 4, 10, QLatin1Char('0')),
                                             QStringLiteral("hhmm"));
        // A day or time that fails to parse leaves at as it was rather than setting a wrong
        // moment.
        if (day.isValid() && time.isValid())
            doc.at = QDateTime(day.year() < 2000 ? day.addYears(100) : day, time);
    } catch (const std::exception& e) {
        log(QStringLiteral("Чтение последнего документа, ошибка: ") + describe(e));
    }
    return doc;
}

QString LastDocument::text(const QDate& day) const
{
    // Builds "№57", adds ", продажа" or ", возврат" for types 0 and 2, and the total when known.
    // The time comes last: only hh:mm when the document is from day, the full date and time
    // otherwise.
    QString t = QStringLiteral("№") + QString::number(number);
    if (type == 0 || type == 2)
        t += type == 0 ? QStringLiteral(", продажа") : QStringLiteral(", возврат");
    if (total)
        t += QLatin1Char(' ') + total->toString();
    if (at.isValid())
        t += QStringLiteral(", ") + at.toString(at.date() == day ? QStringLiteral("hh:mm") : QStringLiteral("dd.MM.yyyy hh:mm"));
    return t;
}

std::optional<Money> FiscalPrinter::cash_in_drawer()
{
    const int d = ws_.fr_driver;
    try {
        // ATOL register 10 and Shtrih register 241 are the ones read as cash in the drawer. A
        // refused read, a raised call or any other kind gives no value.
        if (d == FrAtolFiscal && atol()) {
            atol()->put_RegisterNumber(10);
            if (atol()->GetRegister() != 0)
                return std::nullopt;
            return Money::fromDouble(atol()->get_Summ());
        }
        if (d == FrShtrihFiscal && shtrih()) {
            shtrih()->put_RegisterNumber(241);
            if (shtrih()->GetCashReg() != 0)
                return std::nullopt;
            return Money::fromDouble(shtrih()->get_ContentsOfCashRegister());
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("Чтение наличности в кассе, ошибка: ") + describe(e));
    }
    return std::nullopt;
}

std::optional<RegisterTotals> FiscalPrinter::shift_totals(QString* why)
{
    const int d = ws_.fr_driver;
    QString failed;
    // fail notes the step and its code, then returns false, which ends the && chains below at the
    // first refused read.
    const auto fail = [&](const QString& what, int code) {
        failed = what + QStringLiteral(", код ") + num(code);
        return false;
    };
    RegisterTotals t;
    try {
        if (d == FrPrim && prim()) {
            const int code = prim()->GetMony();
            if (code == 0) {
                t.sales = Money::fromKopecks(prim()->GetFldInt(5));
                t.returns = Money::fromKopecks(prim()->GetFldInt(6));
                return t;
            }
            fail(QStringLiteral("GetMony"), code);
        } else if (d == FrAtolFiscal && atol()) {
            AtolDriver* a = atol();
            // Each read selects a register by number, receipt type and close type. Type 1 is sale
            // and 2 is return; close 0 is cash and 3 is card, the same pairs atolFiscal opens and
            // closes receipts with.
            const auto reg = [&](int number, int check_type, int close, std::optional<Money>& into) {
                a->put_CheckType(check_type);
                a->put_TypeClose(close);
                a->put_OperationType(0);
                a->put_RegisterNumber(number);
                const int code = a->GetRegister();
                if (code != 0)
                    return fail(QStringLiteral("GetRegister ") + num(number), code);
                // Each optional is read once, so value_or just turns the first read into a value;
                // a refused read leaves it unset and returns false.
                into = into.value_or(Money()) + Money::fromDouble(a->get_Summ());
                return true;
            };
            std::optional<Money> sales_cash, returns_cash;
            // The chain stops at the first refusal, so later registers are not read and no totals
            // are returned.
            if (reg(12, 1, 0, sales_cash) && reg(12, 1, 3, t.sales_card) && reg(1, 2, 0, returns_cash)
                && reg(1, 2, 3, t.returns_card) && reg(10, 1, 0, t.cash)) {
                // Sales and returns are cash plus card; the chain above guarantees all four parts
                // were read. Example: 1500.00 cash and 300.00 card give sales of 1800.00.
                t.sales = *sales_cash + *t.sales_card;
                t.returns = *returns_cash + *t.returns_card;
                return t;
            }
        } else if (d == FrShtrihFiscal && shtrih()) {
            ShtrihDriver* s = shtrih();
            const auto reg = [&](int number, std::optional<Money>& into) {
                s->put_RegisterNumber(number);
                const int code = s->GetCashReg();
                if (code != 0)
                    return fail(QStringLiteral("GetCashReg ") + num(number), code);
                into = into.value_or(Money()) + Money::fromDouble(s->get_ContentsOfCashRegister());
                return true;
            };
            std::optional<Money> sales_cash, returns_cash;
            // Shtrih registers by number: 193 and 205 feed cash and card sales, 195 and 207 cash
            // and card returns, 243 payouts and 241 cash, as the target of each read shows.
            if (reg(193, sales_cash) && reg(205, t.sales_card) && reg(195, returns_cash) && reg(207, t.returns_card)
                && reg(243, t.payouts) && reg(241, t.cash)) {
                t.sales = *sales_cash + *t.sales_card;
                t.returns = *returns_cash + *t.returns_card;
                return t;
            }
        } else {
            // Any kind other than the three fiscal ones fails with this message.
            failed = QStringLiteral("регистратор не сообщает итогов смены");
        }
    } catch (const std::exception& e) {
        failed = describe(e);
    }
    // Every path that gets here failed: the reason is logged and, when why is given, handed back.
    log(QStringLiteral("Чтение итогов смены ФР, ошибка: ") + failed);
    if (why)
        *why = failed;
    return std::nullopt;
}

// 1 when a receipt is open on the device, 0 when none is, -1 when that cannot be told.
int FiscalPrinter::receiptOpenOnDevice()
{
    const int d = ws_.fr_driver;
    try {
        if (d == FrPrim && prim()) {
            if (prim()->GetNumbers() != 0)
                return -1;
            // Prim: field 3 after GetNumbers is non-zero while a document is open.
            return prim()->GetFldInt(3) != 0 ? 1 : 0;
        }
        if (d == FrAtolFiscal && atol())
            return atol()->get_CheckState() != 0 ? 1 : 0;
        if (d == FrShtrihFiscal && shtrih()) {
            if (shtrih()->GetECRStatus() != 0)
                return -1;
            // Shtrih: ECR mode 8 is taken as an open receipt, the same mode shtrihCloseAndFeed
            // waits for before closing.
            return shtrih()->get_ECRMode() == 8 ? 1 : 0;
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("Состояние чека, ошибка: ") + describe(e));
    }
    return -1;
}

bool FiscalPrinter::cancelOpen()
{
    const int d = ws_.fr_driver;
    int code = -1;
    try {
        // Only a receipt known to be open is cancelled; an unknown state (-1) cancels nothing.
        if (receiptOpenOnDevice() != 1)
            return false;
        if (d == FrPrim && prim())
            code = prim()->CancelFiscalDoc();
        else if (d == FrAtolFiscal && atol())
            code = atol()->CancelCheck();
        else if (d == FrShtrihFiscal && shtrih())
            code = shtrih()->CancelCheck();
    } catch (const std::exception& e) {
        log(QStringLiteral("Отмена чека, ошибка: ") + describe(e));
        return false;
    }
    // A kind with no cancel call logs code -1 and returns false.
    log(QStringLiteral("Отмена открытого чека, результат: ") + num(code));
    return code == 0;
}

bool FiscalPrinter::cancel_open_receipt()
{
    if (ws_.fr_driver != FrAtolFiscal || !atol())
        return cancelOpen();
    // ATOL: the cancellation runs in the registration mode, and Resetmode ends it in every case
    bool cancelled = false;
    try {
        // With nothing open the register is not put into registration mode at all, and this early
        // return skips Resetmode.
        if (atol()->get_CheckState() == 0)
            return false;
        // Mode 1 is the mode atolFiscal also sets before a receipt; the cancellation is made while
        // in it.
        atol()->put_Mode(1);
        atol()->SetMode();
        cancelled = cancelOpen();
    } catch (const std::exception& e) {
        log(QStringLiteral("Отмена чека, ошибка: ") + describe(e));
    }
    try {
        atol()->Resetmode();
    } catch (const std::exception& e) {
        log(QStringLiteral("Отмена чека, ошибка: ") + describe(e));
    }
    return cancelled;
}

// Decides a failed receipt's state. Before the close (past_close false), any open receipt is
// cancelled and nothing counts as registered. After the close, the device counter is compared with
// before.
void FiscalPrinter::settleFailure(PrintOutcome& o, int before, bool past_close)
{
    if (past_close) {
        // the closing call was made: only the device's counter tells whether the receipt got through
        const int now = receipt_number();
        // Example: the counter read 41 before the receipt and 42 now, so the receipt got through.
        // It counts as registered with number 42, but incomplete, since its close was not answered
        // cleanly.
        if (before >= 0 && now > before) {
            log(QStringLiteral("Чек зарегистрирован на ФР, номер ") + num(now));
            o.state = PrintOutcome::State::Registered;
            o.complete = false;
            o.number = now;
            return;
        }
        if (before < 0 || now < 0) {
            // no counter to compare: a receipt still open was not closed; otherwise nobody knows yet
            const int open = receiptOpenOnDevice();
            if (open == 1) {
                cancelOpen();
                o.state = PrintOutcome::State::NotRegistered;
            } else {
                log(QStringLiteral("Результат печати чека неизвестен."));
                o.state = PrintOutcome::State::Unknown;
            }
            return;
        }
    }
    // Reached before the closing call, or after it with both counters read and unchanged: any open
    // receipt is cancelled and nothing was registered.
    cancelOpen();
    o.state = PrintOutcome::State::NotRegistered;
}

void FiscalPrinter::settleClose(PrintOutcome& o, int code, int before)
{
    // A close answered with 0 is registered; any other code goes to the counter check as past the
    // close.
    o.code = code;
    if (code == 0)
        o.state = PrintOutcome::State::Registered;
    else
        settleFailure(o, before, true);
}

void FiscalPrinter::settleException(PrintOutcome& o, const std::exception& e, int before, bool past_close)
{
    log(QStringLiteral("Ошибка при печати: ") + describe(e));
    o.code = kDriverErrorCode;
    // Once a receipt is registered an exception cannot undo it: the outcome turns incomplete and
    // any document left open after it is cancelled.
    if (o.registered()) {
        o.complete = false;
        cancelOpen();
    } else {
        settleFailure(o, before, past_close);
    }
}

// ---------------------------------------------------------------- waits

int FiscalPrinter::wait_ecr_mode(const std::function<bool(int)>& done, const QString& log_prefix)
{
    // Polls GetECRStatus and ECRMode every kWaitStepMs until done accepts the mode or kWaitLimitMs
    // have passed. It returns the last mode either way, so a caller that cares must test the mode
    // itself. The status call's own code is ignored.
    const QDateTime start = clock_.now();
    for (;;) {
        shtrih()->GetECRStatus();
        const int mode = shtrih()->get_ECRMode();
        if (!log_prefix.isEmpty())
            log(log_prefix + num(mode));
        if (done(mode) || start.msecsTo(clock_.now()) >= kWaitLimitMs)
            return mode;
        clock_.sleep(kWaitStepMs);
    }
}

int FiscalPrinter::wait_ready(const QString& log_prefix) { return wait_ecr_mode(ready_mode, log_prefix); }

int FiscalPrinter::retryBusy(const std::function<int()>& call, const QString& log_prefix)
{
    // Repeats call while it answers Busy, sleeping kWaitStepMs between tries, until kWaitLimitMs
    // after the first try. The last code is returned and may still be Busy; every try is logged
    // when a prefix is given.
    const QDateTime start = clock_.now();
    int code = call();
    if (!log_prefix.isEmpty())
        log(log_prefix + num(code));
    while (code == shtrih_codes::Busy && start.msecsTo(clock_.now()) < kWaitLimitMs) {
        clock_.sleep(kWaitStepMs);
        code = call();
        if (!log_prefix.isEmpty())
            log(log_prefix + num(code));
    }
    return code;
}

FiscalPrinter::ShiftState FiscalPrinter::register_shift_state(bool force_open, bool printer_shift_state)
{
    ShiftState s;
    const int d = ws_.fr_driver;
    try {
        if (is_prim(d) && prim()) {
            int state = 0, second = 0;
            // Prim's shift state: any value above 0 is an open shift, and 1 is an open shift past
            // 24 hours.
            prim()->GetShiftState(state, second);
            s.open = state > 0;
            s.over24h = state == 1;
        } else if (is_atol(d) && atol()) {
            s.open = atol()->get_SessionOpened();
        } else if (is_shtrih(d) && shtrih()) {
            s.answered = shtrih()->GetECRStatus() == 0;
            const int mode = shtrih()->get_ECRMode();
            // Shtrih: every mode but 4 counts as an open shift, and force_open makes it open
            // regardless; mode 3 is read as over 24 hours. answered reflects only whether the
            // status call returned 0.
            s.open = force_open || mode != 4;
            s.over24h = mode == 3;
        } else if (d == FrWinPrinter) {
            // The Windows printer keeps no shift of its own; the caller's printer_shift_state is
            // reported as the shift state.
            s.open = printer_shift_state;
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("Состояние смены ФР, ошибка: ") + describe(e));
        // Any raised call reports the register as not answering, with the other fields as they
        // were.
        s.answered = false;
    }
    return s;
}

// ---------------------------------------------------------------- plain documents

bool FiscalPrinter::writePortFile(const QStringList& lines, QString* error)
{
    QFile f(ws_.lptport);
    // A file keeps what was printed before, as paper would; a device does not care.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = QStringLiteral("не удалось открыть ") + ws_.lptport + QStringLiteral(": ") + f.errorString();
        return false;
    }
    QByteArray out;
    for (const QString& l : lines) {
        // A "\f" entry becomes a bare form feed with no CR LF; every other line goes through
        // to_dos_text and ends with CR LF.
        if (l == QStringLiteral("\f"))
            out += '\f';
        else
            out += to_dos_text(l) + "\r\n";
    }
    // A short write counts as a failure, with the file's error text.
    if (f.write(out) != out.size()) {
        if (error)
            *error = QStringLiteral("ошибка записи в ") + ws_.lptport + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

bool FiscalPrinter::printPage(const QStringList& lines, bool fixed_font, QString* error)
{
    // The fixed font is Courier New two points below font_size, the other Arial at font_size,
    // neither below 1 point.
    QFont font = fixed_font ? QFont(QStringLiteral("Courier New"), std::max(1, ws_.font_size - 2))
                            : QFont(QStringLiteral("Arial"), std::max(1, ws_.font_size));
    if (fixed_font)
        font.setStyleHint(QFont::TypeWriter);
    QString target;
    // target receives where the page went and is only logged on success.
    const bool ok = page_printer_.print(ws_.prnname, lines, font, ws_.line_int, &target, error);
    if (ok)
        log(QStringLiteral("Печать на принтер ") + target);
    return ok;
}

int FiscalPrinter::print_text(bool fixed_font)
{
    int code = 0;
    const int d = ws_.fr_driver;
    // Empty document lines are dropped before printing on every kind.
    QStringList lines;
    for (const QString& l : document_lines)
        if (!l.isEmpty())
            lines << l;
    // the first refused step is the document's code: a later success does not hide it
    auto note = [&code](int c) {
        if (code == 0)
            code = c;
    };
    try {
        if (is_prim(d)) {
            if (!prim())
                return kDriverErrorCode;
            note(prim()->OpenFDoc());
            // PrintOEMCRLFDoc is given each line's length in CP1251 bytes, not in QChars.
            for (const QString& l : lines)
                note(prim()->PrintOEMCRLFDoc(l, static_cast<int>(cp1251::encode(l).size())));
            // A missing tape on closing asks for tape and then counts as success.
            note(primNoTape(prim()->CloseFDoc()));
            // The cut's code is noted too, but only counts when every earlier step returned 0.
            note(prim()->FreeDocCutPlus(8));
        } else if (d == FrWinPrinter) {
            QStringList pieces;
            // Lines are cut at check_width with LF kept as a character.
            for (const QString& l : lines)
                pieces += wrap_line(l, ws_.check_width, true);
            QString error;
            // An empty lptport prints a page. Otherwise the text is appended to that file,
            // followed by a dash rule and cut_shft blank lines.
            if (ws_.lptport.isEmpty()) {
                if (!printPage(pieces, fixed_font, &error)) {
                    log(QStringLiteral("Ошибка при печати: ") + error);
                    code = 1;
                }
            } else {
                pieces << QString(ws_.check_width, QLatin1Char('-'));
                for (int i = 0; i < ws_.cut_shft; ++i)
                    pieces << QString();
                if (!writePortFile(pieces, &error)) {
                    log(QStringLiteral("Ошибка при печати: ") + error);
                    code = 1;
                }
            }
        } else if (is_shtrih(d) && ws_.fr_connected && shtrih()) {
            // Shtrih and ATOL print only when connected; unconnected, nothing is printed and the
            // code stays 0.
            log(QStringLiteral("Печать распоряжения"));
            // The text goes to the receipt ribbon only.
            shtrih()->put_UseReceiptRibbon(true);
            shtrih()->put_UseJournalRibbon(false);
            shtrih()->put_UseSlipDocument(false);
            // Each line is cut with wrap_line at width 40, and each piece is printed, retried
            // while busy, and logged with its code.
            for (const QString& l : lines)
                for (const QString& piece : wrap_line(l, 40, false)) {
                    const int c = shtrihLine(piece);
                    note(c);
                    log(piece + QStringLiteral(", результат: ") + num(c));
                }
            shtrihFeedCut();
            note(shtrih()->OutputReceipt());
        } else if (is_atol(d) && ws_.fr_connected && atol()) {
            log(QStringLiteral("Печать распоряжения"));
            atol()->put_TextWrap(1);
            for (const QString& l : lines)
                for (const QString& piece : wrap_line(l, 40, false))
                    note(atolLine(piece));
            // cut_shft + 1 lines of four blanks feed the paper before the cut; their codes are not
            // noted.
            for (int i = 0; i < ws_.cut_shft + 1; ++i)
                atolLine(QStringLiteral("    "));
            const int cut = atol()->FullCut();
            note(cut);
            log(QStringLiteral("Отрезка: ") + num(cut));
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("Ошибка при печати: ") + describe(e));
        code = kDriverErrorCode;
    }
    return code;
}

// ---------------------------------------------------------------- receipts

int FiscalPrinter::print_receipt(const QString& text, const QString& amount, const QString& commission, const QString& uid,
                                 const QString& email, bool last, const QString& note, bool card, int department,
                                 double vat_rate, const QString& check2, bool receipt_mode, int doc_type, int& code)
{
    ReceiptData r;
    r.text = text;
    r.amount = amount;
    r.commission = commission;
    r.uid = uid;
    r.email = email;
    r.last = last;
    r.note = note;
    r.card = card;
    r.department = department;
    r.vat_rate = vat_rate;
    r.check2 = check2;
    r.receipt_mode = receipt_mode;
    r.doc_type = doc_type;
    return print_receipt(r, code);
}

namespace {
std::optional<Money> parseAmount(QString s)
{
    // s is a copy, so both tries edit it freely. First the point becomes a comma; if that fails,
    // every comma becomes a point. "12.50" is tried as "12,50", then as "12.50".
    if (auto m = Money::parse(s.replace(QLatin1Char('.'), QLatin1Char(','))))
        return m;
    return Money::parse(s.replace(QLatin1Char(','), QLatin1Char('.')));
}
} // namespace

int FiscalPrinter::print_receipt(const ReceiptData& r, int& code)
{
    const PrintOutcome o = print(r);
    // The outcome's code goes out through code; the return value is PrintOutcome::error.
    code = o.code;
    return o.error();
}

bool FiscalPrinter::separateCommission(const ReceiptData& r) const
{
    // True only for the Shtrih fiscal kind in receipt mode, with check2 "2" or "3" and a
    // commission that parses to a non-zero amount.
    if (ws_.fr_driver != FrShtrihFiscal || !r.receipt_mode)
        return false;
    if (r.check2 != QLatin1String("2") && r.check2 != QLatin1String("3"))
        return false;
    const auto commission = parseAmount(r.commission.trimmed().isEmpty() ? QStringLiteral("0") : r.commission);
    return commission && commission->kopecks() != 0;
}

PrintOutcome FiscalPrinter::print(const ReceiptData& given)
{
    // The text is wrapped first, so every kind below prints the wrapped form.
    const ReceiptData r = withWrappedText(given);
    PrintOutcome o;
    log(QStringLiteral("Email клиента: ") + r.email);
    Prepared p;
    // check2 carries two flags: "2" and "3" put the commission on its own receipt, and "1" and "3"
    // ask for a slip copy after the receipt.
    p.commission_separate = r.check2 == QLatin1String("2") || r.check2 == QLatin1String("3");
    p.slip_copy = r.check2 == QLatin1String("1") || r.check2 == QLatin1String("3");
    // A blank amount or commission counts as 0. An unreadable one stops the receipt before any
    // driver call, and the outcome stays at its defaults.
    const auto amount = parseAmount(r.amount.trimmed().isEmpty() ? QStringLiteral("0") : r.amount);
    const auto commission = parseAmount(r.commission.trimmed().isEmpty() ? QStringLiteral("0") : r.commission);
    if (!amount || !commission) {
        // A receipt with an amount nobody can read is not printed at all.
        log(QStringLiteral("Ошибка при печати: неверная сумма \"") + (amount ? r.commission : r.amount) + QLatin1Char('"'));
        return o;
    }
    p.amount = *amount;
    p.commission = *commission;
    // VAT is worked out only for a positive rate, and its line is printed only when has_vat is
    // set.
    if (r.vat_rate > 0) {
        p.has_vat = true;
        p.vat = vatOf(p.amount, r.vat_rate);
    }
    // Example: amount 100.00 and commission 2.50 give a total of 102.50; with the commission on
    // its own receipt the total is 100.00.
    p.total = p.commission_separate ? p.amount : p.amount + p.commission;
    p.total_kop = p.total.kopecks();
    const QDateTime now = clock_.now();
    p.date_time = now.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss"));
    // date_time is printed on receipts; date6 heads the slip copies.
    p.date6 = now.toString(QStringLiteral("ddMMyy"));

    const int d = ws_.fr_driver;
    const bool com = is_atol(d) || is_shtrih(d);
    if (com && !ws_.fr_connected) {
        // a register that did not answer at start-up: nothing is sent, and no error is shown for it
        o.skipped = true;
        return o;
    }
    // The fiscal Prim is not gated on fr_connected; its routine fails on its own when the library
    // object is missing.
    if (d == FrPrim) {
        primFiscal(r, p, o);
    } else if (d == FrAtolFiscal) {
        atolFiscal(r, p, o);
    } else if (d == FrShtrihFiscal) {
        // Shtrih fiscal prints a receipt in receipt mode and a fiscal slip document otherwise.
        if (r.receipt_mode)
            shtrihFiscal(r, p, o);
        else
            shtrihFiscalSlip(r, p, o);
    } else {
        // plain receipts: printed or not, nothing is registered
        int error = 0, code = 0;
        try {
            // The chain picks the plain routine by kind. The non-fiscal Prim skips returns,
            // leaving the outcome skipped and NotRegistered.
            if (d == FrWinPrinter && !ws_.lptport.isEmpty())
                portFileReceipt(r, p, error);
            else if (d == FrWinPrinter)
                pageReceipt(r, p, error);
            else if (d == FrPrimNf && r.doc_type != 2)
                primPlainReceipt(r, p, code, error);
            else if (d == FrPrimNf)
                o.skipped = true;
            else if (d == FrAtol)
                atolPlain(r, p, code, error);
            else if (d == FrShtrih)
                shtrihPlain(r, p, code, error);
        } catch (const std::exception& e) {
            log(QStringLiteral("Ошибка при печати: ") + describe(e));
            error = 1;
            code = kDriverErrorCode;
        }
        // A failed print with no driver code of its own reports 1.
        if (error != 0 && code == 0)
            code = 1;
        o.code = code;
        // The state here only tells whether the print went through; Registered means printed.
        o.state = error == 0 && !o.skipped ? PrintOutcome::State::Registered : PrintOutcome::State::NotRegistered;
    }
    return o;
}

QStringList FiscalPrinter::plainReceiptLines(const ReceiptData& r, const Prepared& p) const
{
    // Builds the plain receipt. The header comes first; then, except for a return with a note, the
    // text, amounts, VAT, total, time and cashier. The extra lines follow, and for a sale the
    // total once more.
    QStringList out;
    out << ws_.receipt_header;
    const bool ret = r.doc_type == 2;
    if (!ret || r.note.isEmpty()) {
        out << r.text << kAmountLabel + amount_text(p.amount) << kCommissionLabel + amount_text(p.commission);
        if (p.has_vat)
            out << vatLine(p);
        out << kTotalLabel + amount_text(p.total) << p.date_time << cashierLine();
    }
    out << extraLines();
    if (!ret)
        out << kTotalLabel + amount_text(p.total);
    return out;
}

void FiscalPrinter::portFileReceipt(const ReceiptData& r, const Prepared& p, int& error)
{
    QStringList lines = plainReceiptLines(r, p);
    lines << QString(ws_.check_width, QLatin1Char('-'));
    const bool ret = r.doc_type == 2;
    // A return or a receipt with last set gets cut_shft blank lines; only a last sale also gets a
    // form feed.
    if (ret || r.last) {
        for (int i = 0; i < ws_.cut_shft; ++i)
            lines << QString();
        if (!ret)
            lines << QStringLiteral("\f");
    }
    QString message;
    if (!writePortFile(lines, &message)) {
        log(QStringLiteral("Ошибка при печати: ") + message);
        error = 1;
    }
}

void FiscalPrinter::pageReceipt(const ReceiptData& r, const Prepared& p, int& error)
{
    QString message;
    if (!printPage(plainReceiptLines(r, p), false, &message)) {
        log(QStringLiteral("Ошибка при печати: ") + message);
        error = 1;
    }
}

// ---------------------------------------------------------------- Prim

int FiscalPrinter::primNoTape(int code)
{
    // Only NoTape is changed: the operator is asked to insert tape and the code becomes 0. Every
    // other code passes through.
    if (code != prim_codes::NoTape)
        return code;
    dialogs_.message(kInsertTape);
    return 0;
}

void FiscalPrinter::primFiscal(const ReceiptData& r, const Prepared& p, PrintOutcome& o)
{
    PrimLibrary* lib = prim();
    if (!lib) {
        o.code = kDriverErrorCode;
        return;
    }
    // The counter before the receipt lets the settle steps tell later whether a close went
    // through.
    const int before = receipt_number();
    bool past_close = false;
    try {
        log(QStringLiteral("Начало печати прим"));
        const bool slip = !r.receipt_mode;
        // A slip prints prim_hcopy copies; a receipt prints one.
        const int copies = slip ? ws_.prim_hcopy : 1;
        const int offs = ws_.prim_loffs;
        int code = lib->OpenFiscalDoc(r.doc_type, 0, 0, 1, copies, 1, offs, 3, 24, p.total_kop);
        log(QStringLiteral("openfiscaldoc ")
            + QStringList{num(r.doc_type), QStringLiteral("1"), num(ws_.prim_hcopy), num(offs), QString::number(p.total_kop)}
                  .join(QLatin1Char('|'))
            + QStringLiteral(" err=") + num(code));
        // A refused opening is settled as before the close: any open document is cancelled and
        // nothing counts as registered.
        if (code != 0) {
            o.code = code;
            settleFailure(o, before, false);
            return;
        }
        // the first refused step of the form: the document is cancelled, not printed half-made
        int refused = lib->AddPosField({9, 8, 1, 8, 1, 1, 7, 1, 1, 7, 12, 1, 1, 5, 1, 8, 13, 1, 6, 12, 1});
        // field keeps the first refused code in refused and returns its own code.
        auto field = [&](int row, int column, int flag, const QString& text) {
            const int c = lib->AddFreeField(row, column, 1, 1, flag, text);
            if (refused == 0)
                refused = c;
            return c;
        };

        struct Field {
            int row, column, flag;
            QString text;
        };
        QList<Field> fields = {{1, 1, 0, QStringLiteral("ИНН")},
                               {2, 1, 0, ws_.receipt_header},
                               {4, 1, 0, QStringLiteral("Сумм.плат")},
                               {4, 12, 1, r.amount},
                               {5, 1, 0, QStringLiteral("Комисс.")},
                               {5, 12, 1, r.commission}};
        // Only a slip carries the text as a free field on row 3; a receipt carries it only in the
        // <1030> tag below.
        if (slip)
            fields.append({3, 1, 1, r.text});
        fields.append({6, 1, 0, QStringLiteral("Итого:")});
        fields.append({8, 7, 0, QStringLiteral("КАСС:")});
        fields.append({9, 1, 0, QStringLiteral("Рег.№")});
        for (const Field& f : fields)
            field(f.row, f.column, f.flag, f.text);
        // A slip with more than one copy repeats every field prim_loffs columns to the right.
        const bool copy = slip && ws_.prim_hcopy > 1;
        if (copy) {
            log(QStringLiteral("копируем нефискальную информацию"));
            for (const Field& f : fields)
                field(f.row, f.column + offs, f.flag, f.text);
        }
        int row = 10;
        for (const QString& l : extraLines()) {
            // A receipt gets every extra line from row 10 on. A slip gets only those containing
            // "Абонент", repeated in the copy when there is one.
            if (!slip) {
                field(row++, 1, 0, l);
            } else if (l.contains(QStringLiteral("Абонент"))) {
                field(row, 1, 0, l);
                if (copy)
                    field(row, offs + 1, 0, l);
                ++row;
            }
        }
        const QStringList tags = {QStringLiteral("<1030>") + r.text, QStringLiteral("<1038>"), QStringLiteral("<1055>00"),
                                  QStringLiteral("<1042>"), QStringLiteral("<1115>"), QStringLiteral("<1105>")};
        int tag_code = 0;
        // Each tag takes the next row. tag_code keeps only the last tag's code for the log, while
        // refused still catches a refusal of any of them.
        for (const QString& t : tags)
            tag_code = field(row++, 1, 0, t);
        log(QStringLiteral("last tag ") + num(tag_code));
        if (refused != 0) {
            log(QStringLiteral("Ошибка формирования чека прим: ") + num(refused));
            o.code = refused;
            settleFailure(o, before, false);
            return;
        }

        // past_close is set before the closing call, so an exception from it is settled by the
        // counter rather than taken as a refusal.
        past_close = true;
        if (slip) {
            code = lib->PrintFiscalSlip();
            log(QStringLiteral("printfiscalslip err=") + num(code));
        } else {
            code = lib->PrintFiscalReceipt();
            log(QStringLiteral("printfiscalreceipt err=") + num(code));
        }
        // The slip copy is decided on the close's raw code, before primNoTape: a receipt closed
        // with no tape is registered but gets no copy.
        const bool copy_after = !slip && p.slip_copy && code == 0;
        code = primNoTape(code);
        settleClose(o, code, before);
        if (code == 0 && copy_after) {
            dialogs_.message(kInsertSlip);
            try {
                // A failing copy leaves the receipt registered and only makes the print
                // incomplete.
                primSlipCopy(r.text, p.amount, r.uid, p.date6);
            } catch (const std::exception& e) {
                log(QStringLiteral("Ошибка при печати: ") + describe(e));
                o.complete = false;
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("Ошибка при печати: ") + describe(e));
        o.code = kDriverErrorCode;
        settleFailure(o, before, past_close);
    }
    // Whenever the counter can be read after the attempt, it becomes the outcome's number,
    // whatever the result.
    const int after = receipt_number();
    if (after >= 0)
        o.number = after;
}

void FiscalPrinter::primSlipCopy(const QString& text, Money amount, const QString& uid, const QString& date6)
{
    PrimLibrary* lib = prim();
    // Each line's length is given in CP1251 bytes; the codes of these calls are not checked.
    auto out = [&](const QString& l) { lib->PrintOEMCRLFDoc(l, static_cast<int>(cp1251::encode(l).size())); };
    lib->OpenFDoc();
    lib->SlipSelectFDoc();
    // Three blank lines come before the content on the slip.
    for (int i = 0; i < 3; ++i)
        out(QStringLiteral(" "));
    const QStringList contents = {date6 + QLatin1Char(' ') + ws_.receipt_header, text,
                                  uid + QLatin1Char(' ') + ws_.cur_oper_name + QLatin1Char(' ') + amount_text(amount)};
    // Each content line prints twice on one slip line. The first copy is indented by three blanks
    // and padded or cut to 53 characters; the second starts right after it. "ABC" gives "   ABC"
    // and 47 blanks, then "ABC".
    for (const QString& c : contents)
        out((QStringLiteral("   ") + c).leftJustified(53, QLatin1Char(' '), true) + c);
    log(QStringLiteral("slipejectfdoc err=") + num(lib->SlipEjectFDoc()));
    log(QStringLiteral("closefdoc err=") + num(lib->CloseFDoc()));
}

void FiscalPrinter::primPlainReceipt(const ReceiptData& r, const Prepared& p, int& code, int& error)
{
    PrimLibrary* lib = prim();
    if (!lib) {
        error = 1;
        code = kDriverErrorCode;
        return;
    }
    QStringList lines = {ws_.receipt_header, r.text, kAmountLabel + amount_text(p.amount),
                         kCommissionLabel + amount_text(p.commission), kTotalLabel + amount_text(p.total), p.date_time,
                         cashierLine()};
    lines << extraLines() << kTotalLabel + amount_text(p.total);
    lib->OpenFDoc();
    for (const QString& l : lines)
        lib->PrintOEMCRLFDoc(l, static_cast<int>(cp1251::encode(l).size()));
    // code is CloseFDoc's answer after primNoTape; the cut and the GetNumbers at the end do not
    // change it.
    code = lib->CloseFDoc();
    lib->FreeDocCutPlus(8);
    code = primNoTape(code);
    if (code != 0)
        error = 1;
    lib->GetNumbers();
}

// ---------------------------------------------------------------- ATOL

int FiscalPrinter::atolLine(const QString& text)
{
    // The text is set as Caption and printed; the PrintString code is returned.
    atol()->put_Caption(text);
    return atol()->PrintString();
}

void FiscalPrinter::atolFiscal(const ReceiptData& r, const Prepared& p, PrintOutcome& o)
{
    AtolDriver* a = atol();
    if (!a) {
        o.code = kDriverErrorCode;
        return;
    }
    const int before = receipt_number();
    bool past_close = false;
    try {
        // The registration mode set here is left again by the Resetmode after the try block,
        // whatever happens.
        a->put_Mode(1);
        int code = a->SetMode();
        log(QStringLiteral("Установка режима атол. ") + num(code));
        // Document type 2 opens a return check; every other type opens a sale.
        a->put_CheckType(r.doc_type == 2 ? 2 : 1);
        code = a->OpenCheck();
        log(QStringLiteral("Открытие чека атол. ") + num(code));
        o.code = code;
        if (code != 0) {
            settleFailure(o, before, false);
        } else {
            if (!r.email.isEmpty()) {
                log(QStringLiteral("Атол, сохранение Email ") + r.email);
                a->put_AttrNumber(1008);
                a->put_AttrValue(r.email);
                // A refused e-mail attribute does not stop the receipt; it only makes the print
                // incomplete.
                if (a->WriteAttribute() != 0)
                    o.complete = false;
                log(QStringLiteral("Атол, сохранили Email ") + r.email);
            }
            // TextWrap is set to 1 before the text lines, whose codes are not checked.
            a->put_TextWrap(1);
            atolLine(ws_.receipt_header);
            atolLine(kAtolAmountLabel + amount_text(p.amount));
            atolLine(kAtolCommissionLabel + amount_text(p.commission));
            if (p.has_vat)
                atolLine(vatLine(p));
            atolLine(cashierLine());
            a->put_Name(r.text);
            a->put_Quantity(1);
            // The price is the total in roubles: 10250 kopecks give 102.5.
            a->put_Price(p.total_kop / 100.0);
            // Department and tax type are set only when configured above 0, and the tax type is
            // never set for a return.
            if (r.department > 0)
                a->put_Department(r.department);
            if (r.doc_type != 2) {
                if (ws_.atol_tax_type > 0) {
                    a->put_TaxTypeNumber(ws_.atol_tax_type);
                    log(QStringLiteral("Тип налога атол: ") + num(ws_.atol_tax_type));
                }
                code = a->Registration();
                if (code != 0)
                    log(QStringLiteral("Ошибка регистрации атол: ") + num(code));
            } else {
                log(QStringLiteral("Возврат атол. Сумма ") + QString::number(p.total_kop));
                code = a->Return();
                if (code != 0)
                    log(QStringLiteral("Ошибка возврата атол: ") + num(code));
            }
            o.code = code;
            if (code != 0) {
                // a receipt whose line was refused is cancelled, not left open to block the next one
                settleFailure(o, before, false);
            } else {
                for (const QString& l : extraLines())
                    atolLine(l);
                atolLine(kTotalLabel + amount_text(p.total));
                // Card payments close with type 3, cash with 0.
                a->put_TypeClose(r.card ? 3 : 0);
                past_close = true;
                code = a->CloseCheck();
                log(QStringLiteral("Закрытие чека атол ") + num(code));
                settleClose(o, code, before);
            }
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("Ошибка при печати: ") + describe(e));
        o.code = kDriverErrorCode;
        settleFailure(o, before, past_close);
    }
    // in every case the register leaves the registration mode
    try {
        a->Resetmode();
    } catch (const std::exception& e) {
        log(QStringLiteral("Ошибка при печати: ") + describe(e));
    }
    const int after = receipt_number();
    if (after >= 0)
        o.number = after;
}

void FiscalPrinter::atolPlain(const ReceiptData& r, const Prepared& p, int& code, int& error)
{
    AtolDriver* a = atol();
    if (!a)
        return;
    // The plain ATOL receipt starts with PrintHeader. If the header line or any later line returns
    // a non-zero code, the print is marked failed; code ends as the last line's code.
    a->put_TextWrap(1);
    a->PrintHeader();
    code = atolLine(ws_.receipt_header);
    log(QStringLiteral("Печать первой строки атол НФ ") + num(code));
    QStringList lines = {r.text, kAtolAmountLabel + amount_text(p.amount), kAtolCommissionLabel + amount_text(p.commission)};
    if (p.has_vat)
        lines << vatLine(p);
    lines << cashierLine() << extraLines() << p.date_time << kTotalLabel + amount_text(p.total);
    bool failed = code != 0;
    for (const QString& l : lines) {
        code = atolLine(l);
        failed = failed || code != 0;
    }
    for (int i = 0; i < ws_.cut_shft + 1; ++i)
        atolLine(QStringLiteral("    "));
    a->FullCut();
    if (failed)
        error = 1;
}

// ---------------------------------------------------------------- Shtrih

int FiscalPrinter::shtrihLine(const QString& text, const QString& log_prefix)
{
    shtrih()->put_StringForPrinting(text);
    // Every line is retried while the register answers busy.
    return retryBusy([this] { return shtrih()->PrintString(); }, log_prefix);
}

void FiscalPrinter::shtrihFeedCut()
{
    // cut_shft lines are fed before the cut; neither code is checked.
    shtrih()->put_StringQuantity(ws_.cut_shft);
    shtrih()->FeedDocument();
    shtrih()->CutCheck();
}

void FiscalPrinter::shtrihPayment(Money sum, bool card)
{
    ShtrihDriver* s = shtrih();
    // The whole sum goes to Summ1 for cash or Summ4 for card; the other sums, the discount and the
    // four taxes are set to zero.
    const double v = sum.kopecks() / 100.0;
    s->put_Summ1(card ? 0.0 : v);
    s->put_Summ2(0.0);
    s->put_Summ3(0.0);
    s->put_Summ4(card ? v : 0.0);
    s->put_DiscountOnCheck(0.0);
    s->put_Tax1(0);
    s->put_Tax2(0);
    s->put_Tax3(0);
    s->put_Tax4(0);
}

void FiscalPrinter::shtrihCloseAndFeed(bool log_pause, int& code, int& error)
{
    ShtrihDriver* s = shtrih();
    // With altfeed, the feed is made by cut_shft blank lines before the close instead of by
    // FeedDocument after it.
    if (ws_.altfeed)
        for (int i = 0; i < ws_.cut_shft; ++i)
            shtrihLine(QStringLiteral("     "));
    // Waits for mode 8, the mode read as an open receipt, before closing; the wait's result is not
    // checked.
    wait_ecr_mode([](int m) { return m == 8; }, QStringLiteral("Статус ФР: "));
    code = s->CloseCheck();
    log(QStringLiteral("Закрытие чека фр штрих, результат: ") + num(code));
    // A refused close sets error and skips the feed and cut.
    if (code != 0) {
        error = 1;
        return;
    }
    shtrihFinish(log_pause);
}

void FiscalPrinter::shtrihFinish(bool log_pause)
{
    ShtrihDriver* s = shtrih();
    if (ws_.altfeed) {
        log(QStringLiteral("Конец документа, результат: ") + num(s->FinishDocument()));
    } else {
        s->put_StringQuantity(ws_.cut_shft);
        log(QStringLiteral("Проталкивание чека, результат: ") + num(s->FeedDocument()));
        log(QStringLiteral("Обрезка чека, результат: ") + num(s->CutCheck()));
    }
    // Then waits until the mode is neither 14 nor 8, and pauses for prndelay when it is set.
    wait_ecr_mode([](int m) { return m != 14 && m != 8; }, QStringLiteral("Статус ФР: "));
    if (ws_.prndelay > 0) {
        clock_.sleep(ws_.prndelay);
        if (log_pause)
            log(QStringLiteral("Пауза: ") + num(ws_.prndelay));
    }
}

void FiscalPrinter::shtrihPlain(const ReceiptData& r, const Prepared& p, int& code, int& error)
{
    ShtrihDriver* s = shtrih();
    if (!s)
        return;
    bool failed = false;
    auto line = [&](const QString& t) {
        code = shtrihLine(t);
        failed = failed || code != 0;
    };
    // In receipt mode the text goes to both the receipt and journal ribbons. When
    // commission_separate is set, a non-zero commission gets a second document of its own.
    if (r.receipt_mode) {
        s->put_UseReceiptRibbon(true);
        s->put_UseJournalRibbon(true);
        s->put_UseSlipDocument(false);
        line(ws_.receipt_header);
        line(r.text);
        line(kAmountLabel + amount_text(p.amount));
        if (!p.commission_separate) {
            line(kCommissionLabel + amount_text(p.commission));
            if (p.has_vat)
                line(vatLine(p));
        }
        line(kTotalLabel + amount_text(p.total));
        line(p.date_time);
        line(cashierLine());
        for (const QString& l : extraLines())
            line(l);
        line(kTotalLabel + amount_text(p.total));
        shtrihFeedCut();
        s->OutputReceipt();
        if (p.commission_separate && !p.commission.isZero()) { // 0,00 makes no receipt
            line(ws_.receipt_header);
            line(kCommissionLabel + amount_text(p.commission));
            if (p.has_vat)
                line(vatLine(p));
            line(p.date_time);
            line(cashierLine());
            shtrihFeedCut();
            s->OutputReceipt();
        }
    } else {
        // Slip mode asks for the slip, fills the slip buffer with the same lines and prints it as
        // non-fiscal info.
        dialogs_.message(kInsertSlip);
        s->put_UseReceiptRibbon(false);
        s->put_UseJournalRibbon(true);
        shtrihFillSlip(r, p, code);
        s->put_InfoType(0);
        s->put_IsClearUnfiscalInfo(true);
        code = s->PrintSlipDocument();
        log(QStringLiteral("Печать ПД результат: ") + num(code));
        failed = failed || code != 0;
    }
    if (failed)
        error = 1;
}

// Fills the slip buffer from line 1; returns the number of the closing total line.
int FiscalPrinter::shtrihFillSlip(const ReceiptData& r, const Prepared& p, int& code)
{
    ShtrihDriver* s = shtrih();
    // Each call's code lands in code in turn, so the caller sees only the last line's fill result.
    code = s->ClearSlipDocumentBuffer();
    log(QStringLiteral("Очистка буфера ПД результат: ") + num(code));
    QStringList lines = {ws_.receipt_header, r.text, kAmountLabel + amount_text(p.amount),
                         kCommissionLabel + amount_text(p.commission)};
    if (p.has_vat)
        lines << vatLine(p);
    lines << kTotalLabel + amount_text(p.total) << p.date_time << cashierLine() << extraLines()
          << kTotalLabel + amount_text(p.total);
    // n counts the lines filled, so the closing total's line number is returned. Without VAT or
    // extra lines that is 8: header, text, amount, commission, total, date, cashier, total.
    int n = 0;
    for (const QString& l : lines) {
        ++n;
        s->put_StringNumber(n);
        s->put_StringForPrinting(l);
        code = s->FillSlipDocumentWithUnfiscalInfo();
        if (n == 1)
            log(QStringLiteral("Заполнение 1 строки буфера ПД результат: ") + num(code));
    }
    return n;
}

void FiscalPrinter::shtrihFiscal(const ReceiptData& r, const Prepared& p, PrintOutcome& o)
{
    ShtrihDriver* s = shtrih();
    if (!s) {
        o.code = kDriverErrorCode;
        return;
    }
    // A call for the commission part prints only the separate commission receipt; it is skipped
    // when the commission is not separate or is zero.
    if (r.part == ReceiptData::Part::Commission) {
        if (p.commission_separate && !p.commission.isZero())
            shtrihCommission(r, p, o);
        else
            o.skipped = true;
        return;
    }
    const bool ret = r.doc_type == 2;
    int before = -1;
    bool past_close = false;
    try {
        // The wait's result is not checked; a register that never turns ready still gets the open
        // attempt after kWaitLimitMs.
        wait_ready();
        before = s->get_ReceiptNumber(); // as of the status just read
        s->put_UseReceiptRibbon(true);
        s->put_UseJournalRibbon(true);
        s->put_UseSlipDocument(false);
        s->put_CheckType(r.doc_type);
        clock_.sleep(kWaitStepMs);
        // Unlike the commission receipt's opening, this one is retried while the register answers
        // busy.
        int code = retryBusy([s] { return s->OpenCheck(); }, QStringLiteral("Открытие чека фр штрих, результат: "));
        o.code = code;
        if (code != 0) {
            log(QStringLiteral("Так и не открыли чек фр штрих ошибка: ") + num(code));
            settleFailure(o, before, false);
            return;
        }
        // A refused e-mail only makes the print incomplete.
        if (!r.email.isEmpty()) {
            s->put_CustomerEmail(r.email);
            const int e = s->FNSendCustomerEmail();
            log(QStringLiteral("Передача Email фр штрих, результат: ") + num(e));
            if (e != 0)
                o.complete = false;
        }
        shtrihLine(ws_.receipt_header);
        shtrihLine(r.text);
        shtrihLine(kAmountLabel + amount_text(p.amount));
        if (!p.commission_separate) {
            shtrihLine(kCommissionLabel + amount_text(p.commission));
            if (p.has_vat)
                shtrihLine(vatLine(p));
        }
        // item loads one unit at the given price in roubles, with all four taxes set to zero.
        auto item = [&](Money price, int department) {
            s->put_Quantity(1);
            s->put_Price(price.kopecks() / 100.0);
            s->put_Department(department);
            s->put_Tax1(0);
            s->put_Tax2(0);
            s->put_Tax3(0);
            s->put_Tax4(0);
        };
        auto registerItem = [&] {
            int c;
            if (ret) {
                c = s->ReturnSale();
                log(QStringLiteral("Регистрация возврата фр штрих, результат: ") + num(c));
            } else {
                c = s->Sale();
                log(QStringLiteral("Регистрация продажи фр штрих, результат: ") + num(c));
            }
            return c;
        };
        // A department below 1 is sent as 1. The total label set as StringForPrinting becomes the
        // sale line's text.
        item(p.total, r.department < 1 ? 1 : r.department);
        s->put_StringForPrinting(kTotalLabel + amount_text(p.total));
        // registerItem sells, or for document type 2 returns, the item; its code becomes the
        // outcome's code.
        code = registerItem();
        o.code = code;
        if (code != 0) {
            // the refused line is not closed as an empty receipt: the receipt is cancelled
            settleFailure(o, before, false);
            return;
        }
        shtrihLine(p.date_time);
        shtrihLine(cashierLine());
        for (const QString& l : extraLines())
            shtrihLine(l);
        shtrihLine(kTotalLabel + amount_text(p.total));
        shtrihPayment(p.total, r.card);
        int error = 0;
        // From here the close counts as reached, so an exception in the close or the feed is
        // settled by the counter.
        past_close = true;
        shtrihCloseAndFeed(true, code, error);
        settleClose(o, code, before);
        // A close not settled as registered returns at once; no commission receipt or copy
        // follows.
        if (!o.registered())
            return;
        o.number = s->get_ReceiptNumber();

        // From here on the payment is registered: what follows can only make the print incomplete.
        // a commission of 0,00 makes no receipt of its own
        if (p.commission_separate && !p.commission.isZero() && r.part == ReceiptData::Part::Group) {
            // The commission receipt gets its own outcome. Its code replaces the payment's code,
            // and its failure only makes the whole print incomplete.
            PrintOutcome c;
            shtrihCommission(r, p, c);
            o.code = c.code;
            if (!c.registered() || !c.complete)
                o.complete = false;
        }

        log(QStringLiteral("Перед печатью второго чека"));
        code = 0;
        // The slip copy prints three lines on the receipt ribbon: date6, header and serial; then
        // the text; then the value read from register 148, the operator and the amount. Any
        // refused step makes the print incomplete.
        if (p.slip_copy) {
            const QString serial = s->get_SerialNumber();
            log(QStringLiteral("Получен серийный №: ") + serial);
            // Operation register 148 is read only for its value to be printed on the copy.
            s->put_RegisterNumber(148);
            s->GetOperationReg();
            const int number = s->get_ContentsOfOperationRegister();
            s->put_UseReceiptRibbon(true);
            s->put_UseJournalRibbon(true);
            s->put_UseSlipDocument(false);
            bool copy_failed = false;
            auto step = [&](int c) {
                code = c;
                copy_failed = copy_failed || c != 0;
            };
            step(shtrihLine(p.date6 + QLatin1Char(' ') + ws_.receipt_header + QStringLiteral(" №") + serial,
                            QStringLiteral("Первая строка: ")));
            step(shtrihLine(r.text));
            step(shtrihLine(num(number) + QLatin1Char(' ') + ws_.cur_oper_name + QLatin1Char(' ') + amount_text(p.amount)));
            s->put_StringQuantity(ws_.cut_shft);
            step(s->FeedDocument());
            log(QStringLiteral("feed: ") + num(code));
            step(s->CutCheck());
            log(QStringLiteral("cutcheck: ") + num(code));
            step(s->OutputReceipt());
            log(QStringLiteral("output: ") + num(code));
            if (copy_failed)
                o.complete = false;
        }
        // A complete print reports the last copy step's code, which is 0 when there was no copy.
        if (o.complete)
            o.code = code;
    } catch (const std::exception& e) {
        // complete is taken before settleException can clear it. closing is true only when the
        // exception came at or after the close and the receipt was not yet known to be registered.
        const bool complete = o.complete;
        const bool closing = past_close && !o.registered();
        settleException(o, e, before, past_close);
        // what would have followed the close on paper: a copy, or a commission receipt of its own
        const bool more = p.slip_copy || (p.commission_separate && !p.commission.isZero() && r.part == ReceiptData::Part::Group);
        // Only a receipt with nothing to follow on paper is finished here; with a copy or a
        // commission receipt pending, it stays incomplete.
        if (closing && complete && !more)
            shtrihFinishUnanswered(o);
    }
}

void FiscalPrinter::shtrihCommission(const ReceiptData& r, const Prepared& p, PrintOutcome& o)
{
    ShtrihDriver* s = shtrih();
    if (!s) {
        o.code = kDriverErrorCode;
        return;
    }
    int before = -1;
    bool past_close = false;
    try {
        wait_ready(QStringLiteral("Чек для комиссии, Статус ФР: "));
        before = s->get_ReceiptNumber();
        s->put_UseReceiptRibbon(true);
        s->put_UseJournalRibbon(true);
        s->put_UseSlipDocument(false);
        s->put_CheckType(r.doc_type);
        // The commission receipt opens without the busy retry used for the payment receipt.
        int code = s->OpenCheck();
        log(QStringLiteral("Открытие чека фр штрих, результат: ") + num(code));
        o.code = code;
        if (code != 0) {
            log(QStringLiteral("Так и не открыли чек фр штрих ошибка: ") + num(code));
            settleFailure(o, before, false);
            return;
        }
        shtrihLine(ws_.receipt_header);
        shtrihLine(kCommissionLabel + amount_text(p.commission));
        if (p.has_vat) {
            shtrihLine(vatLine(p));
            shtrihLine(kBlank11);
        }
        // One unit at the commission in roubles, in department 1.
        s->put_Quantity(1);
        s->put_Price(p.commission.kopecks() / 100.0);
        s->put_Department(1);
        s->put_Tax1(0);
        s->put_Tax2(0);
        s->put_Tax3(0);
        s->put_Tax4(0);
        // the sale line is named by the last printed text
        if (r.doc_type == 2) {
            code = s->ReturnSale();
            log(QStringLiteral("Регистрация возврата фр штрих, результат: ") + num(code));
        } else {
            code = s->Sale();
            log(QStringLiteral("Регистрация продажи фр штрих, результат: ") + num(code));
        }
        o.code = code;
        if (code != 0) {
            settleFailure(o, before, false);
            return;
        }
        shtrihLine(p.date_time);
        shtrihLine(cashierLine());
        shtrihLine(kBlank11);
        shtrihPayment(p.commission, r.card);
        int error = 0;
        past_close = true;
        // Closes and feeds like the payment receipt, without logging the pause.
        shtrihCloseAndFeed(false, code, error);
        settleClose(o, code, before);
        if (!o.registered())
            return;
        o.number = s->get_ReceiptNumber();
    } catch (const std::exception& e) {
        const bool closing = past_close && !o.registered();
        settleException(o, e, before, past_close);
        // A close that raised is finished here when the counter shows it registered.
        if (closing)
            shtrihFinishUnanswered(o);
    }
}

// The register gave no answer to a receipt's close (or to the feed after it), and its receipt counter says
// the receipt got through: the register printed it whole when it closed it. What follows a close on paper
// (the feed and the cut) is done now and the receipt counts as printed; nothing is registered again. Left
// incomplete when the register does not answer now either.
void FiscalPrinter::shtrihFinishUnanswered(PrintOutcome& o)
{
    if (!o.registered())
        return;
    try {
        shtrihFinish(false);
    } catch (const std::exception& e) {
        log(QStringLiteral("Ошибка при печати: ") + describe(e));
        return;
    }
    log(QStringLiteral("Чек закрыт на ФР без ответа, отрезан после проверки номера"));
    o.complete = true;
    // The receipt counts as printed in full, with code 0 replacing the error code settleException
    // set.
    o.code = 0;
}

void FiscalPrinter::shtrihFiscalSlip(const ReceiptData& r, const Prepared& p, PrintOutcome& o)
{
    ShtrihDriver* s = shtrih();
    if (!s) {
        o.code = kDriverErrorCode;
        return;
    }
    int before = -1;
    bool past_close = false;
    try {
        // The operator is asked for the slip before the wait for the register.
        dialogs_.message(kInsertSlip);
        wait_ready();
        before = s->get_ReceiptNumber();
        s->put_UseReceiptRibbon(false);
        s->put_UseJournalRibbon(true);
        int code = 0;
        // The slip buffer is filled before the fiscal slip document is opened; total_line is the
        // number of the last filled line.
        const int total_line = shtrihFillSlip(r, p, code);
        s->put_CheckType(r.doc_type);
        s->put_CopyType(0);
        s->put_NumberOfCopies(0);
        s->put_CopyOffset1(0);
        s->put_CopyOffset2(0);
        s->put_CopyOffset3(0);
        s->put_CopyOffset4(0);
        s->put_CopyOffset5(0);
        code = s->OpenStandardFiscalSlipDocument();
        log(QStringLiteral("Открытие фискального ПД результат: ") + num(code));
        o.code = code;
        if (code != 0) {
            settleFailure(o, before, false);
            return;
        }
        s->put_OperationBlockFirstString(total_line + 1);
        s->put_Quantity(1);
        s->put_Price(p.total_kop / 100.0);
        s->put_Department(1);
        s->put_Tax1(0);
        s->put_Tax2(0);
        s->put_Tax3(0);
        s->put_Tax4(0);
        s->put_StringForPrinting(kTotalLabel + amount_text(p.total));
        code = s->StandardRegistrationOnSlipDocument();
        log(QStringLiteral("Регистрация на фискальном ПД результат: ") + num(code));
        o.code = code;
        if (code != 0) {
            // a refused registration is not closed as a receipt of 0.00
            settleFailure(o, before, false);
            return;
        }
        shtrihPayment(p.total, r.card);
        s->put_StringForPrinting(QString());
        past_close = true;
        code = s->StandardCloseCheckOnSlipDocument();
        log(QStringLiteral("Закрытие фискального ПД фр штрих, результат: ") + num(code));
        settleClose(o, code, before);
        if (!o.registered())
            return;
        // After a registered close the filled text is printed; a refusal there only makes the
        // print incomplete.
        s->put_InfoType(2);
        s->put_IsClearUnfiscalInfo(true);
        if (s->PrintSlipDocument() != 0)
            o.complete = false;
        clock_.sleep(1000);
    } catch (const std::exception& e) {
        log(QStringLiteral("Ошибка при печати: ") + describe(e));
        o.code = kDriverErrorCode;
        // An exception after registration makes the print incomplete; one before it is settled by
        // the counter.
        if (o.registered())
            o.complete = false;
        else
            settleFailure(o, before, past_close);
    }
    const int after = receipt_number();
    if (after >= 0)
        o.number = after;
}

// ---------------------------------------------------------------- reprint

int FiscalPrinter::reprint_slip(const QString& text, const QString& amount, const QString& commission, const QString& uid,
                                bool slip_copy, int& code, bool receipt_mode)
{
    // commission and receipt_mode are not used; code carries the result, and the return value is
    // code too.
    Q_UNUSED(commission);
    Q_UNUSED(receipt_mode);
    code = 0;
    // An unreadable amount reprints as 0.00.
    const Money sum = parseAmount(amount.trimmed().isEmpty() ? QStringLiteral("0") : amount).value_or(Money());
    const QString date6 = clock_.now().toString(QStringLiteral("ddMMyy"));
    try {
        // The fiscal Prim reprints through primSlipCopy, and the Shtrih fiscal reprints only when
        // slip_copy is asked; both need a connected register. Every other case does nothing and
        // returns 0.
        if (ws_.fr_driver == FrPrim && ws_.fr_connected && prim()) {
            log(kInsertSlip + QStringLiteral(" Повторная печать"));
            dialogs_.message(kInsertSlip);
            primSlipCopy(text, sum, uid, date6);
            code = 0;
        } else if (ws_.fr_driver == FrShtrihFiscal && ws_.fr_connected && slip_copy && shtrih()) {
            ShtrihDriver* s = shtrih();
            const QString serial = s->get_SerialNumber();
            log(QStringLiteral("Получен серийный №: ") + serial);
            s->put_RegisterNumber(148);
            s->GetOperationReg();
            const int number = s->get_ContentsOfOperationRegister();
            dialogs_.message(kInsertSlip);
            // Waits until the mode is no longer 14 before configuring the slip.
            wait_ecr_mode([](int m) { return m != 14; }, QStringLiteral("Статус ФР: "));
            s->put_SlipDocumentLength(900);
            s->put_SlipDocumentWidth(450);
            s->put_PrintingAlignment(2);
            code = s->ConfigureSlipDocument();
            log(QStringLiteral("Конфигурирование ПД результат: ") + num(code));
            s->put_UseReceiptRibbon(false);
            s->put_UseJournalRibbon(false);
            code = s->ClearSlipDocumentBuffer();
            const QStringList block = {date6 + QLatin1Char(' ') + ws_.receipt_header + QStringLiteral(" №") + serial, text,
                                       num(number) + QLatin1Char(' ') + ws_.cur_oper_name + QLatin1Char(' ')
                                           + amount_text(sum)};
            auto fill = [&](int n, const QString& t) {
                s->put_StringNumber(n);
                s->put_StringForPrinting(t);
                code = s->FillSlipDocumentWithUnfiscalInfo();
            };
            for (int n = 1; n <= 11; ++n)
                fill(n, QStringLiteral(" "));
            for (int i = 0; i < 3; ++i)
                fill(12 + i, block[i]);
            for (int n = 15; n <= 25; ++n)
                fill(n, QStringLiteral(" "));
            for (int i = 0; i < 3; ++i)
                fill(26 + i, block[i]);
            s->put_InfoType(0);
            s->put_IsClearUnfiscalInfo(true);
            // code holds only the last call's answer: PrintSlipDocument decides the result,
            // whatever the fills returned.
            code = s->PrintSlipDocument();
            log(QStringLiteral("Печать ПД результат: ") + num(code));
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("Ошибка при печати: ") + describe(e));
        code = kDriverErrorCode;
    }
    return code;
}

} // namespace kvp::fiscal
