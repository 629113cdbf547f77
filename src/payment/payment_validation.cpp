/*
 * Checks a payment before it is stored and returns one message per failed check; boxText joins
 * them for one message box. The checks read PaymentParameters' edit record, service settings and
 * form, and the named settings in WorkingState. Counter questions go straight to the cashier
 * through UserDialogs while the checks run, so each Yes or No takes effect before the list is
 * returned. The edit record is changed only at the end, and only when the list is empty.
 */
#include "payment/payment_validation.h"
#include "base/working_state.h"
#include "payment/payment_parameters.h"
#include "db/field_check.h"
#include "util/money.h"
#include "util/user_dialogs.h"
#include <vector>
#include "payment/namespaces.h"

namespace kvp::payment {

namespace {

// The tariff is read as an integer of millionths, so 1.25 becomes 1250000.
constexpr int kTariffScale = 6;

// SRV_CAT "0" marks the services whose account, phone and counter checks apply; "1" marks tax
// payments, which are checked further below.
bool ordinary(const ServiceSettings& s) { return s.SRV_CAT == QLatin1String("0"); }

// Formats a fixed-point value with the given number of decimals and a comma; the value is narrowed
// to 64 bits first.
QString number_text(__int128 v, int scale)
{
    return scaled_text(static_cast<qint64>(v), scale, QLatin1Char(','));
}

// Counter 1's estimate question: (current - previous) x tariff + debt against the amount plus "cntval".
// True when the readings may be kept.
bool estimateAccepted(const PaymentEdit& e, Money amount, const base::WorkingState& ws, UserDialogs& dialogs)
{
    // A missing, zero or negative tariff asks nothing and keeps the readings.
    const std::optional<qint64> tariff = decimal_scaled(e.tariff[0], kTariffScale);
    if (!tariff || *tariff <= 0)
        return true;
    const int dec = std::clamp(e.decimals[0], 0, 9);
    const qint64 diff = e.current[0] - e.previous[0];
    // c with dec + 6 decimals, exactly
    const int scale = dec + kTariffScale;
    const __int128 toScale = power_of_ten(scale - 2);
    // All terms share the scale dec + 6. Example: dec 3 and readings 1000 to 2500 give diff 1500
    // (1.500); a tariff of 5 is 5000000; a debt of 1,00 is 100 kopecks x 10^7. So c = 7500000000 +
    // 1000000000 = 8500000000, which is 8,500000000 rub.
    const __int128 c = static_cast<__int128>(diff) * *tariff + static_cast<__int128>(e.debt.kopecks()) * toScale;
    const __int128 limit = static_cast<__int128>((amount + ws.cntval).kopecks()) * toScale;
    // With an amount of 8,00 and cntval 0 the limit is 8000000000, so the example above asks the
    // question.
    if (c <= limit)
        return true;
    // The excess is measured against the amount alone, without cntval: 0,500000000 rub. in the
    // example.
    const __int128 over = c - static_cast<__int128>(amount.kopecks()) * toScale;
    const QString q = QStringLiteral("Стоимость разности показаний счетчика + задолженность ") +
                      scaled_text(diff, dec, QLatin1Char(',')) + QStringLiteral(" Х ") +
                      scaled_text(*tariff, kTariffScale, QLatin1Char(',')) + QStringLiteral(" + ") +
                      scaled_text(e.debt.kopecks(), 2, QLatin1Char(',')) + QStringLiteral(" = ") + number_text(c, scale) +
                      QStringLiteral(" руб. ") + QStringLiteral("\r\n") + QStringLiteral("превышает сумму к оплате на ") +
                      number_text(over, scale) + QStringLiteral("руб., продолжить?");
    // Yes keeps the readings; No makes check add the counter 1 message.
    return dialogs.askYesNo(q);
}

} // namespace

QStringList PaymentValidation::check(PaymentParameters& p, const base::WorkingState& ws, UserDialogs& dialogs)
{
    QStringList m;
    PaymentEdit& e = p.edit();
    const ServiceSettings& s = p.settings();
    const QString& account = e.NOM_AB;

    if (e.KOD_SRV.isEmpty())
        m << QStringLiteral("Не выбран поставщик.");
    // Services with these three codes need neither an account nor a phone.
    static const QStringList kNoAccount = {QStringLiteral("22"), QStringLiteral("12"), QStringLiteral("7")};
    if (ordinary(s) && !kNoAccount.contains(e.KOD_SRV) && account.isEmpty() && e.PHONE_NUM.isEmpty())
        m << QStringLiteral("Не заполнен лицевой счет или номер телефона.");
    // A length limit of 0 or below is off; when a minimum is set, an empty account also fails.
    if (s.LSLENMIN > 0 && account.size() < s.LSLENMIN)
        m << QStringLiteral("Длина лицевого счета меньше минимально допустимой (") + QString::number(s.LSLENMIN) +
                 QStringLiteral(").");
    if (s.LSLENMAX > 0 && account.size() > s.LSLENMAX)
        m << QStringLiteral("Длина лицевого счета больше максимально допустимой (") + QString::number(s.LSLENMAX) +
                 QStringLiteral(").");
    // Only the first character outside LSSYMB is reported, counted from 1: with LSSYMB
    // "0123456789", the account "12A4" names position 3.
    if (!s.LSSYMB.isEmpty()) {
        for (qsizetype i = 0; i < account.size(); ++i) {
            if (!s.LSSYMB.contains(account[i])) {
                m << QStringLiteral("Обнаружен недопустимый символ в лицевом счете на позиции ") + QString::number(i + 1) +
                         QStringLiteral(".");
                break;
            }
        }
    }
    const Money amount = Money::parseOr0(p.form().sum.text);
    if (amount <= Money())
        m << QStringLiteral("Неверная сумма.");
    // the fee as the field shows it and as the sums took it: a number, not below zero
    bool feeBad = false;
    Money fee;
    // Both the form's field and the record's ABON are read. Empty text is skipped, any bad text
    // marks the fee bad, and the last good value is kept.
    for (const QString& text : {p.form().abon.text, e.ABON}) {
        if (text.trimmed().isEmpty())
            continue;
        const std::optional<Money> v = Money::parse(text.trimmed());
        if (!v || *v < Money())
            feeBad = true;
        else
            fee = *v;
    }
    if (feeBad)
        m << QStringLiteral("Неверная сумма абонентской платы.");
    else if (amount > Money() && amount + fee <= Money())
        m << QStringLiteral("Неверная сумма.");

    if (ordinary(s)) {
        // A reading that is too big skips that counter's other checks, including counter 1's
        // estimate question.
        for (int n = 0; n < 10; ++n) {
            const QString label = QString::number(n + 1);
            if (e.readingTooBig[n]) {
                m << QStringLiteral("Слишком большое показание счетчика ") + label + QStringLiteral(".");
                continue;
            }
            // A current reading below the previous one asks the cashier first; only No adds the
            // message.
            if (e.current[n] < e.previous[n] &&
                !dialogs.askYesNo(QStringLiteral("Неверные показания счетчика ") + label + QStringLiteral(". Продолжить?")))
                m << QStringLiteral("Неверные показания счетчика ") + label + QStringLiteral(".");
            if (n == 0 && !estimateAccepted(e, amount, ws, dialogs))
                m << QStringLiteral("Неверные показания счетчика 1.");
        }
    }
    // what is stored goes into columns of a 1251 database: a character it cannot hold or a text longer
    // than its column is refused with the field named, never cut
    struct Text {
        QString name;
        QString value;
        int max;
    };
    // The limits are the widths of the stored columns. FieldCheck returns an empty text when the
    // value fits.
    std::vector<Text> texts = {{QStringLiteral("Лицевой счет"), account, 50},   {QStringLiteral("Телефон"), e.PHONE_NUM, 30},
                               {QStringLiteral("Номер ш/к"), e.BARCD_NUM, 50},  {QStringLiteral("ФИО"), e.FIO, 255},
                               {QStringLiteral("Период"), e.MES, 50},           {QStringLiteral("Дом"), e.DOM, 20},
                               {QStringLiteral("Корпус"), e.KORP, 20},          {QStringLiteral("Строение"), e.BLD, 20},
                               {QStringLiteral("Квартира"), e.KV, 20},          {QStringLiteral("Назначение"), e.N_PLAT, 500},
                               {QStringLiteral("ИНН плательщика"), e.INN, 20},  {QStringLiteral("ОКТМО"), e.OKATO, 20},
                               {QStringLiteral("УИН"), e.UIP, 30},              {QStringLiteral("Л/с получателя"), e.LS, 50}};
    // Only the first five extra fields are checked, and only when they are visible and the payment
    // is not multi-account.
    for (int n = 0; n < 5; ++n)
        if (p.form().extra[n].visible && !e.multiAccount)
            texts.push_back({p.form().extra[n].label, p.form().extra[n].text, 255});
    for (const Text& t : texts)
        if (const QString why = db::FieldCheck::text(t.name, t.value, t.max); !why.isEmpty())
            m << why;
    // Tax payments need a 20-character KBK, a 12-character payer INN (checked by length only) and
    // a purpose.
    if (s.SRV_CAT == QLatin1String("1")) {
        if (e.KBK.size() != 20)
            m << QStringLiteral("Неверная длина КБК.");
        if (e.INN.size() != 12)
            m << QStringLiteral("Неверная длина ИНН.");
        if (e.N_PLAT.isEmpty())
            m << QStringLiteral("Не указано назначение платежа.");
    }
    // Only a payment about to be stored loses its unread counters: the window keeps the readings the
    // cashier sees while a message stands.
    if (ws.empcnt && m.isEmpty()) {
        for (int n = 0; n < 10; ++n)
            if (e.current[n] == e.previous[n])
                e.current[n] = 0;
    }
    return m;
}

QString PaymentValidation::boxText(const QStringList& messages)
{
    QString t;
    // The last message is followed by "\r\n" too; an empty list gives an empty text.
    for (const QString& s : messages)
        t += s + QStringLiteral("\r\n");
    return t;
}

} // namespace kvp::payment
