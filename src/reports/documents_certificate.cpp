#include "reports/documents_certificate.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "util/money.h"
#include "reports/namespaces.h"

namespace kvp::reports {

DocumentsCertificate::DocumentsCertificate(WorkingState& ws, Database& db) : ws_(ws), db_(db) {}

QStringList DocumentsCertificate::departments(Transaction& tr)
{
    QStringList out;
    Query q(tr, QStringLiteral("SELECT substring(podr from 1 for 4) from bis where podr<>'0000' group by substring(podr from 1 for 4) "
                               "order by substring(podr from 1 for 4)"));
    for (q.open(); !q.eof(); q.next())
        out << q.text(0);
    return out;
}

ReportDescription DocumentsCertificate::description()
{
    ReportDescription d;
    d.orientation = QPageLayout::Landscape;
    d.marginMm = 10;
    d.title = QStringLiteral("Справка о документах отдела за [dat], хранение которых осуществляется в электронном виде:");
    d.columns = {
        {{QStringLiteral("Номер документа")}, QStringLiteral("NUM"), 25, Qt::AlignLeft},
        {{QStringLiteral("Номер счёта по "), QStringLiteral("Дебету")}, QStringLiteral("ACC"), 48, Qt::AlignLeft},
        {{QStringLiteral("Номер счёта по Кредиту")}, QStringLiteral("CACC"), 48, Qt::AlignLeft},
        {{QStringLiteral("Номер счёта получателя и "), QStringLiteral("наименование получателя")}, QStringLiteral("PAYEE"), 70,
         Qt::AlignLeft},
        {{QStringLiteral("Сумма")}, QStringLiteral("SM"), 25, Qt::AlignRight, ReportColumn::Format::Money},
        {{QStringLiteral("Назначение платежа")}, QStringLiteral("N_PL"), 56, Qt::AlignLeft},
    };
    d.summary = {QStringLiteral("Итого по исполнителю [s]: проводок: [kol] на сумму [sum]."),
                 QStringLiteral("Исполнил: [oper]") + QString(36, QLatin1Char(' ')) + QStringLiteral("[Date] [Time]"),
                 QStringLiteral("Контролер:")};
    d.footer = QStringLiteral("[Page]");
    return d;
}

DocumentsCertificate::Result DocumentsCertificate::prepare(const QString& podr, const QDate& date)
{
    Result r;
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    {
        Query q(tr, QStringLiteral("select max(dat) from payments inner join pp on payments.uid=pp.uid where payments.dat<:dat "
                                   "and payments.podr starting with :podr"));
        q.setParam(QStringLiteral("dat"), date);
        q.setParam(QStringLiteral("podr"), podr);
        q.open();
        if (q.eof() || q.isNull(0)) {
            r.message = QStringLiteral("Нет платежей за период");
            tr.commit();
            return r;
        }
        r.day = q.date(0);
    }
    r.day1 = r.day.dayOfWeek() == Qt::Saturday ? r.day.addDays(-1) : r.day;
    Money sum;
    {
        Query q(tr, QStringLiteral("select count(sum_prih),sum(sum_prih) from payments inner join pp on payments.uid=pp.uid "
                                   "where (payments.dat=:dat or payments.dat=:dat1) and payments.podr starting with :podr"));
        q.setParam(QStringLiteral("dat"), r.day);
        q.setParam(QStringLiteral("dat1"), r.day1);
        q.setParam(QStringLiteral("podr"), podr);
        q.open();
        r.count = q.integer(0);
        sum = q.amount(1);
    }
    QString executor;
    {
        Query q(tr, QStringLiteral("select usr from bis where podr starting with :podr"));
        q.setParam(QStringLiteral("podr"), podr);
        q.open();
        if (!q.eof())
            executor = q.text(0);
    }
    const QVariantMap vars{{QStringLiteral("s"), executor},
                           {QStringLiteral("dat"), date.toString(QStringLiteral("dd.MM.yyyy"))},
                           {QStringLiteral("sum"), sum.text()},
                           {QStringLiteral("kol"), QString::number(r.count)},
                           {QStringLiteral("oper"), ws_.cur_oper_name}};
    r.report = std::make_unique<ReportLayout>(description(), vars);
    // the accepting bank's correspondent account as long as the setting holds it (a fixed length would
    // fail the whole certificate on a longer one)
    const int caccLength = std::max<int>(1, static_cast<int>(ws_.cacc.size()));
    Query q(tr, QStringLiteral(" select pp.nom_pp as num,service.account as acc,cast(:cacc as varchar(%1)) as cacc,"
                               "orgn.acc||'                                          '||orgn.payee as payee,"
                               "payments.sum_prih as sm,pp.n_plat as n_pl\n"
                               " from payments\n inner join pp on payments.uid=pp.uid\n"
                               " inner join service on payments.kod_srv=service.kod_srv\n"
                               " inner join orgn on pp.kod_org=orgn.kod_org\n where\n payments.podr starting with :podr\n"
                               " and (payments.dat=:dat or payments.dat=:dat1)\n order by\n service.account")
                    .arg(caccLength));
    q.setParam(QStringLiteral("cacc"), ws_.cacc);
    q.setParam(QStringLiteral("podr"), podr);
    q.setParam(QStringLiteral("dat"), r.day);
    q.setParam(QStringLiteral("dat1"), r.day1);
    q.open();
    r.report->addRows(q);
    q.close();
    tr.commit();
    if (r.report->rowCount() == 0) {
        r.report.reset();
        r.message = QStringLiteral("Нет платежей за период");
    }
    return r;
}

} // namespace kvp::reports
