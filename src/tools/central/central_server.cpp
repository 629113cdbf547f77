/*
 * Serves workstations over HTTP: a request to /<cmd> carries parameters from the query and the
 * form body. Each request except get_prg is checked for its signature and looked up in XREQ by
 * operator and request id. A new request is dispatched and its XML reply stored, and a repeat gets
 * the stored reply. add_pmnt maps the workstation's local keys to central keys in XMAP under a
 * scope, which is the site key or else the department. All handlers share one Database
 * transaction, serialised by mutex_. upgrade() and prepare() bring a database's server tables up
 * to what this code reads.
 */
#include "central_server.h"
#include <QCryptographicHash>
#include "exchange/table_columns.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "base/program_version.h"
#include "util/log.h"
#include "util/md5.h"
#include "util/text.h"
#include <httplib.h>
#include <cctype>
#include <QHash>
#include <QUuid>
#include <QRegularExpression>
#include <QVariantMap>
#include <pugixml.hpp>

using namespace kvp::db;
using namespace kvp::util;
using kvp::base::program_sha256;
using kvp::base::program_version_string;
using kvp::exchange::TableColumns;

namespace kvp::tools {

namespace {

// Each statement runs and commits on its own in prepare(), so an index must follow its table.
// IX_XREQ_ID serves the lookup by operator and request id in handle().
const char* const kServerTables[] = {
    "CREATE TABLE XMAP (SCOPE VARCHAR(40) NOT NULL, TBL VARCHAR(31) NOT NULL, LOCAL_ID VARCHAR(20) NOT NULL, "
    "CENTRAL_ID VARCHAR(20) NOT NULL, CONSTRAINT PK_XMAP PRIMARY KEY (SCOPE, TBL, LOCAL_ID))",
    "CREATE INDEX IX_XMAP_CENTRAL ON XMAP (TBL, CENTRAL_ID)",
    "CREATE TABLE XREQ (PODR VARCHAR(10) NOT NULL, OPER_NOM VARCHAR(20) NOT NULL, RQID VARCHAR(20) NOT NULL, "
    "CMD VARCHAR(30) NOT NULL, REPLY BLOB SUB_TYPE TEXT, DT TIMESTAMP DEFAULT CURRENT_TIMESTAMP, FP VARCHAR(32), "
    "CONSTRAINT PK_XREQ PRIMARY KEY (PODR, OPER_NOM, RQID, CMD))",
    "CREATE INDEX IX_XREQ_ID ON XREQ (OPER_NOM, RQID)",
    "CREATE TABLE XPASS (OPER_NOM VARCHAR(20) NOT NULL, PASS VARCHAR(32) NOT NULL, UNTIL_RQ BIGINT, "
    "CONSTRAINT PK_XPASS PRIMARY KEY (OPER_NOM, PASS))",
    "CREATE TABLE XSITEKEY (SITEKEY VARCHAR(32) NOT NULL, NAME VARCHAR(100), DT TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
    "CONSTRAINT PK_XSITEKEY PRIMARY KEY (SITEKEY))",
    "CREATE SEQUENCE X_CLNT_GEN START WITH 50000000",
    "CREATE SEQUENCE X_KEY_GEN START WITH 500000000000",
    "CREATE SEQUENCE X_ROW_GEN START WITH 700000000000",
};

// A table of "add_pmnt": its key, the generator of central keys and the columns that name other records.
struct SentTable {
    // Upper-case table name as it arrives in an add_pmnt element.
    const char* table;
    // Column holding the record's key, replaced by its central key before writing.
    const char* key;
    // Sequence for new central keys. Null keeps the sent key as the central one.
    const char* gen;
    // Pairs of column and table: the column's value is the named table's local key and is remapped
    // through XMAP.
    std::vector<std::pair<const char*, const char*>> refs;
    bool natural; // known by a unique key of its values as well
};

const std::vector<SentTable>& sentTables()
{
    // prepare() deletes counters, ls, adr and idntf in that order, matching these references from
    // child to parent.
    static const std::vector<SentTable> s = {
        {"IDNTF", "CLNT_ID", "X_CLNT_GEN", {}, false},
        {"ADR", "ADR_ID", "X_KEY_GEN", {{"CLNT_ID", "IDNTF"}}, true},
        {"LS", "LS_ID", "X_KEY_GEN", {{"CLNT_ID", "IDNTF"}, {"ADR_ID", "ADR"}}, true},
        {"FR", "FR_UID", "X_ROW_GEN", {}, false},
        {"ACQUIRING", "ID", "X_ROW_GEN", {}, false},
        {"SMENA", "SMENA_NOM", "X_ROW_GEN", {}, false},
        {"PAYMENTS", "UID", "X_ROW_GEN",
         {{"FR_UID", "FR"}, {"ACQ_ID", "ACQUIRING"}, {"CLNT_ID", "IDNTF"}, {"LS_ID", "LS"}, {"SMENA_NOM", "SMENA"},
          {"COM_UID", "PAYMENTS"}},
         false},
        {"PP", "UID", nullptr, {}, false},
        {"COUNTERS", "ID", "X_ROW_GEN", {{"LS_ID", "LS"}}, true},
    };
    return s;
}

// The match is exact and case-sensitive, so addPmnt upper-cases the element name first.
const SentTable* sentTable(const QString& table)
{
    for (const SentTable& s : sentTables())
        if (table == QLatin1String(s.table))
            return &s;
    return nullptr;
}

QString esc(const QString& s) { return xml_escape(s); }

// Error text is escaped, so an SQL message with "<" or "&" keeps the reply well-formed.
QString error(const QString& text) { return QStringLiteral("<response><error>") + esc(text) + QStringLiteral("</error></response>"); }

// code and cmd go in unescaped, and extra is raw XML appended as is. Only txt and id are escaped.
QString command(const QString& code, const QString& cmd, const QString& id, const QString& txt = QString(),
                const QString& extra = QString())
{
    QString r = QStringLiteral("<response><code>") + code + QStringLiteral("</code>");
    if (!txt.isEmpty())
        r += QStringLiteral("<txt>") + esc(txt) + QStringLiteral("</txt>");
    r += QStringLiteral("<cmd>") + cmd + QStringLiteral("</cmd><id>") + esc(id) + QStringLiteral("</id>") + extra +
         QStringLiteral("</response>");
    return r;
}

// A missing parameter and an empty one look the same to every caller.
QString param(const std::map<std::string, std::string>& p, const char* name)
{
    const auto it = p.find(name);
    return it == p.end() ? QString() : QString::fromStdString(it->second);
}

// Only child elements are kept, so whitespace text and comments between them are ignored.
QList<pugi::xml_node> elements(const pugi::xml_node& n)
{
    QList<pugi::xml_node> out;
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            out << c;
    return out;
}

// Prefixed to every reply that handle() stores or returns.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

} // namespace

// upgrade() runs after the attach and before any request can arrive.
CentralServer::CentralServer(const QString& connection, const QString& user, const QString& password,
                             const QString& logFolder)
{
    log_ = std::make_unique<Log>(logFolder);
    db_ = std::make_unique<Database>();
    db_->attach(connection, user, password);
    utils_ = std::make_unique<DbUtils>(*db_, *log_);
    upgrade();
}

// A server database made by an earlier version gets what this one keeps.
void CentralServer::upgrade()
{
    // Each probe and change commits at once, so a later failure keeps the earlier changes.
    Transaction& tr = db_->main();
    auto missing = [&](const char* table, const char* column) {
        Query q(tr, QStringLiteral("select count(*) from rdb$relation_fields where rdb$relation_name = :t"
                                   " and rdb$field_name = :c"));
        q.setParam(QStringLiteral("t"), QString::fromLatin1(table));
        q.setParam(QStringLiteral("c"), QString::fromLatin1(column));
        q.open();
        const bool none = q.integer(0) == 0;
        q.close();
        tr.commit();
        return none;
    };
    // A database without XREQ.RQID is left alone here; prepare() makes it a server database.
    if (missing("XREQ", "RQID"))
        return; // not a server database (yet): prepare() makes it one
    raiseScriptIds(*db_);
    {
        Query q(tr, QStringLiteral("select f.rdb$field_length from rdb$relation_fields r join rdb$fields f"
                                   " on f.rdb$field_name = r.rdb$field_source where r.rdb$relation_name = 'XMAP'"
                                   " and r.rdb$field_name = 'SCOPE'"));
        q.open();
        // A site scope is "S" plus 32 hex digits, 33 characters, so a narrower SCOPE column is
        // widened to 40.
        const bool narrow = !q.eof() && q.integer(0) < 40;
        q.close();
        tr.commit();
        if (narrow) {
            tr.executeImmediate(QStringLiteral("ALTER TABLE XMAP ALTER SCOPE TYPE VARCHAR(40)"));
            tr.commit();
        }
    }
    if (missing("XPASS", "UNTIL_RQ")) {
        tr.executeImmediate(QStringLiteral("ALTER TABLE XPASS ADD UNTIL_RQ BIGINT"));
        tr.commit();
    }
    if (missing("XSITEKEY", "SITEKEY")) {
        tr.executeImmediate(QStringLiteral("CREATE TABLE XSITEKEY (SITEKEY VARCHAR(32) NOT NULL, NAME VARCHAR(100), "
                                           "DT TIMESTAMP DEFAULT CURRENT_TIMESTAMP, CONSTRAINT PK_XSITEKEY PRIMARY KEY (SITEKEY))"));
        tr.commit();
    }
    // FP and its index are added together, so a missing FP means the index is missing too.
    if (missing("XREQ", "FP")) {
        tr.executeImmediate(QStringLiteral("ALTER TABLE XREQ ADD FP VARCHAR(32)"));
        tr.commit();
        tr.executeImmediate(QStringLiteral("CREATE INDEX IX_XREQ_ID ON XREQ (OPER_NOM, RQID)"));
        tr.commit();
    }
}

CentralServer::~CentralServer()
{
    stop();
    db_->detach();
}

// Installs the schema first, then attaches a separate connection to turn it into a server
// database.
void CentralServer::createDatabase(const QString& connection, const QString& user, const QString& password, bool demo)
{
    SchemaInstaller::create(connection, user, password, demo);
    Database db;
    db.attach(connection, user, password);
    prepare(db);
    db.detach();
}

void CentralServer::prepare(Database& db)
{
    // clients, addresses, accounts and meters come from the workstations, under central keys
    for (const char* sql : {"delete from counters", "delete from ls", "delete from adr", "delete from idntf"}) {
        db.main().executeImmediate(QString::fromUtf8(sql));
        db.main().commit();
    }
    for (const char* sql : kServerTables) {
        db.main().executeImmediate(QString::fromUtf8(sql));
        db.main().commit();
    }
    raiseScriptIds(db);
}

// gen_id with step 0 reads the sequence without advancing it. The sequence is only ever raised to
// kFirstScriptId, never lowered.
void CentralServer::raiseScriptIds(Database& db)
{
    // the server's scripts are numbered apart from the ones a desk records for itself
    Transaction& tr = db.main();
    Query q(tr, QStringLiteral("select gen_id(\"GEN_UPD_SQL_ID\", 0) from rdb$database"));
    q.open();
    const qint64 now = q.integer(0);
    q.close();
    tr.commit();
    if (now < kFirstScriptId) {
        tr.executeImmediate(QStringLiteral("ALTER SEQUENCE \"GEN_UPD_SQL_ID\" RESTART WITH %1").arg(kFirstScriptId));
        tr.commit();
    }
}

// With a certificate file set the server speaks TLS. It returns false when the server object
// cannot start, for example when the certificate does not load, or when the bind fails.
bool CentralServer::start(const std::string& address, int port)
{
    if (!certFile_.isEmpty())
        http_ = std::make_unique<httplib::SSLServer>(certFile_.toLocal8Bit().constData(), keyFile_.toLocal8Bit().constData());
    else
        http_ = std::make_unique<httplib::Server>();
    if (!http_->is_valid())
        return false;
    // a workstation keeping its connection open delays stop() by at most this long
    http_->set_keep_alive_timeout(1);
    // Query parameters are merged first and form fields after them, so a form field replaces a
    // query parameter of the same name.
    auto handler = [this](const httplib::Request& req, httplib::Response& res, const std::string& form) {
        std::map<std::string, std::string> params;
        for (const auto& [k, v] : req.params)
            params[k] = v;
        for (const auto& [k, v] : decodeForm(form))
            params[k] = v;
        // The command is the route's single capture: letters and underscores after the slash.
        const std::string cmd = req.matches[1];
        // get_prg is answered here, under mutex_, and never reaches handle(), so it needs neither
        // a signature nor an XREQ row.
        if (cmd == "get_prg") {
            // the program with its version and hash, so a desk can check what it got before it installs it
            const auto ver = params.find("ver");
            Program p;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Without "ver" the request asks with "0", so the newest published version is
                // sent.
                p = program(ver == params.end() ? std::string("0") : ver->second);
            }
            // With nothing newer the body is empty and the version headers are left out.
            if (!p.image.empty()) {
                res.set_header("X-Kvp-Version", program_version_string(p.version).toStdString());
                res.set_header("X-Kvp-Sha256", p.sha256.toStdString());
            }
            if (trace)
                trace(QStringLiteral("get_prg ver=%1: %2 байт").arg(param(params, "ver")).arg(p.image.size()));
            res.status = 200;
            res.set_content(p.image, "application/octet-stream");
            return;
        }
        const auto it = params.find("data");
        // "data" may come from the query or the form, whichever was merged last.
        const auto [status, body] = handle(cmd, params, it == params.end() ? std::string() : it->second);
        res.status = status;
        res.set_content(body, cmd == "get_prg" ? "application/octet-stream" : "text/xml; charset=utf-8");
    };
    http_->Get(R"(/([A-Za-z_]+))",
               [handler](const httplib::Request& req, httplib::Response& res) { handler(req, res, std::string()); });
    // the form is read here: the library refuses a form body above 8 KB before any handler sees it
    http_->Post(R"(/([A-Za-z_]+))",
                [handler](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                    std::string body;
                    reader([&](const char* data, size_t n) {
                        body.append(data, n);
                        return true;
                    });
                    handler(req, res, body);
                });
    // Port 0 takes any free port, and port_ records the one actually bound. A failed bind leaves
    // port_ at -1 or less.
    port_ = port == 0 ? http_->bind_to_any_port(address) : (http_->bind_to_port(address, port) ? port : -1);
    if (port_ <= 0)
        return false;
    // the socket listens from the bind on: connections made from here on wait for the thread
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    return true;
}

// Decodes application/x-www-form-urlencoded text. "a=1&b=x%41+y" gives a = "1" and b = "xA y". A
// "%" not followed by two hex digits stays literal. An empty pair is skipped, a pair without "="
// gets an empty value, and a later duplicate replaces an earlier one.
std::map<std::string, std::string> CentralServer::decodeForm(const std::string& form)
{
    auto decode = [](const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') {
                out += ' ';
            } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    std::map<std::string, std::string> out;
    size_t pos = 0;
    // A trailing "&" yields one empty pair at pos == size, which is skipped, and then pos passes
    // the end.
    while (pos <= form.size() && !form.empty()) {
        size_t amp = form.find('&', pos);
        if (amp == std::string::npos)
            amp = form.size();
        const std::string pair = form.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        if (!pair.empty())
            out[decode(pair.substr(0, eq))] = eq == std::string::npos ? std::string() : decode(pair.substr(eq + 1));
        pos = amp + 1;
    }
    return out;
}

// Blocks until another thread calls interrupt() or stop().
bool CentralServer::run(const std::string& address, int port)
{
    if (!start(address, port))
        return false;
    wait();
    return true;
}

// Stops listening without joining the thread, so a thread blocked in wait() can return.
void CentralServer::interrupt()
{
    if (http_)
        http_->stop();
}

void CentralServer::wait()
{
    if (thread_.joinable())
        thread_.join();
}

// The destructor calls this before detaching, so no handler uses the database after the detach.
void CentralServer::stop()
{
    if (http_)
        http_->stop();
    if (thread_.joinable())
        thread_.join();
}

// "pass" is the signature and "data" is hashed separately after a blank line, so neither is part
// of the parameter list. An empty body still adds the separator.
QString CentralServer::fingerprint(const QString& cmd, const std::map<std::string, std::string>& params,
                                  const std::string& data)
{
    // everything the request says but its signature; std::map keeps the names in order
    QCryptographicHash h(QCryptographicHash::Md5);
    h.addData(cmd.toUtf8());
    for (const auto& [name, value] : params) {
        if (name == "pass" || name == "data")
            continue;
        h.addData(QByteArray("\n", 1));
        h.addData(QByteArray::fromStdString(name));
        h.addData(QByteArray("=", 1));
        h.addData(QByteArray::fromStdString(value));
    }
    h.addData(QByteArray("\n\n", 2));
    h.addData(QByteArray::fromStdString(data));
    return QString::fromLatin1(h.result().toHex());
}

// A site value must be exactly 32 hex digits. It becomes "S" plus the upper-cased digits, so one
// site keeps one scope whichever department it sends.
QString CentralServer::scopeOf(const std::map<std::string, std::string>& params)
{
    // the site's own identity, sent by workstations that have one; else the department, as before
    const QString site = param(params, "site").trimmed();
    static const QRegularExpression id(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    if (id.match(site).hasMatch())
        return QStringLiteral("S") + site.toUpper();
    return param(params, "podr");
}

// A signature is md5 of a stored hash followed by the request id. With no operator only getauth is
// allowed, and it must be signed with an issued site key.
bool CentralServer::signatureOk(const QString& cmd, const QString& operNom, const QString& rqid, const QString& pass)
{
    if (operNom.isEmpty()) {
        // the user list, before anyone has logged in: signed with a key this server issued to the site
        if (cmd != QLatin1String("getauth") || pass.isEmpty())
            return false;
        Query k(db_->main(), QStringLiteral("select sitekey from xsitekey"));
        for (k.open(); !k.eof(); k.next())
            if (md5(k.text(0) + rqid) == pass)
                return true;
        return false;
    }
    // the current hash, or an earlier one for the requests numbered before the change that replaced it
    bool idOk = false;
    const qint64 id = rqid.toLongLong(&idOk);
    // An unblocked operator's current hash has no id limit. An older hash in XPASS signs only
    // numeric ids below its UNTIL_RQ: if the password was changed by request 120, request 119 with
    // the old hash passes, while 120 or a non-numeric id does not.
    Query q(db_->main(), QStringLiteral("select pass, cast(null as bigint) from operator where oper_nom=:o and blk is null "
                                        "union all select pass, until_rq from xpass where oper_nom=:o"));
    q.setParam(QStringLiteral("o"), operNom);
    for (q.open(); !q.eof(); q.next()) {
        // An empty stored hash never matches, so a blank password cannot sign.
        if (q.text(0).isEmpty() || md5(q.text(0) + rqid) != pass)
            continue;
        if (!q.isNull(1) && (!idOk || id >= q.integer(1)))
            continue;
        return true;
    }
    return false;
}

// A random UUID written as 32 upper-case hex digits without braces or dashes, the form scopeOf
// accepts. The name is cut to fit the column's 100 characters.
QString CentralServer::issueSiteKey(Database& db, const QString& name)
{
    const QString key = QUuid::createUuid().toString(QUuid::Id128).toUpper();
    Query q(db.main(), QStringLiteral("insert into xsitekey (sitekey, name) values (:k, :n)"));
    q.setParam(QStringLiteral("k"), key);
    q.setParam(QStringLiteral("n"), name.left(100));
    q.execute();
    db.main().commit();
    return key;
}

std::pair<int, std::string> CentralServer::handle(const std::string& cmdBytes,
                                                  const std::map<std::string, std::string>& params,
                                                  const std::string& data)
{
    // The lock covers the whole request because every handler uses the one shared transaction.
    std::lock_guard<std::mutex> lock(mutex_);
    const QString cmd = QString::fromStdString(cmdBytes);
    if (cmd == QLatin1String("get_prg")) {
        const auto it = params.find("ver");
        const std::string body = program(it == params.end() ? std::string("0") : it->second).image;
        if (trace)
            trace(QStringLiteral("get_prg ver=%1: %2 байт").arg(param(params, "ver")).arg(body.size()));
        return {200, body};
    }
    const QString podr = param(params, "podr"), oper = param(params, "oper_nom"), rqid = param(params, "rqid");
    const QString what = cmd + QStringLiteral(" podr=") + podr + QStringLiteral(" oper_nom=") + oper +
                         QStringLiteral(" rqid=") + rqid;
    Transaction& tr = db_->main();
    try {
        if (!signatureOk(cmd, oper, rqid, param(params, "pass"))) {
            // The commit only ends the read transaction, and nothing is stored for a refused
            // signature.
            tr.commit();
            if (trace)
                trace(what + QStringLiteral(": неверная подпись"));
            return {403, (QString::fromUtf8(kDeclaration) + error(QStringLiteral("Неверная подпись запроса"))).toStdString()};
        }
        // A request id is the operator's for one request: the first request with it fixes the command, the
        // parameters and the body; the same request again gets its reply, anything else is refused (the
        // signature covers the id only, so a request seen on the wire cannot be turned into another).
        const QString fp = fingerprint(cmd, params, data);
        {
            // The lookup ignores department and command, so reusing an id for another command is
            // caught too.
            Query q(tr, QStringLiteral("select reply, fp, podr, cmd from xreq where oper_nom=:o and rqid=:r"));
            q.setParam(QStringLiteral("o"), oper);
            q.setParam(QStringLiteral("r"), rqid);
            q.open();
            if (!q.eof()) {
                const QString reply = q.text(0);
                // a request stored before fingerprints were kept is known by its department and command
                const bool same = q.isNull(1) ? (q.text(2) == podr && q.text(3) == cmd) : q.text(1) == fp;
                q.close();
                tr.commit();
                if (!same) {
                    if (trace)
                        trace(what + QStringLiteral(": номер запроса уже использован другим запросом"));
                    return {403, (QString::fromUtf8(kDeclaration) +
                                  error(QStringLiteral("Номер запроса уже использован другим запросом"))).toStdString()};
                }
                ++repeated_;
                if (trace)
                    trace(what + QStringLiteral(": повтор, прежний ответ"));
                // The stored reply is returned without running dispatch again, so a resent
                // add_pmnt is not applied twice.
                return {200, reply.toStdString()};
            }
        }
        // dispatch's writes and the XREQ row are committed together, and a DbError rolls back
        // both.
        const QString reply = QString::fromUtf8(kDeclaration) + dispatch(cmd, params, QString::fromStdString(data), scopeOf(params));
        Query s(tr, QStringLiteral("insert into xreq (podr, oper_nom, rqid, cmd, reply, fp) values (:p, :o, :r, :c, :reply, :fp)"));
        s.setParam(QStringLiteral("fp"), fp);
        s.setParam(QStringLiteral("p"), podr);
        s.setParam(QStringLiteral("o"), oper);
        s.setParam(QStringLiteral("r"), rqid);
        s.setParam(QStringLiteral("c"), cmd);
        s.setParam(QStringLiteral("reply"), reply);
        s.execute();
        tr.commit();
        ++answered_;
        if (trace)
            trace(what + QStringLiteral(": ответ ") + QString::number(reply.toUtf8().size()) + QStringLiteral(" байт"));
        return {200, reply.toStdString()};
    } catch (const DbError& e) {
        tr.rollback();
        log_->writelog(what + QStringLiteral(": ") + e.message());
        if (trace)
            trace(what + QStringLiteral(": ошибка ") + e.message());
        // nothing of the request was kept: the workstation keeps its records unsent and sends them again
        return {200, (QString::fromUtf8(kDeclaration) +
                      error(QStringLiteral("Сервер не смог записать данные запроса (") + e.userText() +
                            QStringLiteral("). Запрос будет отправлен еще раз."))).toStdString()};
    }
}

// Every reply, including the one for an unknown command, is stored in XREQ by handle().
QString CentralServer::dispatch(const QString& cmd, const std::map<std::string, std::string>& params,
                                const QString& data, const QString& scope)
{
    if (cmd == QLatin1String("add_pmnt"))
        return addPmnt(scope, data);
    if (cmd == QLatin1String("pmnt_recon"))
        return recon(data);
    if (cmd == QLatin1String("del_pmnt"))
        return delPmnt(scope, param(params, "uid"));
    if (cmd == QLatin1String("del_ls"))
        return delLs(param(params, "ls_id"));
    if (cmd == QLatin1String("pmntexp"))
        return command(QStringLiteral("0"), cmd, param(params, "dat"));
    if (cmd == QLatin1String("pswdch"))
        return pswdch(param(params, "oper_nom"), param(params, "newpass"), param(params, "rqid"));
    // Only unblocked operators with USRROL '2' are sent, along with every department row.
    if (cmd == QLatin1String("getauth"))
        return tables({{QStringLiteral("operator"), QStringLiteral("select * from operator where blk is null and usrrol='2'")},
                       {QStringLiteral("bis"), QStringLiteral("select * from bis")}});
    if (cmd == QLatin1String("getsrv"))
        return tables({{QStringLiteral("srv_grp"), QStringLiteral("select * from srv_grp")},
                       {QStringLiteral("service"), QStringLiteral("select * from service")},
                       {QStringLiteral("orgn"), QStringLiteral("select * from orgn")},
                       {QStringLiteral("org_srv"), QStringLiteral("select * from org_srv")},
                       {QStringLiteral("fldnm"), QStringLiteral("select * from fldnm")},
                       {QStringLiteral("komis_podr"), QStringLiteral("select * from komis_podr")},
                       {QStringLiteral("upd_sql"), QStringLiteral("select id, v1, v2, filename, sql from upd_sql")}});
    if (cmd == QLatin1String("sbybc") || cmd == QLatin1String("sbyls") || cmd == QLatin1String("sbynm") ||
        cmd == QLatin1String("sbyadr") || cmd == QLatin1String("lslist"))
        return lookup(cmd, params);
    return error(QStringLiteral("Неизвестная команда ") + cmd);
}

// Each part becomes <name><data>rows</data></name>, and all queries share the same parameters.
QString CentralServer::tables(const QList<std::pair<QString, QString>>& parts, const QVariantMap& params)
{
    QString r = QStringLiteral("<response>");
    for (const auto& [name, sql] : parts)
        r += QLatin1Char('<') + name + QStringLiteral("><data>") + utils_->sql_xml(sql, params) + QStringLiteral("</data></") +
             name + QLatin1Char('>');
    return r + QStringLiteral("</response>");
}

// Only trimmed, non-empty parameters become conditions. Without any condition the reply is an
// empty response, not a full table.
QString CentralServer::lookup(const QString& cmd, const std::map<std::string, std::string>& params)
{
    QVariantMap p;
    QStringList conds;
    auto add = [&](const char* name, const QString& cond) {
        const QString v = param(params, name).trimmed();
        if (v.isEmpty())
            return;
        p.insert(QString::fromLatin1(name), v);
        conds << cond;
    };
    // The name is matched as a case-insensitive prefix. Clients are capped at 100, but their
    // addresses are not.
    if (cmd == QLatin1String("sbynm")) {
        add("fio", QStringLiteral("upper(fio) starting with upper(cast(:fio as varchar(255)))"));
        if (conds.isEmpty())
            return QStringLiteral("<response></response>");
        const QString c = conds.first();
        return tables({{QStringLiteral("idntf"), QStringLiteral("select first 100 * from idntf where ") + c},
                       {QStringLiteral("adr"), QStringLiteral("select * from adr where clnt_id in (select clnt_id from idntf where ") + c + QLatin1Char(')')}},
                      p);
    }
    // A street is required. House and flat numbers narrow the result with "and", and addresses are
    // capped at 100.
    if (cmd == QLatin1String("sbyadr")) {
        add("st", QStringLiteral("upper(adr_txt) containing upper(cast(:st as varchar(255)))"));
        if (conds.isEmpty())
            return QStringLiteral("<response></response>");
        add("dom", QStringLiteral("dom = :dom"));
        add("kv", QStringLiteral("kv = :kv"));
        const QString c = conds.join(QStringLiteral(" and "));
        return tables({{QStringLiteral("idntf"), QStringLiteral("select * from idntf where clnt_id in (select clnt_id from adr where ") + c + QLatin1Char(')')},
                       {QStringLiteral("adr"), QStringLiteral("select first 100 * from adr where ") + c},
                       {QStringLiteral("ls"), QStringLiteral("select * from ls where adr_id in (select adr_id from adr where ") + c + QLatin1Char(')')}},
                      p);
    }
    if (cmd == QLatin1String("sbybc")) {
        add("bc", QStringLiteral("bar_cod = :bc"));
    } else if (cmd == QLatin1String("sbyls")) {
        add("ls", QStringLiteral("nom_ab = :ls"));
        add("num", QStringLiteral("phone_num = :num"));
    } else {
        add("clnt_id", QStringLiteral("clnt_id = :clnt_id"));
        add("adr_id", QStringLiteral("adr_id = :adr_id"));
    }
    if (conds.isEmpty())
        return QStringLiteral("<response></response>");
    // These conditions are joined with "or": sbyls with ls=123 and num=555 gives "(nom_ab = :ls or
    // phone_num = :num)". Accounts are capped at 200.
    const QString c = QLatin1Char('(') + conds.join(QStringLiteral(" or ")) + QLatin1Char(')');
    return tables({{QStringLiteral("idntf"), QStringLiteral("select * from idntf where clnt_id in (select clnt_id from ls where ") + c + QLatin1Char(')')},
                   {QStringLiteral("adr"), QStringLiteral("select * from adr where adr_id in (select adr_id from ls where ") + c + QLatin1Char(')')},
                   {QStringLiteral("ls"), QStringLiteral("select first 200 * from ls where ") + c}},
                  p);
}

// Empty when the scope has no mapping for this table and local key.
QString CentralServer::mapped(const QString& scope, const QString& table, const QString& localId)
{
    Query q(db_->main(), QStringLiteral("select central_id from xmap where scope=:s and tbl=:t and local_id=:l"));
    q.setParam(QStringLiteral("s"), scope);
    q.setParam(QStringLiteral("t"), table);
    q.setParam(QStringLiteral("l"), localId);
    q.open();
    return q.eof() ? QString() : q.text(0);
}

// podr receives the scope from handle(). Table elements are processed in document order, and an
// unknown table or column returns an error reply at once.
QString CentralServer::addPmnt(const QString& podr, const QString& data)
{
    Transaction& tr = db_->main();
    pugi::xml_document doc;
    const QByteArray utf8 = data.toUtf8();
    if (!doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), pugi::parse_default, pugi::encoding_utf8))
        return error(QStringLiteral("Документ не разобран"));
    TableColumns meta(tr);
    QString reply = QStringLiteral("<response>");

    for (const pugi::xml_node& element : elements(doc.child("data"))) {
        const QString table = QString::fromUtf8(element.name()).toUpper();
        const SentTable* sent = sentTable(table);
        if (!sent)
            return error(QStringLiteral("Таблица ") + table + QStringLiteral(" не принимается"));
        const QString key = QString::fromLatin1(sent->key);
        QList<QHash<QString, QString>> rows;
        for (const pugi::xml_node& item : elements(element)) {
            QHash<QString, QString> row;
            for (const pugi::xml_node& c : elements(item)) {
                const QString col = QString::fromUtf8(c.name()).toUpper();
                if (!meta.column(table, col))
                    return error(QStringLiteral("В таблице ") + table + QStringLiteral(" нет поля ") + col);
                row.insert(col, QString::fromUtf8(c.text().get()));
            }
            // Rows without a key are skipped and get no item in the reply.
            if (row.value(key).isEmpty())
                continue;
            rows << row;
        }
        if (rows.isEmpty())
            continue;

        // the central key of a record: known already, or the record's key is central already (a client,
        // address or account this site has adopted), or the payment's (payment details), or the same values
        // stored already (accounts, addresses, meters), or a new one
        auto centralOf = [&](const QHash<QString, QString>& row) -> QString {
            const QString local = row.value(key);
            QString c = mapped(podr, table, local);
            if (!c.isEmpty())
                return c;
            if (table == QLatin1String("IDNTF") || table == QLatin1String("ADR") || table == QLatin1String("LS")) {
                // For these three tables a sent key already in XMAP's central column is kept as it
                // is.
                Query q(tr, QStringLiteral("select first 1 central_id from xmap where tbl=:t and central_id=:c"));
                q.setParam(QStringLiteral("t"), table);
                q.setParam(QStringLiteral("c"), local);
                q.open();
                if (!q.eof())
                    c = local;
            }
            // Payment details share the payment's UID, so they take the payment's central key.
            if (c.isEmpty() && table == QLatin1String("PP"))
                c = mapped(podr, QStringLiteral("PAYMENTS"), local);
            // Every query parameter is bound by name from the row, and a column that was not sent
            // binds as empty. Optional address parts are compared through coalesce.
            if (c.isEmpty() && sent->natural) {
                QString sql;
                if (table == QLatin1String("LS"))
                    sql = QStringLiteral("select ls_id from ls where kod_srv=:KOD_SRV and nom_ab=:NOM_AB and "
                                         "phone_num=:PHONE_NUM and barcd_num=:BARCD_NUM");
                else if (table == QLatin1String("ADR"))
                    sql = QStringLiteral("select adr_id from adr where code=:CODE and dom=:DOM and coalesce(korp,'')=:KORP "
                                         "and coalesce(kv,'')=:KV and clnt_id=:CLNT_ID and coalesce(bld,'')=:BLD");
                else
                    sql = QStringLiteral("select id from counters where ls_id=:LS_ID and cnt_id=:CNT_ID");
                Query q(tr, sql);
                for (const QString& n : q.paramNames())
                    q.setParam(n, row.value(n));
                q.open();
                if (!q.eof())
                    c = q.text(0);
            }
            if (c.isEmpty()) {
                if (!sent->gen)
                    c = local;
                else
                    c = utils_->genid(QString::fromLatin1(sent->gen));
                if (c.isEmpty())
                    throw DbError(QStringLiteral("Не удалось получить код для ") + table);
            }
            // The mapping is recorded whichever way the key was found, so the next request finds
            // it in the first lookup.
            Query m(tr, QStringLiteral("update or insert into xmap (scope, tbl, local_id, central_id) values (:s, :t, :l, :c) "
                                       "matching (scope, tbl, local_id)"));
            m.setParam(QStringLiteral("s"), podr);
            m.setParam(QStringLiteral("t"), table);
            m.setParam(QStringLiteral("l"), local);
            m.setParam(QStringLiteral("c"), c);
            m.execute();
            return c;
        };

        // keys first (a payment names its commission row), except where the values decide
        QList<QString> central;
        // Keys for the whole table are fixed before any row is written, so a COM_UID naming a
        // later payment in the same batch already maps. Natural tables wait until their references
        // are central, because their match uses those values.
        if (!sent->natural)
            for (const auto& row : rows)
                central << centralOf(row);
        QString out;
        for (int i = 0; i < rows.size(); ++i) {
            QHash<QString, QString> row = rows[i];
            const QString local = row.value(key);
            for (const auto& [col, ref] : sent->refs) {
                const QString c = QString::fromLatin1(col);
                const QString v = row.value(c);
                if (v.isEmpty())
                    continue;
                // A reference without a mapping is written as sent.
                const QString m = mapped(podr, QString::fromLatin1(ref), v);
                if (!m.isEmpty())
                    row.insert(c, m);
            }
            const QString id = sent->natural ? centralOf(row) : central[i];
            row.insert(key, id);
            // The row is written with its key and EXT_ID both set to the central key.
            row.insert(QStringLiteral("EXT_ID"), id);
            QStringList cols = row.keys();
            std::sort(cols.begin(), cols.end());
            Query u(tr, QStringLiteral("update or insert into ") + table + QLatin1Char('(') + cols.join(QStringLiteral(", ")) +
                            QStringLiteral(") values (:") + cols.join(QStringLiteral(", :")) + QLatin1Char(')'));
            for (const QString& c : cols) {
                const QString v = row.value(c);
                // Empty values become NULL except in these four columns. The account match above
                // compares NOM_AB, PHONE_NUM and BARCD_NUM with "=", which never matches NULL.
                if (v.isEmpty() && c != QLatin1String("NOM_AB") && c != QLatin1String("PHONE_NUM") &&
                    c != QLatin1String("BARCD_NUM") && c != QLatin1String("IPMSK"))
                    u.setParamNull(c);
                else
                    u.setParam(c, v);
            }
            u.execute();
            // Each item pairs the workstation's key with its central key.
            out += QStringLiteral("<item><") + key + QLatin1Char('>') + esc(local) + QStringLiteral("</") + key +
                   QStringLiteral("><EXT_ID>") + esc(id) + QStringLiteral("</EXT_ID></item>");
        }
        const QString tag = table.toLower();
        reply += QLatin1Char('<') + tag + QStringLiteral("><data>") + out + QStringLiteral("</data></") + tag + QLatin1Char('>');
    }

    // Reports the highest local key the scope has sent for payments, shifts and registers, for
    // example <maxuid><data><item><MAXUID>42</MAXUID></item></data></maxuid>.
    for (const auto& [tag, table] : {std::pair{"maxuid", "PAYMENTS"}, std::pair{"maxsuid", "SMENA"}, std::pair{"maxfuid", "FR"}}) {
        Query q(tr, QStringLiteral("select max(cast(local_id as bigint)) from xmap where scope=:s and tbl=:t"));
        q.setParam(QStringLiteral("s"), podr);
        q.setParam(QStringLiteral("t"), QString::fromLatin1(table));
        q.open();
        if (!q.eof() && !q.isNull(0)) {
            const QString t = QString::fromLatin1(tag);
            reply += QLatin1Char('<') + t + QStringLiteral("><data><item><") + t.toUpper() + QLatin1Char('>') + q.text(0) +
                     QStringLiteral("</") + t.toUpper() + QStringLiteral("></item></data></") + t + QLatin1Char('>');
        }
    }
    return reply + QStringLiteral("</response>");
}

// The first child element of each payment item is its UID, compared directly with central payment
// UIDs. The reply lists those the server lacks.
QString CentralServer::recon(const QString& data)
{
    pugi::xml_document doc;
    const QByteArray utf8 = data.toUtf8();
    if (!doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), pugi::parse_default, pugi::encoding_utf8))
        return error(QStringLiteral("Документ не разобран"));
    Query q(db_->main(), QStringLiteral("select count(*) from payments where uid=:uid"));
    QString missing;
    for (const pugi::xml_node& item : elements(doc.child("data").child("payments"))) {
        const QList<pugi::xml_node> cols = elements(item);
        if (cols.isEmpty())
            continue;
        const QString id = QString::fromUtf8(cols.first().text().get()).trimmed();
        q.setParam(QStringLiteral("uid"), id);
        q.open();
        const bool have = q.integer(0) > 0;
        q.close();
        if (!have)
            missing += QStringLiteral("<item><EXT_ID>") + esc(id) + QStringLiteral("</EXT_ID></item>");
    }
    return command(QStringLiteral("0"), QStringLiteral("pmnt_recon"), QString(), QString(),
                   QStringLiteral("<payments><data>") + missing + QStringLiteral("</data></payments>"));
}

// uid is a central key. The mapping for this scope is preferred over another scope's, and the
// reply's id is that local key.
QString CentralServer::delPmnt(const QString& podr, const QString& uid)
{
    Query m(db_->main(), QStringLiteral("select first 1 local_id from xmap where tbl='PAYMENTS' and central_id=:c "
                                        "order by case when scope=:s then 0 else 1 end"));
    m.setParam(QStringLiteral("c"), uid);
    m.setParam(QStringLiteral("s"), podr);
    m.open();
    if (m.eof())
        return command(QStringLiteral("1"), QStringLiteral("del_pmnt"), uid, QStringLiteral("Платеж ") + uid + QStringLiteral(" не найден"));
    const QString local = m.text(0);
    m.close();
    // Deletes the payment together with the row its COM_UID names.
    Query d(db_->main(), QStringLiteral("delete from payments where uid=:uid or uid in (select com_uid from payments where uid=:uid)"));
    d.setParam(QStringLiteral("uid"), uid);
    d.execute();
    Query p(db_->main(), QStringLiteral("delete from pp where uid=:uid"));
    p.setParam(QStringLiteral("uid"), uid);
    p.execute();
    return command(QStringLiteral("0"), QStringLiteral("del_pmnt"), local);
}

// Replies with code 0 even when no account had this key.
QString CentralServer::delLs(const QString& lsId)
{
    Query d(db_->main(), QStringLiteral("delete from ls where ls_id=:ls_id"));
    d.setParam(QStringLiteral("ls_id"), lsId);
    d.execute();
    return command(QStringLiteral("0"), QStringLiteral("del_ls"), lsId);
}

// The operator comes from the signed request's oper_nom. The reply is that operator's row with the
// new hash.
QString CentralServer::pswdch(const QString& operNom, const QString& newPass, const QString& rqid)
{
    if (newPass.trimmed().isEmpty())
        return error(QStringLiteral("Не задан новый пароль"));
    Query old(db_->main(), QStringLiteral("select pass from operator where oper_nom=:o"));
    old.setParam(QStringLiteral("o"), operNom);
    old.open();
    const QString was = old.eof() ? QString() : old.text(0);
    old.close();
    if (!was.isEmpty()) {
        // the old hash still signs the requests queued before the change (numbered below it), no others
        Query x(db_->main(), QStringLiteral("update or insert into xpass (oper_nom, pass, until_rq) values (:o, :p, :u) "
                                            "matching (oper_nom, pass)"));
        x.setParam(QStringLiteral("o"), operNom);
        x.setParam(QStringLiteral("p"), was);
        bool ok = false;
        // The old hash signs only ids below this request's. A non-numeric id stores 0.
        const qint64 until = rqid.toLongLong(&ok);
        if (ok)
            x.setParam(QStringLiteral("u"), until);
        else
            x.setParam(QStringLiteral("u"), 0);
        x.execute();
    }
    Query u(db_->main(), QStringLiteral("update operator set pass=:p where oper_nom=:o"));
    u.setParam(QStringLiteral("p"), newPass.trimmed());
    u.setParam(QStringLiteral("o"), operNom);
    u.execute();
    return tables({{QStringLiteral("operator"), QStringLiteral("select * from operator where oper_nom=:o")}},
                  {{QStringLiteral("o"), operNom}});
}

// Looks for the newest version above the one asked for; a non-numeric request reads as 0. With
// nothing newer, or on a database error, image is empty.
CentralServer::Program CentralServer::program(const std::string& version)
{
    Program p;
    try {
        Query q(db_->main(), QStringLiteral("select first 1 exe, vrs, sha256 from upd_prg where vrs > :v order by vrs desc"));
        q.setParam(QStringLiteral("v"), QString::fromStdString(version).toLongLong());
        q.open();
        if (!q.eof()) {
            const QByteArray exe = q.bytes(0);
            p.image = exe.toStdString();
            p.version = static_cast<int>(q.integer(1));
            // a row published before hashes were kept gets the hash of what is sent
            p.sha256 = q.isNull(2) ? program_sha256(exe) : q.text(2).trimmed().toUpper();
        }
        q.close();
        db_->main().commit();
    } catch (const DbError& e) {
        db_->main().rollback();
        log_->writelog(QStringLiteral("get_prg: ") + e.message());
        return Program();
    }
    return p;
}

} // namespace kvp::tools
