/*
 * Tests how payments are validated and stored against a fresh copy of the demo database for each
 * test. StoringFixture wires a PaymentParameters form, working on the database's entry
 * transaction, to a PaymentStore, a scripted dialog double, a manual clock and a recording pending
 * list. Each test loads an account or a new client through the form, edits fields, and triggers
 * storing with ok() or series() (or with store->store() directly). It then reads back rows through
 * the entry transaction, the receipt and order texts from store->last(), the dialog messages and
 * the pending list. Database failures come from test triggers that raise while a USER_SESSION
 * context variable names a table. Online payments run against a local HTTP peer that stands in for
 * the provider.
 */
#include "payment/provider_gateway.h"
#include "payment/provider_payments.h"
#include "base/device_journal.h"
#include "net/curl_http_client.h"
#include "http_peer.h"
// Validation and storing of payments on the demo database: the checks and their messages, the rows one
// "OK -->" writes in the entry transaction, the receipt and transfer order texts, multi-account and
// series storing, the online payment refused, and a database failure at each write of a store leaving
// the entry transaction as it was before that store.
#include "test_doubles.h"
#include "base/named_settings.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "payment/payment_parameters.h"
#include "payment/payment_storing.h"
#include "payment/payment_validation.h"
#include "test_database.h"
#include "util/codepage.h"
#include "util/log.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvp::payment;
using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::util;

// Lets gtest print QString values in failure messages as quoted UTF-8 text instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Records what the form hands to the entry window's list, so tests can count the stored payments
// and check their line text and totals. The highlighted account id is whatever a test sets.
struct Pending : PendingPayments {
    QString highlighted;
    std::vector<StoredPayment> items;
    QString highlightedDebtLsId() const override { return highlighted; }
    void append(const StoredPayment& s) override { items.push_back(s); }
};

// Owns every collaborator of one test. The members are declared in dependency order, so the log
// sees the temporary directory and clock, and p and store are built from the members above them.
struct StoringFixture : ::testing::Test {
    QTemporaryDir dir;
    // The clock starts at 11:00 on the test database's own date, so the period and date texts
    // match the seeded data.
    ManualClock clock{QDateTime(TestDatabase::now().date(), QTime(11, 0))};
    Log log{dir.path(), &clock};
    Database db;
    WorkingState ws;
    ScriptedDialogs dialogs;
    Pending pending;
    // p and store are held by pointer because SetUp builds them after the database is attached,
    // and onlineService replaces the store.
    std::unique_ptr<PaymentParameters> p;
    std::unique_ptr<PaymentStore> store;

    QString dbPath;

    void SetUp() override
    {
        // The counter gives each test its own database file, so rows committed by one test never
        // reach another.
        static int n = 0;
        dbPath = TestDatabase::shared().freshCopy(QStringLiteral("storing_%1.fdb").arg(++n));
        db.attach(dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        NamedSettings::load(db, ws);
        // These working-state values are set after NamedSettings::load, so they override whatever
        // the settings supplied. The tests rely on them: the shift number 77 appears in the cash
        // order, and the subdivision 0101 appears in the FR rows and the office line.
        ws.cur_podr = QStringLiteral("0101");
        ws.cur_oper_nom = QStringLiteral("2");
        ws.cur_oper_name = QStringLiteral("Смирнова Е.А.");
        ws.cur_smena_nom = QStringLiteral("77");
        ws.podr_ident = QStringLiteral("0101");
        // The form works on db.entry(), the transaction that collects one visit's writes until a
        // test commits or rolls it back.
        p = std::make_unique<PaymentParameters>(db.entry(), ws, log, dialogs, clock);
        store = std::make_unique<PaymentStore>(db, ws, log, dialogs, clock);
        // Without a store and a pending list, ok() and series() would have nowhere to write or
        // report.
        p->setStoring(store.get());
        p->setPendingPayments(&pending);
    }
    // Opens the form on an existing account by its LS_ID, as the entry window does for a debt row.
    void openAccount(const QString& lsId)
    {
        PaymentOpening o;
        o.LS_ID = lsId;
        p->load(o);
    }
    // Opens the form for a client and address with no account, so a test can choose the service
    // and fill every field itself.
    void openNew(const QString& clnt, const QString& adr, const QString& name)
    {
        PaymentOpening o;
        o.CLNT_ID = clnt;
        o.ADR_ID = adr;
        o.clientName = name;
        p->load(o);
    }
    // A value read in the entry transaction (sees what the visit has written).
    QString entry(const QString& sql)
    {
        Query q(db.entry(), sql);
        q.open();
        // An empty result yields a null QString, so a missing row compares unequal to any expected
        // text.
        const QString v = q.eof() ? QString() : q.text(0);
        q.close();
        return v;
    }
    // Runs schema or data changes on the main connection and commits them at once, outside the
    // visit's entry transaction.
    void ddl(const QString& sql)
    {
        db.main().executeImmediate(sql);
        db.main().commit();
    }
    // Service 120 paid online (dialect 2) through `gateway` at the peer's "/pay" and "/commit".
    void onlineService(kvp::test::HttpPeer& peer, ProviderGateway& gateway)
    {
        // Replacing the unique_ptr destroys the previous store, so the form must be pointed at the
        // new one straight away or it would hold a dangling pointer.
        store = std::make_unique<PaymentStore>(db, ws, log, dialogs, clock, &gateway);
        p->setStoring(store.get());
        Query rs(db.main(), QStringLiteral("update rs set rs_payurl = :P, rs_commiturl = :C where rs_id = (select rs_id from service where kod_srv = '120')"));
        // The placeholders are filled by the gateway. The online test shows the result: the phone,
        // an empty account, the payment UID and the sum 450 for account 4.
        rs.setParam(QStringLiteral("P"), peer.url(QStringLiteral("/pay?ph=<<phone>>&ls=<<account>>&id=<<uid>>&s=<<sum>>")));
        rs.setParam(QStringLiteral("C"), peer.url(QStringLiteral("/commit?id=<<uid>>")));
        rs.execute();
        // USE_LS 2 marks service 120 as paid online, which makes the store go through the gateway.
        db.main().executeImmediate(QStringLiteral("update service set use_ls = 2 where kod_srv = '120'"));
        db.main().commit();
    }
    // Sets the session variable the injection triggers compare against. Passing a null string
    // names no table, which turns every trigger off again.
    void failOn(const QString& what)
    {
        Query q(db.main(), QStringLiteral("select rdb$set_context('USER_SESSION', 'FAIL', :W) from rdb$database"));
        q.setParam(QStringLiteral("W"), what);
        q.open();
        q.close();
        db.main().commit();
    }
    // A trigger on FR that fails an insert while the session names it.
    void injectFrFailure()
    {
        // Only inserts into FR fail, so the provider request that comes before the receipt row
        // still goes out.
        ddl(QStringLiteral("CREATE EXCEPTION E_INJECTED 'injected failure'"));
        ddl(QStringLiteral("CREATE TRIGGER T_INJECT_FR FOR FR BEFORE INSERT POSITION 20 AS BEGIN "
                           "IF (RDB$GET_CONTEXT('USER_SESSION', 'FAIL') = 'FR') THEN EXCEPTION E_INJECTED; END"));
    }
    QStringList logLines() const
    {
        // The log writes one file per day named by todayFile(), read here in the cp1251 codepage
        // it is written in.
        QFile f(log.todayFile());
        f.open(QIODevice::ReadOnly);
        QStringList lines;
        // Each line loses its first nine characters and surrounding blanks, so the checks below
        // compare only the message text.
        for (const QString& l : cp1251::decode(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << l.mid(9).trimmed();
        return lines;
    }
};

// Every piece, including the last, is followed by CRLF, the line ending the receipt texts use.
QString lines(std::initializer_list<const char*> l)
{
    QString t;
    for (const char* s : l)
        t += QString::fromUtf8(s) + QStringLiteral("\r\n");
    return t;
}

} // namespace

// For each case, check() returns the complete list of messages rather than stopping at the first
// one. An empty list means the payment passes.
TEST_F(StoringFixture, ValidationMessagesAreCollectedIntoOneBoxAndNothingIsWritten)
{
    struct Case {
        const char* service;
        const char* account;
        const char* phone;
        const char* sum;
        QStringList expected;
    };
    const QString noAccount = QStringLiteral("Не заполнен лицевой счет или номер телефона.");
    // The codes 22, 12 and 7 are only written into KOD_SRV after service 120's panels have been
    // set. The empty code skips chooseService, so no provider is chosen and the zero sum is also
    // reported.
    const std::vector<Case> cases = {
        // services 22, 12 and 7 need neither account nor phone
        {"22", "", "", "10", {}},
        {"12", "", "", "10", {}},
        {"7", "", "", "10", {}},
        {"120", "", "", "10", {noAccount}},
        {"120", "", "88430000000", "10", {}},
        // no LSSYMB: anything goes
        {"120", "AB-CD", "", "10", {}},
        {"", "x", "", "0", {QStringLiteral("Не выбран поставщик."), QStringLiteral("Неверная сумма.")}},
    };
    for (const Case& c : cases) {
        openNew(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Иванов Иван Иванович"));
        // The form is always prepared with service 120, and the case's code then replaces KOD_SRV.
        // This checks the rules by code alone, with the same panels every time.
        if (*c.service)
            p->chooseService(QStringLiteral("120"));
        p->edit().KOD_SRV = QString::fromUtf8(c.service);
        p->edit().NOM_AB = QString::fromUtf8(c.account);
        p->edit().PHONE_NUM = QString::fromUtf8(c.phone);
        p->editAmount(QString::fromUtf8(c.sum));
        EXPECT_EQ(PaymentValidation::check(*p, ws, dialogs), c.expected) << c.service << " " << c.account;
    }

    // ЖКХ Управдом: 7 digits exactly
    openAccount(QStringLiteral("1"));
    // 12A4 breaks two rules at once: it is four characters against a required seven, and the
    // letter stands at position 3. A zero sum then adds a third message.
    p->edit().NOM_AB = QStringLiteral("12A4");
    p->editAmount(QStringLiteral("0"));
    // ok() joins all messages into one box, each ending with CRLF, and stores nothing.
    EXPECT_FALSE(p->ok());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0], QStringLiteral("Длина лицевого счета меньше минимально допустимой (7).\r\n"
                                                  "Обнаружен недопустимый символ в лицевом счете на позиции 3.\r\n"
                                                  "Неверная сумма.\r\n"));
    // Nine digits with a valid sum leave only the maximum-length message.
    p->edit().NOM_AB = QStringLiteral("123456789");
    p->editAmount(QStringLiteral("5"));
    EXPECT_EQ(PaymentValidation::check(*p, ws, dialogs),
              QStringList{QStringLiteral("Длина лицевого счета больше максимально допустимой (7).")});
    // Neither attempt wrote an FR row or cleared the account: the debt is still 3456,78.
    EXPECT_EQ(entry(QStringLiteral("select count(*) from fr where err = '1'")), QStringLiteral("0"));
    EXPECT_EQ(entry(QStringLiteral("select sum_usl from ls where ls_id = '1'")), QStringLiteral("3456,78"));

    // the budget payment: KBK, payer INN, purpose
    openNew(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Иванов Иван Иванович"));
    p->chooseService(QStringLiteral("130"));
    // A six-digit KBK, a four-digit INN and an empty purpose each give their own message, in that
    // order.
    p->edit().KBK = QStringLiteral("182108");
    p->edit().INN = QStringLiteral("1655");
    p->editText(PlainField::Purpose, QString());
    p->editAmount(QStringLiteral("300"));
    EXPECT_EQ(PaymentValidation::check(*p, ws, dialogs),
              (QStringList{QStringLiteral("Неверная длина КБК."), QStringLiteral("Неверная длина ИНН."),
                           QStringLiteral("Не указано назначение платежа.")}));
}

TEST_F(StoringFixture, LowerReadingsAreKeptWithYesAndRefusedWithNo)
{
    // Водоканал 00012345: counters in hundredths, counter 1's tariff 45,50, debt 1234,50, "cntval" 100
    for (bool yes : {false, true}) {
        openAccount(QStringLiteral("2"));
        p->editReading(0, QStringLiteral("123,00")); // previous 123,45
        dialogs.clear();
        // yesNo scripts the answers to the dialog's questions in order.
        dialogs.yesNo = {yes};
        const QStringList m = PaymentValidation::check(*p, ws, dialogs);
        ASSERT_EQ(dialogs.questions.size(), 1);
        EXPECT_EQ(dialogs.questions[0], QStringLiteral("Неверные показания счетчика 1. Продолжить?"));
        EXPECT_EQ(m, yes ? QStringList() : QStringList{QStringLiteral("Неверные показания счетчика 1.")});
    }
    // 100 units more: 100 x 45,5 + 1234,5 = 5784,5 exceeds 1234,50 + 100
    openAccount(QStringLiteral("2"));
    // This reading is higher than the previous one, but its cost does: 100 units x 45,5 = 4550,
    // plus the debt 1234,5 gives 5784,5. That is 4550 more than the debt due, so the cashier is
    // asked, and No refuses the payment.
    p->editReading(0, QStringLiteral("223,45"));
    dialogs.clear();
    dialogs.yesNo = {false};
    EXPECT_EQ(PaymentValidation::check(*p, ws, dialogs), QStringList{QStringLiteral("Неверные показания счетчика 1.")});
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0], QStringLiteral("Стоимость разности показаний счетчика + задолженность 100 Х 45,5 + 1234,5 = "
                                                   "5784,5 руб. \r\nпревышает сумму к оплате на 4550руб., продолжить?"));

    // "empcnt": an unread counter (slot 4 is the hot water meter's day value) (current = previous) is stored as 0, the account keeps the previous reading
    ws.empcnt = true;
    openAccount(QStringLiteral("2"));
    p->editReading(0, QStringLiteral("124,45"));
    dialogs.clear();
    // store() is called directly, so the validation and dialogs that ok() runs are skipped.
    ASSERT_TRUE(store->store(*p)) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    // Readings are stored in hundredths: 124,45 becomes 12445. Counter 4 was not read, so the
    // payment stores 0 for it, while the account keeps its previous 5678.
    EXPECT_EQ(entry(QStringLiteral("select cntr1 || '/' || cntr4 from payments where uid = '") + store->last().UIDs[0] +
                    QStringLiteral("'")),
              QStringLiteral("12445/0"));
    EXPECT_EQ(entry(QStringLiteral("select pok_sch1 || '/' || pok_sch4 from ls where ls_id = '2'")), QStringLiteral("12445/5678"));
    EXPECT_EQ(entry(QStringLiteral("select day_val from counters where id = 2")), QStringLiteral("0"));
}

TEST_F(StoringFixture, OrdinaryPaymentWritesItsRowsAndTexts)
{
    // The expected commission comes from the account's rate: 3456,78 x 1,5 % = 51,8517, rounded to
    // 51,85.
    openAccount(QStringLiteral("1")); // ЖКХ Управдом 1001001, 3456,78, 1,5 % = 51,85
    pending.highlighted = QStringLiteral("1");
    // closeAfterOk is set the way the entry window sets it. Storing itself must not depend on it.
    p->edit().closeAfterOk = true;
    ASSERT_TRUE(p->ok()) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    const auto& r = store->last();
    ASSERT_EQ(r.UIDs.size(), 1);
    const QString uid = r.UIDs[0];
    // Fields of the main payment row: the sum, the service code, the links to its commission row
    // and receipt, the account and the name split into three parts, the commission type, the
    // subdivision, the shift and the operator.
    EXPECT_EQ(entry(QStringLiteral("select sum_prih || '|' || kod_srv || '|' || com_uid || '|' || fr_uid || '|' || "
                                   "ab_nom || '|' || coalesce(ls_id, '-') || '|' || f || '|' || i || '|' || o || '|' || "
                                   "com_type || '|' || exp7 || '|' || exp9 || '|' || smena_nom || '|' || oper_nom "
                                   "from payments where uid = '") + uid + QStringLiteral("'")),
              QStringLiteral("3456.78|100|") + r.COM_UIDs[0] + QLatin1Char('|') + r.FR_UID +
                  QStringLiteral("|1001001|1|Иванов|Иван|Иванович|1|0101|3456.78|77|2"));
    // The commission is a separate payments row under its own UID with service code 101. It shares
    // the receipt's FR_UID.
    EXPECT_EQ(entry(QStringLiteral("select sum_prih || '|' || kod_srv || '|' || fr_uid || '|' || com_type from payments where uid = '") +
                    r.COM_UIDs[0] + QStringLiteral("'")),
              QStringLiteral("51.85|101|") + r.FR_UID + QStringLiteral("|1"));
    // A single FR row holds the receipt, with the sum and the commission kept apart.
    EXPECT_EQ(entry(QStringLiteral("select txt || '|' || sm || '|' || com || '|' || rcpt || '|' || err || '|' || podr from fr where fr_uid = '") +
                    r.FR_UID + QStringLiteral("'")),
              QStringLiteral("ЖКХ Управдом|3456.78|51.85|1|1|0101"));
    // The payment order row is linked by the payment UID and carries the NOM_PP number that the
    // store reports.
    EXPECT_EQ(entry(QStringLiteral("select kod_org || '|' || nom_pp || '|' || n_plat from pp where uid = '") + uid + QStringLiteral("'")),
              QStringLiteral("1|") + r.NOM_PP + QStringLiteral("|") + p->edit().N_PLAT);
    // the paid debt is cleared and the row marked for the next exchange
    EXPECT_EQ(entry(QStringLiteral("select sum_usl || '|' || coalesce(ext_id, '-') from ls where ls_id = '1'")), QStringLiteral("0.00|-"));

    const QString payee = lines({"Получатель: Общество с ограниченной ответственностью «ЖКХ Управдом»", "ИНН: 1655000011",
                                 "КПП: 165501001", "р/с: 40702810000000000011", "Банк: ПАО «ДЕМОБАНК» Г. КАЗАНЬ",
                                 "БИК: 049205999", "Корр. счет: 30101810000000000999"});
    const QString sep(40, QLatin1Char('-'));
    const QString address = QStringLiteral("Адрес: Татарстан Респ,г Казань,,,Баумана ул,10,,5\r\n");
    // USE_LS 1: no payment order number and no purpose line
    EXPECT_EQ(r.TXT1, QStringLiteral("Оплата жилищно-коммунальных услуг ООО «ЖКХ Управдом»\r\n") + sep + QStringLiteral("\r\n") +
                          QStringLiteral("Номер операции: ") + uid + QStringLiteral("\r\n") + sep +
                          QStringLiteral("\r\nПлательщик: Иванов Иван Иванович\r\n") + address + sep +
                          lines({"", "Лицевой счет 1001001", "Номер ш/к: ", "Номер телефона: ", "Период оплаты: 012025", "Площадь, м2: 54,3",
                                 "Кол-во проживающих: 2"}) +
                          sep + QStringLiteral("\r\n") + payee + sep +
                          lines({"", "Спасибо за оплату! Телефон для справок: 8 (843) 200-01-01"}));
    // The transfer order starts with the UID and the long date, then lists the client, address,
    // sums and payee, and ends with a line for the client's signature.
    EXPECT_EQ(r.RASP, QStringLiteral("РАСПОРЯЖЕНИЕ НА ПЕРЕВОД N ") + uid + QStringLiteral("\r\n \r\n") +
                          long_date_text(clock.today()) +
                          lines({"", "Клиент: Иванов Иван Иванович"}) + address +
                          lines({"Лиц.счет: 1001001", "Сумма: 3456.78 руб.", "Вознаграждение: 51.85 руб.", " "}) + payee +
                          lines({" ", " ", "Подпись клиента: _______________________"}));

    ASSERT_EQ(pending.items.size(), 1u);
    EXPECT_EQ(pending.items[0].UID, uid);
    EXPECT_EQ(pending.items[0].LS_ID, QStringLiteral("1"));
    // The pending line shows the provider name padded to a fixed width and the total 3456,78 +
    // 51,85 = 3508,63. The total field holds the same amount in kopecks.
    EXPECT_EQ(pending.items[0].lineText, QStringLiteral("ЖКХ Управдом                     3508,63"));
    EXPECT_EQ(pending.items[0].total, Money::fromKopecks(350863));

    const QStringList l = logLines();
    // Each write step logs a line of its own, and the payment's fields are logged as NAME|value
    // pairs.
    for (const char* line : {"Обновление л/с одиночное.", "Получение ИД платежа.", "Получение ИД комиссии.", "Получение ИД чека.",
                             "Получение номера платежки.", "Добавление чека.", "Добавление платежа одиночное.",
                             "Добавление платежа", "Добавление комиссии одиночное.", "Данные комиссии", "Добавление платежки одиночное.", "Платежка"}) {
        EXPECT_TRUE(l.contains(QString::fromUtf8(line))) << line;
    }
    EXPECT_TRUE(l.contains(QStringLiteral("SUM_PRIH|3456,78")));
}

TEST_F(StoringFixture, MultiAccountWithOneEntryAtZeroWritesTwoPaymentsAndOneReceipt)
{
    // The middle entry is set to zero, so only the two others are paid: 1520,40 + 95,60 = 1616,00.
    openAccount(QStringLiteral("7")); // three rows: 1520,40, 310,00 and 95,60; the provider bears 0,8 %
    p->editExtra(1, QStringLiteral("0"));
    // Leaving the amount field recomputes the sum from the entries before ok() is pressed.
    p->leaveAmountField();
    ASSERT_TRUE(p->ok()) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    const auto& r = store->last();
    ASSERT_EQ(r.UIDs.size(), 2);
    EXPECT_NE(r.UIDs[0], r.UIDs[1]);
    // One payments row per nonzero entry, both under the one receipt.
    EXPECT_EQ(entry(QStringLiteral("select count(*) || '|' || sum(sum_prih) from payments where fr_uid = '") + r.FR_UID +
                    QStringLiteral("' and kod_srv = '150'")),
              QStringLiteral("2|1616.00"));
    // the commission rows share the provider's 12,93 exactly
    EXPECT_EQ(entry(QStringLiteral("select count(*) || '|' || sum(sum_prih) || '|' || min(com_type) from payments where fr_uid = '") +
                    r.FR_UID + QStringLiteral("' and kod_srv = '151'")),
              QStringLiteral("2|12.93|0"));
    EXPECT_EQ(entry(QStringLiteral("select count(*) from fr where fr_uid = '") + r.FR_UID + QStringLiteral("'")), QStringLiteral("1"));
    // Each row keeps its own account, barcode and a text taken from the entry. Ordering by UID
    // fixes the order of the list.
    EXPECT_EQ(entry(QStringLiteral("select list(ls_id || ':' || barcd_num || ':' || exp8, ';') from (select ls_id, barcd_num, exp8 "
                                   "from payments where fr_uid = '") + r.FR_UID + QStringLiteral("' and kod_srv = '150' order by uid)")),
              QStringLiteral("7:770012301:Содержание и ремонт жилья;9:770012303:№ ш/к 770012303"));
    // Both payments get payment order rows with the same NOM_PP and no UIP.
    EXPECT_EQ(entry(QStringLiteral("select count(*) || '|' || count(uip) || '|' || min(nom_pp) || '|' || max(nom_pp) from pp where uid in ('") +
                    r.UIDs[0] + QStringLiteral("','") + r.UIDs[1] + QStringLiteral("')")),
              QStringLiteral("2|0|") + r.NOM_PP + QLatin1Char('|') + r.NOM_PP);
    // every account of the list is cleared
    EXPECT_EQ(entry(QStringLiteral("select sum(sum_usl) from ls where ls_id in ('7', '8', '9')")), QStringLiteral("0"));
    // The entry lines name the barcodes and sums of the two paid entries only; the zero entry is
    // left out of both texts.
    const QString entries = lines({"Номер ш/к: 770012301", "Содержание и ремонт жилья :1520.40 руб.", "Номер ш/к: 770012303",
                                   "№ ш/к 770012303 :95.60 руб."});
    EXPECT_TRUE(r.TXT1.contains(lines({"Единый лицевой счет 7700123", "Номер ш/к: ", "Номер телефона: ", "Период оплаты: 012025"}) +
                                entries))
        << r.TXT1.toStdString();
    // The client is charged no fee, since the provider bears the commission.
    EXPECT_TRUE(r.RASP.contains(lines({"Лиц.счет: 7700123"}) + entries + lines({"Сумма: 1616.00 руб.", "Вознаграждение: 0.00 руб."})))
        << r.RASP.toStdString();
    ASSERT_EQ(pending.items.size(), 1u);
    // The entry window gets a single pending item for the whole list, under the first UID.
    EXPECT_EQ(pending.items[0].UID, r.UIDs[0]);
}

TEST_F(StoringFixture, SeriesStoresTwiceWithNewIdentifiersAndANewReceipt)
{
    openAccount(QStringLiteral("1"));
    // series() returns false after a successful store here. Each call stores the current form
    // again under new identifiers.
    EXPECT_FALSE(p->series());
    const auto first = store->last();
    EXPECT_FALSE(p->series());
    const auto second = store->last();
    ASSERT_EQ(first.UIDs.size(), 1);
    ASSERT_EQ(second.UIDs.size(), 1);
    EXPECT_NE(first.UIDs[0], second.UIDs[0]);
    EXPECT_NE(first.COM_UIDs[0], second.COM_UIDs[0]);
    EXPECT_NE(first.FR_UID, second.FR_UID);
    EXPECT_NE(first.NOM_PP, second.NOM_PP);
    EXPECT_EQ(entry(QStringLiteral("select count(*) from fr where fr_uid in ('") + first.FR_UID + QStringLiteral("','") +
                    second.FR_UID + QStringLiteral("')")),
              QStringLiteral("2"));
    EXPECT_EQ(pending.items.size(), 2u);
    // The OK button stays enabled, so the same form can be stored again.
    EXPECT_TRUE(p->form().okEnabled);
}

TEST_F(StoringFixture, TaxPaymentTexts)
{
    openNew(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Иванов Иван Иванович"));
    // The payee's KBK and OKTMO quoted here come from the service and show up in the texts and the
    // payment order.
    p->chooseService(QStringLiteral("130")); // payee's KBK 18210803010011050110 and OKTMO 92701000
    p->editText(PlainField::Inn, QStringLiteral("165500112233"));
    p->editText(PlainField::Uip, QStringLiteral("18810116000000000001"));
    p->editAmount(QStringLiteral("300"));
    p->leaveAmountField();
    ASSERT_TRUE(p->ok()) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    const auto& r = store->last();
    const QString uid = r.UIDs[0];
    // Tax requisites, each field labelled with its code; the status 13 and the zero fields are
    // what the form supplies for this service.
    const QString tax = lines({"ИНН плательщика: 165500112233", "ОКТМО: 92701000", "КБК(104): 18210803010011050110",
                               "Стат. плат.(101): 13", "Осн. плат.(106): 0", "Нал. пер. (107): 0", "Дата д-та (109): 0",
                               "Тип НП (110): 0", "Уникальный номер начисления: 18810116000000000001"});
    const QString payee = lines({"Получатель: УФК по Республике Татарстан (Межрайонная ИФНС России № 18 по Республике Татарстан)",
                                 "ИНН: 1655000044", "КПП: 165501001", "р/с: 03100643000000011100",
                                 "Банк: ОТДЕЛЕНИЕ-НБ РЕСПУБЛИКА ТАТАРСТАН Г. КАЗАНЬ", "БИК: 019205400",
                                 "Корр. счет: 40102810445370000079"});
    const QString sep = QString(40, QLatin1Char('-')) + QStringLiteral("\r\n");
    const QString address = QStringLiteral("Адрес: Татарстан Респ,г Казань,,,Баумана ул,10,,5\r\n");
    // Unlike the USE_LS 1 receipt, this one carries the payment order number and a purpose line
    // after the closing words.
    EXPECT_EQ(r.TXT1, lines({"Уплата государственной пошлины"}) + sep + QStringLiteral("Номер операции: ") + uid +
                          QStringLiteral("\r\nНомер п/п: ") + r.NOM_PP + QStringLiteral("\r\n") + sep +
                          lines({"Плательщик: Иванов Иван Иванович"}) + address + sep + tax + sep + payee + sep +
                          lines({"Спасибо за оплату! Телефон для справок: 8 (843) 200-01-01", "Назн. платежа: Государственная пошлина"}));
    // The fee 30,00 is listed, and the tax block appears between the address and the payee.
    EXPECT_EQ(r.RASP, QStringLiteral("РАСПОРЯЖЕНИЕ НА ПЕРЕВОД N ") + uid + QStringLiteral("\r\n \r\n") + long_date_text(clock.today()) +
                          lines({"", "Клиент: Иванов Иван Иванович"}) + address +
                          lines({"Сумма: 300.00 руб.", "Вознаграждение: 30.00 руб.", " "}) + tax + payee +
                          lines({" ", " ", "Подпись клиента: _______________________"}));
    EXPECT_EQ(entry(QStringLiteral("select kbk || '|' || inn || '|' || okato || '|' || uip || '|' || statplat from pp where uid = '") +
                    uid + QStringLiteral("'")),
              QStringLiteral("18210803010011050110|165500112233|92701000|18810116000000000001|13"));
    // The KBK used is present in the kbk table once, with no duplicate row.
    EXPECT_EQ(entry(QStringLiteral("select count(*) from kbk where kbk = '18210803010011050110'")), QStringLiteral("1"));
    // a tax payment with the payee's INN updates the client: its INN
    EXPECT_EQ(entry(QStringLiteral("select inn from idntf where clnt_id = '1'")), QStringLiteral("165500112233"));
}

TEST_F(StoringFixture, OnlinePaymentWithoutAGatewayIsRefusedAndUndoesTheStore)
{
    // The service is switched to online after SetUp, while the store still has no gateway.
    db.main().executeImmediate(QStringLiteral("update service set use_ls = 2 where kod_srv = '120'"));
    db.main().commit();
    openAccount(QStringLiteral("4")); // phone 88432223344, 450,00
    const QString before = entry(QStringLiteral("select count(*) from payments"));
    // Storing begins and is then undone: the payment count, the account's 450 and the pending list
    // are unchanged, and the form can be used again.
    EXPECT_FALSE(p->ok());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0], QStringLiteral("Ошибка online платежа:\r\nОбмен с поставщиком не настроен на этом рабочем месте."));
    EXPECT_EQ(entry(QStringLiteral("select count(*) from payments")), before);
    EXPECT_EQ(entry(QStringLiteral("select sum_usl from ls where ls_id = '4'")), QStringLiteral("450"));
    EXPECT_TRUE(pending.items.empty());
    EXPECT_TRUE(p->form().okEnabled);
}

TEST_F(StoringFixture, OnlinePaymentAcceptedByTheProviderStoresItsTransaction)
{
    // the provider of service 120 over HTTP (dialect 2): pay, a wait, commit with the provider's number
    kvp::test::HttpPeer provider;
    // Both paths answer code 0. Only the commit answer carries the provider's operation number,
    // which is stored as TRANS.
    provider.server().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
        const std::string body = req.path == "/pay" ? "<CODE>0</CODE><MESSAGE>OK</MESSAGE>"
                                                    : "<CODE>0</CODE><MESSAGE>OK</MESSAGE><PAY_ID_EXT>TX-77</PAY_ID_EXT>";
        res.set_content(body, "text/xml; charset=windows-1251");
    });
    provider.start();
    kvp::net::CurlHttpClient http;
    ProviderGateway gateway(http, log, clock);
    onlineService(provider, gateway);
    // A guard that the service and its exchange settings are joined, so the requests below really
    // go out.
    ASSERT_EQ(first_value(db, QStringLiteral("select count(*) from service s join rs on rs.rs_id = s.rs_id where s.kod_srv = '120'")),
              QStringLiteral("1"));

    openAccount(QStringLiteral("4")); // phone 88432223344, 450,00
    // The time is read before ok(). EXP10 records the pay request's time, and the commit happens
    // later.
    const QDateTime paidAt = clock.now(); // the pay request's time; the commit follows the provider's wait
    ASSERT_TRUE(p->ok()) << dialogs.asked().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(pending.items.size(), 1u);
    const QString uid = pending.items[0].UID;
    const auto requests = provider.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The same UID goes to both the pay and the commit request, and the sum is sent without
    // kopecks.
    EXPECT_EQ(requests[0].target, "/pay?ph=88432223344&ls=&id=" + uid.toStdString() + "&s=450");
    EXPECT_EQ(requests[1].target, "/commit?id=" + uid.toStdString());
    EXPECT_EQ(entry(QStringLiteral("select trans || '|' || coalesce(exp10, '') from payments where uid = '") + uid + QStringLiteral("'")),
              QStringLiteral("TX-77|") + paidAt.toString(QStringLiteral("dd.MM.yyyy_hh:mm:ss")));
    // The provider's wait is taken on the manual clock, which advances by exactly kCommitDelayMs.
    EXPECT_EQ(clock.now(), paidAt.addMSecs(ProviderGateway::kCommitDelayMs));
}

TEST_F(StoringFixture, ADatabaseErrorAtAnyWriteLeavesTheEntryTransactionAsBeforeThatStore)
{
    // A test trigger on each table raises when the session names that table (and, for PAYMENTS, the row kind).
    ddl(QStringLiteral("CREATE EXCEPTION E_INJECTED 'injected failure'"));
    const QStringList tables = {QStringLiteral("FR"), QStringLiteral("PP"), QStringLiteral("LS"), QStringLiteral("COUNTERS"),
                                QStringLiteral("IDNTF")};
    for (const QString& t : tables)
        ddl(QStringLiteral("CREATE TRIGGER T_INJECT_%1 FOR %1 BEFORE INSERT OR UPDATE POSITION 20 AS BEGIN "
                           "IF (RDB$GET_CONTEXT('USER_SESSION', 'FAIL') = '%1') THEN EXCEPTION E_INJECTED; END")
                .arg(t));
    // Commission rows have a null COM_UID, so this one trigger can fail either the payment row or
    // the commission row, depending on the name in the session.
    ddl(QStringLiteral("CREATE TRIGGER T_INJECT_PAYMENTS FOR PAYMENTS BEFORE INSERT POSITION 20 AS BEGIN "
                       "IF (RDB$GET_CONTEXT('USER_SESSION', 'FAIL') = IIF(NEW.COM_UID IS NULL, 'COMMISSION', 'PAYMENT')) "
                       "THEN EXCEPTION E_INJECTED; END"));
    // One string captures every table a store touches: the row counts, account 2's reading and
    // debt, its counter values, the employee mark on client 1, and the address count.
    auto snapshot = [&] {
        return entry(QStringLiteral(
            "select (select count(*) from payments) || '|' || (select count(*) from fr) || '|' || (select count(*) from pp) "
            "|| '|' || (select pok_sch1 || '/' || sum_usl from ls where ls_id = '2') || '|' || "
            "(select list(day_val) from counters where ls_id = '2') || '|' || (select coalesce(sotr, '-') from idntf where clnt_id = '1') "
            "|| '|' || (select count(*) from adr) from rdb$database"));
    };
    // Same as failOn. Committing the main connection makes the new value take effect before the
    // next store.
    auto fail = [&](const QString& what) {
        Query q(db.main(), QStringLiteral("select rdb$set_context('USER_SESSION', 'FAIL', :W) from rdb$database"));
        q.setParam(QStringLiteral("W"), what);
        q.open();
        q.close();
        db.main().commit();
    };

    // Водоканал 00012345 with its counters and payee; a first payment of the visit is stored
    openAccount(QStringLiteral("2"));
    // This first store must succeed. Each failing store below is then measured against a visit
    // that already holds writes of its own.
    ASSERT_FALSE(p->series());
    ASSERT_EQ(pending.items.size(), 1u);
    int reading = 12346;
    for (const QString& what : {QStringLiteral("FR"), QStringLiteral("PAYMENT"), QStringLiteral("COMMISSION"),
                                QStringLiteral("PP"), QStringLiteral("LS"), QStringLiteral("COUNTERS"), QStringLiteral("IDNTF")}) {
        // the second payment changes readings, the employee flag and the address (a new house)
        p->editReading(0, PaymentParameters::readingText(++reading, 2));
        p->setEmployee(true);
        p->editText(PlainField::Dom, QStringLiteral("11"));
        const QString before = snapshot();
        fail(what);
        dialogs.clear();
        EXPECT_FALSE(p->series()) << what.toStdString();
        fail(QString());
        // The snapshot matches its state before this store, not the start of the visit: only this
        // store's writes are undone, and the first payment survives.
        EXPECT_EQ(snapshot(), before) << what.toStdString();
        ASSERT_EQ(dialogs.messages.size(), 1) << what.toStdString();
        EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("Платеж не записан.\r\n"))) << dialogs.messages[0].toStdString();
        EXPECT_EQ(pending.items.size(), 1u);
        EXPECT_TRUE(p->form().okEnabled);
    }
    // nothing is left over: the next store goes through, and the visit commits what the two stores wrote
    ASSERT_FALSE(p->series()) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    db.entry().commit();
    // Exactly two service-110 payments, the first and the last, reach the committed data.
    EXPECT_EQ(first_value(db, QStringLiteral("select count(*) from payments where kod_srv = '110' and fr_uid is not null")),
              QStringLiteral("2"));
}

TEST(PaymentStoreRules, NamePartsExpiryAndPaymentDates)
{
    using Parts = std::array<QString, 3>;
    EXPECT_EQ(PaymentStore::nameParts(QStringLiteral("Иванов Иван Иванович")),
              (Parts{QStringLiteral("Иванов"), QStringLiteral("Иван"), QStringLiteral("Иванович")}));
    // Dots separate the initials just as blanks separate the words.
    EXPECT_EQ(PaymentStore::nameParts(QStringLiteral("Петров И.П.")),
              (Parts{QStringLiteral("Петров"), QStringLiteral("И"), QStringLiteral("П")}));
    // only Cyrillic letters are kept; a blank after anything else starts no new part
    EXPECT_EQ(PaymentStore::nameParts(QStringLiteral("Смит-Иванов 2 Анна Мария Луиза")),
              (Parts{QStringLiteral("СмитИванов"), QStringLiteral("Анна"), QStringLiteral("Мария")}));

    const QDate wednesday(2026, 12, 9);
    const QDate monday(2026, 12, 28);
    struct Case {
        const char* per;
        const char* aft;
        QDate today;
        QDate expected;
    };
    // With "w", the date is the next Monday plus any AFT days: from Wednesday the 9th, Monday the
    // 14th and Thursday the 17th. From Monday, November 2, it is the 9th, but from Monday,
    // December 28, it is January 1. "m" with 5 gives the next month's first day plus 5. An empty
    // period or "q" adds the AFT days to today.
    for (const Case& c : {Case{"w", "", wednesday, QDate(2026, 12, 14)}, Case{"w", "3", wednesday, QDate(2026, 12, 17)},
                          Case{"w", "", monday, QDate(2027, 1, 1)}, Case{"w", "", QDate(2026, 11, 2), QDate(2026, 11, 9)},
                          Case{"m", "5", wednesday, QDate(2027, 1, 6)}, Case{"", "10", wednesday, QDate(2026, 12, 19)},
                          Case{"q", "2", wednesday, QDate(2026, 12, 11)}}) {
        EXPECT_EQ(PaymentStore::expiryDate(QString::fromLatin1(c.per), QString::fromLatin1(c.aft), c.today), c.expected)
            << c.per << " " << c.aft;
    }

    const QDate today(2026, 12, 9);
    // A date up to the limit of days back is kept, including exactly three days back. Four days
    // back, any past date with a zero limit, and any future date give an invalid QDate.
    EXPECT_EQ(PaymentStore::paymentDate(today.addDays(-2), 3, today), today.addDays(-2));
    EXPECT_EQ(PaymentStore::paymentDate(today.addDays(-3), 3, today), today.addDays(-3));
    EXPECT_FALSE(PaymentStore::paymentDate(today.addDays(-4), 3, today).isValid());
    EXPECT_FALSE(PaymentStore::paymentDate(today.addDays(-1), 0, today).isValid());
    EXPECT_FALSE(PaymentStore::paymentDate(today.addDays(1), 3, today).isValid());
}

TEST_F(StoringFixture, ReceiptSettingsFiochkNoperAndTheCashReceiptOrder)
{
    // fiochk removes the payer and period lines, and pkochk adds the cash receipt order. The noper
    // and fr_driver values are set as this receipt needs them.
    ws.fiochk = true;
    ws.noper = true;
    ws.pkochk = true;
    ws.fr_driver = 4;
    // Seconds are set so the order's time line is exact.
    clock.set(QDateTime(clock.today(), QTime(11, 22, 33)));
    openAccount(QStringLiteral("1"));
    ASSERT_TRUE(p->ok()) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    const auto& r = store->last();
    EXPECT_FALSE(r.TXT1.contains(QStringLiteral("Плательщик: ")));
    EXPECT_FALSE(r.TXT1.contains(QStringLiteral("Период оплаты: ")));
    const QString sep(40, QLatin1Char('-'));
    // The order's number is the UID and the shift (77), followed by the date and time. The cashier
    // comes from cur_oper_name and the office from the subdivision 0101.
    EXPECT_TRUE(r.TXT1.endsWith(QStringLiteral("Спасибо за оплату! Телефон для справок: 8 (843) 200-01-01\r\n") + sep +
                                QStringLiteral("\r\nПриходный кассовый ордер\r\n№") + r.UIDs[0] +
                                QStringLiteral("/77\r\n") + clock.today().toString(QStringLiteral("dd.MM.yyyy")) +
                                lines({" 11:22:33", "Принято от: Иванов Иван Иванович  =3456.78",
                                       "Получатель: Общество с ограниченной ответственностью «ЖКХ Управдом»",
                                       "р/с 40702810000000000011 БИК: 049205999", "ЖКХ Управдом",
                                       "Лицевой счет: 1001001  =3456.78", "Кассир: Смирнова Е.А.",
                                       "ПАО «Демобанк», дополнительный офис № 0101"})))
        << r.TXT1.toStdString();
}

TEST_F(StoringFixture, TwoDesksPayOneDebtOnce)
{
    // desk B: a second attachment to the same database, with the same debt open
    Database dbB;
    dbB.attach(dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
    ScriptedDialogs dialogsB;
    Pending pendingB;
    // Desk B shares the working state, log and clock, but has its own attachment, dialogs and
    // pending list. Its entry transaction is therefore separate from A's.
    PaymentParameters pB(dbB.entry(), ws, log, dialogsB, clock);
    PaymentStore storeB(dbB, ws, log, dialogsB, clock);
    pB.setStoring(&storeB);
    pB.setPendingPayments(&pendingB);
    const QString before = first_value(db, QStringLiteral("select count(*) from payments where kod_srv = '100'"));
    openAccount(QStringLiteral("1")); // ЖКХ Управдом 3456,78
    pB.load([] {
        PaymentOpening o;
        o.LS_ID = QStringLiteral("1");
        return o;
    }());

    // A stores but does not commit, so A's entry transaction still holds the account row.
    ASSERT_TRUE(p->ok()) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    // A's visit holds the account row: B is told at once and stores nothing
    EXPECT_FALSE(pB.ok());
    ASSERT_EQ(dialogsB.messages.size(), 1);
    EXPECT_TRUE(dialogsB.messages[0].contains(QStringLiteral("Запись занята другим рабочим местом"))) << dialogsB.messages[0].toStdString();
    // A confirms; B tries again and finds the debt paid
    db.entry().commit();
    dialogsB.clear();
    // After A commits, B sees a debt that differs from the one it opened with (3456,78 now 0,00)
    // and refuses rather than pay twice.
    EXPECT_FALSE(pB.ok());
    EXPECT_EQ(dialogsB.messages, QStringList{QStringLiteral("Платеж не записан. Задолженность по лицевому счету изменилась на другом "
                                                            "рабочем месте (было 3456,78, сейчас 0,00). Откройте лицевой счет заново.")});
    EXPECT_TRUE(pendingB.items.empty());
    EXPECT_TRUE(pB.form().okEnabled);
    // B's empty transaction is committed so the count is read without its locks. Exactly one
    // payment was added.
    dbB.entry().commit();
    EXPECT_EQ(first_value(db, QStringLiteral("select count(*) from payments where kod_srv = '100'")).toInt(), before.toInt() + 1);

    // readings stored at another desk stop a payment opened before them just the same
    openAccount(QStringLiteral("2")); // Водоканал with counters
    {
        // Desk B changes the counters after A opened account 2 and commits that change, so the
        // values A loaded are now stale.
        Query u(dbB.main(), QStringLiteral("update counters set day_val = day_val + 100 where ls_id = '2'"));
        u.execute();
        dbB.main().commit();
    }
    dialogs.clear();
    EXPECT_FALSE(p->ok());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("Платеж не записан. Показания счетчика 1 изменились на другом рабочем месте")))
        << dialogs.messages[0].toStdString();
    dbB.detach();
}

TEST_F(StoringFixture, PastedTextFollowsTheFieldRulesAndABadFeeOrReadingStoresNothing)
{
    openAccount(QStringLiteral("1")); // ЖКХ Управдом: the account takes digits only
    // The form is kept as it was so each rejected edit can be compared against it.
    const PaymentForm before = p->form();
    // A negative fee, letters, a letter O among digits, a blank inside OKTMO and a letter in the
    // KBK are each refused, and the field keeps its text.
    p->editFee(QStringLiteral("-150"));
    p->editFee(QStringLiteral("abc"));
    p->editAmount(QStringLiteral("1O0"));
    p->editText(PlainField::Ls, QStringLiteral("10O1001"));
    p->editText(PlainField::Oktmo, QStringLiteral("9270 1000"));
    p->editKbk(QStringLiteral("1821080301001105011O"));
    EXPECT_EQ(p->form().abon.text, before.abon.text);
    EXPECT_EQ(p->form().sum.text, before.sum.text);
    EXPECT_EQ(p->form().ls.text, before.ls.text);
    EXPECT_EQ(p->form().oktmo.text, before.oktmo.text);
    EXPECT_EQ(p->form().kbk.text, before.kbk.text);
    // A comma decimal is accepted and shown with a dot.
    p->editFee(QStringLiteral("15,5"));
    EXPECT_EQ(p->form().abon.text, QStringLiteral("15.5"));

    const QString frBefore = entry(QStringLiteral("select count(*) from fr"));
    // a fee below zero (as an import may leave it on the account row) is refused, and so is one that is no number
    ddl(QStringLiteral("update ls set abon = -150 where ls_id = '1'"));
    openAccount(QStringLiteral("1"));
    EXPECT_FALSE(p->ok());
    EXPECT_EQ(dialogs.messages.value(0), QStringLiteral("Неверная сумма абонентской платы.\r\n"));
    dialogs.clear();
    openAccount(QStringLiteral("2")); // Водоканал 1234,50 with a tariff
    // A 10000-digit reading stays in the field as typed. The computed sum and estimate must not
    // turn negative, and ok() refuses the reading as too large.
    p->editReading(0, QString(10000, QLatin1Char('7')));
    p->leaveReading(0);
    EXPECT_EQ(p->form().pok[0].text.size(), 10000);
    EXPECT_FALSE(p->form().sum.text.startsWith(QLatin1Char('-')));
    EXPECT_FALSE(p->form().estimate.text.startsWith(QLatin1Char('-')));
    EXPECT_FALSE(p->ok());
    EXPECT_EQ(dialogs.messages.value(0), QStringLiteral("Слишком большое показание счетчика 1.\r\n"));
    // No receipt row and no pending item come from either refusal.
    EXPECT_EQ(entry(QStringLiteral("select count(*) from fr")), frBefore);
    EXPECT_TRUE(pending.items.empty());
}

TEST_F(StoringFixture, ADebtLineHasNoSeries)
{
    PaymentOpening o;
    o.LS_ID = QStringLiteral("1");
    o.seriesVisible = false; // as the entry window opens a debt line
    p->load(o);
    // Choosing a service again resets the panels, and the series button must stay hidden.
    p->chooseService(QStringLiteral("100")); // the panels are set again
    EXPECT_FALSE(p->form().seriesVisible);
    // series() does nothing when series is hidden: no store and no pending item.
    EXPECT_FALSE(p->series());
    EXPECT_TRUE(pending.items.empty());
    EXPECT_TRUE(store->last().UIDs.isEmpty());
}

TEST_F(StoringFixture, AnOnlinePaymentTheProviderAcceptedIsRequestedOnceAndRecordedOnce)
{
    kvp::test::HttpPeer provider;
    provider.server().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.path == "/pay" ? "<CODE>0</CODE><MESSAGE>OK</MESSAGE>"
                                           : "<CODE>0</CODE><MESSAGE>OK</MESSAGE><PAY_ID_EXT>TX-9</PAY_ID_EXT>",
                        "text/xml");
    });
    provider.start();
    kvp::net::CurlHttpClient http;
    ProviderGateway gateway(http, log, clock);
    onlineService(provider, gateway);
    // The trigger fails only FR inserts, so the store breaks after the provider has accepted the
    // payment.
    injectFrFailure();
    // Counts only requests whose target starts with /pay. The commit requests are left out.
    auto payRequests = [&] {
        int n = 0;
        for (const auto& r : provider.requests())
            n += r.target.rfind("/pay", 0) == 0;
        return n;
    };
    // The journal records what the provider accepted, in the database, where storing can find it
    // again.
    kvp::base::DeviceJournal journal(db);
    ProviderPayments payments(journal);

    // accepted, then the receipt row fails: nothing stored, the acceptance kept
    openAccount(QStringLiteral("4")); // phone 88432223344, 450,00
    failOn(QStringLiteral("FR"));
    // The receipt insert fails after acceptance. The message says the provider already accepted
    // the payment, and one pay request went out.
    EXPECT_FALSE(p->ok());
    failOn(QString());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains(QStringLiteral("Поставщик уже принял платеж online"))) << dialogs.messages[0].toStdString();
    ASSERT_EQ(payRequests(), 1);
    // The acceptance is kept as an unsettled "done" entry with the sum and the provider's number.
    const QList<kvp::base::DeviceEntry> accepted = payments.unsettled();
    ASSERT_EQ(accepted.size(), 1);
    EXPECT_EQ(accepted[0].state, QStringLiteral("done"));
    EXPECT_EQ(accepted[0].amount, Money::fromRoubles(450));
    EXPECT_EQ(accepted[0].dev_auth, QStringLiteral("TX-9"));

    // "OK -->" again: recorded under the provider's operation number, no second request
    ASSERT_TRUE(p->ok()) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(payRequests(), 1);
    EXPECT_EQ(pending.items.back().UID, accepted[0].ref);
    EXPECT_EQ(pending.items.back().providerSum, Money::fromRoubles(450));
    EXPECT_EQ(entry(QStringLiteral("select trans from payments where uid = '") + accepted[0].ref + QStringLiteral("'")),
              QStringLiteral("TX-9"));

    // the visit is dropped: the acceptance stays for start-up, and the payment entered again takes it
    db.entry().rollback();
    ASSERT_EQ(payments.unsettled().size(), 1);
    dialogs.clear();
    // review reports the one unsettled acceptance to the cashier and returns the count.
    EXPECT_EQ(payments.review(dialogs, log, false, QStringLiteral("2")), 1);
    EXPECT_TRUE(dialogs.messages.value(0).contains(QStringLiteral("Платеж ") + accepted[0].ref + QStringLiteral(" на сумму 450,00")))
        << dialogs.messages.value(0).toStdString();
    openAccount(QStringLiteral("4"));
    // Entering the same payment again takes over the acceptance. After the commit nothing is
    // unsettled, and no new request was made.
    ASSERT_TRUE(p->ok());
    db.entry().commit();
    EXPECT_EQ(payRequests(), 1);
    EXPECT_TRUE(payments.unsettled().isEmpty());
    EXPECT_EQ(first_value(db, QStringLiteral("select count(*) from payments where uid = '") + accepted[0].ref + QStringLiteral("'")),
              QStringLiteral("1"));
    // a later payment of the same kind is a new one
    ddl(QStringLiteral("update ls set sum_usl = 450 where ls_id = '4'"));
    openAccount(QStringLiteral("4"));
    ASSERT_TRUE(p->ok());
    EXPECT_EQ(payRequests(), 2);
}

TEST_F(StoringFixture, AnOnlinePaymentWithoutAReadableAnswerIsUnknownAndNotSentAgainUnasked)
{
    kvp::test::HttpPeer provider;
    provider.server().Get(".*", [](const httplib::Request& req, httplib::Response& res) {
        // The pay answer is cut off mid-tag, so the outcome of the payment cannot be read.
        res.set_content(req.path == "/pay" ? "<CODE>0" : "<CODE>0</CODE><PAY_ID_EXT>TX-5</PAY_ID_EXT>", "text/xml");
    });
    provider.start();
    kvp::net::CurlHttpClient http;
    ProviderGateway gateway(http, log, clock);
    onlineService(provider, gateway);
    kvp::base::DeviceJournal journal(db);
    ProviderPayments payments(journal);

    openAccount(QStringLiteral("4"));
    EXPECT_FALSE(p->ok());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("Ошибка online платежа:\r\nОтвет поставщика не распознан.\r\nПлатеж ")))
        << dialogs.messages[0].toStdString();
    // The attempt is journalled as "unknown" and nothing is stored or listed.
    ASSERT_EQ(payments.unsettled().size(), 1);
    const kvp::base::DeviceEntry unknown = payments.unsettled()[0];
    EXPECT_EQ(unknown.state, QStringLiteral("unknown"));
    EXPECT_EQ(provider.requests().size(), 1u);
    EXPECT_TRUE(pending.items.empty());

    // "OK -->" again: the cashier is asked; No sends nothing
    dialogs.clear();
    // On retry the cashier is asked about the earlier send, and No sends no request.
    dialogs.yesNo = {false};
    EXPECT_FALSE(p->ok());
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_TRUE(dialogs.questions[0].startsWith(QStringLiteral("Платеж ") + unknown.ref + QStringLiteral(" на сумму 450,00 отправлен поставщику")));
    EXPECT_EQ(provider.requests().size(), 1u);
    // Yes sends it again under the same operation number
    dialogs.clear();
    dialogs.yesNo = {true};
    // Yes resends with the same ref. The answer is still cut off, so the attempt fails again and
    // stays unsettled.
    EXPECT_FALSE(p->ok()); // still cut
    ASSERT_EQ(provider.requests().size(), 2u);
    EXPECT_NE(provider.requests()[1].target.find("id=" + unknown.ref.toStdString() + "&"), std::string::npos);
    EXPECT_EQ(payments.unsettled().size(), 1);
}

TEST_F(StoringFixture, TextTheDatabaseCannotHoldIsRefusedWithTheFieldNamed)
{
    struct Case {
        PlainField field;
        QString text;
        const char* message;
    };
    // Each case breaks one field's rule: longer than 30 characters, a letter outside the permitted
    // set, or a character the codepage cannot hold.
    const std::vector<Case> cases = {
        {PlainField::Phone, QString(31, QLatin1Char('7')), "Слишком длинное значение в поле \"Телефон\" (не более 30 символов)."},
        {PlainField::Fio, QStringLiteral("Łukasz Nowak"), "Недопустимые символы в поле \"ФИО\"."},
        {PlainField::Kv, QStringLiteral("5 😀"), "Недопустимые символы в поле \"Квартира\"."},
    };
    const QString before = entry(QStringLiteral("select count(*) from payments"));
    for (const Case& c : cases) {
        openNew(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Иванов Иван Иванович"));
        p->chooseService(QStringLiteral("120"));
        // A 51-character account exceeds the 50 limit in every case. The box must name both the
        // account and the case's field.
        p->editText(PlainField::Ls, QString(51, QLatin1Char('1')));
        p->editText(c.field, c.text);
        p->editAmount(QStringLiteral("10"));
        p->leaveAmountField();
        dialogs.clear();
        EXPECT_FALSE(p->ok());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].contains(QStringLiteral("Слишком длинное значение в поле \"Лицевой счет\" (не более 50 символов).")))
            << dialogs.messages[0].toStdString();
        EXPECT_FALSE(PaymentValidation::check(*p, ws, dialogs).isEmpty());
        EXPECT_TRUE(dialogs.messages[0].contains(QString::fromUtf8(c.message))) << dialogs.messages[0].toStdString();
    }
    // No case stored a payment.
    EXPECT_EQ(entry(QStringLiteral("select count(*) from payments")), before);
}

TEST_F(StoringFixture, AChangedFlatIsANewAddressForTheAccountAndThePayment)
{
    openAccount(QStringLiteral("1")); // Баумана 10, flat 5 (address 1)
    // Changing only the flat makes a new address row, not an edit of address 1, which others may
    // share.
    p->editText(PlainField::Kv, QStringLiteral("7"));
    ASSERT_TRUE(p->ok()) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    const QString adrId = entry(QStringLiteral("select adr_id from ls where ls_id = '1'"));
    EXPECT_NE(adrId, QStringLiteral("1"));
    // The new row keeps house 10 and holds flat 7, and the account is moved to it.
    EXPECT_EQ(entry(QStringLiteral("select dom || '/' || kv from adr where adr_id = '") + adrId + QStringLiteral("'")), QStringLiteral("10/7"));
    // The payment's address text ends with house, an empty part and the new flat.
    EXPECT_TRUE(entry(QStringLiteral("select adr from payments where uid = '") + store->last().UIDs.value(0) + QStringLiteral("'"))
                    .endsWith(QStringLiteral(",10,,7")));
}
