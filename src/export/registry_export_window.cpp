/*
 * Builds the modal registry export dialog: a date picker above a column of buttons, each of which
 * calls a public std::function hook that the owner assigns after construction. A button whose hook
 * is unset does nothing. The date is set to one day before the injected `today` at construction
 * and again on every window activation, and each hook reads it through date() at the moment of the
 * click.
 */
#include "export/registry_export_window.h"
#include <QDateEdit>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include "export/namespaces.h"

namespace kvp::exporting {

Form41::Form41(std::function<QDate()> today, bool showPko, QWidget* parent)
    : QDialog(parent), today_(std::move(today))
{
    setObjectName(QStringLiteral("Form41"));
    setWindowTitle(QStringLiteral("Выгрузка реестров."));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    date_ = new QDateEdit(this);
    date_->setObjectName(QStringLiteral("dtDate"));
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // The date is one day before whatever today_ returns; QDate::addDays crosses month and year
    // ends.
    date_->setDate(today_().addDays(-1));
    form->addRow(QStringLiteral("Дата приема платежей"), date_);
    layout->addLayout(form);

    layout->addWidget(button("btnExport", QStringLiteral("Выгрузить реестры"), [this] {
        if (exportRegistries)
            exportRegistries(date());
    }));
    layout->addWidget(button("btnSend", QStringLiteral("Отправить реестры"), [this] {
        if (sendRegistries)
            sendRegistries();
    }));
    QPushButton* pko = button("btnPko", QStringLiteral("Выгрузить ПКО"), [this] {
        if (exportPko)
            exportPko(date());
    });
    // The ПКО button is always created and wired; showPko only hides it.
    pko->setVisible(showPko);
    layout->addWidget(pko);
    layout->addWidget(button("btnOrders", QStringLiteral("Выгрузить платежки"), [this] {
        if (exportOrders)
            exportOrders(date());
    }));
    layout->addWidget(button("btnOrderRuns", QStringLiteral("Рейсы выгрузки п/п"), [this] {
        if (showOrderRuns)
            showOrderRuns();
    }));
    layout->addWidget(button("btnRegistryRuns", QStringLiteral("Рейсы выгрузки реестров"), [this] {
        if (showRegistryRuns)
            showRegistryRuns();
    }));
    layout->addWidget(button("btnCancel", QStringLiteral("Отмена"), [this] { reject(); }));
}

QPushButton* Form41::button(const char* name, const QString& caption, const std::function<void()>& action)
{
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    // Pressing Enter in the date field then triggers none of the exports.
    b->setAutoDefault(false);
    // The dialog is the connection's context, so the lambda's captured `this` is not used after
    // the dialog is destroyed.
    connect(b, &QPushButton::clicked, this, action);
    return b;
}

QDate Form41::date() const { return date_->date(); }

bool Form41::event(QEvent* e)
{
    // Each activation resets the date, so a date the user picked is lost when they switch to
    // another window and come back.
    if (e->type() == QEvent::WindowActivate)
        date_->setDate(today_().addDays(-1));
    return QDialog::event(e);
}

} // namespace kvp::exporting
