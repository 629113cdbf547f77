/*
 * Loads a payments XML file from another site into this database in one transaction. Its sections
 * (clients, addresses, accounts, receipts, card transactions, shifts, payments, details, meters)
 * run in a fixed order, so later sections can translate the sender's keys through local keys
 * settled by earlier ones. Sender-to-local key pairs live in per-section maps for the load and in
 * the xfer_keys table across loads; prefetch reads the known pairs in batches before a section's
 * rows. Each row goes through write, which builds and caches one update-or-insert statement per
 * row shape. A database error rolls the whole file back, and the per-load caches are cleared
 * afterwards.
 */
#include "exchange/payments_load.h"
#include "exchange/table_columns.h"
#include "exchange/transfer_files.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "util/log.h"
#include "util/text.h"
#include <pugixml.hpp>
#include <algorithm>
#include "exchange/namespaces.h"

namespace kvp::exchange {

namespace {

// Converts a tag as it is; the tags in steps are already lower case.
QString lower(const char* s) { return QString::fromUtf8(s); }

// CR LF whatever the reader made of the line ends.
QString crlf(QString s)
{
    // CR LF is first reduced to LF so that existing pairs are not doubled: "a\r\nb\nc" becomes
    // "a\r\nb\r\nc".
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return s;
}

} // namespace

// A row of a section: its elements in file order, names in upper case.
struct PaymentsLoad::Row {
    // cols keeps file order and repeated names; values keeps the last text for each name.
    QList<std::pair<QString, QString>> cols;
    QHash<QString, QString> values;
    explicit Row(const pugi::xml_node& item)
    {
        for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) {
                const QString name = QString::fromUtf8(c.name()).toUpper();
                const QString text = QString::fromUtf8(c.text().get());
                cols.append({name, text});
                values.insert(name, text);
            }
    }
    // Trimmed lookup; a missing element reads as an empty string.
    QString operator[](const char* name) const { return values.value(QString::fromLatin1(name)).trimmed(); }
};

PaymentsLoad::PaymentsLoad(WorkingState& ws, Database& db, DbUtils& utils, Log& log)
    : ws_(ws), db_(db), utils_(utils), log_(log)
{
}

PaymentsLoad::~PaymentsLoad() = default;

QString PaymentsLoad::Result::summary() const
{
    if (!ok)
        return QStringLiteral("Платежи не загружены: ") + error;
    QString text = QStringLiteral("Загружено платежей: ") + QString::number(loaded) +
                   QStringLiteral(", пропущено (уже есть): ") + QString::number(skipped);
    if (waiting)
        text += QStringLiteral(", ожидают отправки на сервер: ") + QString::number(waiting);
    return text + QLatin1Char('.');
}

// Fails early, logging the error and writing nothing, when the file cannot be read, is not
// well-formed or has no data root. Otherwise the whole document is loaded in one transaction on
// the main connection and committed. On a DbError the transaction is rolled back and the error
// names the section and sender key being processed, or gives the lock-conflict text.
PaymentsLoad::Result PaymentsLoad::load(const QString& path)
{
    Result r;
    const QByteArray bytes = TransferFiles::readXml(path, &r.error);
    pugi::xml_document doc;
    if (r.error.isEmpty()) {
        const pugi::xml_parse_result parsed = doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                                                              pugi::parse_default, pugi::encoding_utf8);
        if (!parsed)
            r.error = QStringLiteral("файл повреждён (") + QString::fromUtf8(parsed.description()) + QLatin1Char(')');
        else if (!doc.child("data"))
            r.error = QStringLiteral("это не файл платежей");
    }
    if (!r.error.isEmpty()) {
        log_.writelog(QStringLiteral("Ошибка загрузки платежей ") + r.error);
        return r;
    }
    lines_.clear();
    Transaction& tr = db_.main();
    try {
        // Commits pending work first, so a rollback below undoes only this load.
        if (tr.active())
            tr.commit();
        meta_ = std::make_unique<TableColumns>(tr);
        loadDocument(doc.child("data"), r);
        tr.commit();
        r.ok = true;
    } catch (const DbError& e) {
        tr.rollback();
        r = Result{};
        // section_ and senderKey_ were last set by the row being processed, so they locate the
        // failure in the file.
        r.error = e.lockConflict() ? e.userText()
                                   : QStringLiteral("раздел ") + section_ + QStringLiteral(", ключ ") + senderKey_ +
                                         QStringLiteral(": ") + e.message();
        note(QStringLiteral("Ошибка загрузки платежей ") + r.error);
    }
    // The log gets one block per load, written whether the load succeeded or failed.
    log_.writelines(lines_);
    lines_.clear();
    queries_.clear();
    shapes_.clear();
    knownKeys_.clear();
    present_.clear();
    keyBlocks_.clear();
    meta_.reset();
    return r;
}

// Runs the sections in a fixed order, whatever their order in the file: clients before the
// addresses and accounts that refer to them, and accounts, receipts, card transactions and shifts
// before the payments, details and meters that look them up. Sections missing from the file are
// skipped.
void PaymentsLoad::loadDocument(const pugi::xml_node& data, Result& r)
{
    // the sender's department: that of its payments (a file without payments has nothing else to load)
    podr_ = QString::fromUtf8(data.child("payments").child("item").child("PODR").text().get()).trimmed();
    struct Step {
        const char* tag;
        const char* start;
    };
    static const Step steps[] = {
        {"idntf", "Начинаем обновлять клиентов"},         {"adr", "Начинаем обновлять адреса"},
        {"ls", "Начинаем обновлять л/с"},                 {"fr", "Начинаем обновлять чек"},
        {"acquiring", "Начинаем обновлять данные эквайринга"}, {"smena", "Начинаем обновлять смену"},
        {"payments", "Начинаем обновлять платежи"},       {"pp", "Начинаем обновлять платежки"},
        {"counters", "Начинаем обновлять счетчики"}};
    for (const Step& step : steps) {
        const pugi::xml_node s = data.child(step.tag);
        if (!s)
            continue;
        note(QString::fromUtf8(step.start));
        section_ = lower(step.tag);
        prefetch(s, section_);
        const QString tag = section_;
        // A tag not matched in the branches below is counters, the last entry of steps.
        if (tag == QLatin1String("idntf"))
            clients(s);
        else if (tag == QLatin1String("adr"))
            addresses(s);
        else if (tag == QLatin1String("ls"))
            accounts(s);
        else if (tag == QLatin1String("fr"))
            byOwnKey(s, QStringLiteral("FR"), QStringLiteral("FR_UID"), QStringLiteral("fr_uid_gen"),
                     "Обновлены данные чека ");
        else if (tag == QLatin1String("acquiring"))
            byOwnKey(s, QStringLiteral("ACQUIRING"), QStringLiteral("ID"), QStringLiteral("GEN_ACQUIRING_ID"),
                     "Обновлены данные транзакции по пласт. картам ");
        else if (tag == QLatin1String("smena"))
            byOwnKey(s, QStringLiteral("SMENA"), QStringLiteral("SMENA_NOM"), QStringLiteral("smena_nom_gen"),
                     "Обновлены данные смены ");
        else if (tag == QLatin1String("payments"))
            payments(s, r);
        else if (tag == QLatin1String("pp"))
            details(s);
        else
            meters(s);
    }
}

// --- helpers

QString PaymentsLoad::first(const QString& sql, const QStringList& params)
{
    // One prepared statement per SQL text; the params are bound in order, and the result is the
    // first column of the first row, trimmed. An empty result means no row.
    auto& q = queries_[sql];
    if (!q)
        q = std::make_unique<Query>(db_.main(), sql);
    for (int i = 0; i < params.size(); ++i)
        q->bind(i, params[i]);
    q->open();
    const QString v = q->eof() ? QString() : q->text(0).trimmed();
    q->close();
    return v;
}

// Returns the local key an earlier load mapped to this sender key for the table and department:
// from knownKeys_ (filled by prefetch and remember), else from xfer_keys. A prefetched empty value
// means no mapping and is returned without a query.
QString PaymentsLoad::known(const QString& table, const QString& podr, const QString& senderKey)
{
    if (senderKey.isEmpty())
        return QString();
    const auto k = knownKeys_.constFind(table + QLatin1Char('\x1f') + podr + QLatin1Char('\x1f') + senderKey);
    if (k != knownKeys_.constEnd())
        return k.value();
    const QString local = first(QStringLiteral("select loc_key from xfer_keys where tbl=? and podr=? and snd_key=?"),
                                {table, podr, senderKey});
    return local;
}

// Saves the pair in xfer_keys with update or insert, and in knownKeys_ so that known answers
// without a query for the rest of the load. A pair with either key empty is not saved.
void PaymentsLoad::remember(const QString& table, const QString& podr, const QString& senderKey, const QString& localKey)
{
    if (senderKey.isEmpty() || localKey.isEmpty())
        return;
    const QString sql = QStringLiteral("update or insert into xfer_keys (tbl, podr, snd_key, loc_key) values (?, ?, ?, ?)");
    auto& q = queries_[sql];
    if (!q)
        q = std::make_unique<Query>(db_.main(), sql);
    q->bind(0, table);
    q->bind(1, podr);
    q->bind(2, senderKey);
    q->bind(3, localKey);
    q->execute();
    knownKeys_.insert(table + QLatin1Char('\x1f') + podr + QLatin1Char('\x1f') + senderKey, localKey);
}

// `table` and `key` are the program's own names.
bool PaymentsLoad::exists(const QString& table, const QString& key, const QString& value)
{
    // An empty local key is never a row, so "no mapping" and "mapping to a missing row" lead
    // callers down the same path.
    if (value.isEmpty())
        return false;
    const QString at = table.toUpper() + QLatin1Char('\x1f') + value;
    // present_ holds the answers of prefetch's join and the rows write stored; a cached false is
    // returned without asking the database.
    const auto p = present_.constFind(at);
    if (p != present_.constEnd())
        return p.value();
    return !first(QStringLiteral("select 1 from ") + table + QStringLiteral(" where ") + key + QStringLiteral("=?"), {value})
                .isEmpty();
}

// The sender keys of a section that earlier loads settled, read in batches before its rows: each row
// then finds its local key, and whether that row is still here, without a statement of its own.
void PaymentsLoad::prefetch(const pugi::xml_node& s, const QString& tag)
{
    struct Keyed {
        const char* tag;
        const char* table;
        const char* key;
        const char* column; // the sender key's element
        bool ownPodr;       // the row's own PODR, else the file's department
    };
    // ownPodr: receipts, card transactions, shifts and payments are looked up under each row's own
    // PODR; clients, addresses and accounts under the file's department podr_.
    static const Keyed keyed[] = {
        {"idntf", "IDNTF", "CLNT_ID", "CLNT_ID", false}, {"adr", "ADR", "ADR_ID", "ADR_ID", false},
        {"ls", "LS", "LS_ID", "LS_ID", false},           {"fr", "FR", "FR_UID", "FR_UID", true},
        {"acquiring", "ACQUIRING", "ID", "ID", true},    {"smena", "SMENA", "SMENA_NOM", "SMENA_NOM", true},
        {"payments", "PAYMENTS", "UID", "UID", true},
    };
    const Keyed* k = nullptr;
    for (const Keyed& e : keyed)
        if (tag == QLatin1String(e.tag))
            k = &e;
    if (!k)
        return;
    const QString table = QString::fromLatin1(k->table);
    QHash<QString, QStringList> byPodr;
    for (pugi::xml_node item = s.child("item"); item; item = item.next_sibling("item")) {
        const QString podr = k->ownPodr ? QString::fromUtf8(item.child("PODR").text().get()).trimmed() : podr_;
        QStringList& keys = byPodr[podr];
        const QString key = QString::fromUtf8(item.child(k->column).text().get()).trimmed();
        if (!key.isEmpty())
            keys << key;
        // A payment's COM_UID is also a sender payment key, so it is fetched with the others.
        if (tag == QLatin1String("payments")) {
            const QString com = QString::fromUtf8(item.child("COM_UID").text().get()).trimmed();
            if (!com.isEmpty())
                keys << com;
        }
    }
    constexpr int kBatch = 128;
    // Builds "?, ?, …, ?" with 128 marks for the IN list.
    QString marks;
    for (int i = 0; i < kBatch; ++i)
        marks += i ? QStringLiteral(", ?") : QStringLiteral("?");
    // `table` and its key are the program's own names
    const QString sql = QStringLiteral("select x.snd_key, x.loc_key, t.") + QString::fromLatin1(k->key) +
                        QStringLiteral(" from xfer_keys x left join ") + table + QStringLiteral(" t on t.") +
                        QString::fromLatin1(k->key) + QStringLiteral(" = x.loc_key where x.tbl=? and x.podr=? and x.snd_key in (") +
                        marks + QLatin1Char(')');
    auto& q = queries_[sql];
    if (!q)
        q = std::make_unique<Query>(db_.main(), sql);
    // One pass per department, because xfer_keys is looked up by table and department.
    for (auto it = byPodr.constBegin(); it != byPodr.constEnd(); ++it) {
        const QString prefix = table + QLatin1Char('\x1f') + it.key() + QLatin1Char('\x1f');
        const QStringList& keys = it.value();
        for (qsizetype at = 0; at < keys.size(); at += kBatch) {
            q->bind(0, table);
            q->bind(1, it.key());
            for (int i = 0; i < kBatch; ++i)
                q->bind(2 + i, keys[std::min(at + i, keys.size() - 1)]); // the last batch repeats its last key
            // Entries are first set to empty, so keys that xfer_keys does not hold read as "no
            // mapping" without another query; the rows found below overwrite them.
            for (qsizetype i = at; i < std::min(at + kBatch, keys.size()); ++i)
                knownKeys_.insert(prefix + keys[i], QString()); // settled by no earlier load
            q->open();
            for (; !q->eof(); q->next()) {
                const QString local = q->text(1).trimmed();
                knownKeys_.insert(prefix + q->text(0).trimmed(), local);
                // Whether the joined key column is NULL tells whether the mapped local row still
                // exists.
                present_.insert(table + QLatin1Char('\x1f') + local, !q->isNull(2));
            }
            q->close();
        }
    }
}

QString PaymentsLoad::newKey(const QString& generator)
{
    // keys taken from the generator a block at a time: a load of thousands of rows asks for them a few
    // hundred times, and the block's unused rest is a gap in the keys, as a rolled back insert leaves
    constexpr int kBlock = 64;
    KeyBlock& b = keyBlocks_[generator];
    // When the block is used up, gen_id advances the generator by 64 and returns its new value,
    // which is the block's last key.
    if (b.next > b.last) {
        // the program's own generator names, prepared once per load
        const QString k = first(QStringLiteral("select gen_id(\"") + generator + QStringLiteral("\", ") +
                                    QString::number(kBlock) + QStringLiteral(") from rdb$database"),
                                {});
        bool ok = false;
        b.last = k.toLongLong(&ok);
        if (!ok)
            throw DbError(QStringLiteral("не удалось получить ключ ") + generator);
        // Example: gen_id returns 640, so keys 577..640 are handed out one by one.
        b.next = b.last - kBlock + 1;
    }
    return QString::number(b.next++);
}

void PaymentsLoad::note(const QString& line) { lines_ << line; }

// Log line format: the text, the local key, then the sender's key in parentheses.
void PaymentsLoad::logRow(const char* text, const QString& local, const QString& sender)
{
    note(QString::fromUtf8(text) + local + QStringLiteral(" (") + sender + QLatin1Char(')'));
}

// How rows of one shape are written: the statement, and for each of its parameters where the value comes
// from (a key column `set` gives, or an element of the row) and how an element's text becomes the value.
struct PaymentsLoad::Shape {
    // Set takes the value from set by name. Number passes the text through numconv. Lines converts
    // line ends to CR LF. KeepEmpty binds '' for an empty element, and Text binds the text as it
    // is. element indexes row.cols.
    enum class Kind { Set, Text, KeepEmpty, Lines, Number };
    struct Param {
        Kind kind;
        QString name; // the set's column
        int element;  // the row's element
    };
    std::unique_ptr<Query> q;
    QList<Param> params;
};

// One row: the key columns `set` as given, the row's other elements that the table has as columns (the
// rest skipped and logged once), update or insert on the table's key. Rows of the same table, key columns
// and elements share one prepared statement.
void PaymentsLoad::write(const QString& table, const QString& keyColumn, const QHash<QString, QString>& set,
                         const Row& row, const QStringList& skip)
{
    QStringList setNames = set.keys();
    setNames.sort();
    // The cache key joins the table, key column, sorted set names, skip list and element names in
    // file order. Example: client rows with elements FIO,INN and INN,FIO get different statements.
    QString id = table + QLatin1Char('|') + keyColumn + QLatin1Char('|') + setNames.join(QLatin1Char(',')) + QLatin1Char('|') +
                 skip.join(QLatin1Char(',')) + QLatin1Char('|');
    for (const auto& c : row.cols)
        id += c.first + QLatin1Char(',');
    auto& shape = shapes_[id];
    if (!shape) {
        shape = std::make_unique<Shape>();
        QStringList cols = setNames;
        for (const QString& name : setNames)
            shape->params.append({Shape::Kind::Set, name, -1});
        const bool clients = table == QLatin1String("IDNTF");
        const bool addresses = table == QLatin1String("ADR");
        for (int i = 0; i < row.cols.size(); ++i) {
            const QString& name = row.cols[i].first;
            // Set columns and skipped elements are never taken from the row, and a repeated
            // element name is taken once, at its first occurrence.
            if (skip.contains(name) || cols.contains(name))
                continue;
            const TableColumns::Column* col = meta_->column(table, name);
            if (!col) {
                // A column the table lacks is logged the first time this object meets it.
                if (!unknownColumns_.contains(table + name)) {
                    unknownColumns_.insert(table + name);
                    note(QStringLiteral("В таблице ") + table + QStringLiteral(" нет поля ") + name + QStringLiteral(", пропущено"));
                }
                continue;
            }
            // Character columns stored as '' when empty: every client column, the account's
            // number, phone and barcode (which accounts matches with plain equality), and the
            // address's KV and CODE.
            const bool keepEmpty = col->character &&
                                   (clients || name == QLatin1String("NOM_AB") || name == QLatin1String("PHONE_NUM") ||
                                    name == QLatin1String("BARCD_NUM") ||
                                    (addresses && (name == QLatin1String("KV") || name == QLatin1String("CODE"))));
            // The order of tests matters: any non-character column is Number, and FR's TXT1 and
            // RASP are Lines, before keepEmpty is looked at.
            Shape::Kind kind = !col->character ? Shape::Kind::Number
                               : table == QLatin1String("FR") && (name == QLatin1String("TXT1") || name == QLatin1String("RASP"))
                                   ? Shape::Kind::Lines
                               : keepEmpty ? Shape::Kind::KeepEmpty
                                           : Shape::Kind::Text;
            cols << name;
            shape->params.append({kind, QString(), i});
        }
        // update or insert … matching (keyColumn): a row with that key is updated, otherwise a new
        // row is inserted.
        const QString sql = QStringLiteral("update or insert into ") + table + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
                            QStringLiteral(") values (") + QStringLiteral("?, ").repeated(cols.size() - 1) +
                            QStringLiteral("?) matching (") + keyColumn + QLatin1Char(')');
        shape->q = std::make_unique<Query>(db_.main(), sql);
    }
    Query& q = *shape->q;
    for (int i = 0; i < shape->params.size(); ++i) {
        const Shape::Param& p = shape->params[i];
        if (p.kind == Shape::Kind::Set) {
            const QString v = set.value(p.name);
            // A null QString binds NULL; callers pass QString() for keys they could not map, while
            // an empty but non-null string binds ''.
            if (v.isNull())
                q.bindNull(i);
            else
                q.bind(i, v);
            continue;
        }
        const QString& text = row.cols[p.element].second;
        if (text.isEmpty()) {
            // an empty element is NULL, except the texts kept as '' (parts of unique keys, the client's fields)
            if (p.kind == Shape::Kind::KeepEmpty)
                q.bind(i, QStringLiteral(""));
            else
                q.bindNull(i);
        } else if (p.kind == Shape::Kind::Lines) {
            q.bind(i, crlf(text));
        } else {
            q.bind(i, p.kind == Shape::Kind::Number ? numconv(text) : text);
        }
    }
    q.execute();
    // Marks the stored key as present, so later exists calls in this load answer without a query.
    present_.insert(table + QLatin1Char('\x1f') + set.value(keyColumn), true);
}

// --- sections

void PaymentsLoad::clients(const pugi::xml_node& s)
{
    // Central mode is on whenever central_mode is non-empty.
    const bool central = !ws_.central_mode.isEmpty();
    for (pugi::xml_node item = s.child("item"); item; item = item.next_sibling("item")) {
        const Row row(item);
        senderKey_ = row["CLNT_ID"];
        const QString ext = row["EXT_ID"];
        QString local = known(QStringLiteral("IDNTF"), podr_, senderKey_);
        if (!exists(QStringLiteral("idntf"), QStringLiteral("clnt_id"), local))
            local.clear();
        if (local.isEmpty() && central && !ext.isEmpty())
            local = first(QStringLiteral("select first 1 clnt_id from idntf where clnt_id=? or ext_id=?"), {ext, ext});
        // the same person: the same name with the same document number or INN
        const QString fio = row.values.value(QStringLiteral("FIO"));
        if (local.isEmpty() && !row["DOC_NOM"].isEmpty())
            local = first(QStringLiteral("select first 1 clnt_id from idntf where fio=? and doc_nom=?"), {fio, row["DOC_NOM"]});
        if (local.isEmpty() && !row["INN"].isEmpty())
            local = first(QStringLiteral("select first 1 clnt_id from idntf where fio=? and inn=?"), {fio, row["INN"]});
        if (local.isEmpty()) {
            local = newKey(QStringLiteral("clnt_id_gen"));
            note(QStringLiteral("Добавление клиента ") + fio + QStringLiteral(" под номером ") + local);
        }
        clients_.insert(senderKey_, local);
        QHash<QString, QString> set{{QStringLiteral("CLNT_ID"), local}};
        if (central && !ext.isEmpty())
            set.insert(QStringLiteral("EXT_ID"), ext);
        write(QStringLiteral("IDNTF"), QStringLiteral("CLNT_ID"), set, row,
              {QStringLiteral("CLNT_ID"), QStringLiteral("EXT_ID"), QStringLiteral("EMP_DOC")});
        remember(QStringLiteral("IDNTF"), podr_, senderKey_, local);
        logRow("Обновлен клиент ", local, senderKey_);
    }
}

// Looks addresses up in the same order as clients; the last fallback is an address of the mapped
// client with the same CODE, DOM, KV, KORP and BLD, with NULL compared as ''.
void PaymentsLoad::addresses(const pugi::xml_node& s)
{
    const bool central = !ws_.central_mode.isEmpty();
    for (pugi::xml_node item = s.child("item"); item; item = item.next_sibling("item")) {
        const Row row(item);
        senderKey_ = row["ADR_ID"];
        const QString ext = row["EXT_ID"];
        // Outside central mode, a client not mapped in this load leaves the address without a
        // client; in central mode the sender's CLNT_ID is taken as the local one.
        const QString client = clients_.value(row["CLNT_ID"], central ? row["CLNT_ID"] : QString());
        QString local = known(QStringLiteral("ADR"), podr_, senderKey_);
        if (!exists(QStringLiteral("adr"), QStringLiteral("adr_id"), local))
            local.clear();
        if (local.isEmpty() && central && !ext.isEmpty())
            local = first(QStringLiteral("select first 1 adr_id from adr where adr_id=? or ext_id=?"), {ext, ext});
        if (local.isEmpty() && !client.isEmpty())
            local = first(QStringLiteral("select first 1 adr_id from adr where clnt_id=? and coalesce(code,'')=? and "
                                         "coalesce(dom,'')=? and coalesce(kv,'')=? and coalesce(korp,'')=? and "
                                         "coalesce(bld,'')=?"),
                          {client, row.values.value(QStringLiteral("CODE")), row.values.value(QStringLiteral("DOM")),
                           row.values.value(QStringLiteral("KV")), row.values.value(QStringLiteral("KORP")),
                           row.values.value(QStringLiteral("BLD"))});
        if (local.isEmpty()) {
            local = newKey(QStringLiteral("ADR_ID_GEN"));
            note(QStringLiteral("Добавление адреса ") + row["CODE"] + QStringLiteral(" (") +
                          row.values.value(QStringLiteral("ADR_TXT")) + QStringLiteral(")  под номером ") + local);
        }
        addresses_.insert(senderKey_, local);
        // A null QString makes write bind CLNT_ID as NULL.
        QHash<QString, QString> set{{QStringLiteral("ADR_ID"), local}, {QStringLiteral("CLNT_ID"), client.isEmpty() ? QString() : client}};
        if (central && !ext.isEmpty())
            set.insert(QStringLiteral("EXT_ID"), ext);
        write(QStringLiteral("ADR"), QStringLiteral("ADR_ID"), set, row,
              {QStringLiteral("CLNT_ID"), QStringLiteral("EXT_ID"), QStringLiteral("ADR_ID")});
        remember(QStringLiteral("ADR"), podr_, senderKey_, local);
        logRow("Обновлен адрес ", local, senderKey_);
    }
}

void PaymentsLoad::accounts(const pugi::xml_node& s)
{
    const bool central = !ws_.central_mode.isEmpty();
    for (pugi::xml_node item = s.child("item"); item; item = item.next_sibling("item")) {
        const Row row(item);
        senderKey_ = row["LS_ID"];
        const QString ext = row["EXT_ID"];
        const QString client = clients_.value(row["CLNT_ID"], central ? row["CLNT_ID"] : QString());
        const QString address = addresses_.value(row["ADR_ID"], central ? row["ADR_ID"] : QString());
        QString local = known(QStringLiteral("LS"), podr_, senderKey_);
        if (!exists(QStringLiteral("ls"), QStringLiteral("ls_id"), local))
            local.clear();
        if (local.isEmpty() && central && !ext.isEmpty())
            local = first(QStringLiteral("select first 1 ls_id from ls where ls_id=? or ext_id=?"), {ext, ext});
        // The last fallback is an account with the same service, number, phone and barcode; write
        // stores empty values of those three text columns as '', so they can match.
        if (local.isEmpty())
            local = first(QStringLiteral("select ls_id from ls where kod_srv=? and nom_ab=? and phone_num=? and barcd_num=?"),
                          {row.values.value(QStringLiteral("KOD_SRV")), row.values.value(QStringLiteral("NOM_AB")),
                           row.values.value(QStringLiteral("PHONE_NUM")), row.values.value(QStringLiteral("BARCD_NUM"))});
        if (local.isEmpty())
            local = newKey(QStringLiteral("LS_ID_GEN"));
        accounts_.insert(senderKey_, local);
        QHash<QString, QString> set{{QStringLiteral("LS_ID"), local},
                                    {QStringLiteral("CLNT_ID"), client.isEmpty() ? QString() : client},
                                    {QStringLiteral("ADR_ID"), address.isEmpty() ? QString() : address}};
        if (central && !ext.isEmpty())
            set.insert(QStringLiteral("EXT_ID"), ext);
        write(QStringLiteral("LS"), QStringLiteral("LS_ID"), set, row,
              {QStringLiteral("LS_ID"), QStringLiteral("CLNT_ID"), QStringLiteral("EXT_ID"), QStringLiteral("ADR_ID")});
        remember(QStringLiteral("LS"), podr_, senderKey_, local);
        logRow("Обновлен л/с ", local, senderKey_);
    }
}

// Receipts, card transactions and shifts: found again through the keys of an earlier load (or, in central
// mode, by the server's key), otherwise new.
void PaymentsLoad::byOwnKey(const pugi::xml_node& s, const QString& table, const QString& key, const QString& gen,
                            const char* ok)
{
    const bool central = !ws_.central_mode.isEmpty();
    // The map the payment section later reads: receipts_, cards_ or shifts_, chosen by table.
    QHash<QString, QString>& map = table == QLatin1String("FR") ? receipts_ : table == QLatin1String("ACQUIRING") ? cards_ : shifts_;
    for (pugi::xml_node item = s.child("item"); item; item = item.next_sibling("item")) {
        const Row row(item);
        senderKey_ = row.values.value(key).trimmed();
        const QString ext = row["EXT_ID"];
        // The row's own department is used for both lookup and remember, as prefetch does for
        // these tables.
        const QString podr = row["PODR"];
        QString local = known(table, podr, senderKey_);
        if (!exists(table, key, local))
            local.clear();
        if (local.isEmpty() && central && !ext.isEmpty())
            local = first(QStringLiteral("select first 1 ") + key + QStringLiteral(" from ") + table +
                              QStringLiteral(" where ext_id=?"),
                          {ext});
        if (local.isEmpty())
            local = newKey(gen);
        map.insert(senderKey_, local);
        QHash<QString, QString> set{{key, local}};
        if (central && !ext.isEmpty())
            set.insert(QStringLiteral("EXT_ID"), ext);
        write(table, key, set, row, {key, QStringLiteral("EXT_ID")});
        remember(table, podr, senderKey_, local);
        logRow(ok, local, senderKey_);
    }
}

// The row that stands for the sender's export of a payment: one per load, made when first needed.
QString PaymentsLoad::senderExport(const QString& table)
{
    QString& key = table == QLatin1String("EXPRT") ? exprt_ : rsExp_;
    // Returns the key made earlier when there is one, so every exported payment of the load shares
    // one row.
    if (!key.isEmpty())
        return key;
    if (table == QLatin1String("EXPRT")) {
        key = newKey(QStringLiteral("exp_uid_gen"));
        Query q(db_.main(), QStringLiteral("insert into exprt (exp_uid, flnm, podr, oper_nom) values (?, ?, ?, ?)"));
        q.bind(0, key);
        q.bind(1, QString::fromUtf8(kSenderExport));
        q.bind(2, podr_);
        // The row is filed under the file's department and the operator of the current session.
        q.bind(3, ws_.cur_oper_nom);
        q.execute();
    } else {
        key = newKey(QStringLiteral("RS_EXP_ID_GEN"));
        Query q(db_.main(), QStringLiteral("insert into rs_exp (rs_exp_id, cmt) values (?, ?)"));
        q.bind(0, key);
        q.bind(1, QString::fromUtf8(kSenderExport));
        q.execute();
    }
    return key;
}

void PaymentsLoad::payments(const pugi::xml_node& s, Result& r)
{
    // owners first: a commission row takes the key its payment settled, wherever it stands in the file
    QList<Row> owners, others;
    QSet<QString> commissions;
    for (pugi::xml_node item = s.child("item"); item; item = item.next_sibling("item")) {
        Row row(item);
        if (row["COM_UID"].isEmpty()) {
            others.append(std::move(row));
        } else {
            // Example: row P with COM_UID C, and row C itself. P runs first and reserves C's local
            // key in payments_, so C's own row reuses that key wherever it stands in the file.
            commissions.insert(row["COM_UID"]);
            owners.append(std::move(row));
        }
    }
    for (const Row& row : owners)
        paymentRow(row, commissions, r);
    for (const Row& row : others)
        paymentRow(row, commissions, r);
}

// Resolves the local UID from this load's payments_ (a commission key reserved by its owner), then
// xfer_keys, then in central mode EXT_ID, else a new key. The pair is saved before anything else,
// so it holds even when the payment is skipped. A payment this database already has is only
// counted as skipped. A new one is written with its references translated to local keys, and rows
// that are another payment's commission are not counted.
void PaymentsLoad::paymentRow(const Row& row, const QSet<QString>& commissions, Result& r)
{
    const bool central = !ws_.central_mode.isEmpty();
    const QString podr = row["PODR"];
    senderKey_ = row["UID"];
    const QString ext = row["EXT_ID"];
    const bool commission = commissions.contains(senderKey_);
    QString local = payments_.value(senderKey_);
    if (local.isEmpty())
        local = known(QStringLiteral("PAYMENTS"), podr, senderKey_);
    if (local.isEmpty() && central && !ext.isEmpty())
        local = first(QStringLiteral("select first 1 uid from payments where ext_id=?"), {ext});
    // Tested before a new key is taken, since a fresh key never exists; an empty key gives false.
    const bool had = exists(QStringLiteral("payments"), QStringLiteral("uid"), local);
    if (local.isEmpty())
        local = newKey(QStringLiteral("uid_gen"));
    payments_.insert(senderKey_, local);
    remember(QStringLiteral("PAYMENTS"), podr, senderKey_, local);
    QString com;
    if (!row["COM_UID"].isEmpty()) {
        com = payments_.value(row["COM_UID"]);
        if (com.isEmpty())
            com = known(QStringLiteral("PAYMENTS"), podr, row["COM_UID"]);
        // A commission not seen yet gets its key now, and its own row reuses it later.
        if (com.isEmpty())
            com = newKey(QStringLiteral("uid_gen"));
        payments_.insert(row["COM_UID"], com);
        remember(QStringLiteral("PAYMENTS"), podr, row["COM_UID"], com);
    }
    if (had) {
        // a payment this database has is never written over (it may have been exported or corrected here)
        if (!commission)
            ++r.skipped;
        return;
    }
    // Clients and accounts: this load's mapping, or in central mode the sender's key itself; kept
    // only when that row exists here, else NULL.
    auto through = [&](const QHash<QString, QString>& map, const char* column, const QString& table, const QString& key) {
        const QString sender = row[column];
        QString v = map.value(sender);
        if (v.isEmpty() && central)
            v = sender;
        return exists(table, key, v) ? v : QString();
    };
    // Receipts, cards and shifts: this load's mapping, or an earlier load's under the payment's
    // department; kept only when the row exists here.
    auto ownKey = [&](const QHash<QString, QString>& map, const char* column, const QString& table, const QString& key) {
        const QString sender = row[column];
        QString v = map.value(sender);
        if (v.isEmpty())
            v = known(table.toUpper(), podr, sender);
        return exists(table, key, v) ? v : QString();
    };
    QHash<QString, QString> set{
        {QStringLiteral("UID"), local},
        {QStringLiteral("CLNT_ID"), through(clients_, "CLNT_ID", QStringLiteral("idntf"), QStringLiteral("clnt_id"))},
        {QStringLiteral("LS_ID"), through(accounts_, "LS_ID", QStringLiteral("ls"), QStringLiteral("ls_id"))},
        {QStringLiteral("FR_UID"), ownKey(receipts_, "FR_UID", QStringLiteral("fr"), QStringLiteral("fr_uid"))},
        {QStringLiteral("ACQ_ID"), ownKey(cards_, "ACQ_ID", QStringLiteral("acquiring"), QStringLiteral("id"))},
        {QStringLiteral("SMENA_NOM"), ownKey(shifts_, "SMENA_NOM", QStringLiteral("smena"), QStringLiteral("smena_nom"))},
        {QStringLiteral("COM_UID"), com},
        {QStringLiteral("EXT_ID"), central && !ext.isEmpty() ? ext : QString()},
        // exported at the sender: exported here too, never to leave a second time
        {QStringLiteral("EXP_UID"), row["EXP_UID"].isEmpty() ? QString() : senderExport(QStringLiteral("EXPRT"))},
        {QStringLiteral("EXP_UID1"), row["EXP_UID1"].isEmpty() ? QString() : senderExport(QStringLiteral("EXPRT"))},
        {QStringLiteral("RS_EXP_ID"), row["RS_EXP_ID"].isEmpty() ? QString() : senderExport(QStringLiteral("RS_EXP"))},
    };
    // Empty values become null strings, so write binds NULL and not ''.
    for (auto it = set.begin(); it != set.end(); ++it)
        if (it.value().isEmpty())
            it.value() = QString(); // NULL
    write(QStringLiteral("PAYMENTS"), QStringLiteral("UID"), set, row, {QStringLiteral("EXT_CID")});
    logRow("Добавлен платеж ", local, senderKey_);
    if (!commission) {
        ++r.loaded;
        // In central mode, a payment without EXT_ID is counted as waiting.
        if (central && ext.isEmpty())
            ++r.waiting;
    }
}

// Details are written only for payments mapped in this load whose row exists; other rows are
// logged and skipped. EXT_ID is always among the set columns, NULL outside central mode, so the
// file's EXT_ID element is never written.
void PaymentsLoad::details(const pugi::xml_node& s)
{
    const bool central = !ws_.central_mode.isEmpty();
    for (pugi::xml_node item = s.child("item"); item; item = item.next_sibling("item")) {
        const Row row(item);
        senderKey_ = row["UID"];
        const QString local = payments_.value(senderKey_);
        if (!exists(QStringLiteral("payments"), QStringLiteral("uid"), local)) {
            logRow("Не удалось добавить данные п/п ", local, senderKey_);
            continue;
        }
        QHash<QString, QString> set{{QStringLiteral("UID"), local}};
        const QString ext = row["EXT_ID"];
        set.insert(QStringLiteral("EXT_ID"), central && !ext.isEmpty() ? ext : QString());
        write(QStringLiteral("PP"), QStringLiteral("UID"), set, row, {});
        logRow("Добавлены данные п/п ", local, senderKey_);
    }
}

// Meters by account and meter number: the sender's ID means nothing here.
void PaymentsLoad::meters(const pugi::xml_node& s)
{
    for (pugi::xml_node item = s.child("item"); item; item = item.next_sibling("item")) {
        const Row row(item);
        senderKey_ = row["ID"];
        // Only accounts mapped in this load count; a meter of any other account is logged and
        // skipped.
        const QString account = accounts_.value(row["LS_ID"]);
        if (account.isEmpty()) {
            logRow("Не удалось обновить данные счетчика ", QString(), senderKey_);
            continue;
        }
        // Matched on the local account and the meter number CNT_ID.
        QString local = first(QStringLiteral("select id from counters where ls_id=? and cnt_id=?"),
                              {account, row.values.value(QStringLiteral("CNT_ID"))});
        if (local.isEmpty())
            local = newKey(QStringLiteral("GEN_COUNTERS_ID"));
        // ID and LS_ID come from set, so the sender's own values of these elements are not
        // written.
        write(QStringLiteral("COUNTERS"), QStringLiteral("ID"),
              {{QStringLiteral("ID"), local}, {QStringLiteral("LS_ID"), account}}, row, {QStringLiteral("EXT_ID")});
        logRow("Обновлены данные счетчика ", local, senderKey_);
    }
}

} // namespace kvp::exchange
