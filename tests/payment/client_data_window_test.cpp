// The client identification window Form31 on the demo database, offscreen: defaults from the payment
// window, the document mask, the pickers' rules, choosing from the list, and saving with and without
// identity documents (the question asked once per program run), linking a payment.
#include "test_doubles.h"
#include "db/database.h"
#include "db/query.h"
#include "payment/client_data_window.h"
#include "test_database.h"
#include "util/log.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvp::payment;
using namespace kvp::db;
using namespace kvp::util;

// Lets gtest show a QString that fails a comparison as quoted UTF-8 text in its failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Each test gets its own database copy, a log under a temporary folder driven by a fixed clock,
// scripted dialogs, and the identification logic and window built over them. Members are built in
// declaration order and destroyed in reverse, so dir and clock exist before the log takes them,
// and the window and logic go away before the database they were built on.
struct Form31Fixture : ::testing::Test {
    QTemporaryDir dir;
    ManualClock clock{TestDatabase::now()};
    Log log{dir.path(), &clock};
    Database db;
    ScriptedDialogs dialogs;
    std::unique_ptr<ClientIdentificationLogic> logic;
    std::unique_ptr<Form31> window;
    // Every statement the window hands to its picker, in call order; it stays empty when no picker
    // ran.
    QStringList pickedSql;
    // What the picker returns as the chosen row; left empty, it plays a list closed without a
    // choice.
    std::optional<QStringList> pickAnswer;

    void SetUp() override
    {
        // The counter outlives each fixture, so the copies are named client_data_1.fdb,
        // client_data_2.fdb and so on, and no test attaches a file another test has written to.
        static int n = 0;
        db.attach(TestDatabase::shared().freshCopy(QStringLiteral("client_data_%1.fdb").arg(++n)),
                  QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        logic = std::make_unique<ClientIdentificationLogic>(db, log, dialogs);
        window = std::make_unique<Form31>(*logic, dialogs);
        // Replaces the window's list dialog: records the statement, writes Новиков into the filter
        // when the caller asks for one, as if the user had typed it, and returns pickAnswer.
        window->picker = [this](const QString& sql, const QVariantMap&, QString* filter) {
            pickedSql << sql;
            if (filter)
                *filter = QStringLiteral("Новиков");
            return pickAnswer;
        };
    }
    QLineEdit* w(const QString& name)
    {
        // A missing field is reported by its name without stopping the test.
        auto* x = window->findChild<QLineEdit*>(name);
        EXPECT_NE(x, nullptr) << name.toStdString();
        return x;
    }
    QString value(const QString& sql)
    {
        // Returns the first column of the first row, or an empty string when there is no row; the
        // commit after closing ends the transaction the read ran in.
        Query q(db.main(), sql);
        q.open();
        const QString v = q.eof() ? QString() : q.text(0);
        q.close();
        db.main().commit();
        return v;
    }
    void click(const char* name) { window->findChild<QPushButton*>(QString::fromLatin1(name))->click(); }
};

} // namespace

// The prepare values are client id, house, flat, building, region code and payment uid. Client 2
// has no stored address, so house 25, building 1 and flat 12 come from the payment window; client
// 1 keeps his stored 10 and Баумана ул instead of the given 99 and 98.
TEST_F(Form31Fixture, AClientWithoutAStoredAddressShowsThePaymentWindowsAddress)
{
    // Петрова has no address in her client row; the payment window is at Кремлевская 25/1-12
    ASSERT_TRUE(window->prepare({QStringLiteral("2"), QStringLiteral("25"), QStringLiteral("12"), QStringLiteral("1"),
                                 QStringLiteral("16000001000000200"), QString()}));
    EXPECT_EQ(w(QStringLiteral("clnt_id"))->text(), QStringLiteral("2"));
    EXPECT_EQ(w(QStringLiteral("fio"))->text(), QStringLiteral("Петрова Мария Сергеевна"));
    EXPECT_EQ(w(QStringLiteral("adr_dom"))->text(), QStringLiteral("25"));
    EXPECT_EQ(w(QStringLiteral("adr_korp"))->text(), QStringLiteral("1"));
    EXPECT_EQ(w(QStringLiteral("adr_kv"))->text(), QStringLiteral("12"));
    EXPECT_EQ(w(QStringLiteral("adr_reg"))->text(), QStringLiteral("Татарстан Респ"));
    EXPECT_EQ(w(QStringLiteral("adr_gor"))->text(), QStringLiteral("г Казань"));
    EXPECT_EQ(w(QStringLiteral("adr_ul"))->text(), QStringLiteral("Кремлевская ул"));
    EXPECT_EQ(w(QStringLiteral("citz"))->text(), QStringLiteral("РФ"));
    EXPECT_EQ(w(QStringLiteral("adr_cnt"))->text(), QStringLiteral("РФ"));
    EXPECT_EQ(window->findChild<QComboBox*>(QStringLiteral("docum"))->currentText(), QStringLiteral("Паспорт гражданина РФ"));
    // The passport type puts input masks on the number and on the department code.
    EXPECT_FALSE(w(QStringLiteral("doc_nom"))->inputMask().isEmpty());
    EXPECT_FALSE(w(QStringLiteral("kod_podr"))->inputMask().isEmpty());

    // a client with a stored house keeps it
    ASSERT_TRUE(window->prepare({QStringLiteral("1"), QStringLiteral("99"), QStringLiteral("98"), QString(),
                                 QStringLiteral("16000001000000200"), QString()}));
    EXPECT_EQ(w(QStringLiteral("adr_dom"))->text(), QStringLiteral("10"));
    EXPECT_EQ(w(QStringLiteral("adr_ul"))->text(), QStringLiteral("Баумана ул"));

    // another document: the number mask goes
    window->findChild<QComboBox*>(QStringLiteral("docum"))->setCurrentText(QStringLiteral("Военный билет"));
    // The number keeps the text it showed under the passport mask, spaces and number sign
    // included.
    EXPECT_TRUE(w(QStringLiteral("doc_nom"))->inputMask().isEmpty());
    EXPECT_EQ(w(QStringLiteral("doc_nom"))->text(), QStringLiteral("92 04 №123456"));
}

TEST_F(Form31Fixture, StreetAndOkatoPickersWaitForACityOutsideTheFederalCities)
{
    using L = ClientIdentificationLogic::Level;
    // Region 16000000000000000 with no city yet: neither street nor OKATO is offered, and asking
    // for the street picker runs no picker at all.
    ASSERT_TRUE(window->prepare({QStringLiteral("2"), QString(), QString(), QString(), QStringLiteral("16000000000000000"), QString()}));
    EXPECT_FALSE(logic->offered(L::Street));
    EXPECT_FALSE(logic->offered(L::Okato));
    window->pick(L::Street);
    EXPECT_TRUE(pickedSql.isEmpty());
    // For each of these three region codes the street level is offered at once, with no city
    // chosen.
    for (const char* region : {"77000000000000000", "78000000000000000", "99000000000000000"}) {
        ASSERT_TRUE(window->prepare({QStringLiteral("2"), QString(), QString(), QString(), QString::fromLatin1(region), QString()}));
        EXPECT_TRUE(logic->offered(L::Street)) << region;
    }
    // a city chosen: the street picker runs on its code, the OKATO picker on the city code less its zeros
    ASSERT_TRUE(window->prepare({QStringLiteral("2"), QString(), QString(), QString(), QStringLiteral("16000000000000000"), QString()}));
    // The picker row is code, type, name, OKATO. The city field joins type and name as г Казань,
    // the OKATO field takes 92401000000, and the OKATO parameter is the code 1600000100000 with
    // its trailing zeros cut: 16000001.
    pickAnswer = QStringList{QStringLiteral("1600000100000"), QStringLiteral("г"), QStringLiteral("Казань"), QStringLiteral("92401000000")};
    window->pick(L::City);
    EXPECT_EQ(w(QStringLiteral("adr_gor"))->text(), QStringLiteral("г Казань"));
    EXPECT_EQ(w(QStringLiteral("okato"))->text(), QStringLiteral("92401000000"));
    EXPECT_TRUE(logic->offered(L::Street));
    EXPECT_EQ(logic->levelParams(L::Okato).value(QStringLiteral("OKATO")).toString(), QStringLiteral("16000001"));
    // the real statements run against the directory
    for (L level : {L::Region, L::City, L::District, L::Locality, L::Street, L::Okato}) {
        Query q(db.main(), logic->levelSql(level));
        q.setParam(QStringLiteral("FLT"), QString());
        const QVariantMap params = logic->levelParams(level);
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            q.setParam(it.key(), it.value().toString());
        EXPECT_NO_THROW(q.open());
        q.close();
    }
    // choosing a region empties the lower levels
    pickAnswer = QStringList{QStringLiteral("7700000000000"), QStringLiteral("г"), QStringLiteral("Москва"), QStringLiteral("45000000000")};
    // At region level the name comes first and the type after it, Москва г, the reverse of the
    // city field.
    window->pick(L::Region);
    EXPECT_EQ(w(QStringLiteral("adr_reg"))->text(), QStringLiteral("Москва г"));
    EXPECT_TRUE(w(QStringLiteral("adr_gor"))->text().isEmpty());
    EXPECT_TRUE(w(QStringLiteral("adr_ul"))->text().isEmpty());
}

TEST_F(Form31Fixture, TheFirstSaveWithoutDocumentsAsksAndLaterSavesDoNot)
{
    // A payment row with uid 900 and no client, for the save to link.
    db.main().executeImmediate(QStringLiteral("insert into payments (uid, sum_prih, kod_srv) values ('900', 10, '100')"));
    db.main().commit();
    // "Очистить поля": a new client
    ASSERT_TRUE(window->prepare({QStringLiteral("1"), QString(), QString(), QString(), QString(), QStringLiteral("900")}));
    click("btnClear");
    const QString first = w(QStringLiteral("clnt_id"))->text();
    EXPECT_NE(first, QStringLiteral("1"));
    // With the name empty the save does nothing and asks nothing.
    click("btnOk"); // no name: nothing happens
    EXPECT_TRUE(dialogs.questions.isEmpty());
    // Typed in lower case; it is stored capitalised word by word.
    w(QStringLiteral("fio"))->setText(QStringLiteral("новиков петр"));
    dialogs.yesNo = {true};
    // Answering yes to the one question adds the client without documents. emp_doc then holds the
    // client's own id, and payment 900 takes it as clnt_id.
    click("btnOk");
    ASSERT_EQ(dialogs.questions, QStringList{QStringLiteral("Не заполнены паспортные данные. Добавить нового клиента?")});
    EXPECT_EQ(value(QStringLiteral("select fio || '|' || emp_doc from idntf where clnt_id = '") + first + QStringLiteral("'")),
              QStringLiteral("Новиков Петр|") + first);
    EXPECT_EQ(value(QStringLiteral("select clnt_id from payments where uid = '900'")), first);
    EXPECT_EQ(logic->identClntId(), first);
    EXPECT_TRUE(logic->identSaved());

    // the next client without documents is registered so without a question; one with a passport is not
    dialogs.clear();
    // Client 3 saved without documents raises no question, since it was already answered, and gets
    // emp_doc 3.
    ASSERT_TRUE(window->prepare({QStringLiteral("3"), QString(), QString(), QString(), QString(), QString()}));
    click("btnOk");
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_EQ(value(QStringLiteral("select emp_doc from idntf where clnt_id = '3'")), QStringLiteral("3"));
    ASSERT_TRUE(window->prepare({QStringLiteral("3"), QString(), QString(), QString(), QString(), QString()}));
    // Ten digits typed under the passport mask are stored as 92 05 №654321. With a document saved,
    // emp_doc comes back NULL, shown here as -.
    w(QStringLiteral("doc_nom"))->setText(QStringLiteral("9205654321"));
    click("btnOk");
    EXPECT_EQ(value(QStringLiteral("select coalesce(emp_doc, '-') || '|' || doc_nom from idntf where clnt_id = '3'")),
              QStringLiteral("-|92 05 №654321"));

    // "Отмена" restores the client the window was opened with
    ASSERT_TRUE(window->prepare({QStringLiteral("2"), QString(), QString(), QString(), QString(), QString()}));
    // The list row is client id, name and an empty third column.
    pickAnswer = QStringList{QStringLiteral("1"), QStringLiteral("Иванов Иван Иванович"), QString()};
    click("btnList");
    EXPECT_EQ(w(QStringLiteral("fio"))->text(), QStringLiteral("Иванов Иван Иванович"));
    EXPECT_EQ(logic->identClntId(), QStringLiteral("1"));
    // Cancel undoes the choice from the list and gives back client 2.
    click("btnCancel");
    EXPECT_EQ(logic->identClntId(), QStringLiteral("2"));
    // a list left without a choice puts the typed filter into the name
    ASSERT_TRUE(window->prepare({QStringLiteral("2"), QString(), QString(), QString(), QString(), QString()}));
    // The picker now returns no row, so the filter it wrote, Новиков, goes into the name field.
    pickAnswer.reset();
    click("btnList");
    EXPECT_EQ(w(QStringLiteral("fio"))->text(), QStringLiteral("Новиков"));
}

TEST_F(Form31Fixture, ADateThatIsNoDateIsRefusedAndTheWindowStaysOpen)
{
    ASSERT_TRUE(window->prepare({QStringLiteral("3"), QString(), QString(), QString(), QString(), QString()}));
    // Shown, so that isVisible can tell whether the refused save closed the window.
    window->show();
    // 31 February does not exist: the save shows the message and writes no bdate.
    w(QStringLiteral("bdate"))->setText(QStringLiteral("31.02.2024"));
    click("btnOk");
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("Неверная дата: 31.02.2024.")});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(value(QStringLiteral("select coalesce(bdate, '-') from idntf where clnt_id = '3'")), QStringLiteral("-"));
    // a real date is saved
    dialogs.clear();
    // With the dialogs cleared, a real date passes and reads back from the database as 28.02.2024.
    w(QStringLiteral("bdate"))->setText(QStringLiteral("28.02.2024"));
    click("btnOk");
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join('|').toStdString();
    EXPECT_EQ(value(QStringLiteral("select bdate from idntf where clnt_id = '3'")), QStringLiteral("28.02.2024"));
}
