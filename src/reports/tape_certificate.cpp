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

// A payment's amount with its commission row; a payment whose commission row is missing counts alone.
const char* const kWithCommission =
    "sum_prih + coalesce((select sum_prih from payments where uid = p.com_uid), 0)";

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

void TapeCertificate::close_cheque() { print(ws_.cur_smena_nom); }

QString TapeCertificate::shiftFor(const ReportSelection& sel)
{
    if (!sel.allShifts())
        return sel.smena_nom;
    if (!ws_.cur_smena_nom.isEmpty())
        return ws_.cur_smena_nom;
    // after a close the working shift is gone: the certificate is the one of the shift just closed
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    Query q(tr, QStringLiteral("SELECT FIRST 1 SMENA_NOM FROM SMENA WHERE OPER_NOM=:OPER_NOM AND CLS_DAT IS NOT NULL "
                               "ORDER BY CLS_DAT DESC, CLS_TIM DESC, OPN_DAT DESC, OPN_TIM DESC"));
    q.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
    q.open();
    const QString nom = q.eof() ? QString() : q.text(0);
    q.close();
    tr.commit();
    return nom;
}

QStringList TapeCertificate::document(const QString& smena_nom)
{
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    const QString nm = QStringLiteral("smena_nom");
    const QString closed =
        one(tr, QStringLiteral("select cls_dat from smena where smena_nom = :smena_nom"), nm, smena_nom)
        + QLatin1Char(' ') + one(tr, QStringLiteral("select cls_tim from smena where smena_nom = :smena_nom"), nm, smena_nom);
    const QString heading = one(tr, QStringLiteral("select hdr from bis where podr=:podr"), QStringLiteral("podr"), ws_.cur_podr);
    const QString withCommission = QString::fromUtf8(kWithCommission);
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
    const QString dashes(67, QLatin1Char('-'));
    QStringList out;
    out << QStringLiteral("        КАССОВАЯ СПРАВКА") << ws_.bnk_nm + QStringLiteral("           ИНН:") + ws_.bnk_inn
        << QStringLiteral("Время печати: ") + now << smena_nom + QStringLiteral("     ") + closed
        << QStringLiteral("От кого: ") + heading << QStringLiteral("Кассир: ") + ws_.cur_oper_name
        << QStringLiteral("Получатель: ") + ws_.bnk_nm + QStringLiteral("                    =") + total
        << QStringLiteral("Сумма прописью: ") + amount_in_words(total)
        << QStringLiteral("Кассир                                                 ____________") << QStringLiteral(" ")
        << QStringLiteral("Распределение сумм платежей по получателям")
        << QStringLiteral("В пользу получателя                           к-во      Сумма")
        << QStringLiteral("-------------------------------------------  ------  --------------");
    for (const Provider& p : providers)
        out << align(p.name, 45, 0) + align(p.count, 6, 1) + align(p.sum, 15, 2);
    out << dashes << align(QStringLiteral("Итого"), 45, 0) + align(count, 6, 1) + align(total, 15, 2) << QStringLiteral(" ");
    for (const Provider& p : providers)
        out << dashes << QStringLiteral(" ") << QStringLiteral("Время печати: ") + now
            << QStringLiteral("От кого: ") + heading
            << QStringLiteral("Смена,дата,время:       ") + smena_nom + QStringLiteral("          ") + closed
            << QStringLiteral("Получатель:             ") + p.name << QStringLiteral("Количество пр.ордеров:  ") + p.count
            << QStringLiteral("На сумму:               ") + p.sum << QStringLiteral("Кассир:   ") + ws_.cur_oper_name
            << QStringLiteral(" ") << dashes;
    out << footer;
    return out;
}

void TapeCertificate::print(const QString& smena_nom)
{
    try {
        const QStringList lines = document(smena_nom);
        log_.writelog(QStringLiteral("Кассовая справка (close_cheque)"));
        FiscalPrinter* printer = reg_.printer();
        if (!printer)
            return;
        reg_.fr_connect();
        printer->document_lines = lines;
        printer->print_text(true);
        reg_.fr_disconnect();
    } catch (const std::exception& e) {
        log_.writelog(QStringLiteral("Кассовая справка (close_cheque), ошибка: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace kvp::reports
