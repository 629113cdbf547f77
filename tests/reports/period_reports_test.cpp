#include "report_fixture.h"
#include "db/running_totals.h"
#include "reports/daily_chart.h"
#include "reports/documents_certificate.h"
#include "reports/payments_report.h"
#include "reports/period_registry.h"
#include "reports/period_report_windows.h"
#include "reports/period_reports_commands.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "widgets/output_window.h"
#include "test_doubles.h"
#include "reports/period_summary.h"
#include "util/progress.h"
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>
#include <iostream>

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::reports;
using namespace kvp::widgets;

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

// A busy day's running totals not merged yet (one row per transaction) are summed by the summary's own
// read, with the same lines as from every payment; the report leaves them as they are.
TEST(PeriodSummary, ReadsABusyDayUnmergedAndWritesNothing)
{
    ReportBench b;
    b.ws.cur_role = QStringLiteral("0");
    for (int i = 0; i < 40; ++i)
        payment_on(b, QStringLiteral("15.03.2024"), QStringLiteral("7%1").arg(i, 2, 10, QLatin1Char('0')),
                   i % 2 ? QStringLiteral("100") : QStringLiteral("110"), QStringLiteral("10.%1").arg(i, 2, 10, QLatin1Char('0')),
                   i % 2 ? QStringLiteral("101") : QStringLiteral("111"), "1.50", QStringLiteral("1"));
    const auto rows = [&] {
        Query q(b.db.main(), QStringLiteral("SELECT COUNT(*) FROM PMNT_TOTALS WHERE DAT='2024-03-15'"));
        q.open();
        const qint64 n = q.integer(0);
        b.db.main().commit();
        return n;
    };
    const qint64 before = rows();
    ASSERT_GT(before, kMergeRunningTotalsAbove);
    PeriodSummary summary(b.ws, b.db);
    for (int g = 0; g < 4; ++g) {
        PeriodSummary::Request r{QDate(2024, 3, 14), QDate(2024, 3, 15), g, QDate(2024, 3, 15)};
        const PeriodSummary::Result totals = summary.run(r);
        EXPECT_EQ(totals.lines, summary.run(r, PeriodSummary::Source::Payments).lines) << g;
        ASSERT_EQ(totals.days.size(), 2u);
        EXPECT_EQ(totals.days.back().count, 40) << g;
    }
    EXPECT_EQ(rows(), before);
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
        if (text[i].contains(QStringLiteral("10.05"))) {
            EXPECT_TRUE(text[i].contains(QStringLiteral("Назначение платежа"))) << "page " << i + 1;
        }
        EXPECT_TRUE(text[i].trimmed().endsWith(QString::number(i + 1))) << "page " << i + 1;
    }
    EXPECT_TRUE(text.last().simplified().contains(QStringLiteral("Итого по исполнителю S001: проводок: 31 на сумму 401.50.")))
        << text.last().toStdString();
    EXPECT_TRUE(text[0].contains(QStringLiteral("3010181000000000099912345"))) << text[0].toStdString();

    // before the first day with tax payments there is nothing to certify
    EXPECT_EQ(certificate.prepare(QStringLiteral("0101"), QDate(2024, 3, 14)).message, QStringLiteral("Нет платежей за период"));

    // the last day is found however far back it lies, and among the department's own payments only
    const struct {
        const char* podr;
        QDate date, last;
    } days[] = {
        {"0101", QDate(2024, 3, 16), QDate(2024, 3, 15)},
        {"0101", QDate(2024, 3, 15), QDate(2024, 3, 14)},
        {"01", QDate(2025, 1, 20), QDate(2024, 3, 16)},
        {"0202", QDate(2025, 1, 20), QDate()},
    };
    Transaction tr(b.db, Transaction::Kind::ReadOnly);
    for (const auto& d : days)
        EXPECT_EQ(DocumentsCertificate::lastDay(tr, QString::fromLatin1(d.podr), d.date), d.last) << d.podr << " " << d.date.toString().toStdString();
    tr.commit();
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

namespace {

const char* const kKbk = "18210803010011050110";

// Tax payments of 15.03.2024 for payees of one INN ("4" and its cash desk "5", orders of two dates and
// without a budget code), and payees whose short names are blank, differ only in case or hold ":".
struct PayeeBench {
    ReportBench b;
    PayeeBench()
    {
        b.ws.work_folder = b.bench.dir.path();
        const QString orgn = QStringLiteral("INSERT INTO ORGN (KOD_ORG, PAYEE, SPAYEE, INN, KPP, ACC, BANK, BIK, CACC, GOKATO) "
                                            "VALUES (:K, :P, :S, :INN, '165501001', :ACC, 'БАНК', '019205400', '401', :G)");
        b.exec(orgn, {{"K", "T5"}, {"P", "УФК по РТ, касса"}, {"S", "УФК по РТ: касса"}, {"INN", "1655000044"}, {"ACC", "031005"}, {"G", "1"}});
        b.exec(orgn, {{"K", "T6"}, {"P", "Без краткого имени"}, {"S", "  "}, {"INN", "1655000066"}, {"ACC", "031006"}, {"G", "0"}});
        b.exec(orgn, {{"K", "T7"}, {"P", "Первый"}, {"S", "абвГД"}, {"INN", "1655000077"}, {"ACC", "031007"}, {"G", "0"}});
        b.exec(orgn, {{"K", "T8"}, {"P", "Второй"}, {"S", "АБВГД"}, {"INN", "1655000088"}, {"ACC", "031008"}, {"G", "0"}});
        b.exec(QStringLiteral("INSERT INTO EXPRT (EXP_UID, DAT) VALUES (1, '2024-03-14')"));
        b.exec(QStringLiteral("INSERT INTO EXPRT (EXP_UID, DAT) VALUES (2, '2024-03-15')"));
        // uid, payee, budget code, export, amount
        tax("701", "4", kKbk, 1, "100.00");
        tax("702", "4", kKbk, 2, "200.00");
        tax("703", "4", nullptr, 0, "30.00");
        tax("704", "4", nullptr, 0, "40.00");
        tax("705", "T5", kKbk, 1, "55.00");
        tax("706", "T6", kKbk, 0, "66.00");
        tax("707", "T7", kKbk, 0, "77.00");
        tax("708", "T8", kKbk, 0, "88.00");
    }
    void tax(const char* uid, const char* org, const char* kbk, int exp, const char* sum)
    {
        const QString u = QString::fromLatin1(uid);
        payment_on(b, QStringLiteral("15.03.2024"), u, QStringLiteral("130"), QString::fromLatin1(sum), QStringLiteral("131"),
                   nullptr, QStringLiteral("1"));
        if (exp)
            b.exec(QStringLiteral("UPDATE PAYMENTS SET EXP_UID=:E WHERE UID=:U"), {{"E", exp}, {"U", u}});
        b.exec(QStringLiteral("INSERT INTO PP (UID, KOD_ORG, KBK, OKATO, NOM_PP, INN, N_PLAT) "
                              "VALUES (:U, :O, :K, '92701000', 1, '0', 'Назначение')"),
               {{"U", u}, {"O", QString::fromLatin1(org)}, {"K", kbk ? QVariant(QString::fromLatin1(kbk)) : QVariant()}});
    }
    QString nomPp(const char* uid)
    {
        Query q(b.db.main(), QStringLiteral("SELECT NOM_PP FROM PP WHERE UID=:U"));
        q.setParam(QStringLiteral("U"), QString::fromLatin1(uid));
        q.open();
        const QString v = q.text(0);
        q.close();
        b.db.main().commit();
        return v;
    }
};

QJsonArray read_workbook(const QString& path)
{
    QProcess p;
    // the system's interpreter, where the Debian package of openpyxl is
    p.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
            {QStringLiteral(KVP_READ_WORKBOOK), path});
    p.waitForFinished(60000);
    const QJsonArray sheets = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    if (sheets.isEmpty())
        ADD_FAILURE() << "unreadable workbook " << path.toStdString() << ": " << p.readAllStandardError().toStdString();
    return sheets;
}

} // namespace

// The registry per payee twice: files numbered 1 and 2; every payment of the period once, in the group of
// its own order (date, payee, budget code), the totals matching; sheet names valid and unique.
TEST(PaymentsReport, PayeeWorkbookListsEachPaymentOnceUnderValidSheetNames)
{
    PayeeBench pb;
    PaymentsReport report(pb.b.ws, pb.b.db, pb.b.bench.clock);
    const QDate from(2024, 3, 14), to(2024, 3, 15);
    const QString folder = report.workbookFolder();
    EXPECT_TRUE(folder.endsWith(QStringLiteral("exp_exc/20240315")));
    QString error;
    const QString first = report.payeeWorkbook(from, to, folder, &error);
    const QString second = report.payeeWorkbook(from, to, folder, &error);
    EXPECT_TRUE(first.endsWith(QStringLiteral("/Реестр принятых платежей_1 14.03.24-15.03.24.xlsx"))) << first.toStdString();
    EXPECT_TRUE(second.endsWith(QStringLiteral("/Реестр принятых платежей_2 14.03.24-15.03.24.xlsx"))) << error.toStdString();

    const QJsonArray sheets = read_workbook(second);
    if (qEnvironmentVariableIsSet("KVP_DUMP"))
        std::cerr << QJsonDocument(sheets).toJson().toStdString();
    QStringList names, receipts;
    Money listed, totals;
    QSet<QString> merges;
    for (const QJsonValue& v : sheets) {
        const QJsonObject sheet = v.toObject();
        names << sheet[QStringLiteral("name")].toString();
        const QJsonObject cells = sheet[QStringLiteral("cells")].toObject();
        EXPECT_TRUE(cells[QStringLiteral("A1")].toString().startsWith(QStringLiteral("РЕЕСТР ПРИНЯТЫХ ПЛАТЕЖЕЙ с 14.03.2024г. по 15.03.2024г.\n")));
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            const QString col = it.key().left(1);
            const int row = it.key().mid(1).toInt();
            const bool total = cells[QStringLiteral("C%1").arg(row)].toString() == QStringLiteral("ИТОГО:");
            if (col == QLatin1String("H") && row >= 5)
                receipts << it.value().toString(); // the payer's name
            if (col == QLatin1String("G") && row >= 5) {
                QString s = it.value().toString();
                s.chop(2);
                if (total)
                    totals += *Money::parse(s);
                else
                    listed += *Money::parse(s);
            }
        }
        for (const QJsonValue& m : sheet[QStringLiteral("merged")].toArray())
            merges << names.last() + QLatin1Char('!') + m.toString();
    }
    // the fixture's budget payment of 14.03 and the eight of 15.03, each once
    receipts.sort();
    EXPECT_EQ(receipts.size(), 9) << receipts.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(receipts.removeDuplicates(), 0);
    Money period;
    {
        Query q(pb.b.db.main(), QStringLiteral("SELECT SUM(SUM_PRIH) FROM PAYMENTS INNER JOIN PP ON PAYMENTS.UID=PP.UID "
                                               "WHERE DAT BETWEEN '2024-03-14' AND '2024-03-15'"));
        q.open();
        period = q.amount(0);
        q.close();
        pb.b.db.main().commit();
    }
    EXPECT_EQ(listed, period);
    EXPECT_EQ(totals, period);
    // sheets in front of each other: the last payee first; the blank short name falls back to the full one
    QStringList folded;
    for (const QString& n : names) {
        EXPECT_LE(n.size(), 31);
        EXPECT_FALSE(n.contains(QRegularExpression(QStringLiteral("[\\[\\]:*?/\\\\]")))) << n.toStdString();
        folded << n.toCaseFolded();
    }
    folded.removeDuplicates();
    EXPECT_EQ(folded.size(), names.size()) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Без краткого имени")));
    EXPECT_TRUE(names.contains(QStringLiteral("УФК по РТ_ касса")));
    EXPECT_TRUE(names.contains(QStringLiteral("абвГД")) && names.contains(QStringLiteral("АБВГД (2)")))
        << names.join(QLatin1Char('|')).toStdString();
    // payee "4": the orders of 14.03 (the fixture's and 701), of 15.03 (702) and the one without a budget
    // code (703, 704: merged over its two rows); single-row groups are not merged
    const std::vector<PaymentsReport::Payee> payees = report.payees(from, to);
    const auto four = std::find_if(payees.begin(), payees.end(), [](const auto& p) { return p.spayee == QStringLiteral("УФК по РТ (МРИ ФНС № 18)"); });
    ASSERT_NE(four, payees.end());
    EXPECT_EQ(four->groups.size(), 4u); // 607 has no OKATO: a group of its own in a payee split by OKATO
    EXPECT_EQ(four->count, 5);
    bool mergedPair = false;
    for (const QString& m : merges)
        mergedPair = mergedPair || (m.startsWith(QStringLiteral("УФК по РТ (МРИ ФНС № 18)!A")));
    EXPECT_TRUE(mergedPair) << QStringList(merges.values()).join(QLatin1Char(' ')).toStdString();
}

// Workbooks without payments, and a folder that cannot be written: a message naming it, no file left.
TEST(PaymentsReport, WorkbookFailuresLeaveNothing)
{
    PayeeBench pb;
    PaymentsReport report(pb.b.ws, pb.b.db, pb.b.bench.clock);
    QString error;
    EXPECT_TRUE(report.payeeWorkbook(QDate(2024, 1, 1), QDate(2024, 1, 2), report.workbookFolder(), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Нет платежей за период"));
    error.clear();
    EXPECT_TRUE(report.agentWorkbook(QDate(2024, 1, 1), QDate(2024, 1, 2), report.workbookFolder(), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Нет платежей за период"));

    const QString locked = pb.b.bench.dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    error.clear();
    const bool root = QFileInfo(locked).isWritable();
    if (!root) {
        EXPECT_TRUE(report.payeeWorkbook(QDate(2024, 3, 15), QDate(2024, 3, 15), locked, &error).isEmpty());
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(locked))) << error.toStdString();
        EXPECT_TRUE(QDir(locked).entryList(QDir::Files).isEmpty());
    }
    error.clear();
    const QString sub = pb.b.bench.dir.filePath(QStringLiteral("file"));
    QFile f(sub);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(report.agentWorkbook(QDate(2024, 3, 15), QDate(2024, 3, 15), sub + QStringLiteral("/exp_exc"), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("exp_exc"))) << error.toStdString();
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The agent's report: payees not split by OKATO first, then the split ones, the total under them.
TEST(PaymentsReport, AgentWorkbook)
{
    PayeeBench pb;
    PaymentsReport report(pb.b.ws, pb.b.db, pb.b.bench.clock);
    QString error;
    const QString path = report.agentWorkbook(QDate(2024, 3, 15), QDate(2024, 3, 15), report.workbookFolder(), &error);
    ASSERT_TRUE(path.endsWith(QStringLiteral("/Отчет агента_1 15.03.24.xlsx"))) << error.toStdString();
    const QJsonObject cells = read_workbook(path)[0].toObject()[QStringLiteral("cells")].toObject();
    EXPECT_EQ(cells[QStringLiteral("A3")].toString(), QStringLiteral(" за 15.03.2024г. "));
    EXPECT_EQ(cells[QStringLiteral("B5")].toString(), QStringLiteral("Без краткого имени"));
    EXPECT_EQ(cells[QStringLiteral("E5")].toString(), QStringLiteral("66.00р."));
    // 6, 7, 8 unsplit; then "4" with its budget code and without, and "5"
    EXPECT_EQ(cells[QStringLiteral("K8")].toString(), QStringLiteral("92701000"));
    EXPECT_EQ(cells[QStringLiteral("D11")].toString(), QStringLiteral("ИТОГО:"));
    EXPECT_EQ(cells[QStringLiteral("E11")].toString(), QStringLiteral("656.00р."));
}

// Order numbers: a group without a budget code gets its number on exactly its own rows; letters are
// refused and asked again; an exported group is refused; cancel stops with the numbers entered kept.
TEST(PaymentsReport, OrderNumbersForExactlyTheGroup)
{
    PayeeBench pb;
    PaymentsReport report(pb.b.ws, pb.b.db, pb.b.bench.clock);
    const QDate day(2024, 3, 15);
    const std::vector<PaymentsReport::Payee> payees = report.payees(day, day);
    const PaymentsReport::Group* noKbk = nullptr;
    for (const auto& p : payees)
        for (const auto& g : p.groups)
            if (g.kbkNull)
                noKbk = &g;
    ASSERT_NE(noKbk, nullptr);
    QString error;
    EXPECT_FALSE(report.setOrderNumber(day, day, *noKbk, QStringLiteral("12а"), &error));
    EXPECT_EQ(error, QStringLiteral("Номер п/п должен состоять только из цифр"));
    ASSERT_TRUE(report.setOrderNumber(day, day, *noKbk, QStringLiteral("555"), &error)) << error.toStdString();
    for (const char* uid : {"703", "704"})
        EXPECT_EQ(pb.nomPp(uid), QStringLiteral("555")) << uid;
    for (const char* uid : {"701", "702", "705", "706"})
        EXPECT_EQ(pb.nomPp(uid), QStringLiteral("1")) << uid;

    pb.b.exec(QStringLiteral("UPDATE PAYMENTS SET EXP_UID1=2 WHERE UID='702'"));
    ScriptedDialogs dialogs;
    dialogs.texts = {QStringLiteral("x1"), QStringLiteral("900"), std::nullopt};
    EXPECT_EQ(report.enterOrderNumbers(day, day, dialogs), 1);
    EXPECT_TRUE(dialogs.messages.contains(QStringLiteral("Номер п/п должен состоять только из цифр")));
    EXPECT_EQ(pb.nomPp("702"), QStringLiteral("1")); // exported: never asked
    ASSERT_GE(dialogs.questions.size(), 3);
    EXPECT_TRUE(dialogs.questions[0].startsWith(QStringLiteral("Введите номер п/п для платежей за заданный период со следующими реквизитами:\nСумма : ")));
    int nines = 0;
    for (const char* uid : {"701", "703", "704", "705", "706", "707", "708"})
        nines += pb.nomPp(uid) == QStringLiteral("900");
    EXPECT_GE(nines, 1);
}

// "Сформировать отчет": the shown columns, the filled filters bound, grouping with counts.
TEST(PaymentsReport, TextReportFromShownColumnsAndFilters)
{
    PayeeBench pb;
    PaymentsReport report(pb.b.ws, pb.b.db, pb.b.bench.clock);
    PaymentsReport::Filter f;
    f.from = QDate(2024, 3, 14);
    f.to = QDate(2024, 3, 15);
    f.inn = QStringLiteral("1655000044");
    f.show[PaymentsReport::ColKbk] = true;
    f.show[PaymentsReport::ColOrderDate] = true;
    QStringList lines = report.lines(f);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral(" Отчет по платежам с 14.03.2024 по 15.03.2024"));
    EXPECT_EQ(lines[2], QStringLiteral(" Дата      ") + QStringLiteral(" КБК").leftJustified(21) + QStringLiteral(" Дата п/п  ")
                            + QStringLiteral(" Сумма").leftJustified(15));
    EXPECT_EQ(lines[3], QString(lines[2].size() + 1, QLatin1Char('-')));
    EXPECT_EQ(lines.last(), QStringLiteral("Итого: количество : 6 на сумму 725.00 р."));
    EXPECT_TRUE(lines.contains(QStringLiteral(" 15.03.2024") + QStringLiteral("18210803010011050110").rightJustified(21)
                               + QStringLiteral("15.03.2024").rightJustified(11) + QStringLiteral("200.00").rightJustified(15)));

    f.grouping = true;
    f.orderDate = QDate(2024, 3, 14);
    lines = report.lines(f);
    EXPECT_EQ(lines.last(), QStringLiteral("Итого: количество : 1 на сумму 155.00 р."));
    EXPECT_TRUE(lines.contains(QStringLiteral("18210803010011050110").rightJustified(21) + QStringLiteral("14.03.2024").rightJustified(11)
                               + QStringLiteral("155.00").rightJustified(15) + QStringLiteral("2").rightJustified(8)))
        << lines.join(QLatin1Char('\n')).toStdString();

    f.to = QDate(2024, 3, 1);
    QString error;
    EXPECT_TRUE(report.lines(f, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Конец периода раньше его начала"));
}

// The period commands headless: bad input answered with a message and nothing shown; the registry into
// the output window with its gauge; the summary's chart a page after its text; the certificate's "no
// payments"; "Выгрузить платежки" runs the accounting export for the report's first date.
TEST(PeriodReportsCommands, MenuItemsCheckTheirInputAndRun)
{
    PayeeBench pb;
    ReportBench& b = pb.b;
    b.ws.cur_role = QStringLiteral("0");
    Form2 output(b.bench.log, b.bench.dialogs, b.bench.dir.filePath(QStringLiteral("txt")));
    SilentProgress progress;
    PeriodReportsCommands commands(b.ws, b.db, output, b.bench.log, b.bench.clock, b.bench.dialogs, progress);
    CommandRegistry registry(b.bench.dialogs);
    commands.install(registry);
    for (const char* id : {menu::PeriodReport, menu::SummaryReport, menu::PaymentsReport, menu::DocumentsReport})
        EXPECT_TRUE(registry.bound(QString::fromLatin1(id))) << id;

    PeriodRegistry::Request r = registry_request();
    r.to = QDate(2024, 3, 1);
    EXPECT_FALSE(commands.periodRegistry(r));
    r = registry_request();
    r.providers.clear();
    EXPECT_FALSE(commands.periodRegistry(r));
    EXPECT_EQ(b.bench.dialogs.messages,
              QStringList({QStringLiteral("Конец периода раньше его начала"), QStringLiteral("Не выбран ни один поставщик")}));
    EXPECT_TRUE(output.lines().isEmpty() || output.lines() == QStringList{QString()});
    ASSERT_TRUE(commands.periodRegistry(registry_request()));
    EXPECT_EQ(output.lines().count(QStringLiteral("%NextPage%")), 2);
    EXPECT_EQ(progress.last(), 2);

    std::unique_ptr<ReportLayout> chart;
    ASSERT_TRUE(commands.summary({QDate(2024, 3, 14), QDate(2024, 3, 15), 0, QDate()}, true, &chart));
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->pageCount(), 2); // the summary's text on one page, the chart on the next
    EXPECT_TRUE(output.lines().contains(QStringLiteral("РЕЕСТР ПЛАТЕЖЕЙ С 14.03.2024 ПО 15.03.2024")));
    const QString pdf = b.bench.dir.filePath(QStringLiteral("summary.pdf"));
    ASSERT_TRUE(chart->writePdf(pdf));
    const QStringList pages = pdf_pages(pdf);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("РЕЕСТР ПЛАТЕЖЕЙ С 14.03.2024 ПО 15.03.2024"))) << pages[0].toStdString();
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Платежи по дням с 14.03.2024 по 15.03.2024"))) << pages[1].toStdString();

    b.bench.dialogs.messages.clear();
    EXPECT_FALSE(commands.documentsCertificate(QStringLiteral("0101"), QDate(2024, 3, 1)));
    EXPECT_EQ(b.bench.dialogs.messages, QStringList{QStringLiteral("Нет платежей за период")});
    EXPECT_TRUE(commands.documentsCertificate(QStringLiteral("0101"), QDate(2024, 3, 18)));

    QList<QDate> exported;
    commands.exportCashDocuments = [&](const QDate& d) { exported << d; };
    PaymentsReport::Filter f;
    f.from = QDate(2024, 3, 14);
    f.to = QDate(2024, 3, 15);
    commands.exportOrders(f);
    EXPECT_EQ(exported, QList<QDate>{QDate(2024, 3, 14)});
}

// The windows gather their input: a cashier chooses neither department nor cashier; the payments report
// hands its buttons the filter with the shown columns, every box cleared when the window opens.
TEST(PeriodReportWindows, GatherTheirInput)
{
    ReportBench b;
    {
        Transaction tr(b.db, Transaction::Kind::ReadOnly);
        PeriodRegistryWindow w(b.ws, tr, QDate(2024, 3, 15), nullptr);
        tr.commit();
        EXPECT_TRUE(w.findChild<QComboBox*>(QStringLiteral("cbPodr"))->isHidden());
        auto* list = w.findChild<QListWidget*>(QStringLiteral("lstProviders"));
        ASSERT_GT(list->count(), 1);
        list->item(1)->setCheckState(Qt::Checked);
        const PeriodRegistry::Request r = w.request();
        ASSERT_EQ(r.providers.size(), 1u);
        EXPECT_EQ(r.providers[0].name, list->item(1)->text());
        EXPECT_EQ(r.from, QDate(2024, 3, 15));
    }
    PaymentsReportWindow w(b.db, b.bench.dialogs, QDate(2024, 3, 15), nullptr);
    for (QCheckBox* box : w.findChildren<QCheckBox*>())
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    w.findChild<QCheckBox*>(QStringLiteral("chkShow%1").arg(PaymentsReport::ColKbk))->setChecked(true);
    w.findChild<QLineEdit*>(QStringLiteral("edFilter2"))->setText(QStringLiteral("182"));
    PaymentsReport::Filter got;
    w.onReport = [&](const PaymentsReport::Filter& f) { got = f; };
    w.findChild<QPushButton*>(QStringLiteral("btnReport"))->click();
    EXPECT_TRUE(got.show[PaymentsReport::ColKbk]);
    EXPECT_FALSE(got.show[PaymentsReport::ColPayee]);
    EXPECT_EQ(got.kbk, QStringLiteral("182"));
    EXPECT_EQ(got.from, QDate(2024, 3, 15));
    EXPECT_FALSE(got.orderDate.isValid());
}
