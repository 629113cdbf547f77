#include "report_fixture.h"
#include "db/running_totals.h"
#include "reports/daily_chart.h"
#include "reports/documents_certificate.h"
#include "reports/period_registry.h"
#include "reports/period_summary.h"
#include "util/progress.h"
#include <QImage>
#include <QPainter>
#include <QProcess>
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

namespace {

// A PDF's pages as text, through pdftotext -layout.
QStringList pdf_pages(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    p.waitForFinished(60000);
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    while (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

void tax_payment(ReportBench& b, const QString& day, const QString& uid, const QString& sum, int nom_pp)
{
    payment_on(b, day, uid, QStringLiteral("130"), sum, QStringLiteral("131"), nullptr, QStringLiteral("1"));
    b.exec(QStringLiteral("INSERT INTO PP (UID, KOD_ORG, KBK, NOM_PP, N_PLAT) VALUES (:UID, '4', '18210803010011050110', :N, "
                          "'Госпошлина за рассмотрение дела')"),
           {{"UID", uid}, {"N", nom_pp}});
}

} // namespace

// A Monday's certificate covers the last earlier working day, a Saturday, and the Friday before it; the
// title, headings on every page, the summary and the page numbers come out in the PDF. The bank's
// account is printed as long as the setting holds it.
TEST(DocumentsCertificate, MondayAfterSaturdayCoversSaturdayAndFridayInThePdf)
{
    ReportBench b;
    b.ws.cacc = QStringLiteral("3010181000000000099912345"); // 25 characters
    tax_payment(b, QStringLiteral("15.03.2024"), QStringLiteral("651"), QStringLiteral("100.00"), 11);
    for (int i = 0; i < 30; ++i)
        tax_payment(b, QStringLiteral("16.03.2024"), QStringLiteral("66%1").arg(i, 2, 10, QLatin1Char('0')),
                    QStringLiteral("10.05"), 100 + i);
    DocumentsCertificate certificate(b.ws, b.db);
    DocumentsCertificate::Result r = certificate.prepare(QStringLiteral("0101"), QDate(2024, 3, 18));
    ASSERT_TRUE(r.report) << r.message.toStdString();
    EXPECT_EQ(r.day, QDate(2024, 3, 16));
    EXPECT_EQ(r.day1, QDate(2024, 3, 15));
    EXPECT_EQ(r.count, 31); // the Thursday's payment (14.03) is not among them
    EXPECT_EQ(r.report->rowCount(), 31);
    const int pages = r.report->paginate();
    ASSERT_GE(pages, 2);

    const QString pdf = b.bench.dir.filePath(QStringLiteral("certificate.pdf"));
    QString error;
    ASSERT_TRUE(r.report->writePdf(pdf, &error)) << error.toStdString();
    const QStringList text = pdf_pages(pdf);
    ASSERT_EQ(text.size(), pages);
    EXPECT_TRUE(text[0].simplified().contains(
        QStringLiteral("Справка о документах отдела за 18.03.2024, хранение которых осуществляется в электронном виде:")));
    for (int i = 0; i < pages; ++i) {
        if (text[i].contains(QStringLiteral("10.05")))
            EXPECT_TRUE(text[i].contains(QStringLiteral("Назначение платежа"))) << "page " << i + 1;
        EXPECT_TRUE(text[i].trimmed().endsWith(QString::number(i + 1))) << "page " << i + 1;
    }
    EXPECT_TRUE(text.last().simplified().contains(QStringLiteral("Итого по исполнителю S001: проводок: 31 на сумму 401.50.")))
        << text.last().toStdString();
    EXPECT_TRUE(text[0].contains(QStringLiteral("3010181000000000099912345"))) << text[0].toStdString();

    // before the first day with tax payments there is nothing to certify
    EXPECT_EQ(certificate.prepare(QStringLiteral("0101"), QDate(2024, 3, 14)).message, QStringLiteral("Нет платежей за период"));
}

// The chart drawn into an image: a day with twice the sum has a bar twice as tall, an empty day none.
TEST(DailyChart, BarHeightsFollowTheSums)
{
    const std::vector<PeriodSummary::Day> days{{QDate(2024, 3, 1), 3, Money::fromRoubles(100)},
                                               {QDate(2024, 3, 2), 0, Money()},
                                               {QDate(2024, 3, 3), 7, Money::fromRoubles(200)},
                                               {QDate(2024, 3, 4), 1, Money::fromKopecks(5050)}};
    QImage image(900, 500, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        draw_daily_chart(p, QRectF(0, 0, 900, 500), days, QStringLiteral("Платежи по дням"));
    }
    // each bar: a run of columns holding bar-coloured pixels; its height the most such pixels in a column
    const QRgb bar = daily_chart_bar_colour().rgb();
    std::vector<int> heights;
    bool inBar = false;
    for (int x = 0; x < image.width(); ++x) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            count += image.pixel(x, y) == bar;
        if (count > 0 && !inBar)
            heights.push_back(0);
        if (count > 0)
            heights.back() = std::max(heights.back(), count);
        inBar = count > 0;
    }
    ASSERT_EQ(heights.size(), 3u); // the empty day has no bar
    EXPECT_NEAR(heights[1], 2 * heights[0], 1);
    EXPECT_NEAR(heights[2] * 2, heights[0] + 1, 2); // 50.50 against 100.00
}
