#pragma once
#include "export/accounting_settings.h"
#include <QDialog>
#include <functional>
#include "export/namespaces.h"

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace kvp::util {
class UserDialogs;
}

namespace kvp::exporting {

// A settings list: a grid of rows; a double click (or Enter) opens the row, "Новая запись" an empty one.
class SettingsGrid : public QDialog {
    Q_OBJECT
public:
    SettingsGrid(const QString& caption, const QStringList& headers, QWidget* parent = nullptr);
    void setRows(const QList<QStringList>& rows);
    QTableWidget* grid() const { return grid_; }
    // Opens `row` (-1: a new record).
    std::function<void(int row)> opened;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QTableWidget* grid_;
};

// The editors' four buttons: "Новая запись", "Сохранить", "Удалить", "Отменить".
QHBoxLayout* editor_buttons(QDialog* owner, const std::function<void()>& add, const std::function<void()>& save,
                            const std::function<void()>& remove);

// "Настройки формата экспорта".
class FormatEditor : public QDialog {
    Q_OBJECT
public:
    FormatEditor(AccountingSettings& settings, UserDialogs& dialogs, ExportFormat format, QWidget* parent = nullptr);
    std::function<void(const ExportFormat&)> showTemplates; // "Шаблоны"

private:
    ExportFormat fields() const;
    void show(const ExportFormat& f);
    bool done(const QString& error);

    AccountingSettings& settings_;
    UserDialogs& dialogs_;
    ExportFormat format_;
    QLineEdit* code_;
    QLineEdit* name_;
    QPlainTextEdit* header_;
    QPlainTextEdit* footer_;
};

// "Шаблон документа для формата " + format name.
class TemplateEditor : public QDialog {
    Q_OBJECT
public:
    TemplateEditor(AccountingSettings& settings, UserDialogs& dialogs, DocumentTemplateRow row, const QString& formatName,
                   QWidget* parent = nullptr);

private:
    DocumentTemplateRow fields() const;
    bool done(const QString& error);

    AccountingSettings& settings_;
    UserDialogs& dialogs_;
    DocumentTemplateRow row_;
    QList<DocumentType> types_;
    QLineEdit* code_;
    QLineEdit* format_;
    QComboBox* type_;
    QComboBox* encoding_;
    QPlainTextEdit* text_;
};

// "Настройки платежных документов".
class DocumentTypeEditor : public QDialog {
    Q_OBJECT
public:
    DocumentTypeEditor(AccountingSettings& settings, UserDialogs& dialogs, DocumentType type, QWidget* parent = nullptr);

private:
    bool done(const QString& error);

    AccountingSettings& settings_;
    UserDialogs& dialogs_;
    DocumentType type_;
    QLineEdit* code_;
    QLineEdit* name_;
};

} // namespace kvp::exporting
