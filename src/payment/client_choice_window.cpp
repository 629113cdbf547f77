/*
 * Modal single-choice list of client rows; choose builds and runs it and returns the highlighted
 * row index, or -1.
 */
#include "payment/client_choice_window.h"
#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>
#include "payment/namespaces.h"

namespace kvp::payment {

Clntsel::Clntsel(const QStringList& rows, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("clntsel"));
    setWindowTitle(QStringLiteral("Выберите клиента"));
    auto* l = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("list"));
    list_->addItems(rows);
    // No row starts current, so closing without picking yields -1.
    list_->setCurrentRow(-1);
    list_->installEventFilter(this);
    l->addWidget(list_);
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(500, 300);
}

int Clntsel::chosen() const
{
    // A current item that is no longer selected also counts as no choice.
    return list_->currentItem() && list_->currentItem()->isSelected() ? list_->currentRow() : -1;
}

bool Clntsel::eventFilter(QObject* o, QEvent* e)
{
    // Enter on the list accepts the dialog; other keys and other objects go to the default
    // handling.
    if (o == list_ && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

int Clntsel::choose(const QStringList& rows, QWidget* parent)
{
    Clntsel w(rows, parent);
    w.exec();
    return w.chosen();
}

} // namespace kvp::payment
