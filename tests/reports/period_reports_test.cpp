#include "report_fixture.h"
#include "db/running_totals.h"
#include "reports/period_registry.h"
#include "reports/period_summary.h"
#include "util/progress.h"
#include <gtest/gtest.h>

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::reports;

namespace {

// A payment on any day with its commission row (none when `csum` is null), each in a transaction of its own.
void payment_on(ReportBench& b, const QString& day, const QString& uid, const QString& srv, const QString& sum,
                const QString& csrv, const char* csum, const QString& comType, const QString& oper = QStringLiteral("2"),
                const QString& smena = QStringLiteral("501"), const QString& podr = QStringLiteral("0101"))
{
    const QString sql = QStringLiteral(
        "INSERT INTO PAYMENTS (UID, KOD_SRV, SUM_PRIH, COM_UID, COM_TYPE, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, FIO, ADR, "
        "AB_NOM) VALUES (:UID, :SRV, :SUM, :CUID, :CT, :DAT, '12:00:00', :OPER, :SM, :PODR, :FIO, :ADR, :AB)");
    const QDate dat = QDate::fromString(day, QStringLiteral("dd.MM.yyyy"));
    b.exec(sql, {{"UID", uid}, {"SRV", srv}, {"SUM", sum}, {"CUID", QString(uid + QLatin1Char('k'))}, {"CT", comType},
                 {"DAT", dat}, {"OPER", oper}, {"SM", smena}, {"PODR", podr}, {"FIO", QStringLiteral("Плательщик ") + uid},
                 {"ADR", QStringLiteral("ул. Садовая, 1")}, {"AB", QStringLiteral("77") + uid}});
    if (csum)
        b.exec(sql, {{"UID", QString(uid + QLatin1Char('k'))}, {"SRV", csrv}, {"SUM", QString::fromUtf8(csum)},
                     {"CUID", QVariant()}, {"CT", comType}, {"DAT", dat}, {"OPER", oper}, {"SM", smena}, {"PODR", podr},
                     {"FIO", QVariant()}, {"ADR", QVariant()}, {"AB", QVariant()}});
}

PeriodRegistry::Request registry_request()
{
    PeriodRegistry::Request r;
    r.from = QDate(2024, 3, 14);
    r.to = QDate(2024, 3, 16);
    r.providers = {{QStringLiteral("100"), QStringLiteral("ЖКХ Управдом")}, {QStringLiteral("110"), QStringLiteral("Водоканал")}};
    return r;
}

} // namespace

// The three table shapes whole; the extended one prints the meter readings with "|" turned into "/" or
// blanks, a final "|" kept.
TEST(PeriodRegistry, ThreeShapesAsGoldenTexts)
{
    ReportBench b;
    b.exec(QStringLiteral("UPDATE PAYMENTS SET CNT='10|20||30|', MES='022024' WHERE UID='601'"));
    payment_on(b, QStringLiteral("16.03.2024"), QStringLiteral("621"), QStringLiteral("100"), QStringLiteral("80.00"),
               QStringLiteral("101"), "10.00", QStringLiteral("1"));
    struct Case {
        bool byDate, extended;
        int sort;
        const char* golden;
    } cases[] = {
        {false, false, PeriodRegistry::ByName, "period_registry.txt"},
        {true, false, PeriodRegistry::ByDateAndName, "period_registry_by_date.txt"},
        {false, true, PeriodRegistry::ByDateAndSum, "period_registry_extended.txt"},
    };
    for (const Case& c : cases) {
        b.ws.cur_role = QStringLiteral("0");
        PeriodRegistry registry(b.ws, b.db, b.bench.clock);
        PeriodRegistry::Request r = registry_request();
        r.byDate = c.byDate;
        r.extended = c.extended;
        r.sort = c.sort;
        SilentProgress progress;
        const QStringList lines = registry.lines(r, progress);
        QString why;
        EXPECT_TRUE(same_as_golden(lines, QString::fromUtf8(c.golden), &why)) << c.golden << ": " << why.toStdString();
        EXPECT_EQ(progress.maximum(), 2);
        EXPECT_EQ(progress.last(), 2);
        if (c.extended) {
            const auto at = std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(QStringLiteral("14.03.2024 Иванов")); });
            ASSERT_NE(at, lines.end());
            EXPECT_TRUE(at->endsWith(QStringLiteral("10/20  30|"))) << at->toStdString();
        }
    }
}

// Income and the provider's part follow the commission type each payment was stored with, not the
// service's tariff of today; a payment loaded without its commission row is listed with income 0.
TEST(PeriodRegistry, SplitByStoredCommissionTypeAndMissingCommissionRow)
{
    ReportBench b;
    b.ws.cur_role = QStringLiteral("0");
    // the provider's tariff changes inside the period: an internal commission first, then an external one
    payment_on(b, QStringLiteral("15.03.2024"), QStringLiteral("631"), QStringLiteral("100"), QStringLiteral("200.00"),
               QStringLiteral("101"), "4.00", QStringLiteral("0"));
    payment_on(b, QStringLiteral("16.03.2024"), QStringLiteral("632"), QStringLiteral("100"), QStringLiteral("300.00"),
               QStringLiteral("101"), "6.00", QStringLiteral("1"));
    payment_on(b, QStringLiteral("16.03.2024"), QStringLiteral("633"), QStringLiteral("100"), QStringLiteral("50.00"),
               QStringLiteral("101"), nullptr, QStringLiteral("1"));
    PeriodRegistry registry(b.ws, b.db, b.bench.clock);
    PeriodRegistry::Request r = registry_request();
    r.from = QDate(2024, 3, 15);
    r.providers.resize(1);
    SilentProgress progress;
    const QStringList lines = registry.lines(r, progress);
    const auto amounts = [&](const QString& uid) {
        for (const QString& l : lines)
            if (l.mid(11, 30).trimmed() == QStringLiteral("Плательщик ") + uid)
                return l.mid(102, 32).simplified();
        return QStringLiteral("<missing>");
    };
    EXPECT_EQ(amounts(QStringLiteral("631")), QStringLiteral("4.00 196.00 200.00"));
    EXPECT_EQ(amounts(QStringLiteral("632")), QStringLiteral("6.00 300.00 300.00"));
    EXPECT_EQ(amounts(QStringLiteral("633")), QStringLiteral("0.00 50.00 50.00"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Количество платежей: 3")));
    const auto total = std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(QStringLiteral("           Итого по поставщику:")); });
    ASSERT_NE(total, lines.end());
    EXPECT_EQ(total->mid(102).simplified(), QStringLiteral("10.00 546.00 550.00"));
}

// The four groupings whole, and the same lines whether read from the running totals (a merged day, an
// unmerged one) or from every payment. A cashier without an OPERATOR row and a department without a PODR
// row keep their payments in the summary, under their codes.
TEST(PeriodSummary, GroupingsAsGoldenTextsAndTheSameFromPayments)
{
    ReportBench b;
    b.ws.cur_role = QStringLiteral("0");
    b.exec(QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM) "
                          "VALUES ('502', '9', '0202', '2024-03-15', '08:00:00')"));
    payment_on(b, QStringLiteral("15.03.2024"), QStringLiteral("641"), QStringLiteral("100"), QStringLiteral("120.00"),
               QStringLiteral("101"), "10.00", QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("502"),
               QStringLiteral("0202"));
    payment_on(b, QStringLiteral("15.03.2024"), QStringLiteral("642"), QStringLiteral("110"), QStringLiteral("60.00"),
               QStringLiteral("111"), "5.00", QStringLiteral("0"), QStringLiteral("9"), QStringLiteral("502"),
               QStringLiteral("0202"));
    ASSERT_TRUE(merge_running_totals(b.db, QDate(2024, 3, 14)));
    PeriodSummary summary(b.ws, b.db);
    for (int g = 0; g < 4; ++g) {
        PeriodSummary::Request r{QDate(2024, 3, 13), QDate(2024, 3, 16), g, QDate(2024, 3, 15)};
        const PeriodSummary::Result totals = summary.run(r);
        QString why;
        EXPECT_TRUE(same_as_golden(totals.lines, QStringLiteral("summary_%1.txt").arg(g), &why)) << g << ": " << why.toStdString();
        EXPECT_EQ(summary.run(r, PeriodSummary::Source::Payments).lines, totals.lines) << g;
    }
}
