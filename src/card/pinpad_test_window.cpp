/*
 * Builds the administrator's pinpad test dialog: three groups of fields and buttons (payment,
 * cancellation, confirmation and shift reports) beside a read-only output memo. Each amount button
 * first parses its group's field through read, which warns and refocuses the field when the text
 * is not a non-negative whole number; only then does it call the matching PinpadTest command.
 * apply copies whatever the Result carries into the memo, the authorisation code and RRN fields,
 * and shows its message. So a successful payment fills the RRN and authorisation code that cancel
 * and confirm then send.
 */
#include "card/pinpad_test_window.h"
#include "util/user_dialogs.h"
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "card/namespaces.h"

namespace kvp::card {

namespace {
QLineEdit* field(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* e = new QLineEdit(text, parent);
    // An object name is set on every field and button, so each widget can be found by name.
    e->setObjectName(QString::fromLatin1(name));
    return e;
}
QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // With autoDefault off, pressing Enter in a field does not trigger a button and start a pinpad
    // operation.
    b->setAutoDefault(false);
    return b;
}
} // namespace

PinpadTestWindow::PinpadTestWindow(PinpadTest& logic, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), logic_(logic), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("pinpadtst"));
    setWindowTitle(QStringLiteral("Тест пинпада"));
    // Every amount field starts at 1 kopeck.
    const QString one = QStringLiteral("1");
    const QString sum = QStringLiteral("Сумма в копейках: ");

    auto* pay = new QGroupBox(QStringLiteral("Оплата"), this);
    amount_ = field(pay, "amount", one);
    auto* payBtn = button(pay, "payBtn", QStringLiteral("Оплатить"));
    auto* payUtilityBtn = button(pay, "payUtilityBtn", QStringLiteral("Оплатить (ком. платеж)"));
    auto* payStoreBtn = button(pay, "payStoreBtn", QStringLiteral("Оплатить и записать в БД"));
    auto* payForm = new QFormLayout(pay);
    payForm->addRow(sum, amount_);
    payForm->addRow(payBtn);
    payForm->addRow(payUtilityBtn);
    payForm->addRow(payStoreBtn);

    auto* cancel = new QGroupBox(QStringLiteral("Отмена"), this);
    amount2_ = field(cancel, "amount2", one);
    // The RRN and authorisation code fields start empty; apply fills them after a successful card
    // operation.
    RRN_ = field(cancel, "RRN_");
    auto* cancelBtn = button(cancel, "cancelBtn", QStringLiteral("Отменить"));
    auto* cancelForm = new QFormLayout(cancel);
    cancelForm->addRow(sum, amount2_);
    cancelForm->addRow(QStringLiteral("RRN: "), RRN_);
    cancelForm->addRow(cancelBtn);

    auto* shift = new QGroupBox(QStringLiteral("Подтверждения, работа со сменой"), this);
    amount3_ = field(shift, "amount3", one);
    authcode_ = field(shift, "authcode_");
    auto* confirmBtn = button(shift, "confirmBtn", QStringLiteral("Подтвердить транзакцию"));
    auto* xBtn = button(shift, "xReportBtn", QStringLiteral("X отчет"));
    auto* zBtn = button(shift, "zReportBtn", QStringLiteral("Z отчет"));
    auto* shiftForm = new QFormLayout(shift);
    shiftForm->addRow(sum, amount3_);
    shiftForm->addRow(QStringLiteral("Код авториз. "), authcode_);
    shiftForm->addRow(confirmBtn);
    shiftForm->addRow(xBtn);
    shiftForm->addRow(zBtn);

    auto* out = new QGroupBox(QStringLiteral("Вывод"), this);
    textout_ = new QPlainTextEdit(out);
    textout_->setObjectName(QStringLiteral("textout"));
    textout_->setReadOnly(true);
    // A monospace font keeps the columns of the pinpad's cheque text aligned.
    textout_->setFont(QFont(QStringLiteral("Monospace")));
    (new QVBoxLayout(out))->addWidget(textout_);

    auto* commands = new QVBoxLayout;
    commands->addWidget(pay);
    commands->addWidget(cancel);
    commands->addWidget(shift);
    commands->addStretch();
    auto* top = new QHBoxLayout(this);
    top->addLayout(commands);
    // Stretch factor 1 gives the output memo all the spare width.
    top->addWidget(out, 1);
    resize(820, 560);

    connect(payBtn, &QPushButton::clicked, this, [this] {
        // read returns nothing on bad input, so in that case no operation runs.
        if (auto k = read(amount_))
            apply(logic_.pay(*k, false));
    });
    connect(payUtilityBtn, &QPushButton::clicked, this, [this] {
        if (auto k = read(amount_))
            apply(logic_.pay(*k, true));
    });
    connect(payStoreBtn, &QPushButton::clicked, this, [this] {
        if (auto k = read(amount_))
            apply(logic_.payAndStore(*k));
    });
    connect(cancelBtn, &QPushButton::clicked, this, [this] {
        if (auto k = read(amount2_))
            apply(logic_.cancel(*k, RRN_->text().trimmed()));
    });
    connect(confirmBtn, &QPushButton::clicked, this, [this] {
        if (auto k = read(amount3_))
            apply(logic_.confirm(*k, authcode_->text().trimmed()));
    });
    // The reports take no amount, so their buttons skip read.
    connect(xBtn, &QPushButton::clicked, this, [this] { apply(logic_.xReport()); });
    connect(zBtn, &QPushButton::clicked, this, [this] { apply(logic_.zReport()); });
}

std::optional<qint64> PinpadTestWindow::read(QLineEdit* f)
{
    const auto k = PinpadTest::kopecks(f->text());
    if (!k) {
        // The warning is titled with the window's title, and focus returns to the bad field so it
        // can be corrected.
        dialogs_.message(QStringLiteral("Сумма в копейках должна быть целым неотрицательным числом."), windowTitle(),
                         UserDialogs::Icon::Warning);
        f->setFocus();
    }
    return k;
}

void PinpadTestWindow::apply(const PinpadTest::Result& r)
{
    // Each output changes only when the Result carries it, so after a failure (finish cleared
    // them) the window stays as it was.
    if (r.memo)
        textout_->setPlainText(*r.memo);
    if (r.authcode)
        authcode_->setText(*r.authcode);
    if (r.rrn)
        RRN_->setText(*r.rrn);
    // Only payAndStore sets a message, naming the new ACQUIRING id.
    if (!r.message.isEmpty())
        dialogs_.message(r.message, windowTitle());
}

} // namespace kvp::card
