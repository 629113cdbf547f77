/*
 * Gives the exchange tests both ends of the exchange. CentralPeer runs the reference server in
 * this process on its own prepared copy of the test database, and can stop it and start it again
 * on the same file. Workstation is one desk: its own database copy or another desk's file, a
 * working state set to a cashier online against a server address, a manual clock, a log, scripted
 * dialogs, and the CentralExchange built from all of them. Tests build a peer first and hand its
 * url() to a workstation, then use each side's value() and exec() to set up and check its database
 * directly.
 */
#pragma once
// A workstation of the exchange tests: its own copy of the demo database, the working state of the demo
// cashier in central mode, and the exchange over real HTTP; the reference central server in-process.
#include "central_server.h"
#include "exchange/central_exchange.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "test_database.h"
#include "test_doubles.h"
#include "util/codepage.h"
#include "util/log.h"
#include <QFile>
#include <QTemporaryDir>
#include <memory>

using namespace kvp::db;
using namespace kvp::util;

using namespace kvp::exchange;
using namespace kvp::base;
using kvp::tools::CentralServer;

// gtest picks up this overload for QString, so a failed comparison prints the text in quotes
// instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The reference server on its own database (a copy of the demo database made a server database).
struct CentralPeer {
    QTemporaryDir dir;
    QString dbPath;
    std::unique_ptr<CentralServer> server;

    CentralPeer()
    {
        // The counter gives each peer in the test process a file of its own: central_1.fdb,
        // central_2.fdb and so on.
        static int n = 0;
        dbPath = TestDatabase::shared().freshCopy(QStringLiteral("central_%1.fdb").arg(++n));
        Database db;
        db.attach(dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        // The database is prepared through a short-lived attachment, which is detached before the
        // server opens its own.
        CentralServer::prepare(db);
        db.detach();
        start();
    }
    // Port 0 lets the system choose a port, and url() reads back the one chosen; after stop() and
    // start() the port may differ, so callers read url() again.
    void start(int port = 0)
    {
        server = std::make_unique<CentralServer>(dbPath, QString::fromLatin1(TestDatabase::kUser),
                                                 QString::fromLatin1(TestDatabase::kPassword), dir.path());
        // A server that cannot listen ends the test with an exception instead of leaving a peer
        // without a port.
        if (!server->start("127.0.0.1", port))
            throw std::runtime_error("kvp-central did not start");
    }
    // Destroying the server stops it; the database file and the folder stay for a later start().
    void stop() { server.reset(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server->port()); }
    // A statement on the server's database, through an attachment of its own.
    QString value(const QString& sql)
    {
        // Each call attaches anew, so it reads what the server has committed; it returns the first
        // column of the first row.
        Database db;
        db.attach(dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        return first_value(db, sql);
    }
    void exec(const QString& sql)
    {
        Database db;
        db.attach(dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        db.main().executeImmediate(sql);
        // Committed at once, so the server's next transaction sees the change.
        db.main().commit();
    }
};

struct Workstation {
    QTemporaryDir dir;
    QString dbPath;
    WorkingState ws;
    // The clock starts at the test database's time and moves only when a test moves it.
    ManualClock clock{TestDatabase::now()};
    // Members are built in declaration order: the log needs dir and clock above it, and utils
    // needs db and log, so moving these fields up would hand them objects not yet built.
    Log log{dir.path(), &clock};
    Database db;
    DbUtils utils{db, log};
    ScriptedDialogs dialogs;
    Notices notices;
    std::unique_ptr<CentralExchange> ex;

    // A workstation on its own database copy, or on `shared` (a second workstation of the same site).
    explicit Workstation(const QString& server, const QString& shared = QString(), HttpTransport* transport = nullptr)
    {
        static int n = 0;
        // A second desk of the same site passes the first desk's dbPath and attaches to that file;
        // otherwise the desk gets a fresh copy named ws_N.
        dbPath = shared.isEmpty() ? TestDatabase::shared().freshCopy(QStringLiteral("ws_%1.fdb").arg(++n)) : shared;
        db.attach(dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        // central_mode holds the server address; every workstation starts online, with a 5 s
        // time-out, as cashier 2 of department 0101.
        ws.central_mode = server;
        ws.online = true;
        ws.exchange_timeout = 5;
        ws.cur_oper_nom = QStringLiteral("2");
        ws.cur_podr = QStringLiteral("0101");
        ws.cur_pass_hash = QStringLiteral("B59C67BF196A4758191E42F76670CEBA"); // "1111"
        // Built last, once the working state is filled in; a transport passed by a test lets it
        // stop the server or lose replies.
        ex = std::make_unique<CentralExchange>(ws, db, utils, log, clock, dialogs, notices, transport);
    }
    ~Workstation() { db.detach(); }

    QString value(const QString& sql, const QVariantMap& params = {}) { return first_value(db, sql, params); }
    void exec(const QString& sql, const QVariantMap& params = {})
    {
        Query q(db.main(), sql);
        // Parameters are bound by name from the map, and each exec commits, so every statement is
        // a transaction of its own.
        DbUtils::bindMap(q, params);
        q.execute();
        db.main().commit();
    }
    QString logText() const
    {
        // The log file of the clock's current day, decoded from code page 1251; a missing file
        // reads as an empty string.
        QFile f(log.todayFile());
        return f.open(QIODevice::ReadOnly) ? cp1251::decode(f.readAll()) : QString();
    }

    // A confirmed visit: a new client with an address and an account, a receipt and a payment of 100.00 with
    // its commission row, in the cashier's shift (opened on first use). Returns the payment's UID.
    QString visit(const QString& fio)
    {
        // The shift is opened on the first visit and reused by every later visit of this
        // workstation.
        if (shift.isEmpty()) {
            shift = utils.genid(QStringLiteral("smena_nom_gen"));
            exec(QStringLiteral("insert into smena (smena_nom, oper_nom, podr, opn_dat, opn_tim) values (:s, :o, '0101', current_date, '09:00:00')"),
                 {{QStringLiteral("s"), shift}, {QStringLiteral("o"), ws.cur_oper_nom}});
        }
        const QString clnt = utils.genid(QStringLiteral("clnt_id_gen"));
        const QString adr = utils.genid(QStringLiteral("ADR_ID_GEN"));
        const QString ls = utils.genid(QStringLiteral("LS_ID_GEN"));
        const QString fr = utils.genid(QStringLiteral("fr_uid_gen"));
        const QString uid = utils.genid(QStringLiteral("uid_gen"));
        const QString com = utils.genid(QStringLiteral("uid_gen"));
        db.main().commit();
        exec(QStringLiteral("insert into idntf (clnt_id, fio) values (:c, :f)"), {{QStringLiteral("c"), clnt}, {QStringLiteral("f"), fio}});
        // The house number and the address text come from the client id, so the visit of client
        // 123 gets house 123 and an address of its own.
        exec(QStringLiteral("insert into adr (adr_id, clnt_id, code, dom, kv, adr_txt) values (:a, :c, '16000001000000100', :d, '1', :t)"),
             {{QStringLiteral("a"), adr}, {QStringLiteral("c"), clnt}, {QStringLiteral("d"), clnt},
              {QStringLiteral("t"), QStringLiteral("г Казань, ул Баумана, д. ") + clnt}});
        exec(QStringLiteral("insert into ls (ls_id, clnt_id, adr_id, kod_srv, nom_ab) values (:l, :c, :a, '100', :n)"),
             {{QStringLiteral("l"), ls}, {QStringLiteral("c"), clnt}, {QStringLiteral("a"), adr}, {QStringLiteral("n"), QStringLiteral("AB") + ls}});
        exec(QStringLiteral("insert into fr (fr_uid, sm, com, podr) values (:f, '100,00', '1,50', '0101')"), {{QStringLiteral("f"), fr}});
        // The payment of 100 names its commission row through com_uid; both share the receipt and
        // the client, and the commission uses service 101, which the tests count separately.
        exec(QStringLiteral("insert into payments (uid, sum_prih, oper_nom, smena_nom, podr, kod_srv, com_uid, fr_uid, clnt_id, ls_id, fio) "
                            "values (:u, 100, :o, :s, '0101', '100', :cu, :f, :c, :l, :fio)"),
             {{QStringLiteral("u"), uid}, {QStringLiteral("o"), ws.cur_oper_nom}, {QStringLiteral("s"), shift},
              {QStringLiteral("cu"), com}, {QStringLiteral("f"), fr}, {QStringLiteral("c"), clnt}, {QStringLiteral("l"), ls},
              {QStringLiteral("fio"), fio}});
        exec(QStringLiteral("insert into payments (uid, sum_prih, oper_nom, smena_nom, podr, kod_srv, fr_uid, clnt_id) "
                            "values (:u, 1.5, :o, :s, '0101', '101', :f, :c)"),
             {{QStringLiteral("u"), com}, {QStringLiteral("o"), ws.cur_oper_nom}, {QStringLiteral("s"), shift},
              {QStringLiteral("f"), fr}, {QStringLiteral("c"), clnt}});
        // The uid of the main payment, not of the commission.
        return uid;
    }
    // Empty until the first visit.
    QString shift;
};
