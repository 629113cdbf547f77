/*
 * Builds a read-only dialog that shows one loaded PaymentRecord; nothing in it writes back. The
 * constructor lays out two equal columns: the payment's own fields on the left, and on the right
 * the meter and extra fields plus the budget details. The receipt text and a Close button sit
 * below both columns. Every text value goes through the local field() helper, and the two combo
 * boxes are disabled, so the record can be read but not changed.
 */
#include "shell/payment_record_window.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include "shell/namespaces.h"

namespace kvp::shell {

namespace {
// Makes a read-only line edit with an object name, so it can be found later with findChild. A
// maxLength of 0 or less keeps Qt's default limit. A positive one also cuts text that is already
// longer, so a 15-character comment shows as its first 12.
QLineEdit* field(QWidget* parent, const QString& name, const QString& text, int maxLength = 0)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    // The constructor leaves the cursor at the end of the text; moving it to 0 shows the start of
    // a value that is wider than the field.
    e->setCursorPosition(0);
    return e;
}
} // namespace

PaymentRecordWindow::PaymentRecordWindow(const PaymentRecord& r, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form12"));
    setWindowTitle(r.uid);
    resize(820, 640);
    auto* outer = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    // Stretch factor 1 gives the columns all spare height, while the receipt below is capped at
    // 140 pixels.
    outer->addLayout(columns, 1);

    auto* left = new QFormLayout;
    columns->addLayout(left, 1);
    left->addRow(QStringLiteral("Плательщик"), field(this, QStringLiteral("edFio"), r.fio, 50));
    auto* srv = new QHBoxLayout;
    srv->addWidget(field(this, QStringLiteral("edService"), r.service_name));
    left->addRow(QStringLiteral("Поставщик"), srv);
    left->addRow(QStringLiteral("Сумма"), field(this, QStringLiteral("edSum"), r.sum.toString()));
    auto* com = new QHBoxLayout;
    com->addWidget(field(this, QStringLiteral("edCommission"), r.commission.toString()));
    auto* internal = new QLabel(QStringLiteral("(внутренняя)"), this);
    internal->setObjectName(QStringLiteral("lblInternal"));
    // The label is always created and is only shown for an internal commission.
    internal->setVisible(r.internal_commission);
    com->addWidget(internal);
    left->addRow(QStringLiteral("Комиссия"), com);
    left->addRow(QStringLiteral("Дата"), field(this, QStringLiteral("edDate"), r.dat));
    left->addRow(QStringLiteral("Время"), field(this, QStringLiteral("edTime"), r.tim));
    left->addRow(QStringLiteral("Кассир"), field(this, QStringLiteral("edOper"), r.oper));
    left->addRow(QStringLiteral("Адрес"), field(this, QStringLiteral("edAdr"), r.adr, 100));
    auto* exp = new QHBoxLayout;
    exp->addWidget(field(this, QStringLiteral("edExpDate"), r.exp_date));
    // The actual export date appears only for an exported payment, the same non-empty exp_uid test
    // that checks the box below.
    if (!r.exp_uid.isEmpty())
        exp->addWidget(new QLabel(QStringLiteral(", факт. выгр. ") + r.exported_dat, this));
    left->addRow(QStringLiteral("План выгр."), exp);
    auto* exported = new QCheckBox(QStringLiteral("Платеж выгружен в БИС, п/п №"), this);
    exported->setObjectName(QStringLiteral("chkExported"));
    exported->setChecked(!r.exp_uid.isEmpty());
    // Disabled so it only reports the export state and cannot be toggled.
    exported->setEnabled(false);
    left->addRow(exported);
    left->addRow(QStringLiteral("Комментарий"), field(this, QStringLiteral("edComment"), r.pmnt_cm, 12));
    auto* podr = new QComboBox(this);
    podr->setObjectName(QStringLiteral("cbPodr"));
    podr->addItems(r.departments);
    // On this non-editable combo the matching department becomes current. With no match the first
    // department stays selected.
    podr->setCurrentText(r.podr);
    podr->setEnabled(false);
    left->addRow(QStringLiteral("Подразделение"), podr);
    left->addRow(QStringLiteral("Лицевой счет"), field(this, QStringLiteral("edAbNom"), r.ab_nom));
    left->addRow(QStringLiteral("Телефон"), field(this, QStringLiteral("edPhone"), r.phone));
    left->addRow(QStringLiteral("Период"), field(this, QStringLiteral("edMes"), r.mes));
    left->addRow(QStringLiteral("Номер штрихкода"), field(this, QStringLiteral("edBarcdNum"), r.barcd_num));

    auto* right = new QVBoxLayout;
    columns->addLayout(right, 1);
    auto* meters = new QGroupBox(QStringLiteral("Показания счетчиков и доп. поля"), this);
    auto* mf = new QFormLayout(meters);
    // Only filled counters get a row, each labelled by its position. With only the third slot
    // filled, the single row reads "Счетчик 3".
    for (int i = 0; i < r.counters.size(); ++i)
        if (!r.counters[i].isEmpty())
            mf->addRow(QStringLiteral("Счетчик %1").arg(i + 1), field(meters, QStringLiteral("edCntr%1").arg(i + 1), r.counters[i]));
    for (int i = 0; i < r.extra.size(); ++i)
        if (!r.extra[i].isEmpty())
            mf->addRow(QStringLiteral("Доп. поле %1").arg(i + 1), field(meters, QStringLiteral("edExp%1").arg(i + 1), r.extra[i]));
    right->addWidget(meters);
    auto* pp = new QGroupBox(QStringLiteral("Бюджетные реквизиты"), this);
    auto* pf = new QFormLayout(pp);
    pf->addRow(QStringLiteral("Налоговый период (107)"), field(pp, QStringLiteral("edNalprd"), r.nalprd, 10));
    pf->addRow(QStringLiteral("Статус (101)"), field(pp, QStringLiteral("edStatplat"), r.statplat, 2));
    pf->addRow(QStringLiteral("Основание (106)"), field(pp, QStringLiteral("edOsnplat"), r.osnplat, 2));
    pf->addRow(QStringLiteral("Дата документа (109)"), field(pp, QStringLiteral("edDatand"), r.datand, 10));
    pf->addRow(QStringLiteral("ИНН"), field(pp, QStringLiteral("edInn"), r.inn, 12));
    pf->addRow(QStringLiteral("Тип платежа (110)"), field(pp, QStringLiteral("edTipnp"), r.tipnp, 2));
    pf->addRow(QStringLiteral("КБК (104)"), field(pp, QStringLiteral("edKbk"), r.kbk, 20));
    pf->addRow(QStringLiteral("ОКТМО"), field(pp, QStringLiteral("edOkato"), r.okato, 11));
    pf->addRow(QStringLiteral("Назначение (120)"), field(pp, QStringLiteral("edNplat"), r.n_plat));
    pf->addRow(QStringLiteral("№ п/п"), field(pp, QStringLiteral("edNomPp"), r.nom_pp, 12));
    pf->addRow(QStringLiteral("Лиц. счет"), field(pp, QStringLiteral("edLs"), r.ls));
    pf->addRow(QStringLiteral("УИП"), field(pp, QStringLiteral("edUip"), r.uip));
    auto* payee = new QComboBox(pp);
    payee->setObjectName(QStringLiteral("cbPayee"));
    // Each payee's kod_org is stored as item data, so the record's kod_org picks the payee.
    // findData gives -1 when none matches, which leaves the combo with no current item.
    for (const auto& p : r.payees)
        payee->addItem(p.name, p.kod_org);
    payee->setCurrentIndex(payee->findData(r.kod_org));
    payee->setEnabled(false);
    pf->addRow(QStringLiteral("Получатель платежа"), payee);
    right->addWidget(pp);

    outer->addWidget(new QLabel(QStringLiteral("Чек:"), this));
    auto* receipt = new QPlainTextEdit(r.receipt_text, this);
    receipt->setObjectName(QStringLiteral("memReceipt"));
    receipt->setReadOnly(true);
    // Keeps the receipt short so the two columns above get the rest of the height.
    receipt->setMaximumHeight(140);
    outer->addWidget(receipt);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(close);
    outer->addLayout(buttons);
    // Close rejects the dialog, the same result as Esc.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Looked up by the name set on the payer field above; renaming that field would make this
    // pointer null.
    findChild<QLineEdit*>(QStringLiteral("edFio"))->setFocus();
}

} // namespace kvp::shell
