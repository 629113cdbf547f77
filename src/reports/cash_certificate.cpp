/*
 * Builds the cash certificate text. One read-only transaction reads the department heading, the
 * per-service payment totals and the register deposits from the journal for the selection. After
 * it commits, the fiscal register is asked for its shift totals. lines fixes the order of these
 * steps: closedShiftInstead may re-point the selection before any query is built, readRegister
 * runs only for a shift still open, and totalsLines compares the registry total with the register.
 * Everything is formatted as 104-column lines.
 */
#include "reports/cash_certificate.h"
#include "base/driver_kind.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "fiscal/atol_driver.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/prim_library.h"
#include "fiscal/shtrih_driver.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/text.h"
#include "reports/namespaces.h"

namespace kvp::reports {

namespace {

// Per service: note, code, incoming sum, a constant '0' for the expense column, count, account and
// the smallest OPER. The WHERE is left open so lines can append AND conditions, then GROUP BY.
const char* const kRowsSql =
    "SELECT SERVICE.PRIM,PAYMENTS.KOD_SRV,SUM(SUM_PRIH),'0',COUNT(PAYMENTS.KOD_SRV),SERVICE.ACCOUNT,min (OPER)\n"
    "FROM PAYMENTS\n"
    "INNER JOIN SERVICE ON PAYMENTS.KOD_SRV = SERVICE.KOD_SRV\n"
    "INNER JOIN OPERATOR ON PAYMENTS.OPER_NOM = OPERATOR.OPER_NOM\n"
    "WHERE ((DEBET IS NULL and not com_type='0') OR IS_K<>'1' OR COM_TYPE='1') \n";

// rightJustified pads to 10 but never truncates, so a longer amount pushes the rest of its line to
// the right.
QString value10(Money m) { return m.text().rightJustified(10, QLatin1Char(' ')); }

} // namespace

CashCertificate::CashCertificate(WorkingState& ws, Database& db, FiscalRegisterSession& reg, Log& log, Clock& clock)
    : ws_(ws), db_(db), reg_(reg), log_(log), clock_(clock)
{
}

QStringList CashCertificate::lines(const ReportSelection& chosen)
{
    log_.writelog(QStringLiteral("Кассовая справка"));

    Transaction tr(db_, Transaction::Kind::ReadOnly);
    QString heading;
    {
        Query q(tr, QStringLiteral("SELECT HDR FROM BIS WHERE PODR=:PODR"));
        q.setParam(QStringLiteral("PODR"), ws_.cur_podr);
        q.open();
        if (!q.eof())
            heading = q.text(0);
    }
    ReportSelection sel = chosen;
    // Must run before the SQL is built: it may clear current_shift and set smena_nom, which turns
    // the query into a shift-number one.
    const QString closedShift = closedShiftInstead(tr, sel);

    QString sql = QString::fromUtf8(kRowsSql);
    // A cashier sees only their own payments; any other role sees those of every operator.
    if (ws_.isCashier())
        sql += QStringLiteral("AND PAYMENTS.OPER_NOM = :OPER_NOM\n");
    // Three exclusive filters: the operator's current shift through the OPERATOR join, one named
    // shift, or, when allShifts holds, a whole day by DAT.
    if (sel.current_shift)
        sql += QStringLiteral("AND PAYMENTS.SMENA_NOM = OPERATOR.SMENA_NOM \n");
    else if (!sel.allShifts())
        sql += QStringLiteral("AND PAYMENTS.SMENA_NOM = :SMENA_NOM\n");
    else
        sql += QStringLiteral("AND PAYMENTS.DAT=:DAT\n");
    // HAVING drops services whose incoming sum is zero or negative.
    sql += QStringLiteral("GROUP BY SERVICE.PRIM,PAYMENTS.KOD_SRV,SERVICE.ACCOUNT\nhaving SUM(SUM_PRIH)>0;");
    Query q(tr, sql);
    if (ws_.isCashier())
        q.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
    if (!sel.current_shift) {
        if (!sel.allShifts())
            q.setParam(QStringLiteral("SMENA_NOM"), sel.smena_nom);
        else
            q.setParam(QStringLiteral("DAT"), sel.day);
    }

    QStringList body;
    Money registry;
    QString oper;
    bool first = true;
    for (q.open(); !q.eof(); q.next()) {
        // The operator name comes from the first row even when that row is then skipped for an
        // empty PRIM.
        if (first)
            oper = q.text(6);
        first = false;
        const QString prim = q.text(0);
        // Rows with an empty PRIM are left out of both the body and the registry total.
        if (prim.isEmpty())
            continue;
        const Money sum = q.amount(2);
        registry += sum;
        body << align(prim, 51, 0) + QStringLiteral("  ") + align(q.text(1), 3, 0) + QStringLiteral("  ")
                    + align(sum.text(), 10, 0) + align(QStringLiteral("0.00"), 10, 0)
                    + align(QString::number(q.integer(4)), 6, 0) + align(q.text(5), 20, 0);
    }
    q.close();
    // the deposits the journal holds as done on the register in the same selection
    Money cashIns;
    {
        // Uses the same three selection cases as the payment query, but the current shift is
        // looked up in OPERATOR by the cashier's number, and a day matches the date part of
        // STARTED.
        QString c = QStringLiteral("SELECT SUM(D.AMOUNT) FROM DEVICE_OPS D WHERE D.DEVICE='fiscal' AND D.KIND='cash_in' "
                                   "AND D.STATE='done' ");
        if (ws_.isCashier())
            c += QStringLiteral("AND D.OPER_NOM = :OPER_NOM ");
        if (sel.current_shift)
            c += QStringLiteral("AND D.SMENA_NOM = (SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM = :CUR_OPER) ");
        else if (!sel.allShifts())
            c += QStringLiteral("AND D.SMENA_NOM = :SMENA_NOM ");
        else
            c += QStringLiteral("AND CAST(D.STARTED AS DATE) = :DAT ");
        Query d(tr, c);
        if (ws_.isCashier())
            d.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
        if (sel.current_shift)
            d.setParam(QStringLiteral("CUR_OPER"), ws_.cur_oper_nom);
        else if (!sel.allShifts())
            d.setParam(QStringLiteral("SMENA_NOM"), sel.smena_nom);
        else
            d.setParam(QStringLiteral("DAT"), sel.day);
        d.open();
        // SUM over no rows gives one NULL row, so cashIns then stays zero.
        if (!d.eof() && !d.isNull(0))
            cashIns = d.amount(0);
    }
    tr.commit();

    // the register is asked once the payments are read, and left as it was found; a closed shift is no
    // longer in its memory
    std::optional<RegisterTotals> totals;
    // With a closed shift, totals stay empty and totalsLines prints neither deposits nor a
    // discrepancy.
    if (closedShift.isEmpty()) {
        reg_.fr_connect();
        totals = readRegister();
        reg_.fr_disconnect();
    }

    const QDateTime now = clock_.now();
    QStringList out;
    out << heading << QString() << QStringLiteral("            К А С С О В А Я  С П Р А В К А");
    if (!closedShift.isEmpty())
        out << closedShift;
    out
        << QStringLiteral("Оператор- ") + oper + QStringLiteral(" (") + now.toString(QStringLiteral("dd.MM.yy"))
               + QLatin1Char(' ') + now.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(')')
        << QStringLiteral("Остаток на начало смены: 0.00")
        << QStringLiteral("Наимен.операции                                      Код  Сумм.пр   Сумм.расх Кол    "
                          "Счет кредита       ")
        << QString(kWidth, QLatin1Char('-'));
    out += body;
    out += totalsLines(registry, totals, cashIns);
    return out;
}

QString CashCertificate::closedShiftInstead(Transaction& tr, ReportSelection& sel)
{
    if (!sel.current_shift || !ws_.cur_smena_nom.isEmpty())
        return QString();
    Query q(tr, QStringLiteral("SELECT FIRST 1 SMENA_NOM, CLS_TIM FROM SMENA WHERE OPER_NOM=:OPER_NOM AND CLS_DAT=:DAT "
                               "ORDER BY CLS_TIM DESC, SMENA_NOM DESC"));
    q.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
    q.setParam(QStringLiteral("DAT"), clock_.today());
    q.open();
    if (q.eof())
        return QString();
    sel.current_shift = false;
    sel.smena_nom = q.text(0);
    const QString line = QStringLiteral("Смена №") + sel.smena_nom + QStringLiteral(", закрыта ") +
                         clock_.today().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') + q.text(1);
    q.close();
    return line;
}

std::optional<CashCertificate::RegisterTotals> CashCertificate::readRegister()
{
    const int d = ws_.fr_driver;
    // Without a connection, or with any other driver, there are no totals and the registry total
    // stands in.
    if (!ws_.fr_connected || !(d == FrPrim || d == FrShtrihFiscal || d == FrAtolFiscal))
        return std::nullopt;
    FiscalPrinter* p = reg_.printer();
    if (!p)
        return std::nullopt;
    try {
        RegisterTotals t;
        if (d == FrPrim && p->prim()) {
            PrimLibrary* prim = p->prim();
            prim->GetMony();
            // Fields 5, 6 and 7 are taken as kopecks. The balance is sales less returns; storno is
            // shown but not subtracted.
            const qint64 sales = prim->GetFldInt(5);
            const qint64 returns = prim->GetFldInt(6);
            t.total = Money::fromKopecks(sales);
            t.storno = Money::fromKopecks(prim->GetFldInt(7));
            t.returns = Money::fromKopecks(returns);
            t.balance = Money::fromKopecks(sales - returns);
        } else if (d == FrAtolFiscal && p->atol()) {
            AtolDriver* a = p->atol();
            // Each read sets every selector before GetRegister, so no value left over from the
            // previous read carries into the next.
            const auto reg = [a](int check_type, int number) {
                a->put_CheckType(check_type);
                a->put_TypeClose(0);
                a->put_OperationType(0);
                a->put_RegisterNumber(number);
                a->GetRegister();
                return Money::fromDouble(a->get_Summ());
            };
            t.total = reg(1, 12);
            t.returns = reg(2, 1);
            t.balance = reg(1, 10);
        } else if (d == FrShtrihFiscal && p->shtrih()) {
            ShtrihDriver* s = p->shtrih();
            const auto reg = [s](int number) {
                s->put_RegisterNumber(number);
                s->GetCashReg();
                return Money::fromDouble(s->get_ContentsOfCashRegister());
            };
            // Total and returns are each the sum of two cash registers. The balance is derived
            // from them, and storno stays zero.
            t.total = reg(193) + reg(205);
            t.returns = reg(195) + reg(207);
            t.balance = t.total - t.returns;
        } else {
            return std::nullopt;
        }
        return t;
    } catch (const std::exception& e) {
        log_.writelog(QStringLiteral("Кассовая справка, ошибка чтения ФР: ") + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

QStringList CashCertificate::totalsLines(Money registryTotal, const std::optional<RegisterTotals>& reg, Money cashIns)
{
    RegisterTotals t;
    if (reg) {
        t = *reg;
    } else {
        t.total = registryTotal;
        t.balance = registryTotal;
    }
    QStringList out;
    out << QString(kWidth, QLatin1Char('-')) << QStringLiteral("     Итого                   ") + value10(t.total)
        << QStringLiteral("     Итого сторно            ") + value10(t.storno)
        << QStringLiteral("     Итого возврат           ") + value10(t.returns)
        << QStringLiteral("     Остаток на конец смены: ") + value10(t.balance);
    if (reg && !cashIns.isZero())
        out << QStringLiteral("     В том числе внесения:   ") + value10(cashIns);
    // more than 0.005 apart: at least a whole kopeck
    const Money payments = reg ? t.balance - cashIns : t.balance;
    const Money diff = registryTotal - payments;
    // In whole kopecks this is any nonzero difference; it is checked only when the register was
    // read.
    if (reg && (diff.kopecks() >= 1 || diff.kopecks() <= -1))
        out << QStringLiteral("Внимание! Имеются расхождения между суммой в реестре платежей ") + registryTotal.text()
                   + QStringLiteral(" и суммой в памяти ФР ") + payments.text()
                   + QStringLiteral(" расхождение составляет ") + diff.text();
    // The attachment and signature footer follows in every case.
    out << QString() << QStringLiteral("Приложение: '    ' приходных документов                      ")
        << QString(66, QLatin1Char(' ')) << QStringLiteral("                                               Документы принял")
        << QString() << QStringLiteral("Оператор ____________________________        ______________________")
        << QStringLiteral("          (подпись)                            (подпись)")
        << QStringLiteral("Соответствие итогов справки данным приложенных документов проверил") << QString()
        << QStringLiteral("_______________________          _________________________________")
        << QStringLiteral(" (подпись)                        (подпись)");
    return out;
}

} // namespace kvp::reports
