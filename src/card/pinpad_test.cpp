/*
 * Backs the pinpad test window's commands by running raw operations through PinpadOperations::run,
 * or pinpad_purchase for a stored payment, and packing the outcome into a Result. card and text
 * build the parameter list (Amount first, then an optional second parameter), run one operation
 * and, on code 0, fill the memo, authorisation code and RRN. Every command ends in finish, which
 * logs either the error code or the memo. payAndStore commits the purchase row itself and reports
 * a failed commit as kNotRecorded.
 */
#include "card/pinpad_test.h"
#include "card/pinpad_operations.h"
#include "db/database.h"
#include "util/log.h"
#include "util/money.h"
#include "card/namespaces.h"

namespace kvp::card {

std::optional<qint64> PinpadTest::kopecks(const QString& text)
{
    bool ok = false;
    // The text is trimmed, so " 150 " gives 150; "1.5", "" and "-3" give nothing, because either
    // toLongLong fails or the value is negative.
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < 0)
        return std::nullopt;
    return v;
}

PinpadTest::Result PinpadTest::finish(Result r)
{
    // On failure the optional fields are cleared, so the window keeps its memo, authorisation code
    // and RRN.
    if (r.code != 0) {
        log_.writelog(QStringLiteral("Возникла ошибка ") + QString::number(r.code));
        r.memo.reset();
        r.authcode.reset();
        r.rrn.reset();
    } else if (r.memo) {
        log_.writelog(*r.memo);
    }
    return r;
}

PinpadTest::Result PinpadTest::card(int code, qint64 kopecks, const QString& second_name, const QString& second)
{
    QList<QPair<QString, QString>> params{{param::Amount, QString::number(kopecks)}};
    if (!second_name.isEmpty())
        params.append({second_name, second});
    QMap<QString, QString> v;
    Result r;
    // card asks for every received parameter, so the memo can list them all.
    r.code = ops_.run(code, params, PinpadOperations::receivedParameters(), &v);
    if (r.code == 0) {
        // The cheque text comes first, then one "name:value" line per other received parameter in
        // receivedParameters order; Amount is shown as AmountOut, e.g. "AmountOut:150".
        QStringList memo{v.value(param::Cheque)};
        for (const QString& name : PinpadOperations::receivedParameters()) {
            if (name == param::Cheque)
                continue;
            memo << (name == param::Amount ? QStringLiteral("AmountOut") : name) + QLatin1Char(':') + v.value(name);
        }
        r.memo = memo.join(QLatin1Char('\n'));
        r.authcode = v.value(param::AuthCode);
        r.rrn = v.value(param::RRN);
    }
    return finish(r);
}

PinpadTest::Result PinpadTest::text(int code, qint64 kopecks, const QString& second_name, const QString& second, bool with_amount)
{
    QList<QPair<QString, QString>> params;
    if (with_amount)
        params.append({param::Amount, QString::number(kopecks)});
    if (!second_name.isEmpty())
        params.append({second_name, second});
    QMap<QString, QString> v;
    Result r;
    // Confirmation and the reports read only the cheque.
    r.code = ops_.run(code, params, {param::Cheque}, &v);
    if (r.code == 0)
        r.memo = v.value(param::Cheque);
    return finish(r);
}

PinpadTest::Result PinpadTest::pay(qint64 kopecks, bool utility)
{
    return card(utility ? op::UtilityPurchase : op::Purchase, kopecks, QString(), QString());
}

PinpadTest::Result PinpadTest::payAndStore(qint64 kopecks)
{
    Result r;
    qint64 id = 0;
    // The row goes into the main transaction, not into a visit's entry transaction, so the commit
    // below is what persists it.
    r.code = ops_.pinpad_purchase(Money::fromKopecks(kopecks), db_.main(), &id);
    if (r.code == 0) {
        try {
            db_.main().commit();
        } catch (const DbError& e) {
            log_.writelog(e.message());
            // The rollback drops the approved purchase's uncommitted row, and the code becomes
            // kNotRecorded, so finish clears the outputs.
            db_.main().rollback();
            r.code = PinpadOperations::kNotRecorded;
        }
    }
    if (r.code == 0)
        r.message = QStringLiteral("id информации об оплате ") + QString::number(id);
    return finish(r);
}

PinpadTest::Result PinpadTest::cancel(qint64 kopecks, const QString& rrn)
{
    return card(op::Cancel, kopecks, param::RRN, rrn);
}

PinpadTest::Result PinpadTest::confirm(qint64 kopecks, const QString& authcode)
{
    return text(op::Confirm, kopecks, param::AuthCode, authcode, true);
}

PinpadTest::Result PinpadTest::xReport() { return text(op::XReport, 0, QString(), QString(), false); }
PinpadTest::Result PinpadTest::zReport() { return text(op::ZReport, 0, QString(), QString(), false); }

} // namespace kvp::card
