/*
 * Builds a shift's cash certificate as 40-column lines and prints it on the fiscal register.
 * document reads everything in one read-only transaction, mostly through single-value queries plus
 * one query grouped by provider, and lays out the header, the total in figures and words, the
 * distribution per provider, one receipt order per provider and the department's footer. print
 * wraps document with the register connection and logs any exception instead of throwing. shiftFor
 * picks the shift for the menu command.
 */
#include "reports/tape_certificate.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "fiscal/fiscal_printer.h"
#include "fiscal/fiscal_register_session.h"
#include "util/amount_in_words.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/text.h"
#include "reports/namespaces.h"

namespace kvp::reports {

namespace {

// A payment's amount with the commission the payer paid (a commission row of COM_TYPE "1"); the provider's
// commission (COM_TYPE "0") is not cash taken, and a payment whose commission row is missing counts alone.
const char* const kWithCommission =
    "sum_prih + coalesce((select sum_prih from payments where uid = p.com_uid and com_type = '1'), 0)";

// The register prints 40 columns: every line fits, text wraps at blanks, numbers stand whole.
constexpr int kTapeWidth = 40;

// 24 + 4 + 12 columns make exactly kTapeWidth. The padding never truncates, so longer values push
// the line past 40.
QString figures(const QString& left, const QString& count, const QString& sum)
{
    return left.leftJustified(24, QLatin1Char(' ')) + count.rightJustified(4, QLatin1Char(' '))
           + sum.rightJustified(12, QLatin1Char(' '));
}

// A name and its figures: on one line when the name fits beside them, else the name above them.
QStringList figureLines(const QString& name, const QString& count, const QString& sum)
{
    // Names under 24 characters fit beside the figures. Longer ones are wrapped above, and the
    // figures follow with a blank left column.
    if (name.size() < 24)
        return {figures(name, count, sum)};
    QStringList out = wrap_words(name, kTapeWidth);
    out << figures(QString(), count, sum);
    return out;
}

// Returns the first column of the first row, or an empty string when there is none; each call runs
// its own query.
QString one(Transaction& tr, const QString& sql, const QString& name, const QString& value)
{
    Query q(tr, sql);
    q.setParam(name, value);
    q.open();
    return q.eof() ? QString() : q.text(0);
}

} // namespace

TapeCertificate::TapeCertificate(WorkingState& ws, Database& db, FiscalRegisterSession& reg, Log& log, Clock& clock)
    : ws_(ws), db_(db), reg_(reg), log_(log), clock_(clock)
{
}

// Prints whatever cur_smena_nom holds when called.
void TapeCertificate::close_cheque() { print(ws_.cur_smena_nom); }

QString TapeCertificate::shiftFor(const ReportSelection& sel)
{
    // A particular shift in the selector wins; "%" or empty falls through to the working shift.
    if (!sel.allShifts())
        return sel.smena_nom;
    if (!ws_.cur_smena_nom.isEmpty())
        return ws_.cur_smena_nom;
    // after a close the working shift is gone: the certificate is the one of the shift just closed
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    // FIRST 1 with this order takes the latest closed shift by close date and time, with ties
    // settled by open date and time.
    Query q(tr, QStringLiteral("SELECT FIRST 1 SMENA_NOM FROM SMENA WHERE OPER_NOM=:OPER_NOM AND CLS_DAT IS NOT NULL "
                               "ORDER BY CLS_DAT DESC, CLS_TIM DESC, OPN_DAT DESC, OPN_TIM DESC"));
    q.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
    q.open();
    const QString nom = q.eof() ? QString() : q.text(0);
    // The query is closed before the commit.
    q.close();
    tr.commit();
    return nom;
}

QStringList TapeCertificate::document(const QString& smena_nom)
{
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    const QString nm = QStringLiteral("smena_nom");
    // Close date and time joined by a blank. For an open shift both are empty, leaving a single
    // blank.
    const QString closed =
        one(tr, QStringLiteral("select cls_dat from smena where smena_nom = :smena_nom"), nm, smena_nom)
        + QLatin1Char(' ') + one(tr, QStringLiteral("select cls_tim from smena where smena_nom = :smena_nom"), nm, smena_nom);
    const QString heading = one(tr, QStringLiteral("select hdr from bis where podr=:podr"), QStringLiteral("podr"), ws_.cur_podr);
    const QString withCommission = QString::fromUtf8(kWithCommission);
    // Rounded to two decimals and cast to text; '0.00' replaces the null sum of a shift without
    // payments. Services with IS_K '1' are left out here and in the queries below.
    QString total = one(tr,
                        QStringLiteral("select coalesce(cast(round(sum(") + withCommission
                            + QStringLiteral("), 2) as varchar(12)), '0.00') from payments p join service s on "
                                             "p.kod_srv=s.kod_srv where p.smena_nom = :smena_nom and s.is_k <> '1'"),
                        nm, smena_nom);
    const QString count = one(tr,
                              QStringLiteral("select count(*) from payments p join service s on p.kod_srv=s.kod_srv "
                                             "where p.smena_nom = :smena_nom and s.is_k <> '1'"),
                              nm, smena_nom);

    struct Provider {
        QString name, count, sum;
    };
    std::vector<Provider> providers;
    {
        // Grouped by the service's name, so services sharing a PRIM share one line and one receipt
        // order.
        Query q(tr, QStringLiteral("select s.prim, count(*), cast(round(sum(") + withCommission
                        + QStringLiteral("), 2) as varchar(12))\nfrom payments p join service s on p.kod_srv=s.kod_srv\n"
                                         "where p.smena_nom = :smena_nom and s.is_k <> '1'\ngroup by s.prim\norder by s.prim"));
        q.setParam(nm, smena_nom);
        for (q.open(); !q.eof(); q.next())
            providers.push_back({q.text(0), q.text(1), q.text(2)});
    }
    const QString footer = one(tr, QStringLiteral("select chkftr from bis where podr=:podr"), QStringLiteral("podr"), ws_.cur_podr);
    tr.commit();

    const QString now = clock_.now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    const QString dashes(kTapeWidth, QLatin1Char('-'));
    // 22 + 8 + 10 columns underline the 40-column figures heading.
    const QString rule = QString(22, QLatin1Char('-')) + QStringLiteral("  ----  ") + QString(10, QLatin1Char('-'));
    const QStringList from = wrap_words(QStringLiteral("От кого: ") + heading, kTapeWidth);
    QStringList out;
    // The total is right-aligned to the tape width behind "=" and then spelled out by
    // amount_in_words.
    out << QStringLiteral("        КАССОВАЯ СПРАВКА") << wrap_words(ws_.bnk_nm, kTapeWidth)
        << QStringLiteral("ИНН:") + ws_.bnk_inn << QStringLiteral("Время печати: ") + now
        << smena_nom + QStringLiteral("     ") + closed << from << QStringLiteral("Кассир: ") + ws_.cur_oper_name
        << wrap_words(QStringLiteral("Получатель: ") + ws_.bnk_nm, kTapeWidth)
        << (QLatin1Char('=') + total).rightJustified(kTapeWidth, QLatin1Char(' '))
        << wrap_words(QStringLiteral("Сумма прописью: ") + amount_in_words(total), kTapeWidth)
        << QStringLiteral("Кассир") + QString(22, QLatin1Char(' ')) + QString(12, QLatin1Char('_')) << QStringLiteral(" ")
        << QStringLiteral("Распределение сумм платежей") << QStringLiteral("по получателям")
        << figures(QStringLiteral("В пользу получателя"), QStringLiteral("к-во"), QStringLiteral("Сумма")) << rule;
    for (const Provider& p : providers)
        out << figureLines(p.name, p.count, p.sum);
    // The "Итого" line uses the shift-wide count and total, not a sum of the provider lines.
    out << dashes << figures(QStringLiteral("Итого"), count, total) << QStringLiteral(" ");
    // Each provider gets its own receipt order block framed by dashed lines.
    for (const Provider& p : providers)
        out << dashes << QStringLiteral(" ") << QStringLiteral("Время печати: ") + now << from
            << QStringLiteral("Смена,дата,время: ") + smena_nom << QString(18, QLatin1Char(' ')) + closed
            << wrap_words(QStringLiteral("Получатель: ") + p.name, kTapeWidth)
            << QStringLiteral("Количество пр.ордеров:  ") + p.count << QStringLiteral("На сумму:               ") + p.sum
            << QStringLiteral("Кассир:   ") + ws_.cur_oper_name << QStringLiteral(" ") << dashes;
    out << wrap_words(footer, kTapeWidth);
    return out;
}

void TapeCertificate::print(const QString& smena_nom)
{
    try {
        const QStringList lines = document(smena_nom);
        // Logged before the printer check, so an attempt without a register is still logged.
        log_.writelog(QStringLiteral("Кассовая справка (close_cheque)"));
        FiscalPrinter* printer = reg_.printer();
        // Without a register the document is built but nothing is printed and nothing is reported.
        if (!printer)
            return;
        reg_.fr_connect();
        // The lines are handed to the printer before print_text, which prints them.
        printer->document_lines = lines;
        printer->print_text(true);
        reg_.fr_disconnect();
    } catch (const std::exception& e) {
        // Database and device errors alike end here, so callers never see an exception from print.
        log_.writelog(QStringLiteral("Кассовая справка (close_cheque), ошибка: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace kvp::reports
