/*
 * Builds the modal settings windows: SettingsGrid lists records and reports which one to open, and
 * three editors each edit one format, template or document type. The grid knows nothing about
 * records; its owner sets opened, which gets a row index or -1 for a new record, and fills the
 * grid with setRows. Each editor keeps the record it shows, builds a new one from its widgets on
 * every button press and passes it to AccountingSettings. An empty returned message means success
 * and updates the kept record; any other message is shown as a warning. Records with id 0 are
 * unsaved, so save and delete wait until an add has given them a key.
 */
#include "export/accounting_settings_window.h"
#include "util/user_dialogs.h"
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include "export/namespaces.h"

namespace kvp::exporting {

namespace {
const QString kCaption = QStringLiteral("Прием платежей");

// Buttons are owned by the dialog and connected with it as context, so the connection ends with
// the dialog. autoDefault is off so Return and Enter are not taken as presses of these buttons;
// the grid uses those keys to open the current row.
QPushButton* button(QDialog* owner, QHBoxLayout* row, const char* name, const QString& caption, const std::function<void()>& action)
{
    auto* b = new QPushButton(caption, owner);
    // Fixed object names let each widget be found by name, such as "btnSave" or "edCode".
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, owner, action);
    row->addWidget(b);
    return b;
}

QLineEdit* line(QDialog* owner, const char* name, const QString& text, bool readOnly = false)
{
    auto* e = new QLineEdit(text, owner);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(readOnly);
    return e;
}

QPlainTextEdit* text(QDialog* owner, const char* name, const QString& value)
{
    auto* e = new QPlainTextEdit(value, owner);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}
} // namespace

SettingsGrid::SettingsGrid(const QString& caption, const QStringList& headers, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    // One column per header; rows come only from setRows.
    grid_ = new QTableWidget(0, static_cast<int>(headers.size()), this);
    grid_->setObjectName(QStringLiteral("grdRows"));
    grid_->setHorizontalHeaderLabels(headers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are read-only; double-click and Enter open the editor instead.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setStretchLastSection(true);
    // The column is ignored: any cell of a row opens that row.
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (opened)
            opened(row);
    });
    layout->addWidget(grid_);
    auto* row = new QHBoxLayout;
    // -1 tells the owner to open an empty record.
    button(this, row, "btnNew", QStringLiteral("Новая запись"), [this] {
        if (opened)
            opened(-1);
    });
    button(this, row, "btnClose", QStringLiteral("Закрыть"), [this] { accept(); });
    layout->addLayout(row);
    resize(640, 400);
}

void SettingsGrid::setRows(const QList<QStringList>& rows)
{
    // setRowCount first drops rows beyond the new count; cells past the column count are ignored.
    grid_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < grid_->columnCount() && c < rows[r].size(); ++c)
            grid_->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    // Selecting row 0 also makes it current, so Enter opens it without a click; an empty list
    // leaves no current row.
    if (!rows.isEmpty())
        grid_->selectRow(0);
}

void SettingsGrid::keyPressEvent(QKeyEvent* e)
{
    // Enter opens the current row only when there is one and opened is set; any other key, Escape
    // included, keeps the dialog's usual handling.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && grid_->currentRow() >= 0 && opened) {
        opened(grid_->currentRow());
        return;
    }
    QDialog::keyPressEvent(e);
}

// Shared button row of the editors: add, save and delete are the caller's actions, and cancel
// rejects the dialog.
QHBoxLayout* editor_buttons(QDialog* owner, const std::function<void()>& add, const std::function<void()>& save,
                            const std::function<void()>& remove)
{
    auto* row = new QHBoxLayout;
    button(owner, row, "btnNew", QStringLiteral("Новая запись"), add);
    button(owner, row, "btnSave", QStringLiteral("Сохранить"), save);
    button(owner, row, "btnDelete", QStringLiteral("Удалить"), remove);
    button(owner, row, "btnCancel", QStringLiteral("Отменить"), [owner] { owner->reject(); });
    return row;
}

// ---------------------------------------------------------------- formats

FormatEditor::FormatEditor(AccountingSettings& settings, UserDialogs& dialogs, ExportFormat format, QWidget* parent)
    : QDialog(parent), settings_(settings), dialogs_(dialogs), format_(std::move(format))
{
    setWindowTitle(QStringLiteral("Настройки формата экспорта"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    code_ = line(this, "edCode", QString(), true);
    name_ = line(this, "edName", QString());
    header_ = text(this, "edHeader", QString());
    footer_ = text(this, "edFooter", QString());
    form->addRow(QStringLiteral("Код формата"), code_);
    form->addRow(QStringLiteral("Имя формата"), name_);
    form->addRow(QStringLiteral("Имя файла и заголовок для формата"), header_);
    form->addRow(QStringLiteral("Окончание файла для формата"), footer_);
    layout->addLayout(form);
    QHBoxLayout* row = editor_buttons(
        this,
        [this] {
            // Adds the field contents as a new format even when an existing one is shown;
            // addFormat replaces the id, and show switches the editor to the new record.
            ExportFormat f = fields();
            if (done(settings_.addFormat(f)))
                show(f);
        },
        [this] {
            // A format still at id 0 has not been added, so there is nothing to update.
            if (format_.id == 0) {
                dialogs_.message(QStringLiteral("Формат еще не записан: нажмите \"Новая запись\"."), kCaption);
                return;
            }
            const ExportFormat f = fields();
            if (done(settings_.saveFormat(f)))
                show(f);
        },
        [this] {
            // Deletion needs a saved record and a Yes; only a successful delete closes the editor
            // with accept.
            if (format_.id != 0 &&
                dialogs_.askYesNo(QStringLiteral("Удалить запись ") + QString::number(format_.id) + QLatin1Char('?'), kCaption) &&
                done(settings_.deleteFormat(format_.id)))
                accept();
        });
    button(this, row, "btnTemplates", QStringLiteral("Шаблоны"), [this] {
        // Templates belong to a saved format, so the button does nothing until the format has an
        // id.
        if (format_.id != 0 && showTemplates)
            showTemplates(format_);
    });
    layout->addLayout(row);
    // Fills the widgets and format_ from the record passed in.
    show(format_);
}

ExportFormat FormatEditor::fields() const
{
    // Keeps the id of the shown record, so save updates that record.
    return {format_.id, name_->text(), header_->toPlainText(), footer_->toPlainText()};
}

void FormatEditor::show(const ExportFormat& f)
{
    format_ = f;
    // Id 0 shows an empty code field.
    code_->setText(f.id ? QString::number(f.id) : QString());
    name_->setText(f.name);
    header_->setPlainText(f.header);
    footer_->setPlainText(f.footer);
}

bool FormatEditor::done(const QString& error)
{
    if (error.isEmpty())
        return true;
    dialogs_.message(error, kCaption, UserDialogs::Icon::Warning);
    return false;
}

// ---------------------------------------------------------------- templates

TemplateEditor::TemplateEditor(AccountingSettings& settings, UserDialogs& dialogs, DocumentTemplateRow row,
                               const QString& formatName, QWidget* parent)
    : QDialog(parent), settings_(settings), dialogs_(dialogs), row_(std::move(row)), types_(settings.types())
{
    setWindowTitle(QStringLiteral("Шаблон документа для формата ") + formatName);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    code_ = line(this, "edCode", row_.id ? QString::number(row_.id) : QString(), true);
    format_ = line(this, "edFormat", QString::number(row_.formatId), true);
    type_ = new QComboBox(this);
    type_->setObjectName(QStringLiteral("cbDocument"));
    for (const DocumentType& t : types_)
        type_->addItem(t.name, t.id);
    // findData gives -1 for a type id of 0 or one not in the list, leaving the box empty; fields
    // then returns typeId 0 and checkTemplate asks for a document.
    type_->setCurrentIndex(type_->findData(row_.typeId));
    encoding_ = new QComboBox(this);
    encoding_->setObjectName(QStringLiteral("cbEncoding"));
    encoding_->addItems(AccountingSettings::encodings());
    // An unknown or empty encoding gives indexOf -1, which max turns into 0, so the first encoding
    // is shown.
    encoding_->setCurrentIndex(std::max<qsizetype>(0, AccountingSettings::encodings().indexOf(row_.encoding)));
    text_ = text(this, "edTemplate", row_.text);
    form->addRow(QStringLiteral("Код шаблона"), code_);
    form->addRow(QStringLiteral("Код формата"), format_);
    form->addRow(QStringLiteral("Документ"), type_);
    form->addRow(QStringLiteral("Кодировка"), encoding_);
    layout->addLayout(form);
    layout->addWidget(text_);
    layout->addLayout(editor_buttons(
        this,
        [this] {
            DocumentTemplateRow t = fields();
            // As with formats, the fields become a new template; on success row_ takes the
            // generated id.
            if (done(settings_.addTemplate(t))) {
                row_ = t;
                code_->setText(QString::number(t.id));
            }
        },
        [this] {
            if (row_.id == 0) {
                dialogs_.message(QStringLiteral("Шаблон еще не записан: нажмите \"Новая запись\"."), kCaption);
                return;
            }
            const DocumentTemplateRow t = fields();
            if (done(settings_.saveTemplate(t)))
                row_ = t;
        },
        [this] {
            if (row_.id != 0 &&
                dialogs_.askYesNo(QStringLiteral("Удалить запись ") + QString::number(row_.id) + QLatin1Char('?'), kCaption) &&
                done(settings_.deleteTemplate(row_.id)))
                accept();
        }));
    resize(640, 480);
}

DocumentTemplateRow TemplateEditor::fields() const
{
    // Starting from row_ keeps id and formatId, which the form only shows read-only.
    DocumentTemplateRow t = row_;
    // With no current item the type id is 0 rather than the value of a null variant.
    t.typeId = type_->currentIndex() >= 0 ? type_->currentData().toInt() : 0;
    t.typeName = type_->currentText();
    t.encoding = encoding_->currentText();
    t.text = text_->toPlainText();
    return t;
}

bool TemplateEditor::done(const QString& error)
{
    if (error.isEmpty())
        return true;
    dialogs_.message(error, kCaption, UserDialogs::Icon::Warning);
    return false;
}

// ---------------------------------------------------------------- document types

DocumentTypeEditor::DocumentTypeEditor(AccountingSettings& settings, UserDialogs& dialogs, DocumentType type, QWidget* parent)
    : QDialog(parent), settings_(settings), dialogs_(dialogs), type_(std::move(type))
{
    setWindowTitle(QStringLiteral("Настройки платежных документов"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    code_ = line(this, "edCode", type_.id ? QString::number(type_.id) : QString(), true);
    name_ = line(this, "edName", type_.name);
    form->addRow(QStringLiteral("Код документа"), code_);
    form->addRow(QStringLiteral("Имя документа"), name_);
    layout->addLayout(form);
    layout->addLayout(editor_buttons(
        this,
        [this] {
            // A new type always starts from id 0, whatever record is shown.
            DocumentType t{0, name_->text()};
            if (done(settings_.addType(t))) {
                type_ = t;
                code_->setText(QString::number(t.id));
            }
        },
        [this] {
            if (type_.id == 0) {
                dialogs_.message(QStringLiteral("Документ еще не записан: нажмите \"Новая запись\"."), kCaption);
                return;
            }
            // Save keeps the shown id and takes only the new name.
            const DocumentType t{type_.id, name_->text()};
            if (done(settings_.saveType(t)))
                type_ = t;
        },
        [this] {
            if (type_.id != 0 &&
                dialogs_.askYesNo(QStringLiteral("Удалить запись ") + QString::number(type_.id) + QLatin1Char('?'), kCaption) &&
                done(settings_.deleteType(type_.id)))
                accept();
        }));
}

bool DocumentTypeEditor::done(const QString& error)
{
    if (error.isEmpty())
        return true;
    dialogs_.message(error, kCaption, UserDialogs::Icon::Warning);
    return false;
}

} // namespace kvp::exporting
