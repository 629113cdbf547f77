/*
 * Emulates the card terminal's server object. The factory holds one Shared block, which every
 * server it creates points to, so faults, the call journal and the last values sent carry across
 * server objects. That block holds the "pinpad" section of emulator.ini, the fault list, the
 * in-memory journal and the last value sent per parameter. Each server keeps the current
 * operation's parameters. NFun dispatches to purchase, cancel, confirm or report, each of which
 * reloads the terminal's memory (batch, transaction counter, RRN sequence, operations) from the
 * state file, changes it and fills the answer parameters. Every call is first checked against the
 * faults and then recorded.
 */
#include "card/pinpad_emulator.h"
#include "util/clock.h"
#include "util/money.h"
#include <QDateTime>
#include <QRandomGenerator>
#include "card/namespaces.h"

namespace kvp::card {

namespace {

// The slip width in characters; spread and centre lay text out to it.
const int kWidth = 32;

QString quote(const QString& s)
{
    QString q = s;
    // The backslash is escaped first, so the backslashes added by the later escapes are not
    // doubled: a"b becomes "a\"b".
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    q.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString spread(const QString& left, const QString& right)
{
    // The gap is at least one space, so a pair wider than the slip runs past it rather than
    // merging; "Пакет:" and "3" get 25 spaces.
    const int gap = qMax(1, kWidth - int(left.size()) - int(right.size()));
    return left + QString(gap, QLatin1Char(' ')) + right;
}

QString centre(const QString& s)
{
    // Padding is added on the left only, with the odd space rounded down: a 27-character line gets
    // 2 spaces, and a line wider than the slip gets none.
    const int pad = qMax(0, (kWidth - int(s.size())) / 2);
    return QString(pad, QLatin1Char(' ')) + s;
}

// Amounts are kept in kopecks and are printed through Money with '.' as the separator.
QString roubles(qint64 kopecks) { return Money::fromKopecks(kopecks).text(QLatin1Char('.')); }

// "************1234"
QString masked(const QString& card)
{
    // "2200123456781234" becomes twelve '*' followed by "1234"; four characters or fewer are
    // returned unchanged.
    if (card.size() <= 4)
        return card;
    return QString(card.size() - 4, QLatin1Char('*')) + card.right(4);
}

// One operation the emulated terminal remembers.
struct Operation {
    int batch = 0;
    QString kind; // "purchase" or "cancel"
    qint64 amount = 0;
    QString rrn;
    QString auth;
    QString card;
    QString date; // DD.MM.YYYY
    QString time; // hh:mm:ss
    int tsn = 0;
    // purchase and cancel both look at this mark: a purchase with a non-empty ref cannot be
    // cancelled again.
    QString ref;  // cancel: RRN of the purchase; purchase: "x" once cancelled
    QString toText() const
    {
        // The field order here must match the indices that fromText reads back.
        return QStringList{QString::number(batch), kind, QString::number(amount), rrn, auth, card, date, time,
                           QString::number(tsn), ref}
            .join(QLatin1Char('|'));
    }
    static Operation fromText(const QString& t)
    {
        const QStringList p = t.split(QLatin1Char('|'));
        Operation o;
        // A line with fewer than ten fields gives a default Operation (batch 0, empty kind). It
        // stays in the list but matches no purchase and no batch, since the batch number is always
        // at least 1.
        if (p.size() < 10)
            return o;
        o.batch = p[0].toInt();
        o.kind = p[1];
        o.amount = p[2].toLongLong();
        o.rrn = p[3];
        o.auth = p[4];
        o.card = p[5];
        o.date = p[6];
        o.time = p[7];
        o.tsn = p[8].toInt();
        o.ref = p[9];
        return o;
    }
};

// save trims the oldest operations past this count, but only those of closed batches.
const int kKeptOperations = 500;

} // namespace

struct PinpadEmulatorFactory::Shared {
    Shared(const QString& work_folder, Clock& c) : files(QStringLiteral("pinpad"), work_folder), clock(c)
    {
        // Faults are read from the file once, when the factory is built. After that, addFault,
        // clearFaults and the countdown in fault() change only this copy.
        faults = files.faults();
    }
    EmulatorFiles files;
    Clock& clock;
    QList<EmulatorFault> faults;
    QStringList journal;
    QStringList calls;
    QMap<QString, QString> lastSent;

    QString setting(const char* key, const QString& fallback) const
    {
        return files.setting(QString::fromLatin1(key), fallback);
    }

    void record(const QString& name, const QString& args, const QString& result)
    {
        QString line = name + QLatin1Char('(') + args + QLatin1Char(')');
        // A null result means the line has no result part. A raise is joined with a space and a
        // value with " = ", e.g. "NFun(1) = 0" or "Clear() raised: text".
        if (!result.isNull())
            line += (result.startsWith(QStringLiteral("raised: ")) ? QStringLiteral(" ") : QStringLiteral(" = ")) + result;
        journal << line;
        calls << name;
        files.appendJournal(clock, line);
    }

    // The fault for a call, if any: a code, or a raise (recorded, then thrown).
    std::optional<int> fault(const QString& name, const QString& arg, const QString& args)
    {
        for (int i = 0; i < faults.size(); ++i) {
            EmulatorFault& f = faults[i];
            // A fault matches by the call name alone, or by name plus argument, both ignoring
            // case. "SParam(Amount)" hits only SParam of Amount, and "NFun(4)" hits only NFun 4.
            // The first match in list order wins.
            const bool hits = f.call.compare(name, Qt::CaseInsensitive) == 0 ||
                              (!arg.isNull() &&
                               f.call.compare(name + QLatin1Char('(') + arg + QLatin1Char(')'), Qt::CaseInsensitive) == 0);
            if (!hits)
                continue;
            // The fault is copied before removeAt can drop it from the list.
            const EmulatorFault hit = f;
            // A times of -1 never counts down. With times 2, the fault fires twice and is removed
            // on the second hit.
            if (f.times > 0 && --f.times == 0)
                faults.removeAt(i);
            if (hit.kind == EmulatorFault::Throw) {
                record(name, args, QStringLiteral("raised: ") + hit.message);
                // The raise is recorded before the throw, so the journal shows the call that
                // failed.
                throw PinpadError(hit.message);
            }
            return hit.code;
        }
        return std::nullopt;
    }
};

// One server object: the parameters of the current operation; the terminal's memory lives in the
// state file and is read and written by every operation.
class PinpadEmulator : public PinpadServer {
public:
    explicit PinpadEmulator(std::shared_ptr<PinpadEmulatorFactory::Shared> d) : d_(std::move(d)) {}

    void Clear() override
    {
        // On Clear and SParam a code fault is matched and counted down, but its code is not used
        // and the call goes on; only a raising fault has an effect.
        d_->fault(QStringLiteral("Clear"), QString(), QString());
        params_.clear();
        d_->record(QStringLiteral("Clear"), QString(), QString());
    }

    void SParam(const QString& name, const QString& value) override
    {
        const QString args = quote(name) + QStringLiteral(", ") + quote(value);
        d_->fault(QStringLiteral("SParam"), name, args);
        params_[name] = value;
        // lastSent outlives Clear and the server object, so a test can read what was last sent
        // under each name.
        d_->lastSent[name] = value;
        d_->record(QStringLiteral("SParam"), args, QString());
    }

    int NFun(int code) override
    {
        const QString args = QString::number(code);
        int result;
        // A code fault replaces the whole operation: run() is skipped, so the state file and the
        // answer parameters stay as they were.
        if (auto f = d_->fault(QStringLiteral("NFun"), args, args))
            result = *f;
        else
            result = run(code);
        d_->record(QStringLiteral("NFun"), args, QString::number(result));
        return result;
    }

    QString GParamString(const QString& name) override
    {
        const QString args = quote(name);
        QString v;
        if (auto f = d_->fault(QStringLiteral("GParamString"), name, args))
            v = QString::number(*f);
        else
            v = params_.value(name);
        d_->record(QStringLiteral("GParamString"), args, quote(v));
        return v;
    }

private:
    QString setting(const char* key, const QString& fallback) const { return d_->setting(key, fallback); }
    QString termnum() const { return setting("termnum", QStringLiteral("00412345")); }
    QString merchnum() const { return setting("merchnum", QStringLiteral("781000012345")); }
    QString bank() const { return setting("bank", QStringLiteral("ПАО «ДЕМОБАНК»")); }

    std::optional<qint64> amount(bool zero_allowed) const
    {
        bool ok = false;
        // The Amount parameter is read as whole kopecks. Text that is not a number, a negative
        // value, or zero where zero is not allowed gives nothing, and the callers turn that into
        // kBadAmount.
        const QString t = params_.value(param::Amount).trimmed();
        const qint64 v = t.toLongLong(&ok);
        if (!ok || v < 0 || (v == 0 && !zero_allowed))
            return std::nullopt;
        return v;
    }

    void load()
    {
        // The state is reread on every operation, so changes written by another server object show
        // up. The "op." keys come back in QMap key order.
        state_ = d_->files.loadState();
        ops_.clear();
        for (auto it = state_.begin(); it != state_.end(); ++it)
            if (it.key().startsWith(QStringLiteral("op.")))
                ops_.append(Operation::fromText(it.value()));
        // A missing or zero batch number becomes 1; the transaction counter and RRN sequence
        // default to 0.
        batch_ = qMax(1, state_.value(QStringLiteral("batch_number")).toInt());
        tsn_ = state_.value(QStringLiteral("tsn")).toInt();
        seq_ = state_.value(QStringLiteral("rrn_seq")).toInt();
    }

    void save()
    {
        // The oldest operations are dropped while there are more than kKeptOperations and the
        // first one belongs to an earlier batch. The current batch is never trimmed, so the list
        // can grow past the limit.
        while (ops_.size() > kKeptOperations && ops_.first().batch < batch_)
            ops_.removeFirst();
        QMap<QString, QString> s;
        s[QStringLiteral("batch_number")] = QString::number(batch_);
        s[QStringLiteral("tsn")] = QString::number(tsn_);
        s[QStringLiteral("rrn_seq")] = QString::number(seq_);
        for (int i = 0; i < ops_.size(); ++i)
            s[QStringLiteral("op.%1").arg(i, 6, 10, QLatin1Char('0'))] = ops_[i].toText();
        d_->files.saveState(s);
    }

    // A new RRN: year digit, day of the year, hour, and a running six-digit number.
    QString newRrn(const QDateTime& now)
    {
        // The sequence runs 1..999999 and then wraps: 999999 % 999999 + 1 gives 1. For a year
        // ending in 4, day 32 of the year, hour 14 and sequence 5, the RRN is "403214000005",
        // twelve digits.
        seq_ = seq_ % 999999 + 1;
        return QString::number(now.date().year() % 10) + QStringLiteral("%1").arg(now.date().dayOfYear(), 3, 10, QLatin1Char('0')) +
               now.toString(QStringLiteral("hh")) + QStringLiteral("%1").arg(seq_, 6, 10, QLatin1Char('0'));
    }

    static QString newAuthCode()
    {
        // Six random hexadecimal characters. confirm looks purchases up by this code and takes the
        // first match, because codes are not checked for uniqueness.
        static const char digits[] = "0123456789ABCDEF";
        QString s;
        for (int i = 0; i < 6; ++i)
            s += QLatin1Char(digits[QRandomGenerator::global()->bounded(16)]);
        return s;
    }

    QStringList head(const QString& title, const QString& date, const QString& time) const
    {
        // The header shared by slips and reports: bank, title, date and time, terminal and
        // merchant numbers.
        return {centre(bank()), centre(title), spread(date, time), spread(QStringLiteral("Терминал:"), termnum()),
                spread(QStringLiteral("Мерчант:"), merchnum())};
    }

    QString slip(const Operation& o, const QString& title) const
    {
        QStringList l = head(title, o.date, o.time);
        l << spread(QStringLiteral("Карта:"), masked(o.card))
          << spread(setting("cardname", QStringLiteral("MIR")), setting("expiry", QStringLiteral("12/27")))
          << spread(QStringLiteral("Сумма (руб):"), roubles(o.amount))
          << QStringLiteral("Комиссия за операцию - 0 руб.") << centre(QStringLiteral("ОДОБРЕНО"))
          << spread(QStringLiteral("Код авторизации:"), o.auth) << spread(QStringLiteral("RRN:"), o.rrn)
          << spread(QStringLiteral("Номер операции:"), QStringLiteral("%1").arg(o.tsn, 4, 10, QLatin1Char('0')))
          << spread(QStringLiteral("Пакет:"), QString::number(o.batch)) << QString()
          << QStringLiteral("________________________________") << centre(QStringLiteral("подпись кассира"))
          << QString(kWidth, QLatin1Char('='));
        return l.join(QLatin1Char('\n'));
    }

    // Fills the received parameters of a purchase or cancellation.
    void answer(const Operation& o, const QString& title)
    {
        // These parameters overwrite the current ones, so GParamString returns the answer
        // afterwards; parameters not named here keep their sent values.
        params_[param::Cheque] = slip(o, title);
        params_[param::Amount] = QString::number(o.amount);
        params_[param::AmountClear] = QString::number(o.amount);
        params_[param::CardName] = setting("cardname", QStringLiteral("MIR"));
        params_[param::CardType] = setting("cardtype", QStringLiteral("4"));
        params_[param::TrxDate] = o.date;
        params_[param::TrxTime] = o.time;
        params_[param::TermNum] = termnum();
        params_[param::MerchNum] = merchnum();
        params_[param::AuthCode] = o.auth;
        params_[param::RRN] = o.rrn;
        params_[param::MerchantTSN] = QString::number(o.tsn);
        params_[param::MerchantBatchNum] = QString::number(o.batch);
        params_[param::ClientCard] = masked(o.card);
        params_[param::ClientExpiryDate] = setting("expiry", QStringLiteral("12/27"));
    }

    Operation newOperation(const QString& kind, qint64 amount, const QString& card)
    {
        const QDateTime now = d_->clock.now();
        Operation o;
        o.batch = batch_;
        o.kind = kind;
        o.amount = amount;
        o.rrn = newRrn(now);
        o.auth = newAuthCode();
        o.card = card;
        o.date = now.toString(QStringLiteral("dd.MM.yyyy"));
        o.time = now.toString(QStringLiteral("hh:mm:ss"));
        // The counter is increased before it is used, so the first operation of a batch gets
        // number 1. The counters change only in memory until save().
        o.tsn = ++tsn_;
        return o;
    }

    int purchase(bool utility)
    {
        // A purchase needs a positive amount. load() comes first so that the counters continue
        // from the file.
        const auto a = amount(false);
        if (!a)
            return PinpadEmulatorFactory::kBadAmount;
        load();
        const Operation o = newOperation(QStringLiteral("purchase"), *a, setting("card", QStringLiteral("2200123456781234")));
        ops_.append(o);
        save();
        answer(o, utility ? QStringLiteral("ОПЛАТА ЖКУ") : QStringLiteral("ОПЛАТА"));
        return 0;
    }

    int cancel()
    {
        const auto a = amount(true);
        if (!a)
            return PinpadEmulatorFactory::kBadAmount;
        load();
        // The search goes from newest to oldest. With an RRN it finds the newest purchase with
        // that RRN in any kept batch. Without one it finds the newest purchase of the current
        // batch that is not yet cancelled.
        const QString rrn = params_.value(param::RRN).trimmed();
        int found = -1;
        for (int i = ops_.size() - 1; i >= 0; --i) {
            const Operation& o = ops_[i];
            if (o.kind != QLatin1String("purchase"))
                continue;
            if (rrn.isEmpty() ? (o.batch == batch_ && o.ref.isEmpty()) : o.rrn == rrn) {
                found = i;
                break;
            }
        }
        if (found < 0)
            return rrn.isEmpty() ? PinpadEmulatorFactory::kNothingToCancel : PinpadEmulatorFactory::kRrnNotFound;
        Operation& p = ops_[found];
        // This refusal can only be reached through an RRN search; a search without an RRN matches
        // only unmarked purchases.
        if (!p.ref.isEmpty())
            return PinpadEmulatorFactory::kAlreadyCancelled;
        // A partial cancellation may be up to the purchase amount, and zero means the whole
        // amount. For a 10000-kopeck purchase, Amount 0 cancels 10000 and Amount 2500 cancels
        // 2500. In both cases the purchase is marked, so a second cancellation of it is refused.
        if (*a > p.amount)
            return PinpadEmulatorFactory::kAmountTooLarge;
        p.ref = QStringLiteral("x");
        Operation c = newOperation(QStringLiteral("cancel"), *a == 0 ? p.amount : *a, p.card);
        // The cancellation's ref holds the purchase's RRN.
        c.ref = p.rrn;
        ops_.append(c);
        save();
        answer(c, QStringLiteral("ОТМЕНА"));
        return 0;
    }

    int confirm()
    {
        const auto a = amount(true);
        if (!a)
            return PinpadEmulatorFactory::kBadAmount;
        load();
        // An empty authorisation code never matches. The first purchase with the code in any kept
        // batch is confirmed, and only the Cheque parameter is set. Nothing is saved and no
        // operation is added.
        const QString auth = params_.value(param::AuthCode).trimmed();
        for (const Operation& o : ops_) {
            if (o.kind == QLatin1String("purchase") && !auth.isEmpty() && o.auth == auth) {
                if (*a > o.amount)
                    return PinpadEmulatorFactory::kAmountTooLarge;
                const QDateTime now = d_->clock.now();
                QStringList l = head(QStringLiteral("ПОДТВЕРЖДЕНИЕ"), now.toString(QStringLiteral("dd.MM.yyyy")),
                                     now.toString(QStringLiteral("hh:mm:ss")));
                l << spread(QStringLiteral("Карта:"), masked(o.card))
                  << spread(QStringLiteral("Сумма (руб):"), roubles(*a == 0 ? o.amount : *a))
                  << spread(QStringLiteral("Код авторизации:"), o.auth) << spread(QStringLiteral("RRN:"), o.rrn)
                  << centre(QStringLiteral("ОДОБРЕНО")) << QString(kWidth, QLatin1Char('='));
                params_[param::Cheque] = l.join(QLatin1Char('\n'));
                return 0;
            }
        }
        return PinpadEmulatorFactory::kAuthCodeNotFound;
    }

    int report(bool close)
    {
        load();
        // The totals count only the current batch; each cancellation adds its own amount, not the
        // amount of the purchase it cancelled.
        qint64 bought = 0, returned = 0;
        int nb = 0, nr = 0;
        for (const Operation& o : ops_) {
            if (o.batch != batch_)
                continue;
            if (o.kind == QLatin1String("purchase")) {
                bought += o.amount;
                ++nb;
            } else {
                returned += o.amount;
                ++nr;
            }
        }
        const QDateTime now = d_->clock.now();
        QStringList l = head(close ? QStringLiteral("СВЕРКА ИТОГОВ") : QStringLiteral("КОНТРОЛЬНАЯ ЛЕНТА"),
                             now.toString(QStringLiteral("dd.MM.yyyy")), now.toString(QStringLiteral("hh:mm:ss")));
        l << spread(QStringLiteral("Пакет:"), QString::number(batch_));
        // The X report lists each operation of the batch, e.g. "0003 Оплата" with its amount, then
        // a line with the RRN and the last eight characters of the masked card.
        if (!close) {
            for (const Operation& o : ops_)
                if (o.batch == batch_)
                    l << spread(QStringLiteral("%1 %2").arg(o.tsn, 4, 10, QLatin1Char('0')).arg(o.kind == QLatin1String("purchase") ? QStringLiteral("Оплата") : QStringLiteral("Отмена")),
                                roubles(o.amount))
                      << QStringLiteral("  RRN ") + o.rrn + QStringLiteral(" ") + masked(o.card).right(8);
        }
        l << spread(QStringLiteral("Оплата: ") + QString::number(nb), roubles(bought))
          << spread(QStringLiteral("Отмена: ") + QString::number(nr), roubles(returned))
          << spread(QStringLiteral("Итого:"), roubles(bought - returned));
        if (close) {
            l << centre(QStringLiteral("Итоги совпадают")) << centre(QStringLiteral("Пакет закрыт"));
            // A Z report closes the batch: the next operations get the next batch number, and
            // their numbers start again at 1. The closed batch's operations can now be trimmed by
            // save(). The slip still shows the old batch number, since that line was added
            // earlier.
            ++batch_;
            tsn_ = 0;
        }
        l << QString(kWidth, QLatin1Char('='));
        // Both report kinds save, so an X report also writes back the state it loaded and may trim
        // it.
        save();
        params_[param::Cheque] = l.join(QLatin1Char('\n'));
        return 0;
    }

    int run(int code)
    {
        switch (code) {
        case op::Purchase: return purchase(false);
        case op::UtilityPurchase: return purchase(true);
        case op::Cancel: return cancel();
        case op::Confirm: return confirm();
        case op::XReport: return report(false);
        case op::ZReport: return report(true);
        // An unknown code changes neither the state nor the parameters.
        default: return PinpadEmulatorFactory::kUnknownOperation;
        }
    }

    std::shared_ptr<PinpadEmulatorFactory::Shared> d_;
    // Parameters stay between NFun calls until Clear(). An answer adds to them, so older
    // parameters can still be read.
    QMap<QString, QString> params_;
    QMap<QString, QString> state_;
    QList<Operation> ops_;
    int batch_ = 1;
    int tsn_ = 0;
    int seq_ = 0;
};

PinpadEmulatorFactory::PinpadEmulatorFactory(const QString& work_folder, Clock& clock)
    : d_(std::make_shared<Shared>(work_folder, clock))
{
}

PinpadEmulatorFactory::~PinpadEmulatorFactory() = default;

std::unique_ptr<PinpadServer> PinpadEmulatorFactory::create()
{
    // Create has no code result, so a code fault on it is turned into a raise with the code in the
    // message. A throw fault raises its own message from inside fault().
    if (auto code = d_->fault(QStringLiteral("Create"), QString(), QString())) {
        const QString message = QStringLiteral("Не удалось создать объект SBRFSRV.Server, код ") + QString::number(*code);
        d_->record(QStringLiteral("Create"), QString(), QStringLiteral("raised: ") + message);
        throw PinpadError(message);
    }
    d_->record(QStringLiteral("Create"), QString(), QString());
    // Every server made here shares this factory's block, so a fault counted down by one server no
    // longer hits the next.
    return std::make_unique<PinpadEmulator>(d_);
}

void PinpadEmulatorFactory::addFault(const EmulatorFault& fault) { d_->faults.append(fault); }
void PinpadEmulatorFactory::clearFaults() { d_->faults.clear(); }
// These are the lines recorded in memory by this factory, not the contents of the journal file.
QStringList PinpadEmulatorFactory::journal() const { return d_->journal; }
void PinpadEmulatorFactory::clearJournal()
{
    // Both in-memory lists are cleared; the journal file keeps its lines.
    d_->journal.clear();
    d_->calls.clear();
}
QStringList PinpadEmulatorFactory::calls() const { return d_->calls; }
QMap<QString, QString> PinpadEmulatorFactory::lastSent() const { return d_->lastSent; }
QString PinpadEmulatorFactory::stateFile() const { return d_->files.stateFile(); }
QString PinpadEmulatorFactory::journalFile() const { return d_->files.journalFile(); }

} // namespace kvp::card
