/*
 * Holds the value picker's query and acts on it. run reloads the RowSetModel in parts with the
 * stored parameters plus :FLT, the upper-cased filter. The first column's name picks the
 * behaviour: address filtering, the KBK and OKATO directory panel, and which table Delete removes
 * from. Changes go through execute, which binds, runs and commits a statement, journals it when a
 * journal is set, then reloads the list.
 */
#include "widgets/value_picker_logic.h"
#include "db/field_check.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "widgets/change_rights.h"
#include "util/user_dialogs.h"
#include <QRegularExpression>
#include "widgets/namespaces.h"

namespace kvp::widgets {

ValuePickerLogic::ValuePickerLogic(Transaction& tr, QString sql, QVariantMap params)
    : tr_(tr), sql_(std::move(sql)), params_(std::move(params))
{
}

// Only Cyrillic а to я are raised, by subtracting 0x20 (а 0x0430 becomes А 0x0410); every other
// character, Latin included, is kept.
QString ValuePickerLogic::upper(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() >= 0x0430 && c.unicode() <= 0x044F)
            c = QChar(c.unicode() - 0x20);
    return out;
}

QString ValuePickerLogic::firstColumn() const
{
    const QStringList c = model_.columnNames();
    // The name is compared upper-cased, so the alias's case does not matter; an empty model gives
    // an empty name.
    return c.isEmpty() ? QString() : c.first().toUpper();
}

void ValuePickerLogic::run()
{
    // Working on a copy keeps FLT out of the stored parameters.
    QVariantMap p = params_;
    p.insert(QStringLiteral("FLT"), upper(filter_));
    model_.loadInParts(tr_, sql_, p, kChunk);
}

void ValuePickerLogic::open()
{
    filter_.clear();
    run();
}

void ValuePickerLogic::setFilter(const QString& text, const QString& dom, const QString& kv)
{
    filter_ = text;
    const QString first = firstColumn();
    // An ID list is never refiltered; the text is only kept for filter().
    if (first == QLatin1String("ID"))
        return;
    if (first == QLatin1String("ADR_ID")) {
        // An address list waits for a house. Once a house is given, the house and flat stay in
        // params_ for every later run.
        if (dom.isEmpty())
            return;
        params_.insert(QStringLiteral("DOM"), dom);
        params_.insert(QStringLiteral("KV"), kv);
    }
    run();
}

ValuePickerLogic::Directory ValuePickerLogic::directory() const
{
    const QString first = firstColumn();
    if (first == QLatin1String("KBK"))
        return Directory::Kbk;
    if (first == QLatin1String("OKATO"))
        return Directory::Okato;
    return Directory::None;
}

bool ValuePickerLogic::execute(const QString& sql, const QVariantMap& params, const QString& table,
                               UserDialogs& dialogs)
{
    try {
        Query q(tr_, sql);
        DbUtils::bindMap(q, params);
        q.execute();
        // The change is committed before it is journalled, and a failure rolls the transaction
        // back and returns false.
        tr_.commit();
        if (journal)
            journal->db_log(q, table);
    } catch (const DbError& e) {
        tr_.rollback();
        dialogs.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    // Reloading happens after the commit, so a reload error is shown but the result stays true.
    try {
        run();
    } catch (const DbError& e) {
        dialogs.message(e.userText(), QString(), UserDialogs::Icon::Error);
    }
    return true;
}

bool ValuePickerLogic::addDirectoryRow(UserDialogs& dialogs, const QString& code, const QString& text1,
                                       const QString& text2)
{
    const Directory dir = directory();
    if (dir == Directory::None)
        return false;
    const int digits = dir == Directory::Kbk ? 20 : 11;
    const QString c = code.trimmed();
    // The whole trimmed code must be exactly 20 digits for KBK or 11 for OKATO; e.g. a 19-digit
    // KBK is refused.
    if (!QRegularExpression(QStringLiteral("^\\d{%1}$").arg(digits)).match(c).hasMatch()) {
        dialogs.message(dir == Directory::Kbk ? QStringLiteral("Код КБК должен состоять из 20 цифр.")
                                              : QStringLiteral("Код ОКАТО должен состоять из 11 цифр."),
                        QString(), UserDialogs::Icon::Warning);
        return false;
    }
    if (dir == Directory::Kbk) {
        if (!dialogs.askYesNo(QStringLiteral("Добавить КБК в справочник?")))
            return false;
        // Counting first lets the user decline to replace an existing code; UPDATE OR INSERT then
        // replaces it in place.
        Query exists(tr_, QStringLiteral("SELECT COUNT(*) FROM KBK WHERE KBK=:KBK"));
        exists.setParam(QStringLiteral("KBK"), c);
        exists.open();
        const bool found = exists.integer(0) > 0;
        exists.close();
        if (found && !dialogs.askYesNo(QStringLiteral("Данный КБК уже существует в справочнике, заменить?")))
            return false;
        return execute(QStringLiteral("UPDATE OR INSERT INTO KBK (KBK,PRIM1,SOCR) VALUES (:KBK,:PRIM1,:SOCR)"),
                       {{QStringLiteral("KBK"), c}, {QStringLiteral("PRIM1"), text1}, {QStringLiteral("SOCR"), text2}},
                       QStringLiteral("KBK"), dialogs);
    }
    // OKATO has no existence check: the plain INSERT goes straight to execute, which shows any
    // database error.
    if (!dialogs.askYesNo(QStringLiteral("Добавить ОКАТО в справочник?")))
        return false;
    return execute(QStringLiteral("INSERT INTO OKATO2 (OKATO,SOCR,NAME) VALUES (:OKATO,:SOCR,:NAME)"),
                   {{QStringLiteral("OKATO"), c}, {QStringLiteral("SOCR"), text1}, {QStringLiteral("NAME"), text2}},
                   QStringLiteral("OKATO2"), dialogs);
}

bool ValuePickerLogic::deleteRow(UserDialogs& dialogs, int row)
{
    if (row < 0 || row >= model_.rows())
        return false;
    const QString first = firstColumn();
    QString sql, table;
    // The first column's name chooses the table; any other list has no Delete.
    if (first == QLatin1String("CLNT_ID"))
        sql = QStringLiteral("DELETE FROM IDNTF WHERE CLNT_ID=:UID"), table = QStringLiteral("IDNTF");
    else if (first == QLatin1String("KBK"))
        sql = QStringLiteral("DELETE FROM KBK WHERE KBK=:UID"), table = QStringLiteral("KBK");
    else if (first == QLatin1String("OKATO"))
        sql = QStringLiteral("DELETE FROM OKATO2 WHERE OKATO=:UID"), table = QStringLiteral("OKATO2");
    else
        return false;
    // Only an administrator may delete. The check comes after the table is chosen, so other lists
    // return without a message.
    if (!ChangeRights::administrator()) {
        dialogs.message(QString::fromUtf8(ChangeRights::kAdminOnly), QString(), UserDialogs::Icon::Warning);
        return false;
    }
    // The key is the row's first-column text, bound as :UID.
    const QString key = model_.text(row, 0);
    QString used;
    try {
        used = reference_use(tr_, table, key);
    } catch (const DbError& e) {
        dialogs.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    // A non-empty answer is put into the refusal message and blocks the delete.
    if (!used.isEmpty()) {
        dialogs.message(QStringLiteral("Запись нельзя удалить: на нее ссылаются ") + used + QLatin1Char('.'), QString(),
                        UserDialogs::Icon::Warning);
        return false;
    }
    if (!dialogs.askYesNo(QStringLiteral("Удалить запись ") + key + QStringLiteral("?")))
        return false;
    return execute(sql, {{QStringLiteral("UID"), key}}, table, dialogs);
}

} // namespace kvp::widgets
