#pragma once
#include "reports/documents_certificate.h"
#include "reports/payments_report.h"
#include "reports/period_registry.h"
#include "reports/period_summary.h"
#include <QDate>
#include <functional>
#include <memory>
#include "reports/namespaces.h"

class QWidget;

namespace kvp::base {
class CommandRegistry;
}

namespace kvp::util {
class Clock;
class Log;
class Progress;
class UserDialogs;
}

namespace kvp::widgets {
class Form2;
}

namespace kvp::reports {

// The period items of "Реестр": "за период", "сводный за период", "отчет по платежам" and "справка о
// документах". Each command checks what its window gathered, runs the report and shows it; the windows
// and the preview are replaceable so tests drive the commands headless.
class PeriodReportsCommands {
public:
    PeriodReportsCommands(WorkingState& ws, Database& db, Form2& output, Log& log, Clock& clock, UserDialogs& dialogs,
                          Progress& progress, QWidget* parent = nullptr);

    // Binds PeriodReport, SummaryReport, PaymentsReport and DocumentsReport.
    void install(CommandRegistry& commands);

    // Each fills the output window and returns true when it is to be shown; false after a message.
    bool periodRegistry(const PeriodRegistry::Request& r);
    // The summary; with `chart`, also the report of its text and daily chart for the preview.
    bool summary(const PeriodSummary::Request& r, bool chart, std::unique_ptr<ReportLayout>* chartReport = nullptr);
    bool paymentsText(const PaymentsReport::Filter& f);
    // The workbooks: their path, opened with the desktop's application; empty after a message.
    QString payeeWorkbook(const PaymentsReport::Filter& f);
    QString agentWorkbook(const PaymentsReport::Filter& f);
    void orderNumbers(const PaymentsReport::Filter& f);
    // "Выгрузить платежки": the accounting export's cash documents of the report's first date.
    void exportOrders(const PaymentsReport::Filter& f);
    // The certificate laid out, or null after a message.
    std::unique_ptr<ReportLayout> documentsCertificate(const QString& podr, const QDate& date);

    // The accounting export of cash documents for a date (wired by the application).
    std::function<void(const QDate&)> exportCashDocuments;
    // The main window's working date.
    std::function<QDate()> workingDate;
    std::function<bool(const QString& path)> openFile;
    std::function<void()> showOutput;
    std::function<void(ReportLayout&, const QString& title)> preview;

private:
    void fail(const QString& what, const std::exception& e);
    bool checkPeriod(const QDate& from, const QDate& to);
    QString workbook(const PaymentsReport::Filter& f, bool payee);

    WorkingState& ws_;
    Database& db_;
    Form2& output_;
    Log& log_;
    Clock& clock_;
    UserDialogs& dialogs_;
    Progress& progress_;
    QWidget* parent_;
    PeriodRegistry registry_;
    PeriodSummary summary_;
    PaymentsReport payments_;
    DocumentsCertificate certificate_;
};

} // namespace kvp::reports
