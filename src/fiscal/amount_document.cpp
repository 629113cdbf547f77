/*
 * Runs the return or cash-deposit receipt of the amount window. begin logs the document and
 * connects the register. confirm then checks the typed amount, settles an earlier open document
 * through the optional journal, prints through the journal or straight to the printer, and turns
 * the outcome into a Result and a message. caption and kindOf convert between a kind and the
 * window title, which the window uses to know which document it holds.
 */
#include "fiscal/amount_document.h"
#include "fiscal/fiscal_printer.h"
#include "fiscal/fiscal_reconciliation.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

AmountDocument::AmountDocument(FiscalPrinter& printer, Log& log, UserDialogs& dialogs)
    : printer_(printer), log_(log), dialogs_(dialogs)
{
}

QString AmountDocument::caption(Kind kind)
{
    return kind == Kind::Refund ? QStringLiteral("Возврат") : QStringLiteral("Внесение");
}

std::optional<AmountDocument::Kind> AmountDocument::kindOf(const QString& caption)
{
    // kindOf reverses caption; any other text gives nullopt.
    if (caption == QStringLiteral("Возврат"))
        return Kind::Refund;
    if (caption == QStringLiteral("Внесение"))
        return Kind::CashIn;
    return std::nullopt;
}

std::optional<Money> AmountDocument::parse(const QString& text)
{
    QString t = text.trimmed();
    // Drops one trailing separator, so "12," becomes "12". Blank text, or a lone "," that becomes
    // blank, gives a zero Money, which confirm then rejects as no amount.
    if (t.endsWith(QLatin1Char(',')) || t.endsWith(QLatin1Char('.')))
        t.chop(1);
    if (t.isEmpty())
        return Money();
    return Money::parse(t);
}

void AmountDocument::begin(Kind kind)
{
    log_.writelog(caption(kind));
    printer_.fr_connect();
}

AmountDocument::Result AmountDocument::confirm(Kind kind, const QString& amount_text)
{
    const std::optional<Money> amount = parse(amount_text);
    // Unparsable, zero and negative amounts stop here, before anything reaches the register.
    if (!amount || amount->isZero() || amount->kopecks() < 0) {
        dialogs_.message(QStringLiteral("Введите сумму."));
        return Result::NeedAmount;
    }
    // an earlier document whose outcome is open is settled with the register first; whatever is found is
    // told and nothing new is printed, so a deposit the register took is not made twice
    if (journal_ && !journal_->reconcile().isEmpty())
        return Result::PrintFailed;
    // The extra lines are emptied before the receipt is built, so this document starts without
    // any.
    printer_.receipt_extra_lines.clear();
    ReceiptData r;
    r.text = caption(kind) + QStringLiteral(": ");
    r.amount = amount->toString();
    r.commission = QStringLiteral("0");
    r.last = true;
    r.check2 = QStringLiteral("0");
    r.receipt_mode = true;
    r.doc_type = kind == Kind::Refund ? 2 : 0;
    // With a journal, the print is recorded under an operation name ("return" or "cash_in")
    // together with the amount. Without one, it goes straight to the printer.
    const PrintOutcome o = journal_ ? journal_->print(r, kind == Kind::Refund ? QStringLiteral("return") : QStringLiteral("cash_in"),
                                                      QString(), *amount)
                                    : printer_.print(r);
    const int code = o.code;
    const int error = o.error();
    log_.writelog(caption(kind) + QStringLiteral(" ") + r.amount + QStringLiteral(", результат печати: ")
                  + QString::number(code));
    const QString what = (kind == Kind::Refund ? QStringLiteral("Возврат на сумму ") : QStringLiteral("Внесение на сумму "))
                         + amount->toString();
    if (o.registered()) {
        // the register took the money: a failed copy, cut or feed does not make it a failure
        if (!o.complete || code != 0)
            dialogs_.message(what + QStringLiteral(" выполнено на ФР, чек напечатан не полностью."), QString(),
                             UserDialogs::Icon::Warning);
        return Result::Printed;
    }
    // When the register did not answer, the result is PrintFailed. The first letter of the phrase
    // is lowercased so it reads mid-sentence, for example "выполнено ли возврат на сумму …".
    if (o.state == PrintOutcome::State::Unknown) {
        dialogs_.message(QStringLiteral("ФР не ответил: неизвестно, выполнено ли ") + what.left(1).toLower() + what.mid(1)
                             + QStringLiteral(". Проверьте ФР: перед следующей операцией результат будет сверен с ФР."),
                         QString(), UserDialogs::Icon::Error);
        return Result::PrintFailed;
    }
    // The receipt was not registered but the state is known: any nonzero code or error counts as a
    // failure, and only both at zero counts as printed.
    if (error != 0 || code != 0) {
        dialogs_.message(QStringLiteral("Ошибка печати чека."), QString(), UserDialogs::Icon::Error);
        return Result::PrintFailed;
    }
    return Result::Printed;
}

} // namespace kvp::fiscal
