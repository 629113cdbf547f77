// The demo gateway program answers the workstation's check and two-step payment.
#include "test_doubles.h"
#include "http_peer.h"
#include "net/curl_http_client.h"
#include "payment/provider_gateway.h"
#include "util/clock.h"
#include "util/log.h"
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvp::net;
using namespace kvp::util;

// Gives googletest a readable form of QString in failure messages: the text as quoted UTF-8
// instead of the object's raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace kvp::payment;

TEST(GatewayDemo, CheckPayAndCommitAgainstKvpGateway)
{
    // The demo program takes its listening port as its only argument; waitForReadyRead blocks up
    // to 10 seconds for its first output, and that banner must name RS_COMMITURL before any
    // request is sent.
    const int port = kvp::test::unusedPort();
    QProcess demo;
    demo.start(QStringLiteral(KVP_GATEWAY_PROGRAM), {QString::number(port)});
    ASSERT_TRUE(demo.waitForReadyRead(10000)) << demo.readAllStandardError().toStdString();
    const QString banner = QString::fromUtf8(demo.readAllStandardOutput());
    ASSERT_TRUE(banner.contains(QStringLiteral("RS_COMMITURL"))) << banner.toStdString();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    QTemporaryDir dir;
    ManualClock clock;
    Log log(dir.path(), &clock);
    kvp::net::CurlHttpClient http;
    ProviderGateway gateway(http, log, clock);
    GatewaySettings g;
    g.USE_LS = 2;
    // The gateway fills the <<...>> placeholders with the request's values; the demo answers
    // account 1001 with a subscriber and its debt, and 9999 with error 1.
    g.RS_CHECKURL = base + QStringLiteral("/check?account=<<account>>&phone=<<phone>>");
    g.RS_PAYURL = base + QStringLiteral("/pay?account=<<account>>&phone=<<phone>>&uid=<<uid>>&tdat=<<tdat>>&sum=<<sum>>");
    g.RS_COMMITURL = base + QStringLiteral("/commit?uid=<<uid>>");

    const GatewayCheckResult c = gateway.check(g, {}, QStringLiteral("1001"));
    EXPECT_EQ(c.status, QStringLiteral("ФИО абонента: Иванов Иван Иванович\n\rДолг : 120,50 руб."));
    EXPECT_EQ(c.amount, QStringLiteral("120.50"));
    EXPECT_EQ(gateway.check(g, {}, QStringLiteral("9999")).status, QStringLiteral("Ошибка 1\n\rАбонент не найден"));

    // 12050 kopecks is the 120.50 debt the check reported; a successful pay and commit return the
    // demo's transaction id.
    const GatewayPaymentResult p = gateway.pay(g, {{}, QStringLiteral("1001"), {}, QStringLiteral("501"), Money::fromKopecks(12050)});
    EXPECT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(p.TRANS, QStringLiteral("DEMO-1"));

    // Killing and waiting for the demo keeps the process from outliving the test.
    demo.kill();
    demo.waitForFinished();
}
