/*
 * Reads and changes the export settings tables through one private helper per direction. Reads go
 * through rows, which runs a query in its own read-only transaction and returns every field as
 * text. The list and single-record methods turn those strings into ExportFormat,
 * DocumentTemplateRow and DocumentType values. Changes go through changed, which runs a logged
 * statement via DbUtils and turns its error text into a user message. Add, save and delete
 * validate first and return a message without touching the table when the check fails; adds take
 * their new key from a generator and write it into the caller's record only when the insert
 * succeeds.
 */
#include "export/accounting_settings.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "export/namespaces.h"

namespace kvp::exporting {

AccountingSettings::AccountingSettings(Database& db, DbUtils& utils) : db_(db), utils_(utils) {}

const QStringList& AccountingSettings::encodings()
{
    // A static local built once on first call; its order is the order of the template editor's
    // encoding box.
    static const QStringList list{QStringLiteral("CP866"), QStringLiteral("WIN1251")};
    return list;
}

QList<QStringList> AccountingSettings::rows(const QString& sql, const QVariantMap& params)
{
    QList<QStringList> list;
    // Each call reads in its own read-only transaction, committed once all rows have been
    // collected.
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    Query q(tr, sql);
    DbUtils::bindMap(q, params);
    for (q.open(); !q.eof(); q.next()) {
        QStringList row;
        // Every column is taken as text, so callers convert ids back with toInt.
        for (int i = 0; i < q.fieldCount(); ++i)
            row << q.text(i);
        list << row;
    }
    q.close();
    tr.commit();
    return list;
}

QList<ExportFormat> AccountingSettings::formats()
{
    QList<ExportFormat> list;
    // Formats with the same name are ordered by uid, so they keep a fixed order between reloads.
    for (const QStringList& r : rows(QStringLiteral("select expfmt_uid, expfmt_name, expfmt_head, expfmt_end from exp_fmt"
                                                    " order by expfmt_name, expfmt_uid")))
        list << ExportFormat{r[0].toInt(), r[1], r[2], r[3]};
    return list;
}

ExportFormat AccountingSettings::format(int id)
{
    const auto r = rows(QStringLiteral("select expfmt_uid, expfmt_name, expfmt_head, expfmt_end from exp_fmt where expfmt_uid = :ID"),
                        {{QStringLiteral("ID"), id}});
    // An unknown id gives an empty list and thus a default format with id 0.
    return r.isEmpty() ? ExportFormat{} : ExportFormat{r[0][0].toInt(), r[0][1], r[0][2], r[0][3]};
}

QList<DocumentTemplateRow> AccountingSettings::templates(int formatId)
{
    QList<DocumentTemplateRow> list;
    // The left join keeps templates even when their document type row is missing.
    for (const QStringList& r : rows(QStringLiteral(
             "select t.pdoctemp_uid, t.expfmt_uid, t.pdoctype_uid, d.pdoctype_name, t.tmplt, t.encp from pdoc_temp t"
             " left join pdoc_type d on d.pdoctype_uid = t.pdoctype_uid where t.expfmt_uid = :F"
             " order by d.pdoctype_name, t.pdoctemp_uid"),
             {{QStringLiteral("F"), formatId}}))
        list << DocumentTemplateRow{r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3], r[4], r[5]};
    return list;
}

// The same select as templates but by template key; a missing id gives a default row with id 0.
DocumentTemplateRow AccountingSettings::documentTemplate(int id)
{
    const auto r = rows(QStringLiteral(
        "select t.pdoctemp_uid, t.expfmt_uid, t.pdoctype_uid, d.pdoctype_name, t.tmplt, t.encp from pdoc_temp t"
        " left join pdoc_type d on d.pdoctype_uid = t.pdoctype_uid where t.pdoctemp_uid = :ID"),
        {{QStringLiteral("ID"), id}});
    return r.isEmpty() ? DocumentTemplateRow{} : DocumentTemplateRow{r[0][0].toInt(), r[0][1].toInt(), r[0][2].toInt(), r[0][3], r[0][4], r[0][5]};
}

QList<DocumentType> AccountingSettings::types()
{
    QList<DocumentType> list;
    for (const QStringList& r : rows(QStringLiteral("select pdoctype_uid, pdoctype_name from pdoc_type order by pdoctype_name, pdoctype_uid")))
        list << DocumentType{r[0].toInt(), r[1]};
    return list;
}

QString AccountingSettings::changed(const QString& sql, const QVariantMap& params, const QString& table)
{
    // An empty text from exec_logged means success; any other text becomes the returned message
    // behind a "not saved" prefix.
    const QString e = utils_.exec_logged(sql, params, table);
    return e.isEmpty() ? QString() : QStringLiteral("Изменение не сохранено: ") + e;
}

QString AccountingSettings::addFormat(ExportFormat& f)
{
    // A name of only spaces is refused like an empty one.
    if (f.name.trimmed().isEmpty())
        return QStringLiteral("Введите имя формата.");
    const QString id = utils_.genid(QStringLiteral("GEN_EXP_FMT_ID"));
    // An empty generator result stops the add before any insert.
    if (id.isEmpty())
        return QStringLiteral("Не удалось получить код формата.");
    const QString e = changed(QStringLiteral("insert into exp_fmt (expfmt_uid, expfmt_name, expfmt_head, expfmt_end)"
                                             " values (:ID, :NAME, :HEAD, :END)"),
                              {{QStringLiteral("ID"), id.toInt()}, {QStringLiteral("NAME"), f.name},
                               {QStringLiteral("HEAD"), f.header}, {QStringLiteral("END"), f.footer}},
                              QStringLiteral("EXP_FMT"));
    // The caller's f.id changes only after a successful insert; a failed add leaves it as it was.
    if (e.isEmpty())
        f.id = id.toInt();
    return e;
}

QString AccountingSettings::saveFormat(const ExportFormat& f)
{
    if (f.name.trimmed().isEmpty())
        return QStringLiteral("Введите имя формата.");
    return changed(QStringLiteral("update exp_fmt set expfmt_name = :NAME, expfmt_head = :HEAD, expfmt_end = :END where expfmt_uid = :ID"),
                   {{QStringLiteral("ID"), f.id}, {QStringLiteral("NAME"), f.name}, {QStringLiteral("HEAD"), f.header},
                    {QStringLiteral("END"), f.footer}},
                   QStringLiteral("EXP_FMT"));
}

QString AccountingSettings::deleteFormat(int id)
{
    const QVariantMap p{{QStringLiteral("ID"), id}};
    // Departments are checked first. If departments 3 and 7 use the format, the message lists "3,
    // 7" and nothing is deleted; templates are checked only after that.
    const auto users = rows(QStringLiteral("select podr from bis where expfmt_uid = :ID order by podr"), p);
    if (!users.isEmpty()) {
        QStringList podr;
        for (const QStringList& r : users)
            podr << r[0];
        return QStringLiteral("Формат используется подразделениями %1: удаление невозможно.").arg(podr.join(QStringLiteral(", ")));
    }
    // A single row is enough to refuse, so the query stops at the first template.
    if (!rows(QStringLiteral("select first 1 pdoctemp_uid from pdoc_temp where expfmt_uid = :ID"), p).isEmpty())
        return QStringLiteral("У формата есть шаблоны документов: удалите сначала их.");
    return changed(QStringLiteral("delete from exp_fmt where expfmt_uid = :ID"), p, QStringLiteral("EXP_FMT"));
}

QString AccountingSettings::checkTemplate(const DocumentTemplateRow& t)
{
    // Type id 0 means no document was chosen, as when the editor's box has no selection.
    if (t.typeId == 0)
        return QStringLiteral("Выберите документ.");
    // The encoding must match one of the listed names exactly, case included.
    if (!encodings().contains(t.encoding))
        return QStringLiteral("Выберите кодировку CP866 или WIN1251.");
    // Excluding the record's own id lets a template be saved unchanged without counting as a
    // duplicate of itself for its format and type.
    const auto same = rows(QStringLiteral("select first 1 pdoctemp_uid from pdoc_temp where expfmt_uid = :F and pdoctype_uid = :T"
                                          " and pdoctemp_uid <> :ID"),
                           {{QStringLiteral("F"), t.formatId}, {QStringLiteral("T"), t.typeId}, {QStringLiteral("ID"), t.id}});
    if (!same.isEmpty())
        return QStringLiteral("У формата уже есть шаблон этого документа.");
    return QString();
}

QString AccountingSettings::addTemplate(DocumentTemplateRow& t)
{
    // The check works on a copy, so t keeps its id when the add is refused.
    DocumentTemplateRow fresh = t;
    fresh.id = 0; // a new record: every template of the format counts
    QString e = checkTemplate(fresh);
    if (!e.isEmpty())
        return e;
    const QString id = utils_.genid(QStringLiteral("GEN_PDOC_TEMP_ID"));
    if (id.isEmpty())
        return QStringLiteral("Не удалось получить код шаблона.");
    // The insert uses t's own fields; only the id comes from the generator.
    e = changed(QStringLiteral("insert into pdoc_temp (pdoctemp_uid, expfmt_uid, pdoctype_uid, tmplt, encp)"
                               " values (:ID, :F, :T, :TXT, :E)"),
                {{QStringLiteral("ID"), id.toInt()}, {QStringLiteral("F"), t.formatId}, {QStringLiteral("T"), t.typeId},
                 {QStringLiteral("TXT"), t.text}, {QStringLiteral("E"), t.encoding}},
                QStringLiteral("PDOC_TEMP"));
    if (e.isEmpty())
        t.id = id.toInt();
    return e;
}

QString AccountingSettings::saveTemplate(const DocumentTemplateRow& t)
{
    const QString e = checkTemplate(t);
    if (!e.isEmpty())
        return e;
    return changed(QStringLiteral("update pdoc_temp set pdoctype_uid = :T, tmplt = :TXT, encp = :E where pdoctemp_uid = :ID"),
                   {{QStringLiteral("ID"), t.id}, {QStringLiteral("T"), t.typeId}, {QStringLiteral("TXT"), t.text},
                    {QStringLiteral("E"), t.encoding}},
                   QStringLiteral("PDOC_TEMP"));
}

// Deleting a template has no dependency check.
QString AccountingSettings::deleteTemplate(int id)
{
    return changed(QStringLiteral("delete from pdoc_temp where pdoctemp_uid = :ID"), {{QStringLiteral("ID"), id}},
                   QStringLiteral("PDOC_TEMP"));
}

QString AccountingSettings::addType(DocumentType& t)
{
    if (t.name.trimmed().isEmpty())
        return QStringLiteral("Введите имя документа.");
    const QString id = utils_.genid(QStringLiteral("GEN_PDOC_TYPE_ID"));
    if (id.isEmpty())
        return QStringLiteral("Не удалось получить код документа.");
    const QString e = changed(QStringLiteral("insert into pdoc_type (pdoctype_uid, pdoctype_name) values (:ID, :NAME)"),
                              {{QStringLiteral("ID"), id.toInt()}, {QStringLiteral("NAME"), t.name}}, QStringLiteral("PDOC_TYPE"));
    if (e.isEmpty())
        t.id = id.toInt();
    return e;
}

QString AccountingSettings::saveType(const DocumentType& t)
{
    if (t.name.trimmed().isEmpty())
        return QStringLiteral("Введите имя документа.");
    return changed(QStringLiteral("update pdoc_type set pdoctype_name = :NAME where pdoctype_uid = :ID"),
                   {{QStringLiteral("ID"), t.id}, {QStringLiteral("NAME"), t.name}}, QStringLiteral("PDOC_TYPE"));
}

QString AccountingSettings::deleteType(int id)
{
    const QVariantMap p{{QStringLiteral("ID"), id}};
    // Templates are checked first, then suppliers' services; a single row in either refuses the
    // deletion.
    if (!rows(QStringLiteral("select first 1 pdoctemp_uid from pdoc_temp where pdoctype_uid = :ID"), p).isEmpty())
        return QStringLiteral("Документ используется в шаблонах форматов выгрузки: удаление невозможно.");
    if (!rows(QStringLiteral("select first 1 kod_srv from service where pdoctype_uid = :ID"), p).isEmpty())
        return QStringLiteral("Документ указан у поставщиков: удаление невозможно.");
    return changed(QStringLiteral("delete from pdoc_type where pdoctype_uid = :ID"), p, QStringLiteral("PDOC_TYPE"));
}

} // namespace kvp::exporting
