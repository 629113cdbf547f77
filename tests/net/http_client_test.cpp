// The HTTP client against real servers on 127.0.0.1: plain and TLS, redirects, refusals, failures of
// every kind, and the progress that keeps the window alive.
#include "http_peer.h"
#include "net/curl_http_client.h"
#include "net/url_encode.h"
#include "util/codepage.h"
#include "util/progress.h"
#include <gtest/gtest.h>
#include <functional>

using namespace kvp::net;
using namespace kvp::util;

// Prints failing QString values as quoted UTF-8 text in gtest messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using kvp::net::CurlHttpClient;
using kvp::net::HttpResponse;
using kvp::net::HttpSettings;
using kvp::test::HttpPeer;
using kvp::test::RawTcpPeer;

namespace {

// Progress that records every call: the texts passed to start, the last maximum, counts of steps
// and finishes, and an optional hook run from inside step, which the busy case uses to start a
// request while another is still running.
class RecordingProgress : public Progress {
public:
    void start(int maximum, const QString& text) override { starts << text; lastMaximum = maximum; }
    void step(int, const QString&) override
    {
        ++steps;
        if (onStep)
            onStep();
    }
    void finish() override { ++finishes; }
    QStringList starts;
    // Stays -1 until start is first called.
    int lastMaximum = -1;
    int steps = 0;
    int finishes = 0;
    std::function<void()> onStep;
};

class HttpClientTest : public ::testing::Test {
protected:
    // Routes are registered before peer.start so they exist when the first request arrives; each
    // test gets its own peer and routes.
    void SetUp() override
    {
        auto& s = peer.server();
        s.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            // The body goes out as windows-1251 bytes, so callers check both the raw bytes after
            // decoding and the declared charset.
            res.set_content(cp1251::encode(QStringLiteral("Привет")).toStdString(), "text/plain; charset=windows-1251");
        });
        s.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            // Echoes the data field as the server parsed it, letting the post case compare it with
            // the bytes that were sent.
            res.set_content("got " + req.get_param_value("data"), "text/plain");
        });
        s.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
        // /hello has only a GET handler, so the POST case succeeds only if the redirected request
        // arrives as a GET.
        s.Post("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello", 302); });
        // Redirects to itself without end; only the client's redirect limit stops it.
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        s.Get("/denied", [](const httplib::Request&, httplib::Response& res) {
            res.status = 403;
            res.set_content("<CODE>17</CODE><MESSAGE>Доступ запрещен</MESSAGE>", "text/xml; charset=utf-8");
        });
        // Replies after 6 s unless the peer is stopping, later than both the 5 s total bound and
        // the 2 s stall bound used below.
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            peer.sleepUnlessStopping(6000);
            res.set_content("late", "text/plain");
        });
        // 2.5 s of a body that keeps moving: 25 chunks of 1 KB, one every 100 ms
        s.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
                // offset counts the bytes already sent; after 25 chunks of 1024 bytes the provider
                // ends the body.
                if (offset >= 25 * 1024) {
                    sink.done();
                    return true;
                }
                peer.sleepUnlessStopping(100);
                const std::string chunk(1024, 'x');
                // A false return from write ends the provider, e.g. when the client has already
                // gone.
                return sink.write(chunk.data(), chunk.size());
            });
        });
        s.Get("/pause", [this](const httplib::Request&, httplib::Response& res) {
            // Delays the reply long enough for the client to step its progress while waiting,
            // which the busy case needs to fire its hook.
            peer.sleepUnlessStopping(300);
            res.set_content("done", "text/plain");
        });
        peer.start();
    }

    HttpPeer peer;
    RecordingProgress progress;
};

} // namespace

TEST_F(HttpClientTest, GetReturnsStatusBodyAndTypeAndShowsProgress)
{
    // Default settings plus a progress sink: one request must start progress once with the waiting
    // text and maximum 0, and finish it exactly once.
    CurlHttpClient http({}, &progress);
    const HttpResponse r = http.get(peer.url(QStringLiteral("/hello")));
    ASSERT_TRUE(r.succeeded()) << r.detail.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(cp1251::decode(r.body), QStringLiteral("Привет"));
    EXPECT_EQ(r.contentType, QStringLiteral("text/plain; charset=windows-1251"));
    EXPECT_TRUE(r.failureText().isEmpty());
    EXPECT_EQ(progress.starts, QStringList{QStringLiteral("Ждите ...")});
    EXPECT_EQ(progress.lastMaximum, 0);
    EXPECT_EQ(progress.finishes, 1);
    // The client is no longer busy once get has returned.
    EXPECT_FALSE(http.busy());
}

TEST_F(HttpClientTest, FormPostEncodesTheDataField)
{
    CurlHttpClient http;
    // Mixes characters a form must escape (quote, ampersand, plus, percent, space) with non-ASCII
    // cp1251 bytes; the server must see exactly these bytes.
    const QByteArray xml = cp1251::encode(QStringLiteral("<r a=\"1\">Иванов & сын + 100%</r>"));
    const HttpResponse r = http.postForm(peer.url(QStringLiteral("/form")), {{QStringLiteral("data"), xml}});
    ASSERT_TRUE(r.succeeded()) << r.detail.toStdString();
    const auto seen = peer.lastRequest();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.params.at("data"), xml.toStdString());
    EXPECT_EQ(r.body, "got " + xml);
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithinLimits)
{
    CurlHttpClient http;
    // The same redirect is taken once by GET and once by POST; finalUrl must name where each one
    // ended.
    for (bool post : {false, true}) {
        const QString url = peer.url(QStringLiteral("/old"));
        const HttpResponse r = post ? http.postForm(url, QByteArray("a=1")) : http.get(url);
        ASSERT_TRUE(r.succeeded()) << post << r.detail.toStdString();
        EXPECT_EQ(cp1251::decode(r.body), QStringLiteral("Привет"));
        EXPECT_EQ(r.finalUrl, peer.url(QStringLiteral("/hello")));
    }
    // settings() is writable, so the lower limit applies to the next request of the same client.
    http.settings().maxRedirects = 3;
    const HttpResponse loop = http.get(peer.url(QStringLiteral("/loop")));
    // Reaching the limit is a transport failure: completed stays false and error holds the Russian
    // text.
    EXPECT_FALSE(loop.completed);
    EXPECT_EQ(loop.error, QStringLiteral("Слишком много перенаправлений"));
}

TEST_F(HttpClientTest, ErrorStatusKeepsCodeAndBody)
{
    CurlHttpClient http;
    const HttpResponse r = http.get(peer.url(QStringLiteral("/denied")));
    // An HTTP error status still counts as completed: status and body are kept, succeeded is
    // false, and failureText is built from the code.
    EXPECT_TRUE(r.completed);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(QString::fromUtf8(r.body), QStringLiteral("<CODE>17</CODE><MESSAGE>Доступ запрещен</MESSAGE>"));
    EXPECT_EQ(r.failureText(), QStringLiteral("Сервер ответил кодом 403"));
}

TEST_F(HttpClientTest, TransportFailuresGiveRussianTexts)
{
    // Each raw peer answers any connection with fixed bytes: a non-HTTP banner, a malformed status
    // line, nothing at all, and a body shorter than its Content-Length of 100.
    RawTcpPeer garbage("SSH-2.0-OpenSSH_9.2\r\n\r\n");
    RawTcpPeer badStatus("HTTP/1.1 abc\r\n\r\n");
    RawTcpPeer silent("");
    RawTcpPeer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
    struct Case {
        const char* name;
        QString url;
        QString error;
    } cases[] = {
        {"refused", QStringLiteral("http://127.0.0.1:%1/").arg(kvp::test::unusedPort()),
         QStringLiteral("Сервер отказал в соединении или недоступен")},
        {"not http", garbage.url(QStringLiteral("/")), QStringLiteral("Сервер прислал неверный ответ")},
        {"bad status line", badStatus.url(QStringLiteral("/")), QStringLiteral("Сервер прислал неверный ответ")},
        {"closed without reply", silent.url(QStringLiteral("/")), QStringLiteral("Соединение с сервером разорвано")},
        {"cut short", cut.url(QStringLiteral("/")), QStringLiteral("Соединение с сервером разорвано")},
        {"bad address", QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("Неверный адрес сервера")},
    };
    // One client runs all six cases, so progress must finish once per request whether or not it
    // failed, and the client must end not busy.
    CurlHttpClient http({}, &progress);
    for (const auto& c : cases) {
        const HttpResponse r = http.get(c.url);
        EXPECT_FALSE(r.completed) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name << ": " << r.detail.toStdString();
        EXPECT_EQ(r.failureText(), c.error) << c.name;
        // detail carries the technical reason behind each user-facing text.
        EXPECT_FALSE(r.detail.isEmpty()) << c.name;
    }
    EXPECT_EQ(progress.finishes, static_cast<int>(std::size(cases)));
    EXPECT_FALSE(http.busy());
}

TEST_F(HttpClientTest, SlowReplyEndsAtTheTotalTimeOutWhileTheWindowIsRepainted)
{
    HttpSettings s;
    s.totalTimeoutMs = 5000;
    CurlHttpClient http(s, &progress);
    // The 6 s reply must be cut off well under 2.5 s although the settings allow 5 s, so the 400
    // passed with this call must bound the request.
    const HttpResponse r = http.get(peer.url(QStringLiteral("/slow")), 400);
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.error, QStringLiteral("Превышено время ожидания ответа сервера"));
    EXPECT_LT(r.elapsedMs, 2500);
    EXPECT_GE(progress.steps, 3); // stepped every 50 ms or so while waiting
    EXPECT_EQ(progress.finishes, 1);
}

// With a stall time-out a transfer that keeps moving runs as long as it needs; one that stops moving ends.
TEST_F(HttpClientTest, StallTimeOutEndsOnlyATransferThatStoppedMoving)
{
    HttpSettings s;
    // 0 leaves the total bound off, so only the stall bound can end a transfer here.
    s.totalTimeoutMs = 0;
    // the trickle moves every 100 ms: a bound of 2 s leaves room for a loaded machine's pauses
    s.stallTimeoutMs = 2000;
    CurlHttpClient http(s);
    const HttpResponse moving = http.get(peer.url(QStringLiteral("/trickle")));
    EXPECT_TRUE(moving.succeeded()) << moving.error.toStdString() << moving.detail.toStdString();
    EXPECT_EQ(moving.body.size(), 25 * 1024);
    // 25 chunks at 100 ms take about 2.5 s, longer than the 2 s stall bound, yet the transfer
    // succeeds because it never pauses that long.
    EXPECT_GE(moving.elapsedMs, 2000);
    const HttpResponse stopped = http.get(peer.url(QStringLiteral("/slow")));
    EXPECT_FALSE(stopped.completed);
    EXPECT_EQ(stopped.error, QStringLiteral("Превышено время ожидания ответа сервера"));
    EXPECT_LT(stopped.elapsedMs, 5500); // ended by the stall bound, long before the reply at 6 s
}

TEST_F(HttpClientTest, ASecondRequestWhileOneRunsIsRefused)
{
    CurlHttpClient http({}, &progress);
    QList<HttpResponse> inner;
    // Runs inside the outer request's progress step and starts one inner request on the first step
    // only; it must be refused at once with busyText.
    progress.onStep = [&] {
        if (inner.isEmpty())
            inner << http.get(peer.url(QStringLiteral("/hello")));
    };
    const HttpResponse outer = http.get(peer.url(QStringLiteral("/pause")));
    ASSERT_EQ(inner.size(), 1);
    EXPECT_FALSE(inner[0].completed);
    EXPECT_EQ(inner[0].error, CurlHttpClient::busyText());
    EXPECT_TRUE(outer.succeeded());
    EXPECT_EQ(outer.body, "done");
    // Only the outer request reached the server; the refused one never got there.
    EXPECT_EQ(peer.requests().size(), 1u);
    // With the hook cleared, the same client accepts requests again.
    progress.onStep = nullptr;
    EXPECT_TRUE(http.get(peer.url(QStringLiteral("/hello"))).succeeded());
}

TEST(HttpsClient, TrustsTheConfiguredCaFileOnly)
{
    // The TLS peer serves this certificate; a client with default settings does not trust it, so
    // its handshake fails.
    kvp::test::TestCertificate cert;
    HttpPeer peer(&cert);
    peer.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    peer.start();

    CurlHttpClient untrusting;
    const HttpResponse refused = untrusting.get(peer.url(QStringLiteral("/ok")));
    EXPECT_FALSE(refused.completed);
    EXPECT_EQ(refused.error, QStringLiteral("Не удалось установить защищенное соединение (TLS) с сервером"));

    HttpSettings s;
    // caFile adds the certificate to the trusted set of this client only.
    s.caFile = cert.certFile();
    CurlHttpClient trusting(s);
    const HttpResponse r = trusting.get(peer.url(QStringLiteral("/ok")));
    ASSERT_TRUE(r.succeeded()) << r.detail.toStdString();
    EXPECT_EQ(r.body, "secure");

    // The extra certificate stays with the client that was given it.
    EXPECT_FALSE(untrusting.get(peer.url(QStringLiteral("/ok"))).completed);
}

TEST(UrlEncode, KeepsLettersDigitsUnderscoreAndEncodesEveryOtherByte)
{
    using kvp::net::UrlEncode;
    // Space becomes +, while letters, digits and underscore pass unchanged.
    EXPECT_EQ(UrlEncode("Ab_09 x"), QStringLiteral("Ab_09+x"));
    // Every other ASCII byte, even -, . and ~, becomes % followed by two upper-case hex digits.
    EXPECT_EQ(UrlEncode("+7-900.1~*/&="), QStringLiteral("%2B7%2D900%2E1%7E%2A%2F%26%3D"));
    // Bytes are encoded as given, so the same letter is one escape in cp1251 and two in UTF-8;
    // control and zero bytes are escaped too.
    EXPECT_EQ(UrlEncode(cp1251::encode(QStringLiteral("Яя"))), QStringLiteral("%DF%FF"));
    EXPECT_EQ(UrlEncode(QStringLiteral("Я").toUtf8()), QStringLiteral("%D0%AF"));
    EXPECT_EQ(UrlEncode(QByteArray("\n\0", 2)), QStringLiteral("%0A%00"));
}

TEST(CurlHttpClientUrl, EncodesBlanksAndNonAsciiOnly)
{
    // urlBytes leaves the URL's own syntax and the existing %41 escape alone, turning only the
    // space into %20 and the non-ASCII letter into its UTF-8 bytes.
    EXPECT_EQ(CurlHttpClient::urlBytes(QStringLiteral("http://h/p?a=1&b=x y&c=%41я")),
              QByteArray("http://h/p?a=1&b=x%20y&c=%41%D1%8F"));
}
