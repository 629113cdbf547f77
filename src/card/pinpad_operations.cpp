/*
 * Drives the pinpad server for card purchases, cancellations and X/Z reports, records every money
 * operation in the card-operation journal and writes approved ones as rows of ACQUIRING. Each
 * operation goes through withServer, which creates a server object from the factory, clears it,
 * hands a Session to the operation's body and destroys the object, turning a failed creation into
 * kNoServer and any exception into kServerRaised. A money operation opens a journal entry with
 * begin before the pinpad is asked, calls end as soon as the pinpad answers, and calls it again
 * once the RRN, authorisation code and the new ACQUIRING id are known. Cancelling a recorded
 * purchase locks its row in the main transaction, and cancel commits or rolls back that
 * transaction once the outcome is written.
 */
#include "card/pinpad_operations.h"
#include "base/working_state.h"
#include "card/card_operation_journal.h"
#include "db/database.h"
#include "db/query.h"
#include "util/log.h"
#include <array>
#include "card/namespaces.h"

namespace kvp::card {

namespace {

// The ACQUIRING columns filled from the server's parameters, with their lengths (a longer answer is cut to
// fit rather than losing the row of an approved operation).
struct Column {
    // Name of the ACQUIRING column, also used as the bind name in the INSERT.
    const char* column;
    const QString& parameter;
    // A positive length truncates the value with left(); the blob keeps the whole text.
    int length; // 0 = text blob
};

// Built once, on the first call, as a function-local static; its order sets both the column order
// of the INSERT and the order in which receivedParameters reads values from the server.
const std::array<Column, 15>& columns()
{
    static const std::array<Column, 15> c{{
        {"CHEQUE", param::Cheque, 0},
        {"AMOUNTCLEAR", param::AmountClear, 20},
        {"AMOUNT", param::Amount, 20},
        {"CARDNAME", param::CardName, 50},
        {"CARDTYPE", param::CardType, 50},
        {"TRXDATE", param::TrxDate, 20},
        {"TRXTIME", param::TrxTime, 20},
        {"TERMNUM", param::TermNum, 50},
        {"MERCHNUM", param::MerchNum, 50},
        {"AUTHCODE", param::AuthCode, 50},
        {"RRN", param::RRN, 50},
        {"MERCHANTTSN", param::MerchantTSN, 50},
        {"MERCHANTBATCHNUM", param::MerchantBatchNum, 50},
        {"CLIENTCARD", param::ClientCard, 50},
        {"CLIENTEXPIRYDATE", param::ClientExpiryDate, 20},
    }};
    return c;
}

// Takes the message of the two known error types and falls back to what(), decoded with the local
// 8-bit codec, for any other exception.
QString error_text(const std::exception& e)
{
    if (auto* p = dynamic_cast<const PinpadError*>(&e))
        return p->message();
    if (auto* d = dynamic_cast<const DbError*>(&e))
        return d->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

// The server object of one operation: SParam, NFun and GParamString with the log lines of the reads.
class PinpadOperations::Session {
public:
    // Holds references only; a session is made inside withServer's try block and lives no longer
    // than the server object.
    Session(PinpadServer& server, PinpadOperations& ops) : server_(server), ops_(ops) {}
    void set(const QString& name, const QString& value) { server_.SParam(name, value); }
    int run(int code) { return server_.NFun(code); }
    // A read with its log lines: " Получаем RRN." and the value.
    QString get(const QString& name)
    {
        ops_.log(QStringLiteral(" Получаем ") + name + QLatin1Char('.'));
        const QString v = server_.GParamString(name);
        ops_.log(v);
        return v;
    }
    // A read without log lines, used to show the pinpad's amount after a decline.
    QString peek(const QString& name) { return server_.GParamString(name); }

private:
    PinpadServer& server_;
    PinpadOperations& ops_;
};

// The 15 parameter names of columns(), in the same order with Cheque first, computed once and
// shared by purchase and cancellation reads.
const QStringList& PinpadOperations::receivedParameters()
{
    static const QStringList names = [] {
        QStringList n;
        for (const Column& c : columns())
            n << c.parameter;
        return n;
    }();
    return names;
}

PinpadOperations::PinpadOperations(Database& db, Log& log, PinpadServerFactory& factory, CardOperationJournal& journal,
                                   CardContext context)
    : db_(db), log_(log), factory_(factory), journal_(journal), ctx_(std::move(context)), utils_(db, log)
{
}

// With a working state, the context is not copied here but read from the state on every call.
PinpadOperations::PinpadOperations(Database& db, Log& log, PinpadServerFactory& factory, CardOperationJournal& journal,
                                   const WorkingState& ws)
    : db_(db), log_(log), factory_(factory), journal_(journal), ws_(&ws), utils_(db, log)
{
}

// Reading the working state at each call means a later change of subdivision or operation number
// is seen; without one, the context given at construction is used unchanged.
CardContext PinpadOperations::context() const
{
    return ws_ ? CardContext{ws_->cur_podr, ws_->cur_oper_nom} : ctx_;
}

void PinpadOperations::log(const QString& text) { log_.writelog(text); }

// Every pinpad call runs through here, so the logging, cleanup and error codes are the same for
// all operations; the body's return value becomes the result unless it throws.
int PinpadOperations::withServer(const std::function<int(Session&)>& body)
{
    log(QStringLiteral("Инициализация драйвера пинпада."));
    std::unique_ptr<PinpadServer> server;
    try {
        // A factory that throws is logged and then treated like one that returns null: both give
        // kNoServer, and the body is never called.
        server = factory_.create();
    } catch (const std::exception& e) {
        log(error_text(e));
    }
    if (!server) {
        log(QStringLiteral("Возникла ошибка инициализации драйвера."));
        return kNoServer;
    }
    log(QStringLiteral("Драйвер успешно инициализирован."));
    int code;
    try {
        log(QStringLiteral("Очищаем драйвер."));
        // Clear sits inside the try, so an exception from it also yields kServerRaised and the
        // body is skipped.
        server->Clear();
        Session s(*server, *this);
        code = body(s);
    } catch (const std::exception& e) {
        log(error_text(e));
        code = kServerRaised;
    }
    log(QStringLiteral("Удаляем объект драйвера."));
    // The server object is released before returning, on both the normal path and the exception
    // path.
    server.reset();
    return code;
}

// Generic operation: params are sent in their given order, the operation code is run, and the
// names in reads are fetched, and copied into values when it is non-null, only when the server
// answers 0.
int PinpadOperations::run(int code, const QList<QPair<QString, QString>>& params, const QStringList& reads,
                          QMap<QString, QString>* values)
{
    // a purchase or a cancellation moves money: journaled like every card operation, never a cancellation
    // without an RRN
    const bool money = code == op::Purchase || code == op::UtilityPurchase || code == op::Cancel;
    // A name given twice keeps its last value here, while both values are still sent to the server
    // in order.
    QMap<QString, QString> sent;
    for (const auto& p : params)
        sent.insert(p.first, p.second);
    // Checked before anything is journaled or the server is created; for example, a Cancel whose
    // RRN is "  " returns kNoRrn at once.
    if (code == op::Cancel && sent.value(param::RRN).trimmed().isEmpty()) {
        log(QStringLiteral("Отмена операции не выполнена: RRN операции не известен."));
        return kNoRrn;
    }
    std::optional<qint64> jid;
    if (money) {
        try {
            CardIntent intent;
            intent.kind = code == op::Cancel ? CardIntent::Kind::Cancel : CardIntent::Kind::Purchase;
            // A missing or non-numeric Amount journals 0 kopecks, because toLongLong returns 0.
            intent.amount = Money::fromKopecks(sent.value(param::Amount).toLongLong());
            intent.rrn = sent.value(param::RRN);
            intent.podr = context().cur_podr;
            intent.oper_nom = context().cur_oper_nom;
            // If begin fails, the pinpad is never touched and the result is kNoJournal.
            jid = journal_.begin(intent);
        } catch (const std::exception& e) {
            log(QStringLiteral("Не удалось записать журнал операций по картам: ") + error_text(e));
            return kNoJournal;
        }
    }
    return withServer([&](Session& s) {
        for (const auto& p : params)
            s.set(p.first, p.second);
        const int r = s.run(code);
        if (jid) {
            // the outcome as soon as the pinpad answered; a purchase without a payment (a check of the pinpad)
            // is settled at once: nobody's visit waits for it
            CardOutcome o;
            o.state = r == 0 ? CardOutcome::State::Approved : CardOutcome::State::Failed;
            o.code = r;
            try {
                // RRN and authorisation code are read only on approval; a failing read is logged,
                // so end still runs with whatever was read.
                if (r == 0) {
                    o.rrn = s.get(param::RRN);
                    o.authcode = s.get(param::AuthCode);
                }
            } catch (const std::exception& e) {
                log(QStringLiteral("Не удалось прочитать ответ пинпада: ") + error_text(e));
            }
            try {
                journal_.end(*jid, o);
                if (r == 0 && code != op::Cancel)
                    journal_.settle(*jid, QStringLiteral("Проверка пинпада, без платежа"));
            } catch (const std::exception& e) {
                log(QStringLiteral("Не удалось записать журнал операций по картам: ") + error_text(e));
            }
        }
        // An exception from these reads becomes kServerRaised in withServer, after the journal
        // entry has already been ended.
        if (r == 0)
            for (const QString& name : reads) {
                const QString v = s.get(name);
                if (values)
                    values->insert(name, v);
            }
        return r;
    });
}

// Builds the INSERT from ID, the 15 columns and, when with_podr is set, PODR, which makes 17
// columns; each bind name equals its column. A parameter missing from v is bound as an empty
// string. Only DbError is caught and reported through error; any other exception propagates.
bool PinpadOperations::insertRow(Transaction& tr, qint64 id, const QMap<QString, QString>& v, bool with_podr, QString* error)
{
    QStringList cols{QStringLiteral("ID")}, marks{QStringLiteral(":ID")};
    for (const Column& c : columns()) {
        cols << QString::fromLatin1(c.column);
        marks << QLatin1Char(':') + QString::fromLatin1(c.column);
    }
    if (with_podr) {
        cols << QStringLiteral("PODR");
        marks << QStringLiteral(":PODR");
    }
    try {
        Query q(tr, QStringLiteral("INSERT INTO ACQUIRING (") + cols.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                        marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
        q.setParam(QStringLiteral("ID"), id);
        for (const Column& c : columns()) {
            const QString value = v.value(c.parameter);
            // For example, a 60-character CARDNAME is stored as its first 50 characters, while
            // CHEQUE, with length 0, is stored whole.
            q.setParam(QString::fromLatin1(c.column), c.length > 0 ? value.left(c.length) : value);
        }
        if (with_podr)
            q.setParam(QStringLiteral("PODR"), context().cur_podr);
        q.execute();
        return true;
    } catch (const DbError& e) {
        if (error)
            *error = e.message();
        return false;
    }
}

// The journal entry is opened inside withServer, after the server has been created and cleared, so
// a pinpad that cannot be created leaves no entry. The ACQUIRING row goes into the caller's
// transaction tr and is not committed here.
int PinpadOperations::pinpad_purchase(Money amount, Transaction& tr, qint64* id)
{
    // id is reset first so that the caller sees 0 on every failure path.
    if (id)
        *id = 0;
    // Amount is sent as whole kopecks, e.g. 150.25 roubles becomes "15025".
    const QString kopecks = QString::number(amount.kopecks());
    log(QStringLiteral("Оплата картой. Сумма = ") + kopecks);
    QMap<QString, QString> values;
    std::optional<qint64> jid;
    bool approved = false;
    bool asked = false;
    // Ends the journal entry; a journal failure is logged and does not change the operation's
    // result.
    const auto note = [&](const CardOutcome& o) {
        try {
            journal_.end(*jid, o);
        } catch (const std::exception& e) {
            log(QStringLiteral("Не удалось записать журнал операций по картам: ") + error_text(e));
        }
    };
    int code = withServer([&](Session& s) {
        try {
            CardIntent intent;
            intent.kind = CardIntent::Kind::Purchase;
            intent.amount = amount;
            intent.podr = context().cur_podr;
            intent.oper_nom = context().cur_oper_nom;
            jid = journal_.begin(intent);
        } catch (const std::exception& e) {
            log(QStringLiteral("Не удалось записать журнал операций по картам: ") + error_text(e));
            log(QStringLiteral("Оплата картой не выполнена."));
            return kNoJournal;
        }
        log(QStringLiteral("Устанавливаем сумму. SParam('Amount', ") + kopecks + QLatin1Char(')'));
        s.set(param::Amount, kopecks);
        log(QStringLiteral("Оплачиваем. NFun(4000)"));
        // Set just before NFun: an exception after this point leaves the card's outcome unknown,
        // while one before it means the card was never charged.
        asked = true;
        const int r = s.run(op::Purchase);
        // Remembers an approval even when the reads that follow throw and withServer returns
        // kServerRaised.
        approved = r == 0;
        CardOutcome o;
        o.state = approved ? CardOutcome::State::Approved : CardOutcome::State::Failed;
        o.code = r;
        // The first end records the bare outcome at once; the second one below adds RRN and
        // authorisation code.
        note(o);
        log(QStringLiteral("Результат: ") + QString::number(r));
        if (r != 0)
            log(QStringLiteral("Значение amount на пинпаде после ошибки: ") + s.peek(param::Amount));
        log(QStringLiteral("Код ошибки = ") + QString::number(r));
        if (r == 0) {
            for (const QString& name : receivedParameters())
                values[name] = s.get(name);
            o.rrn = values.value(param::RRN);
            o.authcode = values.value(param::AuthCode);
            note(o);
        }
        return r;
    });
    // A nonzero code with approved set means the pinpad approved but a later read raised;
    // otherwise unasked_or_unknown acts only on kServerRaised.
    if (code != 0) {
        if (approved)
            log(QStringLiteral("Оплата картой одобрена банком, но ответ сервера не получен; операция сохранена в журнале операций по картам."));
        else
            unasked_or_unknown(jid, asked, code);
        return code;
    }

    // genid returns text; a non-numeric id leaves ok false and gives kNotRecorded with the default
    // error text.
    const QString newId = utils_.genid(QStringLiteral("GEN_ACQUIRING_ID"));
    bool ok = false;
    const qint64 acq = newId.toLongLong(&ok);
    QString error = QStringLiteral("не получен новый идентификатор");
    if (ok) {
        CardOutcome o;
        o.state = CardOutcome::State::Approved;
        o.rrn = values.value(param::RRN);
        o.authcode = values.value(param::AuthCode);
        o.acq_id = acq;
        try {
            // The journal gets the ACQUIRING id before the row is inserted into tr; nothing is
            // committed here.
            journal_.end(*jid, o);
            if (insertRow(tr, acq, values, true, &error)) {
                if (id)
                    *id = acq;
                return kOk;
            }
        } catch (const std::exception& e) {
            error = error_text(e);
        }
    }
    // The bank approved but no row was written; the journal entry remains the record of the
    // payment.
    log(QStringLiteral("Оплата картой одобрена банком, но не записана в базу данных: ") + error);
    return kNotRecorded;
}

// Acts only when a journal entry exists and the server raised. Before the pinpad was asked, the
// entry is ended with just the code; after it, the entry is not ended here and the outcome is
// logged as unknown.
void PinpadOperations::unasked_or_unknown(std::optional<qint64> jid, bool asked, int code)
{
    if (!jid || code != kServerRaised)
        return;
    if (!asked) {
        // the server raised before it was asked to move money: nothing happened on the card
        CardOutcome o;
        o.code = code;
        try {
            journal_.end(*jid, o);
        } catch (const std::exception& e) {
            log(QStringLiteral("Не удалось записать журнал операций по картам: ") + error_text(e));
        }
    } else {
        log(QStringLiteral("Результат операции по карте неизвестен; операция сохранена в журнале операций по картам."));
    }
}

int PinpadOperations::pinpad_cancel(std::optional<qint64> acq_id, qint64* new_id)
{
    if (new_id)
        *new_id = 0;
    qint64 kopecks = 0;
    QString rrn;
    std::optional<qint64> ref;
    // Without acq_id, or when no row has that id, ref stays empty, kopecks stay 0 and rrn stays
    // empty, so cancel returns kNoRrn without calling the pinpad.
    if (acq_id) {
        // The purchase row stays locked in the main transaction until the cancellation's outcome is
        // committed there: a second desk cancelling the same payment stops here.
        try {
            Query q(db_.main(), QStringLiteral("select amount, rrn from acquiring where id = :id with lock"));
            q.setParam(QStringLiteral("id"), *acq_id);
            q.open();
            if (!q.eof()) {
                bool ok = false;
                // A non-numeric amount in the row is sent as 0 kopecks.
                kopecks = q.text(0).trimmed().toLongLong(&ok);
                if (!ok)
                    kopecks = 0;
                rrn = q.text(1);
                ref = acq_id;
            }
        } catch (const DbError& e) {
            log(QStringLiteral("Операция ") + QString::number(*acq_id) + QStringLiteral(" недоступна для отмены: ") + e.message());
            // Any database error here, a lock held by another desk among them, gives kRowBusy
            // before the journal or the pinpad is touched.
            return kRowBusy;
        }
        if (ref) {
            try {
                // cancellationOf gives the journal id of an existing cancellation of this
                // purchase; the commit releases the row lock before returning.
                if (const auto done = journal_.cancellationOf(*ref)) {
                    log(QStringLiteral("Операция ") + QString::number(*ref) + QStringLiteral(" уже отменена (журнал операций по картам, запись ") +
                        QString::number(*done) + QStringLiteral(")."));
                    try {
                        // Commit errors are ignored because the result is already decided.
                        db_.main().commit();
                    } catch (const DbError&) {
                    }
                    return kAlreadyCancelled;
                }
            } catch (const std::exception& e) {
                log(QStringLiteral("Не удалось прочитать журнал операций по картам: ") + error_text(e));
                try {
                    db_.main().commit();
                } catch (const DbError&) {
                }
                return kNoJournal;
            }
        }
    }
    return cancel(ref, kopecks, rrn, std::nullopt, new_id);
}

// No ACQUIRING row is referenced, and the pinpad is sent an amount of 0.
int PinpadOperations::cancel_by_rrn(const QString& rrn, qint64* new_id)
{
    if (new_id)
        *new_id = 0;
    return cancel(std::nullopt, 0, rrn.trimmed(), std::nullopt, new_id);
}

// For a journal entry whose approved purchase has no ACQUIRING row: if the bank approves the
// cancellation, that entry is settled with the cancellation's RRN.
int PinpadOperations::cancel_unrecorded(qint64 journal_id, Money amount, const QString& rrn, qint64* new_id)
{
    if (new_id)
        *new_id = 0;
    return cancel(std::nullopt, amount.kopecks(), rrn, journal_id, new_id);
}

int PinpadOperations::cancel(std::optional<qint64> ref_id, qint64 kopecks, const QString& rrn,
                             std::optional<qint64> settle_id, qint64* new_id)
{
    // an empty RRN makes the terminal cancel whatever operation it picks (another purchase): never sent
    if (rrn.trimmed().isEmpty()) {
        log(QStringLiteral("Отмена операции не выполнена: RRN операции не известен."));
        return kNoRrn;
    }
    QMap<QString, QString> values;
    std::optional<qint64> jid;
    bool asked = false;
    const auto note = [&](const CardOutcome& o) {
        try {
            journal_.end(*jid, o);
        } catch (const std::exception& e) {
            log(QStringLiteral("Не удалось записать журнал операций по картам: ") + error_text(e));
        }
    };
    const int code = withServer([&](Session& s) {
        try {
            CardIntent intent;
            intent.kind = CardIntent::Kind::Cancel;
            intent.amount = Money::fromKopecks(kopecks);
            intent.rrn = rrn;
            intent.ref_id = ref_id;
            intent.podr = context().cur_podr;
            intent.oper_nom = context().cur_oper_nom;
            jid = journal_.begin(intent);
        } catch (const std::exception& e) {
            log(QStringLiteral("Не удалось записать журнал операций по картам: ") + error_text(e));
            log(QStringLiteral("Отмена операции не выполнена."));
            return kNoJournal;
        }
        log(QStringLiteral("Устанавливаем сумму."));
        // The amount is sent as kopecks text, "0" when it is unknown.
        s.set(param::Amount, QString::number(kopecks));
        log(QStringLiteral("Устанавливаем RRN."));
        s.set(param::RRN, rrn);
        log(QStringLiteral("Отменяем."));
        asked = true;
        const int r = s.run(op::Cancel);
        CardOutcome o;
        o.state = r == 0 ? CardOutcome::State::Approved : CardOutcome::State::Failed;
        o.code = r;
        // Same two-step end as the purchase: the bare outcome first, then RRN and authorisation
        // code once they have been read.
        note(o);
        log(QStringLiteral("Результат: ") + QString::number(r));
        if (r == 0) {
            for (const QString& name : receivedParameters())
                values[name] = s.get(name);
            o.rrn = values.value(param::RRN);
            o.authcode = values.value(param::AuthCode);
            note(o);
        }
        return r;
    });

    int result = code;
    // Only kServerRaised needs the asked/unasked distinction; declines were already journaled
    // inside the body.
    if (code == kServerRaised)
        unasked_or_unknown(jid, asked, code);
    if (code == 0) {
        const QString newId = utils_.genid(QStringLiteral("GEN_ACQUIRING_ID"));
        bool ok = false;
        const qint64 acq = newId.toLongLong(&ok);
        QString error = QStringLiteral("не получен новый идентификатор");
        // The cancellation row goes into the main transaction without PODR; committing it also
        // releases the purchase row's lock.
        if (ok && insertRow(db_.main(), acq, values, false, &error)) {
            try {
                db_.main().commit();
                if (new_id)
                    *new_id = acq;
                CardOutcome o;
                o.state = CardOutcome::State::Approved;
                o.acq_id = acq;
                // The journal gets the new ACQUIRING id only after the commit has succeeded.
                note(o);
            } catch (const DbError& e) {
                error = e.message();
                ok = false;
            }
        } else
            ok = false;
        // Rolled back so that no half-written row stays; the pinpad approval is reported as
        // kNotRecorded.
        if (!ok) {
            db_.main().rollback();
            log(QStringLiteral("Отмена операции одобрена банком, но не записана в базу данных: ") + error);
            result = kNotRecorded;
        }
        // Settled whenever the pinpad approved, whether or not the row was recorded, since the
        // money has moved back.
        if (settle_id) {
            try {
                journal_.settle(*settle_id, QStringLiteral("Отменена на пинпаде, RRN отмены ") + values.value(param::RRN));
            } catch (const std::exception& e) {
                log(QStringLiteral("Не удалось записать журнал операций по картам: ") + error_text(e));
            }
        }
    }
    // the purchase row's lock ends with the main transaction
    if (db_.main().active()) {
        // A failed commit is logged and rolled back, and the result code is left as it was.
        try {
            db_.main().commit();
        } catch (const DbError& e) {
            log(e.message());
            db_.main().rollback();
        }
    }
    return result;
}

int PinpadOperations::pinpad_x_report(QString& cheque)
{
    return report(op::XReport, QStringLiteral("Запрашиваем Х отчет."), cheque);
}

int PinpadOperations::pinpad_z_report(QString& cheque)
{
    return report(op::ZReport, QStringLiteral("Запрашиваем Z отчет."), cheque);
}

// X and Z reports are not journaled; the slip is fetched only on code 0 and cleared on any other
// result, so the caller never sees a partial slip.
int PinpadOperations::report(int code, const QString& request_line, QString& cheque)
{
    cheque.clear();
    const int r = withServer([&](Session& s) {
        log(request_line);
        const int rc = s.run(code);
        if (rc == 0) {
            log(QStringLiteral("Запросили. Получаем чек."));
            cheque = s.get(param::Cheque);
        }
        return rc;
    });
    if (r != 0)
        cheque.clear();
    return r;
}

} // namespace kvp::card
