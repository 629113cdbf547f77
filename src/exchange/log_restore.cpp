/*
 * Rebuilds payments missing from the database out of daily log files in two stages. scan parses
 * every file into payment blocks, keeps those that were confirmed and neither cancelled nor
 * refunded, and asks the database which of them it already has. restore then writes the rest in
 * one transaction. readFile turns log lines into Payment maps, and restoreOne writes one payment
 * with its commission row, its details and any missing operator, shift and receipt rows. Prepared
 * statements, service rates and the keys known to exist are cached for one restore and cleared
 * when it ends, whether it commits or rolls back.
 */
#include "exchange/log_restore.h"
#include "exchange/table_columns.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/money.h"
#include <QFile>
#include <algorithm>
#include "exchange/namespaces.h"

namespace kvp::exchange {

namespace {

// Keys that mean "no row" when empty.
bool keyColumn(const QString& name)
{
    // restoreOne's insert reads this list: a blank logged value in one of these columns is bound
    // as NULL instead of as an empty string.
    static const QStringList keys = {QStringLiteral("CLNT_ID"), QStringLiteral("LS_ID"),  QStringLiteral("COM_UID"),
                                     QStringLiteral("FR_UID"),  QStringLiteral("ACQ_ID"), QStringLiteral("SMENA_NOM"),
                                     QStringLiteral("TIM")};
    return keys.contains(name);
}

// Runs a one-parameter lookup and closes it again, so the same prepared statement can be rebound
// for the next key; any returned row counts as found.
bool has(Query& q, const QString& value)
{
    q.bind(0, value);
    q.open();
    const bool found = !q.eof();
    q.close();
    return found;
}

} // namespace

LogRestore::LogRestore(Database& db, Log& log) : db_(db), log_(log) {}

LogRestore::~LogRestore() = default;

// Caches prepared statements by their SQL text, so each distinct statement is prepared once on the
// main transaction and reused for every payment; restore empties the map at its end, so a later
// restore prepares them anew.
Query& LogRestore::statement(const QString& sql)
{
    auto& q = queries_[sql];
    if (!q)
        q = std::make_unique<Query>(db_.main(), sql);
    return *q;
}

// The counts add up, because found is every logged block: found = present + cancelled + toRestore.
// Example: 10 blocks, 7 kept, 4 of them already present gives cancelled 3 and 3 to restore.
QString LogRestore::Scan::preview() const
{
    return QStringLiteral("Платежей в журнале: найдено ") + QString::number(found) + QStringLiteral(", уже есть ") +
           QString::number(present) + QStringLiteral(", отменено ") + QString::number(cancelled) +
           QStringLiteral(", будет восстановлено ") + QString::number(toRestore.size()) + QLatin1Char('.');
}

QString LogRestore::Result::summary() const
{
    // On failure restore resets the Result, so only the error is reported and no partial count or
    // refused list is shown.
    if (!ok)
        return QStringLiteral("Платежи не восстановлены: ") + error;
    QString text = QStringLiteral("Восстановлено платежей: ") + QString::number(restored) + QLatin1Char('.');
    if (!refused.isEmpty())
        text += QStringLiteral("\r\nНе восстановлены:\r\n") + refused.join(QStringLiteral("\r\n"));
    return text;
}

// Takes the service's percent rate of the amount, then raises it to the minimum or lowers it to
// the maximum, each limit applying only when it is above zero. Example: amount 1000 at rate "1,5"
// gives 15.00; with minSum 20 the result is 20.00; with maxSum 10 it would be 10.00.
QString LogRestore::commission(const QString& amount, const QString& komis, const QString& minSum, const QString& maxSum)
{
    // A blank rate counts as 0, and a decimal comma in the rate becomes a point before it is used.
    Money c = Money::parseOr0(amount).percent(komis.trimmed().isEmpty() ? QStringLiteral("0") : QString(komis).replace(QLatin1Char(','), QLatin1Char('.')));
    const Money lo = Money::parseOr0(minSum), hi = Money::parseOr0(maxSum);
    // A zero limit means there is no limit on that side.
    if (lo > Money() && c < lo)
        c = lo;
    if (hi > Money() && c > hi)
        c = hi;
    return c.toString();
}

namespace {

// A parameter's name: a Latin letter, then Latin letters, digits and "_" (an error line of a statement has
// a statement's text before its "|").
bool parameterName(QStringView name)
{
    // An empty name is never a parameter.
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        // Digits and underscores are allowed only after the first character, so KOD_SRV and SUM2
        // pass, while a name that starts with a digit or holds a space or other sign fails.
        if (!(letter || (i > 0 && ((c >= u'0' && c <= u'9') || c == u'_'))))
            return false;
    }
    return true;
}

} // namespace

// Parses one log file into payment blocks. Each payment-adding line opens a new Payment in the
// current visit, and the "NAME|value" lines after it fill the payment's row, commission or details
// map, chosen by the last section header seen. A confirmation line moves the whole visit into
// confirmed. A cancellation of input drops the visit, and a cancellation of one payment drops that
// payment and the other payments on its receipt. Refund lines collect UIDs in refunded. Blocks
// still open at the end of the file are never confirmed.
void LogRestore::readFile(const QString& path, QList<Payment>& confirmed, QSet<QString>& refunded, int& logged)
{
    log_.writelog(QStringLiteral("Импорт платежей из журнала. Файл ") + path);
    QFile f(path);
    // The exception leaves scan as well, since scan catches nothing.
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("не удалось открыть файл ") + path);
    // read whole first: today's log grows while we work
    const QString all = cp1251::decode(f.readAll());
    f.close();
    // the last line is cut when it has no line end (the program stopped mid-write)
    const qsizetype end = all.lastIndexOf(QLatin1Char('\n'));
    // A file with no line end yields nothing; otherwise the text after the last newline is
    // ignored.
    if (end < 0)
        return;
    enum class Target { None, Row, Commission, Details } target = Target::None;
    QList<Payment> visit;
    for (QStringView line : QStringView(all).left(end).tokenize(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Every line begins with a 9-character prefix that is skipped before matching; a shorter
        // line holds no message and is passed over.
        if (line.size() < 9)
            continue;
        const QStringView text = line.mid(9);
        if (text == u"Добавление платежа") {
            // Counted whether or not the block is later confirmed; this is what scan reports as
            // found.
            ++logged;
            visit.append(Payment{});
            target = Target::Row;
        } else if (text == u"Данные комиссии" && !visit.isEmpty()) {
            target = Target::Commission;
        } else if (text == u"Платежка" && !visit.isEmpty()) {
            target = Target::Details;
        } else if (text.startsWith(u"Подтверждение ввода, тип оплаты")) {
            confirmed += visit;
            visit.clear();
            target = Target::None;
        } else if (text == u"Отмена ввода.") {
            visit.clear();
            target = Target::None;
        } else if (text.startsWith(u"Отмена платежа №")) {
            // the line removed from the visit takes every payment of its receipt
            const QString uid = text.mid(16).trimmed().toString();
            QString receipt;
            for (const Payment& p : visit)
                if (p.uid() == uid)
                    receipt = p.row.value(QStringLiteral("FR_UID"));
            // Example: a visit with A and B on receipt R and C on another receipt; cancelling A
            // removes A and B and leaves C. When the cancelled payment has no receipt, only that
            // UID is removed.
            visit.removeIf([&](const Payment& p) {
                return p.uid() == uid || (!receipt.isEmpty() && p.row.value(QStringLiteral("FR_UID")) == receipt);
            });
            target = Target::None;
        } else if (text.startsWith(u"Выполнение возврата платежа ")) {
            // mid(28) skips the 28 characters of the refund marker; a refund in any file excludes
            // the UID in scan.
            refunded.insert(text.mid(28).trimmed().toString());
            target = Target::None;
        } else if (target != Target::None && text.contains(u'|')) {
            const qsizetype bar = text.indexOf(u'|');
            const QStringView name = text.left(bar).trimmed();
            // The section stays open, so later parameter lines of the same block are still stored.
            if (!parameterName(name))
                continue; // an error line of a statement, not a parameter
            // The visit cannot be empty here: Row is set just after an append, Commission and
            // Details require a non-empty visit, and every branch that empties the visit sets
            // target to None.
            Payment& p = visit.last();
            (target == Target::Row ? p.row : target == Target::Commission ? p.commission : p.details)
                .insert(name.toString().toUpper(), text.mid(bar + 1).toString());
        } else {
            // Any other line, including one with no bar, closes the current section, so stray
            // "x|y" lines after it are not attached to a payment.
            target = Target::None;
        }
    }
}

// Confirmed payments from all files are reduced to those with a UID that no file refunds, keeping
// the first occurrence of each UID in file order. The rest are split into those the database has
// and those to restore.
LogRestore::Scan LogRestore::scan(const QStringList& files)
{
    Scan s;
    QList<Payment> confirmed;
    QSet<QString> refunded;
    int logged = 0; // every block, confirmed or not, counts as found
    for (const QString& path : files)
        readFile(path, confirmed, refunded, logged);
    QStringList uids;
    QSet<QString> seen;
    // Pointers into confirmed, which does not change after this loop, so they stay valid until
    // scan returns.
    QList<const Payment*> kept;
    for (const Payment& p : confirmed) {
        const QString uid = p.uid();
        if (uid.isEmpty() || refunded.contains(uid) || seen.contains(uid))
            continue;
        seen.insert(uid);
        kept.append(&p);
        uids << uid;
    }
    // the payments the database has, looked up in batches
    Transaction& tr = db_.main();
    constexpr int kBatch = 128;
    // One statement with 128 placeholders is prepared and reused for every batch.
    Query q(tr, QStringLiteral("select uid from payments where uid in (") + QStringLiteral("?, ").repeated(kBatch - 1) +
                    QStringLiteral("?)"));
    QSet<QString> present;
    for (qsizetype at = 0; at < uids.size(); at += kBatch) {
        for (int i = 0; i < kBatch; ++i)
            q.bind(i, uids[std::min(at + i, uids.size() - 1)]); // the last batch repeats its last key
        q.open();
        for (; !q.eof(); q.next())
            present.insert(q.text(0).trimmed());
        q.close();
    }
    // The scan only reads; committing ends the read so no transaction is left open.
    if (tr.active())
        tr.commit();
    for (const Payment* p : kept) {
        if (present.contains(p->uid()))
            ++s.present;
        else
            s.toRestore.append(*p);
    }
    s.found = logged;
    // Counts every block that was not kept: unconfirmed, cancelled, refunded, without a UID or
    // repeated.
    s.cancelled = logged - static_cast<int>(kept.size());
    return s;
}

// Writes every payment in scan.toRestore in one transaction on the main connection. Any DbError
// rolls all of them back, and the result then carries only the error text, or the user text when
// it is a lock conflict. Payments refused by restoreOne do not stop the others.
LogRestore::Result LogRestore::restore(const Scan& scan)
{
    Result r;
    Transaction& tr = db_.main();
    try {
        // Commits any pending work first, so a rollback below undoes only this restore's inserts.
        if (tr.active())
            tr.commit();
        // Column metadata is read once per restore; insert uses it to leave out logged parameters
        // that the table has no column for.
        meta_ = std::make_unique<TableColumns>(tr);
        for (const Payment& p : scan.toRestore)
            restoreOne(p, r);
        // Statements are released on both paths, so the next restore prepares fresh ones.
        queries_.clear();
        tr.commit();
        r.ok = true;
        lines_ << QStringLiteral("Восстановлено платежей из журнала: ") + QString::number(r.restored);
    } catch (const DbError& e) {
        queries_.clear();
        tr.rollback();
        r = Result{};
        r.error = e.lockConflict() ? e.userText() : e.message();
        lines_ << QStringLiteral("Ошибка восстановления платежей ") + r.error;
    }
    // One block of log lines per restore, written whether it succeeded or failed.
    log_.writelines(lines_);
    lines_.clear();
    // These caches describe the database during this restore and must not carry over to the next
    // one.
    present_.clear();
    services_.clear();
    return r;
}

// Writes one logged payment. It looks up the service (once per KOD_SRV) and refuses the payment
// when there is no service row, or when the service has no commission code and no commission row
// was logged. It adds a missing operator, shift and receipt, then inserts the payment, its
// commission row (logged, or computed from the service's rate) and its details. A refused payment
// writes nothing and is not counted in restored.
void LogRestore::restoreOne(const Payment& p, Result& r)
{
    auto value = [&](const QHash<QString, QString>& m, const char* n) { return m.value(QString::fromLatin1(n)).trimmed(); };
    const QString uid = p.uid();
    const QString kod = value(p.row, "KOD_SRV");
    auto found = services_.constFind(kod);
    if (found == services_.constEnd()) {
        Query& srv = statement(QStringLiteral("select kod_k, komis, min_sum, max_sum from service where kod_srv=?"));
        srv.bind(0, kod);
        srv.open();
        Service service;
        // A code with no service row stays known = false, and that miss is cached too, so the
        // lookup runs once per code.
        if (!srv.eof())
            service = {true, srv.text(0).trimmed(), srv.text(1), srv.text(2), srv.text(3)};
        srv.close();
        found = services_.insert(kod, service);
    }
    const Service& service = found.value();
    if (!service.known || (service.kodK.isEmpty() && p.commission.isEmpty())) {
        r.refused << uid + QStringLiteral(": неизвестный поставщик ") + kod;
        lines_ << QStringLiteral("Платеж ") + uid + QStringLiteral(" не восстановлен: неизвестный поставщик ") + kod;
        return;
    }
    const QString& kodK = service.kodK;
    const QString &komis = service.komis, &minSum = service.minSum, &maxSum = service.maxSum;
    const QString oper = value(p.row, "OPER_NOM"), shift = value(p.row, "SMENA_NOM"), podr = value(p.row, "PODR"),
                  receipt = value(p.row, "FR_UID");
    // rows found once are not looked for again, nor those this restore added
    auto missing = [&](const QString& sql, const QString& key) {
        if (key.isEmpty())
            return false;
        // The \x1f separator keeps lookups of the same key in different tables apart.
        const QString at = sql + QLatin1Char('\x1f') + key;
        if (present_.contains(at))
            return false;
        if (!has(statement(sql), key))
            return true;
        present_.insert(at);
        return false;
    };
    // Records rows this restore inserted, so later payments with the same operator, shift, receipt
    // or UID do not insert them again.
    auto added = [&](const QString& sql, const QString& key) { present_.insert(sql + QLatin1Char('\x1f') + key); };
    const QString operators = QStringLiteral("select 1 from operator where oper_nom=?");
    const QString shifts = QStringLiteral("select 1 from smena where smena_nom=?");
    const QString receipts = QStringLiteral("select 1 from fr where fr_uid=?");
    const QString payments = QStringLiteral("select 1 from payments where uid=?");
    // an unknown cashier comes back blocked: never a nameless user to log in as
    if (missing(operators, oper)) {
        // The operator's name is built from its number, and its department is the one logged with
        // the payment.
        Query& q = statement(QStringLiteral("insert into operator (oper_nom, oper, podr, usrrol, blk) values (?, ?, ?, '2', '1')"));
        q.bind(0, oper);
        q.bind(1, QStringLiteral("Кассир ") + oper + QStringLiteral(" (из журнала)"));
        q.bind(2, podr);
        q.execute();
        added(operators, oper);
        lines_ << QStringLiteral("Добавлен заблокированный пользователь ") + oper;
    }
    if (missing(shifts, shift)) {
        // The shift is opened under the payment's operator and department, with the payment's date
        // as its opening date.
        Query& q = statement(QStringLiteral("insert into smena (smena_nom, oper_nom, podr, opn_dat) values (?, ?, ?, ?)"));
        q.bind(0, shift);
        q.bind(1, oper);
        q.bind(2, podr);
        q.bind(3, value(p.row, "DAT"));
        q.execute();
        added(shifts, shift);
        lines_ << QStringLiteral("Добавлена смена ") + shift;
    }
    if (missing(receipts, receipt)) {
        Query& q = statement(QStringLiteral("insert into fr (fr_uid, podr) values (?, ?)"));
        q.bind(0, receipt);
        q.bind(1, podr);
        q.execute();
        added(receipts, receipt);
    }
    TableColumns& meta = *meta_;
    // one prepared statement per table and set of columns
    auto insert = [&](const QString& table, const QHash<QString, QString>& values) {
        QStringList cols;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            if (meta.column(table, it.key()))
                cols << it.key();
        cols.sort();
        Query& q = statement(QStringLiteral("insert into ") + table + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
                             QStringLiteral(") values (") + QStringLiteral("?, ").repeated(cols.size() - 1) + QStringLiteral("?)"));
        for (int i = 0; i < cols.size(); ++i) {
            const QString v = values.value(cols[i]);
            // Blank values of key columns go in as NULL; other blank values are inserted as their
            // text.
            if (v.trimmed().isEmpty() && keyColumn(cols[i]))
                q.bindNull(i);
            else
                q.bind(i, v);
        }
        q.execute();
    };
    // A copy, so keys can be removed without changing the scan's data.
    QHash<QString, QString> row = p.row;
    // keys of rows this database does not have are left empty
    if (missing(QStringLiteral("select 1 from idntf where clnt_id=?"), value(row, "CLNT_ID")))
        row.remove(QStringLiteral("CLNT_ID"));
    if (missing(QStringLiteral("select 1 from ls where ls_id=?"), value(row, "LS_ID")))
        row.remove(QStringLiteral("LS_ID"));
    lines_ << QStringLiteral("Добавляем платеж ") + uid;
    insert(QStringLiteral("PAYMENTS"), row);
    // Recorded so a later payment whose COM_UID is this UID sees it as present.
    added(payments, uid);
    const QString com = value(p.row, "COM_UID");
    // The commission row is written only when COM_UID is set and no payment with that UID exists
    // yet, so a commission shared by several payments is written once.
    if (missing(payments, com)) {
        if (!p.commission.isEmpty()) {
            insert(QStringLiteral("PAYMENTS"), p.commission);
        } else {
            // Computed from SUM_PRIH with the service's rate and limits; e.g. SUM_PRIH 500 at rate
            // 2 gives 10.00 before the limits.
            const QString sum = commission(value(p.row, "SUM_PRIH"), komis, minSum, maxSum);
            lines_ << QStringLiteral("Определены параметры комиссии ") + komis + QLatin1Char(' ') + minSum;
            // The computed row is booked under the commission service kodK and copies the
            // payment's shift, operator, department, date and receipt.
            insert(QStringLiteral("PAYMENTS"), {{QStringLiteral("UID"), com}, {QStringLiteral("KOD_SRV"), kodK},
                                                {QStringLiteral("SUM_PRIH"), sum}, {QStringLiteral("SMENA_NOM"), shift},
                                                {QStringLiteral("OPER_NOM"), oper}, {QStringLiteral("PODR"), podr},
                                                {QStringLiteral("DAT"), value(p.row, "DAT")},
                                                {QStringLiteral("FR_UID"), receipt}});
        }
        added(payments, com);
    }
    // Details are written only when they were logged and the PP table has no row for this UID.
    if (!p.details.isEmpty() && missing(QStringLiteral("select 1 from pp where uid=?"), uid)) {
        lines_ << QStringLiteral("Добавляем платежку ") + uid;
        QHash<QString, QString> d = p.details;
        d.insert(QStringLiteral("UID"), uid);
        insert(QStringLiteral("PP"), d);
    }
    ++r.restored;
}

} // namespace kvp::exchange
