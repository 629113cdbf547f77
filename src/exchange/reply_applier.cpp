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

pugi::xml_node firstElement(const pugi::xml_node& n)
{
    return n.find_child([](const pugi::xml_node& c) { return c.type() == pugi::node_element; });
}

// The first column of the first row of a table-shaped element.
QString firstValue(const pugi::xml_node& n) { return text(firstElement(firstElement(firstElement(n)))).trimmed(); }

// The first column of the statement's first row, or an empty text.
QString firstText(Query& q)
{
    q.open();
    const QString v = q.eof() ? QString() : q.text(0);
    q.close();
    return v;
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

bool ReplyApplier::keptHere(const QString& table, const QString& column)
{
    // A cashier's open shift and its opening date belong to the database they were opened in: another
    // database's row (the server's user list, a settings file) would take the shift from under her, and
    // her visits and her shift close would then find none.
    return table == QLatin1String("OPERATOR") &&
           (column == QLatin1String("SMENA_NOM") || column == QLatin1String("OPENDATE"));
}

ReplyApplier::Outcome ReplyApplier::upd(const QString& reply)
{
    Outcome out;
    Transaction& tr = db_.main();
    try {
        pugi::xml_document doc;
        const pugi::xml_node resp = parsedResponse(doc, reply);
        if (!resp)
            return out;
        if (const pugi::xml_node e = resp.child("error")) {
            out.shape = Outcome::Shape::Error;
            log_.writelog(text(e));
        } else if (resp.child("code")) {
            applyCommand(resp, out);
        } else {
            applyData(resp, out);
        }
    } catch (const DbError& e) {
        tr.rollback();
        out.error = e.message();
        log_.writelog(QStringLiteral("Ошибка применения ответа сервера: ") + e.message());
    } catch (const std::exception& e) {
        tr.rollback();
        log_.writelog(QStringLiteral("Ошибка применения ответа сервера: ") + QString::fromUtf8(e.what()));
    }
    return out;
}

ReplyApplier::Outcome ReplyApplier::updWhole(const QString& reply)
{
    Transaction& tr = db_.main();
    if (tr.active())
        tr.commit();
    whole_ = true;
    Outcome out = upd(reply);
    whole_ = false;
    if (!out.error.isEmpty()) {
        out.rowsWritten = 0;
        out.rowsByTable.clear();
    } else if (tr.active()) {
        try {
            tr.commit();
        } catch (const DbError& e) {
            tr.rollback();
            out.error = e.message();
            out.rowsWritten = 0;
            out.rowsByTable.clear();
        }
    }
    return out;
}

// The reply parsed into `doc`: its "response" element, or a null node with the reason logged.
pugi::xml_node ReplyApplier::parsedResponse(pugi::xml_document& doc, const QString& reply)
{
    const QByteArray utf8 = reply.toUtf8();
    const pugi::xml_parse_result parsed =
        doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        log_.writelog(QStringLiteral("Ошибка разбора ответа сервера: ") + QString::fromUtf8(parsed.description()));
        return {};
    }
    const pugi::xml_node resp = doc.child("response");
    if (!resp)
        log_.writelog(QStringLiteral("Ошибка разбора ответа сервера: нет элемента response"));
    return resp;
}

// A command result: a confirmed command is carried out here.
void ReplyApplier::applyCommand(const pugi::xml_node& resp, Outcome& out)
{
    out.shape = Outcome::Shape::Command;
    out.code = text(resp.child("code")).trimmed();
    out.txt = text(resp.child("txt"));
    out.cmd = text(resp.child("cmd")).trimmed();
    out.id = text(resp.child("id")).trimmed();
    if (out.code != QLatin1String("0")) {
        log_.writelog(QStringLiteral("Ответ с ошибкой ") + out.code + QStringLiteral(": ") + out.txt);
        return;
    }
    if (out.cmd == QLatin1String("del_pmnt"))
        deletePayment(out.id);
    else if (out.cmd == QLatin1String("del_ls"))
        deleteAccount(out.id);
    else if (out.cmd == QLatin1String("pmnt_recon"))
        out.reconRows = reconcile(resp);
}

void ReplyApplier::deletePayment(const QString& uid)
{
    Transaction& tr = db_.main();
    log_.writelog(QStringLiteral("Подтверждено удаление платежа ") + uid + QStringLiteral(", удаляем."));
    // the payment and its commission row, as a cancellation without a server deletes them
    Query q(tr, QStringLiteral("delete from payments where uid=:uid or "
                               "uid in (select com_uid from payments where uid=:uid)"));
    q.setParam(QStringLiteral("uid"), uid);
    q.execute();
    tr.commit();
    utils_.db_log(q, QStringLiteral("PAYMENTS"));
}

void ReplyApplier::deleteAccount(const QString& lsId)
{
    Transaction& tr = db_.main();
    log_.writelog(QStringLiteral("Подтверждено удаление л/с ") + lsId + QStringLiteral(", удаляем."));
    Query q(tr, QStringLiteral("delete from ls where ls_id=:ls_id or ext_id=:ls_id"));
    q.setParam(QStringLiteral("ls_id"), lsId);
    q.execute();
    tr.commit();
}

// A reconciliation: the payments the server lacks, and what belongs to them, are marked unsent; returns
// how many payments it lacks.
int ReplyApplier::reconcile(const pugi::xml_node& resp)
{
    Transaction& tr = db_.main();
    QStringList missing;
    for (const pugi::xml_node& row : elements(firstElement(resp.child("payments")))) {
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
    return static_cast<int>(missing.size());
}

// A data reply: the generator floors and the tables' rows, each table committed on its own.
void ReplyApplier::applyData(const pugi::xml_node& resp, Outcome& out)
{
    out.shape = Outcome::Shape::Data;
    TableColumns meta(db_.main());
    for (const pugi::xml_node& child : elements(resp)) {
        const QString element = name(child).toLower();
        if (element == QLatin1String("maxuid") || element == QLatin1String("maxsuid") ||
            element == QLatin1String("maxfuid"))
            raiseGenerator(element, firstValue(child));
        else
            applyTable(meta, element, child, out);
    }
}

// A generator is raised above the server's floor, never lowered.
void ReplyApplier::raiseGenerator(const QString& element, const QString& value)
{
    if (value.isEmpty())
        return;
    const QString gen = element == QLatin1String("maxuid")    ? QStringLiteral("uid_gen")
                        : element == QLatin1String("maxsuid") ? QStringLiteral("smena_nom_gen")
                                                              : QStringLiteral("fr_uid_gen");
    bool ok = false;
    const qint64 floor = value.toLongLong(&ok);
    if (!ok) {
        log_.writelog(QStringLiteral("Ответ сервера: значение ") + element + QStringLiteral(" не число: ") + value);
        return;
    }
    bool nextOk = false;
    const qint64 next = utils_.genid(gen).toLongLong(&nextOk);
    Transaction& tr = db_.main();
    if (tr.active())
        tr.commit();
    if (nextOk && next < floor)
        utils_.setgen(gen, floor + 1);
}

// One table's rows, written by one statement.
struct ReplyApplier::TableWrite {
    TableWrite(Transaction& tr, TableColumns& columns, const QString& tableName, const QString& keyName,
               const QStringList& names)
        : meta(columns), table(tableName), key(keyName), cols(names),
          sql(QStringLiteral("update or insert into ") + table + QLatin1Char('(') + cols.join(QStringLiteral(", ")) +
              QStringLiteral(") values (:") + cols.join(QStringLiteral(", :")) + QLatin1Char(')')),
          q(tr, sql)
    {
        if (!key.isEmpty())
            rekeyed = std::make_unique<Query>(
                tr, QStringLiteral("select (select count(*) from %1 where %2=:A), (select count(*) from %1 where %2=:B) "
                                   "from rdb$database").arg(table, key));
    }
    TableColumns& meta;
    const QString table;
    const QString key;     // the own key of a table whose rows are renamed to central keys, else empty
    const QStringList cols;
    const QString sql;
    Query q;
    std::unique_ptr<Query> rekeyed; // the rows under the key and under EXT_ID
};

// One table of a data reply: its rows written and committed; a table or a column the database does not
// replicate refuses the whole element.
void ReplyApplier::applyTable(TableColumns& meta, const QString& element, const pugi::xml_node& child, Outcome& out)
{
    const QString table = element.toUpper();
    const QList<pugi::xml_node> rows = elements(firstElement(child));
    if (rows.isEmpty())
        return;
    if (!replicatedTables().contains(table) || !meta.hasTable(table)) {
        log_.writelog(QStringLiteral("Ответ сервера: таблица ") + element + QStringLiteral(" не принимается"));
        out.refused << element;
        return;
    }
    const std::optional<QStringList> cols = acceptedColumns(meta, element, rows.first(), out);
    if (!cols) {
        out.refused << element;
        return;
    }
    Transaction& tr = db_.main();
    TableWrite w(tr, meta, table, ownKey(table), *cols);
    for (const pugi::xml_node& row : rows)
        writeRow(w, row, out);
    if (!whole_)
        tr.commit();
}

// The columns the first row names, as the table spells them, with EXT_ID for a table with its own key;
// nothing (and the reason logged) when the table lacks one of them or its own key.
std::optional<QStringList> ReplyApplier::acceptedColumns(TableColumns& meta, const QString& element,
                                                         const pugi::xml_node& firstRow, Outcome& out)
{
    const QString table = element.toUpper();
    QStringList cols;
    for (const pugi::xml_node& c : elements(firstRow)) {
        const TableColumns::Column* col = meta.column(table, name(c));
        if (!col && whole_) {
            log_.writelog(QStringLiteral("В таблице ") + element + QStringLiteral(" нет поля ") + name(c) +
                          QStringLiteral(", пропущено"));
            out.refused << element + QLatin1Char('.') + name(c);
            continue;
        }
        if (!col) {
            log_.writelog(QStringLiteral("Ответ сервера: в таблице ") + element + QStringLiteral(" нет поля ") +
                          name(c));
            return std::nullopt;
        }
        if (keptHere(table, col->name))
            continue;
        if (!cols.contains(col->name))
            cols << col->name;
    }
    const QString key = ownKey(table);
    if (!key.isEmpty() && !cols.contains(QStringLiteral("EXT_ID")))
        cols << QStringLiteral("EXT_ID");
    if (!key.isEmpty() && !cols.contains(key)) {
        log_.writelog(QStringLiteral("Ответ сервера: в таблице ") + element + QStringLiteral(" нет поля ") + key);
        return std::nullopt;
    }
    return cols;
}

void ReplyApplier::writeRow(TableWrite& w, const pugi::xml_node& row, Outcome& out)
{
    QHash<QString, QString> values;
    for (const pugi::xml_node& c : elements(row))
        values.insert(name(c).toUpper(), text(c));
    if (!w.key.isEmpty() && values.value(QStringLiteral("EXT_ID")).isEmpty())
        values.insert(QStringLiteral("EXT_ID"), values.value(w.key));
    if (alreadyRenamed(w, values))
        return;
    bindRow(w, values);
    try {
        if (w.table == QLatin1String("UPD_SQL"))
            ReceivedScripts::makeRoom(db_.main(), log_, values.value(QStringLiteral("ID")), values.value(QStringLiteral("SQL")));
        w.q.execute();
        ++out.rowsWritten;
        ++out.rowsByTable[w.table.toLower()];
    } catch (const DbError& e) {
        log_.writelog(QStringLiteral("Запрос: \"") + w.sql + QStringLiteral("\" Ошибка: ") + e.message());
        if (whole_)
            throw;
        if (e.message().contains(QLatin1String("UNIQUE")) &&
            (w.table == QLatin1String("LS") || w.table == QLatin1String("ADR")))
            replaceDuplicate(w, values, out);
    }
}

// A row this workstation has already renamed to its central key is not brought back.
bool ReplyApplier::alreadyRenamed(TableWrite& w, const QHash<QString, QString>& values)
{
    if (!w.rekeyed)
        return false;
    const QString k = values.value(w.key), ext = values.value(QStringLiteral("EXT_ID"));
    if (k == ext)
        return false;
    w.rekeyed->setParam(QStringLiteral("A"), k);
    w.rekeyed->setParam(QStringLiteral("B"), ext);
    w.rekeyed->open();
    const bool gone = w.rekeyed->integer(0) == 0 && w.rekeyed->integer(1) > 0;
    w.rekeyed->close();
    return gone;
}

void ReplyApplier::bindRow(TableWrite& w, const QHash<QString, QString>& values)
{
    for (const QString& col : w.cols) {
        const QString v = values.value(col);
        if (w.meta.column(w.table, col)->binaryBlob) {
            if (v.isEmpty())
                w.q.setParamNull(col);
            else
                w.q.setParamBytes(col, col == QLatin1String("LOGO") ? base64_decode(v) : v.toUtf8());
        } else if (v.isEmpty()) {
            if (keepsEmpty(col))
                w.q.setParam(col, QString());
            else
                w.q.setParamNull(col);
        } else {
            w.q.setParam(col, numconv(v));
        }
    }
}

// An account or address the server sends under another key than an equal local row: the local duplicate
// goes, what referred to it follows the server's row, and the row is written again; when the second
// attempt fails too, the duplicate stays as it was.
void ReplyApplier::replaceDuplicate(TableWrite& w, const QHash<QString, QString>& values, Outcome& out)
{
    const QString dup = w.table == QLatin1String("LS") ? duplicateAccount(values) : duplicateAddress(values);
    if (dup.isEmpty())
        return;
    const QString newKey = values.value(w.key);
    Transaction& tr = db_.main();
    RowSavepoint(tr).run(log_, QStringLiteral("Ошибка: "), [&] {
        QStringList moves;
        if (w.table == QLatin1String("LS"))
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
        w.q.execute();
        ++out.rowsWritten;
    });
}

// The local account with the row's service, account number, phone and bar code.
QString ReplyApplier::duplicateAccount(const QHash<QString, QString>& values)
{
    Query f(db_.main(), QStringLiteral("select ls_id from ls where kod_srv=:kod_srv and nom_ab=:nom_ab and "
                                       "phone_num=:phone_num and barcd_num=:barcd_num"));
    for (const char* c : {"KOD_SRV", "NOM_AB", "PHONE_NUM", "BARCD_NUM"})
        f.setParam(QString::fromLatin1(c).toLower(), values.value(QString::fromLatin1(c)));
    const QString dup = firstText(f);
    log_.writelog(QStringLiteral("Есть такой л/с с кодом ") + dup + QStringLiteral(", удалим его."));
    return dup;
}

// The local address with the row's street code, house, block, flat, client and building.
QString ReplyApplier::duplicateAddress(const QHash<QString, QString>& values)
{
    Query f(db_.main(), QStringLiteral("select adr_id from adr where code = :code and dom = :dom and "
                                       "coalesce(korp, '') = :korp and coalesce(kv, '') = :kv and "
                                       "clnt_id = :clnt_id and coalesce(bld, '') = :bld"));
    for (const char* c : {"CODE", "DOM", "KORP", "KV", "CLNT_ID", "BLD"})
        f.setParam(QString::fromLatin1(c).toLower(), values.value(QString::fromLatin1(c)));
    const QString dup = firstText(f);
    log_.writelog(QStringLiteral("Есть такой адрес с кодом ") + dup + QStringLiteral(", удалим его."));
    return dup;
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
