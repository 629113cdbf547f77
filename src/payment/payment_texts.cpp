/*
 * Builds the two printable texts of a stored payment from PaymentTextData: the transfer order the
 * client signs and the receipt. Both are assembled line by line through Lines, and they share the
 * tax, payee and per-account helpers, so those details read alike in both texts. Optional values
 * are usually left out entirely rather than printed after an empty caption.
 */
#include "payment/payment_texts.h"
#include "payment/commission_calculator.h"
#include <QStringList>
#include "payment/namespaces.h"

namespace kvp::payment {

namespace {

// Forty hyphens, used to divide the receipt into sections.
const QString kSeparator(40, QLatin1Char('-'));

class Lines {
public:
    // Each line, the last one included, ends in CR LF, so every text ends with a line break.
    void add(const QString& s) { t_ += s + QStringLiteral("\r\n"); }
    void addIf(const QString& caption, const QString& value)
    {
        // An empty value drops its caption too, so no bare caption is printed.
        if (!value.isEmpty())
            add(caption + value);
    }
    QString text() const { return t_; }

private:
    QString t_;
};

QString rub(Money m) { return m.text() + QStringLiteral(" руб."); }

void taxLines(Lines& l, const TaxLines& t)
{
    // An INN of "0" is treated like no INN and left out.
    if (!t.payerInn.isEmpty() && t.payerInn != QLatin1String("0"))
        l.add(QStringLiteral("ИНН плательщика: ") + t.payerInn);
    l.addIf(QStringLiteral("ОКТМО: "), t.OKTMO);
    l.addIf(QStringLiteral("КБК(104): "), t.KBK);
    l.addIf(QStringLiteral("Стат. плат.(101): "), t.STATPLAT);
    l.addIf(QStringLiteral("Осн. плат.(106): "), t.OSNPLAT);
    l.addIf(QStringLiteral("Нал. пер. (107): "), t.NALPRD);
    l.addIf(QStringLiteral("Дата д-та (109): "), t.DATAND);
    l.addIf(QStringLiteral("Тип НП (110): "), t.TIPNP);
    l.addIf(QStringLiteral("Уникальный номер начисления: "), t.UIP);
}

void payeeLines(Lines& l, const PayeeLines& p)
{
    // Unlike taxLines, all seven payee lines are printed even when their values are empty.
    l.add(QStringLiteral("Получатель: ") + p.PAYEE);
    l.add(QStringLiteral("ИНН: ") + p.INN);
    l.add(QStringLiteral("КПП: ") + p.KPP);
    l.add(QStringLiteral("р/с: ") + p.ACC);
    l.add(QStringLiteral("Банк: ") + p.BANK);
    l.add(QStringLiteral("БИК: ") + p.BIK);
    l.add(QStringLiteral("Корр. счет: ") + p.CACC);
}

void entryLines(Lines& l, const PaymentTextData& d)
{
    // Each paid account gives two lines: its barcode number, then its label and amount.
    for (const PaidAccountLine& e : d.entries) {
        l.add(QStringLiteral("Номер ш/к: ") + e.barcdNum);
        l.add(e.label + QStringLiteral(" :") + rub(e.amount));
    }
}

} // namespace

QString long_date_text(const QDate& d)
{
    // Indexed by month() - 1, because QDate months run from 1 to 12.
    static const char* const kMonths[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                            "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    // An invalid date gives an empty string, so the transfer order then has an empty date line.
    if (!d.isValid())
        return QString();
    // Two-digit day, month name and four-digit year, joined by dots; day 5 prints as 05.
    return QStringLiteral("%1.%2.%3")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QString::fromUtf8(kMonths[d.month() - 1]))
        .arg(d.year(), 4, 10, QLatin1Char('0'));
}

QString transfer_order_text(const PaymentTextData& d)
{
    Lines l;
    l.add(QStringLiteral("РАСПОРЯЖЕНИЕ НА ПЕРЕВОД N ") + d.UID);
    l.add(QStringLiteral(" "));
    l.add(long_date_text(d.date));
    l.add(QStringLiteral("Клиент: ") + d.FIO);
    l.add(QStringLiteral("Адрес: ") + d.address);
    l.addIf(QStringLiteral("Лиц.счет: "), d.account);
    l.addIf(QStringLiteral("Тел. № "), d.phone);
    l.addIf(QStringLiteral("Номер ш/к: "), d.barcdNum);
    // For multi-account payments, each account's barcode and amount follow the single barcode
    // line.
    if (d.multiAccount)
        entryLines(l, d);
    l.add(QStringLiteral("Сумма: ") + rub(d.amountWithFee));
    // The commission caption is chosen by CommissionCalculator from defCit.
    l.add(CommissionCalculator::commissionCaption(d.defCit) + rub(d.payerCommission));
    l.add(QStringLiteral(" "));
    // Tax details appear only for tax payments, but payee details always appear.
    if (d.tax)
        taxLines(l, d.taxLines);
    payeeLines(l, d.payee);
    l.add(QStringLiteral(" "));
    l.add(QStringLiteral(" "));
    l.add(QStringLiteral("Подпись клиента: _______________________"));
    return l.text();
}

QString receipt_text(const PaymentTextData& d)
{
    Lines l;
    if (!d.COMMENT.isEmpty()) {
        l.add(d.COMMENT);
        l.add(kSeparator);
    }
    l.add(QStringLiteral("Номер операции: ") + d.UID);
    // The payment order number is shown only when a payee was chosen and USE_LS is 0.
    if (d.payeeChosen && d.USE_LS == 0)
        l.add(QStringLiteral("Номер п/п: ") + d.NOM_PP);
    l.addIf(QStringLiteral("Номер транз.: "), d.TRANS);
    // The payer's name and address are printed unless fiochk is set.
    if (!d.fiochk) {
        l.add(kSeparator);
        l.add(QStringLiteral("Плательщик: ") + d.FIO);
        l.add(QStringLiteral("Адрес: ") + d.address);
    }
    l.add(kSeparator);
    // Non-tax receipts list the account, barcode, phone, period, extras and counters; tax receipts
    // show the tax lines in their place.
    if (!d.tax) {
        if (!d.account.isEmpty())
            l.add(d.accountWord + QLatin1Char(' ') + d.account);
        // The barcode and phone lines appear even when their values are empty, unlike the account
        // line above.
        l.add(QStringLiteral("Номер ш/к: ") + d.barcdNum);
        l.add(QStringLiteral("Номер телефона: ") + d.phone);
        if (!d.noper)
            l.add(QStringLiteral("Период оплаты: ") + d.period);
        // Extras appear only for single-account payments, while counters appear in both cases.
        if (d.multiAccount) {
            entryLines(l, d);
        } else {
            for (const auto& [label, value] : d.extras)
                l.add(label + QStringLiteral(": ") + value);
        }
        for (const auto& [label, value] : d.counters)
            l.add(label + QStringLiteral(": ") + value);
    } else {
        taxLines(l, d.taxLines);
    }
    l.add(kSeparator);
    payeeLines(l, d.payee);
    l.add(kSeparator);
    l.add(d.footer);
    // The cash order is numbered UID/smenaNom, stamped with d.now, and repeats the amount with fee
    // on two lines.
    if (d.cashOrder) {
        l.add(kSeparator);
        l.add(QStringLiteral("Приходный кассовый ордер"));
        l.add(QStringLiteral("№") + d.UID + QLatin1Char('/') + d.smenaNom);
        l.add(d.now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        l.add(QStringLiteral("Принято от: ") + d.FIO + QStringLiteral("  =") + d.amountWithFee.text());
        l.add(QStringLiteral("Получатель: ") + d.payee.PAYEE);
        l.add(QStringLiteral("р/с ") + d.payee.ACC + QStringLiteral(" БИК: ") + d.payee.BIK);
        l.add(d.PRIM);
        l.add(QStringLiteral("Лицевой счет: ") + d.account + QStringLiteral("  =") + d.amountWithFee.text());
        l.add(QStringLiteral("Кассир: ") + d.cashier);
        l.add(d.header);
    }
    // The payment purpose comes last, and uses the same payee and USE_LS condition as the payment
    // order number.
    if (d.USE_LS == 0 && !d.purpose.isEmpty() && d.payeeChosen)
        l.add(QStringLiteral("Назн. платежа: ") + d.purpose);
    return l.text();
}

} // namespace kvp::payment
