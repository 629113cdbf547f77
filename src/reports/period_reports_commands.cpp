/*
 * Runs the period report commands: each menu command opens its window, checks what the window
 * gathered, runs the report object this class holds and shows the result in the output window, in
 * a preview or as a workbook file. Every failure ends in a message and returns false, empty or
 * null, so the calling loops can show the window again. Output, file opening and preview go
 * through replaceable function members that are set to defaults here, so the commands run without
 * their real windows. The report objects share the working state, database and clock passed in.
 */
#include "reports/period_reports_commands.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_error.h"
#include "reports/daily_chart.h"
#include "reports/period_report_windows.h"
#include "reports/report_layout.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/progress.h"
#include "util/user_dialogs.h"
#include "widgets/output_window.h"
#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include "reports/namespaces.h"

namespace kvp::reports {

PeriodReportsCommands::PeriodReportsCommands(WorkingState& ws, Database& db, Form2& output, Log& log, Clock& clock,
                                             UserDialogs& dialogs, Progress& progress, QWidget* parent)
    : ws_(ws), db_(db), output_(output), log_(log), clock_(clock), dialogs_(dialogs), progress_(progress), parent_(parent),
      registry_(ws, db, clock), summary_(ws, db), payments_(ws, db, clock), certificate_(ws, db)
{
    // Defaults for the hooks: the file is opened by URL with the desktop's associated application,
    // and the returned bool tells whether that worked.
    openFile = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    showOutput = [this] { output_.exec(); };
    preview = [this](ReportLayout& report, const QString& title) { show_report_preview(report, title, dialogs_, parent_); };
}

void PeriodReportsCommands::fail(const QString& what, const std::exception& e)
{
    // A DbError gives its own message; any other exception gives its what() text, read as UTF-8.
    // The same text goes to the log and to an error box, prefixed with the report name.
    const auto* db = dynamic_cast<const DbError*>(&e);
    const QString text = db ? db->message() : QString::fromUtf8(e.what());
    log_.writelog(what + QStringLiteral(", ошибка: ") + text);
    dialogs_.message(what + QStringLiteral(": ") + text, QString(), UserDialogs::Icon::Error);
}

bool PeriodReportsCommands::checkPeriod(const QDate& from, const QDate& to)
{
    // Invalid dates also count as a bad period. For example, 10.01 to 05.01 gives the warning and
    // false, while equal dates pass as a one-day period.
    if (from.isValid() && to.isValid() && from <= to)
        return true;
    dialogs_.message(QStringLiteral("Конец периода раньше его начала"), QString(), UserDialogs::Icon::Warning);
    return false;
}

void PeriodReportsCommands::install(CommandRegistry& c)
{
    c.bind(menu::PeriodReport, [this] {
        std::unique_ptr<PeriodRegistryWindow> w;
        {
            // The window reads its lists inside a read-only transaction that is committed before
            // exec, so no transaction stays open while the dialog waits for the user.
            Transaction tr(db_, Transaction::Kind::ReadOnly);
            w = std::make_unique<PeriodRegistryWindow>(ws_, tr, clock_.today(), parent_);
            tr.commit();
        }
        // A refused run (bad period, no provider, an error) returns to the same window with its
        // choices kept; only a successful report or cancel ends the loop.
        while (w->exec() == QDialog::Accepted) {
            if (periodRegistry(w->request())) {
                showOutput();
                return;
            }
        }
    });
    c.bind(menu::SummaryReport, [this] {
        SummaryWindow w(clock_.today(), parent_);
        while (w.exec() == QDialog::Accepted) {
            std::unique_ptr<ReportLayout> chart;
            // The chart report is filled only when the window's tick is set, and its preview
            // follows the output window.
            if (summary(w.request(), w.chart(), &chart)) {
                showOutput();
                if (chart)
                    preview(*chart, QStringLiteral("Сводный реестр за период"));
                return;
            }
        }
    });
    c.bind(menu::PaymentsReport, [this] {
        PaymentsReportWindow w(db_, dialogs_, clock_.today(), parent_);
        // This window stays open: each button runs its report with the current filter, and closing
        // the window ends the command.
        w.onReport = [this](const PaymentsReport::Filter& f) {
            if (paymentsText(f))
                showOutput();
        };
        w.onPayeeWorkbook = [this](const PaymentsReport::Filter& f) { payeeWorkbook(f); };
        w.onAgentWorkbook = [this](const PaymentsReport::Filter& f) { agentWorkbook(f); };
        w.onOrderNumbers = [this](const PaymentsReport::Filter& f) { orderNumbers(f); };
        w.onExportOrders = [this](const PaymentsReport::Filter& f) { exportOrders(f); };
        w.exec();
    });
    c.bind(menu::DocumentsReport, [this] {
        std::unique_ptr<DocumentsCertificateWindow> w;
        {
            Transaction tr(db_, Transaction::Kind::ReadOnly);
            w = std::make_unique<DocumentsCertificateWindow>(tr, clock_.today(), parent_);
            tr.commit();
        }
        while (w->exec() == QDialog::Accepted) {
            // A null certificate means a message was already shown, so the window is shown again.
            if (std::unique_ptr<ReportLayout> report = documentsCertificate(w->podr(), w->date())) {
                preview(*report, QStringLiteral("Справка о документах"));
                return;
            }
        }
    });
}

bool PeriodReportsCommands::periodRegistry(const PeriodRegistry::Request& r)
{
    if (!checkPeriod(r.from, r.to))
        return false;
    // An empty provider list is refused before any database work.
    if (r.providers.empty()) {
        dialogs_.message(QStringLiteral("Не выбран ни один поставщик"), QString(), UserDialogs::Icon::Warning);
        return false;
    }
    QStringList lines;
    try {
        lines = registry_.lines(r, progress_);
    } catch (const std::exception& e) {
        // Finishes the progress handed to lines before the error message.
        progress_.finish();
        fail(QStringLiteral("Реестр платежей за период"), e);
        return false;
    }
    output_.clear();
    output_.addLines(lines);
    return true;
}

bool PeriodReportsCommands::summary(const PeriodSummary::Request& request, bool chart, std::unique_ptr<ReportLayout>* chartReport)
{
    if (!checkPeriod(request.from, request.to))
        return false;
    PeriodSummary::Request r = request;
    // A request without a working day takes the main window's date when that hook is set, and
    // today's date otherwise; the date is only printed under the heading.
    if (!r.workingDay.isValid())
        r.workingDay = workingDate ? workingDate() : clock_.today();
    PeriodSummary::Result result;
    try {
        result = summary_.run(r);
    } catch (const std::exception& e) {
        fail(QStringLiteral("Сводный реестр"), e);
        return false;
    }
    output_.clear();
    output_.addLines(result.lines);
    if (chart && chartReport) {
        // The chart report holds the summary text in landscape with a page footer, then one
        // picture page that draws the daily chart. The days and title are captured by value, so
        // the drawing function does not depend on result.
        ReportDescription d;
        d.orientation = QPageLayout::Landscape;
        d.text = result.lines;
        d.footer = QStringLiteral("[Page]");
        auto report = std::make_unique<ReportLayout>(d);
        const QString title = QStringLiteral("Платежи по дням с ") + r.from.toString(QStringLiteral("dd.MM.yyyy"))
                              + QStringLiteral(" по ") + r.to.toString(QStringLiteral("dd.MM.yyyy"));
        report->addPicturePage([days = result.days, title](QPainter& p, const QRectF& area) { draw_daily_chart(p, area, days, title); });
        report->paginate();
        *chartReport = std::move(report);
    }
    return true;
}

bool PeriodReportsCommands::paymentsText(const PaymentsReport::Filter& f)
{
    QStringList lines;
    QString error;
    try {
        lines = payments_.lines(f, &error);
    } catch (const std::exception& e) {
        fail(QStringLiteral("Отчет по платежам"), e);
        return false;
    }
    // The payments report signals a refused filter through error rather than an exception; that
    // text is shown as a warning, and the output window is left untouched.
    if (!error.isEmpty()) {
        dialogs_.message(error, QString(), UserDialogs::Icon::Warning);
        return false;
    }
    output_.clear();
    output_.addLines(lines);
    return true;
}

QString PeriodReportsCommands::workbook(const PaymentsReport::Filter& f, bool payee)
{
    if (!checkPeriod(f.from, f.to))
        return QString();
    const QString what = payee ? QStringLiteral("Отчет по получателям") : QStringLiteral("Отчет агента");
    QString path, error;
    try {
        const QString folder = payments_.workbookFolder();
        path = payee ? payments_.payeeWorkbook(f.from, f.to, folder, &error) : payments_.agentWorkbook(f.from, f.to, folder, &error);
    } catch (const std::exception& e) {
        fail(what, e);
        return QString();
    }
    // An empty path means the workbook was not written; error holds the reason, which is both
    // logged and shown.
    if (path.isEmpty()) {
        log_.writelog(what + QStringLiteral(", ошибка: ") + error);
        dialogs_.message(error, what, UserDialogs::Icon::Warning);
        return QString();
    }
    log_.writelog(what + QStringLiteral(" записан в файл ") + QDir::toNativeSeparators(path));
    // With no openFile hook, or when opening fails, the user is told where the file was saved
    // instead.
    if (!openFile || !openFile(path))
        dialogs_.message(what + QStringLiteral(" сохранен в файл ") + QDir::toNativeSeparators(path));
    return path;
}

QString PeriodReportsCommands::payeeWorkbook(const PaymentsReport::Filter& f) { return workbook(f, true); }
QString PeriodReportsCommands::agentWorkbook(const PaymentsReport::Filter& f) { return workbook(f, false); }

void PeriodReportsCommands::orderNumbers(const PaymentsReport::Filter& f)
{
    if (!checkPeriod(f.from, f.to))
        return;
    try {
        // The number of groups that got order numbers is logged; the payments report enters them
        // with the dialogs object.
        const int changed = payments_.enterOrderNumbers(f.from, f.to, dialogs_);
        log_.writelog(QStringLiteral("Номера п/п введены для групп: ") + QString::number(changed));
    } catch (const std::exception& e) {
        fail(QStringLiteral("Номер п/п"), e);
    }
}

void PeriodReportsCommands::exportOrders(const PaymentsReport::Filter& f)
{
    // Only the filter's first date is passed, and with no export hook set the command does
    // nothing.
    if (exportCashDocuments)
        exportCashDocuments(f.from);
}

std::unique_ptr<ReportLayout> PeriodReportsCommands::documentsCertificate(const QString& podr, const QDate& date)
{
    DocumentsCertificate::Result r;
    try {
        r = certificate_.prepare(podr, date);
    } catch (const std::exception& e) {
        fail(QStringLiteral("Справка о документах"), e);
        return nullptr;
    }
    // A result without a report carries its reason in message, which is shown as information
    // rather than as an error.
    if (!r.report) {
        dialogs_.message(r.message, QStringLiteral("Справка о документах"), UserDialogs::Icon::Information);
        return nullptr;
    }
    // Paginated here so the caller can preview it directly.
    r.report->paginate();
    return std::move(r.report);
}

} // namespace kvp::reports
