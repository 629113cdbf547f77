/*
 * Queries and reviews the journal entries of provider payments that are still unsettled, meaning
 * in state intent, done or unknown. open narrows them to one service, account key and amount so
 * that a retry can find an earlier request, and unsettled takes all of them for start-up. review
 * describes each entry, logs the list, and then either warns the cashier or, on an administrator's
 * yes, settles every listed entry in the operator's name.
 */
#include "payment/provider_payments.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "payment/namespaces.h"

namespace kvp::payment {

const QString ProviderPayments::kDevice = QStringLiteral("provider");
const QString ProviderPayments::kKind = QStringLiteral("payment");

QList<base::DeviceEntry> ProviderPayments::open(const QString& kodSrv, const QString& accountKey, Money sum)
{
    // The amount is matched as Money::text, so the journal must hold AMOUNT in that same text
    // form; not_done and settled entries never match.
    return journal_.entries(QStringLiteral("D.DEVICE = :DEVICE AND D.KIND = :KIND AND D.REF2 = :SRV AND D.DEV_REF = :ACC "
                                           "AND D.AMOUNT = :SUM AND D.STATE IN ('intent', 'done', 'unknown')"),
                            {{QStringLiteral("DEVICE"), kDevice},
                             {QStringLiteral("KIND"), kKind},
                             {QStringLiteral("SRV"), kodSrv},
                             {QStringLiteral("ACC"), accountKey},
                             {QStringLiteral("SUM"), sum.text()}});
}

QList<base::DeviceEntry> ProviderPayments::unsettled()
{
    return journal_.entries(QStringLiteral("D.DEVICE = :DEVICE AND D.KIND = :KIND AND D.STATE IN ('intent', 'done', 'unknown')"),
                            {{QStringLiteral("DEVICE"), kDevice}, {QStringLiteral("KIND"), kKind}});
}

QString ProviderPayments::describe(const base::DeviceEntry& e)
{
    QString state;
    // Any state other than done, that is intent or unknown, is told as sent with no answer
    // received.
    if (e.state == QLatin1String("done"))
        state = QStringLiteral("принят поставщиком");
    else
        state = QStringLiteral("отправлен поставщику, ответ не получен");
    return QStringLiteral("Платеж ") + e.ref + QStringLiteral(" на сумму ") + e.amount.toString() + QStringLiteral(", л/с ") +
           e.dev_ref + QStringLiteral(", ") + e.started.toString(QStringLiteral("dd.MM.yyyy hh:mm")) + QStringLiteral(": ") +
           state + QLatin1Char('.');
}

int ProviderPayments::review(UserDialogs& dialogs, Log& log, bool maySettle, const QString& oper)
{
    const QList<base::DeviceEntry> list = unsettled();
    if (list.isEmpty())
        return 0;
    QStringList lines;
    for (const base::DeviceEntry& e : list)
        lines << describe(e);
    const QString text = QStringLiteral("Online платежи, которые поставщик мог принять, но программа не записала:\r\n") +
                         lines.join(QStringLiteral("\r\n"));
    log.writelog(text);
    // Without the right to settle, the entries stay unsettled and are listed again at the next
    // start-up.
    if (!maySettle) {
        dialogs.message(text + QStringLiteral("\r\nСообщите о них администратору."), QString(), UserDialogs::Icon::Warning);
        return static_cast<int>(list.size());
    }
    // On "no" nothing is settled; either way the return is the number listed, not the number
    // settled.
    if (dialogs.askYesNo(text + QStringLiteral("\r\nОтметить их как урегулированные с поставщиком?"))) {
        for (const base::DeviceEntry& e : list)
            journal_.settle(e.id, QStringLiteral("Урегулирован с поставщиком, оператор ") + oper);
        log.writelog(QStringLiteral("Online платежи отмечены как урегулированные: ") + QString::number(list.size()));
    }
    return static_cast<int>(list.size());
}

} // namespace kvp::payment
