/*
 * Edits one table row described by TableMetadata; mode ("new", "copy", "edit", "view", "del")
 * decides what editable, load and apply do. load reads the row by its key values; apply builds a
 * DELETE, an INSERT or an UPDATE from the writable columns and passes it to run. run binds each
 * typed text through bindValue, asks the user, executes and journals. rowCondition gives the key
 * WHERE shared by load, DELETE and UPDATE, with keys_ as its values; an insert replaces keys_ with
 * the keys the database returns. Every read ends with a commit or a rollback of the main
 * transaction.
 */
#include "admin/record_editor.h"
#include "admin/table_browser.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/field_check.h"
#include "db/query.h"
#include "util/text.h"
#include "util/user_dialogs.h"
#include "widgets/change_rights.h"
#include <QRegularExpression>
#include "admin/namespaces.h"

namespace kvp::admin {

namespace {
// Quotes a table or column name the way the table browser does.
QString q(const QString& name) { return TableBrowser::quoted(name); }
// The warning for a rejected value, naming the column's caption.
QString bad(const ColumnMeta& c) { return QStringLiteral("Неверное значение в поле \"%1\"").arg(c.caption); }
} // namespace

RecordEditor::RecordEditor(Database& db, DbUtils& utils, UserDialogs& dialogs, TableMetadata meta, QString mode,
                           QVariantList keys)
    : db_(db), utils_(utils), dialogs_(dialogs), meta_(std::move(meta)), mode_(std::move(mode)), keys_(std::move(keys))
{
}

bool RecordEditor::editable(const ColumnMeta& c) const
{
    if (readOnly() || !c.writable())
        return false;
    // Any writable non-key column may be typed in; a key column only when a row is being inserted.
    return !c.key || mode_ == QLatin1String("new") || mode_ == QLatin1String("copy");
}

QString RecordEditor::rowCondition(QVariantMap* params) const
{
    QStringList parts;
    const auto keys = meta_.keys();
    // One condition per key column, matched to keys_ by position. A missing or null value gives IS
    // NULL, since "= NULL" never matches. Example: keys ID and YEAR with keys_ {5} give "(ID =
    // :K0) AND (YEAR IS NULL)" with K0 = 5. A table without keys gives an empty string, which
    // callers treat as no row.
    for (size_t i = 0; i < keys.size(); ++i) {
        const QVariant v = static_cast<int>(i) < keys_.size() ? keys_[static_cast<int>(i)] : QVariant();
        if (v.isNull() || !v.isValid()) {
            parts << QLatin1Char('(') + q(keys[i].field) + QStringLiteral(" IS NULL)");
        } else {
            const QString name = QStringLiteral("K%1").arg(i);
            parts << QLatin1Char('(') + q(keys[i].field) + QStringLiteral(" = :") + name + QLatin1Char(')');
            params->insert(name, v);
        }
    }
    return parts.join(QStringLiteral(" AND "));
}

QMap<QString, QString> RecordEditor::load()
{
    QMap<QString, QString> out;
    // A new row has nothing to read, and neither has a table without metadata.
    if (mode_ == QLatin1String("new") || meta_.empty())
        return out;
    QStringList columns;
    for (const ColumnMeta& c : meta_.columns())
        columns << q(c.field);
    QVariantMap params;
    const QString where = rowCondition(&params);
    if (where.isEmpty())
        return out;
    Query r(db_.main(), QStringLiteral("SELECT ") + columns.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + q(meta_.table()) +
                            QStringLiteral(" WHERE ") + where);
    DbUtils::bindMap(r, params);
    r.open();
    // The transaction is ended before kChanged is thrown, so a missing row leaves no transaction
    // open.
    if (r.eof()) {
        r.close();
        db_.main().commit();
        throw DbError(QString::fromUtf8(kChanged));
    }
    int i = 0;
    for (const ColumnMeta& c : meta_.columns()) {
        QString text;
        if (c.isCheck()) {
            const QString v = r.text(i).trimmed();
            // A check column reads as "1" for "1" or "True" in any case, and as "0" for anything
            // else.
            text = v == QLatin1String("1") || v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ? QStringLiteral("1")
                                                                                                           : QStringLiteral("0");
        } else if (r.fieldInfo(i).isNumeric() && !r.isNull(i)) {
            text = r.text(i); // "12,5": the comma the cashier types
        } else {
            text = r.text(i);
        }
        out.insert(c.field, text);
        ++i;
    }
    r.close();
    db_.main().commit();
    return out;
}

QString RecordEditor::referenceText(const ColumnMeta& c, const QString& key)
{
    // No reference or an empty key gives an empty text without a query.
    if (!c.hasReference() || key.isEmpty())
        return QString();
    try {
        Query r(db_.main(), QStringLiteral("SELECT ") + q(c.refField) + QStringLiteral(" FROM ") + q(c.refTable) +
                                QStringLiteral(" WHERE ") + q(c.refKey) + QStringLiteral(" = :KEY"));
        r.setParam(QStringLiteral("KEY"), key);
        r.open();
        const QString t = r.eof() ? QString() : r.text(0);
        r.close();
        db_.main().commit();
        return t;
    } catch (const DbError&) {
        db_.main().rollback();
        return QString();
    }
}

QString RecordEditor::pickerSql(const ColumnMeta& c)
{
    // any case: the picker sends the typed text in capitals, the names are stored as typed
    const QString upper = QStringLiteral("UPPER(") + q(c.refField) + QLatin1Char(')');
    // The key comes first and the text second, the two columns the picker reads.
    return QStringLiteral("SELECT ") + q(c.refKey) + QLatin1Char(',') + q(c.refField) + QStringLiteral(" FROM ") + q(c.refTable) +
           QStringLiteral(" WHERE ") + upper + QStringLiteral(" STARTING WITH UPPER(:FLT) ORDER BY ") + upper;
}

bool RecordEditor::bindValue(Query& r, int index, const ColumnMeta& c, const QString& typed)
{
    const FieldInfo& p = r.paramInfo(index);
    const QString text = c.isBlob() ? typed : typed;
    if (c.isCheck()) {
        // Anything but "1" binds "0".
        r.bind(index, text == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0"));
        return true;
    }
    if (c.isMonths()) {
        // Twelve characters; each that is not '1' becomes '0', and a short text is padded.
        // Example: "1a1" binds "101000000000".
        QString m = text.left(12);
        for (QChar& ch : m)
            if (ch != QLatin1Char('1'))
                ch = QLatin1Char('0');
        r.bind(index, m.leftJustified(12, QLatin1Char('0')));
        return true;
    }
    if (p.isDate() || c.isDate()) {
        // An empty text or ".." binds NULL; any other text must parse as dd.MM.yyyy, or the column
        // is refused with a warning.
        if (text.trimmed().isEmpty() || text.trimmed() == QLatin1String("..")) {
            r.bindNull(index);
            return true;
        }
        const QDate d = QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy"));
        if (!d.isValid()) {
            dialogs_.message(bad(c), QString(), UserDialogs::Icon::Warning);
            return false;
        }
        r.bind(index, d);
        return true;
    }
    // Also taken for any parameter that is neither text nor blob.
    if (p.isNumeric() || p.isFloating() || (!p.isText() && !p.isBlob())) {
        const QString t = numconv(text.trimmed());
        if (t.isEmpty()) {
            r.bindNull(index); // a key left empty is drawn by the table's trigger
            return true;
        }
        static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
        static const QRegularExpression integer(QStringLiteral("^-?\\d+$"));
        // A parameter with scale 0 that is not floating accepts only whole numbers. Example:
        // "12.5" is refused there, "-3" is bound; any text longer than 19 characters is refused.
        const bool whole = p.scale == 0 && !p.isFloating();
        if (!(whole ? integer : number).match(t).hasMatch() || t.size() > 19) {
            dialogs_.message(bad(c), QString(), UserDialogs::Icon::Warning);
            return false;
        }
        r.bind(index, t);
        return true;
    }
    // text: a key or a reference left empty is NULL (a key then comes from the trigger), any other text as typed
    if (text.isEmpty() && (c.key || c.hasReference())) {
        r.bindNull(index);
        return true;
    }
    // The length limit is the parameter's length for text, 0 otherwise.
    const QString err = FieldCheck::text(c.caption, text, p.isText() ? p.length : 0);
    if (!err.isEmpty()) {
        dialogs_.message(err, QString(), UserDialogs::Icon::Warning);
        return false;
    }
    r.bind(index, text);
    return true;
}

QString RecordEditor::usedBy()
{
    // Only the first key value is checked; without keys nothing is reported as using the row.
    if (keys_.isEmpty())
        return QString();
    const QString used = widgets::reference_use(db_.main(), meta_.table(), keys_.first());
    db_.main().commit();
    return used;
}

RecordEditor::Result RecordEditor::run(const QString& sql, const QVariantMap& keyParams,
                                       const std::vector<const ColumnMeta*>& columns, const QMap<QString, QString>& values,
                                       bool insert)
{
    Transaction& tr = db_.main();
    try {
        Query w(tr, sql);
        std::vector<int> masked;
        for (size_t i = 0; i < columns.size(); ++i) {
            // The first refused value ends the statement; bindValue has already shown why.
            if (!bindValue(w, static_cast<int>(i), *columns[i], values.value(columns[i]->field))) {
                tr.rollback();
                return Result::Refused;
            }
            if (columns[i]->masked)
                masked.push_back(static_cast<int>(i));
        }
        // Key values are set after the column values and are never asked about.
        for (auto it = keyParams.cbegin(); it != keyParams.cend(); ++it)
            w.setParam(it.key(), it.value());
        const QString question = mode_ == QLatin1String("del") ? QStringLiteral("Удалить запись?") : QStringLiteral("Внести изменение в таблицу?");
        // The question comes only after every value has passed, and a "no" rolls back with nothing
        // written.
        if (!dialogs_.askYesNo(question)) {
            tr.rollback();
            return Result::Cancelled;
        }
        w.execute();
        // An UPDATE or DELETE that touched no row means the row changed or vanished elsewhere.
        if (!insert && w.rowsAffected() == 0) {
            tr.rollback();
            dialogs_.message(QString::fromUtf8(kChanged), QString(), UserDialogs::Icon::Warning);
            return Result::Refused;
        }
        // The RETURNING values, one per key column in order, become keys_, so keys() names the
        // inserted row.
        if (insert && !meta_.keys().empty()) {
            QVariantList k;
            for (int i = 0; i < static_cast<int>(meta_.keys().size()); ++i)
                k << w.value(i);
            keys_ = k;
        }
        utils_.db_log(w, meta_.table(), masked); // commits the change with its journal row
        // Commits only when db_log left the transaction open.
        if (tr.active())
            tr.commit();
        return Result::Done;
    } catch (const DbError& e) {
        // Any database error is rolled back and shown, and the window keeps its values.
        tr.rollback();
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return Result::Refused;
    }
}

RecordEditor::Result RecordEditor::apply(const QMap<QString, QString>& values)
{
    if (meta_.empty() || mode_ == QLatin1String("view"))
        return Result::Cancelled;
    const QString table = q(meta_.table());
    // A row that other rows still use is refused before anything is asked.
    if (mode_ == QLatin1String("del")) {
        QString used;
        try {
            used = usedBy();
        } catch (const DbError& e) {
            db_.main().rollback();
            dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
            return Result::Refused;
        }
        if (!used.isEmpty()) {
            dialogs_.message(QStringLiteral("Запись нельзя удалить: на нее ссылаются ") + used + QLatin1Char('.'), QString(),
                             UserDialogs::Icon::Warning);
            return Result::Refused;
        }
        QVariantMap params;
        const QString where = rowCondition(&params);
        if (where.isEmpty())
            return Result::Refused;
        // A delete binds no columns, only the key values.
        return run(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + where, params, {}, values, false);
    }
    std::vector<const ColumnMeta*> columns;
    const bool insert = mode_ == QLatin1String("new") || mode_ == QLatin1String("copy");
    // An insert writes the key columns too; an update writes only the writable non-key columns.
    for (const ColumnMeta& c : meta_.columns())
        if (c.writable() && (insert || !c.key))
            columns.push_back(&c);
    if (columns.empty())
        return Result::Cancelled;
    QStringList names, marks, sets;
    // Placeholder :V<i> belongs to columns[i], and run binds index i into it.
    for (size_t i = 0; i < columns.size(); ++i) {
        names << q(columns[i]->field);
        marks << QStringLiteral(":V%1").arg(i);
        sets << q(columns[i]->field) + QStringLiteral(" = :V%1").arg(i);
    }
    if (insert) {
        QStringList keys;
        for (const ColumnMeta& k : meta_.keys())
            keys << q(k.field);
        QString sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + names.join(QLatin1Char(',')) +
                      QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        // RETURNING is added only for tables with keys, and only then does run read key values
        // back.
        if (!keys.isEmpty())
            sql += QStringLiteral(" RETURNING ") + keys.join(QLatin1Char(','));
        return run(sql, {}, columns, values, true);
    }
    QVariantMap params;
    const QString where = rowCondition(&params);
    if (where.isEmpty())
        return Result::Refused;
    return run(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + sets.join(QLatin1Char(',')) + QStringLiteral(" WHERE ") + where,
               params, columns, values, false);
}

} // namespace kvp::admin
