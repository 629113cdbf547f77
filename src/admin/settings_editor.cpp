/*
 * Reads and writes the NSTR settings table, whose rows are name and value pairs. settings() is the
 * fixed list that drives both the window's controls and the save order. save first normalizes and
 * checks every listed value, and writes only if all of them pass. It then stores all of them with
 * one reused update-or-insert statement, journals the write and commits. load returns every NSTR
 * row, including names that are not in the list.
 */
#include "admin/settings_editor.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/field_check.h"
#include "db/query.h"
#include "util/text.h"
#include "util/user_dialogs.h"
#include <QRegularExpression>
#include "admin/namespaces.h"

namespace kvp::admin {

const std::vector<SettingsEditor::Setting>& SettingsEditor::settings()
{
    static const std::vector<Setting> all = {
        {"chk_hdr", "Заголовок чека ", false, true},
        {"cacc", "Корр. счет банка отпр.", false, true},
        {"bikbnk", "БИК банка отпр.", false, true},
        {"def_cit", "Нас. пункт по умолчанию", false, false},
        {"id_sum", "Мин. сумма для идентиф.", false, true},
        {"defokato", "Код региона (нас. пункта)", false, true},
        {"serkv", "Серия квитанций ", false, false},
        {"bpa_name", "Название БПА", false, false},
        {"bpa_adr", "Адрес БПА ", false, false},
        {"bnk_nm", "Наимен. банка отпр.", false, true},
        {"bnk_inn", "ИНН банка отпр.", false, true},
        {"bnk_kpp", "КПП банка отпр.", false, true},
        {"bnk_okat", "ОКАТО банка отпр.", false, true},
        {"cntval", "Мин. разница показ., руб.", false, true},
        // these three act and cannot be set anywhere else: shown
        {"limit", "Запретить выгрузку кассирам", true, true},
        {"add", "Разрешить кассирам добавлять поставщиков", true, true},
        {"change", "Расчет сдачи", false, true},
        {"extexp", "Печатать номер абонента и показания счетчиков по умолчанию", true, true},
        {"scheck", "Не печатать в чеке данные плательщика и реквизиты получателя", true, false},
        {"ident", "Всегда выбирать клиента, адрес, КБК и ОКАТО из справочников", true, false},
        {"delprn", "Отложенная печать при потоковом вводе", true, false},
        {"sfio", "Сокращать ФИО при импорте", true, true},
        {"fiochk", "Не печатать на чеках ФИО и адрес", true, true},
        {"centpko", "Централизованная выгрузка ПКО", true, true},
        {"noper", "Не печатать на чеках период оплаты", true, true},
        {"pmntedt", "Запретить редактирование платежей кассирам", true, true},
        {"repprn", "Запретить повторную печать чеков", true, true},
        {"noret", "Запретить возврат при повторной печати чеков", true, true},
        {"mansrch", "Поиск клиентов и адресов по нажатию кнопки", true, true},
        {"nosotr", "Не использовать признак клиента \"сотрудник банка\"", true, true},
        {"empcnt", "Заполнять нулями показания счетчиков если они не заполнены", true, true},
        {"nofio", "Не использовать ФИО и адрес в работе", true, true},
        {"namedcnt", "Не выводить счетчики без названия", true, true},
        {"noclose", "Не закрывать автоматически смену", true, true},
        {"cmtondel", "Требовать комментарий кассира при отмене платежа", true, true},
        {"pkochk", "Печатать ПКО на чеках", true, true},
        {"extexp2", "Расширенная выгрузка реестров", true, true},
    };
    return all;
}

// With the first box off, the result is "0" whatever the second box says; both boxes on gives "2"
// and the first alone gives "1".
QString SettingsEditor::change(bool afterEntry, bool afterReceipt)
{
    if (!afterEntry)
        return QStringLiteral("0");
    return afterReceipt ? QStringLiteral("2") : QStringLiteral("1");
}

std::pair<bool, bool> SettingsEditor::changeBoxes(const QString& v)
{
    // This is the inverse of change: "2" gives (true, true), "1" gives (true, false), and any
    // other value gives both false.
    return {v == QLatin1String("1") || v == QLatin1String("2"), v == QLatin1String("2")};
}

SettingsEditor::SettingsEditor(Database& db, DbUtils& utils, UserDialogs& dialogs) : db_(db), utils_(utils), dialogs_(dialogs) {}

QMap<QString, QString> SettingsEditor::load()
{
    QMap<QString, QString> out;
    // The read is committed at once, so the main transaction is not left open.
    Query q(db_.main(), QStringLiteral("SELECT NM,VL FROM NSTR"));
    for (q.open(); !q.eof(); q.next())
        out.insert(q.text(0), q.text(1));
    q.close();
    db_.main().commit();
    return out;
}

bool SettingsEditor::save(const QMap<QString, QString>& values)
{
    // every value checked before anything is written
    QMap<QString, QString> stored;
    for (const Setting& s : settings()) {
        const QString name = QString::fromLatin1(s.name);
        QString v = values.value(name);
        if (s.flag) {
            // Any flag value other than "1", an absent one included, is stored as "0".
            v = v == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
        } else if (name == QLatin1String("change")) {
            if (v != QLatin1String("1") && v != QLatin1String("2"))
                v = QStringLiteral("0");
        } else if (name == QLatin1String("cntval") || name == QLatin1String("id_sum")) {
            // a number with either separator, stored as typed with a point ("100", "2.5")
            v = numconv(v.trimmed());
            // The pattern takes an optional minus, digits and an optional fraction: "-2.5" passes
            // and "2." fails. An empty value passes and is stored empty.
            static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
            if (!v.isEmpty() && !number.match(v).hasMatch()) {
                dialogs_.message(QStringLiteral("Неверное значение в поле \"%1\"").arg(QString::fromUtf8(s.caption).trimmed()),
                                 QString(), UserDialogs::Icon::Warning);
                return false;
            }
        } else if (const QString e = FieldCheck::text(QString::fromUtf8(s.caption).trimmed(), v, 1000); !e.isEmpty()) {
            dialogs_.message(e, QString(), UserDialogs::Icon::Warning);
            return false;
        }
        stored.insert(name, v);
    }
    Transaction& tr = db_.main();
    try {
        // The row is matched on NM, so an existing setting is updated and a missing one is
        // inserted, in the order of settings().
        Query q(tr, QStringLiteral("update or insert into NSTR (NM, VL) values (:NM, :VL) matching (NM)  "));
        QString journal;
        for (const Setting& s : settings()) {
            const QString name = QString::fromLatin1(s.name);
            q.setParam(QStringLiteral("NM"), name);
            q.setParam(QStringLiteral("VL"), stored.value(name));
            q.execute();
        }
        utils_.db_log(q, QStringLiteral("NSTR")); // the last row's values; commits all at once
        // The commit runs only if the transaction is still active after journaling, so it is not
        // committed twice.
        if (tr.active())
            tr.commit();
    } catch (const DbError& e) {
        // Rolling back drops every row written so far, so a failure midway stores nothing.
        tr.rollback();
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    return true;
}

} // namespace kvp::admin
