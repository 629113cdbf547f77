#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include "export/namespaces.h"

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::exporting {

struct ExportFormat {
    int id = 0;
    QString name, header, footer;
};

struct DocumentTemplateRow {
    int id = 0;
    int formatId = 0;
    int typeId = 0;
    QString typeName, text, encoding;
};

struct DocumentType {
    int id = 0;
    QString name;
};

// The accounting export's settings: departments (BIS, read here, edited by the department editor), export
// formats (EXP_FMT), their document templates (PDOC_TEMP) and the document types (PDOC_TYPE). Every change
// is committed at once and written to the change journal with its table; a change that fails or is refused
// returns the Russian reason, an empty text on success.
class AccountingSettings {
public:
    AccountingSettings(Database& db, DbUtils& utils);

    QList<ExportFormat> formats(); // by name
    ExportFormat format(int id);
    QList<DocumentTemplateRow> templates(int formatId); // by document type name
    DocumentTemplateRow documentTemplate(int id);
    QList<DocumentType> types(); // by name

    QString addFormat(ExportFormat& f); // sets f.id
    QString saveFormat(const ExportFormat& f);
    // Refused while departments use the format or it has templates.
    QString deleteFormat(int id);

    QString addTemplate(DocumentTemplateRow& t); // sets t.id
    QString saveTemplate(const DocumentTemplateRow& t);
    QString deleteTemplate(int id);

    QString addType(DocumentType& t); // sets t.id
    QString saveType(const DocumentType& t);
    // Refused while templates or services use the type.
    QString deleteType(int id);

    static const QStringList& encodings(); // "CP866", "WIN1251"

private:
    QString checkTemplate(const DocumentTemplateRow& t);
    QString changed(const QString& sql, const QVariantMap& params, const QString& table);
    QList<QStringList> rows(const QString& sql, const QVariantMap& params = {});

    Database& db_;
    DbUtils& utils_;
};

} // namespace kvp::exporting
