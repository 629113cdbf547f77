/*
 * Builds the dialogs that gather report parameters, plus the print preview that shows a laid-out
 * report. The registry, summary and certificate windows only collect input, which the caller reads
 * back through request(), date() and similar getters after exec. The registry and certificate
 * windows load their choice lists through the transaction passed to the constructor. The payments
 * window opens its own read-only transaction for each "..." lookup and passes a fresh Filter to
 * whichever hook a button names. show_report_preview draws pages through ReportLayout and adds an
 * action that saves a PDF.
 */
#include "reports/period_report_windows.h"
#include "base/working_state.h"
#include "db/database.h"
#include "reports/documents_certificate.h"
#include "reports/report_layout.h"
#include "util/user_dialogs.h"
#include "widgets/value_picker.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>
#include "reports/namespaces.h"

namespace kvp::reports {

namespace {

// Every date field gets the calendar popup and the dd.MM.yyyy display, plus the given object name.
QDateEdit* date_edit(const QDate& d, const char* name, QWidget* parent)
{
    auto* e = new QDateEdit(d, parent);
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// The buttons carry the accept and reject roles, so the box's accepted and rejected signals close
// the dialog with the matching result.
QDialogButtonBox* ok_cancel(QDialog* d)
{
    auto* box = new QDialogButtonBox(d);
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

} // namespace

// ------------------------------------------------------------------ period registry

PeriodRegistryWindow::PeriodRegistryWindow(WorkingState& ws, Transaction& tr, const QDate& today, QWidget* parent)
    : QDialog(parent), list_(PeriodRegistry::providers(tr))
{
    // list_ is filled before the body runs, and rows are added in its order, so list row i is
    // always list_[i]; request() relies on this.
    setWindowTitle(QStringLiteral("Укажите период и поставщиков"));
    setObjectName(QStringLiteral("PeriodRegistryWindow"));
    auto* form = new QFormLayout;
    from_ = date_edit(today, "edFrom", this);
    to_ = date_edit(today, "edTo", this);
    auto* dates = new QHBoxLayout;
    dates->addWidget(from_);
    dates->addWidget(new QLabel(QStringLiteral("по"), this));
    dates->addWidget(to_);
    form->addRow(QStringLiteral("Период с"), dates);
    providers_ = new QListWidget(this);
    providers_->setObjectName(QStringLiteral("lstProviders"));
    // Every provider starts unticked; only the providers the user ticks go into the request.
    for (const auto& p : list_) {
        auto* item = new QListWidgetItem(p.name, providers_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    podr_ = new QComboBox(this);
    podr_->setObjectName(QStringLiteral("cbPodr"));
    cashier_ = new QComboBox(this);
    cashier_->setObjectName(QStringLiteral("cbCashier"));
    // Only non-cashiers get department and cashier choices. For a cashier both combos stay empty
    // and hidden, so request() sends "*" for each, and lines() ignores them for a cashier in any
    // case.
    if (!ws.isCashier()) {
        podr_->addItems(PeriodRegistry::departments(tr));
        // The item text is the cashier's name and the item data is the number, which request()
        // sends as oper_nom.
        for (const auto& [name, nom] : PeriodRegistry::cashiers(tr))
            cashier_->addItem(name, nom);
        form->addRow(QStringLiteral("Подразделение"), podr_);
        form->addRow(QStringLiteral("Кассир:"), cashier_);
    } else {
        podr_->hide();
        cashier_->hide();
    }
    sort_ = new QComboBox(this);
    sort_->setObjectName(QStringLiteral("cbSort"));
    sort_->addItems({QStringLiteral("Дате/Фамилии"), QStringLiteral("Фамилии/Дате"), QStringLiteral("Адресу/Дате"),
                     QStringLiteral("Дате/Сумме")});
    form->addRow(QStringLiteral("Сортировка по "), sort_);
    byDate_ = new QCheckBox(QStringLiteral("Группировать по дате"), this);
    byDate_->setObjectName(QStringLiteral("chkByDate"));
    extended_ = new QCheckBox(QStringLiteral("Не выводить поля доход и номер чека"), this);
    extended_->setObjectName(QStringLiteral("chkExtended"));
    // The extended layout follows the working state's setting; the box is hidden, so the user
    // cannot change it here.
    extended_->setChecked(ws.extexp);
    extended_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(providers_);
    layout->addWidget(byDate_);
    layout->addWidget(extended_);
    auto* buttons = ok_cancel(this);
    // "Отмена" also unticks every provider
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        // Runs together with reject, so after a cancel request() returns an empty provider list.
        for (int i = 0; i < providers_->count(); ++i)
            providers_->item(i)->setCheckState(Qt::Unchecked);
    });
    layout->addWidget(buttons);
    resize(520, 560);
}

PeriodRegistry::Request PeriodRegistryWindow::request() const
{
    PeriodRegistry::Request r;
    r.from = from_->date();
    r.to = to_->date();
    // Row order equals list_ order, so each index picks the provider shown on that row, and ticked
    // providers keep list order.
    for (int i = 0; i < providers_->count(); ++i)
        if (providers_->item(i)->checkState() == Qt::Checked)
            r.providers.push_back(list_[static_cast<size_t>(i)]);
    // An empty combo, as for a cashier, falls back to "*"; the cashier combo is read from its item
    // data (the number), not its text.
    r.podr = podr_->currentText().isEmpty() ? QStringLiteral("*") : podr_->currentText();
    r.oper_nom = cashier_->currentData().toString().isEmpty() ? QStringLiteral("*") : cashier_->currentData().toString();
    // The captions are in the order of PeriodRegistry::Sort, so index 0 to 3 maps directly onto
    // it.
    r.sort = sort_->currentIndex();
    r.byDate = byDate_->isChecked();
    r.extended = extended_->isChecked();
    return r;
}

// ------------------------------------------------------------------ summary

SummaryWindow::SummaryWindow(const QDate& today, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Задайте период"));
    setObjectName(QStringLiteral("SummaryWindow"));
    from_ = date_edit(today, "edFrom", this);
    to_ = date_edit(today, "edTo", this);
    auto* layout = new QVBoxLayout(this);
    auto* dates = new QHBoxLayout;
    dates->addWidget(new QLabel(QStringLiteral("с"), this));
    dates->addWidget(from_);
    dates->addWidget(new QLabel(QStringLiteral("по"), this));
    dates->addWidget(to_);
    layout->addLayout(dates);
    auto* group = new QGroupBox(QStringLiteral("Группировать по"), this);
    auto* g = new QVBoxLayout(group);
    const char* captions[4] = {"Поставщикам", "Кассирам", "Подразделениям", "Сменам и поставщикам"};
    // Radio buttons that share the group box are exclusive, and the first one ("Поставщикам")
    // starts checked, so exactly one is always checked.
    for (int i = 0; i < 4; ++i) {
        grouping_[i] = new QRadioButton(QString::fromUtf8(captions[i]), group);
        grouping_[i]->setObjectName(QStringLiteral("rbGrouping%1").arg(i));
        g->addWidget(grouping_[i]);
    }
    grouping_[0]->setChecked(true);
    layout->addWidget(group);
    chart_ = new QCheckBox(QStringLiteral("График по дням"), this);
    chart_->setObjectName(QStringLiteral("chkChart"));
    layout->addWidget(chart_);
    layout->addWidget(ok_cancel(this));
}

PeriodSummary::Request SummaryWindow::request() const
{
    PeriodSummary::Request r;
    r.from = from_->date();
    r.to = to_->date();
    // The index of the checked radio becomes the grouping, from 0 to 3.
    for (int i = 0; i < 4; ++i)
        if (grouping_[i]->isChecked())
            r.grouping = i;
    return r;
}

bool SummaryWindow::chart() const { return chart_->isChecked(); }

// ------------------------------------------------------------------ certificate of documents

DocumentsCertificateWindow::DocumentsCertificateWindow(Transaction& tr, const QDate& today, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Справка о документах"));
    setObjectName(QStringLiteral("DocumentsCertificateWindow"));
    auto* form = new QFormLayout(this);
    podr_ = new QComboBox(this);
    podr_->setObjectName(QStringLiteral("cbPodr"));
    // The department choices come from DocumentsCertificate through the constructor's transaction.
    podr_->addItems(DocumentsCertificate::departments(tr));
    date_ = date_edit(today, "edDate", this);
    form->addRow(QStringLiteral("Подразделение :"), podr_);
    form->addRow(QStringLiteral("Дата :"), date_);
    auto* box = new QDialogButtonBox(this);
    QPushButton* print = box->addButton(QStringLiteral("Напечатать отчет"), QDialogButtonBox::AcceptRole);
    print->setObjectName(QStringLiteral("btnPrint"));
    box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(box);
}

// The caller reads the chosen department text and date after exec.
QString DocumentsCertificateWindow::podr() const { return podr_->currentText(); }
QDate DocumentsCertificateWindow::date() const { return date_->date(); }

// ------------------------------------------------------------------ payments report

PaymentsReportWindow::PaymentsReportWindow(Database& db, UserDialogs& dialogs, const QDate& today, QWidget* parent)
    : QDialog(parent), db_(db), dialogs_(dialogs)
{
    setWindowTitle(QStringLiteral("Отчет по платежам"));
    setObjectName(QStringLiteral("PaymentsReportWindow"));
    auto* layout = new QVBoxLayout(this);
    auto* dates = new QHBoxLayout;
    from_ = date_edit(today, "edFrom", this);
    to_ = date_edit(today, "edTo", this);
    dates->addWidget(new QLabel(QStringLiteral("За период c"), this));
    dates->addWidget(from_);
    dates->addWidget(new QLabel(QStringLiteral("по"), this));
    dates->addWidget(to_);
    dates->addStretch();
    layout->addLayout(dates);

    auto* grid = new QGridLayout;
    // the filters in the report's column order; the payee and the payer are codes chosen with "..."
    const char* labels[13] = {"№ квитанции ", "Получатель:  ", "КБК ", "ОКАТО ", "Плательщик:  ", "Назн. платежа:", "№ п/п ",
                              "ИНН получ. ",  "КПП ",          "БИК ", "Банк ",  "р/с ",          "Код адм. "};
    // Maps filter row i to its "Показывать" column. The order date column has no text filter, so
    // from row 7 on each row points one column further: row 7, "ИНН получ.", shows ColInn, which
    // is 8.
    const int columnOf[13] = {PaymentsReport::ColNdoc, PaymentsReport::ColPayee, PaymentsReport::ColKbk, PaymentsReport::ColOkato,
                              PaymentsReport::ColPayer, PaymentsReport::ColPurpose, PaymentsReport::ColOrderNo,
                              PaymentsReport::ColInn, PaymentsReport::ColKpp, PaymentsReport::ColBik, PaymentsReport::ColBank,
                              PaymentsReport::ColAccount, PaymentsReport::ColAdminCode};
    payeeName_ = new QLabel(this);
    payerName_ = new QLabel(this);
    int row = 0;
    for (int i = 0; i < 13; ++i, ++row) {
        grid->addWidget(new QLabel(QString::fromUtf8(labels[i]), this), row, 0);
        filters_[i] = new QLineEdit(this);
        filters_[i]->setObjectName(QStringLiteral("edFilter%1").arg(i));
        grid->addWidget(filters_[i], row, 1);
        // Rows 1 to 4 (payee, budget code, OKATO, payer) get a "..." button that calls pick with
        // the row index.
        if (i == 1 || i == 2 || i == 3 || i == 4) {
            auto* dots = new QPushButton(QStringLiteral("..."), this);
            dots->setObjectName(QStringLiteral("btnPick%1").arg(i));
            dots->setFixedWidth(30);
            connect(dots, &QPushButton::clicked, this, [this, i] { pick(i); });
            grid->addWidget(dots, row, 2);
        }
        if (i == 1) {
            grid->addWidget(payeeName_, row, 3);
            // textEdited fires on typing but not on setText, so a code typed by hand clears the
            // name a pick had shown, while a picked code keeps its name.
            connect(filters_[i], &QLineEdit::textEdited, payeeName_, &QLabel::clear);
        }
        if (i == 4) {
            grid->addWidget(payerName_, row, 3);
            connect(filters_[i], &QLineEdit::textEdited, payerName_, &QLabel::clear);
        }
        const int c = columnOf[i];
        show_[c] = new QCheckBox(QStringLiteral("Показывать"), this);
        show_[c]->setObjectName(QStringLiteral("chkShow%1").arg(c));
        grid->addWidget(show_[c], row, 4);
    }
    // The order date takes the row after the 13 filters, with its own show box for ColOrderDate,
    // since the loop never creates that box.
    useOrderDate_ = new QCheckBox(QStringLiteral("Дата п/п "), this);
    useOrderDate_->setObjectName(QStringLiteral("chkOrderDate"));
    orderDate_ = date_edit(today, "edOrderDate", this);
    grid->addWidget(useOrderDate_, row, 0);
    grid->addWidget(orderDate_, row, 1);
    show_[PaymentsReport::ColOrderDate] = new QCheckBox(QStringLiteral("Показывать"), this);
    show_[PaymentsReport::ColOrderDate]->setObjectName(QStringLiteral("chkShow%1").arg(PaymentsReport::ColOrderDate));
    grid->addWidget(show_[PaymentsReport::ColOrderDate], row, 4);
    layout->addLayout(grid);
    grouping_ = new QCheckBox(QStringLiteral("Группировка по отображаемым полям"), this);
    grouping_->setObjectName(QStringLiteral("chkGrouping"));
    layout->addWidget(grouping_);

    auto* buttons = new QHBoxLayout;
    // Each button calls the hook member it is given with the filter as it stands at the click; a
    // hook left empty makes the button do nothing.
    const auto button = [&](const char* caption, const char* name, std::function<void(const PaymentsReport::Filter&)> PaymentsReportWindow::*hook) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, [this, hook] {
            if (this->*hook)
                (this->*hook)(filter());
        });
        buttons->addWidget(b);
    };
    button("Сформировать отчет", "btnReport", &PaymentsReportWindow::onReport);
    button("Отчет по получателям (Excel)", "btnPayeeWorkbook", &PaymentsReportWindow::onPayeeWorkbook);
    button("Отчет БПА (Excel)", "btnAgentWorkbook", &PaymentsReportWindow::onAgentWorkbook);
    button("Ввести номера платежек", "btnOrderNumbers", &PaymentsReportWindow::onOrderNumbers);
    button("Выгрузить платежки", "btnExportOrders", &PaymentsReportWindow::onExportOrders);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

void PaymentsReportWindow::pick(int which)
{
    // Each lookup opens its own read-only transaction, committed once the choice is made.
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    QVariantMap params;
    QString sql;
    // %1 takes the join that supplies the names; the period limits the budget and OKATO codes
    // offered to those used by payments with PP rows between the two dates.
    const QString period = QStringLiteral(" FROM PAYMENTS INNER JOIN PP ON PAYMENTS.UID=PP.UID %1 "
                                          "WHERE PAYMENTS.DAT BETWEEN :DAT1 AND :DAT2 ");
    // which is the filter row: 1 looks up the payee in ORGN, 2 the budget code, 3 the OKATO code,
    // and any other value the payer in IDNTF.
    switch (which) {
    case 1:
        sql = QStringLiteral("SELECT KOD_ORG,SPAYEE,INN FROM ORGN WHERE PAYEE STARTING WITH :FLT ORDER BY PAYEE");
        params.insert(QStringLiteral("FLT"), QString());
        break;
    case 2:
        sql = QStringLiteral("SELECT PP.KBK,KBK.PRIM1") + period.arg(QStringLiteral("LEFT JOIN KBK ON PP.KBK=KBK.KBK"))
              + QStringLiteral("GROUP BY PP.KBK,KBK.PRIM1 ORDER BY  KBK.PRIM1");
        break;
    case 3:
        sql = QStringLiteral("SELECT PP.OKATO,OKATO2.SOCR,OKATO2.NAME") + period.arg(QStringLiteral("LEFT JOIN OKATO2 ON PP.OKATO=OKATO2.OKATO"))
              + QStringLiteral("GROUP BY PP.OKATO,OKATO2.SOCR,OKATO2.NAME ORDER BY PP.OKATO");
        break;
    default:
        sql = QStringLiteral("SELECT CLNT_ID,FIO,DOC_NOM FROM IDNTF WHERE FIO STARTING WITH :FLT ORDER BY FIO");
        params.insert(QStringLiteral("FLT"), QString());
        break;
    }
    // Only the period lookups use the dates.
    if (which == 2 || which == 3) {
        params.insert(QStringLiteral("DAT1"), from_->date());
        params.insert(QStringLiteral("DAT2"), to_->date());
    }
    const std::optional<QStringList> row = Form37::pick(tr, dialogs_, sql, this, nullptr, params);
    tr.commit();
    // A cancelled choice or an empty row leaves the filter and its name label as they were.
    if (!row || row->isEmpty())
        return;
    // The first column, the code, goes into the filter; for payee and payer the second column is
    // shown beside it as the name.
    filters_[which]->setText(row->value(0));
    if (which == 1)
        payeeName_->setText(row->value(1));
    if (which == 4)
        payerName_->setText(row->value(1));
}

PaymentsReport::Filter PaymentsReportWindow::filter() const
{
    PaymentsReport::Filter f;
    f.from = from_->date();
    f.to = to_->date();
    // Same order as labels and filters_, so filter row i fills fields[i].
    QString* fields[13] = {&f.ndoc, &f.kod_org, &f.kbk, &f.okato, &f.clnt_id, &f.nplat, &f.nom_pp,
                           &f.inn,  &f.kpp,     &f.bik, &f.bank,  &f.acc,     &f.kod_adm};
    for (int i = 0; i < 13; ++i)
        *fields[i] = filters_[i]->text();
    // When the box is unticked, orderDate stays a null QDate.
    if (useOrderDate_->isChecked())
        f.orderDate = orderDate_->date();
    // show_ is indexed by column, so this copies every box, including the order date's.
    for (int c = 0; c < PaymentsReport::kColumnCount; ++c)
        f.show[c] = show_[c]->isChecked();
    f.grouping = grouping_->isChecked();
    return f;
}

// ------------------------------------------------------------------ preview

void show_report_preview(ReportLayout& report, const QString& title, UserDialogs& dialogs, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    // The page layout comes from the report, so preview and print use its paper and margins.
    printer.setPageLayout(report.pageLayout());
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(title);
    preview.setObjectName(QStringLiteral("ReportPreview"));
    // paintRequested fires for each redraw and each print, and each time the report is drawn
    // afresh onto the given printer.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&report](QPrinter* p) { report.print(*p); });
    // The PDF action goes on the first toolbar found in the preview; if there is no toolbar, there
    // is no PDF button.
    if (auto* bar = preview.findChild<QToolBar*>()) {
        QAction* pdf = bar->addAction(QStringLiteral("PDF"));
        pdf->setObjectName(QStringLiteral("actSavePdf"));
        pdf->setToolTip(QStringLiteral("Сохранить в PDF"));
        // Captures report and dialogs by reference; this holds because exec() below keeps this
        // function running until the preview closes.
        QObject::connect(pdf, &QAction::triggered, &preview, [&report, &dialogs, title] {
            const QString path = dialogs.saveFileName(QStringLiteral("Сохранить в PDF"), QDir::homePath(), QStringLiteral("PDF (*.pdf)"));
            // An empty path means the save was cancelled, and nothing is written.
            if (path.isEmpty())
                return;
            QString error;
            // A failed write shows the report's error text under the preview's title.
            if (!report.writePdf(path, &error))
                dialogs.message(error, title, UserDialogs::Icon::Error);
        });
    }
    preview.exec();
}

} // namespace kvp::reports
