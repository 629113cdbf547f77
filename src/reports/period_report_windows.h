#pragma once
#include "reports/payments_report.h"
#include "reports/period_registry.h"
#include "reports/period_summary.h"
#include <QDialog>
#include <functional>
#include "reports/namespaces.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace kvp::util {
class UserDialogs;
}

namespace kvp::reports {

class ReportLayout;

// "Укажите период и поставщиков": the period, the providers ticked in a check list, the department and
// cashier (hidden for a cashier), the sort order and the day grouping.
class PeriodRegistryWindow : public QDialog {
    Q_OBJECT
public:
    PeriodRegistryWindow(WorkingState& ws, Transaction& tr, const QDate& today, QWidget* parent = nullptr);
    PeriodRegistry::Request request() const;

private:
    QDateEdit *from_, *to_;
    QListWidget* providers_;
    QComboBox *podr_, *cashier_, *sort_;
    QCheckBox *byDate_, *extended_;
    std::vector<PeriodRegistry::Provider> list_;
};

// "Задайте период": the period, "Группировать по" and the daily chart tick.
class SummaryWindow : public QDialog {
    Q_OBJECT
public:
    SummaryWindow(const QDate& today, QWidget* parent = nullptr);
    PeriodSummary::Request request() const;
    bool chart() const;

private:
    QDateEdit *from_, *to_;
    QRadioButton* grouping_[4];
    QCheckBox* chart_;
};

// "Справка о документах": the department prefix and the date.
class DocumentsCertificateWindow : public QDialog {
    Q_OBJECT
public:
    DocumentsCertificateWindow(Transaction& tr, const QDate& today, QWidget* parent = nullptr);
    QString podr() const;
    QDate date() const;

private:
    QComboBox* podr_;
    QDateEdit* date_;
};

// "Отчет по платежам": the period, the filters (four chosen with "..." from lists), a "Показывать" box
// beside each column, "Группировка по отображаемым полям" and the report buttons, each handed the filter.
class PaymentsReportWindow : public QDialog {
    Q_OBJECT
public:
    PaymentsReportWindow(Database& db, UserDialogs& dialogs, const QDate& today, QWidget* parent = nullptr);
    PaymentsReport::Filter filter() const;

    std::function<void(const PaymentsReport::Filter&)> onReport, onPayeeWorkbook, onAgentWorkbook, onOrderNumbers,
        onExportOrders;

private:
    void pick(int which);
    Database& db_;
    UserDialogs& dialogs_;
    QDateEdit *from_, *to_, *orderDate_;
    QCheckBox* useOrderDate_;
    QLineEdit* filters_[13];
    QLabel *payeeName_, *payerName_;
    QCheckBox* show_[PaymentsReport::kColumnCount];
    QCheckBox* grouping_;
};

// The print preview of a laid-out report: its pages, printing, and saving as PDF.
void show_report_preview(ReportLayout& report, const QString& title, UserDialogs& dialogs, QWidget* parent);

} // namespace kvp::reports
