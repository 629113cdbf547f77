/*
 * Dialog that edits one department commission of a service. prepare() loads the department choices
 * and the current values. OK passes the chosen department, the stored service code and the three
 * typed values to DepartmentCommissions::save. A non-empty string from save is shown as a warning
 * and keeps the dialog open; an empty one accepts it. The list window reuses one instance, so
 * prepare() has to run before each exec() to replace what the last use left.
 */
#include "payment/individual_commission_editor.h"
#include "payment/department_commissions.h"
#include "util/user_dialogs.h"
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "payment/namespaces.h"

namespace kvp::payment {

// Builds four form rows over a right-aligned OK/Cancel row. Cancel rejects at once; OK goes
// through onOk so nothing closes before save has answered.
IndComisEdt::IndComisEdt(DepartmentCommissions& logic, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), logic_(logic), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("ind_comis_edt"));
    setWindowTitle(QStringLiteral("Введите значения"));

    podr_ = new QComboBox(this);
    podr_->setObjectName(QStringLiteral("podr"));
    komis_ = new QLineEdit(this);
    komis_->setObjectName(QStringLiteral("komis"));
    min_ = new QLineEdit(this);
    min_->setObjectName(QStringLiteral("min_sum"));
    max_ = new QLineEdit(this);
    max_->setObjectName(QStringLiteral("max_sum"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Подразделение :"), podr_);
    form->addRow(QStringLiteral("Комиссия, % :"), komis_);
    form->addRow(QStringLiteral("Мин. комиссия : "), min_);
    form->addRow(QStringLiteral("Макс. комиссия : "), max_);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    // Enter in any field presses OK, so it also runs the save check.
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(ok_, &QPushButton::clicked, this, &IndComisEdt::onOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void IndComisEdt::prepare(const QString& kodSrv, const QStringList& departments, const QString& podr,
                          const QString& komis, const QString& minSum, const QString& maxSum)
{
    // The service code is shown in no field, yet save needs it, so it is kept here until OK.
    kodSrv_ = kodSrv;
    // Clearing first drops the list of the previous prepare() before the new one goes in.
    podr_->clear();
    podr_->addItems(departments);
    // A row of a department no longer listed keeps its department.
    if (!podr.isEmpty() && !departments.contains(podr))
        podr_->addItem(podr);
    // With no department given, index 0 selects the first listed one. Otherwise findText finds the
    // department, because it was appended above when the list lacked it.
    podr_->setCurrentIndex(podr.isEmpty() ? 0 : podr_->findText(podr));
    komis_->setText(komis);
    min_->setText(minSum);
    max_->setText(maxSum);
}

void IndComisEdt::onOk()
{
    // The department goes by its text, not its index, so an appended department is saved under its
    // own name.
    const QString error = logic_.save(podr_->currentText(), kodSrv_, komis_->text(), min_->text(), max_->text());
    if (!error.isEmpty()) {
        dialogs_.message(error, QStringLiteral("Прием платежей"), UserDialogs::Icon::Warning);
        return;
    }
    accept();
}

} // namespace kvp::payment
