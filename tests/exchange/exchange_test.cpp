// The exchange with the central server: the request queue, the replies, the identifier remapping, the
// reconciliation and the site-to-site replication, against real local HTTP peers and the reference
// central server kvp-central, on real databases.
#include "exchange_fixture.h"
#include "exchange/manual_script.h"
#include "exchange/program_publisher.h"
#include "exchange/received_scripts.h"
#include "base/program_version.h"
#include "startup/program_update.h"
#include "exchange/site_replication.h"
#include "http_peer.h"
#include "net/curl_http_client.h"
#include "util/md5.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kvp::net;

using namespace kvp::util;
using kvp::test::HttpPeer;

namespace {

// The password hash the Workstation fixture gives its cashier; tests that call the server directly
// sign with md5 of this hash followed by the request id.
const QString kCashierHash = QStringLiteral("B59C67BF196A4758191E42F76670CEBA");

// A peer that answers every command (with an empty reply unless `reply` gives one). Form bodies are read
// by the handler (the library refuses forms above 8 KB) into `documents`, by request id.
void answerEverything(HttpPeer& peer, std::function<std::string(const httplib::Request&)> reply = {},
                      std::map<std::string, std::string>* documents = nullptr)
{
    // One reply for every command: the reply function's text, or an empty body when none is given,
    // sent as UTF-8 XML.
    auto h = [reply](const httplib::Request& req, httplib::Response& res) {
        res.set_content(reply ? reply(req) : std::string(), "text/xml; charset=utf-8");
    };
    // Matches any one-segment path of word characters, such as /getsrv or /add_pmnt, so every
    // command is answered.
    peer.server().Get(R"(/(\w+))", h);
    // The POST route takes a content reader, so the body is collected here chunk by chunk instead
    // of being parsed by the library.
    peer.server().Post(R"(/(\w+))", [h, documents](const httplib::Request& req, httplib::Response& res,
                                                  const httplib::ContentReader& reader) {
        std::string body;
        reader([&](const char* d, size_t n) {
            body.append(d, n);
            return true;
        });
        // The form's data field is kept under the request's rqid, so a test can find the document
        // of a given request.
        if (documents)
            (*documents)[req.get_param_value("rqid")] = CentralServer::decodeForm(body)["data"];
        h(req, res);
    });
    // Started only after both routes are registered.
    peer.start();
}

// The database's current date as text; the tests parse it as dd.MM.yyyy for pmntrecon.
QString today(Workstation& w) { return w.value(QStringLiteral("select current_date from rdb$database")); }

} // namespace

// ------------------------------------------------------------------------------------------ the queue

TEST(RequestQueue, EveryRequestIsStoredSignedWithTheHashFollowedByItsId)
{
    // The signature is md5 of the hash followed directly by the decimal id: "H" and 17 give
    // md5("H17"), and any separator changes it.
    EXPECT_EQ(RequestQueue::signature(QStringLiteral("H"), 17), md5(QStringLiteral("H17")));
    EXPECT_NE(RequestQueue::signature(QStringLiteral("H"), 17), md5(QStringLiteral("H 17")));

    // This test only queues; nothing is sent, so the server address is never used.
    Workstation w(QStringLiteral("http://127.0.0.1:1"));
    // addreq returns the id of the stored request, above zero.
    const qint64 id = w.ex->queue().addreq(QStringLiteral("del_ls"), QStringLiteral("ls_id=5"));
    ASSERT_GT(id, 0);
    const QVariantMap p{{QStringLiteral("id"), id}};
    // The site identity exists only after the first request, as the message below says.
    const QString site = w.value(QStringLiteral("select id from site_id"));
    EXPECT_EQ(site.size(), 32) << "the site's identity, made by its first request";
    // The stored query string has a fixed order: operator, rqid, department, the signature of this
    // id, the site, then the command's own parameters; for id 5, pass would be md5(kCashierHash +
    // "5").
    EXPECT_EQ(w.value(QStringLiteral("select httpget from httprq where id=:id"), p),
              QStringLiteral("oper_nom=2&rqid=%1&podr=0101&pass=%2&site=%3&ls_id=5")
                  .arg(id).arg(md5(kCashierHash + QString::number(id)), site));
    // A new request has stat 0 and carries the workstation's department.
    EXPECT_EQ(w.value(QStringLiteral("select cmd || '|' || stat || '|' || podr from httprq where id=:id"), p),
              QStringLiteral("del_ls|0|0101"));
}

TEST(RequestQueue, ALongReplyIsStoredAsItsLengthButAppliedWhole)
{
    const QString head = QStringLiteral("<response><nstr><data><item><NM>serkv</NM><VL>");
    const QString tail = QStringLiteral("</VL></item></data></nstr></response>");
    // value is sized so that head, value and tail make exactly 1025 characters, which is more than
    // 1025 bytes once encoded.
    const QString value(1025 - head.size() - tail.size(), QChar(0x0416)); // "Ж": two bytes each in UTF-8
    HttpPeer peer;
    answerEverything(peer, [&](const httplib::Request&) { return (head + value + tail).toStdString(); });
    Workstation w(peer.url());

    // updxml sends getsrv and applies the reply.
    ASSERT_TRUE(w.ex->updxml(QStringLiteral("getsrv")));
    // Only a note of the length is stored, and that length, 1025, counts characters; stat 1 marks
    // the request answered.
    EXPECT_EQ(w.value(QStringLiteral("select httpresp || '|' || stat from httprq where cmd='getsrv'")),
              QStringLiteral("Получен ответ длиной 1025 байт|1"));
    // The whole value was applied even though only its length was stored.
    EXPECT_EQ(w.value(QStringLiteral("select vl from nstr where nm='serkv'")), value);
}

TEST(RequestQueue, OfflineBacklogGoesReconciliationFirstThenInIdOrderAndLookupsAreNeverSent)
{
    HttpPeer peer;
    std::map<std::string, std::string> documents;
    answerEverything(peer, {}, &documents);
    Workstation w(peer.url());
    // Offline, visits and addpmnt only queue; nothing reaches the peer until senddata.
    w.ws.online = false;
    for (int i = 0; i < 3; ++i) {
        w.visit(QStringLiteral("Клиентова %1").arg(i));
        w.ex->addpmnt();
    }
    // Queued after the visits, yet sent before them.
    w.ex->queue().addreq(QStringLiteral("pmnt_recon"), QString(), QStringLiteral("<data><payments></payments></data>"));
    // A lookup is refused offline and never reaches the peer.
    EXPECT_FALSE(w.ex->sbynm(QStringLiteral("Иванов")));
    EXPECT_TRUE(peer.requests().empty());
    // Three visits of two payment rows each give 6.
    EXPECT_EQ(w.ex->queue().pending(), 6) << "three visits of a payment and its commission";

    w.ws.online = true;
    // Back online, senddata sends the backlog.
    w.ex->senddata();
    // one document of the unsent records waited (the later visits queued none): it goes rebuilt with all three
    const auto r = peer.requests();
    // Two requests: the reconciliation first, although it was queued last, then a single add_pmnt
    // that carries all three visits.
    ASSERT_EQ(r.size(), 2u) << w.dialogs.messages.join(QStringLiteral("; ")).toStdString() << w.logText().toStdString();
    EXPECT_EQ(r[0].path, "/pmnt_recon");
    EXPECT_EQ(r[1].path, "/add_pmnt");
    // The document is found by the rqid of the second request, as stored by answerEverything.
    const QString doc = QString::fromStdString(documents[r[1].params.at("rqid")]);
    // the document's bytes are what it declares: UTF-8
    EXPECT_TRUE(doc.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><data><idntf>")));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(doc.contains(QStringLiteral("<FIO>Клиентова %1</FIO>").arg(i)));
    // The lookup stays waiting with stat 0, and no other request is left waiting.
    EXPECT_EQ(w.value(QStringLiteral("select stat from httprq where cmd='sbynm'")), QStringLiteral("0"));
    EXPECT_EQ(w.value(QStringLiteral("select count(*) from httprq where stat='0' and cmd<>'sbynm'")), QStringLiteral("0"));
    // The peer's empty replies give no central keys, so all 6 rows still count.
    EXPECT_EQ(w.ex->queue().pending(), 6) << "this peer gave the payments no central keys";
    EXPECT_TRUE(w.dialogs.messages.isEmpty());
}

// "Не отправлено" counts what the server lacks: offline visits queue no request, and a deletion waits
// as a request of its own.
TEST(RequestQueue, UnsentCounterCountsUnsentPaymentsAndWaitingDeletions)
{
    // A server address is set, but this test never sends.
    Workstation w(QStringLiteral("http://127.0.0.1:1"));
    w.ws.online = false;
    for (int i = 0; i < 3; ++i)
        w.visit(QStringLiteral("Клиент %1").arg(i));
    // Three offline visits make 6 rows, and no request among them.
    EXPECT_EQ(w.ex->queue().pending(), 6);
    // Keying the three commission rows leaves the three main payments unsent; keying the accounts
    // lets dells queue a deletion.
    w.exec(QStringLiteral("update payments set ext_id = uid where kod_srv = '101'"));
    w.exec(QStringLiteral("update ls set ext_id = ls_id"));
    const QString ls = w.value(QStringLiteral("select first 1 ls_id from ls where ext_id is not null"));
    ASSERT_TRUE(w.ex->dells(ls));
    w.ex->queue().addreq(QStringLiteral("getsrv"));
    // 3 unsent payments plus the waiting del_ls make 4; the getsrv request does not count.
    EXPECT_EQ(w.ex->queue().pending(), 4);
}

// The counter is kept by trigger as running deltas of each transaction. It must equal a recount through
// inserts, re-keying, deletions and rollbacks, count a second desk's payments only once they are
// committed, and stay equal when the rows of many transactions are folded into one.
TEST(RequestQueue, UnsentCounterKeptByTriggerEqualsARecountThroughFoldsAndOtherDesks)
{
    Workstation w(QStringLiteral("http://127.0.0.1:1"));
    // The recount leaves out the row with uid '101', and the counter must leave it out too; the
    // insert of that uid below checks this.
    const auto recount = [&] {
        return w.value(QStringLiteral("select count(*) from payments where ext_id is null and uid <> '101'")).toInt();
    };
    // before holds the payments already in the demo database.
    const int before = recount();
    EXPECT_EQ(w.ex->queue().unsentPayments(), before);
    for (int i = 0; i < 100; ++i) // a transaction each: more rows than a fold waits for
        w.exec(QStringLiteral("insert into payments (uid, sum_prih, kod_srv, dat) values ('U%1', 1, '100', current_date)").arg(i));
    w.exec(QStringLiteral("insert into payments (uid, sum_prih, kod_srv, dat) values ('101', 1, '100', current_date)"));
    // starting with 'U1' matches U1 and U10 to U19: 11 rows.
    w.exec(QStringLiteral("update payments set ext_id = uid where uid starting with 'U1'"));
    // starting with 'U2' deletes U2 and U20 to U29: 11 rows.
    w.exec(QStringLiteral("delete from payments where uid starting with 'U2'"));
    // U15, keyed above, counts again.
    w.exec(QStringLiteral("update payments set ext_id = null where uid = 'U15'"));
    {
        // An insert that is rolled back must leave no delta behind.
        Query q(w.db.main(), QStringLiteral("insert into payments (uid, sum_prih, kod_srv) values ('R1', 1, '100')"));
        q.execute();
        w.db.main().rollback();
    }
    // More than 64 delta rows wait at this point; none has been folded yet.
    EXPECT_GT(w.value(QStringLiteral("select count(*) from pmnt_unsent")).toInt(), 64);
    const int expected = recount();
    // 100 inserts, less 11 keyed and 11 deleted, plus U15 again, gives before + 79.
    EXPECT_EQ(expected, before + 100 - 11 - 11 + 1) << "U1, U10-U19 keyed; U2, U20-U29 deleted; U15 unkeyed";

    // A second attachment to the same file plays another desk.
    Database other;
    other.attach(w.dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
    Query pending(other.main(), QStringLiteral("insert into payments (uid, sum_prih, kod_srv) values ('D2', 1, '100')"));
    // Not committed, so this desk must not count it yet.
    pending.execute();
    EXPECT_EQ(w.ex->queue().unsentPayments(), expected) << "another desk's payment counts once committed";
    // Reading the counter folded the committed deltas into at most two rows.
    EXPECT_LE(w.value(QStringLiteral("select count(*) from pmnt_unsent")).toInt(), 2) << "the committed rows were folded";
    EXPECT_EQ(w.ex->queue().unsentPayments(), expected);
    other.main().commit();
    // Counted once its transaction commits.
    EXPECT_EQ(w.ex->queue().unsentPayments(), expected + 1);
    EXPECT_EQ(recount(), expected + 1);
    other.detach();
}

// ---------------------------------------------------------------------------------------- the replies

// A database failure during the exchange is logged as a Russian sentence of what failed and what follows,
// the database's own text only as the detail.
TEST(RequestQueue, DatabaseFailuresAreLoggedInRussianWithTheirTextAsTheDetail)
{
    struct Case {
        const char* text;
        long gdscode;
        const char* sentence;
    };
    // Each case pairs a database error text and its code with the sentence the line must start
    // with; the line must also end with the original text after the detail label.
    const Case cases[] = {
        {"deadlock\nupdate conflicts with concurrent update", 335544336, "Записи заняты другим рабочим местом"},
        {"lock conflict on no wait transaction", 335544345, "Записи заняты другим рабочим местом"},
        {"Error reading data from the connection.", 335544726, "Нет связи с сервером базы данных"},
        {"violation of PRIMARY or UNIQUE KEY constraint", 335544665, "Ошибка базы данных; обмен повторится"},
    };
    for (const Case& c : cases) {
        // The failure is built by hand, so the mapping is checked without a database.
        const QString text = RequestQueue::databaseFailure(kvp::db::DbError(QString::fromUtf8(c.text), -1, c.gdscode));
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.sentence))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("Подробности: ") + QString::fromUtf8(c.text))) << text.toStdString();
    }
}

TEST(ReplyApplier, AnAccountWithoutCentralIdKeepsItsOwnKeyAndIsNotRekeyed)
{
    Workstation w(QStringLiteral("http://127.0.0.1:1"));
    // An account row whose LS_ID the desk has never sent, in the reply's element layout.
    const auto o = w.ex->applier().upd(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><response><ls><data><item><LS_ID>777</LS_ID><KOD_SRV>120</KOD_SRV>"
        "<NOM_AB>555</NOM_AB><PHONE_NUM></PHONE_NUM><SUM_USL>12,50</SUM_USL><TXT_USL></TXT_USL></item></data></ls></response>"));
    EXPECT_EQ(o.rowsWritten, 1);
    // ext_id is set to the account's own key, so there is nothing to move and the account keeps
    // 777.
    w.ex->applier().updextid();
    // The empty TXT_USL is stored as NULL, while the empty PHONE_NUM stays an empty string: the
    // case gives its word only for '', and a NULL would make the whole concatenation NULL.
    EXPECT_EQ(w.value(QStringLiteral("select ext_id || '|' || coalesce(txt_usl, 'NULL') || '|' || "
                                     "case when phone_num = '' then 'пусто' end from ls where ls_id='777'")),
              QStringLiteral("777|NULL|пусто"));
    // The decimal comma "12,50" is read as a number and read back as "12,5".
    EXPECT_EQ(w.value(QStringLiteral("select sum_usl from ls where ls_id='777'")), QStringLiteral("12,5"));
}

TEST(ReplyApplier, ClientsAreRekeyedWithTheirRowsAndOneThatFailsKeepsItsOwnKeyWhole)
{
    Workstation w(QStringLiteral("http://127.0.0.1:1"));
    // Two clients, each with an address and an account under the same local id, whose central id
    // is the local one prefixed with 8: 9101 becomes 89101.
    for (const auto& [id, fio] : {std::pair{"9101", "Ключев"}, std::pair{"9102", "Сбойный"}}) {
        const QVariantMap p{{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("fio"), QString::fromUtf8(fio)},
                            {QStringLiteral("ext"), QStringLiteral("8") + QString::fromLatin1(id)}};
        w.exec(QStringLiteral("insert into idntf (clnt_id, fio, ext_id) values (:id, :fio, :ext)"), p);
        w.exec(QStringLiteral("insert into adr (adr_id, clnt_id, code, dom) values (:id, :id, '1600000100000', '1')"), p);
        w.exec(QStringLiteral("insert into ls (ls_id, clnt_id, adr_id, kod_srv, nom_ab, phone_num, barcd_num, sum_usl) "
                              "values (:id, :id, :id, '100', :id, '', '', 0)"), p);
    }
    // the copy of a client named "Сбойный" cannot be inserted
    w.exec(QStringLiteral("create trigger kvp_test_fail for idntf before insert as begin "
                          "if (new.fio = 'Сбойный') then new.clnt_id = null; end"));
    // updextid moves every row that names a client from the local key to its ext_id; the copy the
    // test trigger spoils cannot be inserted.
    w.ex->applier().updextid();
    // the good one moved with its address and account rows
    EXPECT_EQ(w.value(QStringLiteral("select list(clnt_id || ':' || fio, ';') from (select clnt_id, fio from idntf "
                                     "where fio in ('Ключев', 'Сбойный') order by fio)")),
              QStringLiteral("89101:Ключев;9102:Сбойный"));
    // The first client's address and account moved with it.
    EXPECT_EQ(w.value(QStringLiteral("select clnt_id from adr where adr_id='9101'")), QStringLiteral("89101"));
    EXPECT_EQ(w.value(QStringLiteral("select clnt_id from ls where ls_id='9101'")), QStringLiteral("89101"));
    // the failing one is whole under its own key, and the error is in the log
    EXPECT_EQ(w.value(QStringLiteral("select clnt_id from adr where adr_id='9102'")), QStringLiteral("9102"));
    EXPECT_EQ(w.value(QStringLiteral("select clnt_id from ls where ls_id='9102'")), QStringLiteral("9102"));
    // The log line names both keys and the table.
    EXPECT_TRUE(w.logText().contains(QStringLiteral("Ошибка замены кода 9102 на 89102 в IDNTF: "))) << w.logText().toStdString();
}

// Addresses and accounts take their central keys with the rows that name them, a client or not.
TEST(ReplyApplier, AddressesWithAndWithoutAClientAndAccountsAreRekeyed)
{
    Workstation w(QStringLiteral("http://127.0.0.1:1"));
    // An address without a client and one with a client, each with a central id.
    w.exec(QStringLiteral("insert into adr (adr_id, clnt_id, code, dom, ext_id) values ('1002', null, '1600000100000', '7', '500000000005')"));
    w.exec(QStringLiteral("insert into adr (adr_id, clnt_id, code, dom, ext_id) values ('1003', '3', '1600000100000', '8', '500000000006')"));
    // An account on the address without a client, and a payment on that account.
    w.exec(QStringLiteral("insert into ls (ls_id, adr_id, kod_srv, nom_ab, sum_usl, ext_id) values ('1004', '1002', '100', 'N1004', 0, '500000000007')"));
    w.exec(QStringLiteral("insert into payments (uid, sum_prih, kod_srv, ls_id) values ('1005', 1, '100', '1004')"));
    // Rekeying moves the addresses, then the account under its new key with its adr_id following,
    // then the payment's ls_id.
    w.ex->applier().updextid();
    EXPECT_EQ(w.value(QStringLiteral("select list(adr_id || ':' || coalesce(clnt_id, 'NULL') || ':' || dom, ';') from "
                                     "(select * from adr where dom in ('7', '8') order by dom)")),
              QStringLiteral("500000000005:NULL:7;500000000006:3:8"));
    EXPECT_EQ(w.value(QStringLiteral("select ls_id || ':' || adr_id from ls where nom_ab = 'N1004'")),
              QStringLiteral("500000000007:500000000005"));
    EXPECT_EQ(w.value(QStringLiteral("select ls_id from payments where uid = '1005'")), QStringLiteral("500000000007"));
    // No rekeying error in the log.
    EXPECT_FALSE(w.logText().contains(QStringLiteral("Ошибка замены"))) << w.logText().toStdString();
}

TEST(ReplyApplier, GeneratorFloorsAreComparedAs64BitNumbers)
{
    struct Case {
        const char* element;
        const char* generator;
        qint64 floor;
        qint64 before; // the generator's value before the reply
        qint64 next;   // what the next key then is
    };
    // In each case the next key is two above whichever is larger, the generator's value before the
    // reply or the floor: 1500 gives 1502, and 1299 gives 1301.
    const Case cases[] = {
        {"maxuid", "uid_gen", 1500, 1199, 1502},                         // the next payment gets 1502
        {"maxsuid", "smena_nom_gen", 2200000000000LL, 1300, 2200000000002LL}, // a site range above 32 bits
        {"maxfuid", "fr_uid_gen", 900, 1299, 1301},                      // below: only the value taken is used
    };
    Workstation w(QStringLiteral("http://127.0.0.1:1"));
    for (const Case& c : cases) {
        // The generator is set for each case on its own.
        w.utils.setgen(QString::fromLatin1(c.generator), c.before);
        const QString e = QString::fromLatin1(c.element);
        // The reply element carries the floor in V.
        w.ex->applier().upd(QStringLiteral("<response><%1><data><item><V>%2</V></item></data></%1></response>").arg(e).arg(c.floor));
        EXPECT_EQ(w.utils.genid(QString::fromLatin1(c.generator)).toLongLong(), c.next) << c.element;
        // Committed between cases.
        w.db.main().commit();
    }
}

TEST(ReplyApplier, ACommandResultWithAnErrorCodeOnlyWritesTheLog)
{
    Workstation w(QStringLiteral("http://127.0.0.1:1"));
    // A visit whose payment the error reply names.
    const QString uid = w.visit(QStringLiteral("Отменова"));
    const auto o = w.ex->applier().upd(
        QStringLiteral("<response><code>7</code><txt>Платеж уже выгружен</txt><cmd>del_pmnt</cmd><id>%1</id></response>").arg(uid));
    // Recognized as the result of a command.
    EXPECT_EQ(o.shape, ReplyApplier::Outcome::Shape::Command);
    EXPECT_TRUE(w.logText().contains(QStringLiteral("Ответ с ошибкой 7: Платеж уже выгружен")));
    // The payment is still there; the error is only logged.
    EXPECT_EQ(w.value(QStringLiteral("select count(*) from payments where uid=:u"), {{QStringLiteral("u"), uid}}), QStringLiteral("1"));
}

TEST(ReplyApplier, AnAccountTheServerKnowsUnderAnotherKeyReplacesTheLocalOneAndItsPaymentsFollow)
{
    Workstation w(QStringLiteral("http://127.0.0.1:1"));
    const QString uid = w.visit(QStringLiteral("Дублева"));
    // The visit's account and its number.
    const QString ls = w.value(QStringLiteral("select ls_id from payments where uid=:u"), {{QStringLiteral("u"), uid}});
    const QString nom = w.value(QStringLiteral("select nom_ab from ls where ls_id=:l"), {{QStringLiteral("l"), ls}});
    // The server's account has the same number under its own key.
    w.ex->applier().upd(QStringLiteral("<response><ls><data><item><LS_ID>500000000009</LS_ID><KOD_SRV>100</KOD_SRV><NOM_AB>%1</NOM_AB>"
                                       "<PHONE_NUM></PHONE_NUM><BARCD_NUM></BARCD_NUM><SUM_USL>10</SUM_USL></item></data></ls></response>")
                            .arg(nom));
    const QString log = w.logText();
    // The local account is logged as existing under its key and due for deletion, then the adding
    // is repeated.
    EXPECT_TRUE(log.contains(QStringLiteral("Есть такой л/с с кодом ") + ls + QStringLiteral(", удалим его.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Повторим добавление")));
    // The local account is gone.
    EXPECT_EQ(w.value(QStringLiteral("select count(*) from ls where ls_id=:l"), {{QStringLiteral("l"), ls}}), QStringLiteral("0"));
    // The visit's payment now names the server's key.
    EXPECT_EQ(w.value(QStringLiteral("select ls_id from payments where uid=:u"), {{QStringLiteral("u"), uid}}),
              QStringLiteral("500000000009"));
}

TEST(ReplyApplier, GarbageAndNamesTheDatabaseDoesNotReplicateChangeNothing)
{
    // Four lookups with one reply each: text that is not XML, a table the desk does not know, a
    // table it refuses to take, and an account with an unknown column.
    const std::map<std::string, std::string> replies = {
        {"/sbynm", "<<<это не XML"},
        {"/sbyls", "<response><evil><data><item><X>1</X></item></data></evil></response>"},
        {"/sbybc", "<response><httprq><data><item><ID>1</ID><STAT>1</STAT></item></data></httprq></response>"},
        {"/lslist", "<response><ls><data><item><LS_ID>1</LS_ID><NO_SUCH_COLUMN>1</NO_SUCH_COLUMN></item></data></ls></response>"},
    };
    HttpPeer peer;
    // Each lookup's path selects its reply.
    answerEverything(peer, [&](const httplib::Request& req) { return replies.at(req.path); });
    Workstation w(peer.url());
    // A queued add_pmnt lets the snapshot show whether any reply touched the queue.
    w.ex->queue().addreq(QStringLiteral("add_pmnt"), QString(), QStringLiteral("<data/>"));
    // The number of accounts, their keys and numbers, and the queued request's id and stat, read
    // before the lookups and compared after.
    const QString before = w.value(QStringLiteral("select (select count(*) from ls) || '|' || (select list(ls_id || nom_ab) from ls) || '|' || "
                                                  "(select list(id || stat) from httprq where cmd='add_pmnt') from rdb$database"));
    w.ex->sbynm(QStringLiteral("Иванов"));
    w.ex->sbyls(QStringLiteral("1"), QString());
    w.ex->sbybc(QStringLiteral("1"));
    w.ex->lslist(QStringLiteral("1"), QString());
    EXPECT_EQ(w.value(QStringLiteral("select (select count(*) from ls) || '|' || (select list(ls_id || nom_ab) from ls) || '|' || "
                                     "(select list(id || stat) from httprq where cmd='add_pmnt') from rdb$database")),
              before);
    const QString log = w.logText();
    // One log line each: the parse error, the two refused tables and the unknown column.
    EXPECT_TRUE(log.contains(QStringLiteral("Ошибка разбора ответа сервера")));
    EXPECT_TRUE(log.contains(QStringLiteral("таблица evil не принимается")));
    EXPECT_TRUE(log.contains(QStringLiteral("таблица httprq не принимается")));
    EXPECT_TRUE(log.contains(QStringLiteral("в таблице ls нет поля NO_SUCH_COLUMN")));
    // Bad replies do not take the desk offline.
    EXPECT_TRUE(w.ws.online);
}

// ------------------------------------------------------------------------- against kvp-central

namespace {

// The workstation's transport, which stops the server after it has answered `stopAfter` requests.
class StoppingTransport : public HttpTransport {
public:
    // Passes each request to a real curl client and stops the server after the reply numbered
    // stopAfter.
    explicit StoppingTransport(CentralPeer& peer) : peer_(peer) {}
    using HttpTransport::postForm;
    HttpResponse get(const QString& url, int ms) override { return after(http_.get(url, ms)); }
    HttpResponse postForm(const QString& url, const QByteArray& form, int ms) override { return after(http_.postForm(url, form, ms)); }
    // Only a positive count is counted down; -1 and 0 never stop the server.
    int stopAfter = -1;

private:
    HttpResponse after(HttpResponse r)
    {
        // With stopAfter 1, the first reply is returned intact and the server is stopped behind
        // it, so the next request finds no server.
        if (stopAfter > 0 && --stopAfter == 0)
            peer_.stop();
        return r;
    }
    CentralPeer& peer_;
    kvp::net::CurlHttpClient http_;
};

// Passes requests to the server; `loseNext` drops the reply of the next one after the server answered it.
class ReplyLosingTransport : public HttpTransport {
public:
    using HttpTransport::postForm;
    HttpResponse get(const QString& url, int ms) override { return after(http_.get(url, ms)); }
    HttpResponse postForm(const QString& url, const QByteArray& form, int ms) override { return after(http_.postForm(url, form, ms)); }
    // The server has received and answered the request; only the desk loses the reply.
    bool loseNext = false;
    // The next request reaches the server, then the desk stops (nothing after the send is done).
    bool dieNext = false;

private:
    HttpResponse after(HttpResponse r)
    {
        // Checked before loseNext; the exception leaves the exchange call after the server has
        // done its work.
        if (dieNext) {
            dieNext = false;
            throw std::runtime_error("the desk stopped with the request on its way");
        }
        if (!loseNext)
            return r;
        // Each flag affects one request only.
        loseNext = false;
        HttpResponse lost;
        // An empty response with only a time-out error, which is what the desk sees when a reply
        // never comes.
        lost.error = QStringLiteral("Превышено время ожидания ответа сервера");
        return lost;
    }
    kvp::net::CurlHttpClient http_;
};

int localPaymentsWithoutCentralId(Workstation& w)
{
    // Commission rows count too, so each visit adds two.
    return w.value(QStringLiteral("select count(*) from payments where ext_id is null")).toInt();
}

// A TCP proxy on 127.0.0.1 that passes each connection to `targetPort` at about `bytesPerSecond` (both
// ways together): a slow link that never stops moving.
class ThrottlingProxy {
public:
    // Listens on loopback at a port the system picks and starts an accepting thread; each
    // connection gets a thread of its own that forwards to targetPort.
    ThrottlingProxy(int targetPort, int bytesPerSecond) : target_(targetPort), rate_(bytesPerSecond)
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // a small receive buffer, so that the link and not this side's kernel holds what is on its way
        const int buffer = 16 * 1024;
        ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        // Port 0 lets the system choose; getsockname reads the choice back.
        sockaddr_in a = address(0);
        // A failed socket, bind or listen ends the test with an exception.
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0)
            throw std::runtime_error("the proxy did not start");
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, after the port is known.
        acceptor_ = std::thread([this] { accept(); });
    }
    ~ThrottlingProxy()
    {
        // The accepting thread sees stop_ within its 100 ms poll and returns; link threads notice
        // it the same way.
        stop_ = true;
        acceptor_.join();
        ::close(listen_);
        // The acceptor is already joined, so no link is added while these are joined.
        std::lock_guard<std::mutex> guard(mutex_);
        for (std::thread& t : links_)
            t.join();
    }
    int port() const { return port_; }
    // rate_ is atomic, so a new rate reaches running links at their next sleep.
    void setRate(int bytesPerSecond) { rate_ = bytesPerSecond; }

private:
    static sockaddr_in address(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    void accept()
    {
        while (!stop_) {
            // A 100 ms poll, so stop_ is checked at least ten times a second.
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0)
                continue;
            std::lock_guard<std::mutex> guard(mutex_);
            // Each connection runs in its own thread, kept so that the destructor can join it.
            links_.emplace_back([this, client] { pass(client); });
        }
    }
    // Copies whatever either side sends to the other, in small pieces, sleeping to keep to the rate.
    void pass(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = address(target_);
        // A failed connection to the target closes the client at once.
        if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            const auto start = std::chrono::steady_clock::now();
            long long moved = 0;
            char buf[2048];
            // Both directions share one poll and one byte count.
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            bool open = true;
            while (open && !stop_) {
                if (::poll(p, 2, 100) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    // Hang-up and error are read too, so a closed side shows as a read of 0 or -1
                    // and ends the link.
                    if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of
                    // raising SIGPIPE, which would end the test process.
                    open = n > 0 && ::send(p[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
                    moved += n > 0 ? n : 0;
                    // Sleeps until the bytes moved so far fit the rate since the link started: at
                    // 20000 bytes a second, 10000 bytes moved means waking 0.5 s after the start.
                    std::this_thread::sleep_until(start + std::chrono::microseconds(moved * 1000000 / rate_));
                }
            }
        }
        if (server >= 0)
            ::close(server);
        ::close(client);
    }

    int target_;
    std::atomic<int> rate_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> links_;
};

// `visits` offline visits stored at once: a client named "Очередь <i>" with an address, an account, a receipt
// and a payment of 100.00 with its commission row each, none of them sent.
void offlineBacklog(Workstation& w, int visits)
{
    // One execute block writes every visit in a single statement. Visit i uses 700000 + i for its
    // client, address, account and receipt, 800000 + 2i for its payment and 800001 + 2i for the
    // commission, so visit 3 has payment 800006 and commission 800007. No shift is set.
    w.db.main().executeImmediate(QStringLiteral(
        "execute block as declare i integer = 0; begin while (i < %1) do begin "
        "insert into idntf (clnt_id, fio) values (700000 + :i, 'Очередь ' || :i); "
        "insert into adr (adr_id, clnt_id, code, dom, kv, adr_txt) values (700000 + :i, 700000 + :i, '16000001000000100', :i, '1', 'д. ' || :i); "
        "insert into ls (ls_id, clnt_id, adr_id, kod_srv, nom_ab) values (700000 + :i, 700000 + :i, 700000 + :i, '100', 'Q' || :i); "
        "insert into fr (fr_uid, sm, com, podr) values (700000 + :i, '100,00', '1,50', '0101'); "
        "insert into payments (uid, sum_prih, oper_nom, podr, kod_srv, com_uid, fr_uid, clnt_id, ls_id, fio) "
        "values (800000 + 2 * :i, 100, '2', '0101', '100', 800001 + 2 * :i, 700000 + :i, 700000 + :i, 700000 + :i, 'Очередь ' || :i); "
        "insert into payments (uid, sum_prih, oper_nom, podr, kod_srv, fr_uid, clnt_id) "
        "values (800001 + 2 * :i, 1.5, '2', '0101', '101', 700000 + :i, 700000 + :i); "
        "i = i + 1; end end").arg(visits));
    // Committed so that the exchange sees the rows.
    w.db.main().commit();
}

} // namespace

TEST(Central, TwoWorkstationsOfOneSiteSendTheirDayAndAreRekeyedWithoutALostOrDoubledPayment)
{
    CentralPeer c;
    // A second cashier that exists only on the server.
    c.exec(QStringLiteral("insert into operator (oper_nom, oper, pass, podr, usrrol) values ('3', 'Новикова О.В.', '%1', '0101', '2')")
               .arg(md5(QStringLiteral("2222"))));
    Workstation a(c.url());
    a.ex->getauth(); // the second cashier comes from the server
    ASSERT_EQ(a.value(QStringLiteral("select oper from operator where oper_nom='3'")), QStringLiteral("Новикова О.В."));
    // b shares a's database file: two desks of one site.
    Workstation b(c.url(), a.dbPath);
    b.ws.cur_oper_nom = QStringLiteral("3");
    // b signs as the second cashier.
    b.ws.cur_pass_hash = md5(QStringLiteral("2222"));

    // b is offline, so its addpmnt only queues.
    b.ws.online = false;
    // Two visits by each desk, interleaved.
    QStringList uids;
    uids << a.visit(QStringLiteral("Аверина")) << b.visit(QStringLiteral("Борисов")) << a.visit(QStringLiteral("Алексеев"))
         << b.visit(QStringLiteral("Белова"));
    b.ex->addpmnt(); // waits in the site's queue with every record
    a.ex->addpmnt(); // sends the site's backlog: b's request and its own carry the same records
    b.ex->goOnline();

    // Every payment of the site is keyed.
    EXPECT_EQ(localPaymentsWithoutCentralId(a), 0);
    // Four visits on each side, four commissions on the server and four distinct names: nothing
    // was stored twice.
    EXPECT_EQ(a.value(QStringLiteral("select count(*) from payments where kod_srv='100'")), QStringLiteral("4"));
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments where kod_srv='100'")), QStringLiteral("4"));
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments where kod_srv='101'")), QStringLiteral("4"));
    EXPECT_EQ(c.value(QStringLiteral("select count(distinct fio) from payments where kod_srv='100'")), QStringLiteral("4"));
    // clients, addresses and accounts now carry the central keys, and everything that named them follows
    EXPECT_EQ(a.value(QStringLiteral("select count(*) from idntf where clnt_id <> ext_id or ext_id is null")), QStringLiteral("0"));
    EXPECT_EQ(a.value(QStringLiteral("select count(*) from ls where ls_id <> ext_id or ext_id is null")), QStringLiteral("0"));
    EXPECT_EQ(a.value(QStringLiteral("select count(*) from idntf where fio in ('Аверина', 'Борисов', 'Алексеев', 'Белова') "
                                     "and cast(clnt_id as bigint) > 50000000")),
              QStringLiteral("4"));
    // No payment names a client or an account that is missing or that belongs to another client.
    EXPECT_EQ(a.value(QStringLiteral("select count(*) from payments p where kod_srv='100' and (not exists "
                                     "(select * from idntf i where i.clnt_id=p.clnt_id) or not exists "
                                     "(select * from ls l where l.ls_id=p.ls_id and l.clnt_id=p.clnt_id))")),
              QStringLiteral("0"));
    // the server's copies name its own keys
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments p where kod_srv='100' and exists "
                                     "(select * from idntf i where i.clnt_id=p.clnt_id and i.fio=p.fio)")),
              QStringLiteral("4"));
    // b's queue is empty once it is online.
    EXPECT_EQ(b.ex->queue().pending(), 0);
    EXPECT_TRUE(a.dialogs.messages.isEmpty());
    EXPECT_GE(c.server->answered(), 1);
}

// Desks of one site database in two departments: records one desk sent (its reply lost on the way) and
// the other desk sends again are the server's once, since the server knows them by the site.
TEST(Central, DesksOfOneSiteInTwoDepartmentsLeaveTheServerWithTheSitesPayments)
{
    CentralPeer c;
    // a's replies can be lost on demand.
    ReplyLosingTransport t;
    Workstation a(c.url(), QString(), &t);
    Workstation b(c.url(), a.dbPath);
    // b works in department 0000 and a in 0101, on the same file.
    b.ws.cur_podr = QStringLiteral("0000");
    a.ws.online = b.ws.online = false;
    // 15 visits per desk: 30 visits, which make 60 payment rows with their commissions.
    for (int i = 0; i < 15; ++i) {
        a.visit(QStringLiteral("Аверина %1").arg(i));
        b.visit(QStringLiteral("Борисов %1").arg(i));
    }
    // The next reply is lost after the server has stored the records.
    t.loseNext = true;
    a.ex->goOnline(); // the server stores the site's records, the desk never learns their keys
    // A lost reply takes a offline.
    EXPECT_FALSE(a.ws.online);
    // 15 visits × 2 desks × 2 rows = 60 rows still without keys.
    EXPECT_EQ(localPaymentsWithoutCentralId(a), 60);

    b.ws.online = true;
    b.ex->pmntrecon(QDate::fromString(today(b), QStringLiteral("dd.MM.yyyy"))); // drops the waiting request
    // b sends the site's records while the server already holds a's part.
    b.ex->addpmnt();
    EXPECT_EQ(localPaymentsWithoutCentralId(b), 0);
    // The server holds exactly the site's payments (all but the row with uid '101') and its
    // clients, each once.
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments")),
              b.value(QStringLiteral("select count(*) from payments where uid <> '101'")));
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from idntf")), b.value(QStringLiteral("select count(*) from idntf")));
}

// A long backlog goes in bounded documents, each answered and re-keyed before the next: 300 offline
// visits (600 payment rows) take two documents, every record stored once.
TEST(Central, ALongBacklogGoesInDocumentsEachRekeyedBeforeTheNext)
{
    CentralPeer c;
    Workstation w(c.url());
    w.ws.online = false;
    // the server stores a document of about a megabyte: on a loaded machine or in a sanitizer build that
    // takes longer than the fixture's 5 s, and this test is about the documents, not the time-out
    w.ws.exchange_timeout = 60;
    // 300 visits make 600 payment rows.
    offlineBacklog(w, 300);
    ASSERT_GE(w.ex->queue().unsentPayments(), 600);
    // The count before sending, to measure how many documents this sending takes.
    const int before = c.server->answered();
    w.ex->goOnline();
    // Still online; otherwise the dialog messages are printed.
    EXPECT_TRUE(w.ws.online) << w.dialogs.messages.join('|').toStdString();
    EXPECT_EQ(localPaymentsWithoutCentralId(w), 0);
    // Two answers: the backlog went in two documents.
    EXPECT_EQ(c.server->answered() - before, 2) << "two documents";
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments where fio starting with 'Очередь'")), QStringLiteral("300"));
    // The server has as many commissions as the desk.
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments where kod_srv = '101'")),
              w.value(QStringLiteral("select count(*) from payments where kod_srv = '101'")));
    // every payment names its client, account and receipt under the server's keys
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments p where fio starting with 'Очередь' and exists "
                                     "(select * from idntf i where i.clnt_id = p.clnt_id and i.fio = p.fio) and exists "
                                     "(select * from ls l where l.ls_id = p.ls_id and l.clnt_id = p.clnt_id) and exists "
                                     "(select * from payments k where k.uid = p.com_uid)")),
              QStringLiteral("300"));
}

// A backlog on a slow link arrives: the document takes longer than twice the time-out, which limits only
// how long nothing moves (what the system took at once and still holds counts as not moved), and every
// record is stored once. The link's rate is set from the document so that carrying it takes 2.5 time-outs;
// the server's own work on it must stay within twice the time-out, which in a sanitizer build on a busy
// machine takes a longer time-out.
TEST(Central, ABacklogOnASlowLinkArrivesWholeAndOnce)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kTimeout = 10;
#else
    constexpr int kTimeout = 3;
#endif
    CentralPeer c;
    // A starting rate, replaced below once the document size is known.
    ThrottlingProxy link(c.server->port(), 20 * 1000);
    Workstation w(QStringLiteral("http://127.0.0.1:%1").arg(link.port()));
    w.ws.exchange_timeout = kTimeout;
    w.ws.online = false;
    offlineBacklog(w, 40);
    // The size of the document that will be sent, in UTF-8 bytes.
    const qsizetype size = w.ex->unsentDocument().toUtf8().size();
    w.db.main().commit();
    // The rate is the size over 2.5 time-outs: a 300000-byte document at a 3 s time-out gives
    // 40000 bytes a second, about 7.5 s of transfer.
    link.setRate(static_cast<int>(size / (2.5 * kTimeout)));
    // goOnline sends the backlog through the proxy.
    w.ex->goOnline();
    EXPECT_TRUE(w.ws.online) << w.logText().toStdString();
    EXPECT_TRUE(w.dialogs.messages.isEmpty());
    EXPECT_EQ(localPaymentsWithoutCentralId(w), 0);
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments where fio starting with 'Очередь'")), QStringLiteral("40"));
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from idntf where fio starting with 'Очередь'")), QStringLiteral("40"));
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments where kod_srv = '101'")),
              w.value(QStringLiteral("select count(*) from payments where kod_srv = '101'")));
    // the documents each took longer than twice the time-out
    EXPECT_GT(w.value(QStringLiteral("select min(tm) from httprq where cmd = 'add_pmnt'")).toInt(), 2 * kTimeout * 1000)
        << w.value(QStringLiteral("select list(tm) from httprq where cmd = 'add_pmnt'")).toStdString();
}

// A document that waited offline goes rebuilt with everything unsent; one that was attempted when the
// server stopped goes again unchanged (its id and body), and the cashier is told once.
TEST(Central, AServerStoppedMidBacklogLeavesTheRestQueuedAndTheWorkstationCatchesUp)
{
    CentralPeer c;
    // This transport can stop the server.
    StoppingTransport t(c);
    Workstation w(c.url(), QString(), &t);
    w.ws.online = false;
    QStringList uids;
    // Two offline visits, each followed by addpmnt.
    for (int i = 0; i < 2; ++i) {
        uids << w.visit(QStringLiteral("Посетитель %1").arg(i));
        w.ex->addpmnt();
    }
    // The server stops right after it answers the first request.
    t.stopAfter = 1;
    w.ws.online = true;
    w.ex->senddata(); // the server takes both visits and stops
    EXPECT_TRUE(w.ws.online);
    // The second visit's payment is keyed, so both visits went in that one document.
    EXPECT_FALSE(w.value(QStringLiteral("select ext_id from payments where uid=:u"), {{QStringLiteral("u"), uids[1]}}).isEmpty());

    uids << w.visit(QStringLiteral("Посетитель 2"));
    // The third visit's sending finds no server and takes the desk offline.
    w.ex->addpmnt();
    EXPECT_FALSE(w.ws.online);
    // In id order: the first add_pmnt answered (1) and the second waiting (0).
    EXPECT_EQ(w.value(QStringLiteral("select list(stat, '') from (select stat from httprq where cmd='add_pmnt' order by id)")),
              QStringLiteral("10"));
    EXPECT_EQ(w.ex->queue().pending(), 2) << "the payments of the last visit";
    // One message, ending with the notice of the switch to offline mode.
    ASSERT_EQ(w.dialogs.messages.size(), 1);
    EXPECT_TRUE(w.dialogs.messages[0].endsWith(QStringLiteral("Программа перешла в автономный режим.")));
    // The attempted request's id and body, to compare after the restart.
    const QString attemptedId = w.value(QStringLiteral("select id from httprq where stat='0' and cmd='add_pmnt'"));
    const QString attemptedBody = w.value(QStringLiteral("select httppost from httprq where stat='0' and cmd='add_pmnt'"));
    ASSERT_FALSE(attemptedBody.isEmpty());

    // A new server on the same database; the port may differ, so the address is read again.
    c.start();
    w.ws.central_mode = c.url();
    w.ex->goOnline();
    EXPECT_TRUE(w.ws.online);
    // The attempted request went under its own id with its body unchanged, and no third add_pmnt
    // was made.
    EXPECT_EQ(w.value(QStringLiteral("select max(id) from httprq where stat='1' and cmd='add_pmnt'")), attemptedId);
    EXPECT_EQ(w.value(QStringLiteral("select httppost from httprq where id=:id"), {{QStringLiteral("id"), attemptedId}}),
              attemptedBody);
    EXPECT_EQ(w.value(QStringLiteral("select count(*) from httprq where cmd='add_pmnt'")), QStringLiteral("2"));
    EXPECT_EQ(w.ex->queue().pending(), 0);
    // Every payment is keyed, and the server has three visits.
    EXPECT_EQ(localPaymentsWithoutCentralId(w), 0);
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments where kod_srv='100'")), QStringLiteral("3"));
    // No second message.
    EXPECT_EQ(w.dialogs.messages.size(), 1);
}

TEST(Central, ReconciliationFindsWhatTheServerLacksAndTheNextSendingRestoresIt)
{
    CentralPeer c;
    Workstation w(c.url());
    const QString kept = w.visit(QStringLiteral("Сверкина"));
    const QString lost = w.visit(QStringLiteral("Потеряев"));
    // Both visits are sent and keyed.
    w.ex->addpmnt();
    ASSERT_EQ(localPaymentsWithoutCentralId(w), 0);
    const QDate day = QDate::fromString(today(w), QStringLiteral("dd.MM.yyyy"));

    // Each payment's uid with its central key, to compare after reconciliation.
    const QString before = w.value(QStringLiteral("select list(uid || ext_id) from payments"));
    w.ex->pmntrecon(day);
    // Nothing is lacking: one message, and no key changed.
    EXPECT_EQ(w.dialogs.messages, QStringList{QString::fromUtf8(CentralExchange::kReconOk)});
    EXPECT_EQ(w.value(QStringLiteral("select list(uid || ext_id) from payments")), before);

    const QString central = w.value(QStringLiteral("select ext_id from payments where uid=:u"), {{QStringLiteral("u"), lost}});
    // The lost visit's payment is deleted on the server by its central key.
    c.exec(QStringLiteral("delete from payments where uid='%1'").arg(central));
    w.dialogs.clear();
    w.ex->pmntrecon(day);
    // One difference is found: the lost payment's key is cleared, so it is unsent again, while the
    // kept one is untouched.
    EXPECT_EQ(w.dialogs.messages, QStringList{CentralExchange::reconDifferences(1)});
    EXPECT_TRUE(w.value(QStringLiteral("select ext_id from payments where uid=:u"), {{QStringLiteral("u"), lost}}).isEmpty());
    EXPECT_FALSE(w.value(QStringLiteral("select ext_id from payments where uid=:u"), {{QStringLiteral("u"), kept}}).isEmpty());

    w.ex->addpmnt();
    EXPECT_EQ(localPaymentsWithoutCentralId(w), 0);
    // Sent again, each visit is on the server once, and the lost payment gets the same central key
    // back.
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments where kod_srv='100'")), QStringLiteral("2"));
    EXPECT_EQ(w.value(QStringLiteral("select ext_id from payments where uid=:u"), {{QStringLiteral("u"), lost}}), central);
}

TEST(Central, DeletionsAreDoneWhenTheServerConfirmsThemAndARepeatedRequestIdGetsTheEarlierReply)
{
    CentralPeer c;
    Workstation w(c.url());
    const QString uid = w.visit(QStringLiteral("Удалова"));
    w.ex->addpmnt();
    const QString ls = w.value(QStringLiteral("select ls_id from payments where uid=:u"), {{QStringLiteral("u"), uid}});

    EXPECT_TRUE(w.ex->dells(ls)); // waits for the next sending
    EXPECT_EQ(w.value(QStringLiteral("select count(*) from ls where ls_id=:l"), {{QStringLiteral("l"), ls}}), QStringLiteral("1"));
    // The server confirms delpmnt: the payment, its commission row and the account deleted earlier
    // go, both here and on the server.
    EXPECT_TRUE(w.ex->delpmnt(uid));
    EXPECT_EQ(w.value(QStringLiteral("select count(*) from ls where ls_id=:l"), {{QStringLiteral("l"), ls}}), QStringLiteral("0"));
    EXPECT_EQ(w.value(QStringLiteral("select count(*) from payments where uid=:u or uid=(select com_uid from payments where uid=:u)"),
                      {{QStringLiteral("u"), uid}}),
              QStringLiteral("0"));
    EXPECT_EQ(w.value(QStringLiteral("select count(*) from payments where fio='Удалова'")), QStringLiteral("0"));
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments")), QStringLiteral("0"));

    // the same request again (a reply lost on the way): answered from the server's store
    const int answered = c.server->answered();
    // Marking the request as waiting again makes senddata send the same id and body a second time.
    w.exec(QStringLiteral("update httprq set stat='0' where cmd='del_pmnt'"));
    w.ex->senddata();
    // No new answer is counted; the earlier reply comes from the server's store.
    EXPECT_EQ(c.server->answered(), answered);
    EXPECT_EQ(c.server->repeated(), 1);
}

TEST(Central, LoginRequestsScriptsLookupsPasswordChangeAndAWrongSignature)
{
    CentralPeer c;
    // A cashier known only to the server.
    c.exec(QStringLiteral("insert into operator (oper_nom, oper, pass, podr, usrrol) values ('3', 'Новикова О.В.', '%1', '0101', '2')")
               .arg(md5(QStringLiteral("2222"))));
    // A script of two statements separated by a backtick.
    c.exec(QStringLiteral("insert into upd_sql (id, v1, v2, filename, sql) values (5, 1, 2, 'upd_12.sql', "
                          "'update nstr set vl=''Ж-1'' where nm=''serkv''`select vl from nstr where nm=''serkv''`')"));
    // A client, an address and an account under central keys, for the lookups below.
    c.exec(QStringLiteral("insert into idntf (clnt_id, fio, ext_id) values ('50000077', 'Кузнецов Пётр', '50000077')"));
    c.exec(QStringLiteral("insert into adr (adr_id, clnt_id, code, dom, kv, adr_txt, ext_id) values "
                          "('500000000077', '50000077', '16000001000000100', '7', '3', 'г Казань, ул Баумана, д. 7, кв. 3', '500000000077')"));
    c.exec(QStringLiteral("insert into ls (ls_id, clnt_id, adr_id, kod_srv, nom_ab, ext_id) values "
                          "('500000000078', '50000077', '500000000077', '110', 'ACC-77', '500000000078')"));

    Workstation w(c.url());
    // The desk before anyone has logged in.
    w.ws.cur_oper_nom.clear();
    w.ws.cur_podr.clear();
    w.ws.cur_pass_hash.clear();
    {
        Database db;
        db.attach(c.dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        // The server issues a site key, which signs getauth without a cashier.
        w.ws.central_site_key = CentralServer::issueSiteKey(db, QStringLiteral("Пункт 0101"));
    }
    // getauth brings the cashiers with their hashes.
    w.ex->getauth();
    EXPECT_EQ(w.value(QStringLiteral("select pass from operator where oper_nom='3'")), md5(QStringLiteral("2222")));

    // chosen at login, before the password is checked
    w.ws.cur_oper_nom = QStringLiteral("3");
    w.ws.cur_podr = QStringLiteral("0101");
    w.ex->getsrv();
    // res -1 marks the script as run, and its update took effect.
    EXPECT_EQ(w.value(QStringLiteral("select res from upd_sql where id=5")), QStringLiteral("-1"));
    EXPECT_EQ(w.value(QStringLiteral("select vl from nstr where nm='serkv'")), QStringLiteral("Ж-1"));
    w.ws.cur_pass_hash = md5(QStringLiteral("2222"));

    // The client arrives with its central key as ext_id.
    EXPECT_TRUE(w.ex->sbynm(QStringLiteral("Кузнецов")));
    EXPECT_EQ(w.value(QStringLiteral("select ext_id from idntf where clnt_id='50000077'")), QStringLiteral("50000077"));
    // The account lookup brings the account together with its address.
    EXPECT_TRUE(w.ex->sbyls(QStringLiteral("ACC-77"), QString()));
    EXPECT_EQ(w.value(QStringLiteral("select adr_id from ls where nom_ab='ACC-77'")), QStringLiteral("500000000077"));

    // The changed hash is stored here too.
    w.ex->centralRequest(QStringLiteral("pswdch"), QStringLiteral("newpass=") + md5(QStringLiteral("3333")));
    EXPECT_EQ(w.value(QStringLiteral("select pass from operator where oper_nom='3'")), md5(QStringLiteral("3333")));

    // The server does not know this hash: the lookup is refused, the desk goes offline, and one
    // message names status 403.
    w.ws.cur_pass_hash = QStringLiteral("0123");
    EXPECT_FALSE(w.ex->sbynm(QStringLiteral("Кузнецов")));
    EXPECT_FALSE(w.ws.online);
    ASSERT_EQ(w.dialogs.messages.size(), 1);
    EXPECT_TRUE(w.dialogs.messages[0].contains(QStringLiteral("403")));
}

// A desk stopped while its document was on its way, after the server had stored it, and started again:
// the document goes again as it was, under its id, and the server's earlier reply keys the records; the
// records of the next visit go in a request of their own. No request id is refused.
TEST(Central, ADocumentThatMayHaveReachedTheServerGoesAgainAsItWasAfterTheDeskStopped)
{
    CentralPeer c;
    ReplyLosingTransport t;
    Workstation w(c.url(), QString(), &t);
    w.visit(QStringLiteral("Первая"));
    // The next request reaches the server, then addpmnt throws.
    t.dieNext = true;
    EXPECT_THROW(w.ex->addpmnt(), std::runtime_error);
    // The restarted desk starts from what was committed.
    w.db.main().rollback();
    // The server stored the payment and its commission.
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments")), QStringLiteral("2"));

    // started again
    w.ex = std::make_unique<CentralExchange>(w.ws, w.db, w.utils, w.log, w.clock, w.dialogs, w.notices, &t);
    w.visit(QStringLiteral("Вторая"));
    // The earlier document goes again under its own id, and the second visit goes in a request of
    // its own.
    w.ex->addpmnt();
    EXPECT_TRUE(w.dialogs.messages.isEmpty()) << w.dialogs.messages.join('|').toStdString();
    EXPECT_TRUE(w.ws.online);
    EXPECT_EQ(localPaymentsWithoutCentralId(w), 0);
    // Two visits of two rows each, and no name twice.
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments")), QStringLiteral("4"));
    EXPECT_EQ(c.value(QStringLiteral("select count(distinct fio) from payments where fio is not null")), QStringLiteral("2"));
    // The server answered the repeated id from its store once.
    EXPECT_EQ(c.server->repeated(), 1);
    // Nothing is left waiting.
    EXPECT_EQ(w.value(QStringLiteral("select count(*) from httprq where stat = '0'")), QStringLiteral("0"));
}

// The server's user list brings names, roles and passwords, never the shift a cashier has open in this
// database: her visits and her shift close go on in it after the desk starts again and after it sends.
TEST(Central, TheUserListAndSendingLeaveTheCashiersOpenShiftHere)
{
    CentralPeer c;
    // On the server, cashier 2's row differs from the desk's in name, shift and date.
    c.exec(QStringLiteral("update operator set oper = 'Иванова (сервер)', smena_nom = '77', opendate = '010199' where oper_nom = '2'"));
    c.exec(QStringLiteral("insert into operator (oper_nom, oper, pass, podr, usrrol, smena_nom, opendate) values "
                          "('3', 'Новикова О.В.', '%1', '0101', '2', '78', '010199')").arg(md5(QStringLiteral("2222"))));
    QString key;
    {
        Database db;
        db.attach(c.dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        // A site key, so that getauth can run before login.
        key = CentralServer::issueSiteKey(db, QStringLiteral("Пункт 0101"));
    }
    Workstation w(c.url());
    w.ws.central_site_key = key;
    w.visit(QStringLiteral("Сменова"));
    // Here cashier 2 has the workstation's own shift open.
    w.exec(QStringLiteral("update operator set smena_nom = :s, opendate = '131226' where oper_nom = '2'"), {{QStringLiteral("s"), w.shift}});
    // One cashier's name, shift and date in a single string.
    const QString mine = QStringLiteral("select oper || '|' || coalesce(smena_nom, 'NULL') || '|' || coalesce(opendate, 'NULL') "
                                        "from operator where oper_nom = :o");

    // the login window of a desk started again
    const QString oper = w.ws.cur_oper_nom;
    // The login window calls getauth with no cashier chosen.
    w.ws.cur_oper_nom.clear();
    w.ex->getauth();
    w.ws.cur_oper_nom = oper;
    // The name comes from the server; the shift and date stay the desk's.
    EXPECT_EQ(w.value(mine, {{QStringLiteral("o"), QStringLiteral("2")}}), QStringLiteral("Иванова (сервер)|") + w.shift + QStringLiteral("|131226"));
    // A cashier new to the desk arrives without the server's shift.
    EXPECT_EQ(w.value(mine, {{QStringLiteral("o"), QStringLiteral("3")}}), QStringLiteral("Новикова О.В.|NULL|NULL"));

    // the visit's records go, the shift with them
    w.ex->addpmnt();
    EXPECT_EQ(w.value(QStringLiteral("select count(*) from payments where ext_id is null")), QStringLiteral("0"));
    // Sending changes neither.
    EXPECT_EQ(w.value(mine, {{QStringLiteral("o"), QStringLiteral("2")}}), QStringLiteral("Иванова (сервер)|") + w.shift + QStringLiteral("|131226"));
    EXPECT_TRUE(w.dialogs.messages.isEmpty()) << w.dialogs.messages.join('|').toStdString();
}

// A signed request seen on the wire cannot be turned into another: its id is taken by its command,
// parameters and body, whatever department the copy names.
TEST(Central, AReusedRequestIdIsRefusedUnlessTheRequestIsTheSame)
{
    CentralPeer c;
    const std::string id = "4242";
    // The valid signature for id 4242 under the cashier's hash.
    const std::string pass = md5(kCashierHash + QString::fromStdString(id)).toStdString();
    using Params = std::map<std::string, std::string>;
    const Params signedGetsrv{{"oper_nom", "2"}, {"rqid", id}, {"podr", "0101"}, {"pass", pass}};
    // handle calls the server without HTTP and returns the status and the body.
    const auto first = c.server->handle("getsrv", signedGetsrv, std::string());
    ASSERT_EQ(first.first, 200);
    // The same request again gets the same status and body.
    EXPECT_EQ(c.server->handle("getsrv", signedGetsrv, std::string()), first) << "the same request: the same reply";

    struct Case {
        const char* name;
        std::string cmd;
        Params extra;
        std::string body;
    };
    // Each case reuses the signed id and its signature with another command, another parameter or
    // another body.
    const Case cases[] = {
        {"another command with a new password", "pswdch", {{"newpass", "FFFF"}}, ""},
        {"a forged payment", "add_pmnt", {}, "<?xml version=\"1.0\"?><data><payments><item><UID>9</UID><SUM_PRIH>99999,99</SUM_PRIH>"
                                               "<KOD_SRV>120</KOD_SRV></item></payments></data>"},
        {"another department", "getsrv", {{"podr", "0000"}}, ""},
    };
    const QString passBefore = c.value(QStringLiteral("select pass from operator where oper_nom='2'"));
    for (const Case& k : cases) {
        Params p = signedGetsrv;
        // extra replaces or adds parameters: podr 0000 replaces 0101.
        for (const auto& [name, value] : k.extra)
            p[name] = value;
        const auto r = c.server->handle(k.cmd, p, k.body);
        // Refused with 403 and the note that the id is already taken.
        EXPECT_EQ(r.first, 403) << k.name;
        EXPECT_NE(r.second.find("Номер запроса уже использован другим запросом"), std::string::npos) << k.name << r.second;
    }
    // The cashier's hash and the payments are unchanged.
    EXPECT_EQ(c.value(QStringLiteral("select pass from operator where oper_nom='2'")), passBefore);
    EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments")), QStringLiteral("0"));
}

// Hashes stay on the server: the user list needs a site key, and a hash replaced by a password change
// signs only the requests numbered before the change.
TEST(Central, TheUserListNeedsASiteKeyAndAnOldHashSignsOnlyEarlierRequests)
{
    CentralPeer c;
    using Params = std::map<std::string, std::string>;
    // getauth with no cashier and no department, signed with the key followed by the id.
    auto anonymous = [&](const QString& key, const std::string& id) {
        return c.server->handle("getauth", Params{{"oper_nom", ""}, {"rqid", id}, {"podr", ""},
                                                  {"pass", md5(key + QString::fromStdString(id)).toStdString()}}, std::string());
    };
    // Refused without a key.
    EXPECT_EQ(anonymous(QString(), "10").first, 403) << "unsigned";
    QString key;
    {
        Database db;
        db.attach(c.dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        key = CentralServer::issueSiteKey(db, QStringLiteral("Пункт"));
    }
    // A key the server has not issued is refused.
    EXPECT_EQ(anonymous(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), "11").first, 403) << "a key the server did not issue";
    const auto list = anonymous(key, "12");
    // The issued key gets the list of operators.
    EXPECT_EQ(list.first, 200);
    EXPECT_NE(list.second.find("<operator><data><item>"), std::string::npos) << list.second;

    // the cashier changes her password with request 100: her old hash signs 99, not 101
    auto signedBy = [&](const QString& hash, const std::string& cmd, const std::string& id, Params extra = {}) {
        // Signed as cashier 2 of department 0101.
        Params p{{"oper_nom", "2"}, {"rqid", id}, {"podr", "0101"}, {"pass", md5(hash + QString::fromStdString(id)).toStdString()}};
        // std::map::insert keeps keys that already exist, so extra can add parameters but cannot
        // replace rqid or pass.
        p.insert(extra.begin(), extra.end());
        return c.server->handle(cmd, p, std::string()).first;
    };
    const QString newHash = md5(QStringLiteral("3333"));
    // Request 100 changes the hash.
    EXPECT_EQ(signedBy(kCashierHash, "pswdch", "100", {{"newpass", newHash.toStdString()}}), 200);
    EXPECT_EQ(c.value(QStringLiteral("select pass from operator where oper_nom='2'")), newHash);
    EXPECT_EQ(signedBy(kCashierHash, "getsrv", "99"), 200) << "queued before the change";
    EXPECT_EQ(signedBy(kCashierHash, "getsrv", "101"), 403) << "a leaked old hash";
    EXPECT_EQ(signedBy(kCashierHash, "pswdch", "102", {{"newpass", "FFFF"}}), 403);
    EXPECT_EQ(c.value(QStringLiteral("select pass from operator where oper_nom='2'")), newHash);
    // The new hash signs the requests that follow.
    EXPECT_EQ(signedBy(newHash, "getsrv", "103"), 200);
}

// kvp-central serves HTTPS with --cert and --key.
TEST(Central, TheCommandLineServerServesHttps)
{
    kvp::test::TestCertificate tls;
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("central.fdb"));
    QProcess create;
    // The command-line tool first creates a demo database.
    create.start(QStringLiteral(KVP_CENTRAL_PROGRAM), {QStringLiteral("create"), db, QStringLiteral("--demo")});
    ASSERT_TRUE(create.waitForFinished(60000));
    ASSERT_EQ(create.exitCode(), 0) << create.readAllStandardError().toStdString();
    // A free port for the server.
    const int port = kvp::test::unusedPort();
    QProcess serve;
    serve.start(QStringLiteral(KVP_CENTRAL_PROGRAM),
                {QStringLiteral("serve"), db, QStringLiteral("--port"), QString::number(port), QStringLiteral("--log"), dir.path(),
                 QStringLiteral("--cert"), tls.certFile(), QStringLiteral("--key"), tls.keyFile()});
    // Waits for the first output; the address printed there must use https.
    ASSERT_TRUE(serve.waitForReadyRead(20000)) << serve.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(serve.readAllStandardOutput()).contains(QStringLiteral("serv=https://127.0.0.1:%1").arg(port)));
    kvp::net::HttpSettings settings;
    // The test certificate is trusted as its own authority.
    settings.caFile = tls.certFile();
    kvp::net::CurlHttpClient http(settings);
    // A getsrv signed for id 5 under the cashier's hash.
    const HttpResponse r = http.get(QStringLiteral("https://127.0.0.1:%1/getsrv?oper_nom=2&rqid=5&podr=0101&pass=%2")
                                        .arg(port).arg(md5(kCashierHash + QStringLiteral("5"))));
    EXPECT_TRUE(r.succeeded()) << r.error.toStdString() << r.detail.toStdString();
    EXPECT_TRUE(r.body.contains("<service>"));
    // Stopped at the end.
    serve.terminate();
    serve.waitForFinished(10000);
}

// kvp-central's database password comes from a file, its environment or its settings file, not from its
// command line, where every user of the computer reads it; one given there still works, with a warning.
TEST(Central, TheCommandLineServerTakesItsPasswordFromAFileItsEnvironmentOrItsSettings)
{
    const QString host = qEnvironmentVariable("KVP_TEST_FB_SERVER");
    // The cases need a server that checks passwords.
    if (host.isEmpty())
        GTEST_SKIP() << "KVP_TEST_FB_SERVER is not set: no Firebird server that checks a password";
    const QString right = qEnvironmentVariable("KVP_TEST_FB_PASSWORD");
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kvp-central-XXXXXX"));
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
    // The database is named as host:path, so the server checks the password.
    const QString db = host + QLatin1Char(':') + dir.filePath(QStringLiteral("central.fdb"));
    // Writes a file in the temporary folder and returns its path.
    auto file = [&](const QString& name, const QString& text) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        return f.fileName();
    };
    const QString rightFile = file(QStringLiteral("right.pw"), right + QLatin1Char('\n'));
    const QString wrongFile = file(QStringLiteral("wrong.pw"), QStringLiteral("no-such-password\n"));
    const QString conf = file(QStringLiteral("kvp-central.conf"),
                              QStringLiteral("KVP_CENTRAL_USER=SYSDBA\nKVP_CENTRAL_PASSWORD=\"%1\"\n").arg(right));
    struct Case {
        const char* name;
        QStringList args;
        QString environment; // KVP_CENTRAL_PASSWORD
        int code;
        bool warned;
    };
    const QString key = QStringLiteral("sitekey");
    // The cases run in order, and the first creates the database the others attach to. A missing
    // password file ends with code 2 even when the environment holds the right password.
    const Case cases[] = {
        {"created with the environment's", {QStringLiteral("create"), db}, right, 0, false},
        {"a file with the right one", {key, db, QStringLiteral("Пункт 1"), QStringLiteral("--password-file"), rightFile}, QString(), 0, false},
        {"a file with a wrong one", {key, db, QStringLiteral("Пункт 2"), QStringLiteral("--password-file"), wrongFile}, QString(), 1, false},
        {"a file before the environment", {key, db, QStringLiteral("Пункт 3"), QStringLiteral("--password-file"), wrongFile}, right, 1, false},
        {"a file that is not there", {key, db, QStringLiteral("Пункт 4"), QStringLiteral("--password-file"), dir.filePath(QStringLiteral("none"))},
         right, 2, false},
        {"the settings file", {key, db, QStringLiteral("Пункт 5"), QStringLiteral("--config"), conf}, QString(), 0, false},
        {"the command line, warned", {key, db, QStringLiteral("Пункт 6"), QStringLiteral("--password"), right}, QString(), 0, true},
    };
    for (const Case& c : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each run starts from the system environment without KVP_CENTRAL_PASSWORD and then gets
        // only the case's own value.
        env.remove(QStringLiteral("KVP_CENTRAL_PASSWORD"));
        if (!c.environment.isEmpty())
            env.insert(QStringLiteral("KVP_CENTRAL_PASSWORD"), c.environment);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KVP_CENTRAL_PROGRAM), c.args);
        ASSERT_TRUE(p.waitForFinished(120000)) << c.name;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), c.code) << c.name << out.toStdString() << err.toStdString();
        // The warning appears only when the password was on the command line.
        EXPECT_EQ(err.contains(QStringLiteral("пароль в командной строке виден")), c.warned) << c.name << err.toStdString();
        // Each successful sitekey run prints the key.
        if (c.code == 0 && c.args.first() == key) {
            EXPECT_TRUE(out.startsWith(QStringLiteral("sitekey="))) << c.name << out.toStdString();
        }
    }
}

TEST(Central, TheCommandLineServerAnswersAWorkstation)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("central.fdb"));
    QProcess create;
    // A demo database created by the tool.
    create.start(QStringLiteral(KVP_CENTRAL_PROGRAM), {QStringLiteral("create"), db, QStringLiteral("--demo")});
    ASSERT_TRUE(create.waitForFinished(60000));
    ASSERT_EQ(create.exitCode(), 0) << create.readAllStandardError().toStdString();

    const int port = kvp::test::unusedPort();
    QProcess serve;
    serve.start(QStringLiteral(KVP_CENTRAL_PROGRAM),
                {QStringLiteral("serve"), db, QStringLiteral("--port"), QString::number(port), QStringLiteral("--log"), dir.path()});
    // Waits up to 20 s for the first output.
    ASSERT_TRUE(serve.waitForReadyRead(20000)) << serve.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(serve.readAllStandardOutput()).contains(QStringLiteral("serv=http://127.0.0.1:%1").arg(port)));

    Workstation w(QStringLiteral("http://127.0.0.1:%1").arg(port));
    w.visit(QStringLiteral("Командова"));
    // A visit sent through the tool's server.
    w.ex->addpmnt();
    EXPECT_EQ(localPaymentsWithoutCentralId(w), 0);
    EXPECT_TRUE(w.dialogs.messages.isEmpty());
    // Up to 2 s for the request line to be printed.
    serve.waitForReadyRead(2000);
    // The tool prints each command with its department and cashier.
    EXPECT_TRUE(QString::fromUtf8(serve.readAllStandardOutput()).contains(QStringLiteral("add_pmnt podr=0101 oper_nom=2")));
    serve.terminate();
    EXPECT_TRUE(serve.waitForFinished(10000));
}

// ------------------------------------------------------------------------- program updates

namespace {

QByteArray fileBytes(const QString& path)
{
    // Empty bytes when the file cannot be read.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// kvp-central run as a site's administrator runs it: exit code and what it printed.
std::pair<int, QString> runCentral(QStringList args)
{
    // The credentials go on the command line, which the tool accepts with a warning.
    args << QStringLiteral("--user") << QString::fromLatin1(TestDatabase::kUser) << QStringLiteral("--password")
         << QString::fromLatin1(TestDatabase::kPassword);
    QProcess p;
    // Errors are merged into the output the caller checks.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(KVP_CENTRAL_PROGRAM), args);
    // -1 with a note when the tool runs longer than 60 s.
    if (!p.waitForFinished(60000))
        return {-1, QStringLiteral("kvp-central did not finish")};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// A desk's executable in a folder of its own, updated from the central server.
struct DeskProgram {
    QTemporaryDir dir;
    // Initialized from dir, which is declared above it.
    QString exe = dir.filePath(QStringLiteral("kvp"));
    QStringList started;
    std::unique_ptr<kvp::startup::ProgramUpdate> update;

    // Writes a placeholder executable and points a ProgramUpdate at it.
    explicit DeskProgram(Workstation& w)
    {
        QFile f(exe);
        f.open(QIODevice::WriteOnly);
        f.write("old program");
        f.close();
        // The desk reports the running build's version, so only a later one is taken.
        w.ws.program_version = program_version();
        update = std::make_unique<kvp::startup::ProgramUpdate>(w.ws, w.db, w.log, w.dialogs);
        update->executable = exe;
        update->refusedFile = dir.filePath(QStringLiteral("upd_refused"));
        // Downloads go through the workstation's exchange; w is captured by reference, so the desk
        // must not outlive it.
        update->download = [&w](const QString& target) { return w.ex->downloadProgram(target); };
        // Records the program that would be started instead of starting it.
        update->startProgram = [this](const QString& p, const QStringList&) {
            started << p;
            return true;
        };
    }
};

} // namespace

TEST(ProgramPublishing, TheRunningImageIsStoredOnceWithItsHash)
{
    // No server address; only the database is used.
    Workstation w{QString()};
    const QByteArray image = ProgramPublisher::runningImage();
    // runningImage returns the bytes of the executable that /proc/self/exe names.
    EXPECT_EQ(image, fileBytes(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()));
    const QDate day(2026, 12, 13);
    const auto first = ProgramPublisher::publish(w.db, image, program_version(), day);
    EXPECT_TRUE(first.ok) << first.message.toStdString();
    // The same version again is refused.
    const auto second = ProgramPublisher::publish(w.db, image, program_version(), day);
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.message, QStringLiteral("Обновление не удалось, видимо такая версия уже есть в базе."));
    // One row for the version, carrying the image's sha256.
    EXPECT_EQ(w.value(QStringLiteral("select count(*) || '|' || min(sha256) || '|' || min(prim) || '|' || min(dat) from upd_prg where vrs = :v"),
                      {{QStringLiteral("v"), program_version()}}),
              QStringLiteral("1|") + program_sha256(image) + QStringLiteral("|13.12.2026|2026-12-13"));
    // 1000 bytes are refused as too small, even under a new version.
    const auto tiny = ProgramPublisher::publish(w.db, QByteArray(1000, 'x'), program_version() + 1, day);
    EXPECT_FALSE(tiny.ok);
    EXPECT_TRUE(tiny.message.contains(QStringLiteral("слишком мал"))) << tiny.message.toStdString();
}

TEST(ProgramPublishing, TheServerToolPublishesAProgramByItsOwnAnswerAndQueuesScriptsByTheirNames)
{
    // A fresh copy prepared as a server database.
    const QString db = TestDatabase::shared().freshCopy(QStringLiteral("central_publish.fdb"));
    {
        Database d;
        d.attach(db, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        CentralServer::prepare(d);
    }
    const QString stub = QStringLiteral(KVP_STUB_PROGRAM);
    // The version the stub program reports: one above the running build.
    const QString next = program_version_string(program_version() + 1);
    // Published without a version, the tool takes the stub's own.
    auto [rc, out] = runCentral({QStringLiteral("publish"), db, stub});
    EXPECT_EQ(rc, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Версия ") + next)) << out.toStdString();
    // The same version again is refused.
    std::tie(rc, out) = runCentral({QStringLiteral("publish"), db, stub, next});
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(out.contains(QStringLiteral("Обновление не удалось, видимо такая версия уже есть в базе."))) << out.toStdString();
    // A version that differs from the stub's own answer is refused, and the output names the
    // stub's version.
    std::tie(rc, out) = runCentral({QStringLiteral("publish"), db, stub, QStringLiteral("7.7")});
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(out.contains(QStringLiteral("сообщает версию ") + next)) << out.toStdString();

    QTemporaryDir dir;
    // Writes a script file and queues it with the tool.
    auto script = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        return runCentral({QStringLiteral("script"), db, f.fileName()});
    };
    // a Windows administrator's file in code page 1251
    std::tie(rc, out) = script(QStringLiteral("upd_2016.sql"), cp1251::encode(QStringLiteral("update nstr set vl = vl || 'ё' where nm = 'serkv'")));
    // Queued under the version in its name: upd_2016 gives 2.16.
    EXPECT_EQ(rc, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Скрипт №"))) << out.toStdString();
    // A name without a version is refused.
    std::tie(rc, out) = script(QStringLiteral("fix.sql"), "update nstr set vl = 1");
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(out.contains(QStringLiteral("не содержит версии"))) << out.toStdString();
    // A file whose encoding the tool rejects.
    std::tie(rc, out) = script(QStringLiteral("upd_2017.sql"), QByteArray("update nstr set vl = '\x98'"));
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(out.contains(QStringLiteral("кодировку"))) << out.toStdString();

    Database d;
    d.attach(db, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
    EXPECT_EQ(first_value(d, QStringLiteral("select count(*) from upd_prg")), QStringLiteral("1"));
    // Only the first script is stored, decoded to Unicode, with res null until a desk runs it.
    EXPECT_EQ(first_value(d, QStringLiteral("select v1 || '.' || v2 || '|' || coalesce(res, 'null') || '|' || sql from upd_sql where filename = 'upd_2016.sql'")),
              QStringLiteral("2.16|null|update nstr set vl = vl || 'ё' where nm = 'serkv'"));
    d.detach();

    // "/get_prg" names the version and the hash of what it sends
    CentralServer server(db, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword), dir.path());
    // A server over the same database answers get_prg.
    ASSERT_TRUE(server.start("127.0.0.1", 0));
    CurlHttpClient http;
    const QString base = QStringLiteral("http://127.0.0.1:%1/get_prg?ver=").arg(server.port());
    // Asked with the running version, it sends the stub, with its version and hash in headers.
    const HttpResponse r = http.get(base + QString::number(program_version()));
    ASSERT_TRUE(r.succeeded()) << r.failureText().toStdString();
    EXPECT_EQ(r.body, fileBytes(stub));
    EXPECT_EQ(r.header(QStringLiteral("X-Kvp-Version")), next);
    // Asked in lower case, so the header lookup ignores case.
    EXPECT_EQ(r.header(QStringLiteral("x-kvp-sha256")), program_sha256(fileBytes(stub)));
    // Asked with the newest version: an empty body and no version header.
    const HttpResponse none = http.get(base + QString::number(program_version() + 1));
    EXPECT_TRUE(none.succeeded());
    EXPECT_TRUE(none.body.isEmpty());
    EXPECT_TRUE(none.header(QStringLiteral("X-Kvp-Version")).isEmpty());
}

TEST(ProgramDownload, TheDeskTakesAGoodProgramAndKeepsItsOwnWhenTheNewOneCannotStartOrArrivesCut)
{
    CentralPeer c;
    const QByteArray stub = fileBytes(QStringLiteral(KVP_STUB_PROGRAM));
    const QByteArray linked = fileBytes(QStringLiteral(KVP_STUB_LINKED));
    // Publishes an image on the server's database.
    auto publish = [&](const QByteArray& image, int version) {
        Database d;
        d.attach(c.dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        const auto r = ProgramPublisher::publish(d, image, version, QDate::currentDate());
        EXPECT_TRUE(r.ok) << r.message.toStdString();
    };

    // a build that needs a library the desks lack: it answers on the server, not at the desk
    publish(linked, program_version() + 1);
    {
        Workstation w(c.url());
        DeskProgram desk(w);
        // Two starts: each refuses the build, keeps the old program and leaves no download behind.
        for (int start = 0; start < 2; ++start) {
            EXPECT_FALSE(desk.update->run());
            EXPECT_EQ(fileBytes(desk.exe), QByteArray("old program"));
            EXPECT_FALSE(QFileInfo::exists(desk.update->downloadFile()));
        }
        // Nothing was started.
        EXPECT_TRUE(desk.started.isEmpty());
        // The refusal is logged once across both starts, and shown once.
        EXPECT_EQ(w.logText().count(QStringLiteral("не установлено")), 1) << w.logText().toStdString();
        EXPECT_TRUE(w.logText().contains(QStringLiteral("код завершения 127"))) << w.logText().toStdString();
        EXPECT_EQ(w.dialogs.messages.size(), 1);
    }

    // the good build in its place is taken: the old file kept as ".bak", the new one started
    c.exec(QStringLiteral("delete from upd_prg"));
    // A working build takes its place.
    publish(stub, program_version() + 1);
    {
        Workstation w(c.url());
        DeskProgram desk(w);
        ASSERT_TRUE(desk.update->run()) << w.logText().toStdString();
        EXPECT_EQ(fileBytes(desk.exe), stub);
        // The old file is kept as the backup.
        EXPECT_EQ(fileBytes(desk.update->backupFile()), QByteArray("old program"));
        EXPECT_EQ(desk.started, QStringList{desk.exe});
        EXPECT_EQ(w.dialogs.messages, QStringList{QStringLiteral("Выполнено обновление программы.")});
    }

    // a transfer cut short, and a server that does not answer: start-up goes on with the old program
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                            QByteArray::number(stub.size()) + "\r\nX-Kvp-Version: " +
                            program_version_string(program_version() + 1).toLatin1() + "\r\nX-Kvp-Sha256: " +
                            program_sha256(stub).toLatin1() + "\r\n\r\n";
    // A raw response that promises the whole stub, with its version and hash, but carries only
    // half of it.
    kvp::test::RawTcpPeer cut((head + stub.left(stub.size() / 2)).toStdString());
    c.stop();
    // A transfer cut short, then an address that gives no answer.
    for (const QString& url : {QStringLiteral("http://127.0.0.1:%1").arg(cut.port()), QStringLiteral("http://127.0.0.1:1")}) {
        SCOPED_TRACE(url.toStdString());
        Workstation w(url);
        DeskProgram desk(w);
        EXPECT_FALSE(desk.update->run());
        EXPECT_EQ(fileBytes(desk.exe), QByteArray("old program"));
        // Neither leaves a partial download behind.
        EXPECT_FALSE(QFileInfo::exists(desk.update->downloadFile()));
        EXPECT_TRUE(w.logText().contains(QStringLiteral("Ошибка http"))) << w.logText().toStdString();
        EXPECT_TRUE(desk.started.isEmpty());
    }
}

// ------------------------------------------------------------------------- received scripts

TEST(ReceivedScripts, StatementsSplitAtBackticksOrAsIsqlReadsAFileAndVersionsFromTheName)
{
    // Splits at backticks outside quotes, so the backtick in 'x`y' stays, and trims each
    // statement.
    EXPECT_EQ(ReceivedScripts::split(QStringLiteral("  update a set b='x`y'`\n`  select 1 from rdb$database` ")),
              (QStringList{QStringLiteral("update a set b='x`y'"), QStringLiteral("select 1 from rdb$database")}));
    // isql style: comment lines are dropped, ';' ends a statement outside quotes, and SET TERM
    // moves the terminator to ^ and back.
    EXPECT_EQ(ReceivedScripts::statements(QStringLiteral("-- a file for isql\nupdate a set b = 'x;y';\nSET TERM ^ ;\n"
                                                         "create trigger t for a before insert as begin new.b = 1; end^\nSET TERM ; ^\n")),
              (QStringList{QStringLiteral("update a set b = 'x;y'"),
                           QStringLiteral("create trigger t for a before insert as begin new.b = 1; end")}));
    // The version comes from the name: upd_2015 gives 2 and 15, and a name without one gives 0 and
    // 0.
    EXPECT_EQ(ReceivedScripts::version(QStringLiteral("upd_2015.sql")), std::make_pair(2, 15));
    EXPECT_EQ(ReceivedScripts::version(QStringLiteral("fix.sql")), std::make_pair(0, 0));
    // Both code page 1251 and UTF-8 decode; bytes that contain a NUL are rejected.
    EXPECT_EQ(ReceivedScripts::decode(cp1251::encode(QStringLiteral("ёлка"))), QStringLiteral("ёлка"));
    EXPECT_EQ(ReceivedScripts::decode(QStringLiteral("ёлка").toUtf8()), QStringLiteral("ёлка"));
    EXPECT_FALSE(ReceivedScripts::decode(QByteArray("a\0b", 3)).has_value());
}

namespace {

// A script the server sent, not run yet.
void received(Workstation& w, int id, int v1, int v2, const QString& sql)
{
    // The file name is built from the versions: 9 and 1 give upd_91.sql.
    w.exec(QStringLiteral("insert into upd_sql (id, v1, v2, filename, sql) values (:id, :v1, :v2, :f, :sql)"),
           {{QStringLiteral("id"), id}, {QStringLiteral("v1"), v1}, {QStringLiteral("v2"), v2},
            {QStringLiteral("f"), QStringLiteral("upd_%1%2.sql").arg(v1).arg(v2)}, {QStringLiteral("sql"), sql}});
}

// Each run appends one '+', so the number of '+' signs shows how many times it ran.
const QString kAppendPlus = QStringLiteral("update nstr set vl = vl || '+' where nm = 'serkv'");

} // namespace

TEST(ReceivedScripts, PartsBetweenCommitsRunEachInATransactionOfTheirOwnAndAFailureKeepsTheDoneParts)
{
    struct Case {
        const char* name;
        const char* sql;
        const char* resAndPart; // "RES|PART"
        const char* check;      // a statement whose value...
        const char* expected;   // ...is this afterwards
        bool advice;
    };
    // RES is the 0-based position of the failing statement, COMMIT markers included, or -1 when
    // everything ran; PART is the number of parts committed. The last case fails at position 3
    // after one committed part: "3|1".
    const std::vector<Case> cases = {
        {"a new column used in the part that adds it", "ALTER TABLE KBK ADD X1 INTEGER`UPDATE KBK SET X1 = 1", "1|0",
         "select count(*) from rdb$relation_fields where rdb$relation_name = 'KBK' and rdb$field_name = 'X1'", "0", true},
        {"the same with COMMIT between", "ALTER TABLE KBK ADD X1 INTEGER`COMMIT`UPDATE KBK SET X1 = 1", "-1|2",
         "select count(*) || '/' || count(x1) from kbk", "1/1", false},
        {"an insert, then a unique index over duplicates that fails at commit",
         "insert into nstr (nm, vl) values ('probe1', 'dup')`insert into nstr (nm, vl) values ('probe2', 'dup')`"
         "CREATE UNIQUE INDEX UX_PROBE ON NSTR (VL)",
         "2|0", "select count(*) from nstr where nm starting with 'probe'", "0", false},
        {"update, select, update", "update nstr set vl = 'a' where nm = 'serkv'`select nm, vl from nstr where nm = 'serkv'`"
         "update nstr set vl = vl || 'b' where nm = 'serkv'", "-1|1", "select vl from nstr where nm = 'serkv'", "ab", false},
        {"a failure in the second part", "update nstr set vl = 'p1' where nm = 'serkv'`COMMIT`"
         "update nstr set vl = 'p2' where nm = 'bpa_name'`update nstr set vl = 'x' where no_such_column = 1", "3|1",
         "select list(vl, '/') from (select vl from nstr where nm in ('serkv', 'bpa_name') order by nm desc)", "p1/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workstation w{QString()};
        // The failing case empties bpa_name first, so after the rollback its value reads as empty
        // in the list.
        if (QString::fromUtf8(c.name).startsWith(QLatin1String("a failure")))
            w.exec(QStringLiteral("update nstr set vl = '' where nm = 'bpa_name'"));
        received(w, 1, 9, 1, QString::fromUtf8(c.sql));
        // A login runs the waiting script.
        ReceivedScripts(w.db, w.log).runAtLogin();
        EXPECT_EQ(w.value(QStringLiteral("select coalesce(res, 'null') || '|' || coalesce(part, 0) from upd_sql where id = 1")),
                  QString::fromUtf8(c.resAndPart));
        EXPECT_EQ(w.value(QString::fromUtf8(c.check)), QString::fromUtf8(c.expected));
        EXPECT_EQ(w.logText().contains(QString::fromUtf8(ReceivedScripts::kCommitAdvice)), c.advice);
        // lg mentions COMMIT exactly when the advice was logged.
        EXPECT_EQ(w.value(QStringLiteral("select lg from upd_sql where id = 1")).contains(QStringLiteral("COMMIT")), c.advice);
        // what is recorded is not run again
        ReceivedScripts(w.db, w.log).runAtLogin();
        EXPECT_EQ(w.value(QString::fromUtf8(c.check)), QString::fromUtf8(c.expected));
    }
    // the rows of a SELECT go to the log
    Workstation w{QString()};
    received(w, 1, 9, 1, QStringLiteral("select nm, vl from nstr where nm = 'serkv'"));
    ReceivedScripts(w.db, w.log).runAtLogin();
    // The SELECT's row is logged as name:value pairs.
    EXPECT_TRUE(w.logText().contains(QStringLiteral("NM:serkv|VL:"))) << w.logText().toStdString();
}

TEST(ReceivedScripts, VersionOrderAndAFailureHoldsBackTheScriptsAfterIt)
{
    Workstation w{QString()};
    w.exec(QStringLiteral("update nstr set vl = '' where nm = 'serkv'"));
    // Version 2.15 has already run.
    w.exec(QStringLiteral("insert into upd_sql (id, v1, v2, res) values (1, 2, 15, -1)"));
    // Received in id order: 3.10, 2.16, a failing 3.11, then 3.12.
    received(w, 2, 3, 10, QStringLiteral("update nstr set vl = vl || '3.10 ' where nm = 'serkv'"));
    received(w, 3, 2, 16, QStringLiteral("update nstr set vl = vl || '2.16 ' where nm = 'serkv'"));
    received(w, 4, 3, 11, QStringLiteral("update nstr set vl = 'x' where no_such_column = 1"));
    received(w, 5, 3, 12, QStringLiteral("update nstr set vl = vl || '3.12' where nm = 'serkv'"));
    for (int login = 0; login < 2; ++login) {
        ReceivedScripts(w.db, w.log).runAtLogin();
        // They ran in version order, 2.16 before 3.10; 3.11 failed at its first statement, 3.12
        // was held back, and a second login changes nothing.
        EXPECT_EQ(w.value(QStringLiteral("select vl from nstr where nm = 'serkv'")), QStringLiteral("2.16 3.10 "));
        EXPECT_EQ(w.value(QStringLiteral("select list(id || ':' || coalesce(res, 'null'), ' ') from (select id, res from upd_sql where id < 1000 order by id)")),
                  QStringLiteral("1:-1 2:-1 3:-1 4:0 5:null"));
    }
    EXPECT_TRUE(w.logText().contains(QStringLiteral("следующие скрипты не выполняются"))) << w.logText().toStdString();
}

TEST(ReceivedScripts, TwoDesksOnOneDatabaseLoggingInTogetherRunAScriptOnce)
{
    Workstation a{QString()};
    Workstation b{QString(), a.dbPath};
    a.exec(QStringLiteral("update nstr set vl = '' where nm = 'serkv'"));
    received(a, 1, 9, 1, kAppendPlus);
    received(a, 2, 9, 2, kAppendPlus);
    ReceivedScripts deskA(a.db, a.log);
    int deskBRan = 0;
    // desk B logs in while desk A holds the first script: both have read the list of scripts to run
    deskA.afterClaim = [&](const QString& id) {
        // Right after desk A claims script 1, desk B logs in once; both desks have read the same
        // list.
        if (id == QLatin1String("1") && deskBRan++ == 0)
            ReceivedScripts(b.db, b.log).runAtLogin();
    };
    deskA.runAtLogin();
    EXPECT_EQ(deskBRan, 1);
    // Each script ran once.
    EXPECT_EQ(a.value(QStringLiteral("select vl from nstr where nm = 'serkv'")), QStringLiteral("++"));
    EXPECT_EQ(a.value(QStringLiteral("select list(res) from upd_sql where id in (1, 2)")), QStringLiteral("-1,-1"));
    // Desk B logged that another desk is running the script.
    EXPECT_TRUE(b.logText().contains(QStringLiteral("выполняет другое рабочее место"))) << b.logText().toStdString();
    ReceivedScripts(b.db, b.log).runAtLogin();
    EXPECT_EQ(b.value(QStringLiteral("select vl from nstr where nm = 'serkv'")), QStringLiteral("++"));

    // a script run by hand in two parts, desk B logging in between them: no part runs twice
    ReceivedScripts byHand(a.db, a.log);
    // Desk B logs in after the first part's commit.
    byHand.afterCommit = [&](const QString&) { ReceivedScripts(b.db, b.log).runAtLogin(); };
    byHand.run(QStringLiteral("update nstr set vl = vl || '1' where nm = 'serkv'`COMMIT`update nstr set vl = vl || '2' where nm = 'serkv'"),
               QString(), QStringLiteral("upd_990.sql"));
    // Each part ran once.
    EXPECT_EQ(a.value(QStringLiteral("select vl from nstr where nm = 'serkv'")), QStringLiteral("++12"));
    EXPECT_EQ(a.value(QStringLiteral("select res || '|' || part from upd_sql where filename = 'upd_990.sql'")), QStringLiteral("-1|2"));
}

TEST(ReceivedScripts, AProcessKilledRightAfterAScriptsCommitFindsItRecordedAtItsNextLogin)
{
    const QString db = TestDatabase::shared().freshCopy(QStringLiteral("killed_script.fdb"));
    {
        Database d;
        d.attach(db, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        d.main().executeImmediate(QStringLiteral("update nstr set vl = '' where nm = 'serkv'"));
        // The quotes are doubled for the SQL literal.
        d.main().executeImmediate(QStringLiteral("insert into upd_sql (id, v1, v2, filename, sql) values (1, 9, 1, 'upd_91.sql', '") +
                                  QString(kAppendPlus).replace(QLatin1Char('\''), QStringLiteral("''")) + QStringLiteral("')"));
        d.main().commit();
        d.detach();
    }
    QTemporaryDir logs;
    QProcess desk;
    // The helper runs the script and is killed right after its commit, which the test checks as a
    // crash.
    desk.start(QStringLiteral(KVP_SCRIPT_KILLED), {db, logs.path()});
    ASSERT_TRUE(desk.waitForFinished(60000));
    EXPECT_EQ(desk.exitStatus(), QProcess::CrashExit) << desk.readAllStandardError().toStdString();

    Workstation w{QString(), db};
    // The result was recorded in the same commit.
    EXPECT_EQ(w.value(QStringLiteral("select res from upd_sql where id = 1")), QStringLiteral("-1"));
    ReceivedScripts(w.db, w.log).runAtLogin();
    // The next login does not run it again: one '+'.
    EXPECT_EQ(w.value(QStringLiteral("select vl from nstr where nm = 'serkv'")), QStringLiteral("+"));
}

TEST(ReceivedScripts, AServerScriptUnderAnIdTheDeskUsedForItsOwnRunsAndTheDesksRowMoves)
{
    CentralPeer c;
    // The server numbers its scripts from kFirstScriptId upward.
    EXPECT_GE(c.value(QStringLiteral("select gen_id(\"GEN_UPD_SQL_ID\", 0) from rdb$database")).toLongLong(),
              CentralServer::kFirstScriptId);
    Workstation w(c.url());
    w.exec(QStringLiteral("update nstr set vl = '' where nm = 'serkv'"));
    // a script run by hand at the desk, numbered from the desk's own generator
    ReceivedScripts local(w.db, w.log);
    // -1 marks success.
    EXPECT_EQ(local.execscript(QStringLiteral("update nstr set vl = vl || 'м' where nm = 'serkv'"), QString()), -1);
    // The id the desk's own generator gave the manual script.
    const QString manualId = w.value(QStringLiteral("select max(id) from upd_sql where filename = 'Скрипт введенный вручную'"));
    ASSERT_FALSE(manualId.isEmpty());
    // an older server handed out the same number
    c.exec(QStringLiteral("insert into upd_sql (id, v1, v2, filename, sql) values (%1, 9, 1, 'upd_91.sql', "
                          "'update nstr set vl = vl || ''с'' where nm = ''serkv''')").arg(manualId));
    // The server holds a different script under that id. getsrv brings it: it runs, appending
    // after the manual script's letter, and the desk's own row moves to a higher id.
    w.ex->getsrv();
    EXPECT_EQ(w.value(QStringLiteral("select vl from nstr where nm = 'serkv'")), QStringLiteral("мс"));
    EXPECT_EQ(w.value(QStringLiteral("select filename || '|' || res from upd_sql where id = :id"), {{QStringLiteral("id"), manualId}}),
              QStringLiteral("upd_91.sql|-1"));
    EXPECT_EQ(w.value(QStringLiteral("select count(*) || '|' || min(res) from upd_sql where filename = 'Скрипт введенный вручную' and id > :id"),
                      {{QStringLiteral("id"), manualId}}),
              QStringLiteral("1|-1"));
    EXPECT_TRUE(w.logText().contains(QStringLiteral("перенесен под номер"))) << w.logText().toStdString();
    // the same script under the same number again: its result stays, it is not run again
    w.ex->getsrv();
    // Fetched again, the script is neither run nor moved again.
    EXPECT_EQ(w.value(QStringLiteral("select vl from nstr where nm = 'serkv'")), QStringLiteral("мс"));
    EXPECT_EQ(w.logText().count(QStringLiteral("перенесен под номер")), 1);
}

TEST(ManualScripts, TypedOrLoadedScriptsAreRunRecordedAndListed)
{
    Workstation w{QString()};
    ManualScript scripts(w.db, w.log);
    const QString before = w.value(QStringLiteral("select count(*) from upd_sql"));
    // Only blanks and a comment: nothing is run or recorded.
    const ManualScript::Outcome empty = scripts.run(QStringLiteral("  \n-- nothing here\n"), QString());
    EXPECT_FALSE(empty.ran);
    EXPECT_EQ(w.value(QStringLiteral("select count(*) from upd_sql")), before) << "nothing recorded";

    // an isql-style text typed by hand
    const ManualScript::Outcome typed =
        scripts.run(QStringLiteral("update nstr set vl = 'т1' where nm = 'serkv';\nupdate nstr set vl = vl || '2' where nm = 'serkv';\n"), QString());
    // Typed text runs as isql statements, and both are applied.
    EXPECT_EQ(typed.message, QStringLiteral("Скрипт введенный вручную успешно выполнен."));
    EXPECT_EQ(w.value(QStringLiteral("select vl from nstr where nm = 'serkv'")), QStringLiteral("т12"));

    // a Windows file in code page 1251 whose second part fails
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upd_2020.sql"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cp1251::encode(QStringLiteral("update nstr set vl = 'файл' where nm = 'serkv'`COMMIT`update nstr set vl = 'x' where no_such_column = 1")));
    }
    // load decodes the file and keeps its name.
    const ManualScript::Loaded l = ManualScript::load(path);
    ASSERT_TRUE(l.ok) << l.message.toStdString();
    EXPECT_EQ(l.fileName, QStringLiteral("upd_2020.sql"));
    const ManualScript::Outcome failed = scripts.run(l.text, l.fileName);
    EXPECT_TRUE(failed.ran);
    EXPECT_FALSE(failed.ok);
    // The first part stays committed; res 2 is the failing statement's position and part 1 the
    // committed part.
    EXPECT_EQ(failed.message, QStringLiteral("upd_2020.sql выполнен с ошибками: части 1-1 из 2 выполнены и сохранены, изменения части 2 отменены. Подробности в логе."));
    EXPECT_EQ(w.value(QStringLiteral("select vl from nstr where nm = 'serkv'")), QStringLiteral("файл"));
    EXPECT_EQ(w.value(QStringLiteral("select v1 || '.' || v2 || '|' || res || '|' || part from upd_sql where filename = 'upd_2020.sql'")),
              QStringLiteral("2.20|2|1"));

    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A byte that fails decoding.
        f.write(QByteArray("update nstr set vl = '\x98'"));
    }
    EXPECT_TRUE(ManualScript::load(path).message.contains(QStringLiteral("кодировку")));

    // A received script not run yet, for the list.
    w.exec(QStringLiteral("insert into upd_sql (id, v1, v2, filename, sql) values (7, 9, 1, 'upd_91.sql', 'select 1 from rdb$database')"));
    const QStringList lines = ManualScript::executedLines(w.db);
    // Each line shows the name, the version and the state.
    EXPECT_EQ(lines.filter(QStringLiteral(" upd_2020.sql 2.20 Ошибка выполнения")).size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral(" Скрипт введенный вручную 0.0 Выполнен")).size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("upd_91.sql 9.1 Не выполнен")).size(), 1) << lines.join('\n').toStdString();
}

// ------------------------------------------------------------------------- site-to-site replication

TEST(SiteReplication, ASubordinateSiteSendsOnlyItsOwnKeyRangeToTheMainServer)
{
    Workstation w{QString()};
    // Existing rows are marked as replicated, so only the new ones count.
    w.exec(QStringLiteral("update service set rp_kod = 1"));
    w.exec(QStringLiteral("update customer set rp_kod = 1"));
    // The main server 0000 and this site 0012, which is marked as its own.
    w.exec(QStringLiteral("insert into rp_adr (adr_uid, adr_nm, adr_own) values ('0000', 'Главный', '0')"));
    w.exec(QStringLiteral("insert into rp_adr (adr_uid, adr_nm, adr_own) values ('0012', 'Пункт 12', '1')"));
    // Only this code is in the site's own range; the foreign code and the two-character 12 are
    // left out.
    w.exec(QStringLiteral("insert into service (kod_srv, prim, komis) values ('1200000005', 'Свой поставщик O''Нил', 1.5)"));
    w.exec(QStringLiteral("insert into service (kod_srv, prim) values ('1100000005', 'Чужой')"));
    w.exec(QStringLiteral("insert into service (kod_srv, prim) values ('12', 'Короткий код')"));
    w.exec(QStringLiteral("insert into customer (fio, adr) values ('Иванов И.И.', 'Казань')"));

    SiteReplication r(w.db, w.utils, w.log);
    // The service and the customer: two statements.
    EXPECT_EQ(r.replicate(), 2);
    const QString service = w.value(QStringLiteral("select rp_txt from rp where rp_txt starting with 'UPDATE OR INSERT INTO SERVICE'"));
    // Values are written as text with quotes doubled and NULL as Null; each statement ends with
    // ")^&" and CRLF.
    EXPECT_TRUE(service.startsWith(QStringLiteral("UPDATE OR INSERT INTO SERVICE VALUES ('1200000005','Свой поставщик O''Нил','1.5',Null,")))
        << service.toStdString();
    EXPECT_TRUE(service.endsWith(QStringLiteral(")^&\r\n")));
    EXPECT_EQ(service.count(QStringLiteral("UPDATE OR INSERT")), 1);
    // The rows that were not replicated keep rp_kod null.
    EXPECT_EQ(w.value(QStringLiteral("select list(kod_srv) from service where rp_kod is null")), QStringLiteral("1100000005,12"));
    EXPECT_TRUE(w.value(QStringLiteral("select rp_txt from rp where rp_txt starting with 'UPDATE OR INSERT INTO CUSTOMER'"))
                    .contains(QStringLiteral("'Иванов И.И.'")));
    // Both go to 0000 only.
    EXPECT_EQ(w.value(QStringLiteral("select list(distinct adr_uid) || '|' || count(*) from rp_snd")), QStringLiteral("0000|2"));
    // Nothing new on the second call.
    EXPECT_EQ(r.replicate(), 0); // nothing new

    // An old send date makes the queued rows show up in errorLines.
    w.exec(QStringLiteral("update rp_snd set snd_dt = '01.01.1900'"));
    const QStringList lines = r.errorLines();
    // Five lines: the column header third and the service statement fifth.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[2], QStringLiteral("Код сооб. Дата и время        Получ. Тест запроса"));
    EXPECT_TRUE(lines[4].contains(QStringLiteral("  0000  UPDATE OR INSERT INTO SERVICE VALUES ('1200000005'")));
}
