// The payment parameters window on the demo database, offscreen: loading with and without an account
// row, meters, multi-account mode, the address levels, payee details, panels, purpose, barcode, the
// provider check against a real peer, and the buttons handed to the later steps.
#include "test_doubles.h"
#include "http_peer.h"
#include "base/named_settings.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "net/curl_http_client.h"
#include "payment/payment_parameters.h"
#include "payment/payment_window.h"
#include "test_database.h"
#include "util/codepage.h"
#include "util/log.h"
#include "widgets/value_picker_logic.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>

using namespace kvp::net;
using namespace kvp::widgets;

using namespace kvp::payment;
using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::util;

// Prints QString values in googletest failures as quoted UTF-8 text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Stands in for the store step: it counts every store call and returns result, so a test can make
// storing fail or succeed.
struct StoringDouble : PaymentStoring {
    int calls = 0;
    bool result = true;
    bool store(PaymentParameters&) override
    {
        ++calls;
        return result;
    }
};

// Each test gets its own database copy, a clock fixed at TestDatabase::now(), a log in a temporary
// folder and a window over PaymentParameters; window is declared after logic, so it is destroyed
// first, before the logic it refers to.
struct ParamsFixture : ::testing::Test {
    QTemporaryDir dir;
    ManualClock clock{TestDatabase::now()};
    Log log{dir.path(), &clock};
    Database db;
    WorkingState ws;
    ScriptedDialogs dialogs;
    std::unique_ptr<PaymentParameters> logic;
    std::unique_ptr<PaymentWindow> window;

    void SetUp() override
    {
        // The counter gives each test in one run a distinct copy file name.
        static int n = 0;
        db.attach(TestDatabase::shared().freshCopy(QStringLiteral("params_%1.fdb").arg(++n)),
                  QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        // Settings are loaded from the database first; the department and operator number set
        // afterwards override them.
        NamedSettings::load(db, ws);
        ws.cur_podr = QStringLiteral("0101");
        ws.cur_oper_nom = QStringLiteral("2");
        logic = std::make_unique<PaymentParameters>(db.entry(), ws, log, dialogs, clock);
        window = std::make_unique<PaymentWindow>(*logic, dialogs);
    }
    // Commits right away, so the window's later queries see the change.
    void sql(const QString& text)
    {
        Query q(db.main(), text);
        q.execute();
        db.main().commit();
    }
    // Opens the window for an existing account row; openNew instead passes a client, an address
    // and a name, any of which may be empty. Both return what prepare returns.
    bool openAccount(const QString& lsId)
    {
        PaymentOpening o;
        o.LS_ID = lsId;
        return window->prepare(o);
    }
    bool openNew(const QString& clnt, const QString& adr, const QString& name = QString())
    {
        PaymentOpening o;
        o.CLNT_ID = clnt;
        o.ADR_ID = adr;
        o.clientName = name;
        return window->prepare(o);
    }
    template <typename W = QLineEdit>
    W* w(const QString& name)
    {
        // A missing widget is reported as a non-fatal failure that names it.
        W* x = window->findChild<W*>(name);
        EXPECT_NE(x, nullptr) << name.toStdString();
        return x;
    }
    QString text(const QString& name) { return w(name)->text(); }
    QStringList logLines() const
    {
        // Reads today's log file as CP1251 and drops a fixed nine-character prefix from each
        // non-empty line, leaving the message text.
        QFile f(log.todayFile());
        f.open(QIODevice::ReadOnly);
        QStringList lines;
        for (const QString& l : cp1251::decode(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << l.mid(9).trimmed();
        return lines;
    }
    void chooseService(const QString& kod)
    {
        auto* box = w<QComboBox>(QStringLiteral("srv"));
        const int i = box->findData(kod);
        ASSERT_GE(i, 0) << kod.toStdString();
        box->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the
        // signal is emitted by hand to run the window's selection handling.
        emit box->activated(i);
    }
};

} // namespace

TEST_F(ParamsFixture, CounterDefinitionWithLabelDecimalsAndTariffShiftsDigitsInFromTheRight)
{
    // a new payment of the water service: counter 2 is "Гор. вода|2|198,40"
    ASSERT_TRUE(openNew(QStringLiteral("1"), QStringLiteral("1")));
    chooseService(QStringLiteral("110"));
    // Counter 2 takes its label from its definition, and the full label is also its tooltip;
    // counter 3 has no definition and keeps the default label.
    EXPECT_EQ(w<QLabel>(QStringLiteral("lblSch2"))->text(), QStringLiteral("Гор. вода"));
    EXPECT_EQ(w(QStringLiteral("pok2"))->toolTip(), QStringLiteral("Гор. вода"));
    // Index 1 is counter 2 in the zero-based arrays.
    EXPECT_EQ(logic->edit().decimals[1], 2);
    EXPECT_EQ(logic->edit().tariff[1], QStringLiteral("198.40"));
    EXPECT_EQ(w<QLabel>(QStringLiteral("lblSch3"))->text(), QStringLiteral("Счетчик 3"));

    QLineEdit* pok2 = w(QStringLiteral("pok2"));
    pok2->setFocus();
    pok2->end(false);
    // With 2 decimals, digits enter from the right: 1 gives 0,01, then 2 gives 0,12, the x is
    // dropped, and 3 gives 1,23, held as 123 hundredths with the cursor kept at the end.
    QTest::keyClicks(pok2, QStringLiteral("1"));
    EXPECT_EQ(pok2->text(), QStringLiteral("0,01"));
    QTest::keyClicks(pok2, QStringLiteral("2x3")); // a letter is refused
    EXPECT_EQ(pok2->text(), QStringLiteral("1,23"));
    EXPECT_EQ(logic->edit().current[1], 123);
    EXPECT_EQ(pok2->cursorPosition(), pok2->text().size());
}

TEST_F(ParamsFixture, AccountRowWithDayAndNightMeterAndImportDate)
{
    // Gives account row 6 an import timestamp, which is shown below as dd.MM.yyyy, hh:mm:ss.
    sql(QStringLiteral("UPDATE LS SET RS_IMP_ID = '2025-01-15 10:20:30' WHERE LS_ID = '6'"));
    ASSERT_TRUE(openAccount(QStringLiteral("6")));
    const PaymentEdit& e = logic->edit();
    ASSERT_EQ(e.counters.size(), 2u);
    // Row 6 has a day meter and a night meter, each tied to its column; the label is cut to ten
    // characters, while the tooltip keeps it whole.
    EXPECT_EQ(e.counters[0].label, QStringLiteral("Д.Электроэнергия №11223344"));
    EXPECT_EQ(e.counters[0].column, QStringLiteral("day_val"));
    EXPECT_EQ(e.counters[1].column, QStringLiteral("night_val"));
    EXPECT_EQ(text(QStringLiteral("sch1")), QStringLiteral("12345,6"));
    EXPECT_EQ(text(QStringLiteral("pok2")), QStringLiteral("6543,2"));
    EXPECT_EQ(w<QLabel>(QStringLiteral("lblSch1"))->text(), QStringLiteral("Д.Электроэ"));
    EXPECT_EQ(w(QStringLiteral("sch1"))->toolTip(), QStringLiteral("Д.Электроэнергия №11223344"));

    EXPECT_EQ(text(QStringLiteral("fio")), QStringLiteral("Козлов Дмитрий Игоревич"));
    EXPECT_EQ(text(QStringLiteral("reg")), QStringLiteral("Татарстан Респ"));
    EXPECT_EQ(text(QStringLiteral("gor")), QStringLiteral("г Казань"));
    EXPECT_EQ(text(QStringLiteral("uli")), QStringLiteral("Декабристов ул"));
    EXPECT_EQ(text(QStringLiteral("oktmo")), QStringLiteral("92701000"));
    EXPECT_EQ(text(QStringLiteral("ls")), QStringLiteral("5500123"));
    EXPECT_EQ(w<QLabel>(QStringLiteral("lblLs"))->text(), QStringLiteral("Номер договора"));
    EXPECT_EQ(w<QLabel>(QStringLiteral("importDate"))->text(), QStringLiteral("Дата импорта данных : 15.01.2025, 10:20:30"));
    // the period is the previous month in the service's format
    EXPECT_EQ(e.MES, clock.now().date().addMonths(-1).toString(QStringLiteral("MM.yyyy")));

    // the account row fixes address, service and account; the payee stays selectable
    for (const char* name : {"ls", "phone", "barcd_num", "dom"}) {
        EXPECT_FALSE(w(QString::fromLatin1(name))->isEnabled()) << name;
    }
    for (const char* name : {"grp", "subgrp", "srv"}) {
        EXPECT_FALSE(w<QComboBox>(QString::fromLatin1(name))->isEnabled()) << name;
    }
    EXPECT_FALSE(w<QPushButton>(QStringLiteral("btnFind"))->isEnabled());
    EXPECT_FALSE(w<QPushButton>(QStringLiteral("btn_reg"))->isEnabled());
    EXPECT_TRUE(w<QComboBox>(QStringLiteral("payee"))->isEnabled());
    EXPECT_EQ(w<QComboBox>(QStringLiteral("srv"))->currentText(), QStringLiteral("Энергосбыт"));
    EXPECT_EQ(w<QComboBox>(QStringLiteral("grp"))->currentText(), QStringLiteral("Коммунальные платежи"));
    // No barcode was scanned here, so the rescan button stays hidden; the logo label holds a
    // picture.
    EXPECT_FALSE(w<QPushButton>(QStringLiteral("btnScan"))->isVisibleTo(window.get()));
    EXPECT_FALSE(w<QLabel>(QStringLiteral("logo"))->pixmap().isNull());

    // tariff 5,66 on counter 1: the estimate fields are shown; the commission is 1 %, at least 15
    EXPECT_TRUE(w(QStringLiteral("tarif"))->isVisibleTo(window.get()));
    // The commission minimum applies: 1 % of 845,20 is 8,45, below 15, so the total is 845,20 +
    // 15,00 = 860,20.
    EXPECT_EQ(text(QStringLiteral("sum")), QStringLiteral("845.20"));
    EXPECT_EQ(text(QStringLiteral("kom")), QStringLiteral("15.00"));
    EXPECT_EQ(text(QStringLiteral("itog")), QStringLiteral("860.20"));
    // leaving the reading unchanged recomputes nothing
    logic->leaveReading(0);
    window->refresh();
    EXPECT_EQ(text(QStringLiteral("sum")), QStringLiteral("845.20"));
    EXPECT_FALSE(w<QPushButton>(QStringLiteral("btnEstimate"))->isVisibleTo(window.get()));
    // 10 kWh more by day: the estimate 10 x 5,66 + 845,20 is offered beside the amount and taken by a click
    logic->editReading(0, QStringLiteral("12355,6"));
    logic->leaveReading(0);
    window->refresh();
    EXPECT_EQ(text(QStringLiteral("rasch")), QStringLiteral("901.80"));
    EXPECT_EQ(text(QStringLiteral("sum")), QStringLiteral("845.20"));
    ASSERT_TRUE(w<QPushButton>(QStringLiteral("btnEstimate"))->isVisibleTo(window.get()));
    EXPECT_EQ(w<QPushButton>(QStringLiteral("btnEstimate"))->text(), QStringLiteral("По показаниям: 901.80"));
    w<QPushButton>(QStringLiteral("btnEstimate"))->click();
    EXPECT_EQ(text(QStringLiteral("sum")), QStringLiteral("901.80"));
    EXPECT_FALSE(w<QPushButton>(QStringLiteral("btnEstimate"))->isVisibleTo(window.get()));

    // Only the first lines are compared, in order; the amount update appears twice, before and
    // after the details and parameters.
    const QStringList lines = logLines();
    const QStringList expected = {QStringLiteral("Запрос информации о л/с"),
                                  QStringLiteral("Запрос информации о дополнительных л/с"),
                                  QStringLiteral("Запрос информации о клиенте"),
                                  QStringLiteral("Выполнены 4 запроса к КЛАДРу для формирования адреса"),
                                  QStringLiteral("Обновление групп платежей"),
                                  QStringLiteral("Обновление подгрупп"),
                                  QStringLiteral("Обновление поставщика"),
                                  QStringLiteral("Обновление получателей"),
                                  QStringLiteral("Информация о поставщике"),
                                  QStringLiteral("Обновление суммы"),
                                  QStringLiteral("Обновление реквизитов"),
                                  QStringLiteral("Обновление параметров"),
                                  QStringLiteral("Обновление суммы"),
                                  QStringLiteral("Обновление назначения")};
    EXPECT_EQ(lines.mid(0, expected.size()), expected);
}

TEST_F(ParamsFixture, MultiAccountOpensWithThreeAmountFieldsAndAReadOnlyTotal)
{
    ASSERT_TRUE(openAccount(QStringLiteral("7")));
    const PaymentEdit& e = logic->edit();
    // Row 7 pays three accounts at once, shown in the first three of the ten amount fields; its
    // own barcode number stays empty, while the third account's number appears in that field's
    // label.
    EXPECT_TRUE(e.multiAccount);
    ASSERT_EQ(e.accounts.size(), 3u);
    EXPECT_EQ(e.accounts[2].text(), QStringLiteral("9:770012303"));
    EXPECT_TRUE(e.BARCD_NUM.isEmpty());
    EXPECT_EQ(w<QLabel>(QStringLiteral("lblExp1"))->text(), QStringLiteral("Содержание и ремонт жилья"));
    EXPECT_EQ(w<QLabel>(QStringLiteral("lblExp3"))->text(), QStringLiteral("№ ш/к 770012303"));
    EXPECT_EQ(text(QStringLiteral("exp2")), QStringLiteral("310.00"));
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(w(QStringLiteral("exp%1").arg(n))->isVisibleTo(window.get()), n <= 3) << n;
    }
    QLineEdit* sum = w(QStringLiteral("sum"));
    EXPECT_TRUE(sum->isReadOnly());
    // The read-only amount is the sum of the three fields.
    EXPECT_EQ(sum->text(), QStringLiteral("1926.00"));

    // the capital repair is not paid this time: the total follows the fields
    QLineEdit* exp2 = w(QStringLiteral("exp2"));
    exp2->setFocus();
    exp2->selectAll();
    // Typing alone emits no editingFinished, so it is emitted to run the field's leave handling:
    // 1926,00 - 310,00 = 1616,00, and the field is reformatted as 0.00.
    QTest::keyClicks(exp2, QStringLiteral("0"));
    emit exp2->editingFinished();
    EXPECT_EQ(sum->text(), QStringLiteral("1616.00"));
    EXPECT_EQ(text(QStringLiteral("exp2")), QStringLiteral("0.00"));
    // the provider bears the 0,8 % commission: the payer's total is the amount
    EXPECT_EQ(text(QStringLiteral("itog")), QStringLiteral("1616.00"));
    // 0,8 % of 1616,00 is 12,928, stored as 1293 kopecks and not added to the payer's total.
    EXPECT_EQ(e.providerCommission, Money::fromKopecks(1293));
}

TEST_F(ParamsFixture, ChoosingARegionClearsTheLowerLevelsAndTheAddressId)
{
    // Address row 1 fills the street and house and keeps ADR_ID.
    ASSERT_TRUE(openNew(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Иванов Иван Иванович")));
    EXPECT_EQ(logic->edit().ADR_ID, QStringLiteral("1"));
    EXPECT_EQ(text(QStringLiteral("uli")), QStringLiteral("Баумана ул"));
    EXPECT_EQ(text(QStringLiteral("dom")), QStringLiteral("10"));
    EXPECT_EQ(text(QStringLiteral("fio")), QStringLiteral("Иванов Иван Иванович"));

    // the picker runs the button's real statement and takes the row named
    QString wanted;
    QStringList offered;
    // Stands in for the selection dialog: it opens the button's statement with its parameters,
    // records column 2 of every row in offered, and returns the whole row whose column 2 equals
    // wanted, or nullopt, a cancelled choice, when no row matches.
    window->picker = [&](const QString& sql, const QVariantMap& params) -> std::optional<QStringList> {
        kvp::widgets::ValuePickerLogic picker(db.entry(), sql, params);
        picker.open();
        offered.clear();
        std::optional<QStringList> chosen;
        for (int r = 0; r < picker.model().rows(); ++r) {
            offered << picker.model().text(r, 2);
            if (picker.model().text(r, 2) == wanted) {
                QStringList row;
                for (int c = 0; c < picker.model().columnCount(); ++c)
                    row << picker.model().text(r, c);
                chosen = row;
            }
        }
        return chosen;
    };
    wanted = QStringLiteral("Татарстан");
    w<QPushButton>(QStringLiteral("btn_reg"))->click();
    // A new region empties the city, district, settlement and street, drops ADR_ID and sets the
    // region's code.
    EXPECT_EQ(text(QStringLiteral("reg")), QStringLiteral("Татарстан Респ"));
    for (const char* name : {"gor", "rai", "nas", "uli"}) {
        EXPECT_TRUE(text(QString::fromLatin1(name)).isEmpty()) << name;
    }
    EXPECT_TRUE(logic->edit().ADR_ID.isEmpty());
    EXPECT_EQ(logic->edit().code, QStringLiteral("1600000000000"));

    wanted = QStringLiteral("Высокогорский");
    w<QPushButton>(QStringLiteral("btn_rai"))->click();
    // Only the chosen region's districts are offered, and the chosen district brings its own
    // OKTMO.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Высокогорский"), QStringLiteral("Пестречинский")}));
    EXPECT_EQ(text(QStringLiteral("rai")), QStringLiteral("р-н Высокогорский"));
    EXPECT_EQ(text(QStringLiteral("oktmo")), QStringLiteral("92620000"));
    wanted = QStringLiteral("Высокая Гора");
    w<QPushButton>(QStringLiteral("btn_nas"))->click();
    EXPECT_EQ(text(QStringLiteral("nas")), QStringLiteral("с Высокая Гора"));
    wanted = QStringLiteral("Липовый");
    w<QPushButton>(QStringLiteral("btn_uli"))->click();
    // The street list holds four rows; the street's code and the settlement's OKTMO replace the
    // earlier ones.
    EXPECT_EQ(offered.size(), 4);
    EXPECT_EQ(text(QStringLiteral("uli")), QStringLiteral("Липовый пер"));
    EXPECT_EQ(logic->edit().code, QStringLiteral("16014000001000400"));
    EXPECT_EQ(text(QStringLiteral("oktmo")), QStringLiteral("92620404"));

    // a house typed after the address was found clears it again
    logic->editText(PlainField::Dom, QStringLiteral("7"));
    EXPECT_TRUE(logic->edit().ADR_ID.isEmpty());
}

TEST_F(ParamsFixture, NewPaymentWithoutAnAddressTakesTheDefaultCityAndFindsAServiceByText)
{
    // Without a client or an address, the default city and its code are filled in, and the period
    // is the previous month.
    ASSERT_TRUE(openNew(QString(), QString(), QStringLiteral("Новый Плательщик")));
    EXPECT_EQ(logic->edit().code, QStringLiteral("16000001000000000"));
    EXPECT_EQ(text(QStringLiteral("gor")), QStringLiteral("г Казань"));
    EXPECT_TRUE(text(QStringLiteral("uli")).isEmpty());
    EXPECT_EQ(text(QStringLiteral("mes")), clock.now().date().addMonths(-1).toString(QStringLiteral("MM.yyyy")));
    auto* groups = w<QComboBox>(QStringLiteral("grp"));
    EXPECT_EQ(groups->itemText(0), QStringLiteral("Все группы"));
    EXPECT_EQ(w<QComboBox>(QStringLiteral("subgrp"))->itemText(0), QStringLiteral("Все типы"));
    // No service is selected until the user chooses one.
    EXPECT_EQ(w<QComboBox>(QStringLiteral("srv"))->currentIndex(), -1);
    // commission and blocked services are never offered
    const QStringList services = [&] {
        QStringList s;
        auto* box = w<QComboBox>(QStringLiteral("srv"));
        for (int i = 0; i < box->count(); ++i)
            s << box->itemData(i).toString();
        return s;
    }();
    // The item data are service codes; 140 is offered, while 141 and 000 are left out.
    EXPECT_TRUE(services.contains(QStringLiteral("140")));
    EXPECT_FALSE(services.contains(QStringLiteral("141")));
    EXPECT_FALSE(services.contains(QStringLiteral("000")));

    // "Найти" by the payee's name: service, payee, groups follow the row
    window->picker = [&](const QString& sql, const QVariantMap&) -> std::optional<QStringList> {
        kvp::widgets::ValuePickerLogic picker(db.entry(), sql);
        picker.open();
        picker.setFilter(QStringLiteral("Расчетный"));
        if (picker.model().rows() != 1)
            return std::nullopt;
        QStringList row;
        for (int c = 0; c < picker.model().columnCount(); ++c)
            row << picker.model().text(0, c);
        return row;
    };
    w<QPushButton>(QStringLiteral("btnFind"))->click();
    EXPECT_EQ(logic->edit().KOD_SRV, QStringLiteral("150"));
    EXPECT_EQ(w<QComboBox>(QStringLiteral("payee"))->currentText(), QStringLiteral("ООО «Расчетный центр»"));
    EXPECT_EQ(groups->currentText(), QStringLiteral("Коммунальные платежи"));
    // the amount fields with their defaults make the amount; the other field keeps its default
    EXPECT_EQ(w<QLabel>(QStringLiteral("lblExp1"))->text(), QStringLiteral("Содержание жилья"));
    // exp3 starts with its default 1 and is not part of the amount: 1000,50 + 200 = 1200,50, and
    // the first field is reformatted with a dot and two decimals.
    EXPECT_EQ(text(QStringLiteral("exp3")), QStringLiteral("1"));
    logic->editExtra(0, QStringLiteral("1000,5"));
    logic->editExtra(1, QStringLiteral("200"));
    logic->leaveAmountField();
    window->refresh();
    EXPECT_EQ(text(QStringLiteral("sum")), QStringLiteral("1200.50"));
    EXPECT_EQ(text(QStringLiteral("exp1")), QStringLiteral("1000.50"));
}

TEST_F(ParamsFixture, PurposeTextOfAnOrdinaryAndATaxService)
{
    ASSERT_TRUE(openAccount(QStringLiteral("6")));
    // The purpose text runs: service, account number, each meter's short label with its reading,
    // then the VAT note.
    EXPECT_EQ(text(QStringLiteral("naznach")), QStringLiteral("Платеж Оплата электроэнергии. Номер договора: 5500123. "
                                                            "Д.Электроэ: 12345,6. Н.Электроэ: 6543,2. Без НДС."));
    // a phone and an extra field join it in their places
    logic->editText(PlainField::Phone, QStringLiteral("89173334455"));
    logic->editExtra(0, QStringLiteral("контролером"));
    logic->leaveAmountField();
    // The phone and the reading note go after the account number and before the meters.
    EXPECT_EQ(logic->edit().N_PLAT, QStringLiteral("Платеж Оплата электроэнергии. Номер договора: 5500123. Телефон: "
                                                   "89173334455. Показания сняты: контролером. Д.Электроэ: 12345,6. "
                                                   "Н.Электроэ: 6543,2. Без НДС."));

    // a budget payment: the payee's purpose, the tax panel with its defaults, KBK and OKTMO locked
    ASSERT_TRUE(openNew(QStringLiteral("1"), QStringLiteral("1")));
    chooseService(QStringLiteral("130"));
    EXPECT_EQ(text(QStringLiteral("naznach")), QStringLiteral("Государственная пошлина"));
    EXPECT_TRUE(w<QGroupBox>(QStringLiteral("taxPanel"))->isVisibleTo(window.get()));
    EXPECT_FALSE(w<QGroupBox>(QStringLiteral("standardPanel"))->isVisibleTo(window.get()));
    EXPECT_EQ(text(QStringLiteral("kbk")), QStringLiteral("18210803010011050110"));
    EXPECT_FALSE(w(QStringLiteral("kbk"))->isEnabled());
    EXPECT_EQ(text(QStringLiteral("oktmo")), QStringLiteral("92701000"));
    EXPECT_FALSE(w(QStringLiteral("oktmo"))->isEnabled());
    EXPECT_EQ(text(QStringLiteral("statplat")), QStringLiteral("13"));
    EXPECT_EQ(w<QComboBox>(QStringLiteral("osnplat"))->currentText(), QStringLiteral("0"));
    EXPECT_EQ(w(QStringLiteral("uip"))->maxLength(), 25);
    // 1 %, 30 to 1000 roubles
    logic->editAmount(QStringLiteral("5000"));
    logic->leaveAmountField();
    // 1 % of 5000 is 50,00, inside the 30 to 1000 bounds, so neither bound applies.
    EXPECT_EQ(logic->form().commission.text, QStringLiteral("50.00"));
}

TEST_F(ParamsFixture, PayeeNameWithAClosingBracketAndAPayeeAccount)
{
    // The payee account is inserted as l sch. plus the number just before the closing bracket;
    // with no account, the name comes back unchanged.
    EXPECT_EQ(PaymentParameters::payeeName(QStringLiteral("УФК по РТ (МРИ ФНС № 18)"), QStringLiteral("04111222333")),
              QStringLiteral("УФК по РТ (МРИ ФНС № 18 л сч. 04111222333)"));
    EXPECT_EQ(PaymentParameters::payeeName(QStringLiteral("ООО «Ромашка»"), QString()), QStringLiteral("ООО «Ромашка»"));

    ASSERT_TRUE(openNew(QStringLiteral("1"), QStringLiteral("1")));
    chooseService(QStringLiteral("130"));
    QLineEdit* payeeLs = w(QStringLiteral("payee_ls"));
    payeeLs->setFocus();
    // Each typed digit updates the payee: the full payee name gets the account inside its bracket,
    // and the details text starts with that name.
    QTest::keyClicks(payeeLs, QStringLiteral("04111222333"));
    EXPECT_EQ(logic->payee().PAYEE,
              QStringLiteral("УФК по Республике Татарстан (Межрайонная ИФНС России № 18 по Республике Татарстан "
                             "л сч. 04111222333)"));
    EXPECT_TRUE(w<QPlainTextEdit>(QStringLiteral("details"))
                    ->toPlainText()
                    .startsWith(QStringLiteral("Получатель     : УФК по Республике Татарстан")));

    // without a payee the details come from SERVICE.REK
    sql(QStringLiteral("DELETE FROM ORG_SRV WHERE KOD_SRV = '120'"));
    // REK is a backtick-separated list of name, account, BIK with leading spaces, correspondent
    // account, bank and INN; the details show them reordered, with the INN second and the spaces
    // trimmed.
    sql(QStringLiteral("UPDATE SERVICE SET REK = 'ПАО «Телефон Связь»` 40702810000000000033`  049205999`"
                       "30101810000000000999`ПАО «ДЕМОБАНК»`1655000033' WHERE KOD_SRV = '120'"));
    chooseService(QStringLiteral("120"));
    EXPECT_EQ(w<QPlainTextEdit>(QStringLiteral("details"))->toPlainText(),
              QStringLiteral("Получатель     : ПАО «Телефон Связь»\nИНН получателя : 1655000033\n"
                             "Счет получателя: 40702810000000000033\nБИК            : 049205999\n"
                             "К/сч           : 30101810000000000999\nБанк           : ПАО «ДЕМОБАНК»"));
}

TEST_F(ParamsFixture, KeyRulesOfAccountKbkAndAmount)
{
    ASSERT_TRUE(openNew(QStringLiteral("1"), QStringLiteral("1")));
    // The window must be shown and active for the key clicks and focus checks to work.
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    chooseService(QStringLiteral("100")); // LSSYMB 0123456789
    QLineEdit* ls = w(QStringLiteral("ls"));
    ls->setFocus();
    // LSSYMB lists the allowed account characters, so the letter and the dash are dropped, and
    // NOM_AB follows the field.
    QTest::keyClicks(ls, QStringLiteral("12a-3"));
    EXPECT_EQ(ls->text(), QStringLiteral("123"));
    EXPECT_EQ(logic->edit().NOM_AB, QStringLiteral("123"));
    // An empty allowed set accepts any character.
    EXPECT_TRUE(PaymentParameters::accountAccepts(QLatin1Char('a'), QString()));

    QLineEdit* sum = w(QStringLiteral("sum"));
    sum->setFocus();
    sum->selectAll();
    // The letter is dropped and the comma becomes a dot; Return then moves the focus to the
    // account field.
    QTest::keyClicks(sum, QStringLiteral("12x,5"));
    EXPECT_EQ(sum->text(), QStringLiteral("12.5"));
    QTest::keyClick(sum, Qt::Key_Return);
    EXPECT_TRUE(ls->hasFocus());

    // KBK: digits only, the directory's codes offered while typing, Enter takes the highlighted one
    chooseService(QStringLiteral("130"));
    // Service 130 comes locked to its payee's KBK; clearing the KBK in ORGN and choosing the
    // service again makes the field editable.
    sql(QStringLiteral("UPDATE ORGN SET KBK = NULL WHERE KOD_ORG = '4'"));
    chooseService(QStringLiteral("130"));
    QLineEdit* kbk = w(QStringLiteral("kbk"));
    ASSERT_TRUE(kbk->isEnabled());
    kbk->setFocus();
    // Only digits go in, and the list offers the directory's codes that match what has been typed;
    // one matches 182 here, and Return takes the highlighted code, with its name as the tooltip.
    QTest::keyClicks(kbk, QStringLiteral("18x2"));
    EXPECT_EQ(kbk->text(), QStringLiteral("182"));
    auto* list = w<QListWidget>(QStringLiteral("kbkList"));
    EXPECT_TRUE(list->isVisibleTo(window.get()));
    EXPECT_EQ(list->count(), 1);
    QTest::keyClick(kbk, Qt::Key_Return);
    EXPECT_EQ(kbk->text(), QStringLiteral("18210803010011050110"));
    EXPECT_EQ(logic->edit().KBK, QStringLiteral("18210803010011050110"));
    EXPECT_TRUE(kbk->toolTip().startsWith(QStringLiteral("Государственная пошлина")));
}

TEST_F(ParamsFixture, BarcodeScannedIntoANewPaymentChoosesTheServiceAndFillsTheFields)
{
    ASSERT_TRUE(openNew(QStringLiteral("1"), QStringLiteral("1")));
    // The scripted text answers the scan prompt, whose title is recorded in questions.
    dialogs.texts = {QStringLiteral("165500002200012345001234500125")};
    logic->scanBarcode();
    window->refresh();
    EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("Сканирование штрихкода")});
    // The scanned text selects service 110 and fills the account, amount and period; the rescan
    // button is then shown.
    EXPECT_EQ(logic->edit().KOD_SRV, QStringLiteral("110"));
    EXPECT_EQ(text(QStringLiteral("ls")), QStringLiteral("00012345"));
    EXPECT_EQ(text(QStringLiteral("sum")), QStringLiteral("1234.50"));
    EXPECT_EQ(text(QStringLiteral("mes")), QStringLiteral("0125"));
    EXPECT_TRUE(w<QPushButton>(QStringLiteral("btnScan"))->isVisibleTo(window.get()));

    // the entry window's barcode search remembered the barcode for this account row
    PaymentOpening o;
    o.LS_ID = QStringLiteral("2");
    o.scannedLsId = QStringLiteral("2");
    o.scannedBarcode = QStringLiteral("165500002200012345000500000225");
    ASSERT_TRUE(window->prepare(o));
    EXPECT_EQ(text(QStringLiteral("sum")), QStringLiteral("500.00"));
    EXPECT_EQ(text(QStringLiteral("mes")), QStringLiteral("0225"));
}

TEST_F(ParamsFixture, IdentificationReminderOnceAndTheEmployeeBox)
{
    ASSERT_TRUE(openAccount(QStringLiteral("1"))); // 1,5 %, at least 10 roubles
    EXPECT_EQ(text(QStringLiteral("kom")), QStringLiteral("51.85"));
    logic->editAmount(QStringLiteral("20000"));
    // Leaving the amount twice at 20000 shows the identification reminder only once.
    logic->leaveAmountField();
    logic->leaveAmountField();
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("Необходима идентификация клиента.")});
    window->refresh();
    // Ticking the employee box removes the commission, so the total equals the amount, and marks
    // the box as touched; no new reminder follows.
    w<QCheckBox>(QStringLiteral("sotr"))->click();
    EXPECT_EQ(text(QStringLiteral("kom")), QStringLiteral("0.00"));
    EXPECT_EQ(text(QStringLiteral("itog")), QStringLiteral("20000.00"));
    EXPECT_TRUE(logic->edit().employeeTouched);
    EXPECT_EQ(dialogs.messages.size(), 1);
}

TEST_F(ParamsFixture, ButtonsHandOverToTheLaterSteps)
{
    ASSERT_TRUE(openAccount(QStringLiteral("1")));
    const QString unavailable = QStringLiteral("Функция недоступна в этой версии программы.");
    // Before a store step is set, these three buttons only report that the function is
    // unavailable.
    w<QPushButton>(QStringLiteral("btnPlus"))->click();
    w<QPushButton>(QStringLiteral("btnIdent"))->click();
    w<QPushButton>(QStringLiteral("btnOk"))->click();
    EXPECT_EQ(dialogs.messages, (QStringList{unavailable, unavailable, unavailable}));

    // "Серия  >>" stores and stays open; "OK -->" stores and closes
    StoringDouble storing;
    logic->setStoring(&storing);
    window->show();
    w<QPushButton>(QStringLiteral("btnSeries"))->click();
    EXPECT_EQ(storing.calls, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(logic->edit().closeAfterOk);
    // A failed store keeps the window open; only a successful OK closes it as Accepted, after
    // three store calls in all.
    storing.result = false;
    w<QPushButton>(QStringLiteral("btnOk"))->click();
    EXPECT_TRUE(window->isVisible());
    storing.result = true;
    w<QPushButton>(QStringLiteral("btnOk"))->click();
    EXPECT_EQ(storing.calls, 3);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Accepted);
}

TEST_F(ParamsFixture, CheckAsksTheProviderAndFillsTheAmount)
{
    kvp::test::HttpPeer peer;
    // The peer answers every /check with a CP1251 XML reply carrying code 0, a name and a balance
    // of -450.00.
    peer.server().Get("/check", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(cp1251::encode(QStringLiteral("<r><CODE>0</CODE><MESSAGE>OK</MESSAGE><FIO>Петрова М.С.</FIO>"
                                                      "<ACCOUNT_BALANCE>-450.00</ACCOUNT_BALANCE></r>"))
                            .toStdString(),
                        "text/xml");
    });
    peer.start();
    // Gateway 900 gets the peer's check URL template, and service 120 is routed to it.
    sql(QStringLiteral("INSERT INTO RS (RS_ID, RS_NM, RS_CHECKURL) VALUES (900, 'Шлюз', '") +
        peer.url(QStringLiteral("/check?phone=<<phone>>&account=<<account>>")) + QStringLiteral("')"));
    sql(QStringLiteral("UPDATE SERVICE SET USE_LS = 2, RS_ID = 900 WHERE KOD_SRV = '120'"));
    kvp::net::CurlHttpClient http;
    ProviderGateway gateway(http, log, clock);
    // while the provider is asked the window itself says so, and its buttons wait
    struct Watching : ProviderCheck {
        ProviderCheck& real;
        std::function<void()> during;
        explicit Watching(ProviderCheck& r) : real(r) {}
        GatewayCheckResult check(const GatewaySettings& g, const QString& phone, const QString& account) override
        {
            during();
            return real.check(g, phone, account);
        }
    };
    GatewayProviderCheck gatewayCheck(gateway);
    Watching check(gatewayCheck);
    bool waitShown = false, buttonsDisabled = false;
    check.during = [&] {
        waitShown = w<QLabel>(QStringLiteral("wait"))->isVisibleTo(window.get()) &&
                    w<QLabel>(QStringLiteral("wait"))->text() == QStringLiteral("Ждите ...");
        buttonsDisabled = !w<QPushButton>(QStringLiteral("btnOk"))->isEnabled() && !w<QPushButton>(QStringLiteral("btnCheck"))->isEnabled();
    };
    logic->setProviderCheck(&check);

    // Account row 4 belongs to a service routed to the peer, so its check button is shown.
    ASSERT_TRUE(openAccount(QStringLiteral("4")));
    QPushButton* button = w<QPushButton>(QStringLiteral("btnCheck"));
    ASSERT_TRUE(button->isVisibleTo(window.get()));
    // an online provider's purpose is left to the provider
    EXPECT_FALSE(w(QStringLiteral("naznach"))->isVisibleTo(window.get()));
    logic->editAmount(QStringLiteral("1"));
    // The click sends the row's phone, shows the provider's name and debt, and replaces the typed
    // 1 with 450.00 taken from the negative balance.
    button->click();
    EXPECT_EQ(peer.lastRequest().params["phone"], "88432223344");
    EXPECT_EQ(w<QLabel>(QStringLiteral("checkStatus"))->text(), QStringLiteral("ФИО абонента: Петрова М.С.\n\rДолг : 450,00 руб."));
    EXPECT_EQ(text(QStringLiteral("sum")), QStringLiteral("450.00"));
    EXPECT_EQ(text(QStringLiteral("itog")), QStringLiteral("450.00"));
    EXPECT_TRUE(waitShown);
    EXPECT_TRUE(buttonsDisabled);
    // Once the answer arrives, the wait label hides and the buttons are enabled again.
    EXPECT_FALSE(w<QLabel>(QStringLiteral("wait"))->isVisibleTo(window.get()));
    EXPECT_TRUE(w<QPushButton>(QStringLiteral("btnOk"))->isEnabled());
}
