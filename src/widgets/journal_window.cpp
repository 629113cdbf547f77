/*
 * Builds a read-only dialog that shows the current entry of a JournalViewer. Labels hold the
 * number, date, time, author and table; plain-text boxes hold the SQL and its parameters. The
 * viewer owns the list and the position, and the window only displays viewer.current(). The << and
 * >> buttons ask the viewer to move and redraw only when it reports a move. The viewer is held by
 * reference and must outlive the dialog.
 */
#include "widgets/journal_window.h"
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "widgets/namespaces.h"

namespace kvp::widgets {

JournalWindow::JournalWindow(JournalViewer& viewer, QWidget* parent) : QDialog(parent), viewer_(viewer)
{
    setObjectName(QStringLiteral("JournalWindow"));
    setWindowTitle(QStringLiteral("Запись журнала изменений"));
    resize(600, 480);
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Each label is parented to the dialog, named so it can be found by object name, and
    // selectable for copying.
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    number_ = label("lblNumber");
    date_ = label("lblDate");
    time_ = label("lblTime");
    author_ = label("lblAuthor");
    table_ = label("lblTable");
    // SQL and parameters go into read-only text boxes because they can run over several lines.
    sql_ = new QPlainTextEdit(this);
    sql_->setObjectName(QStringLiteral("edSql"));
    sql_->setReadOnly(true);
    params_ = new QPlainTextEdit(this);
    params_->setObjectName(QStringLiteral("edParams"));
    params_->setReadOnly(true);
    // The form order differs from the creation order: the SQL row comes between time and author.
    form->addRow(QStringLiteral("Номер записи"), number_);
    form->addRow(QStringLiteral("Дата записи"), date_);
    form->addRow(QStringLiteral("Время записи"), time_);
    form->addRow(QStringLiteral("SQL запрос:"), sql_);
    form->addRow(QStringLiteral("Изменение внес"), author_);
    form->addRow(QStringLiteral("Таблица"), table_);
    form->addRow(QStringLiteral("Параметры запроса:"), params_);
    v->addLayout(form);
    auto* b = new QHBoxLayout;
    auto* prev = new QPushButton(QStringLiteral("<<"), this);
    prev->setObjectName(QStringLiteral("btnPrev"));
    auto* nxt = new QPushButton(QStringLiteral(">>"), this);
    nxt->setObjectName(QStringLiteral("btnNext"));
    auto* ok = new QPushButton(QStringLiteral("ОК"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    b->addWidget(prev);
    b->addWidget(nxt);
    b->addStretch();
    b->addWidget(ok);
    v->addLayout(b);
    connect(prev, &QPushButton::clicked, this, &JournalWindow::previous);
    connect(nxt, &QPushButton::clicked, this, &JournalWindow::next);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The first entry is shown at once, so the viewer must already hold its list and position.
    showCurrent();
}

void JournalWindow::showCurrent()
{
    // Every field is overwritten on each call, so no value from the previous entry remains.
    const JournalEntry e = viewer_.current();
    number_->setText(e.number);
    date_->setText(e.date);
    time_->setText(e.time);
    sql_->setPlainText(e.sql);
    author_->setText(e.author);
    table_->setText(e.table);
    params_->setPlainText(e.params);
}

void JournalWindow::previous()
{
    // When the viewer returns false the display stays as it is.
    if (viewer_.previous())
        showCurrent();
}

void JournalWindow::next()
{
    if (viewer_.next())
        showCurrent();
}

} // namespace kvp::widgets
