/*
 * Goes through the card purchases the journal holds as approved, or possibly approved, without a
 * stored payment, and lets the cashier deal with each at start-up. Each purchase is described,
 * logged on one line and offered for cancellation on the terminal through PosTerminalCommands;
 * without a journaled RRN, the cashier must first type it from the printed control tape. A
 * purchase not cancelled may instead be marked checked in the journal. review returns how many
 * purchases stay open and will be offered again.
 */
#include "card/unrecorded_purchases.h"
#include "card/pinpad_operations.h"
#include "card/pos_terminal_commands.h"
#include "db/db_error.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "card/namespaces.h"

namespace kvp::card {

namespace {
const QString kCaption = QStringLiteral("Оплата картой");
}

QString UnrecordedPurchasesReview::describe(const UnrecordedPurchase& p)
{
    // unknown means the terminal's answer never arrived, so approval is only possible, not
    // certain.
    QString s = p.unknown ? QStringLiteral("Оплата картой на сумму ") + p.amount.toString() +
                                QStringLiteral(" руб. могла быть одобрена банком (ответ терминала не получен), ")
                          : QStringLiteral("Банк одобрил оплату картой на сумму ") + p.amount.toString() + QStringLiteral(" руб., ");
    s += QStringLiteral("но платеж по ней не был сохранен.");
    if (p.started.isValid())
        s += QStringLiteral("\r\nВремя операции: ") + p.started.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (!p.rrn.isEmpty())
        s += QStringLiteral("\r\nRRN: ") + p.rrn;
    if (!p.authcode.isEmpty())
        s += QStringLiteral("\r\nКод авторизации: ") + p.authcode;
    return s;
}

int UnrecordedPurchasesReview::review()
{
    QList<UnrecordedPurchase> list;
    try {
        // If the journal cannot be read, the failure is logged and 0 is returned, so start-up goes
        // on as if nothing were left.
        list = journal_.unrecordedPurchases();
    } catch (const DbError& e) {
        log_.writelog(QStringLiteral("Не удалось прочитать журнал операций по картам: ") + e.message());
        return 0;
    }
    int left = 0;
    for (const UnrecordedPurchase& p : list) {
        const QString text = describe(p);
        log_.writelog(QStringLiteral("Оплата картой без платежа, запись журнала ") + QString::number(p.journal_id) +
                      QStringLiteral(": ") + QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("; ")));
        if (dialogs_.askYesNo(text + QStringLiteral("\r\n\r\nОтменить оплату на терминале?"), kCaption)) {
            UnrecordedPurchase known = p;
            if (known.rrn.isEmpty()) {
                // never cancelled without its RRN (the terminal would cancel another operation): the cashier
                // reads it from the terminal's control tape, or marks the purchase checked below
                pos_.controlTape();
                const auto rrn = dialogs_.askText(kCaption, QStringLiteral("Введите RRN оплаты на сумму ") + p.amount.toString()
                                                                + QStringLiteral(" руб. с контрольной ленты терминала:"));
                // A dismissed dialog or blank input leaves the RRN empty, so no cancellation is
                // tried and only the question of marking it checked follows.
                known.rrn = rrn ? rrn->trimmed() : QString();
            }
            if (!known.rrn.isEmpty()) {
                const int code = pos_.cancelUnrecorded(known);
                if (code == 0) {
                    dialogs_.message(QStringLiteral("Оплата на сумму ") + p.amount.toString() + QStringLiteral(" руб. отменена."), kCaption);
                    // cancel_unrecorded settles the journal entry on success, so the mark question
                    // is skipped.
                    continue;
                }
                dialogs_.message(QStringLiteral("Не удалось отменить оплату картой (код ") + QString::number(code) +
                                     QStringLiteral("). Она будет предложена снова при следующем запуске программы."),
                                 kCaption, UserDialogs::Icon::Warning);
                // A failed cancellation counts as left without offering the mark, so it returns at
                // the next start.
                ++left;
                continue;
            }
        }
        // Reached when the cashier declines the cancellation or gives no RRN.
        if (dialogs_.askYesNo(QStringLiteral("Отметить оплату на сумму ") + p.amount.toString() +
                                  QStringLiteral(" руб. как проверенную без отмены? Она больше не будет предлагаться."),
                              kCaption)) {
            try {
                journal_.settle(p.journal_id, QString::fromUtf8(kSettledNote));
                log_.writelog(QStringLiteral("Оплата картой отмечена проверенной, запись журнала ") + QString::number(p.journal_id));
                continue;
            } catch (const DbError& e) {
                // If settling fails, control falls through and the purchase counts as left.
                log_.writelog(QStringLiteral("Не удалось записать журнал операций по картам: ") + e.message());
            }
        }
        ++left;
    }
    return left;
}

} // namespace kvp::card
