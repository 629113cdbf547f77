#pragma once
// Real HTTP(S) peers on 127.0.0.1 for tests: a cpp-httplib server on a free port, a certificate made
// with the openssl command, and a raw TCP peer that answers with bytes no HTTP server would send.
#include <httplib.h>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvp::test {

// A self-signed certificate for 127.0.0.1 and localhost (valid two days), made at construction with
// "openssl req" in a temporary folder. Throws std::runtime_error when openssl fails.
class TestCertificate {
public:
    TestCertificate();
    QString certFile() const { return dir_.filePath(QStringLiteral("cert.pem")); }
    QString keyFile() const { return dir_.filePath(QStringLiteral("key.pem")); }

private:
    QTemporaryDir dir_;
};

// One request as the peer received it.
struct PeerRequest {
    std::string method;
    std::string path;    // without the query
    std::string target;  // path and query as sent
    std::map<std::string, std::string> params; // query and form parameters, decoded (last one wins)
    std::string body;
    std::string contentType;
};

// An HTTP server (HTTPS when a certificate is given) on 127.0.0.1 and a free port. Register handlers
// on server() before start(); each request is recorded before its reply is sent. Stops on destruction.
class HttpPeer {
public:
    explicit HttpPeer(const TestCertificate* tls = nullptr);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    httplib::Server& server() { return *server_; }
    void start();
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path (https for a TLS peer).
    QString url(const QString& path = QString()) const;
    std::vector<PeerRequest> requests() const;
    PeerRequest lastRequest() const;

    // For slow handlers: sleeps up to ms, returning early when the peer is stopping.
    void sleepUnlessStopping(int ms) const;

private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<PeerRequest> requests_;
};

// A TCP peer that reads each request head and answers with fixed bytes (possibly none), then closes
// the connection: malformed replies, replies cut short, connections dropped without a word.
class RawTcpPeer {
public:
    explicit RawTcpPeer(std::string reply);
    ~RawTcpPeer();
    RawTcpPeer(const RawTcpPeer&) = delete;
    RawTcpPeer& operator=(const RawTcpPeer&) = delete;

    int port() const { return port_; }
    QString url(const QString& path = QString()) const;
    int connections() const { return connections_; }

private:
    void run();

    std::string reply_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
int unusedPort();

} // namespace kvp::test
