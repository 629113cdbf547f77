// Online check and payment against a provider gateway peer on 127.0.0.1 (plain HTTP for the GET
// dialects, HTTPS for the signed form of dialect 3).
#include "test_doubles.h"
#include "http_peer.h"
#include "net/curl_http_client.h"
#include "payment/provider_gateway.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/log.h"
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <mutex>

using namespace kvp::net;
using namespace kvp::util;

// Lets gtest print QString values in readable quotes when an EXPECT_EQ on them fails, instead of
// dumping raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace kvp::payment;
using kvp::test::HttpPeer;

namespace {

// One canned HTTP reply. The defaults are status 200 and a windows-1251 XML content type, so a
// case that gives only a body is served as 1251 text. A case that needs another charset or an
// error status sets those fields itself.
struct Canned {
    int status = 200;
    std::string body;
    std::string type = "text/xml; charset=windows-1251";
};

// A provider: answers each path with a canned reply (404 for an unknown path).
class ProviderPeer {
public:
    // The handler is registered for every GET and POST path before the peer starts. It picks the
    // reply by path alone, ignoring the query, so a test can vary the query freely while answering
    // under one key.
    explicit ProviderPeer(const kvp::test::TestCertificate* tls = nullptr) : peer(tls)
    {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            // The server answers on its own threads while the test thread may be changing replies_
            // through reply(), so both sides take this mutex.
            std::lock_guard lock(mutex_);
            const auto it = replies_.find(req.path);
            if (it == replies_.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.status;
            res.set_content(it->second.body, it->second.type.c_str());
        };
        // The pattern ".*" routes every path to the handler. Unknown paths get the 404 there
        // rather than from the server.
        peer.server().Get(".*", handler);
        peer.server().Post(".*", handler);
        peer.start();
    }
    // Replaces any earlier reply for the same path. This is how a test re-answers a path between
    // two gateway calls.
    void reply(const std::string& path, Canned c)
    {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(c);
    }
    // Encodes the text to cp1251 bytes and serves it with the default 1251 content type, so the
    // gateway must decode the reply by its declared charset to get the Cyrillic back.
    void reply1251(const std::string& path, const QString& text) { reply(path, {200, cp1251::encode(text).toStdString()}); }
    QString url(const QString& pathAndQuery) const { return peer.url(pathAndQuery); }
    // Returns the raw request targets (path plus undecoded query) in arrival order. This lets
    // tests assert the exact percent-encoding the gateway produced.
    std::vector<std::string> targets() const
    {
        std::vector<std::string> r;
        for (const auto& q : peer.requests())
            r.push_back(q.target);
        return r;
    }

    HttpPeer peer;

private:
    std::mutex mutex_;
    std::map<std::string, Canned> replies_;
};

class GatewayTest : public ::testing::Test {
protected:
    // Reads today's log file as cp1251 and splits it on CRLF, dropping empty lines. A missing file
    // yields an empty list, so logged() is then simply false.
    QStringList logLines() const
    {
        QFile f(log.todayFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return cp1251::decode(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    bool logged(const QString& text) const
    {
        for (const QString& l : logLines())
            if (l.mid(9) == text)
                return true;
        return false;
    }

    QTemporaryDir dir;
    // A fixed time makes every date placeholder, EXP10 value and the log file name deterministic.
    // Sleeps only add to slept(), so no test really waits.
    ManualClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))};
    Log log{dir.filePath(QStringLiteral("log")), &clock};
    // Members are destroyed in reverse order: gateway, then http, then provider, so the peer is
    // still listening while the client shuts down.
    ProviderPeer provider; // outlives the client, which closes its kept-alive connection first
    kvp::net::CurlHttpClient http;
    ProviderGateway gateway{http, log, clock};
};

// Builds settings that set only the exchange kind (USE_LS) and the check, pay and commit
// templates. Every other field keeps its default.
GatewaySettings dialect(int useLs, const QString& check = {}, const QString& pay = {}, const QString& commit = {})
{
    GatewaySettings g;
    g.USE_LS = useLs;
    g.RS_CHECKURL = check;
    g.RS_PAYURL = pay;
    g.RS_COMMITURL = commit;
    return g;
}

// MD5 by the openssl command, as upper-case hexadecimal.
QString opensslMd5(const QByteArray& bytes)
{
    // Pipes the bytes to `openssl dgst -md5 -r`, whose output starts with the hex digest followed
    // by a space. The first space-separated field is taken and upper-cased. If openssl is absent,
    // the result is empty.
    QProcess p;
    p.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-md5"), QStringLiteral("-r")});
    p.write(bytes);
    p.closeWriteChannel();
    p.waitForFinished();
    return QString::fromLatin1(p.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0).toUpper();
}

} // namespace

TEST_F(GatewayTest, Dialect2CheckAddsTheBalancesIntoADebtAndFillsTheAmount)
{
    // Dialect 2 adds every ACCOUNT_BALANCE element and negates the sum: -100.50 + -20 = -120.50
    // becomes a debt of 12050 kopecks. The amount is filled with "120.50", and the status uses a
    // comma and the "\n\r" separator.
    provider.reply1251("/check", QStringLiteral("<r><CODE>0</CODE><MESSAGE>OK</MESSAGE><FIO>Иванов И.И.</FIO>"
                                                "<ACCOUNT_BALANCE>-100.50</ACCOUNT_BALANCE><ACCOUNT_BALANCE>-20</ACCOUNT_BALANCE></r>"));
    // Only the lower-case placeholders <<phone>> and <<account>> are substituted. <<PHONE>> and
    // <<Account>> must survive untouched.
    const QString tmpl = provider.url(QStringLiteral("/check?ph=<<phone>>&ls=<<account>>&x=<<PHONE>><<Account>>"));
    const GatewayCheckResult r = gateway.check(dialect(2, tmpl), QStringLiteral("+7 900-1"), QStringLiteral("AB12"));

    EXPECT_TRUE(r.requested);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.debt, Money::fromKopecks(12050));
    ASSERT_TRUE(r.amount);
    EXPECT_EQ(*r.amount, QStringLiteral("120.50"));
    EXPECT_EQ(r.status, QStringLiteral("ФИО абонента: Иванов И.И.\n\rДолг : 120,50 руб."));
    // Phone and account encoded, placeholders of another case left as they are.
    ASSERT_EQ(provider.targets().size(), 1u);
    // "+7 900-1" becomes %2B7+900%2D1: the plus and the hyphen are percent-encoded and the space
    // becomes '+'. "AB12" is left unchanged.
    EXPECT_EQ(provider.targets()[0], "/check?ph=%2B7+900%2D1&ls=AB12&x=<<PHONE>><<Account>>");
    // The log records the full URL as sent, with the encoded query, so it is rebuilt through
    // provider.url.
    const QString sent = provider.url(QStringLiteral("/check?ph=%2B7+900%2D1&ls=AB12&x=<<PHONE>><<Account>>"));
    EXPECT_TRUE(logged(QStringLiteral("Проверка баланса, запрос: ") + sent));
    EXPECT_TRUE(logLines().join('\n').contains(QStringLiteral("Проверка баланса, ответ: <r><CODE>0</CODE>")));
}

TEST_F(GatewayTest, CheckOutcomesOfTheThreeDialects)
{
    // Each case sets the exchange kind, the canned reply, and the exact status and amount
    // expected. An amount appears only when the provider reports a positive debt.
    struct Case {
        const char* name;
        int useLs;
        Canned reply;
        QString status;
        std::optional<QString> amount;
    } cases[] = {
        {"positive balance", 2,
         {200, "<CODE>0</CODE><MESSAGE></MESSAGE><FIO>Petrov</FIO><ACCOUNT_BALANCE>50.5</ACCOUNT_BALANCE>"},
         QStringLiteral("ФИО абонента: Petrov\n\rДолг : -50,50 руб."), std::nullopt},
        {"no balance", 2, {200, "<CODE>0</CODE><FIO>Petrov</FIO>"}, QStringLiteral("ФИО абонента: Petrov\n\rДолг : 0,00 руб."), std::nullopt},
        {"refused", 2, {200, cp1251::encode(QStringLiteral("<CODE>5</CODE><MESSAGE>Абонент не найден</MESSAGE>")).toStdString()},
         QStringLiteral("Ошибка 5\n\rАбонент не найден"), std::nullopt},
        // a reply without a result code is not understood, and says so
        {"no code", 2, {200, "<html>maintenance</html>"}, QStringLiteral("Ответ поставщика не распознан."), std::nullopt},
        {"error status", 2, {500, "<CODE>0</CODE>"}, QStringLiteral("Ошибка \n\rСервер ответил кодом 500"), std::nullopt},
        {"utf-8 reply", 2, {200, "<CODE>0</CODE><FIO>Сидоров</FIO><ACCOUNT_BALANCE>-1,25</ACCOUNT_BALANCE>", "text/xml; charset=UTF-8"},
         QStringLiteral("ФИО абонента: Сидоров\n\rДолг : 1,25 руб."), QStringLiteral("1.25")},
        {"bad balance", 2, {200, "<CODE>0</CODE><FIO>X</FIO><ACCOUNT_BALANCE>n/a</ACCOUNT_BALANCE>"},
         QStringLiteral("Ошибка 0\n\rНеверная сумма долга в ответе: n/a"), std::nullopt},
        {"attribute pairs", 4,
         {200, cp1251::encode(QStringLiteral("<p name=\"ERRCODE\" value=\"0\"/><p name=\"ERRDESC\" value=\"\"/>"
                                             "<p name=\"FIO\" value=\"Кузнецов\"/><p name=\"DEBT\" value=\"310.40\"/>")).toStdString()},
         QStringLiteral("ФИО абонента: Кузнецов\n\rДолг : 310,40 руб."), QStringLiteral("310.40")},
        {"attribute refusal", 4, {200, "<p name=\"ERRCODE\" value=\"12\"/><p name=\"ERRDESC\" value=\"closed\"/>"},
         QStringLiteral("Ошибка 12\n\rclosed"), std::nullopt},
    };
    // All cases reuse path "/c" with account "1" and an empty phone. Because reply() overwrites,
    // each iteration sees only its own canned answer.
    for (const auto& c : cases) {
        provider.reply("/c", c.reply);
        const GatewayCheckResult r = gateway.check(dialect(c.useLs, provider.url(QStringLiteral("/c?a=<<account>>"))), {}, QStringLiteral("1"));
        EXPECT_TRUE(r.requested) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.amount, c.amount) << c.name;
        // In dialects 2 and 4, failures of every kind (refusal, unreadable reply, bad balance,
        // HTTP 500) go into status, never into error.
        EXPECT_TRUE(r.error.isEmpty()) << c.name;
    }
}

TEST_F(GatewayTest, UnreachableProviderAndLocalServices)
{
    // unusedPort gives a port with no listener, so the connect is refused and no request reaches
    // any peer.
    const QString dead = QStringLiteral("http://127.0.0.1:%1/c").arg(kvp::test::unusedPort());
    const GatewayCheckResult r2 = gateway.check(dialect(2, dead), {}, QStringLiteral("1"));
    // In dialect 2 the connection failure becomes a status line with an empty code before "\n\r".
    // The reply field holds just "Ошибка".
    EXPECT_EQ(r2.status, QStringLiteral("Ошибка \n\rСервер отказал в соединении или недоступен"));
    EXPECT_EQ(r2.reply, QStringLiteral("Ошибка"));
    EXPECT_TRUE(logLines().join('\n').contains(QStringLiteral("Ошибка http Сервер отказал в соединении или недоступен")));
    // Dialect 3 raises the failure to the cashier instead of a status line.
    const GatewayCheckResult r3 = gateway.check(dialect(3, dead + QStringLiteral("|a=1")), {}, QStringLiteral("1"));
    EXPECT_EQ(r3.error, QStringLiteral("Сервер отказал в соединении или недоступен"));
    EXPECT_TRUE(r3.status.isEmpty());
    const GatewayPaymentResult p4 = gateway.pay(dialect(4, {}, dead), {});
    EXPECT_FALSE(p4.ok);
    EXPECT_EQ(p4.error, QStringLiteral("Сервер отказал в соединении или недоступен"));

    const auto before = provider.targets().size();
    // Kinds 0 and 1 have no online exchange, and pay reports success without a request. Kinds 5
    // and 7 are refused with a message naming the kind. No kind in this loop is checked, so the
    // peer's request count must not change.
    for (int useLs : {0, 1, 5, 7}) {
        const GatewaySettings g = dialect(useLs, provider.url(QStringLiteral("/c")), provider.url(QStringLiteral("/c")));
        EXPECT_FALSE(gateway.check(g, {}, QStringLiteral("1")).requested) << useLs;
        // Payment fields are positional: phone, account, name, uid, sum. The dialect 2 and 4 tests
        // below show each one landing in its placeholder.
        const GatewayPaymentResult p = gateway.pay(g, {QString(), QStringLiteral("1"), QString(), QStringLiteral("9"), Money::fromRoubles(1)});
        EXPECT_EQ(p.ok, useLs <= 1) << useLs;
        // a refusal always says why
        EXPECT_EQ(p.error, useLs <= 1 ? QString()
                                      : QStringLiteral("Online платеж этому поставщику не поддерживается (вид обмена %1).").arg(useLs))
            << useLs;
        EXPECT_TRUE(p.TRANS.isEmpty() && p.EXP10.isEmpty()) << useLs;
    }
    EXPECT_EQ(provider.targets().size(), before);
}

TEST_F(GatewayTest, Dialect2PayWaitsThenCommits)
{
    // The pay step's answer only needs CODE 0. The transaction id is taken from PAY_ID_EXT in the
    // commit reply, not from the pay reply.
    provider.reply1251("/pay", QStringLiteral("<CODE>0</CODE><MESSAGE>принят</MESSAGE>"));
    provider.reply1251("/commit", QStringLiteral("<CODE>0</CODE><MESSAGE>ok</MESSAGE><PAY_ID_EXT>TX-981</PAY_ID_EXT>"));
    const GatewaySettings g =
        dialect(2, {}, provider.url(QStringLiteral("/pay?ls=<<account>>&ph=<<phone>>&id=<<uid>>&t=<<tdat>>&s=<<sum>>&s2=<<sum>>")),
                provider.url(QStringLiteral("/commit?op=confirm&ref=<<UID>>")));
    // 15050 kopecks is sent as "150.5": dialect 2 writes roubles with trailing fractional zeros
    // dropped, and every <<sum>> occurrence is replaced.
    const GatewayPaymentResult r =
        gateway.pay(g, {QStringLiteral("89001234567"), QStringLiteral("12-34"), QString(), QStringLiteral("5001"), Money::fromKopecks(15050)});

    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.TRANS, QStringLiteral("TX-981"));
    // EXP10 is the same dd.MM.yyyy_hh:mm:ss text that filled <<tdat>> in the pay URL.
    EXPECT_EQ(r.EXP10, QStringLiteral("05.03.2024_14:07:09"));
    // The gateway sleeps exactly kCommitDelayMs on the clock between the pay and commit requests,
    // and nowhere else.
    EXPECT_EQ(clock.slept(), ProviderGateway::kCommitDelayMs);
    const auto t = provider.targets();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], "/pay?ls=12%2D34&ph=89001234567&id=5001&t=05.03.2024_14:07:09&s=150.5&s2=150.5");
    // The commit template has no "<<uid>>" (only another case of it) and goes out exactly as written.
    EXPECT_EQ(t[1], "/commit?op=confirm&ref=<<UID>>");
    EXPECT_TRUE(logged(QStringLiteral("Проведение платежа, ответ: <CODE>0</CODE><MESSAGE>принят</MESSAGE>")));
    EXPECT_TRUE(logged(QStringLiteral("Подтверждение платежа, запрос: ") + provider.url(QStringLiteral("/commit?op=confirm&ref=<<UID>>"))));
}

TEST_F(GatewayTest, Dialect2FailuresOfPayAndCommit)
{
    // Both templates carry <<uid>>, so pay and commit for payment 77 can be told apart in the
    // targets.
    const GatewaySettings g = dialect(2, {}, provider.url(QStringLiteral("/pay?id=<<uid>>")), provider.url(QStringLiteral("/commit?id=<<uid>>")));
    const GatewayPayment p{{}, QStringLiteral("1"), {}, QStringLiteral("77"), Money::fromRoubles(10)};

    // Refused at the pay step: no commit, no wait.
    provider.reply1251("/pay", QStringLiteral("<CODE>7</CODE><MESSAGE>Лимит превышен</MESSAGE>"));
    const GatewayPaymentResult refused = gateway.pay(g, p);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, QStringLiteral("Лимит превышен"));
    EXPECT_FALSE(refused.acceptedNotCommitted);
    // Only the pay request was made. A refused pay step must not be followed by a commit or by the
    // commit delay.
    EXPECT_EQ(provider.targets().size(), 1u);
    EXPECT_EQ(clock.slept(), 0);

    // Accepted, then the commit is refused: a failure, with the pay step's answer in the log.
    provider.reply1251("/pay", QStringLiteral("<CODE>0</CODE><MESSAGE>принят 77</MESSAGE>"));
    provider.reply1251("/commit", QStringLiteral("<CODE>3</CODE><MESSAGE>Платеж не найден</MESSAGE>"));
    const GatewayPaymentResult uncommitted = gateway.pay(g, p);
    EXPECT_FALSE(uncommitted.ok);
    // Once the pay step was accepted, any commit failure sets acceptedNotCommitted and unknown.
    // The error names the commit's reason, and payReply keeps the accepted answer for the log and
    // the cashier.
    EXPECT_TRUE(uncommitted.acceptedNotCommitted);
    EXPECT_TRUE(uncommitted.unknown);
    EXPECT_EQ(uncommitted.error, QStringLiteral("Поставщик принял платеж (шаг проведения), но не подтвердил его: Платеж не найден"));
    EXPECT_EQ(uncommitted.payReply, QStringLiteral("<CODE>0</CODE><MESSAGE>принят 77</MESSAGE>"));
    EXPECT_TRUE(logged(QStringLiteral("Платеж 77 принят поставщиком, но не подтвержден; ответ на проведение: "
                                      "<CODE>0</CODE><MESSAGE>принят 77</MESSAGE>")));
    EXPECT_TRUE(logged(QStringLiteral("Подтверждение платежа, ответ: <CODE>3</CODE><MESSAGE>Платеж не найден</MESSAGE>")));

    // The commit's peer is gone: still a failure, never a success.
    provider.reply("/commit", {503, ""});
    const GatewayPaymentResult lost = gateway.pay(g, p);
    EXPECT_FALSE(lost.ok);
    EXPECT_TRUE(lost.acceptedNotCommitted);
    EXPECT_EQ(lost.error, QStringLiteral("Поставщик принял платеж (шаг проведения), но не подтвердил его: Сервер ответил кодом 503"));
    EXPECT_EQ(lost.commitReply, QStringLiteral("Ошибка."));
}

// Runs without the fixture because dialect 3 posts over HTTPS. The peer serves the test
// certificate, and the client trusts it through caFile.
TEST(GatewayTls, Dialect3SignsThePostedFormAndSendsKopecks)
{
    kvp::test::TestCertificate cert;
    ProviderPeer provider(&cert);
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))};
    Log log{dir.filePath(QStringLiteral("log")), &clock};
    kvp::net::HttpSettings s;
    s.caFile = cert.certFile();
    kvp::net::CurlHttpClient http(s);
    ProviderGateway gateway(http, log, clock);

    GatewaySettings g = dialect(3);
    g.RS_PSW = QStringLiteral("s3cr3t");
    // Text after '|' is the POST body. <<sign>> is filled with an MD5 computed from the
    // substituted text between <params> and </params>.
    g.RS_PAYURL = provider.url(QStringLiteral("/api/pay")) +
                  QStringLiteral("|xml=<params><acc><<account>></acc><sum><<sum>></sum><id><<uid>></id><dt><<tdat>></dt></params>&sign=<<sign>>");
    provider.reply("/api/pay", {200, "<r><err_code>0</err_code><err_text>Успешно</err_text></r>", "text/xml"});
    // The account is percent-encoded as UTF-8 with the space as '+'. The sum goes out in kopecks
    // (15075), and <<tdat>> uses the yyyy-MM-ddThh:mm:ss form.
    const GatewayPaymentResult r = gateway.pay(g, {{}, QStringLiteral("ЛС 7"), {}, QStringLiteral("42"), Money::fromKopecks(15075)});

    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Dialect 3 reports EXP10 as dd-MM-yyyy. TRANS stays empty because nothing in this reply
    // supplies it.
    EXPECT_EQ(r.EXP10, QStringLiteral("05-03-2024"));
    EXPECT_TRUE(r.TRANS.isEmpty());
    const auto req = provider.peer.lastRequest();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.contentType, "application/x-www-form-urlencoded");
    const QString params = QStringLiteral("<acc>%D0%9B%D0%A1+7</acc><sum>15075</sum><id>42</id><dt>2024-03-05T14:07:09</dt>");
    // The expected signature is the upper-case MD5 of the encoded params text followed by RS_PSW.
    // It is computed independently with openssl.
    const QString sign = opensslMd5((params + g.RS_PSW).toUtf8());
    // Guards against openssl being unavailable: an empty digest would otherwise make the following
    // comparisons meaningless.
    ASSERT_EQ(sign.size(), 32);
    EXPECT_EQ(QString::fromStdString(req.body), QStringLiteral("xml=<params>") + params + QStringLiteral("</params>&sign=") + sign);
    // params_signature hashes only what lies between the first <params> and </params>, ignoring
    // text around them.
    EXPECT_EQ(params_signature(QStringLiteral("a<params>") + params + QStringLiteral("</params>b"), g.RS_PSW), sign);
    const QString logText = cp1251::decode([&] { QFile f(log.todayFile()); f.open(QIODevice::ReadOnly); return f.readAll(); }());
    // The request log line is the URL, a space, then the posted body.
    EXPECT_TRUE(logText.contains(QStringLiteral("Проведение платежа, запрос: ") + provider.url(QStringLiteral("/api/pay")) + QStringLiteral(" xml=<params>")));
    // The signing key must never reach the log, even though it is part of the signed text.
    EXPECT_FALSE(logText.contains(g.RS_PSW));

    // A refusal comes back with an error status and its body is still read; texts are UTF-8.
    provider.reply("/api/pay", {400, "<err_code>21</err_code><err_text>Неверная подпись</err_text>", "text/xml"});
    const GatewayPaymentResult refused = gateway.pay(g, {{}, QStringLiteral("1"), {}, QStringLiteral("43"), Money::fromKopecks(1)});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, QStringLiteral("Неверная подпись"));

    // The check is posted the same way.
    g.RS_CHECKURL = provider.url(QStringLiteral("/api/check|<params><acc><<account>></acc></params>&s=<<sign>>"));
    provider.reply("/api/check", {200, "<err_code>0</err_code><err_text></err_text><client_name>Орлова</client_name><balance>99.99</balance>", "text/xml"});
    const GatewayCheckResult c = gateway.check(g, {}, QStringLiteral("5"));
    // Unlike dialect 2, a positive balance here is shown as the debt itself.
    EXPECT_EQ(c.status, QStringLiteral("ФИО абонента: Орлова\n\rДолг : 99,99 руб."));
    // The posted body is exactly the substituted template, with no "xml=" added. The signature
    // covers "<acc>5</acc>" plus the key.
    EXPECT_EQ(provider.peer.lastRequest().body, ("<params><acc>5</acc></params>&s=" + opensslMd5("<acc>5</acc>s3cr3t")).toStdString());
}

TEST_F(GatewayTest, Dialect4PaySendsTheNameFrom1251AndReadsUnp)
{
    // Dialect 4 reads ERRCODE and takes the transaction id from the UNP attribute pair.
    provider.reply1251("/p", QStringLiteral("<x name=\"ERRCODE\" value=\"0\"/><x name=\"UNP\" value=\"U-55\"/>"));
    const GatewayPaymentResult r = gateway.pay(dialect(4, {}, provider.url(QStringLiteral("/p?f=<<fio>>&s=<<sum>>&t=<<tdat>>"))),
                                               {{}, QStringLiteral("1"), QStringLiteral("Иванов И"), QStringLiteral("3"), Money::fromRoubles(200)});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.TRANS, QStringLiteral("U-55"));
    EXPECT_EQ(r.EXP10, QStringLiteral("05.03.2024_14:07:09"));
    // The name is sent as its cp1251 bytes, percent-encoded, with the space as '+'. 200 roubles is
    // written without a fraction.
    EXPECT_EQ(provider.targets().back(), "/p?f=%C8%E2%E0%ED%EE%E2+%C8&s=200&t=05.03.2024_14:07:09");
}

TEST(GatewayText, TagsAttributesAndTemplates)
{
    const QString reply = QStringLiteral("<A>1</A><B>x</B><A>2</A><A></A><A>3</A>");
    Tag t = gettag(reply, QStringLiteral("A"));
    EXPECT_EQ(t.text, QStringLiteral("1"));
    // Passing t.next resumes the search after the previous match, walking the repeated <A>
    // elements in order.
    t = gettag(reply, QStringLiteral("A"), t.next);
    EXPECT_EQ(t.text, QStringLiteral("2"));
    t = gettag(reply, QStringLiteral("A"), t.next);
    // The empty <A></A> yields empty text, which a caller treats as the end. The later <A>3</A> is
    // never reached this way.
    EXPECT_EQ(t.text, QString()); // an empty element ends a walk
    // Tag names are matched case-sensitively, so "a" finds nothing.
    EXPECT_EQ(gettag(reply, QStringLiteral("a")).text, QString());
    // When the tag is absent, next comes back equal to the start offset given.
    EXPECT_EQ(gettag(reply, QStringLiteral("C"), 5).next, 5);
    EXPECT_EQ(gettag(QStringLiteral("<A>open"), QStringLiteral("A")).text, QString());

    EXPECT_EQ(gettag2(QStringLiteral("<i name=\"FIO\" value=\"Ким\"/>"), QStringLiteral("FIO")), QStringLiteral("Ким"));
    // For UNP, an "id=" prefix and a trailing ';' are stripped from the value.
    EXPECT_EQ(gettag2(QStringLiteral("<i name=\"UNP\" value=\"id=778;\"/>"), QStringLiteral("UNP")), QStringLiteral("778"));
    EXPECT_EQ(gettag2(QStringLiteral("<i name=\"UNP\"/>"), QStringLiteral("UNP")), QString());

    // The second argument picks the format. 3 gives whole kopecks, 2 gives roubles with a decimal
    // point, and 4 gives 15000 kopecks as "150".
    EXPECT_EQ(sum_text(Money::fromKopecks(15075), 3), QStringLiteral("15075"));
    EXPECT_EQ(sum_text(Money::fromKopecks(15075), 2), QStringLiteral("150.75"));
    EXPECT_EQ(sum_text(Money::fromKopecks(15000), 4), QStringLiteral("150"));
    EXPECT_EQ(sum_text(Money::fromKopecks(1), 3), QStringLiteral("1"));

    // The split is at the first '|' only. Later '|' characters stay in the body.
    const SplitTemplate s = split_template(QStringLiteral("https://h/p|a=1|b=2"));
    EXPECT_EQ(s.url, QStringLiteral("https://h/p"));
    EXPECT_EQ(s.body, QStringLiteral("a=1|b=2"));
    EXPECT_EQ(split_template(QStringLiteral("https://h/p")).body, QString());
    // With no <params> element, the signed text is empty and the signature is the MD5 of the key
    // alone.
    EXPECT_EQ(params_signature(QStringLiteral("no params"), QStringLiteral("k")), opensslMd5("k"));
}

TEST_F(GatewayTest, RepliesAreReadStrictlyAndAPaymentWithoutAReadableAnswerIsUnknown)
{
    struct Case {
        int useLs;
        Canned reply;
        bool unknown;
        const char* error;
    };
    const QString unrecognised = QStringLiteral("Ответ поставщика не распознан.");
    // unknown is true whenever the provider may have taken the payment: an unreadable or truncated
    // answer, or a server error after the request. A clear refusal or a 404 leaves it false.
    const std::vector<Case> cases = {
        // cut after value="0: never a success
        {4, {200, "<r><p name=\"ERRCODE\" value=\"0"}, true, "Ответ поставщика не распознан."},
        {4, {200, "garbage"}, true, "Ответ поставщика не распознан."},
        {2, {200, "<html>busy</html>"}, true, "Ответ поставщика не распознан."},
        {2, {200, "<CODE>0"}, true, "Ответ поставщика не распознан."},
        // a refusal without a message gives the code
        {4, {200, "<p name=\"ERRCODE\" value=\"5\"/><p name=\"ERRDESC\" value=\"\"/>"}, false, "Поставщик отказал в платеже (код 5)."},
        {2, {200, "<CODE>12</CODE><MESSAGE>Абонент не найден</MESSAGE>", "text/xml; charset=utf-8"}, false, "Абонент не найден"},
        // a server error after the request: the provider may have taken it
        {4, {500, "oops"}, true, "Сервер ответил кодом 500"},
        // refused before anything was done
        {4, {404, ""}, false, "Сервер ответил кодом 404"},
    };
    for (const Case& c : cases) {
        provider.reply("/pay", c.reply);
        // The URL holds only <<uid>>, so each case sends the same request and differs only in the
        // canned answer.
        const GatewayPaymentResult r = gateway.pay(dialect(c.useLs, {}, provider.url(QStringLiteral("/pay?id=<<uid>>"))),
                                                   {{}, QStringLiteral("1"), {}, QStringLiteral("77"), Money::fromRoubles(10)});
        SCOPED_TRACE(c.reply.body);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.unknown, c.unknown);
        EXPECT_EQ(r.error, QString::fromUtf8(c.error));
    }
    // a check cut the same way is not a success either
    provider.reply("/check", {200, "<p name=\"ERRCODE\" value=\"0"});
    // A check is reported through ok and status. The same truncated ERRCODE gives ok false and the
    // unrecognised-reply status.
    const GatewayCheckResult garbage = gateway.check(dialect(4, provider.url(QStringLiteral("/check"))), {}, QStringLiteral("1"));
    EXPECT_FALSE(garbage.ok);
    EXPECT_EQ(garbage.status, unrecognised);

    // a provider that never answers: the request left, so the payment is unknown and the text says "ответа"
    kvp::net::CurlHttpClient slow;
    // The total timeout is far shorter than the 2 seconds (100 steps of 20 ms) the hanging handler
    // waits.
    slow.settings().totalTimeoutMs = 300;
    ProviderGateway g2{slow, log, clock};
    std::atomic<bool> release{false};
    HttpPeer hang;
    // Requests to "/quick" are answered at once. Any other path sleeps until release is set or 100
    // steps pass.
    hang.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        for (int i = 0; i < 100 && !release && req.path != "/quick"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res.set_content("<CODE>0</CODE>", "text/xml");
    });
    hang.start();
    // a first request leaves the connection open: the payment goes out on it without a new connect
    ASSERT_TRUE(slow.get(hang.url(QStringLiteral("/quick"))).succeeded());
    const GatewayPaymentResult timedOut = g2.pay(dialect(2, {}, hang.url(QStringLiteral("/pay")), hang.url(QStringLiteral("/c"))),
                                                 {{}, QStringLiteral("1"), {}, QStringLiteral("78"), Money::fromRoubles(10)});
    // Setting release lets the still-sleeping handler finish within one 20 ms step, so the hang
    // peer can shut down promptly.
    release = true;
    EXPECT_FALSE(timedOut.ok);
    EXPECT_TRUE(timedOut.unknown);
    EXPECT_EQ(timedOut.error, QStringLiteral("Превышено время ожидания ответа сервера"));
}
