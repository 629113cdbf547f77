#include "exchange/reply_applier.h"
#include "exchange/received_scripts.h"
#include "exchange/table_columns.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "util/base64.h"
#include "util/log.h"
#include "util/text.h"
#include <QHash>
#include <pugixml.hpp>
#include "exchange/namespaces.h"

namespace kvp::exchange {

namespace {

QString text(const pugi::xml_node& n) { return QString::fromUtf8(n.text().get()); }

QString name(const pugi::xml_node& n) { return QString::fromUtf8(n.name()); }

// The first column of the first row of a table-shaped element.
QString firstValue(const pugi::xml_node& n)
{
    const pugi::xml_node wrapper = n.find_child([](const pugi::xml_node& c) { return c.type() == pugi::node_element; });
    const pugi::xml_node row = wrapper.find_child([](const pugi::xml_node& c) { return c.type() == pugi::node_element; });
    const pugi::xml_node col = row.find_child([](const pugi::xml_node& c) { return c.type() == pugi::node_element; });
    return text(col).trimmed();
}

QList<pugi::xml_node> elements(const pugi::xml_node& n)
{
    QList<pugi::xml_node> out;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            out << c;
    return out;
}

// Clients, addresses and accounts: their key becomes the central identifier.
QString ownKey(const QString& table)
{
    if (table == QLatin1String("IDNTF"))
        return QStringLiteral("CLNT_ID");
    if (table == QLatin1String("ADR"))
        return QStringLiteral("ADR_ID");
    if (table == QLatin1String("LS"))
        return QStringLiteral("LS_ID");
    return QString();
}

// A savepoint of the transaction around one record: on a database error everything the record's work
// did is undone, the error is logged with `prefix` and false is returned. The three statements are
// prepared once, since a batch runs them for every record.
class RowSavepoint {
public:
    explicit RowSavepoint(Transaction& tr)
        : set_(tr, QStringLiteral("SAVEPOINT KVP_ROW")), release_(tr, QStringLiteral("RELEASE SAVEPOINT KVP_ROW")),
          undo_(tr, QStringLiteral("ROLLBACK TO SAVEPOINT KVP_ROW"))
    {
    }
    template <typename F>
    bool run(Log& log, const QString& prefix, F&& work)
    {
        set_.execute();
        try {
            work();
            release_.execute();
            return true;
        } catch (const DbError& e) {
            log.writelog(prefix + e.message());
            undo_.execute();
            release_.execute();
            return false;
        }
    }

private:
    Query set_, release_, undo_;
};

} // namespace

ReplyApplier::ReplyApplier(Database& db, DbUtils& utils, Log& log) : db_(db), utils_(utils), log_(log) {}

const QStringList& ReplyApplier::replicatedTables()
{
    static const QStringList t = {
        // what the workstation sends and gets back
        QStringLiteral("IDNTF"), QStringLiteral("ADR"), QStringLiteral("LS"), QStringLiteral("FR"),
        QStringLiteral("ACQUIRING"), QStringLiteral("SMENA"), QStringLiteral("PAYMENTS"), QStringLiteral("PP"),
        QStringLiteral("COUNTERS"),
        // reference data of the server and the settings file
        QStringLiteral("OPERATOR"), QStringLiteral("BIS"), QStringLiteral("RS"), QStringLiteral("SRV_GRP"),
        QStringLiteral("SERVICE"), QStringLiteral("ORGN"), QStringLiteral("ORG_SRV"), QStringLiteral("FLDNM"),
        QStringLiteral("NSTR"), QStringLiteral("KOMIS_PODR"), QStringLiteral("PMNT_TMP"), QStringLiteral("CUSTOMER"),
        QStringLiteral("RSI"), QStringLiteral("RS_BARCODE"), QStringLiteral("EXP_FMT"), QStringLiteral("UPD_SQL")};
    return t;
}

bool ReplyApplier::keepsEmpty(const QString& column)
{
    return column == QLatin1String("IPMSK") || column == QLatin1String("NOM_AB") ||
           column == QLatin1String("PHONE_NUM") || column == QLatin1String("BARCD_NUM");
}

ReplyApplier::Outcome ReplyApplier::upd(const QString& reply)
{
    Outcome out;
    Transaction& tr = db_.main();
    try {
        pugi::xml_document doc;
        const QByteArray utf8 = reply.toUtf8();
        const pugi::xml_parse_result parsed =
            doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
        if (!parsed) {
            log_.writelog(QStringLiteral("Ошибка разбора ответа сервера: ") + QString::fromUtf8(parsed.description()));
            return out;
        }
        const pugi::xml_node resp = doc.child("response");
        if (!resp) {
            log_.writelog(QStringLiteral("Ошибка разбора ответа сервера: нет элемента response"));
            return out;
        }

        // error
        if (const pugi::xml_node e = resp.child("error")) {
            out.shape = Outcome::Shape::Error;
            log_.writelog(text(e));
            return out;
        }

        // command result
        if (const pugi::xml_node code = resp.child("code")) {
            out.shape = Outcome::Shape::Command;
            out.code = text(code).trimmed();
            out.txt = text(resp.child("txt"));
            out.cmd = text(resp.child("cmd")).trimmed();
            out.id = text(resp.child("id")).trimmed();
            if (out.code != QLatin1String("0")) {
                log_.writelog(QStringLiteral("Ответ с ошибкой ") + out.code + QStringLiteral(": ") + out.txt);
                return out;
            }
            if (out.cmd == QLatin1String("del_pmnt")) {
                log_.writelog(QStringLiteral("Подтверждено удаление платежа ") + out.id + QStringLiteral(", удаляем."));
                // the payment and its commission row, as a cancellation without a server deletes them
                Query q(tr, QStringLiteral("delete from payments where uid=:uid or "
                                           "uid in (select com_uid from payments where uid=:uid)"));
                q.setParam(QStringLiteral("uid"), out.id);
                q.execute();
                tr.commit();
                utils_.db_log(q, QStringLiteral("PAYMENTS"));
            } else if (out.cmd == QLatin1String("del_ls")) {
                log_.writelog(QStringLiteral("Подтверждено удаление л/с ") + out.id + QStringLiteral(", удаляем."));
                Query q(tr, QStringLiteral("delete from ls where ls_id=:ls_id or ext_id=:ls_id"));
                q.setParam(QStringLiteral("ls_id"), out.id);
                q.execute();
                tr.commit();
            } else if (out.cmd == QLatin1String("pmnt_recon")) {
                QStringList missing;
                const pugi::xml_node wrapper = resp.child("payments").find_child(
                    [](const pugi::xml_node& c) { return c.type() == pugi::node_element; });
                for (const pugi::xml_node& row : elements(wrapper)) {
                    const QList<pugi::xml_node> cols = elements(row);
                    if (!cols.isEmpty() && !text(cols.first()).trimmed().isEmpty())
                        missing << text(cols.first()).trimmed();
                }
                // what belongs to payments the server has not got goes again with them
                for (const char* sql : {
                         "update idntf set ext_id = null where clnt_id in (select clnt_id from payments where ext_id is null)",
                         "update adr set ext_id = null where clnt_id in (select clnt_id from payments where ext_id is null)",
                         "update ls set ext_id = null where ls_id in (select ls_id from payments where ext_id is null)",
                         "update fr set ext_id = null where fr_uid in (select fr_uid from payments where ext_id is null)",
                         "update acquiring set ext_id = null where id in (select acq_id from payments where ext_id is null)"}) {
                    Query q(tr, QString::fromUtf8(sql));
                    q.execute();
                }
                static const char* const perPayment[] = {
                    "update idntf set ext_id = null where clnt_id in (select clnt_id from payments where ext_id = :uid)",
                    "update adr set ext_id = null where clnt_id in (select clnt_id from payments where ext_id = :uid)",
                    "update ls set ext_id = null where ls_id in (select ls_id from payments where ext_id = :uid)",
                    "update fr set ext_id = null where fr_uid in (select fr_uid from payments where ext_id = :uid)",
                    "update acquiring set ext_id = null where id in (select acq_id from payments where ext_id = :uid)",
                    "update payments set ext_id = null where ext_id = :uid",
                    "update pp set ext_id = null where ext_id = :uid"};
                std::vector<std::unique_ptr<Query>> qs;
                for (const char* sql : perPayment)
                    qs.push_back(std::make_unique<Query>(tr, QString::fromUtf8(sql)));
                for (const QString& uid : missing)
                    for (auto& q : qs) {
                        q->setParam(QStringLiteral("uid"), uid);
                        q->execute();
                    }
                tr.commit();
                out.reconRows = static_cast<int>(missing.size());
            }
            return out;
        }

        // data
        out.shape = Outcome::Shape::Data;
        TableColumns meta(tr);
        for (const pugi::xml_node& child : elements(resp)) {
            const QString element = name(child).toLower();
            if (element == QLatin1String("maxuid") || element == QLatin1String("maxsuid") ||
                element == QLatin1String("maxfuid")) {
                const QString value = firstValue(child);
                if (value.isEmpty())
                    continue;
                const QString gen = element == QLatin1String("maxuid")    ? QStringLiteral("uid_gen")
                                    : element == QLatin1String("maxsuid") ? QStringLiteral("smena_nom_gen")
                                                                          : QStringLiteral("fr_uid_gen");
                bool ok = false;
                const qint64 floor = value.toLongLong(&ok);
                if (!ok) {
                    log_.writelog(QStringLiteral("Ответ сервера: значение ") + element + QStringLiteral(" не число: ") + value);
                    continue;
                }
                bool nextOk = false;
                const qint64 next = utils_.genid(gen).toLongLong(&nextOk);
                if (tr.active())
                    tr.commit();
                if (nextOk && next < floor)
                    utils_.setgen(gen, floor + 1);
                continue;
            }

            const QString table = element.toUpper();
            const pugi::xml_node wrapper =
                child.find_child([](const pugi::xml_node& c) { return c.type() == pugi::node_element; });
            const QList<pugi::xml_node> rows = elements(wrapper);
            if (rows.isEmpty())
                continue;
            if (!replicatedTables().contains(table) || !meta.hasTable(table)) {
                log_.writelog(QStringLiteral("Ответ сервера: таблица ") + element + QStringLiteral(" не принимается"));
                out.refused << element;
                continue;
            }
            QStringList cols;
            QString unknown;
            for (const pugi::xml_node& c : elements(rows.first())) {
                const TableColumns::Column* col = meta.column(table, name(c));
                if (!col) {
                    unknown = name(c);
                    break;
                }
                if (!cols.contains(col->name))
                    cols << col->name;
            }
            if (!unknown.isEmpty()) {
                log_.writelog(QStringLiteral("Ответ сервера: в таблице ") + element + QStringLiteral(" нет поля ") + unknown);
                out.refused << element;
                continue;
            }
            const QString key = ownKey(table);
            if (!key.isEmpty() && !cols.contains(QStringLiteral("EXT_ID")))
                cols << QStringLiteral("EXT_ID");
            if (!key.isEmpty() && !cols.contains(key)) {
                log_.writelog(QStringLiteral("Ответ сервера: в таблице ") + element + QStringLiteral(" нет поля ") + key);
                out.refused << element;
                continue;
            }
            const QString sql = QStringLiteral("update or insert into ") + table + QLatin1Char('(') +
                                cols.join(QStringLiteral(", ")) + QStringLiteral(") values (:") +
                                cols.join(QStringLiteral(", :")) + QLatin1Char(')');
            Query q(tr, sql);
            std::unique_ptr<Query> rekeyed;
            if (!key.isEmpty())
                rekeyed = std::make_unique<Query>(
                    tr, QStringLiteral("select (select count(*) from %1 where %2=:A), (select count(*) from %1 where %2=:B) "
                                       "from rdb$database").arg(table, key));

            for (const pugi::xml_node& row : rows) {
                QHash<QString, QString> values;
                for (const pugi::xml_node& c : elements(row))
                    values.insert(name(c).toUpper(), text(c));
                if (!key.isEmpty() && values.value(QStringLiteral("EXT_ID")).isEmpty())
                    values.insert(QStringLiteral("EXT_ID"), values.value(key));
                if (rekeyed) {
                    // a row this workstation has already renamed to its central key is not brought back
                    const QString k = values.value(key), ext = values.value(QStringLiteral("EXT_ID"));
                    if (k != ext) {
                        rekeyed->setParam(QStringLiteral("A"), k);
                        rekeyed->setParam(QStringLiteral("B"), ext);
                        rekeyed->open();
                        const bool gone = rekeyed->integer(0) == 0 && rekeyed->integer(1) > 0;
                        rekeyed->close();
                        if (gone)
                            continue;
                    }
                }
                for (const QString& col : cols) {
                    const QString v = values.value(col);
                    if (meta.column(table, col)->binaryBlob) {
                        if (v.isEmpty())
                            q.setParamNull(col);
                        else
                            q.setParamBytes(col, col == QLatin1String("LOGO") ? base64_decode(v) : v.toUtf8());
                    } else if (v.isEmpty()) {
                        if (keepsEmpty(col))
                            q.setParam(col, QString());
                        else
                            q.setParamNull(col);
                    } else {
                        q.setParam(col, numconv(v));
                    }
                }
                try {
                    if (table == QLatin1String("UPD_SQL"))
                        ReceivedScripts::makeRoom(tr, log_, values.value(QStringLiteral("ID")), values.value(QStringLiteral("SQL")));
                    q.execute();
                    ++out.rowsWritten;
                } catch (const DbError& e) {
                    log_.writelog(QStringLiteral("Запрос: \"") + sql + QStringLiteral("\" Ошибка: ") + e.message());
                    if (!e.message().contains(QLatin1String("UNIQUE")) ||
                        (table != QLatin1String("LS") && table != QLatin1String("ADR")))
                        continue;
                    auto v = [&](const char* c) {
                        const QString s = values.value(QString::fromLatin1(c));
                        return s;
                    };
                    QString dup;
                    if (table == QLatin1String("LS")) {
                        Query f(tr, QStringLiteral("select ls_id from ls where kod_srv=:kod_srv and nom_ab=:nom_ab and "
                                                   "phone_num=:phone_num and barcd_num=:barcd_num"));
                        f.setParam(QStringLiteral("kod_srv"), v("KOD_SRV"));
                        f.setParam(QStringLiteral("nom_ab"), v("NOM_AB"));
                        f.setParam(QStringLiteral("phone_num"), v("PHONE_NUM"));
                        f.setParam(QStringLiteral("barcd_num"), v("BARCD_NUM"));
                        f.open();
                        dup = f.eof() ? QString() : f.text(0);
                        f.close();
                        log_.writelog(QStringLiteral("Есть такой л/с с кодом ") + dup + QStringLiteral(", удалим его."));
                    } else {
                        Query f(tr, QStringLiteral("select adr_id from adr where code = :code and dom = :dom and "
                                                   "coalesce(korp, '') = :korp and coalesce(kv, '') = :kv and "
                                                   "clnt_id = :clnt_id and coalesce(bld, '') = :bld"));
                        f.setParam(QStringLiteral("code"), v("CODE"));
                        f.setParam(QStringLiteral("dom"), v("DOM"));
                        f.setParam(QStringLiteral("korp"), v("KORP"));
                        f.setParam(QStringLiteral("kv"), v("KV"));
                        f.setParam(QStringLiteral("clnt_id"), v("CLNT_ID"));
                        f.setParam(QStringLiteral("bld"), v("BLD"));
                        f.open();
                        dup = f.eof() ? QString() : f.text(0);
                        f.close();
                        log_.writelog(QStringLiteral("Есть такой адрес с кодом ") + dup + QStringLiteral(", удалим его."));
                    }
                    if (dup.isEmpty())
                        continue;
                    const QString newKey = values.value(key);
                    // the local duplicate goes, what referred to it follows the server's row; when the second
                    // attempt fails too, the duplicate stays as it was
                    RowSavepoint(tr).run(log_, QStringLiteral("Ошибка: "), [&] {
                        QStringList moves;
                        if (table == QLatin1String("LS"))
                            moves << QStringLiteral("update payments set ls_id=:new_id where ls_id=:old_id")
                                  << QStringLiteral("update counters set ls_id=:new_id where ls_id=:old_id")
                                  << QStringLiteral("delete from ls where ls_id = :old_id");
                        else
                            moves << QStringLiteral("update ls set adr_id=:new_id where adr_id=:old_id")
                                  << QStringLiteral("delete from adr where adr_id = :old_id");
                        for (const QString& m : moves) {
                            Query mq(tr, m);
                            if (mq.hasParam(QStringLiteral("new_id")))
                                mq.setParam(QStringLiteral("new_id"), newKey);
                            mq.setParam(QStringLiteral("old_id"), dup);
                            mq.execute();
                        }
                        log_.writelog(QStringLiteral("Повторим добавление"));
                        q.execute();
                        ++out.rowsWritten;
                    });
                }
            }
            tr.commit();
        }
    } catch (const DbError& e) {
        tr.rollback();
        log_.writelog(QStringLiteral("Ошибка применения ответа сервера: ") + e.message());
    } catch (const std::exception& e) {
        tr.rollback();
        log_.writelog(QStringLiteral("Ошибка применения ответа сервера: ") + QString::fromUtf8(e.what()));
    }
    return out;
}

void ReplyApplier::updextid()
{
    struct Step {
        const char* table;
        const char* key;
        const char* width;      // the key column's type
        bool inPlace;           // the row takes its new key in place (else a copy replaces it)
        QStringList moves;      // statements moving references from :old_id to :new_id
    };
    const Step steps[] = {
        {"IDNTF", "CLNT_ID", "VARCHAR(8)", false,
         {QStringLiteral("update adr set clnt_id=:new_id where clnt_id=:old_id"),
          QStringLiteral("update ls set clnt_id=:new_id where clnt_id=:old_id"),
          QStringLiteral("update payments set clnt_id=:new_id where clnt_id=:old_id")}},
        {"ADR", "ADR_ID", "VARCHAR(16)", true,
         {QStringLiteral("update ls set adr_id=:new_id where adr_id=:old_id")}},
        {"LS", "LS_ID", "VARCHAR(16)", true,
         {QStringLiteral("update payments set ls_id=:new_id where ls_id=:old_id"),
          QStringLiteral("update counters set ls_id=:new_id where ls_id=:old_id")}},
    };
    Transaction& tr = db_.main();
    for (const Step& s : steps) {
        const QString table = QString::fromLatin1(s.table), key = QString::fromLatin1(s.key);
        const QString width = QString::fromLatin1(s.width);
        try {
            // Each record moves whole or not at all: its delete of a row already holding the new key, the
            // row under the new key, the references and, for a copy, the old row's delete. The same
            // statements serve the block (":old_id" and ":new_id" are its variables) and a record at a time
            // (parameters).
            // A client is copied: the copy's EMP_DOC takes the new key too. An address or an account takes
            // its new key in place: a copy beside the old row would meet it in the table's unique key (an
            // address without a client, whatever column were set aside).
            QString move;
            if (s.inPlace) {
                move = QStringLiteral("update %1 set %2=:new_id where %2=:old_id").arg(table, key);
            } else {
                TableColumns meta(tr);
                QStringList rest;
                for (const QString& c : meta.names(table))
                    if (c != key && c != QLatin1String("EMP_DOC"))
                        rest << c;
                move = QStringLiteral("insert into IDNTF (CLNT_ID, EMP_DOC, %1) select cast(:new_id as VARCHAR(8)), "
                                      "cast(:new_id as VARCHAR(8)), %1 from IDNTF where CLNT_ID=:old_id")
                           .arg(rest.join(QStringLiteral(", ")));
            }
            const QString delNewSql = QStringLiteral("delete from %1 where %2=:new_id").arg(table, key);
            const QString delOldSql = QStringLiteral("delete from %1 where %2=:old_id").arg(table, key);

            // The whole table in one block on the server: a record that fails is undone by its own block's
            // savepoint and handed back, and then done again a record at a time for its logged error.
            QString body = delNewSql + QStringLiteral(";\n") + move + QStringLiteral(";\n");
            for (const QString& m : s.moves)
                body += m + QStringLiteral(";\n");
            if (!s.inPlace)
                body += delOldSql + QStringLiteral(";\n");
            const QString block =
                QStringLiteral("execute block returns (old_id %1, new_id %1) as\n"
                               "begin\n"
                               "for select %2, ext_id from %3 where ext_id is not null and %2 <> ext_id into :old_id, :new_id do\n"
                               "begin\n%4"
                               "when any do suspend;\n"
                               "end\n"
                               "end")
                    .arg(width, key.toLower(), table.toLower(), body);
            QList<std::pair<QString, QString>> failed;
            {
                Query q(tr);
                q.setPsql(block);
                for (q.open(); !q.eof(); q.next())
                    failed.append({q.text(0), q.text(1)});
                q.close();
            }
            if (failed.isEmpty()) {
                tr.commit();
                continue;
            }

            Query delNew(tr, delNewSql);
            Query moveRow(tr, move);
            std::vector<std::unique_ptr<Query>> moves;
            for (const QString& m : s.moves)
                moves.push_back(std::make_unique<Query>(tr, m));
            Query delOld(tr, delOldSql);
            RowSavepoint savepoint(tr);
            for (const auto& [oldId, newId] : failed) {
                savepoint.run(log_, QStringLiteral("Ошибка замены кода ") + oldId + QStringLiteral(" на ") + newId +
                                          QStringLiteral(" в ") + table + QStringLiteral(": "),
                              [&] {
                                delNew.setParam(QStringLiteral("new_id"), newId);
                                delNew.execute();
                                moveRow.setParam(QStringLiteral("new_id"), newId);
                                moveRow.setParam(QStringLiteral("old_id"), oldId);
                                moveRow.execute();
                                for (auto& m : moves) {
                                    m->setParam(QStringLiteral("new_id"), newId);
                                    m->setParam(QStringLiteral("old_id"), oldId);
                                    m->execute();
                                }
                                if (!s.inPlace) {
                                    delOld.setParam(QStringLiteral("old_id"), oldId);
                                    delOld.execute();
                                }
                            });
            }
            tr.commit();
        } catch (const DbError& e) {
            tr.rollback();
            log_.writelog(QStringLiteral("Ошибка замены кодов ") + table + QStringLiteral(": ") + e.message());
        }
    }
}

} // namespace kvp::exchange
