#pragma once
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class Log;
}

namespace kvp::tools {

// The reference central server: the server's side of the workstation exchange over HTTP, with its own
// Firebird database (the workstation schema plus the server's tables XMAP, XREQ, XPASS).
//
// Every request but the program download carries oper_nom, rqid, podr and pass; pass must be the MD5 text
// of the user's password hash followed by the request id, else the request is refused with status 403. A
// hash replaced by "pswdch" signs only the ids below that request's. "getauth" without a user (the login
// window's user list) must be signed the same way with a site key the server issued (XSITEKEY). A request id belongs to the operator's first request with it: the same request again
// (command, parameters and body) is answered with the reply it got the first time, any other is refused
// with status 403.
//
// Records sent with "add_pmnt" get central identifiers: a record is known by the sending site and its
// key there (XMAP; the site is the "site" parameter, the identity a site database makes for itself, or
// for a workstation that sends none its department), so the same record sent twice, by one workstation
// or by two desks of one site in any departments, is stored once. Clients, addresses and accounts get keys of their own range (clients from 50000001, addresses and
// accounts from 500000000001), away from the keys workstations draw, since workstations adopt them.
class CentralServer {
public:
    CentralServer(const QString& connection, const QString& user, const QString& password, const QString& logFolder);
    ~CentralServer();

    // A new server database: the workstation schema (with the demo users and services when `demo`) and the
    // server's own tables.
    static void createDatabase(const QString& connection, const QString& user, const QString& password, bool demo);
    // Makes a workstation-schema database a server database: its clients, addresses, accounts and meters
    // are removed (the server's come from workstations, under central keys) and the server's tables added.
    static void prepare(kvp::db::Database& db);
    // The server's scripts (UPD_SQL) get ids from here on, above what a desk draws for its own.
    static constexpr qint64 kFirstScriptId = 100000000;
    static void raiseScriptIds(kvp::db::Database& db);

    // A new key for a site: "getauth" (the user list, asked before anyone logs in) must be signed with one
    // (fr.ini "sitekey=" of the site's workstations). Stored in XSITEKEY.
    static QString issueSiteKey(kvp::db::Database& db, const QString& name);

    // Serves HTTPS with this certificate and key (PEM files) from the next start().
    void setTls(const QString& certFile, const QString& keyFile)
    {
        certFile_ = certFile;
        keyFile_ = keyFile;
    }

    // Listens on the address and port in a thread of its own (port 0: a free one); false when it cannot.
    bool start(const std::string& address, int port);
    // Listens on the calling thread until stop().
    bool run(const std::string& address, int port);
    void stop();
    // Ends the listener without waiting for it (from a signal handler); wait() returns then.
    void interrupt();
    // Returns when the listener has ended (after stop()).
    void wait();
    int port() const { return port_; }

    // One request: the command (path without "/"), the decoded parameters and the form field "data".
    // Returns the HTTP status and the body.
    std::pair<int, std::string> handle(const std::string& cmd, const std::map<std::string, std::string>& params,
                                       const std::string& data);

    // The fields of an "application/x-www-form-urlencoded" body.
    static std::map<std::string, std::string> decodeForm(const std::string& form);

    // Every request and the outcome, one line each (the command-line program prints them).
    std::function<void(const QString&)> trace;
    // Requests answered (not counting refusals and repeats) and repeats answered from the store.
    int answered() const { return answered_; }
    int repeated() const { return repeated_; }

private:
    QString dispatch(const QString& cmd, const std::map<std::string, std::string>& params, const QString& data,
                     const QString& podr);
    QString addPmnt(const QString& podr, const QString& data);
    QString recon(const QString& data);
    QString delPmnt(const QString& podr, const QString& uid);
    QString delLs(const QString& lsId);
    QString pswdch(const QString& operNom, const QString& newPass, const QString& rqid);
    QString lookup(const QString& cmd, const std::map<std::string, std::string>& params);
    QString tables(const QList<std::pair<QString, QString>>& parts, const QVariantMap& params = {});
    void upgrade();
    static QString scopeOf(const std::map<std::string, std::string>& params);
    static QString fingerprint(const QString& cmd, const std::map<std::string, std::string>& params, const std::string& data);
    bool signatureOk(const QString& cmd, const QString& operNom, const QString& rqid, const QString& pass);
    QString mapped(const QString& scope, const QString& table, const QString& localId);
    // The newest program above `version` (major * 65536 + minor as decimal text): the image, its version
    // and SHA-256; an empty image when there is none.
    struct Program {
        std::string image;
        int version = 0;
        QString sha256;
    };
    Program program(const std::string& version);

    std::unique_ptr<kvp::util::Log> log_;
    std::unique_ptr<kvp::db::Database> db_;
    std::unique_ptr<kvp::db::DbUtils> utils_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    std::mutex mutex_;
    int port_ = 0;
    QString certFile_, keyFile_;
    int answered_ = 0;
    int repeated_ = 0;
};

} // namespace kvp::tools
