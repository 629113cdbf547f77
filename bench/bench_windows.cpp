// The cashier's windows as they open, offscreen, on the demo database with a history of payments added
// (default 1,000,000 payment rows over 100 days, one cashier's shift a day, committed every 10,000 rows):
// (a) the payment parameters window for a demo account, built, filled and shown; (b) the payment record
// window for a stored payment, built, loaded and shown; each window made anew for every opening, the
// first opening and the median of the rest printed; (c) the status bar's shift figures of the last day's
// shift, read from the running totals.
//   bench_windows [WORKDIR] [--payments N] [--runs N] [--keep]
// Targets: (a) and (b) median below 150 ms, the first below 250 ms; (c) below 20 ms.
#include "base/named_settings.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "fiscal/fiscal_reconciliation.h"
#include "fiscal/fiscal_register_session.h"
#include "payment/payment_record_window.h"
#include "payment/payment_correction.h"
#include "payment/payment_parameters.h"
#include "payment/payment_window.h"
#include "shell/payment_totals.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::fiscal;
using namespace kvp::payment;
using namespace kvp::shell;
using namespace kvp::util;

using Steady = std::chrono::steady_clock;

namespace {

// Declines every question and returns nothing for text and file prompts, so a window that asks
// something cannot hold up the timing loop.
class NoDialogs : public UserDialogs {
public:
    void message(const QString&, const QString&, Icon) override {}
    bool askYesNo(const QString&, const QString&) override { return false; }
    std::optional<QString> askText(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

double ms(Steady::time_point a, Steady::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The first opening is reported apart from the rest. The median is the element at size/2 of the
// sorted remaining times, so 14 remaining runs give the eighth smallest. v always holds at least
// two times here: --runs is clamped to 2 or more, and (c) runs at least 21 times.
void report(const char* what, std::vector<double> v, double medianTarget, double firstTarget)
{
    const double first = v.front();
    std::vector<double> rest(v.begin() + 1, v.end());
    std::sort(rest.begin(), rest.end());
    const double median = rest[rest.size() / 2];
    std::printf("%-46s first %7.2f ms (target %4.0f)   median %7.2f ms (target %4.0f)\n", what, first, firstTarget, median,
                medianTarget);
}

// Adds the history as pairs of rows, a payment and its commission, so i counts rows and steps by
// two. Days start 100 days before today, and perDay = payments / 100 (at least 1), so 1,000,000
// rows give 10,000 a day on days 0 to 99. Each day gets one closed shift B<day> of operator 2,
// inserted when that day number first appears.
void addHistory(Database& db, int payments)
{
    Query q(db.main(), QStringLiteral("INSERT INTO PAYMENTS (UID, NDOC, SUM_PRIH, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, "
                                      "KOD_SRV, COM_UID, FR_UID, FIO) VALUES (?, ?, ?, ?, '10:00:00', '2', ?, '0101', ?, "
                                      "?, ?, 'Плательщиков П.П.')"));
    Query s(db.main(), QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM, CLS_DAT, CLS_TIM) "
                                      "VALUES (?, '2', '0101', ?, '08:00:00', ?, '20:00:00')"));
    const QDate first = QDate::currentDate().addDays(-100);
    const int perDay = std::max(1, payments / 100);
    static const char* services[][2] = {{"100", "101"}, {"110", "111"}, {"120", "121"}};
    int lastDay = -1;
    for (int i = 0; i < payments; i += 2) {
        const int dayNo = i / perDay;
        const QDate day = first.addDays(dayNo);
        const QString shift = QStringLiteral("B%1").arg(dayNo);
        if (dayNo != lastDay) {
            s.bind(0, shift);
            s.bind(1, day);
            s.bind(2, day);
            s.execute();
            lastDay = dayNo;
        }
        // Service pairs rotate by pair number: pair 0 uses 100/101, pair 1 uses 110/111, pair 2
        // uses 120/121, and pair 3 uses 100/101 again.
        const auto* pair = services[(i / 2) % 3];
        // Keys are 9 followed by the row number padded to nine digits: i = 12 gives 9000000012 for
        // the payment and 9000000013 for its commission.
        const QString uid = QStringLiteral("9%1").arg(i, 9, 10, QLatin1Char('0'));
        const QString com = QStringLiteral("9%1").arg(i + 1, 9, 10, QLatin1Char('0'));
        auto row = [&](const QString& u, const QString& sum, const char* srv, const QString& c) {
            q.bind(0, u);
            q.bind(1, QString::number(i));
            q.bind(2, sum);
            q.bind(3, day);
            q.bind(4, shift);
            q.bind(5, QString::fromLatin1(srv));
            if (c.isEmpty())
                q.bindNull(6);
            else
                q.bind(6, c);
            q.bind(7, QStringLiteral("FR") + u);
            q.execute();
        };
        // The payment's sum is 100 + i % 900 with i % 100 as the two-digit fraction, so i = 12
        // gives 112.12. The payment points to its commission through COM_UID; the commission,
        // always 10.00, has a null COM_UID.
        row(uid, QStringLiteral("%1.%2").arg(100 + i % 900).arg(i % 100, 2, 10, QLatin1Char('0')), pair[0], com);
        row(com, QStringLiteral("10.00"), pair[1], QString());
        // i is always even, so commits fall at i = 0, 10000, 20000 and so on, one every 10,000
        // rows; the final commit takes the remainder.
        if (i % 10000 == 0)
            db.main().commit();
    }
    db.main().commit();
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is used unless QT_QPA_PLATFORM is already set, so the windows are
    // built and shown without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    int payments = 1000000, runs = 15;
    bool keep = false;
    QString work;
    // Any argument that is not an option is taken as the work directory; if there are several, the
    // last one wins.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--payments") && i + 1 < args.size())
            payments = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(2, args[++i].toInt());
        else if (args[i] == QLatin1String("--keep"))
            keep = true;
        else
            work = args[i];
    }
    QTemporaryDir tmp;
    if (work.isEmpty())
        work = tmp.path();
    QDir().mkpath(work);
    const QString path = QDir(work).filePath(QStringLiteral("bench_windows.fdb"));
    // --keep reuses the database only if the file exists; otherwise the file is recreated and the
    // history is added again.
    keep = keep && QFile::exists(path);
    Database db;
    if (!keep) {
        QFile::remove(path);
        SchemaInstaller::create(path, QStringLiteral("SYSDBA"), QStringLiteral("x"), true, QString(), true);
        db.attach(path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
        const auto t0 = Steady::now();
        addHistory(db, payments);
        std::printf("%d payment rows added in %.1f s\n", payments, ms(t0, Steady::now()) / 1000);
    } else {
        db.attach(path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
    }
    std::fflush(stdout);

    NoDialogs dialogs;
    SystemClock clock;
    Log log(QDir(work).filePath(QStringLiteral("log")), &clock);
    WorkingState ws;
    // Stored settings are loaded first, and then the operator, role, department and fiscal driver
    // are set over them. Department 0101 and operator 2 match the history rows.
    NamedSettings::load(db, ws);
    ws.cur_oper_nom = QStringLiteral("2");
    ws.cur_role = QStringLiteral("2");
    ws.cur_podr = QStringLiteral("0101");
    ws.fr_driver = 4;
    DbUtils utils(db, log);

    // (a) the payment parameters window for the demo account 6 (day and night meter, tariff, logo)
    {
        std::vector<double> times;
        // Each run builds the logic and the window anew, so every time includes construction as
        // well as filling and showing.
        for (int r = 0; r < runs; ++r) {
            const auto t0 = Steady::now();
            PaymentParameters logic(db.entry(), ws, log, dialogs, clock);
            PaymentWindow w(logic, dialogs);
            PaymentOpening o;
            o.LS_ID = QStringLiteral("6");
            if (!w.prepare(o)) {
                std::printf("the parameters window did not open\n");
                return 1;
            }
            w.show();
            // processEvents lets the events queued by show() run before the clock is read.
            QApplication::processEvents();
            times.push_back(ms(t0, Steady::now()));
            w.hide();
            // The entry connection is rolled back after each run, so the next run does not start
            // inside the previous run's transaction.
            db.entry().rollback();
        }
        report("parameters window (account 6)", times, 150, 250);
    }

    // (b) the payment record window for a stored payment of the history
    {
        FiscalRegisterSession reg(ws, log, clock, dialogs);
        FiscalReconciliation reconciliation(reg, db, ws, log, dialogs);
        QString uid;
        {
            // The highest UID among payments that have a commission. In the added history only
            // payment rows, not commission rows, carry a COM_UID.
            Query q(db.main(), QStringLiteral("SELECT FIRST 1 UID FROM PAYMENTS WHERE COM_UID IS NOT NULL ORDER BY UID DESC"));
            q.open();
            uid = q.eof() ? QString() : q.text(0);
            q.close();
            db.main().commit();
        }
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            const auto t0 = Steady::now();
            // The fiscal session and the reconciliation are shared by all runs; the correction
            // logic and the record window are made anew for each run.
            PaymentCorrection correction(ws, db, utils, log, dialogs, reg, reconciliation);
            Form12 w(correction, ws, db, dialogs, nullptr);
            if (!w.load(uid, RecordAccess::of(ws, true, false))) {
                std::printf("the record window did not open\n");
                return 1;
            }
            w.show();
            QApplication::processEvents();
            times.push_back(ms(t0, Steady::now()));
            w.hide();
        }
        report("record window (F9)", times, 150, 250);
    }

    // (c) the status bar's figures of the last day's shift
    {
        QString shift;
        {
            // The shift of the row with the highest UID. In the added history the last rows fall
            // on day 99, which gives shift B99 with the default count.
            Query q(db.main(), QStringLiteral("SELECT FIRST 1 SMENA_NOM FROM PAYMENTS ORDER BY UID DESC"));
            q.open();
            shift = q.eof() ? QString() : q.text(0);
            q.close();
            db.main().commit();
        }
        std::vector<double> times;
        QString text;
        // At least 21 runs whatever --runs says; the printed text comes from the last run.
        for (int r = 0; r < std::max(runs, 21); ++r) {
            const auto t0 = Steady::now();
            text = PaymentTotals::shiftStatusText(shift, PaymentTotals::ofShift(db, shift));
            times.push_back(ms(t0, Steady::now()));
        }
        report("status bar shift figures", times, 20, 20);
        std::printf("  %s\n", text.toUtf8().constData());
    }
    return 0;
}
