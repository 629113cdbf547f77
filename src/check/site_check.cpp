/*
 * Checks the payments of one day or one shift for consistency and reports what disagrees as
 * findings with advice, plus notes. The sources compared are the device journal, the register's
 * own totals, the provider registries and their files, the accounting exports and the central
 * server's queue. SiteCheck::run fills in a default scope and the title, then a one-use Run object
 * does the work inside one read-only transaction. window() and readPayments() must come first:
 * they set the days, the journal window and rows_/index_, which every later step reads, and
 * receipts() also fills in rows' err marks. CheckReport::text lays out the title, notes and
 * numbered findings.
 */
#include "check/site_check.h"
#include "base/device_journal.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "fiscal/fiscal_reconciliation.h"
#include "fiscal/register_totals.h"
#include "fiscal/unprinted_receipts.h"
#include "util/money.h"
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <optional>
#include "check/namespaces.h"

namespace kvp::check {

namespace {

// The report's texts are Cyrillic literals and are decoded as UTF-8.
QString S(const char* s) { return QString::fromUtf8(s); }

// Lists are read in parts of this many keys (a statement's IN list stays short and indexed).
constexpr int kChunk = 400;

// One payments row of the scope, either a payment's own row or a commission row. readPayments
// copies its service's flags into it.
struct PaymentRow {
    // err holds the receipt's FR.ERR mark. The payment query fills it only for rows with a
    // com_uid, and receipts() reads the rest.
    QString uid, com_uid, kod_srv, kod_k, fr_uid, smena, rs_exp_id, exp_uid, exp_uid1, ext_id, err;
    bool commission = false; // a commission row (its service is a commission service)
    bool known = true;       // its service exists
    // Set only when the column is not null; its presence alone marks a card payment everywhere
    // below.
    std::optional<qint64> acq_id;
    Money sum;
    bool drawer = false; // its money goes into the drawer unless paid by card (its service has no DEBET account)
};

// The condition " AND (D.REF IN (:K0, ...))" with its parameters, for one part of `keys`.
QString in_list(const QString& column, const QStringList& keys, QVariantMap& params)
{
    // Names restart at K0 on each call. Calling it twice with the same keys into one map, as
    // registerTotals does, only rebinds the same values.
    QStringList names;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        names << QStringLiteral(":K%1").arg(i);
        params.insert(QStringLiteral("K%1").arg(i), keys[i]);
    }
    return column + QStringLiteral(" IN (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Every part of `keys` through `each`.
template <typename Each>
void in_chunks(const QStringList& keys, Each each)
{
    // in_chunks never passes an empty part, so the IN list is never empty. Example: 950 keys give
    // parts of 400, 400 and 150.
    for (qsizetype i = 0; i < keys.size(); i += kChunk)
        each(keys.mid(i, kChunk));
}

QString when(const QDateTime& t) { return t.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")); }

// What the report calls a journal entry.
QString operation(const DeviceEntry& e)
{
    // Card entries are named here, and entries of any other device through
    // FiscalReconciliation::describe.
    const QString what = e.device == QLatin1String("card")
                             ? (e.kind == QLatin1String("cancel") ? S("Отмена операции по карте на сумму ")
                                                                   : S("Оплата картой на сумму ")) + e.amount.toString()
                             : fiscal::FiscalReconciliation::describe(e);
    return what + S(" (журнал операций № ") + QString::number(e.id) + S(", ") + when(e.started)
           + (e.oper_nom.isEmpty() ? QString() : S(", кассир ") + e.oper_nom) + QLatin1Char(')');
}

// A file a booking names, as this workstation finds it: the stored path, or, when that is not here (the
// registry was made on another desk), the same place under this work folder's exp/.
QString located(const QString& stored, const QString& workFolder)
{
    // Example: "C:\other\exp\r1.txt" is not present. It becomes "C:/other/exp/r1.txt", the text
    // after "/exp/" is kept from "exp/", and it is joined to the work folder. A relative path is
    // joined as it stands. An absolute path without /exp/ is returned unchanged.
    if (QFileInfo::exists(stored) || workFolder.isEmpty())
        return stored;
    QString path = QDir::fromNativeSeparators(stored);
    const qsizetype at = path.lastIndexOf(QLatin1String("/exp/"), -1, Qt::CaseInsensitive);
    if (QFileInfo(path).isRelative())
        return QDir(workFolder).filePath(path);
    if (at >= 0)
        return QDir(workFolder).filePath(path.mid(at + 1));
    return stored;
}

// Holds the state of one check. The transaction opens in the constructor and is committed at the
// end of all(), so a step that throws leaves it uncommitted.
class Run {
public:
    // Members are built in declaration order, so db_ and journal_ exist before tr_ opens.
    Run(Database& db, const CheckScope& scope, CheckReport& report)
        : db_(db), journal_(db), tr_(db, Transaction::Kind::ReadOnly), scope_(scope), r_(report)
    {
    }

    void all()
    {
        // The fixed order is required: window() sets from_, to_ and window_, and readPayments()
        // fills rows_ and index_. Every later step reads those.
        window();
        readPayments();
        commissions();
        receipts();
        openOperations();
        cardPurchases();
        collections();
        registerTotals();
        refunds();
        registries();
        accounting();
        central();
        tr_.commit();
    }

private:
    void find(const QString& subject, const QString& problem, const QString& action)
    {
        r_.findings.append({subject, problem, action});
    }

    // The time the journal's operations of the scope fall in: the day, or the shift's days.
    void window()
    {
        // An explicit date wins over the shift's days. The shift only supplies days when no date
        // is given, and a shift still open (null close date) runs to today.
        if (scope_.date.isValid()) {
            from_ = scope_.date;
            to_ = scope_.date;
        }
        if (!scope_.shift.isEmpty()) {
            Query q(tr_, QStringLiteral("select opn_dat, cls_dat from smena where smena_nom = :S"));
            q.setParam(QStringLiteral("S"), scope_.shift);
            q.open();
            if (q.eof()) {
                r_.notes << S("Смены ") + scope_.shift + S(" в базе нет.");
            } else if (!scope_.date.isValid()) {
                from_ = q.isNull(0) ? QDate::currentDate() : q.date(0);
                to_ = q.isNull(1) ? QDate::currentDate() : q.date(1);
            }
            q.close();
        }
        // Reached only when the scope names a shift that is not in the database and no date was
        // given; the check then covers today.
        if (!from_.isValid()) {
            from_ = QDate::currentDate();
            to_ = from_;
        }
        // FROM is inclusive and TO is the next midnight, exclusive. Example: a shift opened on day
        // D and closed on D+1 gives D 00:00 up to D+2 00:00.
        window_ = {{QStringLiteral("FROM"), QDateTime(from_, QTime(0, 0))},
                   {QStringLiteral("TO"), QDateTime(to_.addDays(1), QTime(0, 0))}};
    }

    // The journal's entries of the scope's time (and shift) that match `condition`.
    QList<DeviceEntry> inWindow(const QString& condition, QVariantMap params = {})
    {
        // params is taken by value, so the caller's map is not changed. Entries recorded without a
        // shift are kept along with the shift's own.
        QString cond = condition + S(" AND D.STARTED >= :FROM AND D.STARTED < :TO");
        params.insert(window_);
        if (!scope_.shift.isEmpty()) {
            cond += S(" AND (D.SMENA_NOM = :SHIFT OR D.SMENA_NOM IS NULL)");
            params.insert(QStringLiteral("SHIFT"), scope_.shift);
        }
        return journal_.entries(cond, params);
    }

    // The journal's entries whose REF is one of `refs` and that match `condition`.
    QList<DeviceEntry> byRef(const QString& condition, const QStringList& refs)
    {
        // An empty refs list issues no query and returns an empty list.
        QList<DeviceEntry> out;
        in_chunks(refs, [&](const QStringList& part) {
            QVariantMap params;
            out += journal_.entries(condition + S(" AND ") + in_list(QStringLiteral("D.REF"), part, params), params);
        });
        return out;
    }

    void readPayments()
    {
        // A date and a shift together must both match. The last fallback applies only if neither
        // is given, which run() rules out.
        QStringList where;
        if (scope_.date.isValid())
            where << QStringLiteral("p.dat = :DAT");
        if (!scope_.shift.isEmpty())
            where << QStringLiteral("p.smena_nom = :SHIFT");
        if (where.isEmpty())
            where << QStringLiteral("p.dat = :DAT");
        // the services (a few hundred) once, rather than joined to every payment
        struct Service {
            bool commission;
            QString kod_k;
            bool debet;
        };
        QHash<QString, Service> services;
        {
            // is_k "1" marks a commission service. Any non-empty DEBET means its money does not go
            // into the drawer.
            Query s(tr_, QStringLiteral("select kod_srv, is_k, kod_k, debet from service"));
            for (s.open(); !s.eof(); s.next())
                services.insert(s.text(0), {s.text(1) == QLatin1String("1"), s.text(2), !s.text(3).isEmpty()});
            s.close();
        }
        // fr is joined only for rows with a com_uid. err therefore stays empty for commission rows
        // and for payments without one, and receipts() reads those marks later.
        Query q(tr_, QStringLiteral(
            "select p.uid, p.com_uid, p.kod_srv, p.fr_uid, p.acq_id, p.smena_nom, p.rs_exp_id, p.exp_uid, p.exp_uid1, p.ext_id, fr.err,"
            " p.sum_prih"
            " from payments p left join fr on fr.fr_uid = p.fr_uid and p.com_uid is not null where ")
                         + where.join(QStringLiteral(" and ")));
        // DAT is bound to from_, which equals the scope's date when one is given. A shift-only
        // scope has no DAT parameter.
        if (q.hasParam(QStringLiteral("DAT")))
            q.setParam(QStringLiteral("DAT"), from_);
        if (q.hasParam(QStringLiteral("SHIFT")))
            q.setParam(QStringLiteral("SHIFT"), scope_.shift);
        for (q.open(); !q.eof(); q.next()) {
            PaymentRow p;
            p.uid = q.text(0);
            p.com_uid = q.text(1);
            p.kod_srv = q.text(2);
            // A row with an unknown service keeps commission and drawer false. It is counted as a
            // payment, but commissions() and collections() pass it over.
            const auto service = services.constFind(p.kod_srv);
            p.known = service != services.cend();
            if (p.known) {
                p.commission = service->commission;
                p.kod_k = service->kod_k;
                p.drawer = !service->debet;
            }
            p.fr_uid = q.text(3);
            if (!q.isNull(4))
                p.acq_id = q.integer(4);
            p.smena = q.text(5);
            p.rs_exp_id = q.text(6);
            p.exp_uid = q.text(7);
            p.exp_uid1 = q.text(8);
            p.ext_id = q.text(9);
            p.err = q.text(10);
            if (!q.isNull(11))
                p.sum = q.amount(11);
            // index_ gives each uid's position in rows_. Nothing is appended after this step, so
            // the positions and the row pointers handed out later stay valid.
            index_.insert(p.uid, rows_.size());
            rows_.append(p);
            // Only rows that are not commission rows are counted, including rows of unknown
            // services.
            if (!p.commission)
                ++r_.payments;
        }
        q.close();
        if (r_.payments == 0)
            r_.notes << (scope_.shift.isEmpty() ? S("За ") + from_.toString(QStringLiteral("dd.MM.yyyy")) + S(" платежей нет.")
                                                : S("В смене ") + scope_.shift + S(" платежей нет."));
    }

    // Returns null for a uid outside the scope.
    const PaymentRow* row(const QString& uid) const
    {
        const auto it = index_.find(uid);
        return it == index_.end() ? nullptr : &rows_[*it];
    }

    // The payment's own row a commission row or a receipt belongs to, for the reader.
    static QString payment(const QString& uid) { return S("Платеж ") + uid; }

    // Every payment has exactly one commission row, under its service's commission service, and every
    // commission row belongs to one payment.
    void commissions()
    {
        // For each commission uid, the scope's payments that name it.
        QHash<QString, QStringList> owners;
        for (const PaymentRow& p : rows_) {
            if (p.commission || !p.known)
                continue;
            if (p.com_uid.isEmpty()) {
                find(payment(p.uid), S("нет строки комиссии."),
                     S("Откройте платеж (F1) и сверьте сумму с чеком; строку комиссии добавляет администратор, "
                       "после этого повторите проверку."));
                continue;
            }
            owners[p.com_uid] << p.uid;
            const PaymentRow* c = row(p.com_uid);
            // A commission row outside the scope is looked up by itself. lookup gives a null text
            // for no row and an empty one for a null kod_srv, so a row with a null service still
            // counts as existing. It then mismatches any non-empty kod_k.
            const QString kod = c ? c->kod_srv : lookup(QStringLiteral("select kod_srv from payments where uid = :K"), p.com_uid);
            const bool exists = c || !kod.isNull();
            if (!exists)
                find(payment(p.uid), S("строка комиссии ") + p.com_uid + S(" не найдена."),
                     S("Строка комиссии удалена: восстановите ее из резервной копии или обратитесь к администратору."));
            else if (!p.kod_k.isEmpty() && kod != p.kod_k)
                find(payment(p.uid), S("строка комиссии ") + p.com_uid + S(" записана под услугой ") + kod
                                         + S(", а не под услугой комиссии ") + p.kod_k + QLatin1Char('.'),
                     S("Исправьте услугу строки комиссии (администратор)."));
        }
        // Two or more payments naming one commission row are reported once, with every owner
        // listed.
        for (auto it = owners.cbegin(); it != owners.cend(); ++it)
            if (it.value().size() > 1)
                find(S("Строка комиссии ") + it.key(), S("принадлежит нескольким платежам: ") + it.value().join(S(", ")) + QLatin1Char('.'),
                     S("У каждого платежа своя строка комиссии: обратитесь к администратору."));
        // owners holds only the scope's payments, so a commission row without an owner here is
        // looked up across the whole table before being reported.
        for (const PaymentRow& c : rows_) {
            if (!c.commission || owners.contains(c.uid))
                continue;
            // its payment may lie outside the scope (another day or shift)
            if (lookup(QStringLiteral("select first 1 uid from payments where com_uid = :K"), c.uid).isNull())
                find(S("Строка комиссии ") + c.uid, S("не принадлежит ни одному платежу."),
                     S("Платеж строки удален без нее: удалите строку или восстановите платеж (администратор)."));
        }
    }

    // The first column of a one-key statement; a null text when there is no row.
    QString lookup(const QString& sql, const QString& key)
    {
        // The split between null and empty lets callers test for a row with isNull even when the
        // column itself is null.
        Query q(tr_, sql);
        q.setParam(QStringLiteral("K"), key);
        q.open();
        const QString v = q.eof() ? QString() : (q.text(0).isNull() ? QStringLiteral("") : q.text(0));
        q.close();
        return v;
    }

    // A receipt marked printed (FR.ERR "0") is registered on the register exactly once: its sale (and a
    // group's commission receipt) carried out and not returned since; one marked not printed is not.
    // A shift whose receipts the journal never saw was printed without a fiscal register: its receipts are
    // counted, not compared.
    void receipts()
    {
        // One entry per FR_UID. A payment's own row replaces a commission row whatever order they
        // come in; a commission row is used only while no row has claimed the receipt.
        QMap<QString, const PaymentRow*> receipts; // FR_UID: the payment's own row of the receipt
        for (const PaymentRow& p : rows_)
            if (!p.fr_uid.isEmpty() && (!p.commission || !receipts.contains(p.fr_uid)))
                receipts[p.fr_uid] = &p;
        if (receipts.isEmpty())
            return;
        // the receipt row was read with the payments' own rows; a receipt without one (a payment stored
        // without its commission row) has its mark read here
        QStringList unread;
        // These rows were read without FR.ERR: payments lacking a commission row, and receipts
        // reached only through a commission row.
        for (auto it = receipts.cbegin(); it != receipts.cend(); ++it)
            if (it.value()->com_uid.isEmpty())
                unread << it.key();
        in_chunks(unread, [&](const QStringList& part) {
            QVariantMap params;
            Query q(tr_, S("select fr_uid, err from fr where ") + in_list(QStringLiteral("fr_uid"), part, params));
            for (auto it = params.cbegin(); it != params.cend(); ++it)
                q.setParam(it.key(), it.value());
            for (q.open(); !q.eof(); q.next())
                rows_[index_.value(receipts.value(q.text(0))->uid)].err = q.text(1);
            q.close();
        });
        // The register's operations from the scope's first day to a week after its last (a receipt printed
        // or printed again later), read through their start; a receipt marked printed that has none there
        // is looked up by itself.
        static const QStringList kReceiptKinds{QString::fromLatin1(fiscal::UnprintedReceipts::kSale),
                                               QString::fromLatin1(fiscal::UnprintedReceipts::kCommission),
                                               QString::fromLatin1(fiscal::UnprintedReceipts::kReturn)};
        QHash<QString, QList<DeviceEntry>> entries;
        QSet<QString> journaled; // shifts the register's journal knows
        // TO is to_ plus eight days, exclusive, so the read covers the scope's days and the seven
        // after the last one. Example: to_ = D reads up to D+8 00:00.
        const QVariantMap week{{QStringLiteral("FROM"), window_.value(QStringLiteral("FROM"))},
                               {QStringLiteral("TO"), QDateTime(to_.addDays(8), QTime(0, 0))}};
        {
            // only the columns a receipt's standing needs: tens of thousands of the day's operations are read
            Query q(tr_, S("select d.id, d.kind, d.state, d.smena_nom, d.ref, d.note from device_ops d"
                           " where d.started >= :FROM and d.started < :TO and d.device = 'fiscal'"));
            q.setParam(QStringLiteral("FROM"), week.value(QStringLiteral("FROM")));
            q.setParam(QStringLiteral("TO"), week.value(QStringLiteral("TO")));
            // Any fiscal entry of the window with a shift marks that shift as journaled, whatever
            // its kind or receipt. Only receipt kinds of the scope's receipts are kept.
            for (q.open(); !q.eof(); q.next()) {
                const QString shift = q.text(3);
                if (!shift.isEmpty())
                    journaled.insert(shift);
                const QString kind = q.text(1);
                const QString ref = q.text(4);
                if (!kReceiptKinds.contains(kind) || !receipts.contains(ref))
                    continue;
                DeviceEntry e;
                e.id = q.integer(0);
                e.device = QStringLiteral("fiscal");
                e.kind = kind;
                e.state = q.text(2);
                e.smena_nom = shift;
                e.ref = ref;
                e.note = q.text(5);
                entries[ref] << e;
            }
            q.close();
            // Sorted by id, which this code takes as the order of operations.
            for (QList<DeviceEntry>& list : entries) // oldest first
                std::sort(list.begin(), list.end(), [](const DeviceEntry& a, const DeviceEntry& b) { return a.id < b.id; });
        }
        // A receipt with entries marks its payment's shift as journaled even when its entries
        // carry no shift or another one.
        for (auto it = receipts.cbegin(); it != receipts.cend(); ++it)
            if (entries.contains(it.key()))
                journaled.insert(it.value()->smena);
        QStringList missing;
        // Printed receipts of journaled shifts with no entry in the week are looked up by
        // reference over the whole journal.
        for (auto it = receipts.cbegin(); it != receipts.cend(); ++it)
            if (!entries.contains(it.key()) && it.value()->err == QLatin1String("0") && journaled.contains(it.value()->smena))
                missing << it.key();
        for (const DeviceEntry& e : byRef(S("D.DEVICE = 'fiscal' AND D.KIND IN ('sale', 'commission', 'return')"), missing))
            entries[e.ref] << e;
        int unprinted = 0, unjournaled = 0;
        for (auto it = receipts.cbegin(); it != receipts.cend(); ++it) {
            const QString& fr = it.key();
            const PaymentRow& p = *it.value();
            const bool printed = p.err == QLatin1String("0");
            // A shift the journal never saw is not compared. Its receipts are counted, and those
            // not marked printed are also counted as waiting.
            if (!journaled.contains(p.smena)) {
                ++unjournaled;
                if (!printed)
                    ++unprinted;
                continue;
            }
            const QList<DeviceEntry> list = entries.value(fr);
            const fiscal::ReceiptStanding st = fiscal::receipt_standing(list);
            // registrations since the last return: more than one is a receipt printed twice
            int sales = 0, commissions = 0;
            bool incomplete = false;
            // Done sales and commissions are counted, and a done return resets both counts.
            // Example: sale, return, sale gives 1 sale, while sale, sale gives 2 and a finding. A
            // sale's note sets incomplete afresh, and a commission's note can only add to it.
            for (const DeviceEntry& e : list) {
                if (e.state != QLatin1String("done"))
                    continue;
                if (e.kind == QLatin1String(fiscal::UnprintedReceipts::kSale)) {
                    ++sales;
                    incomplete = !e.note.isEmpty();
                } else if (e.kind == QLatin1String(fiscal::UnprintedReceipts::kCommission)) {
                    ++commissions;
                    incomplete = incomplete || !e.note.isEmpty();
                } else {
                    sales = commissions = 0;
                }
            }
            const QString subject = S("Чек ") + fr + S(" (") + payment(p.uid).toLower() + QLatin1Char(')');
            // A receipt registered twice is reported whatever its standing below.
            if (sales > 1 || commissions > 1)
                find(subject, S("зарегистрирован на ФР %1 раз(а).").arg(std::max(sales, commissions)),
                     S("Сверьте с контрольной лентой ФР и оформите лишний чек возвратом."));
            if (st.unknown())
                continue; // an operation without an outcome: named on its own below
            // The branches are exclusive and the first that matches wins. A receipt marked not
            // printed that fits none of the findings is counted as waiting.
            if (printed && st.payment != 1)
                find(subject, S("отмечен напечатанным (FR.ERR \"0\"), но в журнале ФР нет зарегистрированной операции."),
                     S("Сверьте с контрольной лентой ФР: если чека нет, напечатайте его повторно из окна платежа (F1)."));
            else if (printed && st.commissionMissing())
                find(subject, S("отмечен напечатанным, но чек комиссии на ФР не зарегистрирован."),
                     S("Напечатайте недостающий чек комиссии (программа предложит это при запуске)."));
            else if (!printed && st.payment == 1 && !st.commissionMissing() && !incomplete)
                find(subject, S("зарегистрирован на ФР, но в базе отмечен ненапечатанным (FR.ERR \"") + p.err + S("\")."),
                     S("Не печатайте чек повторно: запустите программу на рабочем месте кассира, она отметит чек по журналу."));
            else if (!printed)
                ++unprinted;
        }
        if (unprinted > 0)
            r_.notes << S("Чеков, ожидающих печати: %1.").arg(unprinted);
        if (unjournaled > 0)
            r_.notes << S("Чеков в сменах без операций в журнале ФР (печать без фискального регистратора): %1; с журналом не сверялись.")
                            .arg(unjournaled);
    }

    // No device operation stays an intent or with an unknown outcome.
    void openOperations()
    {
        // Open entries of every device in the window are reported. The advice depends on whether
        // the device is the card terminal or the register.
        for (const DeviceEntry& e : inWindow(S("D.STATE IN ('intent', 'unknown')")))
            find(operation(e),
                 e.state == QLatin1String("intent") ? S("осталась без результата.") : S("результат неизвестен (устройство не ответило)."),
                 e.device == QLatin1String("card")
                     ? S("Запустите программу на рабочем месте, где была операция: она предложит отменить ее на терминале или отметить проверенной.")
                     : S("Запустите программу на рабочем месте кассира: операция будет сверена с ФР; ничего не повторяйте на ФР вручную."));
    }

    // An approved card purchase stands for a payment or is cancelled.
    void cardPurchases()
    {
        // Acquiring ids the scope's payments carry. A done purchase without an acquiring id can
        // never match one, so it is always loose.
        QSet<qint64> paid;
        for (const PaymentRow& p : rows_)
            if (p.acq_id)
                paid.insert(*p.acq_id);
        QList<DeviceEntry> loose;
        for (const DeviceEntry& e : inWindow(S("D.DEVICE = 'card' AND D.KIND = 'purchase' AND D.STATE = 'done'")))
            if (!e.acq_id || !paid.contains(*e.acq_id))
                loose << e;
        if (loose.isEmpty())
            return;
        // Only purchases with an id can be matched to a cancellation, whose REF is the acquiring
        // id as text.
        QStringList acq;
        for (const DeviceEntry& e : loose)
            if (e.acq_id)
                acq << QString::number(*e.acq_id);
        QSet<QString> cancelled;
        for (const DeviceEntry& c : byRef(S("D.DEVICE = 'card' AND D.KIND = 'cancel' AND D.STATE = 'done'"), acq))
            cancelled.insert(c.ref);
        for (const DeviceEntry& e : loose) {
            const QString id = e.acq_id ? QString::number(*e.acq_id) : QString();
            if (cancelled.contains(id))
                continue;
            // A purchase whose payment is stored under another day or shift is not reported.
            if (!id.isEmpty() && !lookup(QStringLiteral("select first 1 uid from payments where acq_id = :K"), id).isNull())
                continue; // its payment lies outside the scope
            find(operation(e) + (e.dev_ref.isEmpty() ? QString() : S(", RRN ") + e.dev_ref),
                 S("одобрена банком, но платежа по ней нет и она не отменена."),
                 S("Отмените операцию на POS-терминале (меню \"POS терминал\") или, если деньги возвращены иначе, "
                   "отметьте ее проверенной при запуске программы."));
        }
    }

    // The shifts of the checked payments, and the shift asked for.
    QSet<QString> checkedShifts() const
    {
        // The shift asked for is included even when it has no payments in the scope.
        QSet<QString> shifts;
        for (const PaymentRow& p : rows_)
            if (!p.smena.isEmpty())
                shifts.insert(p.smena);
        if (!scope_.shift.isEmpty())
            shifts.insert(scope_.shift);
        return shifts;
    }

    // A collection pays out the cash its shift took (card payments are not in the drawer), once.
    void collections()
    {
        // Completed collections grouped by the shift number in their REF.
        const QSet<QString> shifts = checkedShifts();
        QHash<QString, QList<DeviceEntry>> done;
        for (const DeviceEntry& e : byRef(S("D.DEVICE = 'fiscal' AND D.KIND = 'collection' AND D.STATE = 'done'"),
                                          QStringList(shifts.begin(), shifts.end())))
            done[e.ref] << e;
        // what the collection pays out: the shift's payments of services without a DEBET account, not paid
        // by card; summed from the rows read, and from the database when they differ (the shift may reach
        // beyond the scope's day)
        QHash<QString, std::pair<Money, Money>> read; // shift: cash, card
        // A quick sum from the rows already read: drawer rows of shifts that have a collection,
        // split into cash and card.
        for (const PaymentRow& p : rows_)
            if (p.drawer && done.contains(p.smena))
                (p.acq_id ? read[p.smena].second : read[p.smena].first) += p.sum;
        // Prepared once and reopened for each shift with S rebound. It sums the whole shift,
        // including days outside the scope.
        Query q(tr_, QStringLiteral(
            "select sum(iif(p.acq_id is null, p.sum_prih, 0)), sum(iif(p.acq_id is null, 0, p.sum_prih)) from payments p"
            " left join service s on s.kod_srv = p.kod_srv"
            " where p.smena_nom = :S and s.kod_srv is not null and coalesce(s.debet, '') = ''"));
        for (auto it = done.cbegin(); it != done.cend(); ++it) {
            const QString subject = S("Смена ") + it.key();
            if (it.value().size() > 1)
                find(subject, S("инкассация проведена на ФР %1 раз(а).").arg(it.value().size()),
                     S("Сверьте кассу смены с ФР и оформите лишнюю выплату внесением."));
            // Only the first collection's amount is compared. When it equals the scope's cash, the
            // database is not queried.
            const Money taken = it.value().first().amount;
            if (taken == read.value(it.key()).first)
                continue;
            q.setParam(QStringLiteral("S"), it.key());
            q.open();
            const Money cash = q.isNull(0) ? Money() : q.amount(0);
            const Money card = q.isNull(1) ? Money() : q.amount(1);
            q.close();
            if (taken == cash)
                continue;
            // Example: collection 5000, shift cash 3000 and card 2500. 5000 is above 3000 and
            // within 5500, so the finding says card money was included. A collection of 6000 gets
            // the plain mismatch.
            if (card.kopecks() > 0 && taken > cash && taken <= cash + card)
                find(subject, S("инкассация на сумму ") + taken.toString() + S(" включила оплату картой: наличных в смене ")
                                  + cash.toString() + S(", по картам ") + card.toString() + QLatin1Char('.'),
                     S("Сверьте кассу смены с ФР: недостающие наличные оформите внесением."));
            else
                find(subject, S("инкассация на сумму ") + taken.toString() + S(" не равна наличным смены ") + cash.toString()
                                  + QLatin1Char('.'),
                     S("Сверьте кассу смены с ФР: был ли отменен платеж после инкассации? Разницу оформите внесением или выплатой."));
        }
    }

    // Per shift: what the register counted between the shift's beginning and its end (its own totals, read
    // at both edges) agrees with what the database holds of the shift: the receipts of its payments (each
    // registration and each return of a receipt whose payment stands), the cash-in and the amount returns,
    // the payments cancelled with F8 (their sale in the payment's shift, their return in the shift during
    // which it was made) and the collections. A shift without both readings is not compared.
    void registerTotals()
    {
        using fiscal::TotalsReading;
        QSet<QString> shifts = checkedShifts();
        QHash<QString, TotalsReading> ends, begins;
        const QString columns = S("select ") + QString::fromLatin1(TotalsReading::kColumns) + S(" from register_totals t where ");
        // Per shift, keeps the reading with the highest id, both as the shift's end and as its
        // beginning.
        auto read = [&](const QString& sql, const QVariantMap& params) {
            Query q(tr_, sql);
            DbUtils::bindMap(q, params);
            for (q.open(); !q.eof(); q.next()) {
                const TotalsReading t = TotalsReading::fromQuery(q);
                if (!t.ends.isEmpty() && (!ends.contains(t.ends) || ends[t.ends].id < t.id))
                    ends[t.ends] = t;
                if (!t.begins.isEmpty() && (!begins.contains(t.begins) || begins[t.begins].id < t.id))
                    begins[t.begins] = t;
            }
            q.close();
        };
        // the shifts that ended in the scope's days (one with cash-in only has no payments)
        if (scope_.shift.isEmpty())
            read(columns + S("t.read_at >= :FROM and t.read_at < :TO and t.ends_smena is not null"), window_);
        for (auto it = ends.cbegin(); it != ends.cend(); ++it)
            shifts.insert(it.key());
        const QStringList keys(shifts.begin(), shifts.end());
        in_chunks(keys, [&](const QStringList& part) {
            QVariantMap params;
            const QString cond = in_list(QStringLiteral("t.ends_smena"), part, params);
            // The same part is matched against both the ends and the beginnings, so the shared
            // params map binds the same names to the same values.
            read(columns + cond + S(" or ") + in_list(QStringLiteral("t.begins_smena"), part, params), params);
        });
        QStringList compared, unknown;
        struct Figures {
            Money cash, card, paid_out;
        };
        QHash<QString, Figures> db;
        QHash<QString, std::pair<TotalsReading, TotalsReading>> pairs; // shift: its beginning and end
        // Only shifts in the set with both readings are compared. A reading marked not known lists
        // the shift in the notes, with the end's note or else the beginning's.
        for (auto it = ends.cbegin(); it != ends.cend(); ++it) {
            if (!shifts.contains(it.key()))
                continue;
            const auto b = begins.constFind(it.key());
            if (b == begins.cend())
                continue; // kept before the register's totals were read, or without a register
            if (!b->known || !it->known) {
                unknown << it.key() + S(" (") + (!it->known ? it->note : b->note) + QLatin1Char(')');
                continue;
            }
            pairs.insert(it.key(), {*b, *it});
            db.insert(it.key(), {});
        }
        if (!unknown.isEmpty())
            r_.notes << S("Итоги ФР не получены, смены не сверялись с ФР: ") + unknown.join(S(", ")) + QLatin1Char('.');
        if (pairs.isEmpty())
            return;
        // the shifts' cashiers and the time their register readings span
        QHash<QString, QString> cashier;
        // The earliest beginning and the latest end over every compared shift. They bound the
        // refund query below.
        QDateTime first, last;
        const QStringList compare = pairs.keys();
        in_chunks(compare, [&](const QStringList& part) {
            QVariantMap params;
            Query q(tr_, S("select smena_nom, oper_nom from smena where ") + in_list(QStringLiteral("smena_nom"), part, params));
            DbUtils::bindMap(q, params);
            for (q.open(); !q.eof(); q.next())
                cashier.insert(q.text(0), q.text(1));
            q.close();
        });
        for (const auto& [b, e] : pairs) {
            if (!first.isValid() || b.read_at < first)
                first = b.read_at;
            if (!last.isValid() || e.read_at > last)
                last = e.read_at;
        }
        // the register's operations of these shifts, and the F8 returns made while they were open
        QList<DeviceEntry> ops;
        in_chunks(compare, [&](const QStringList& part) {
            QVariantMap params;
            ops += journal_.entries(S("D.DEVICE = 'fiscal' AND D.STATE = 'done' AND D.KIND IN ('sale', 'commission', 'return', "
                                      "'cash_in', 'collection', 'refund') AND ")
                                        + in_list(QStringLiteral("D.SMENA_NOM"), part, params),
                                    params);
        });
        // Refunds of any shift started after the earliest beginning and up to the latest end. Each
        // is later placed by cashier and reading span.
        QList<DeviceEntry> refunds = journal_.entries(
            S("D.DEVICE = 'fiscal' AND D.STATE = 'done' AND D.KIND = 'refund' AND D.STARTED > :FIRST AND D.STARTED <= :LAST"),
            {{QStringLiteral("FIRST"), first}, {QStringLiteral("LAST"), last}});
        // which receipts still have their payment (and whether it was paid by card), which cancelled payments are gone
        QStringList receipts, cancelled;
        for (const DeviceEntry& e : ops) {
            if (e.kind == QLatin1String("refund"))
                cancelled << e.ref;
            else if (!e.ref.isEmpty() && e.kind != QLatin1String("cash_in") && e.kind != QLatin1String("collection"))
                receipts << e.ref;
        }
        receipts.removeDuplicates();
        cancelled.removeDuplicates();
        // Receipts whose payment rows still exist, mapped to true when any of their rows was paid
        // by card.
        QHash<QString, bool> standing; // FR_UID: paid by card
        in_chunks(receipts, [&](const QStringList& part) {
            QVariantMap params;
            Query q(tr_, S("select p.fr_uid, max(iif(p.acq_id is null, 0, 1)) from payments p where ")
                             + in_list(QStringLiteral("p.fr_uid"), part, params) + S(" group by p.fr_uid"));
            DbUtils::bindMap(q, params);
            for (q.open(); !q.eof(); q.next())
                standing.insert(q.text(0), q.integer(1) != 0);
            q.close();
        });
        QSet<QString> kept;
        in_chunks(cancelled, [&](const QStringList& part) {
            QVariantMap params;
            Query q(tr_, S("select uid from payments where ") + in_list(QStringLiteral("uid"), part, params));
            DbUtils::bindMap(q, params);
            for (q.open(); !q.eof(); q.next())
                kept.insert(q.text(0));
            q.close();
        });
        auto add = [](Figures& f, bool card, Money m) { (card ? f.card : f.cash) += m; };
        // Per shift, following the entry's own shift: cash-in adds cash and a collection adds to
        // paid_out. A refund of a payment no longer stored adds its amount, since no payment row
        // is left to count that receipt's sale by. A return without a receipt subtracts cash.
        // Receipt operations count only while their payment stands, with returns negative.
        for (const DeviceEntry& e : ops) {
            const auto f = db.find(e.smena_nom);
            if (f == db.end())
                continue;
            if (e.kind == QLatin1String("cash_in")) {
                f->cash += e.amount;
            } else if (e.kind == QLatin1String("collection")) {
                f->paid_out += e.amount;
            } else if (e.kind == QLatin1String("refund")) {
                if (!kept.contains(e.ref)) // the cancelled payment's sale stays on the register
                    add(*f, !e.dev_ref.isEmpty(), e.amount);
            } else if (e.kind == QLatin1String("return") && e.ref.isEmpty()) {
                f->cash -= e.amount; // a return of an amount the cashier typed
            } else if (standing.contains(e.ref)) {
                add(*f, standing.value(e.ref), e.kind == QLatin1String("return") ? -e.amount : e.amount);
            }
        }
        // Each refund is subtracted in every compared shift whose cashier made it and whose
        // readings span its start, strictly after the beginning and up to the end.
        for (const DeviceEntry& e : refunds)
            for (auto it = pairs.cbegin(); it != pairs.cend(); ++it)
                if (cashier.value(it.key()) == e.oper_nom && e.started > it->first.read_at && e.started <= it->second.read_at)
                    add(db[it.key()], !e.dev_ref.isEmpty(), -e.amount);
        // each figure the register gives, against the database's
        for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
            const fiscal::RegisterTotals& b = it->first.totals;
            const fiscal::RegisterTotals& e = it->second.totals;
            const Figures& f = db.value(it.key());
            // The register's change over the shift, unknown when either reading lacks the figure.
            const auto delta = [](const std::optional<Money>& from, const std::optional<Money>& to) -> std::optional<Money> {
                if (!from || !to)
                    return std::nullopt;
                return *to - *from;
            };
            const auto net = [&](const std::optional<Money>& sold, const std::optional<Money>& returned) -> std::optional<Money> {
                if (!sold || !returned)
                    return std::nullopt;
                return *sold - *returned;
            };
            const QString subject = S("Смена ") + it.key();
            const auto differs = [&](const QString& what, const std::optional<Money>& reg, Money base) {
                if (!reg || *reg == base)
                    return;
                find(subject, what + S(" по итогам ФР ") + reg->toString() + S(", по базе ") + base.toString()
                                  + S(" (разница ") + (*reg - base).toString() + S(")."),
                     *reg > base
                         ? S("На ФР пробито больше, чем записано в базе: сверьте контрольную ленту ФР с платежами смены "
                             "(платеж, удаленный без возврата на ФР, внесение или чек, не записанные в базу); недостающее "
                             "восстановите в базе (администратор), лишнее на ФР оформите возвратом.")
                         : S("В базе больше, чем пробито на ФР: найдите на контрольной ленте ФР чеки смены, которых там нет, "
                             "и напечатайте их повторно из окна платежа (F1); платеж, записанный в базу лишним, удалите."));
            };
            // With card totals in both readings, cash and card are compared apart; otherwise their
            // sum is. Example: sales going from 10000 to 15000 and returns from 0 to 500 give 4500
            // to compare.
            if (b.sales_card && e.sales_card && b.returns_card && e.returns_card) {
                differs(S("приход наличными (продажи без возвратов)"),
                        net(delta(b.salesCash(), e.salesCash()), delta(b.returnsCash(), e.returnsCash())), f.cash);
                differs(S("приход по картам (продажи без возвратов)"),
                        net(delta(b.sales_card, e.sales_card), delta(b.returns_card, e.returns_card)), f.card);
            } else {
                differs(S("приход (продажи без возвратов)"), net(delta(b.sales, e.sales), delta(b.returns, e.returns)),
                        f.cash + f.card);
            }
            // Payouts are compared with the shift's collections only when both readings carry
            // them.
            const std::optional<Money> paid = delta(b.payouts, e.payouts);
            if (paid && *paid != f.paid_out)
                find(subject, S("выплаты из кассы по итогам ФР ") + paid->toString() + S(", инкассаций в базе на сумму ")
                                  + f.paid_out.toString() + QLatin1Char('.'),
                     S("Сверьте выплаты на контрольной ленте ФР с инкассациями смены: инкассацию, не записанную в базу, "
                       "запустите заново на рабочем месте кассира (программа сверит ее с ФР), лишнюю выплату оформите внесением."));
        }
        r_.notes << S("Сверено с итогами ФР смен: %1.").arg(pairs.size());
    }

    // A payment cancelled with F8 is returned on the register once, and goes with its return.
    void refunds()
    {
        // Done refunds of the window grouped by payment uid.
        QHash<QString, QList<DeviceEntry>> byPayment;
        for (const DeviceEntry& e : inWindow(S("D.DEVICE = 'fiscal' AND D.KIND = 'refund' AND D.STATE = 'done'")))
            byPayment[e.ref] << e;
        for (auto it = byPayment.cbegin(); it != byPayment.cend(); ++it) {
            const QString subject = payment(it.key());
            if (it.value().size() > 1)
                find(subject, S("возврат при отмене проведен на ФР %1 раз(а).").arg(it.value().size()),
                     S("Сверьте с контрольной лентой ФР и оформите лишний возврат чеком продажи или внесением."));
            // A refunded payment that is still stored is reported, with the note of its last
            // refund entry.
            if (!lookup(QStringLiteral("select uid from payments where uid = :K"), it.key()).isNull()) {
                const QString why = it.value().last().note;
                find(subject, S("возврат при отмене проведен на ФР, но платеж не удален")
                                  + (why.isEmpty() ? QString() : S(" (") + why + QLatin1Char(')')) + QLatin1Char('.'),
                     S("Отмените платеж еще раз (F8): возврат на ФР повторно не выполняется, платеж будет удален."));
            }
        }
    }

    // Every payment marked exported is in a booked registry whose file is there and not empty; no
    // registry of the day is booked without payments.
    void registries()
    {
        // Registry ids the scope's payments are marked with, each with its payments.
        QHash<QString, QStringList> marked; // RS_EXP_ID: payments
        for (const PaymentRow& p : rows_)
            if (!p.rs_exp_id.isEmpty())
                marked[p.rs_exp_id] << p.uid;
        struct Booked {
            QString fn, fn2, num, name;
        };
        QMap<QString, Booked> booked;
        // Results go into a QMap, so registries are reported in key order. A registry read by both
        // queries keeps the same data.
        auto read = [&](const QString& sql, const QVariantMap& params) {
            Query q(tr_, sql);
            for (auto it = params.cbegin(); it != params.cend(); ++it)
                q.setParam(it.key(), it.value());
            for (q.open(); !q.eof(); q.next())
                booked.insert(q.text(0), {q.text(1), q.text(2), q.text(3), q.text(4)});
            q.close();
        };
        const QString columns = QStringLiteral("select rs_exp_id, fn, fn2, rs_num, cmt from rs_exp where ");
        in_chunks(marked.keys(), [&](const QStringList& part) {
            QVariantMap params;
            read(columns + in_list(QStringLiteral("rs_exp_id"), part, params), params);
        });
        const bool wholeDay = scope_.shift.isEmpty();
        // Only a whole-day scope also reads the day's registries, so one booked without marked
        // payments is found only then.
        if (wholeDay)
            read(columns + QStringLiteral("rs_dt = :DAT"), {{QStringLiteral("DAT"), from_}});
        int files = 0;
        // At most five payments are named, and the rest are counted.
        for (auto it = marked.cbegin(); it != marked.cend(); ++it)
            if (!booked.contains(it.key()))
                find(S("Реестр ") + it.key(), S("отмечен у платежей ") + it.value().mid(0, 5).join(S(", "))
                                                  + (it.value().size() > 5 ? S(" и еще %1").arg(it.value().size() - 5) : QString())
                                                  + S(", но в базе его нет."),
                     S("Снимите у этих платежей отметку выгрузки (администратор) и выгрузите их снова."));
        for (auto it = booked.cbegin(); it != booked.cend(); ++it) {
            const Booked& b = it.value();
            const QString subject = S("Реестр ") + it.key() + (b.name.isEmpty() ? QString() : S(" (") + b.name + QLatin1Char(')'));
            if (wholeDay && !marked.contains(it.key()))
                find(subject, S("записан, но ни один платеж в нем не отмечен."),
                     S("Реестр пуст: не отправляйте его поставщику; проверьте протокол выгрузки."));
            if (scope_.workFolder.isEmpty())
                continue;
            // Both file names are checked, and files counts only those actually checked.
            for (const QString& stored : {b.fn2, b.fn}) {
                if (stored.isEmpty())
                    continue;
                ++files;
                const QFileInfo f(located(stored, scope_.workFolder));
                if (!f.exists())
                    find(subject, S("файла ") + stored + S(" нет."),
                         S("Восстановите файл из резервной копии; если его нет, снимите отметку выгрузки у платежей реестра "
                           "и выгрузите их снова."));
                else if (f.size() == 0)
                    find(subject, S("файл ") + stored + S(" пуст (0 байт)."),
                         S("Восстановите файл из резервной копии; если его нет, снимите отметку выгрузки у платежей реестра "
                           "и выгрузите их снова."));
            }
        }
        if (scope_.workFolder.isEmpty()) {
            if (!booked.isEmpty())
                r_.notes << S("Файлы реестров не проверялись: рабочая папка не указана (--workdir).");
            return;
        }
        const QString exp = QDir(scope_.workFolder).filePath(QStringLiteral("exp"));
        if (!QDir(exp).exists()) {
            r_.notes << S("В рабочей папке ") + scope_.workFolder + S(" нет папки реестров exp.");
            return;
        }
        // files of a run that stopped between its booking and the files' final names
        int waiting = 0;
        // Temporary-named files are counted through every subfolder, hidden ones included.
        QDirIterator di(exp, {QStringLiteral(".rs_exp-*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (di.hasNext()) {
            di.next();
            ++waiting;
        }
        if (waiting > 0)
            r_.notes << S("Файлов реестров под временными именами: %1; следующая выгрузка реестров закончит их.").arg(waiting);
        if (files > 0)
            r_.notes << S("Проверено файлов реестров: %1.").arg(files);
    }

    // Every payment marked exported to the accounting system names a booked export.
    void accounting()
    {
        // Both accounting marks go into one map. A payment carrying the same key in both is listed
        // twice under it.
        QHash<QString, QStringList> marked;
        for (const PaymentRow& p : rows_) {
            if (!p.exp_uid.isEmpty())
                marked[p.exp_uid] << p.uid;
            if (!p.exp_uid1.isEmpty())
                marked[p.exp_uid1] << p.uid;
        }
        QSet<QString> booked;
        in_chunks(marked.keys(), [&](const QStringList& part) {
            QVariantMap params;
            Query q(tr_, QStringLiteral("select exp_uid from exprt where ") + in_list(QStringLiteral("exp_uid"), part, params));
            for (auto it = params.cbegin(); it != params.cend(); ++it)
                q.setParam(it.key(), it.value());
            for (q.open(); !q.eof(); q.next())
                booked.insert(q.text(0));
            q.close();
        });
        for (auto it = marked.cbegin(); it != marked.cend(); ++it)
            if (!booked.contains(it.key()))
                find(S("Выгрузка в БИС ") + it.key(),
                     S("отмечена у платежей ") + it.value().mid(0, 5).join(S(", "))
                         + (it.value().size() > 5 ? S(" и еще %1").arg(it.value().size() - 5) : QString()) + S(", но в базе ее нет."),
                     S("Снимите у этих платежей отметку выгрузки в БИС в окне платежа (F1) и выгрузите их снова."));
    }

    // With a central server: how much is unsent, and no payment sent twice (two payments under one
    // central key, or a payment the server answered for still without its key, which would go again).
    void central()
    {
        // The report section appears when the scope asks for the server, when any payment has a
        // central key, or when requests wait in the queue.
        bool any = scope_.central;
        int unsent = 0;
        QHash<QString, QStringList> byExt;
        for (const PaymentRow& p : rows_) {
            if (p.uid == QLatin1String("101"))
                continue;
            if (p.ext_id.isEmpty())
                ++unsent;
            else
                byExt[p.ext_id] << p.uid;
        }
        any = any || !byExt.isEmpty();
        // Counts every waiting request in the queue, not only those of the scope.
        Query w(tr_, QStringLiteral("select count(*) from httprq where stat = '0'"));
        w.open();
        const qint64 waiting = w.integer(0);
        w.close();
        any = any || waiting > 0;
        if (!any)
            return;
        r_.notes << S("Центральный сервер: не отправлено записей платежей %1, запросов в очереди %2.").arg(unsent).arg(waiting);
        for (auto it = byExt.cbegin(); it != byExt.cend(); ++it)
            if (it.value().size() > 1)
                find(S("Ключ центрального сервера ") + it.key(), S("у нескольких платежей: ") + it.value().join(S(", ")) + QLatin1Char('.'),
                     S("Платеж отправлен дважды: сверьте платежи с центральным сервером (сверка за день) и удалите лишний там."));
        // the answered requests of the scope's days that carried payments
        static const QRegularExpression section(QStringLiteral("<payments>(.*)</payments>"),
                                                QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression item(QStringLiteral("<item><UID>([^<]*)</UID>"));
        Query q(tr_, QStringLiteral("select id, httppost from httprq where cmd = 'add_pmnt' and stat = '1'"
                                    " and dt >= :FROM and dt < :TO"));
        q.setParam(QStringLiteral("FROM"), window_.value(QStringLiteral("FROM")));
        q.setParam(QStringLiteral("TO"), window_.value(QStringLiteral("TO")));
        for (q.open(); !q.eof(); q.next()) {
            const QRegularExpressionMatch m = section.match(q.text(1));
            if (!m.hasMatch())
                continue;
            auto items = item.globalMatch(m.captured(1));
            while (items.hasNext()) {
                const QString uid = items.next().captured(1);
                const PaymentRow* p = row(uid);
                // A uid outside the scope has no row and is passed over.
                if (p && p->ext_id.isEmpty())
                    find(payment(uid), S("сервер ответил на запрос ") + q.text(0) + S(" с этим платежом, но ключ сервера не записан: "
                                                                                       "платеж будет отправлен повторно."),
                         S("Выполните сверку платежей за день с центральным сервером до следующей отправки."));
            }
        }
        q.close();
    }

    Database& db_;
    DeviceJournal journal_;
    Transaction tr_;
    const CheckScope& scope_;
    CheckReport& r_;
    // from_ and to_ are inclusive days; window_ holds the matching FROM and TO timestamps.
    QDate from_, to_;
    QVariantMap window_;
    QList<PaymentRow> rows_;
    QHash<QString, qsizetype> index_;
};

} // namespace

// The advice is appended only when the finding has one.
QString Finding::text() const
{
    return subject + S(": ") + problem + (action.isEmpty() ? QString() : S(" Что сделать: ") + action);
}

// Title, notes, a blank line, then either the no-findings line or the count and the findings
// numbered from 1.
QString CheckReport::text() const
{
    QStringList out{title};
    out << notes;
    out << QString();
    if (findings.isEmpty()) {
        out << S("Нарушений не найдено.");
    } else {
        out << S("Найдено нарушений: %1").arg(findings.size());
        for (qsizetype i = 0; i < findings.size(); ++i)
            out << QStringLiteral("%1. ").arg(i + 1) + findings[i].text();
    }
    return out.join(QLatin1Char('\n'));
}

SiteCheck::SiteCheck(Database& db) : db_(db) {}

// The scope is taken by value, so the default date does not reach the caller. Only a scope with
// neither a date nor a shift gets today; a shift-only scope keeps its days from the shift.
CheckReport SiteCheck::run(CheckScope scope)
{
    CheckReport report;
    if (!scope.date.isValid() && scope.shift.isEmpty())
        scope.date = QDate::currentDate();
    report.title = S("Проверка платежей")
                   + (scope.date.isValid() ? S(" за ") + scope.date.toString(QStringLiteral("dd.MM.yyyy")) : QString())
                   + (scope.shift.isEmpty() ? QString() : S(", смена ") + scope.shift);
    Run(db_, scope, report).all();
    // The count is known only after the run, and is put ahead of every other note.
    report.notes.prepend(S("Платежей: %1.").arg(report.payments));
    return report;
}

} // namespace kvp::check
