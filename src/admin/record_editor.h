#pragma once
#include "widgets/table_metadata.h"
#include <QMap>
#include <QString>
#include <QVariantList>
#include "admin/namespaces.h"

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class UserDialogs;
}

namespace kvp::admin {

using widgets::ColumnMeta;
using widgets::TableMetadata;

// One row of a table described in IFVIEW, viewed, added, copied, edited or deleted ("Операции с записью").
// The values are the controls' texts by column: a check box "1" or "0", a date "DD.MM.YYYY" (empty: none),
// a month row twelve "0"/"1". Only the columns with a control and without RO are written; the key and
// every value are bound, never pasted. A change is asked about first, then executed, journalled and
// committed at once, so no lock is held while the question waits.
class RecordEditor {
public:
    RecordEditor(Database& db, DbUtils& utils, UserDialogs& dialogs, TableMetadata meta, QString mode,
                 QVariantList keys);

    static constexpr const char* kChanged = "Запись изменена или удалена на другом рабочем месте.";

    const TableMetadata& metadata() const { return meta_; }
    QString mode() const { return mode_; }
    bool readOnly() const { return mode_ == QLatin1String("view") || mode_ == QLatin1String("del"); }
    // A key column is typed only in a new row or a copy.
    bool editable(const ColumnMeta& c) const;

    // The controls' starting texts (empty in mode "new"); throws DbError; kChanged when the row is gone.
    QMap<QString, QString> load();
    // The text of the referenced row named by `key` (empty when there is none).
    QString referenceText(const ColumnMeta& c, const QString& key);
    // The value picker's statement for a reference: key and text of the referenced table, filtered by
    // the start of the text (:FLT) in any case, in the order of the text in capitals.
    static QString pickerSql(const ColumnMeta& c);

    enum class Result { Done, Cancelled, Refused };
    // Saves ("edit"), inserts ("new", "copy") or deletes ("del"): a bad value, a row in use or a
    // database error is told and nothing is written (the window keeps its values).
    Result apply(const QMap<QString, QString>& values);
    // The key values of the row written (an inserted row's from the database).
    QVariantList keys() const { return keys_; }

    // Rows that use the row being deleted, as "адреса (2), лицевые счета (1)"; empty when none.
    QString usedBy();

private:
    QString rowCondition(QVariantMap* params) const;
    bool bindValue(Query& q, int index, const ColumnMeta& c, const QString& text);
    Result run(const QString& sql, const QVariantMap& keyParams, const std::vector<const ColumnMeta*>& columns,
               const QMap<QString, QString>& values, bool insert);

    Database& db_;
    DbUtils& utils_;
    UserDialogs& dialogs_;
    TableMetadata meta_;
    QString mode_;
    QVariantList keys_;
};

} // namespace kvp::admin
