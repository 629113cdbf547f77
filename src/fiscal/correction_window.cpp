/*
 * A dialog for printing correction receipts: a combo box picks the receipt type and a line edit
 * takes the amount. The make button hands both to
 * ShiftOperationsService::print_correction_receipt. The dialog stays open after each attempt; only
 * the cancel button closes it, through reject.
 */
#include "fiscal/correction_window.h"
#include "fiscal/shift_operations.h"
#include "util/user_dialogs.h"
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

CorrChequeForm::CorrChequeForm(ShiftOperationsService& shifts, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), shifts_(shifts), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("CorrChequeForm"));
    setWindowTitle(QStringLiteral("Сформировать чек коррекции."));
    auto* form = new QFormLayout(this);
    type_ = new QComboBox(this);
    type_->setObjectName(QStringLiteral("ChequeType"));
    // The item order is the index passed on as the type: 0 sale, 1 purchase, 2 sale return, 3
    // purchase return. Reordering the items changes which receipt gets printed.
    type_->addItems({QStringLiteral("Продажа"), QStringLiteral("Покупка"), QStringLiteral("Возврат продажи"),
                     QStringLiteral("Возврат покупки")});
    type_->setCurrentIndex(0);
    form->addRow(QStringLiteral("Тип чека :"), type_);
    summ_ = new QLineEdit(QStringLiteral("0.00"), this);
    summ_->setObjectName(QStringLiteral("Summ"));
    form->addRow(QStringLiteral("Сумма : "), summ_);
    auto* buttons = new QHBoxLayout;
    auto* make = new QPushButton(QStringLiteral("Сформировать чек"), this);
    make->setObjectName(QStringLiteral("btnMake"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(make);
    buttons->addWidget(cancel);
    form->addRow(buttons);
    connect(make, &QPushButton::clicked, this, &CorrChequeForm::makeReceipt);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CorrChequeForm::makeReceipt()
{
    // An amount that correction_amount cannot read stops here with a warning; nothing is sent to
    // the register and the typed text stays for editing.
    const std::optional<Money> amount = ShiftOperationsService::correction_amount(summ_->text());
    if (!amount) {
        dialogs_.message(QStringLiteral("Сумма введена неверно."), QString(), UserDialogs::Icon::Warning);
        return;
    }
    const int code = shifts_.print_correction_receipt(type_->currentIndex(), *amount);
    // Any non-zero code is shown with its number; success shows nothing and leaves the form ready
    // for the next receipt.
    if (code != 0)
        dialogs_.message(QStringLiteral("Ошибка формирования чека коррекции. Код: ") + QString::number(code), QString(),
                         UserDialogs::Icon::Error);
}

} // namespace kvp::fiscal
