/*
 * Carries out the cashier's shift operations on the fiscal register and mirrors each of them in
 * the database: opening, closing with the Z report, collection (a cash payout that splits the
 * shift), the X and on-screen reports, the correction receipt and two fiscal-storage reports.
 * Opening, closing, collection and correction first write an intent to the operations journal and
 * then call the driver. The outcome, often judged by the register's own state rather than its
 * answer code, is then finished in the journal, and the database shift row is changed after the
 * register has acted. The reconciliation object, given its completers in the constructor, finishes
 * intents left open by an earlier run. Shift rows are reached through `rows_`, the current shift
 * number is held in `ws_.cur_smena_nom`, and listeners learn of changes through `notices_`.
 */
#include "fiscal/shift_operations.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "fiscal/fiscal_register_session.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "fiscal/fiscal_printer.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <exception>
#include "fiscal/unprinted_receipts.h"
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

namespace {
// The cash taken in the cashier's shift (card payments are not in the drawer) for services without a
// DEBET account, read through the shift's payments only, each payment's service by its key (the left join
// keeps that order).
const QString kCollectionAmount = QStringLiteral(
    "select sum(payments.sum_prih) from payments left join service on service.kod_srv=payments.kod_srv "
    "where payments.smena_nom=(SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM=:OPER_NOM) and payments.acq_id is null "
    "and service.kod_srv is not null and coalesce(service.debet, '') = ''");
const QString kAppCaption = QStringLiteral("kvp");

QString n(int v) { return QString::number(v); }
} // namespace

ShiftOperationsService::ShiftOperationsService(FiscalRegisterSession& reg, Database& db, DbUtils& utils, WorkingState& ws,
                                               Log& log, Clock& clock, UserDialogs& dialogs, Notices& notices)
    : reg_(reg), db_(db), utils_(utils), rows_(db, utils), ws_(ws), notices_(notices), log_(log), clock_(clock),
      dialogs_(dialogs), reconciliation_(reg, db, ws, log, dialogs)
{
    // what the database still owes an operation the register carried out before the program stopped
    reconciliation_.setCompleter(QString::fromLatin1(UnprintedReceipts::kSale), UnprintedReceipts::completeSale);
    reconciliation_.setCompleter(QString::fromLatin1(UnprintedReceipts::kCommission),
                                 [](Transaction& tr, const DeviceEntry& e, QString& report) {
                                     UnprintedReceipts::completeCommission(tr, e, report);
                                 });
    reconciliation_.setCompleter(QString::fromLatin1(UnprintedReceipts::kReturn),
                                 [](Transaction& tr, const DeviceEntry& e, QString& report) {
                                     UnprintedReceipts::completeReturn(tr, e, report);
                                 });
    // A collection the register made before a stop is finished only when its shift is still open
    // and is still the cashier's current one. It then splits that shift as collection() would,
    // keeping the register's totals at the split; otherwise `done` is left untouched.
    reconciliation_.setCompleter(QStringLiteral("collection"), [this](Transaction& tr, const DeviceEntry& e, QString& done) {
        if (rows_.isOpen(e.smena_nom) && rows_.userShift(ws_.cur_oper_nom) == e.smena_nom) {
            QString why;
            // The totals are read after the payout, so the one reading both ends the old shift and
            // begins the new one.
            const std::optional<RegisterTotals> totals = readTotals(why, false);
            const QString nom = splitIn(e.smena_nom);
            keepTotals(tr, e.id, e.smena_nom, nom, totals, why);
            ws_.cur_smena_nom = nom;
            done = QStringLiteral("смена ") + e.smena_nom + QStringLiteral(" разделена, новая смена ") + nom
                   + QStringLiteral(". Повторять инкассацию не нужно");
            listsChanged();
        }
    });
    // A Z report the register made is completed by closing the shift named in e.ref, provided the
    // database still has it open.
    reconciliation_.setCompleter(QStringLiteral("z_report"), [this](Transaction&, const DeviceEntry& e, QString& done) {
        if (rows_.isOpen(e.ref)) {
            closeIn(e.ref, QString());
            // The current shift number is cleared only when it is the shift just closed.
            if (ws_.cur_smena_nom == e.ref)
                ws_.cur_smena_nom.clear();
            done = QStringLiteral("смена ") + e.ref + QStringLiteral(" закрыта в базе");
            emit notices_.shiftClosed(e.ref);
            listsChanged();
        }
    });
}

FiscalPrinter* ShiftOperationsService::printer() const { return reg_.printer(); }

void ShiftOperationsService::listsChanged() { emit notices_.listsChanged(); }

ShiftOperationsService::~ShiftOperationsService() = default;

void ShiftOperationsService::log(const QString& text) { log_.writelog(text); }

void ShiftOperationsService::refresh(bool force_open, bool printer_shift_state)
{
    emit notices_.registerStateChanged(force_open, printer_shift_state);
}

// Rolls back the main transaction before telling the user, so whatever the failed step wrote is
// discarded. A lock conflict shows only the error's own text; any other error is prefixed by
// `sentence`.
void ShiftOperationsService::dbFailure(const QString& log_prefix, const QString& sentence, const DbError& e)
{
    db_.main().rollback();
    log(log_prefix + e.message());
    dialogs_.message(e.lockConflict() ? e.userText() : sentence + QStringLiteral(" ") + e.userText(), QString(),
                     UserDialogs::Icon::Error);
}

// Journals a register operation with the current shift, department and operator before it is
// attempted and returns the entry's id. On a database error it returns empty after rolling back
// and showing the error, and every caller then leaves the register alone. Callers without a
// receipt number pass -1 as num_before.
std::optional<qint64> ShiftOperationsService::intent(const QString& kind, Money amount, const QString& ref, int num_before,
                                                     std::optional<Money> cash_before)
{
    DeviceIntent in;
    in.device = QStringLiteral("fiscal");
    in.kind = kind;
    in.amount = amount;
    in.smena_nom = ws_.cur_smena_nom;
    in.ref = ref;
    in.num_before = num_before;
    in.cash_before = cash_before;
    in.podr = ws_.cur_podr;
    in.oper_nom = ws_.cur_oper_nom;
    try {
        return journal().begin(in);
    } catch (const DbError& e) {
        dbFailure(QStringLiteral("Журнал операций ФР, ошибка: "),
                  QStringLiteral("Операция не выполнена: не удалось записать ее в журнал."), e);
        return std::nullopt;
    }
}

// Failures here are only logged, because the register has already acted; no rollback or dialog
// follows.
void ShiftOperationsService::outcome(qint64 id, DeviceOutcome::State state, int code, const QString& note)
{
    DeviceOutcome o;
    o.state = state;
    o.code = code;
    o.note = note;
    try {
        journal().finish(id, o);
    } catch (const DbError& e) {
        log(QStringLiteral("Журнал операций ФР, ошибка: ") + e.message());
    }
}

// Asks the driver for its shift totals; `why` receives the driver's reason when it gives none.
// With `beginning` set, totals read while the register reports its shift closed are zeroed figure
// by figure, since its next shift starts from zero. An unanswered state query leaves the totals as
// they were read.
std::optional<RegisterTotals> ShiftOperationsService::readTotals(QString& why, bool beginning)
{
    std::optional<RegisterTotals> totals = printer()->shift_totals(&why);
    if (totals && beginning) {
        // a register whose shift is still closed starts its next shift from zero
        const RegisterShiftState st = reg_.shift_state(false, false);
        if (st.answered && !st.open)
            totals = RegisterTotals::zero(*totals);
    }
    return totals;
}

// A failed insert is logged and swallowed, so losing a totals reading never stops the shift
// operation around it.
void ShiftOperationsService::keepTotals(Transaction& tr, std::optional<qint64> op, const QString& ends, const QString& begins,
                                        const std::optional<RegisterTotals>& totals, const QString& why)
{
    try {
        TotalsReading::record(tr, op, ends, begins, totals, why);
    } catch (const DbError& e) {
        log(QStringLiteral("Итоги смены ФР не записаны: ") + e.message());
    }
}

// Records the totals a newly opened database shift begins with, in a transaction of its own, and
// only for a fiscal driver with a printer and a known shift number.
void ShiftOperationsService::keepBeginning(const QString& nom)
{
    if (!printer() || !is_fiscal(ws_.fr_driver) || nom.isEmpty())
        return;
    QString why;
    const std::optional<RegisterTotals> totals = readTotals(why, true);
    Transaction tr(db_);
    // No journal id is passed, because the beginning reading belongs to no register operation.
    keepTotals(tr, std::nullopt, QString(), nom, totals, why);
    try {
        tr.commit();
    } catch (const DbError& e) {
        log(QStringLiteral("Итоги смены ФР не записаны: ") + e.message());
    }
}

// ---------------------------------------------------------------- database half

QString ShiftOperationsService::splitIn(const QString& old)
{
    // Closes the old shift without a cheque when there is one, then gives the cashier a fresh
    // shift dated today. The caller commits and sets ws_.cur_smena_nom.
    if (!old.isEmpty())
        rows_.closeWithoutCheque(old);
    rows_.clearUserShift(ws_.cur_oper_nom);
    const QString nom = rows_.insert(ws_.cur_oper_nom, ws_.cur_podr, clock_.today());
    log(QStringLiteral("Смена ") + old + QStringLiteral(" разделена, новая смена ") + nom);
    return nom;
}

void ShiftOperationsService::closeIn(const QString& nom, const QString& cheque)
{
    // The cashier's row is cleared only when it still names this shift, so a row that already
    // points at another shift is left alone.
    rows_.close(nom, cheque);
    if (rows_.userShift(ws_.cur_oper_nom) == nom)
        rows_.clearUserShift(ws_.cur_oper_nom);
}

// The shift the Z report closes: the one the cashier's row names, or, when the row names none while she
// has a shift open in the department (its number lost from the row), that one, so it is not left open.
QString ShiftOperationsService::shiftToClose()
{
    const QString named = rows_.userShift(ws_.cur_oper_nom);
    if (!named.isEmpty())
        return named;
    const QString open = rows_.latestOpen(ws_.cur_oper_nom, ws_.cur_podr);
    // The fallback is logged because it closes a shift the row did not name; an empty result means
    // there is nothing to close.
    if (!open.isEmpty())
        log(QStringLiteral("Смена кассира не указана в ее записи; закрывается ее открытая смена ") + open);
    return open;
}

// A close is reported only when the shift is closed in the database.
void ShiftOperationsService::closedOrThrow(const QString& nom)
{
    if (rows_.isOpen(nom))
        throw DbError(QStringLiteral("смена ") + nom + QStringLiteral(" осталась открытой"));
}

// Used when the register's shift is already open: only the database row is opened, and the state
// refresh forces the open flag.
bool ShiftOperationsService::OpenDatabaseShift()
{
    log(QStringLiteral("Открытие смены в базе данных (смена на ФР уже открыта)"));
    if (!openRow())
        return false;
    refresh(true, true);
    return true;
}

// Closes the given operator's given shift in the database alone, without the register, and commits
// the main transaction.
bool ShiftOperationsService::CloseDatabaseShift(const QString& smena_nom, const QString& oper_nom)
{
    try {
        rows_.close(smena_nom, QString());
        if (rows_.userShift(oper_nom) == smena_nom)
            rows_.clearUserShift(oper_nom);
        db_.main().commit();
    } catch (const DbError& e) {
        dbFailure(QStringLiteral("Ошибка закрытия смены: "), QStringLiteral("Не удалось закрыть смену ") + smena_nom
                                                                  + QStringLiteral(" в базе данных."), e);
        return false;
    }
    log(QStringLiteral("Cмена ") + smena_nom + QStringLiteral(" закрыта."));
    emit notices_.shiftClosed(smena_nom);
    listsChanged();
    return true;
}

bool ShiftOperationsService::openRow()
{
    try {
        // The new shift is inserted first so that closeOthers can spare it while closing the
        // cashier's other open shifts in the department. ws_.cur_smena_nom changes only after the
        // commit succeeds.
        const QString nom = rows_.insert(ws_.cur_oper_nom, ws_.cur_podr, clock_.today());
        // a cashier has one open shift: one left open by a crash or by a register without shifts is closed
        for (const QString& old : rows_.closeOthers(ws_.cur_oper_nom, ws_.cur_podr, nom))
            log(QStringLiteral("Закрыта оставшаяся открытой смена ") + old);
        db_.main().commit();
        ws_.cur_smena_nom = nom;
    } catch (const DbError& e) {
        dbFailure(QStringLiteral("Ошибка открытия смены: "), QStringLiteral("Не удалось открыть смену в базе данных."), e);
        return false;
    }
    // The beginning totals are kept after the commit, in their own transaction, so a failure there
    // cannot undo the opening.
    keepBeginning(ws_.cur_smena_nom);
    listsChanged();
    return true;
}

// Database-only close, used when no journal intent exists. closedOrThrow turns a close that left
// the row open into a DbError, which rolls everything back.
bool ShiftOperationsService::closeRow(const QString& cheque)
{
    QString nom;
    try {
        nom = shiftToClose();
        // The shift being closed, even an empty one, is named as current during the close;
        // CloseSession clears it once the close succeeds.
        ws_.cur_smena_nom = nom;
        log(QStringLiteral("Закрывается смена ") + nom);
        closeIn(nom, cheque);
        closedOrThrow(nom);
        db_.main().commit();
    } catch (const DbError& e) {
        dbFailure(QStringLiteral("Ошибка закрытия смены: "), QStringLiteral("Не удалось закрыть смену в базе данных."), e);
        return false;
    }
    if (!nom.isEmpty())
        emit notices_.shiftClosed(nom);
    listsChanged();
    log(QStringLiteral("Cмена ") + nom + QStringLiteral(" закрыта."));
    return true;
}

bool ShiftOperationsService::splitRow()
{
    try {
        // lockUserShift both locks the cashier's row and returns her current shift, so the split
        // acts on the shift that the locked row names.
        const QString nom = splitIn(rows_.lockUserShift(ws_.cur_oper_nom));
        db_.main().commit();
        ws_.cur_smena_nom = nom;
    } catch (const DbError& e) {
        dbFailure(QStringLiteral("Ошибка разделения смены: "), QStringLiteral("Не удалось разделить смену в базе данных."), e);
        return false;
    }
    listsChanged();
    return true;
}

// ---------------------------------------------------------------- open and close

bool ShiftOperationsService::OpenSession()
{
    log(QStringLiteral("Открытие смены"));
    const int d = ws_.fr_driver;
    // For this driver the previous session is first closed by a full CloseSession, Z report
    // included; its result is ignored.
    if (d == FrPrimNf)
        CloseSession();
    bool force_open = false;
    int code = 0;
    if (printer()) {
        printer()->fr_connect(ws_.fr_password2);
        std::optional<qint64> id;
        if (is_fiscal(d)) {
            // Only fiscal drivers journal the opening. If the journal write fails, the method
            // returns true without opening anything, so work goes on with the shift as it was.
            id = intent(QStringLiteral("shift_open"), Money(), QString(), -1);
            if (!id) {
                refresh(false, true);
                return true;
            }
        }
        try {
            if (d == FrPrim && printer()->prim()) {
                code = printer()->prim()->ShiftOpen(QString());
            } else if (d == FrAtolFiscal && printer()->atol()) {
                AtolDriver* a = printer()->atol();
                a->put_Mode(1);
                a->SetMode();
                code = a->OpenSession();
                a->Resetmode();
                a->GetStatus();
            } else if (d == FrShtrihFiscal && printer()->shtrih()) {
                // A shift that the Shtrih register already has open counts as success without any
                // driver call.
                if (ws_.fr_shift_open) {
                    log(QStringLiteral("Смена на ФР \"Штрих\" уже была открыта."));
                    code = 0;
                } else {
                    log(QStringLiteral("Открываю смену на ФР \"Штрих\"."));
                    code = printer()->shtrih()->OpenSession();
                }
                log(QStringLiteral("Открытие смены фр штрих, результат: ") + n(code));
                // Codes -1 and 55 are taken as success. force_open then marks the shift open in
                // the state refresh, even though the register may not report it as open yet.
                if (code == -1) {
                    log(QStringLiteral("Ошибка -1 игнорируется."));
                    code = 0;
                    force_open = true;
                } else if (code == 55) {
                    log(QStringLiteral("Ошибка 55 игнорируется. Смена откроется следующим фискальным документом"));
                    code = 0;
                    force_open = true;
                }
            }
        } catch (const std::exception& e) {
            log(QStringLiteral("Открытие смены, ошибка: ") + QString::fromUtf8(e.what()));
            // A driver exception is reported as code 10, the same code every operation here uses
            // for an exception.
            code = 10;
        }
        if (id) {
            // The journal outcome follows the register's shift state after the call, not the code,
            // so an opening whose code failed but which left the shift open is still Done.
            const bool open = reg_.shift_state(force_open, true).open;
            outcome(*id, open ? DeviceOutcome::State::Done : DeviceOutcome::State::NotDone, code);
        }
    }
    // On any nonzero code the cashier decides: No returns false, and the log records that the
    // program is ending; Yes opens the database shift anyway with force_open set.
    if (code != 0) {
        if (!dialogs_.askYesNo(QStringLiteral("Ошибка открытия смены. Код ошибки: ") + n(code)
                                   + QStringLiteral(". Продолжить?"),
                               kAppCaption)) {
            log(QStringLiteral("Смена не открыта, работа программы завершается."));
            return false;
        }
        code = 0;
        force_open = true;
    }
    // openRow's result is not checked here; any failure in it has already been shown to the user.
    openRow();
    refresh(force_open, true);
    return true;
}

bool ShiftOperationsService::CloseSession()
{
    log(QStringLiteral("Закрытие смены"));
    const int d = ws_.fr_driver;
    int code = 0;
    QString cheque;
    std::optional<qint64> id;
    bool unknown = false;
    // Only these three drivers touch the register. For any other driver, code stays 0 and id stays
    // empty, so the close goes straight to closeRow.
    const bool device = printer() && (d == FrPrim || d == FrShtrihFiscal || d == FrAtolFiscal);
    if (device) {
        printer()->fr_connect(ws_.fr_password2);
        // what an earlier run left unfinished is settled before the period closes
        reconciliation_.reconcile();
        // no payment of the closing period stays without its receipt
        UnprintedReceipts(reg_, reconciliation_, db_, ws_, log_, dialogs_).run();
        QString nom;
        try {
            // The cashier's shift is read and committed here, before the pinpad report, and is
            // compared again below under a lock.
            nom = rows_.userShift(ws_.cur_oper_nom);
            db_.main().commit();
        } catch (const DbError& e) {
            dbFailure(QStringLiteral("Ошибка закрытия смены: "), QStringLiteral("Не удалось закрыть смену."), e);
            return false;
        }
        // The pinpad's Z report is printed on the register and kept as the cheque stored with the
        // closed shift; a failure is only logged and does not stop the close.
        if (ws_.pinpad) {
            log(QStringLiteral("Z отчет POS"));
            QString text;
            const int pc = pinpad_->pinpad_z_report(text);
            if (pc == 0) {
                cheque = text;
                printer()->document_lines = text.split(QLatin1Char('\n'));
                // Lines are split on \n and a trailing \r is dropped, so CRLF text prints without
                // stray characters.
                for (QString& l : printer()->document_lines)
                    if (l.endsWith(QLatin1Char('\r')))
                        l.chop(1);
                printer()->print_text(false);
            } else {
                log(QStringLiteral("Z отчет POS не получен, код: ") + n(pc));
            }
        }
        // the cashier's row is locked and read again before the Z report: a desk that holds it stops the
        // close before the register acts, and the shift closed below is the one the row names
        try {
            const QString locked = rows_.lockUserShift(ws_.cur_oper_nom);
            if (locked != nom) {
                db_.main().rollback();
                log(QStringLiteral("Закрытие смены: смена кассира изменилась, ") + locked);
                dialogs_.message(QStringLiteral("Смена кассира изменилась на другом рабочем месте. Смена не закрыта."),
                                 QString(), UserDialogs::Icon::Error);
                refresh(false, false);
                return false;
            }
        } catch (const DbError& e) {
            dbFailure(QStringLiteral("Ошибка закрытия смены: "), QStringLiteral("Смена не закрыта."), e);
            refresh(false, false);
            return false;
        }
        // what the register counted in the shift, read before the Z report clears it
        QString why;
        // No totals are read when the cashier has no shift, and then there is no reading to keep
        // either.
        const std::optional<RegisterTotals> totals = nom.isEmpty() ? std::nullopt : readTotals(why, false);
        // The intent is journaled after the totals are read and before the Z report. If it fails,
        // the rollback also releases the lock on the cashier's row.
        id = intent(QStringLiteral("z_report"), Money(), nom, -1);
        if (!id) {
            db_.main().rollback();
            refresh(false, false);
            return false;
        }
        if (!nom.isEmpty()) {
            // The totals go into a separate transaction, committed before the Z report, so they
            // survive even if the close later rolls back the main transaction.
            Transaction tr(db_);
            keepTotals(tr, id, nom, QString(), totals, why);
            try {
                tr.commit();
            } catch (const DbError& e) {
                log(QStringLiteral("Итоги смены ФР не записаны: ") + e.message());
            }
        }
        try {
            if (d == FrPrim && printer()->prim()) {
                code = printer()->prim()->ShiftClose();
            } else if (d == FrAtolFiscal && printer()->atol()) {
                AtolDriver* a = printer()->atol();
                a->put_Mode(3);
                a->SetMode();
                a->put_ReportType(1);
                code = a->Report();
                a->GetStatus();
            } else if (d == FrShtrihFiscal && printer()->shtrih()) {
                code = printer()->shtrih()->PrintReportWithCleaning();
                log(QStringLiteral("Закрытие смены Штрих,код: ") + n(code));
                if (code == -1) {
                    // -1 is no failure only when the register then reports its shift closed
                    const RegisterShiftState st = reg_.shift_state(false, false);
                    // With no answer, the result is unknown and code stays -1; a register that
                    // still reports an open shift keeps -1 as a plain failure.
                    if (!st.answered) {
                        unknown = true;
                    } else if (!st.open) {
                        log(QStringLiteral("Игнорируем ошибку -1"));
                        code = 0;
                    }
                }
            }
        } catch (const std::exception& e) {
            log(QStringLiteral("Закрытие смены, ошибка: ") + QString::fromUtf8(e.what()));
            code = 10;
            // no answer: the register's own shift state tells whether the Z report went through
            const RegisterShiftState st = reg_.shift_state(false, false);
            if (!st.answered) {
                unknown = true;
            } else if (!st.open) {
                log(QStringLiteral("Смена на ФР закрыта."));
                code = 0;
            }
        }
        // Only failures are finished here; a success is finished as Done inside the database close
        // below, in one commit with the closed row.
        if (unknown && code != 0)
            outcome(*id, DeviceOutcome::State::Unknown, code);
        else if (code != 0)
            outcome(*id, DeviceOutcome::State::NotDone, code);
    }
    bool closed = false;
    if (code != 0) {
        // The rollback drops the lock on the cashier's row and anything pending, so the database
        // shift stays open.
        db_.main().rollback();
        if (unknown) {
            log(QStringLiteral("Закрытие смены: ФР не ответил."));
            dialogs_.message(QStringLiteral("ФР не ответил: неизвестно, закрыта ли смена на ФР. Проверьте ФР и повторите "
                                            "закрытие."),
                             QString(), UserDialogs::Icon::Error);
        } else {
            dialogs_.message(QStringLiteral("Ошибка закрытия смены."), QString(), UserDialogs::Icon::Error);
        }
    } else if (!id) {
        // No intent means no register took part for this driver, so only the database is closed.
        closed = closeRow(cheque);
    } else {
        // the register's shift is closed: the database shift closes with the journal's outcome, or the
        // intent stays for the reconciliation to finish
        QString nom;
        try {
            nom = shiftToClose();
            ws_.cur_smena_nom = nom;
            log(QStringLiteral("Закрывается смена ") + nom);
            closeIn(nom, cheque);
            closedOrThrow(nom);
            DeviceOutcome o;
            o.state = DeviceOutcome::State::Done;
            // The journal is finished inside the main transaction, so the Done outcome and the
            // closed row commit together, or roll back together if either fails.
            journal().finish(db_.main(), *id, o);
            db_.main().commit();
            closed = true;
        } catch (const DbError& e) {
            dbFailure(QStringLiteral("Ошибка закрытия смены: "),
                      QStringLiteral("Смена на ФР закрыта, но не закрыта в базе данных; она будет закрыта при следующей "
                                     "проверке."),
                      e);
        }
        if (closed) {
            if (!nom.isEmpty())
                emit notices_.shiftClosed(nom);
            listsChanged();
            log(QStringLiteral("Cмена ") + nom + QStringLiteral(" закрыта."));
        }
    }
    if (closed) {
        // The cash certificate receipt is closed only for the Windows printer driver, and only
        // after a successful close.
        if (d == FrWinPrinter && cash_certificate_)
            cash_certificate_->close_cheque();
        // The closed shift stays named until its documents are printed; from now on there is none, so the
        // title and the menu do not take the closed shift's age for an open shift's.
        ws_.cur_smena_nom.clear();
    }
    log(QStringLiteral("Пауза после закрытия смены."));
    // The pause and the state refresh run on every path that reaches this point, failed closes
    // included.
    clock_.sleep(kAfterClosePauseMs);
    refresh(false, false);
    return closed;
}

// ---------------------------------------------------------------- cash desk

bool ShiftOperationsService::collection()
{
    Money amount;
    QString nom;
    // Sums the cash of the cashier's current shift through kCollectionAmount; no row or a NULL sum
    // leaves a default Money.
    auto readAmount = [&] {
        Query q(db_.main(), kCollectionAmount);
        q.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
        q.open();
        Money m;
        if (!q.eof() && !q.isNull(0))
            m = q.amount(0);
        q.close();
        return m;
    };
    const int d = ws_.fr_driver;
    // Only the Shtrih and ATOL fiscal drivers make the payout on the register; for other drivers
    // the collection is a database split alone.
    const bool device = printer() && (d == FrShtrihFiscal || d == FrAtolFiscal);
    if (printer())
        printer()->fr_connect();
    // what an earlier run left unfinished is settled before the amount is computed and asked: a payout the
    // register made is written now and is not asked for again
    if (device && !reconciliation_.reconcile().isEmpty()) {
        refresh(false, true);
        return false;
    }
    try {
        nom = rows_.userShift(ws_.cur_oper_nom);
        amount = readAmount();
        db_.main().commit();
    } catch (const DbError& e) {
        dbFailure(QStringLiteral("Ошибка расчета суммы инкассации: "), QStringLiteral("Не удалось рассчитать сумму инкассации."),
                  e);
        return false;
    }
    // no shift, or nothing taken in it: no payout of 0,00 and no new shift
    if (nom.isEmpty() || amount.kopecks() <= 0) {
        log(QStringLiteral("Инкассация: нет наличных, смена ") + nom);
        dialogs_.message(QString::fromUtf8(kNothingToCollect));
        return false;
    }
    const QString text = amount.toString();
    // If the cashier declines, the collection ends with nothing written.
    if (!dialogs_.askYesNo(QStringLiteral("Выполнить инкассацию на сумму ") + text + QStringLiteral("?")))
        return false;
    log(QStringLiteral("Инкассация"));

    // the cashier's row stays locked until the split is written; the amount is read again under the lock,
    // so a payment another desk cancelled meanwhile is not paid out
    try {
        const QString locked = rows_.lockUserShift(ws_.cur_oper_nom);
        // the shift row too: a cancellation at another desk holds it until its refund is written
        const bool open = locked == nom && rows_.lockOpen(nom);
        const Money again = readAmount();
        // Any change under the locks, e.g. 5000,00 now reading 4800,00 after a cancellation, rolls
        // back and shows kAmountChanged, and the cashier must start again.
        if (locked != nom || !open || again != amount) {
            db_.main().rollback();
            log(QStringLiteral("Инкассация: сумма изменилась, ") + again.toString());
            dialogs_.message(QString::fromUtf8(kAmountChanged));
            return false;
        }
    } catch (const DbError& e) {
        dbFailure(QStringLiteral("Инкассация, ошибка: "), QStringLiteral("Инкассация не выполнена."), e);
        return false;
    }

    int code = 0;
    std::optional<qint64> id;
    if (device) {
        // The drawer's cash before the payout is journaled with the intent and is used below to
        // judge a payout that got no answer.
        const std::optional<Money> cash = printer()->cash_in_drawer();
        id = intent(QStringLiteral("collection"), amount, nom, -1, cash);
        if (!id)
            return false;
        try {
            if (d == FrShtrihFiscal && printer()->shtrih()) {
                printer()->wait_ready();
                // The amount goes to the driver as a double of whole units, e.g. 123456 kopecks as
                // 1234.56.
                printer()->shtrih()->put_Summ1(amount.kopecks() / 100.0);
                code = printer()->shtrih()->CashOutcome();
                log(QStringLiteral("Инкассация Штрих, сумма ") + text + QStringLiteral(", результат: ") + n(code));
            } else if (d == FrAtolFiscal && printer()->atol()) {
                AtolDriver* a = printer()->atol();
                a->put_Mode(1);
                a->SetMode();
                a->put_Summ(amount.kopecks() / 100.0);
                code = a->CashOutcome();
                log(QStringLiteral("Инкассация Атол, сумма ") + text + QStringLiteral(", результат: ") + n(code));
            }
        } catch (const std::exception& e) {
            log(QStringLiteral("Инкассация, ошибка: ") + QString::fromUtf8(e.what()));
            code = 10;
            // no answer: the drawer tells whether the money went out
            const std::optional<Money> now = printer()->cash_in_drawer();
            // An exception still counts as done when the drawer went down by exactly the amount:
            // with 10000,00 before and 2500,00 paid, the drawer must now read 7500,00. An
            // unreadable drawer keeps code 10.
            if (cash && now && *now == *cash - amount) {
                log(QStringLiteral("Инкассация выполнена на ФР."));
                code = 0;
            }
        }
        if (code != 0) {
            // A failed payout rolls back, which releases both locks, and is journaled as NotDone.
            db_.main().rollback();
            outcome(*id, DeviceOutcome::State::NotDone, code);
        }
    }
    bool done = false;
    if (code != 0) {
        dialogs_.message(QStringLiteral("Ошибка при инкассации. Код: ") + n(code), QString(), UserDialogs::Icon::Error);
    } else {
        // the register's totals after the payout end this shift and begin the next
        QString why;
        std::optional<RegisterTotals> totals;
        // Totals are read for any driver that is_fiscal accepts, including ones that made no
        // payout on the register.
        const bool register_totals = printer() && is_fiscal(d);
        if (register_totals)
            totals = readTotals(why, false);
        try {
            const QString next = splitIn(nom);
            if (register_totals)
                keepTotals(db_.main(), id, nom, next, totals, why);
            if (id) {
                DeviceOutcome o;
                o.state = DeviceOutcome::State::Done;
                journal().finish(db_.main(), *id, o);
            }
            db_.main().commit();
            ws_.cur_smena_nom = next;
            done = true;
        } catch (const DbError& e) {
            if (id) {
                // the payout stands: the cashier is told it is done, and the split follows at the next check
                db_.main().rollback();
                log(QStringLiteral("Ошибка разделения смены: ") + e.message());
                dialogs_.message(QString::fromUtf8(kCollectionNotWritten), QString(), UserDialogs::Icon::Error);
            } else {
                // Without an intent no register payout happened, so the ordinary rollback and
                // failure message apply.
                dbFailure(QStringLiteral("Ошибка разделения смены: "), QStringLiteral("Не удалось разделить смену в базе данных."), e);
            }
        }
        if (done)
            listsChanged();
    }
    refresh(false, true);
    return done;
}

// Prints an X report for drivers matched by is_prim or is_atol, or for the Shtrih fiscal driver.
// Without a printer, or for another driver, it returns 0 without printing; a driver exception
// gives 10. Nothing is journaled.
int ShiftOperationsService::x_report()
{
    log(QStringLiteral("Х отчет"));
    if (!printer())
        return 0;
    const int d = ws_.fr_driver;
    printer()->fr_connect(ws_.fr_password2);
    int code = 0;
    try {
        if (is_prim(d) && printer()->prim()) {
            code = printer()->prim()->XReport();
        } else if (is_atol(d) && printer()->atol()) {
            AtolDriver* a = printer()->atol();
            a->put_Mode(2);
            a->SetMode();
            a->put_ReportType(2);
            code = a->Report();
        } else if (d == FrShtrihFiscal && printer()->shtrih()) {
            code = printer()->shtrih()->PrintReportWithoutCleaning();
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("Х отчет, ошибка: ") + QString::fromUtf8(e.what()));
        code = 10;
    }
    log(QStringLiteral("Х отчет, результат: ") + n(code));
    return code;
}

// Reads sales and returns from the register's counters and lays them out as four screen lines.
// Returns empty without a printer, on a driver exception, or for a driver that none of the
// branches handles.
std::optional<QStringList> ShiftOperationsService::read_register_totals()
{
    log(QStringLiteral("Отчет на экран"));
    if (!printer())
        return std::nullopt;
    const int d = ws_.fr_driver;
    printer()->fr_connect();
    // Each figure is padded with spaces on the left to a 10-character field, so the columns line
    // up.
    const auto col = [](qint64 kop) { return QStringLiteral("%1").arg(Money::fromKopecks(kop).toString(), 10); };
    try {
        if (is_prim(d) && printer()->prim()) {
            PrimLibrary* p = printer()->prim();
            p->GetMony();
            const qint64 sales = p->GetFldInt(5);
            const qint64 returns = p->GetFldInt(6);
            return QStringList{QStringLiteral("Продажа:   ") + col(sales), QStringLiteral("Возврат:    ") + col(returns),
                               QStringLiteral("---------------------"), QStringLiteral("Итого:     ") + col(sales - returns)};
        }
        if (is_atol(d) && printer()->atol()) {
            AtolDriver* a = printer()->atol();
            a->put_CheckType(1);
            a->put_TypeClose(0);
            a->put_OperationType(0);
            // Returns are not read directly but derived as sales less the total from the second
            // register: sales of 1000,00 and a total of 800,00 show returns of 200,00.
            a->put_RegisterNumber(12);
            a->GetRegister();
            const qint64 sales = Money::fromDouble(a->get_Summ()).kopecks();
            a->put_RegisterNumber(10);
            a->GetRegister();
            const qint64 total = Money::fromDouble(a->get_Summ()).kopecks();
            return QStringList{QStringLiteral("Продажа:   ") + col(sales), QStringLiteral("Возврат:   ") + col(sales - total),
                               QStringLiteral("---------------------"), QStringLiteral("Итого:     ") + col(total)};
        }
        if (d == FrShtrihFiscal && printer()->shtrih()) {
            // the cash registers the cash certificate reads: sales 193 (cash) and 205 (card), returns 195 and 207
            ShtrihDriver* s = printer()->shtrih();
            const auto reg = [s](int number) {
                s->put_RegisterNumber(number);
                s->GetCashReg();
                return Money::fromDouble(s->get_ContentsOfCashRegister()).kopecks();
            };
            // Cash and card registers are summed, e.g. 700,00 of cash sales and 300,00 of card
            // sales give 1000,00.
            const qint64 sales = reg(193) + reg(205);
            const qint64 returns = reg(195) + reg(207);
            return QStringList{QStringLiteral("Продажа:   ") + col(sales), QStringLiteral("Возврат:   ") + col(returns),
                               QStringLiteral("---------------------"), QStringLiteral("Итого:     ") + col(sales - returns)};
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("Отчет на экран, ошибка: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

void ShiftOperationsService::register_totals(const std::function<void(const std::optional<QStringList>&)>& show)
{
    // The lines reach the callback even when empty after a failed read, and the state refresh
    // follows either way.
    const std::optional<QStringList> lines = read_register_totals();
    if (show)
        show(lines);
    refresh(false, true);
}

// Parses the cashier's amount text: empty text is zero, a comma counts as the decimal point, and
// unparseable text gives empty. The value is scaled by six decimal places and cut towards zero to
// whole kopecks: "12,345" gives 12345000, which is 1234 kopecks.
std::optional<Money> ShiftOperationsService::correction_amount(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return Money();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const std::optional<qint64> micro = decimal_scaled(t, 6);
    if (!micro)
        return std::nullopt;
    return Money::fromKopecks(*micro / 10000); // towards zero: whole kopecks only
}

// Only the Shtrih driver prints a correction receipt; other drivers connect, disconnect and return
// 0. A failed connection returns its own code without disconnecting.
int ShiftOperationsService::print_correction_receipt(int type, Money amount)
{
    log(QStringLiteral("Чек коррекции. Сумма ") + amount.toString() + QStringLiteral(" Тип чека ") + n(type));
    if (!printer())
        return 0;
    const int c = printer()->fr_connect();
    if (c != 0)
        return c;
    int code = 0;
    if (ws_.fr_driver == FrShtrihFiscal && printer()->shtrih()) {
        ShtrihDriver* s = printer()->shtrih();
        const int before = printer()->receipt_number();
        // The receipt number before the attempt is journaled as num_before, and the type goes in
        // as the reference text.
        const std::optional<qint64> id = intent(QStringLiteral("correction"), amount, n(type), before);
        if (!id) {
            printer()->fr_disconnect();
            // A failed journal write disconnects and returns 10 without touching the register.
            return 10;
        }
        try {
            log(QStringLiteral("Чек коррекции для ФР Штрих."));
            code = s->FNBeginCorrectionReceipt();
            log(QStringLiteral("FNBeginCorrectionReceipt ") + n(code));
            s->put_Summ1(amount.toDouble());
            s->put_CheckType(type);
            code = s->FNBuildCorrectionReceipt();
            const int receipt = s->get_ReceiptNumber();
            const int document = s->get_DocumentNumber();
            const QString sign = s->get_FiscalSign();
            log(QStringLiteral("FNBuildCorrectionReceipt ") + n(code) + QLatin1Char(' ') + n(receipt) + QLatin1Char(' ')
                + n(document) + QLatin1Char(' ') + sign);
        } catch (const std::exception& e) {
            log(QStringLiteral("Чек коррекции, ошибка: ") + QString::fromUtf8(e.what()));
            code = 10;
        }
        // the receipt counter tells whether the correction receipt was registered, whatever was answered
        const int after = printer()->receipt_number();
        // For example, a counter of 41 before and 42 after is Done even when the code failed; a
        // negative value after is Unknown; an unchanged counter, or a negative value before with a
        // readable value after, is NotDone.
        const DeviceOutcome::State state = before >= 0 && after > before ? DeviceOutcome::State::Done
                                           : after < 0                   ? DeviceOutcome::State::Unknown
                                                                         : DeviceOutcome::State::NotDone;
        outcome(*id, state, code);
    }
    printer()->fr_disconnect();
    // The driver's code is returned whatever state was journaled.
    return code;
}

// Runs the calculation state report on the Shtrih driver and returns five fixed lines. Any value
// that was not obtained, because of another driver, a failed connection or an exception, is left
// blank.
QStringList ShiftOperationsService::calculation_state_report()
{
    log(QStringLiteral("Отчет о состоянии расчетов."));
    QString number, sign, count, date;
    if (printer() && printer()->fr_connect() == 0 && ws_.fr_driver == FrShtrihFiscal
        && printer()->shtrih()) {
        ShtrihDriver* s = printer()->shtrih();
        try {
            log(QStringLiteral("Отчет о состоянии расчетов ФР Штрих."));
            log(QStringLiteral("FNBeginCalculationStateReport ") + n(s->FNBeginCalculationStateReport()));
            log(QStringLiteral("FNBuildCalculationStateReport ") + n(s->FNBuildCalculationStateReport()));
            number = n(s->get_DocumentNumber());
            sign = s->get_FiscalSign();
            count = n(s->get_DocumentCount());
            const QDate d = s->get_Date();
            // An invalid date is shown as blank.
            date = d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
        } catch (const std::exception& e) {
            log(QStringLiteral("Отчет о состоянии расчетов, ошибка: ") + QString::fromUtf8(e.what()));
        }
        printer()->fr_disconnect();
    }
    return {QStringLiteral("Отчет о состоянии расчетов."),
            QStringLiteral("Номер фискального документа              : ") + number,
            QStringLiteral("Фискальный признак                       : ") + sign,
            QStringLiteral("Количество неподтвержденных документов   : ") + count,
            QStringLiteral("Дата первого неподтверждённого документа : ") + date};
}

// Uses the same layout for the count of fiscal documents without a receipt; the count is blank
// when it could not be read.
QStringList ShiftOperationsService::unconfirmed_documents_report()
{
    log(QStringLiteral("Запрос количества ФД на которые нет квитанции."));
    QString count;
    if (printer() && printer()->fr_connect() == 0 && ws_.fr_driver == FrShtrihFiscal
        && printer()->shtrih()) {
        ShtrihDriver* s = printer()->shtrih();
        try {
            log(QStringLiteral("Запрос количества ФД на которые нет квитанции. ФР Штрих."));
            log(QStringLiteral("FNGetUnconfirmedDocCount  ") + n(s->FNGetUnconfirmedDocCount()));
            // The driver leaves the count in DocumentCount, as after the calculation state report.
            count = n(s->get_DocumentCount());
        } catch (const std::exception& e) {
            log(QStringLiteral("Запрос количества ФД, ошибка: ") + QString::fromUtf8(e.what()));
        }
        printer()->fr_disconnect();
    }
    return {QStringLiteral("Запрос количества ФД на которые нет квитанции. "),
            QStringLiteral("Количество неподтверждённых ФД : ") + count};
}

} // namespace kvp::fiscal
