/*
 * Shows a ShiftChoice as a list of checkable lines, with the sum label and four buttons. The
 * dialog only refers to the ShiftChoice, which holds the ticks. fill rebuilds the whole list from
 * it after each bulk action, while a single checkbox change is written back through ticked. choose
 * runs the dialog modally and reads the result from the ShiftChoice once the dialog is accepted.
 */
#include "export/shift_choice_window.h"
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include "export/namespaces.h"

namespace kvp::exporting {

ShiftChoiceWindow::ShiftChoiceWindow(ShiftChoice& choice, QWidget* parent) : QDialog(parent), choice_(choice)
{
    setObjectName(QStringLiteral("extexpfrm"));
    setWindowTitle(QStringLiteral("Выберите состав выгрузки "));
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lstShifts"));
    // A fixed-width font keeps the padded columns of Line::text aligned under each other.
    list_->setFont(QFont(QStringLiteral("Courier New")));
    list_->setMinimumWidth(620);
    layout->addWidget(list_);
    total_ = new QLabel(this);
    total_->setObjectName(QStringLiteral("lblTotal"));
    layout->addWidget(total_);
    auto* buttons = new QHBoxLayout;
    auto add = [&](const char* name, const QString& caption, auto action) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // With auto-default off, a focused button does not become the default, so Enter does not
        // press it.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
    };
    add("btnAll", QStringLiteral("Выбрать все"), [this] {
        choice_.tickAll();
        fill();
    });
    add("btnFirst", QStringLiteral("1-я инкассация"), [this] {
        choice_.tickFirstCollection();
        fill();
    });
    add("btnContinue", QStringLiteral("Продолжить"), [this] { accept(); });
    add("btnCancel", QStringLiteral("Отмена"), [this] { reject(); });
    layout->addLayout(buttons);
    // This is connected before the first fill. The check states that fill sets also emit
    // itemChanged, which filling_ holds back.
    connect(list_, &QListWidget::itemChanged, this, &ShiftChoiceWindow::ticked);
    fill();
}

void ShiftChoiceWindow::fill()
{
    // Without this flag, each setCheckState during the rebuild would call ticked and write the
    // same state back one line at a time.
    filling_ = true;
    list_->clear();
    for (const ShiftChoice::Line& line : choice_.lines()) {
        auto* item = new QListWidgetItem(line.text(), list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(line.ticked ? Qt::Checked : Qt::Unchecked);
    }
    total_->setText(choice_.totalLabel());
    filling_ = false;
}

void ShiftChoiceWindow::ticked(QListWidgetItem* item)
{
    if (filling_)
        return;
    // The row equals the index in lines(), because fill adds the items in that order and the list
    // is never sorted.
    choice_.setTicked(static_cast<size_t>(list_->row(item)), item->checkState() == Qt::Checked);
    total_->setText(choice_.totalLabel());
}

std::optional<QStringList> ShiftChoiceWindow::choose(ShiftChoice& choice, QWidget* parent)
{
    ShiftChoiceWindow w(choice, parent);
    // Any result other than Accepted gives nullopt, even when shifts are ticked. An accepted
    // dialog with nothing ticked also gives nullopt, through result.
    if (w.exec() != QDialog::Accepted)
        return std::nullopt;
    return choice.result();
}

} // namespace kvp::exporting
