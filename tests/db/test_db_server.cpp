// Two workstations sharing one database on a real Firebird server over TCP. The test script starts the
// server and names it in KVP_TEST_FB_SERVER (host) with the SYSDBA password in KVP_TEST_FB_PASSWORD.
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "util/log.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvp::db;
using namespace kvp::util;

static QString q(const char* s) { return QString::fromUtf8(s); }

TEST(Server, TwoWorkstationsShareOneDatabase)
{
    const QString host = qEnvironmentVariable("KVP_TEST_FB_SERVER");
    if (host.isEmpty())
        GTEST_SKIP() << "KVP_TEST_FB_SERVER is not set: no Firebird server to test against";
    const QString password = qEnvironmentVariable("KVP_TEST_FB_PASSWORD");
    QTemporaryDir dir(QDir::tempPath() + q("/kvp-srv-XXXXXX"));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString conn = host + q(":") + dir.filePath(q("site.fdb"));
    SchemaInstaller::create(conn, q("SYSDBA"), password, true);

    Database desk1, desk2;
    desk1.attach(conn, q("SYSDBA"), password);
    desk2.attach(conn, q("SYSDBA"), password);
    QTemporaryDir logs;
    Log log(logs.path());
    DbUtils u1(desk1, log), u2(desk2, log);

    // both desks see each other through the server, with a remote protocol
    EXPECT_EQ(u1.sql_value(q("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PROTOCOL IS NOT NULL "
                             "AND MON$ATTACHMENT_ID<>CURRENT_CONNECTION")),
              q("1"));
    EXPECT_FALSE(u1.sql_value(q("select rdb$get_context('SYSTEM', 'CLIENT_ADDRESS') from rdb$database")).isEmpty());

    // identifiers drawn at two desks never collide
    const QString a = u1.genid(q("uid_gen")), b = u2.genid(q("uid_gen"));
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(b.toLongLong(), a.toLongLong() + 1);

    // a payment stored at desk 1 is seen at desk 2 once committed
    ASSERT_EQ(u1.sql_exec_entry(q("INSERT INTO PAYMENTS (UID, SUM_PRIH, FIO) VALUES (?, ?, ?)"),
                                {a, q("150,75"), q("Сидоров С.С.")}),
              QString());
    EXPECT_EQ(u2.sql_value(q("SELECT COUNT(*) FROM PAYMENTS WHERE UID=?"), {a}), q("0"));
    desk1.entry().commit();
    Query seen(desk2.main(), q("SELECT SUM_PRIH, FIO FROM PAYMENTS WHERE UID=:UID"));
    seen.setParam(q("UID"), a);
    seen.open();
    ASSERT_FALSE(seen.eof());
    EXPECT_EQ(seen.amount(0).kopecks(), 15075);
    EXPECT_EQ(seen.text(1), q("Сидоров С.С."));
    seen.close();

    // the same row changed at both desks: the second gets the conflict at once
    ASSERT_EQ(u1.sql_exec(q("UPDATE PAYMENTS SET PMNT_CM='1' WHERE UID=?"), {a}, false), QString());
    EXPECT_FALSE(u2.sql_exec(q("UPDATE PAYMENTS SET PMNT_CM='2' WHERE UID=?"), {a}, false).isEmpty());
    desk1.main().commit();
    desk2.main().rollback();
    EXPECT_EQ(u2.sql_value(q("SELECT PMNT_CM FROM PAYMENTS WHERE UID=?"), {a}), q("1"));
    desk1.detach();
    desk2.detach();
}

// ---------------------------------------------------------------- the server going away and coming back

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A TCP relay between the workstation and the Firebird server on localhost:3050. Stopping it drops every
// connection and refuses new ones, as a server that stops does; starting it again serves on the same port,
// as the restarted server does.
class ServerRelay {
public:
    ServerRelay() { start(); }
    ~ServerRelay() { stop(); }
    int port() const { return port_; }
    // Held, the relay keeps every connection open but forwards nothing, as a frozen server or a network
    // that drops packets does.
    void hold(bool on) { held_ = on; }

    void start()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port_));
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(listen_, 8);
        running_ = true;
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    void stop()
    {
        if (!running_)
            return;
        running_ = false;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        acceptor_.join();
        {
            std::lock_guard<std::mutex> g(m_);
            for (int fd : fds_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : pumps_)
            t.join();
        pumps_.clear();
        std::lock_guard<std::mutex> g(m_);
        for (int fd : fds_)
            ::close(fd);
        fds_.clear();
    }

private:
    // The server the direct attachments reach: KVP_TEST_FB_SERVER on port 3050, at whichever address the
    // name resolves to that answers (a packaged server may listen on [::1] only).
    static int connectToServer()
    {
        const QByteArray host = qgetenv("KVP_TEST_FB_SERVER").isEmpty() ? QByteArray("localhost")
                                                                       : qgetenv("KVP_TEST_FB_SERVER");
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.constData(), "3050", &hints, &found) != 0)
            return -1;
        int fd = -1;
        for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
            fd = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
            if (fd >= 0 && ::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        ::freeaddrinfo(found);
        return fd;
    }

    void acceptLoop()
    {
        for (;;) {
            const int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = connectToServer();
            if (server < 0) {
                ::close(client);
                continue;
            }
            std::lock_guard<std::mutex> g(m_);
            fds_.push_back(client);
            fds_.push_back(server);
            pumps_.emplace_back([this, client, server] { pump(client, server); });
        }
    }
    void pump(int a, int b)
    {
        char buf[65536];
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        for (;;) {
            if (held_ && running_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            if (::poll(p, 2, 1000) < 0)
                return;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    ::shutdown(a, SHUT_RDWR);
                    ::shutdown(b, SHUT_RDWR);
                    return;
                }
                ssize_t off = 0;
                while (off < n) {
                    const ssize_t w = ::send(p[1 - i].fd, buf + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
                    if (w <= 0)
                        return;
                    off += w;
                }
            }
        }
    }

    int port_ = 0;
    int listen_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<bool> held_{false};
    std::thread acceptor_;
    std::mutex m_;
    std::vector<int> fds_;
    std::vector<std::thread> pumps_;
};

} // namespace

TEST(Server, StoppedAndStartedUnderARunningWorkstation)
{
    const QString host = qEnvironmentVariable("KVP_TEST_FB_SERVER");
    if (host.isEmpty())
        GTEST_SKIP() << "KVP_TEST_FB_SERVER is not set: no Firebird server to test against";
    const QString password = qEnvironmentVariable("KVP_TEST_FB_PASSWORD");
    QTemporaryDir dir(QDir::tempPath() + q("/kvp-srv-XXXXXX"));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString path = dir.filePath(q("site.fdb"));
    SchemaInstaller::create(host + q(":") + path, q("SYSDBA"), password, false);

    ServerRelay relay;
    ASSERT_GT(relay.port(), 0);
    Database desk;
    desk.attach(q("127.0.0.1/%1:").arg(relay.port()) + path, q("SYSDBA"), password);
    // work under way when the server goes away
    {
        Query ins(desk.main(), q("INSERT INTO PAYMENTS (UID, SUM_PRIH) VALUES ('901', 1)"));
        ins.execute();
    }
    relay.stop();
    bool failed = false;
    try {
        Query q1(desk.main(), q("SELECT COUNT(*) FROM PAYMENTS"));
        q1.open();
    } catch (const DbError& e) {
        failed = true;
        EXPECT_TRUE(e.connectionLost()) << e.message().toStdString();
        // the cashier reads a Russian sentence, the engine's text is the detail
        EXPECT_TRUE(e.userText().startsWith(q("Нет связи с сервером базы данных."))) << e.userText().toStdString();
        EXPECT_TRUE(e.userText().contains(e.message()));
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(desk.lost());
    // while it is away every command fails at once, with the same sentence
    try {
        Query q2(desk.main(), q("SELECT COUNT(*) FROM PAYMENTS"));
        q2.open();
        ADD_FAILURE() << "a command worked without a server";
    } catch (const DbError& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }

    // the transaction that was open is not taken for a live one: its commit says its work is gone
    try {
        desk.main().commit();
        ADD_FAILURE() << "the commit of a transaction lost with the connection succeeded";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.message().toStdString();
    }

    relay.start();
    // the next command attaches again and works; the transaction that was open left nothing behind
    Query again(desk.main(), q("SELECT COUNT(*) FROM PAYMENTS WHERE UID='901'"));
    again.open();
    EXPECT_EQ(again.integer(0), 0);
    again.close();
    desk.main().commit();
    EXPECT_FALSE(desk.lost());
    desk.detach();
}

// A server that stops answering in the middle of a statement does not freeze the workstation: the
// statement is cancelled past its bound, the cashier reads the Russian sentence, the next command
// attaches again.
TEST(Server, StatementCancelledWhenTheServerStopsAnswering)
{
    const QString host = qEnvironmentVariable("KVP_TEST_FB_SERVER");
    if (host.isEmpty())
        GTEST_SKIP() << "KVP_TEST_FB_SERVER is not set: no Firebird server to test against";
    const QString password = qEnvironmentVariable("KVP_TEST_FB_PASSWORD");
    QTemporaryDir dir(QDir::tempPath() + q("/kvp-srv-XXXXXX"));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString path = dir.filePath(q("site.fdb"));
    SchemaInstaller::create(host + q(":") + path, q("SYSDBA"), password, false);

    ServerRelay relay;
    ASSERT_GT(relay.port(), 0);
    Database desk;
    desk.setStatementBound(std::chrono::seconds(2));
    desk.attach(q("127.0.0.1/%1:").arg(relay.port()) + path, q("SYSDBA"), password);
    {
        Query ins(desk.main(), q("INSERT INTO PAYMENTS (UID, SUM_PRIH) VALUES ('902', 1)"));
        ins.execute();
    }
    // the wire goes silent for a minute
    relay.hold(true);
    std::promise<void> answered;
    std::thread thaw([&relay, done = answered.get_future()] {
        done.wait_for(std::chrono::seconds(60));
        relay.hold(false);
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        Query count(desk.main(), q("SELECT COUNT(*) FROM PAYMENTS"));
        count.open();
        ADD_FAILURE() << "a statement worked with a silent server";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.message().toStdString();
        EXPECT_TRUE(e.userText().startsWith(
            q("Нет связи с сервером базы данных. Незавершенная операция не записана, повторите ее.")))
            << e.userText().toStdString();
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, std::chrono::seconds(25));
    EXPECT_TRUE(desk.lost());
    // a workstation that starts while the server is silent is told the same
    const auto starting = std::chrono::steady_clock::now();
    try {
        Database late;
        late.attach(q("127.0.0.1/%1:").arg(relay.port()) + path, q("SYSDBA"), password);
        ADD_FAILURE() << "attached to a silent server";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.userText().startsWith(q("Нет связи с сервером базы данных."))) << e.userText().toStdString();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - starting, std::chrono::seconds(25));
    answered.set_value();
    thaw.join();

    // the server answers again: the failed step ends (its transaction rolled back), the next command
    // attaches anew; the unfinished insert left nothing
    desk.main().rollback();
    Query again(desk.main(), q("SELECT COUNT(*) FROM PAYMENTS WHERE UID='902'"));
    again.open();
    EXPECT_EQ(again.integer(0), 0);
    again.close();
    desk.main().commit();
    EXPECT_FALSE(desk.lost());
}

// The server drops a workstation's attachment (as an administrator deleting its MON$ATTACHMENTS row, or a
// server restarted under it). The work under way fails once; statements the workstation holds prepared
// between calls then work on the new attachment, with the values bound to them before the cut.
TEST(Server, HeldStatementsWorkOnAfterTheAttachmentIsCut)
{
    const QString host = qEnvironmentVariable("KVP_TEST_FB_SERVER");
    if (host.isEmpty())
        GTEST_SKIP() << "KVP_TEST_FB_SERVER is not set: no Firebird server to test against";
    const QString password = qEnvironmentVariable("KVP_TEST_FB_PASSWORD");
    QTemporaryDir dir(QDir::tempPath() + q("/kvp-srv-XXXXXX"));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString conn = host + q(":") + dir.filePath(q("site.fdb"));
    SchemaInstaller::create(conn, q("SYSDBA"), password, false);

    Database desk, admin;
    desk.attach(conn, q("SYSDBA"), password);
    admin.attach(conn, q("SYSDBA"), password);
    QTemporaryDir logs;
    Log log(logs.path());
    DbUtils adminUtils(admin, log);
    auto cut = [&] {
        const QString id = DbUtils(desk, log).sql_value(q("select current_connection from rdb$database"));
        desk.main().commit();
        ASSERT_EQ(adminUtils.sql_exec(q("delete from mon$attachments where mon$attachment_id = ?"), {id}), QString());
    };

    Query count(desk.main(), q("SELECT COUNT(*) FROM PAYMENTS WHERE SUM_PRIH >= :S"));
    Query insert(desk.main(), q("INSERT INTO PAYMENTS (UID, SUM_PRIH, FIO) VALUES (:UID, :S, :F)"));
    Query names(desk.main(), q("SELECT FIO FROM PAYMENTS WHERE SUM_PRIH >= :S ORDER BY UID"));
    insert.setParam(q("UID"), q("801"));
    insert.setParam(q("S"), q("10,50"));
    insert.setParam(q("F"), q("Первый"));
    insert.execute();
    desk.main().commit();
    count.setParam(q("S"), 1);
    count.open();
    EXPECT_EQ(count.integer(0), 1);
    count.close();
    desk.main().commit();

    // cut while nothing runs, and again with the next row bound but not yet written
    for (int round = 0; round < 2; ++round) {
        const QString uid = QString::number(802 + round);
        insert.setParam(q("UID"), uid);
        insert.setParam(q("S"), q("20,25"));
        insert.setParam(q("F"), q("Кассир ") + uid);
        cut();
        bool failed = false;
        try {
            insert.execute();
        } catch (const DbError& e) {
            failed = true; // the attachment was gone: nothing was written
            EXPECT_TRUE(e.connectionLost()) << e.message().toStdString();
        }
        if (failed)
            insert.execute(); // the same statement again, as bound
        desk.main().commit();
        count.setParam(q("S"), 20);
        count.open();
        EXPECT_EQ(count.integer(0), round + 1) << "round " << round;
        count.close();
        EXPECT_TRUE(insert.prepared());
    }
    QStringList seen;
    names.setParam(q("S"), 1);
    for (names.open(); !names.eof(); names.next())
        seen << names.text(0);
    names.close();
    desk.main().commit();
    EXPECT_EQ(seen, (QStringList{q("Первый"), q("Кассир 802"), q("Кассир 803")}));
    EXPECT_EQ(adminUtils.sql_value(q("select sum(sum_prih) from payments")), q("51"));
    admin.main().commit();
}

// Over the wire the server takes the cancel of a statement past its bound: that statement alone fails,
// the desk stays attached and the payment list's cursor on the same attachment reads on.
TEST(Server, AStatementPastItsBoundEndsAloneWhileTheServerAnswers)
{
    const QString host = qEnvironmentVariable("KVP_TEST_FB_SERVER");
    if (host.isEmpty())
        GTEST_SKIP() << "KVP_TEST_FB_SERVER is not set: no Firebird server to test against";
    const QString password = qEnvironmentVariable("KVP_TEST_FB_PASSWORD");
    QTemporaryDir dir(QDir::tempPath() + q("/kvp-srv-XXXXXX"));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString conn = host + q(":") + dir.filePath(q("site.fdb"));
    SchemaInstaller::create(conn, q("SYSDBA"), password, false);
    Database desk;
    desk.attach(conn, q("SYSDBA"), password);
    Query list(desk.list(), q("SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS"));
    list.open();
    desk.setStatementBound(std::chrono::milliseconds(200));
    try {
        Query slow(desk.main(), q("SELECT COUNT(*) FROM RDB$RELATION_FIELDS A, RDB$RELATION_FIELDS B, RDB$RELATION_FIELDS C"));
        slow.open();
        ADD_FAILURE() << "the statement was not stopped";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.cancelled()) << e.message().toStdString();
        EXPECT_FALSE(e.connectionLost());
    }
    desk.setStatementBound(Database::kStatementBound);
    EXPECT_FALSE(desk.lost());
    int read = 1;
    for (list.next(); !list.eof(); list.next())
        ++read;
    EXPECT_GT(read, 100);
    Query again(desk.main(), q("SELECT COUNT(*) FROM RDB$RELATION_FIELDS"));
    again.open();
    EXPECT_EQ(again.integer(0), read);
    again.close();
    desk.main().commit();
}
