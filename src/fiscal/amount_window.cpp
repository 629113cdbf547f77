/*
 * The dialog where the cashier types the amount of a return or deposit. The window title is the
 * document's caption and confirm reads it back to pick the kind, so prepare must run before
 * showing the dialog to choose the document and reset the amount. OK passes the work to
 * AmountDocument. The dialog stays open when an amount is needed or the title names no document,
 * and closes otherwise, whether the print succeeded or failed.
 */
#include "fiscal/amount_window.h"
#include "widgets/amount_key_filter.h"
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

Form20::Form20(AmountDocument& document, QWidget* parent) : QDialog(parent), document_(document)
{
    setObjectName(QStringLiteral("Form20"));
    auto* form = new QFormLayout(this);
    amount_ = new QLineEdit(QStringLiteral("0,00"), this);
    amount_->setObjectName(QStringLiteral("edtAmount"));
    form->addRow(QStringLiteral("Сумма:"), amount_);
    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton(QStringLiteral("ОК"), this);
    ok_->setObjectName(QStringLiteral("btnOk"));
    ok_->setDefault(true); // Enter in the amount moves here, the next Enter confirms
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    form->addRow(buttons);
    new AmountKeyFilter(amount_, ok_, this);
    connect(ok_, &QPushButton::clicked, this, &Form20::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Starting as a refund means the title always maps to a kind, even if prepare is never called.
    prepare(AmountDocument::Kind::Refund);
}

void Form20::prepare(AmountDocument::Kind kind)
{
    setWindowTitle(AmountDocument::caption(kind));
    amount_->setText(QStringLiteral("0,00"));
}

void Form20::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Focus and selection are set on every show, so the first key typed replaces "0,00".
    amount_->setFocus(Qt::OtherFocusReason);
    amount_->selectAll();
}

void Form20::confirm()
{
    const std::optional<AmountDocument::Kind> kind = AmountDocument::kindOf(windowTitle());
    // A title that is no known caption does nothing, and the window stays open.
    if (!kind)
        return;
    // NeedAmount keeps the window open for another try. Printed and PrintFailed both close it.
    if (document_.confirm(*kind, amount_->text()) == AmountDocument::Result::NeedAmount)
        return;
    accept();
}

} // namespace kvp::fiscal
