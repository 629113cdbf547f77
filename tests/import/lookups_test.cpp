#include "db/database.h"
#include "db/query.h"
#include "import/address_lookup.h"
#include "import/client_lookup.h"
#include "import/commit_policy.h"
#include "import/street_code_lookup.h"
#include "test_database.h"
#include "util/codepage.h"
#include "util/log.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

using namespace kvp::db;
using namespace kvp::import;
using namespace kvp::util;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using kvp::import::AddressLookup;
using kvp::import::AddressRequest;
using kvp::import::ClientLookup;
using kvp::import::CommitPolicy;
using kvp::import::StreetAddress;
using kvp::import::StreetCodeLookup;

namespace {

const QString kKazan = QStringLiteral("1600000100000"); // "defokato" of the demo database

// A private copy of the demo database, the daily log in a temporary folder, and a second attachment
// that sees only what the first one committed.
class LookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int n = 0;
        path_ = TestDatabase::shared(true).freshCopy(QStringLiteral("lookups_%1.fdb").arg(++n));
        db.attach(path_, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        log = std::make_unique<Log>(dir_.path());
    }

    void exec(const QString& sql, const QVariantList& params = {})
    {
        Query q(db.main(), sql);
        for (int i = 0; i < params.size(); ++i)
            q.bind(i, params[i]);
        q.execute();
        db.main().commit();
    }

    // First value of a statement as another workstation sees it (committed rows only).
    QString committed(const QString& sql, const QVariantMap& params = {})
    {
        if (!other_) {
            other_ = std::make_unique<Database>();
            other_->attach(path_, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        }
        return first_value(*other_, sql, params);
    }

    // First value in the entry transaction (what the lookups themselves see).
    QString seen(const QString& sql, const QVariantMap& params = {})
    {
        Query q(db.entry(), sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.open();
        const QString v = q.eof() ? QString() : q.text(0);
        q.close();
        return v;
    }

    // Log lines without their "hh:mm:ss " stamp.
    QStringList logLines() const
    {
        QFile f(log->todayFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString& l : cp1251::decode(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << QString(l).remove(QLatin1Char('\r')).mid(9);
        return lines;
    }

    Database db;
    std::unique_ptr<Log> log;

private:
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<Database> other_;
};

// ------------------------------------------------------------------------------ street codes

TEST_F(LookupTest, StreetCodesOfTheDemoDirectory)
{
    StreetCodeLookup streets(db.main(), kKazan);
    struct Case {
        const char* locality;
        const char* localityType;
        const char* localityCode;
        const char* type;
        const char* street;
        const char* alt;
        const char* code;
    } cases[] = {
        {"", "", "", "ул", "Баумана", "", "16000001000000100"},
        // found only as a lane, a passage (before the microdistrict), a quarter, a settlement
        {"", "", "", "ул", "Липовый", "", "16000001000000400"},
        {"", "", "", "ул", "Солнечный", "", "16000001000000600"},
        {"", "", "", "мкр", "Солнечный", "", "16000001000000700"},
        {"", "", "", "ул", "Юго-Западный", "", "16000001000001600"},
        {"", "", "", "ул", "Дербышки", "", "16000001000001700"},
        // other types than "ул" are not retried
        {"", "", "", "пер", "Тихий", "", ""},
        // "-го" dropped, then the alternative name
        {"", "", "", "ул", "8-го Марта", "", "16000001000000500"},
        {"", "", "", "ул", "Марта 8", "8 Марта", "16000001000000500"},
        {"", "", "", "ул", "Нет Такой", "", ""},
        // no street: the locality's own code; no locality: "defokato"
        {"", "", "", "", "", "", "1600000100000"},
        {"Высокая Гора", "с", "", "", "", "", "1601400000100"},
        // the same street name in the village and in the city
        {"Высокая Гора", "с", "", "ул", "Липовый", "", "16014000001000400"},
        {"Высокая Гора", "с", "", "ул", "Садовая", "", "16014000001000200"},
        // an empty locality type means "г": not found as a city, found by name in the region
        {"Высокая Гора", "", "", "ул", "Центральная", "", "16014000001000100"},
        // the code recognition already found is used as it is
        {"Что угодно", "с", "1601400000100", "ул", "Школьная", "", "16014000001000300"},
        // an unknown locality stands for "defokato"
        {"Неизвестное", "д", "", "ул", "Садовая", "", "16000001000001800"},
        {"Неизвестное", "д", "", "", "", "", "1600000100000"},
    };
    for (const Case& c : cases) {
        StreetAddress a;
        a.locality = QString::fromUtf8(c.locality);
        a.localityType = QString::fromUtf8(c.localityType);
        a.localityCode = QString::fromUtf8(c.localityCode);
        a.streetType = QString::fromUtf8(c.type);
        a.street = QString::fromUtf8(c.street);
        a.altStreet = QString::fromUtf8(c.alt);
        EXPECT_EQ(streets.find(a), QString::fromUtf8(c.code)) << c.locality << " / " << c.type << " " << c.street;
    }
    // three statements, each prepared once for all the cases
    EXPECT_EQ(streets.preparations(), 3);
}

TEST_F(LookupTest, ZasechnoeAndSalovkaAreSearchedUnder58029)
{
    // A namesake in the workstation's own region would win under the ordinary prefix.
    exec(QStringLiteral("INSERT INTO OKATO2 (CODE, NAME, SOCR) VALUES ('1601600002000', 'Засечное', 'с')"));
    exec(QStringLiteral("INSERT INTO OKATO2 (CODE, NAME, SOCR) VALUES ('5802900001000', 'Засечное', 'с')"));
    exec(QStringLiteral("INSERT INTO OKATO2 (CODE, NAME, SOCR) VALUES ('5802900003000', 'Саловка', 'с')"));
    exec(QStringLiteral("INSERT INTO OKATO2 (CODE, NAME, SOCR) VALUES ('5802900005000', 'Ленино', 'с')"));
    exec(QStringLiteral("INSERT INTO KL_STRT (CODE, NAME, SOCR) VALUES ('58029000010000100', 'Светлая', 'ул')"));
    exec(QStringLiteral("INSERT INTO KL_STRT (CODE, NAME, SOCR) VALUES ('58029000030000200', 'Луговая', 'ул')"));

    StreetCodeLookup streets(db.main(), kKazan);
    auto code = [&](const char* locality, const char* street) {
        StreetAddress a;
        a.locality = QString::fromUtf8(locality);
        a.localityType = QStringLiteral("с");
        a.streetType = QStringLiteral("ул");
        a.street = QString::fromUtf8(street);
        return streets.find(a);
    };
    EXPECT_EQ(code("Засечное", ""), QStringLiteral("5802900001000"));
    EXPECT_EQ(code("Засечное", "Светлая"), QStringLiteral("58029000010000100"));
    EXPECT_EQ(code("Саловка", "Луговая"), QStringLiteral("58029000030000200"));
    // any other locality is looked for in the region of "defokato" only
    EXPECT_EQ(code("Ленино", ""), kKazan);
}

// ------------------------------------------------------------------------------ clients

TEST_F(LookupTest, ClientsByExactName)
{
    ClientLookup clients(db, *log, CommitPolicy::everyRecords());
    const QString before = seen(QStringLiteral("select count(*) from idntf"));

    // an exact namesake is reused, whoever it is
    EXPECT_EQ(clients.findOrCreate(QStringLiteral("Петрова Мария Сергеевна"), 1), QStringLiteral("2"));
    // an empty name gives no client and creates nothing
    EXPECT_EQ(clients.findOrCreate(QString(), 1), QString());
    EXPECT_EQ(clients.findOrCreate(QStringLiteral("   "), 1), QString());
    EXPECT_EQ(seen(QStringLiteral("select count(*) from idntf")), before);

    const QString id = clients.findOrCreate(QStringLiteral("Новиков Олег Петрович"), 1);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(seen(QStringLiteral("select fio || '|' || emp_doc from idntf where clnt_id = :id"), {{"id", id}}),
              QStringLiteral("Новиков Олег Петрович|") + id);
    EXPECT_EQ(clients.findOrCreate(QStringLiteral("Новиков Олег Петрович"), 2), id);
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("Добавление клиента Новиков Олег Петрович под номером ") + id});
    EXPECT_EQ(clients.preparations(), 3);
}

TEST_F(LookupTest, FailedClientInsertHandsOutNoForeignKey)
{
    // the generator is behind a key already taken (a key that came from the central server)
    exec(QStringLiteral("ALTER SEQUENCE \"clnt_id_gen\" RESTART WITH 2"));
    ClientLookup clients(db, *log, CommitPolicy::everyRecords());
    EXPECT_EQ(clients.findOrCreate(QStringLiteral("Новиков Олег Петрович"), 1), QString());
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Ошибка DbError : "))) << lines[0].toStdString();
    EXPECT_EQ(seen(QStringLiteral("select fio from idntf where clnt_id = '3'")), QStringLiteral("Сидоров Алексей Петрович"));
    // the next key is free: created
    EXPECT_EQ(clients.findOrCreate(QStringLiteral("Новиков Олег Петрович"), 1), QStringLiteral("4"));
}

// ------------------------------------------------------------------------------ commits

// A payment of the visit is pending in the entry transaction when the lookup runs.
TEST_F(LookupTest, CommitsOnlyOnTheImportsHundredthRecord)
{
    struct Case {
        bool import;
        int counter;
        bool committed;
    } cases[] = {{true, 0, true}, {true, 100, true}, {true, 700, true}, {true, 7, false},
                 {false, 0, false}, {false, 100, false}, {false, 7, false}};
    int n = 0;
    for (const Case& c : cases) {
        const QString uid = QStringLiteral("9000%1").arg(++n);
        const QString name = QStringLiteral("Клиент Номер %1").arg(n);
        Query pay(db.entry(), QStringLiteral("insert into payments (uid, sum_prih, kod_srv) values (:uid, 100, '100')"));
        pay.setParam(QStringLiteral("uid"), uid);
        pay.execute();

        ClientLookup clients(db, *log, c.import ? CommitPolicy::everyRecords(100) : CommitPolicy::never());
        const QString id = clients.findOrCreate(name, c.counter);
        ASSERT_FALSE(id.isEmpty());
        const QString what = QStringLiteral("%1 %2").arg(c.import ? "import" : "visit").arg(c.counter);
        EXPECT_EQ(committed(QStringLiteral("select count(*) from idntf where clnt_id = :id"), {{"id", id}}),
                  c.committed ? "1" : "0") << what.toStdString();
        EXPECT_EQ(committed(QStringLiteral("select count(*) from payments where uid = :uid"), {{"uid", uid}}),
                  c.committed ? "1" : "0") << what.toStdString();
        db.entry().rollback();
        EXPECT_EQ(committed(QStringLiteral("select count(*) from idntf where fio = :fio"), {{"fio", name}}),
                  c.committed ? "1" : "0") << what.toStdString();
    }

    // the address lookup follows the same policy
    for (bool import : {true, false}) {
        AddressLookup addresses(db, *log, import ? CommitPolicy::everyRecords() : CommitPolicy::never());
        AddressRequest r;
        r.code = QStringLiteral("16000001000000400");
        r.dom = import ? QStringLiteral("1") : QStringLiteral("2");
        const QString id = addresses.findOrCreate(r, 100).adrId;
        ASSERT_FALSE(id.isEmpty());
        EXPECT_EQ(committed(QStringLiteral("select count(*) from adr where adr_id = :id"), {{"id", id}}),
                  import ? "1" : "0");
        db.entry().rollback();
    }
}

// ------------------------------------------------------------------------------ addresses

TEST_F(LookupTest, AddressesByClientInitialsOrAnyClient)
{
    // demo: address 1 = Баумана 10 кв 5 of client 1; a client stored under a short name lives in Пушкина 3
    exec(QStringLiteral("INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('50', 'Смирнов П.А.')"));
    exec(QStringLiteral("INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KORP, KV, BLD) "
                        "VALUES ('60', '50', '16000001000000300', '3', '1', '44', '')"));
    AddressLookup addresses(db, *log, CommitPolicy::never());
    const QString addressCount = seen(QStringLiteral("select count(*) from adr"));
    auto request = [](const char* code, const char* dom, const char* kv, const char* korp, const char* client,
                      const char* initials) {
        AddressRequest r;
        r.code = QString::fromUtf8(code);
        r.dom = QString::fromUtf8(dom);
        r.kv = QString::fromUtf8(kv);
        r.korp = QString::fromUtf8(korp);
        r.client = QString::fromUtf8(client);
        r.initials = QString::fromUtf8(initials);
        r.sourceText = QStringLiteral("г Казань, ") + r.dom;
        return r;
    };
    const char* baumana = "16000001000000100";
    const char* pushkina = "16000001000000300";

    auto r = addresses.findOrCreate(request(baumana, "10", "5", "", "1", ""));
    EXPECT_EQ(r.adrId, QStringLiteral("1"));
    EXPECT_EQ(r.client, QStringLiteral("1"));
    // no client: the client living there comes back
    r = addresses.findOrCreate(request(baumana, "10", "5", "", "", ""));
    EXPECT_EQ(r.adrId, QStringLiteral("1"));
    EXPECT_EQ(r.client, QStringLiteral("1"));
    // initials pick the client whose name has them (Пушкина 3 has two owners: 3 and 50)
    r = addresses.findOrCreate(request(pushkina, "3", "44", "1", "", "С.П.А."));
    EXPECT_EQ(r.adrId, QStringLiteral("60"));
    EXPECT_EQ(r.client, QStringLiteral("50"));
    EXPECT_EQ(seen(QStringLiteral("select count(*) from adr")), addressCount); // found, nothing created

    // another client at a known address gets an address row of its own
    r = addresses.findOrCreate(request(baumana, "10", "5", "", "2", ""));
    const QString own = r.adrId;
    EXPECT_FALSE(own.isEmpty());
    EXPECT_NE(own, QStringLiteral("1"));
    EXPECT_EQ(r.client, QStringLiteral("2"));
    EXPECT_EQ(seen(QStringLiteral("select clnt_id||'|'||code||'|'||dom||'|'||kv||'|'||korp||'|'||bld||'|'||adr_txt "
                                  "from adr where adr_id = :id"), {{"id", own}}),
              QStringLiteral("2|16000001000000100|10|5|||г Казань, 10"));
    // initials nobody there has: a new address without a client; parts longer than 10 characters are cut
    r = addresses.findOrCreate(request(pushkina, "3", "44", "1", "", "К.Л.М."));
    EXPECT_TRUE(r.client.isEmpty());
    EXPECT_EQ(seen(QStringLiteral("select coalesce(clnt_id, 'NULL') from adr where adr_id = :id"), {{"id", r.adrId}}),
              QStringLiteral("NULL"));
    r = addresses.findOrCreate(request(pushkina, "12345678901", "", "", "", ""));
    EXPECT_EQ(seen(QStringLiteral("select dom from adr where adr_id = :id"), {{"id", r.adrId}}), QStringLiteral("1234567890"));
    EXPECT_EQ(addresses.findOrCreate(request(pushkina, "1234567890", "", "", "", "")).adrId, r.adrId);

    EXPECT_EQ(logLines().first(),
              QStringLiteral("Добавление адреса 16000001000000100 (г Казань, 10)  под номером ") + own);
}

TEST_F(LookupTest, FailedAddressInsertFallsBackToTolerantSearch)
{
    // A row that came from the central server: NULL where the lookup passes empty texts, and a key the
    // generator is about to hand out again.
    exec(QStringLiteral("INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KORP, KV, BLD) "
                        "VALUES ('7001', NULL, '16000001000000900', '15', NULL, NULL, NULL)"));
    exec(QStringLiteral("ALTER SEQUENCE \"ADR_ID_GEN\" RESTART WITH 7000"));
    AddressLookup addresses(db, *log, CommitPolicy::everyRecords());
    AddressRequest r;
    r.code = QStringLiteral("16000001000000900");
    r.dom = QStringLiteral("15");
    r.sourceText = QStringLiteral("Островского 15");
    auto found = addresses.findOrCreate(r, 1);
    EXPECT_EQ(found.adrId, QStringLiteral("7001"));
    EXPECT_TRUE(found.client.isEmpty());
    QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Ошибка DbError : "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("PK_ADR"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Попробовали все же найти адрес 7001"));

    // nothing to fall back on: an empty id, and the entry transaction is still usable
    r.dom = QStringLiteral("17");
    exec(QStringLiteral("ALTER SEQUENCE \"ADR_ID_GEN\" RESTART WITH 7000"));
    found = addresses.findOrCreate(r, 1);
    EXPECT_TRUE(found.adrId.isEmpty());
    lines = logLines();
    EXPECT_EQ(lines.last(), QStringLiteral("Попробовали все же найти адрес "));
    EXPECT_EQ(addresses.findOrCreate(r, 1).adrId, QStringLiteral("7002"));
    db.entry().commit();
    EXPECT_EQ(committed(QStringLiteral("select dom from adr where adr_id = '7002'")), QStringLiteral("17"));
}

} // namespace
