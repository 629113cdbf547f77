#include "exchange/log_restore.h"
#include "exchange/table_columns.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/money.h"
#include <QFile>
#include <QRegularExpression>
#include "exchange/namespaces.h"

namespace kvp::exchange {

namespace {

// Keys that mean "no row" when empty.
bool keyColumn(const QString& name)
{
    static const QStringList keys = {QStringLiteral("CLNT_ID"), QStringLiteral("LS_ID"),  QStringLiteral("COM_UID"),
                                     QStringLiteral("FR_UID"),  QStringLiteral("ACQ_ID"), QStringLiteral("SMENA_NOM"),
                                     QStringLiteral("TIM")};
    return keys.contains(name);
}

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

Query& LogRestore::statement(const QString& sql)
{
    auto& q = queries_[sql];
    if (!q)
        q = std::make_unique<Query>(db_.main(), sql);
    return *q;
}

QString LogRestore::Scan::preview() const
{
    return QStringLiteral("Платежей в журнале: найдено ") + QString::number(found) + QStringLiteral(", уже есть ") +
           QString::number(present) + QStringLiteral(", отменено ") + QString::number(cancelled) +
           QStringLiteral(", будет восстановлено ") + QString::number(toRestore.size()) + QLatin1Char('.');
}

QString LogRestore::Result::summary() const
{
    if (!ok)
        return QStringLiteral("Платежи не восстановлены: ") + error;
    QString text = QStringLiteral("Восстановлено платежей: ") + QString::number(restored) + QLatin1Char('.');
    if (!refused.isEmpty())
        text += QStringLiteral("\r\nНе восстановлены:\r\n") + refused.join(QStringLiteral("\r\n"));
    return text;
}

QString LogRestore::commission(const QString& amount, const QString& komis, const QString& minSum, const QString& maxSum)
{
    Money c = Money::parseOr0(amount).percent(komis.trimmed().isEmpty() ? QStringLiteral("0") : QString(komis).replace(QLatin1Char(','), QLatin1Char('.')));
    const Money lo = Money::parseOr0(minSum), hi = Money::parseOr0(maxSum);
    if (lo > Money() && c < lo)
        c = lo;
    if (hi > Money() && c > hi)
        c = hi;
    return c.toString();
}

void LogRestore::readFile(const QString& path, QList<Payment>& confirmed, QSet<QString>& refunded)
{
    log_.writelog(QStringLiteral("Импорт платежей из журнала. Файл ") + path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("не удалось открыть файл ") + path);
    // read whole first: today's log grows while we work
    const QByteArray bytes = f.readAll();
    f.close();
    QStringList lines = cp1251::decode(bytes).split(QLatin1Char('\n'));
    // the last line is cut when it has no line end (the program stopped mid-write)
    lines.removeLast();
    static const QRegularExpression paramName(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
    enum class Target { None, Row, Commission, Details } target = Target::None;
    QList<Payment> visit;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.size() < 9)
            continue;
        const QString text = line.mid(9);
        if (text == QStringLiteral("Добавление платежа")) {
            visit.append(Payment{});
            target = Target::Row;
        } else if (text == QStringLiteral("Данные комиссии") && !visit.isEmpty()) {
            target = Target::Commission;
        } else if (text == QStringLiteral("Платежка") && !visit.isEmpty()) {
            target = Target::Details;
        } else if (text.startsWith(QStringLiteral("Подтверждение ввода, тип оплаты"))) {
            confirmed += visit;
            visit.clear();
            target = Target::None;
        } else if (text == QStringLiteral("Отмена ввода.")) {
            visit.clear();
            target = Target::None;
        } else if (text.startsWith(QStringLiteral("Отмена платежа №"))) {
            // the line removed from the visit takes every payment of its receipt
            const QString uid = text.mid(16).trimmed();
            QString receipt;
            for (const Payment& p : visit)
                if (p.uid() == uid)
                    receipt = p.row.value(QStringLiteral("FR_UID"));
            visit.removeIf([&](const Payment& p) {
                return p.uid() == uid || (!receipt.isEmpty() && p.row.value(QStringLiteral("FR_UID")) == receipt);
            });
            target = Target::None;
        } else if (text.startsWith(QStringLiteral("Выполнение возврата платежа "))) {
            refunded.insert(text.mid(28).trimmed());
            target = Target::None;
        } else if (target != Target::None && text.contains(QLatin1Char('|'))) {
            const int bar = text.indexOf(QLatin1Char('|'));
            const QString name = text.left(bar).trimmed().toUpper();
            if (!paramName.match(name).hasMatch())
                continue; // an error line of a statement, not a parameter
            Payment& p = visit.last();
            (target == Target::Row ? p.row : target == Target::Commission ? p.commission : p.details)
                .insert(name, text.mid(bar + 1));
        } else {
            target = Target::None;
        }
    }
}

LogRestore::Scan LogRestore::scan(const QStringList& files)
{
    Scan s;
    QList<Payment> confirmed;
    QSet<QString> refunded;
    int logged = 0;
    for (const QString& path : files) {
        // every block, confirmed or not, counts as found
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QString all = cp1251::decode(f.readAll());
            static const QRegularExpression added(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d Добавление платежа\\r?$"),
                                                   QRegularExpression::MultilineOption);
            auto it = added.globalMatch(all);
            while (it.hasNext()) {
                it.next();
                ++logged;
            }
        }
        readFile(path, confirmed, refunded);
    }
    Transaction& tr = db_.main();
    Query q(tr, QStringLiteral("select 1 from payments where uid=?"));
    QSet<QString> seen;
    int kept = 0;
    for (const Payment& p : confirmed) {
        const QString uid = p.uid();
        if (uid.isEmpty() || refunded.contains(uid) || seen.contains(uid))
            continue;
        seen.insert(uid);
        ++kept;
        if (has(q, uid))
            ++s.present;
        else
            s.toRestore.append(p);
    }
    if (tr.active())
        tr.commit();
    s.found = logged;
    s.cancelled = logged - kept;
    return s;
}

LogRestore::Result LogRestore::restore(const Scan& scan)
{
    Result r;
    Transaction& tr = db_.main();
    try {
        if (tr.active())
            tr.commit();
        meta_ = std::make_unique<TableColumns>(tr);
        for (const Payment& p : scan.toRestore)
            restoreOne(p, r);
        queries_.clear();
        tr.commit();
        r.ok = true;
        log_.writelog(QStringLiteral("Восстановлено платежей из журнала: ") + QString::number(r.restored));
    } catch (const DbError& e) {
        queries_.clear();
        tr.rollback();
        r = Result{};
        r.error = e.lockConflict() ? e.userText() : e.message();
        log_.writelog(QStringLiteral("Ошибка восстановления платежей ") + r.error);
    }
    return r;
}

void LogRestore::restoreOne(const Payment& p, Result& r)
{
    auto value = [&](const QHash<QString, QString>& m, const char* n) { return m.value(QString::fromLatin1(n)).trimmed(); };
    const QString uid = p.uid();
    const QString kod = value(p.row, "KOD_SRV");
    Query& srv = statement(QStringLiteral("select kod_k, komis, min_sum, max_sum from service where kod_srv=?"));
    srv.bind(0, kod);
    srv.open();
    const bool known = !srv.eof() && (!srv.text(0).trimmed().isEmpty() || !p.commission.isEmpty());
    const QString kodK = srv.eof() ? QString() : srv.text(0).trimmed();
    const QString komis = srv.eof() ? QString() : srv.text(1), minSum = srv.eof() ? QString() : srv.text(2),
                  maxSum = srv.eof() ? QString() : srv.text(3);
    srv.close();
    if (!known) {
        r.refused << uid + QStringLiteral(": неизвестный поставщик ") + kod;
        log_.writelog(QStringLiteral("Платеж ") + uid + QStringLiteral(" не восстановлен: неизвестный поставщик ") + kod);
        return;
    }
    const QString oper = value(p.row, "OPER_NOM"), shift = value(p.row, "SMENA_NOM"), podr = value(p.row, "PODR"),
                  receipt = value(p.row, "FR_UID");
    auto missing = [&](const QString& sql, const QString& key) {
        if (key.isEmpty())
            return false;
        return !has(statement(sql), key);
    };
    // an unknown cashier comes back blocked: never a nameless user to log in as
    if (missing(QStringLiteral("select 1 from operator where oper_nom=?"), oper)) {
        Query& q = statement(QStringLiteral("insert into operator (oper_nom, oper, podr, usrrol, blk) values (?, ?, ?, '2', '1')"));
        q.bind(0, oper);
        q.bind(1, QStringLiteral("Кассир ") + oper + QStringLiteral(" (из журнала)"));
        q.bind(2, podr);
        q.execute();
        log_.writelog(QStringLiteral("Добавлен заблокированный пользователь ") + oper);
    }
    if (missing(QStringLiteral("select 1 from smena where smena_nom=?"), shift)) {
        Query& q = statement(QStringLiteral("insert into smena (smena_nom, oper_nom, podr, opn_dat) values (?, ?, ?, ?)"));
        q.bind(0, shift);
        q.bind(1, oper);
        q.bind(2, podr);
        q.bind(3, value(p.row, "DAT"));
        q.execute();
        log_.writelog(QStringLiteral("Добавлена смена ") + shift);
    }
    if (missing(QStringLiteral("select 1 from fr where fr_uid=?"), receipt)) {
        Query& q = statement(QStringLiteral("insert into fr (fr_uid, podr) values (?, ?)"));
        q.bind(0, receipt);
        q.bind(1, podr);
        q.execute();
    }
    TableColumns& meta = *meta_;
    auto insert = [&](const QString& table, QHash<QString, QString> values) {
        QStringList cols;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            if (meta.column(table, it.key()))
                cols << it.key();
        cols.sort();
        Query& q = statement(QStringLiteral("insert into ") + table + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
                             QStringLiteral(") values (:") + cols.join(QStringLiteral(", :")) + QLatin1Char(')'));
        for (const QString& c : cols) {
            const QString v = values.value(c);
            if (v.trimmed().isEmpty() && keyColumn(c))
                q.setParamNull(c);
            else
                q.setParam(c, v);
        }
        q.execute();
    };
    QHash<QString, QString> row = p.row;
    // keys of rows this database does not have are left empty
    if (missing(QStringLiteral("select 1 from idntf where clnt_id=?"), value(row, "CLNT_ID")))
        row.remove(QStringLiteral("CLNT_ID"));
    if (missing(QStringLiteral("select 1 from ls where ls_id=?"), value(row, "LS_ID")))
        row.remove(QStringLiteral("LS_ID"));
    log_.writelog(QStringLiteral("Добавляем платеж ") + uid);
    insert(QStringLiteral("PAYMENTS"), row);
    const QString com = value(p.row, "COM_UID");
    if (missing(QStringLiteral("select 1 from payments where uid=?"), com)) {
        if (!p.commission.isEmpty()) {
            insert(QStringLiteral("PAYMENTS"), p.commission);
        } else {
            const QString sum = commission(value(p.row, "SUM_PRIH"), komis, minSum, maxSum);
            log_.writelog(QStringLiteral("Определены параметры комиссии ") + komis + QLatin1Char(' ') + minSum);
            insert(QStringLiteral("PAYMENTS"), {{QStringLiteral("UID"), com}, {QStringLiteral("KOD_SRV"), kodK},
                                                {QStringLiteral("SUM_PRIH"), sum}, {QStringLiteral("SMENA_NOM"), shift},
                                                {QStringLiteral("OPER_NOM"), oper}, {QStringLiteral("PODR"), podr},
                                                {QStringLiteral("DAT"), value(p.row, "DAT")},
                                                {QStringLiteral("FR_UID"), receipt}});
        }
    }
    if (!p.details.isEmpty() && missing(QStringLiteral("select 1 from pp where uid=?"), uid)) {
        log_.writelog(QStringLiteral("Добавляем платежку ") + uid);
        QHash<QString, QString> d = p.details;
        d.insert(QStringLiteral("UID"), uid);
        insert(QStringLiteral("PP"), d);
    }
    ++r.restored;
}

} // namespace kvp::exchange
