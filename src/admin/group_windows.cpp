/*
 * Builds the dialog for one payment group and the list of all groups that opens it.
 * GroupsWindow::openGroup creates a GroupEditWindow, has it load the row's code through
 * GroupEditor, shows it, and then reloads the list and calls onChanged only when the dialog
 * reports a stored change. The dialog reads its fields back through record() and hands them to the
 * editor's save, insert or remove, whose result goes to close_if_stored together with changed_.
 */
#include "admin/group_windows.h"
#include "admin/editor_buttons.h"
#include "db/db_error.h"
#include "util/user_dialogs.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include "admin/namespaces.h"

namespace kvp::admin {

GroupEditWindow::GroupEditWindow(GroupEditor& editor, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), editor_(editor), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("GroupEditWindow"));
    setWindowTitle(QStringLiteral("Группа платежей"));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // The object names are what field() looks up, so renaming one here breaks load() and record().
    for (const auto& [name, caption] : {std::pair{"edKodGrp", "Код группы"}, std::pair{"edNamGrp", "Имя группы "},
                                        std::pair{"edPrim", "Примечание"}}) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        form->addRow(QString::fromUtf8(caption), e);
    }
    // The code is only displayed: record() takes it from kod_, which load() sets.
    field("edKodGrp")->setReadOnly(true);
    subgroup_ = new QCheckBox(QStringLiteral("Является подгруппой"), this);
    subgroup_->setObjectName(QStringLiteral("chkSubgroup"));
    form->addRow(QString(), subgroup_);
    parents_ = new QComboBox(this);
    parents_->setObjectName(QStringLiteral("cbParent"));
    form->addRow(QStringLiteral("Входит в группу"), parents_);
    parents_->setEnabled(false);
    // The parent choice follows the checkbox, so checking the box in load() also enables the list.
    connect(subgroup_, &QCheckBox::toggled, parents_, &QWidget::setEnabled);
    v->addLayout(form);
    v->addLayout(editor_buttons(this, &GroupEditWindow::save, &GroupEditWindow::addNew, &GroupEditWindow::remove));
}

QLineEdit* GroupEditWindow::field(const char* name) const { return findChild<QLineEdit*>(QString::fromLatin1(name)); }

bool GroupEditWindow::load(const QString& kod)
{
    GroupRecord r;
    try {
        r = editor_.load(kod);
        // The list is refilled with the editor's top-level groups other than this one before the
        // record's parent is looked up in it.
        parents_->clear();
        for (const auto& [code, name] : editor_.parents(kod))
            parents_->addItem(name, code);
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    kod_ = r.kod;
    field("edKodGrp")->setText(r.kod);
    field("edNamGrp")->setText(r.name);
    field("edPrim")->setText(r.prim);
    // An empty parent selects the first entry, which record() ignores while the box is unchecked.
    // Example: entries A and B and parent X not among them: findData gives -1, X is appended with
    // its note, and i becomes 2.
    int i = r.parent.isEmpty() ? 0 : parents_->findData(r.parent);
    if (i < 0) {
        // a parent that is not a top-level group any more is kept as it is
        parents_->addItem(r.parent + QStringLiteral(" (нет в справочнике)"), r.parent);
        i = parents_->count() - 1;
    }
    // With no entries at all, index -1 clears the selection instead of pointing past the end.
    parents_->setCurrentIndex(parents_->count() > 0 ? i : -1);
    subgroup_->setChecked(!r.parent.isEmpty());
    return true;
}

GroupRecord GroupEditWindow::record() const
{
    // The parent is taken only while the box is checked; otherwise the group is stored as
    // top-level with an empty parent.
    return {kod_, field("edNamGrp")->text().trimmed(), field("edPrim")->text(),
            subgroup_->isChecked() ? parents_->currentData().toString() : QString()};
}

void GroupEditWindow::save()
{
    close_if_stored(*this, changed_, editor_.save(kod_, record()));
}

void GroupEditWindow::addNew()
{
    close_if_stored(*this, changed_, editor_.insert(record()));
}

void GroupEditWindow::remove()
{
    close_if_stored(*this, changed_, editor_.remove(kod_));
}

GroupsWindow::GroupsWindow(Database& db, GroupEditor& editor, UserDialogs& dialogs, QWidget* parent)
    : ReferenceListWindow(db, dialogs, QStringLiteral("Группы платежей"), parent), editor_(editor), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("GroupsWindow"));
    setTitles({QStringLiteral("Код"), QStringLiteral("Группа"), QStringLiteral("Входит в группу")}, {60, 200, 200});
    doubleClicked = [this](int row) { openGroup(row); };
}

void GroupsWindow::open() { load(QString::fromLatin1(GroupEditor::kListSql)); }

void GroupsWindow::openGroup(int row)
{
    // Rows outside the model are ignored, so a double click on empty space does nothing.
    if (row < 0 || row >= model().rows())
        return;
    GroupEditWindow w(editor_, dialogs_, this);
    // A failed load has already shown its error, so the dialog is not shown.
    if (!w.load(text(row, 0)))
        return;
    // showEditor, when set, is used in place of the modal exec.
    if (showEditor)
        showEditor(w);
    else
        w.exec();
    if (!w.changed())
        return;
    reload();
    if (onChanged)
        onChanged();
}

} // namespace kvp::admin
