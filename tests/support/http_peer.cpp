#include "http_peer.h"
#include <QProcess>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kvp::test {

TestCertificate::TestCertificate()
{
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for the test certificate");
    QProcess p;
    // -nodes leaves the key unencrypted, so the server can load it without a passphrase; both
    // files land in dir_, which lives as long as this object.
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
             QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"), certFile()});
    // Waits up to 30 seconds; a timeout, a crash or a nonzero exit all throw with openssl's error
    // output.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("openssl req failed: " + p.readAllStandardError().toStdString());
}

HttpPeer::HttpPeer(const TestCertificate* tls)
{
    if (tls) {
        // A certificate or key that fails to load is not reported here; is_valid() turns false and
        // start() throws.
        server_ = std::make_unique<httplib::SSLServer>(tls->certFile().toLocal8Bit().constData(),
                                                       tls->keyFile().toLocal8Bit().constData());
        tls_ = true;
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // A client that keeps its connection open delays stop() by at most this long.
    server_->set_keep_alive_timeout(1);
    // Recorded before the reply is written, so a test that has its reply finds the request here.
    server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        PeerRequest r;
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        for (const auto& [k, v] : req.params)
            r.params[k] = v;
        r.body = req.body;
        r.contentType = req.get_header_value("Content-Type");
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(r));
    });
}

HttpPeer::~HttpPeer() { stop(); }

void HttpPeer::start()
{
    if (!server_->is_valid())
        throw std::runtime_error("the test server could not be set up (certificate?)");
    // Returns the port the kernel picked, or a value of zero or below on failure.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("the test server could not bind a port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is only heard once the accept loop runs.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpPeer::stop()
{
    // Set before the server is stopped so that handlers waiting in sleepUnlessStopping return at
    // once and the server can finish. Calling stop() again, or without start(), only sets the
    // flag, since the thread is then not joinable.
    stopping_ = true;
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

QString HttpPeer::url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(tls_ ? QStringLiteral("https") : QStringLiteral("http")).arg(port_).arg(path);
}

std::vector<PeerRequest> HttpPeer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

PeerRequest HttpPeer::lastRequest() const
{
    std::lock_guard lock(mutex_);
    // Before any request arrives this returns a PeerRequest with every field empty.
    return requests_.empty() ? PeerRequest{} : requests_.back();
}

void HttpPeer::sleepUnlessStopping(int ms) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Checks every 5 ms, so it returns at most about 5 ms after stop() sets the flag.
    while (!stopping_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

namespace {

int listenOnLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, read back below with getsockname.
    a.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("bind or listen failed");
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace

RawTcpPeer::RawTcpPeer(std::string reply) : reply_(std::move(reply))
{
    listenFd_ = listenOnLoopback(port_);
    thread_ = std::thread([this] { run(); });
}

RawTcpPeer::~RawTcpPeer()
{
    // run() checks this flag at least every 20 ms, so the join returns soon after.
    stopping_ = true;
    thread_.join();
    ::close(listenFd_);
}

QString RawTcpPeer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

void RawTcpPeer::run()
{
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 20 ms timeout keeps the loop checking stopping_ while no client connects.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int c = ::accept(listenFd_, nullptr, nullptr);
        if (c < 0)
            continue;
        // Counted on accept, so a client that connects and sends nothing still counts.
        ++connections_;
        std::string head;
        char buf[4096];
        // Reads until the blank line ending the request head, until the client closes or fails, or
        // until the peer stops; any body is left unread.
        while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            head.append(buf, static_cast<size_t>(n));
        }
        // An empty reply drops the connection without writing a byte; MSG_NOSIGNAL keeps a client
        // that has already gone from raising SIGPIPE here.
        if (!reply_.empty())
            ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        ::close(c);
    }
}

int unusedPort()
{
    // The port is free only until something else binds it.
    int port = 0;
    ::close(listenOnLoopback(port));
    return port;
}

} // namespace kvp::test
