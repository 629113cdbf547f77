// The main window's payment list: statements and role rules, totals, filter, search, cancellation, the
// list windows and the password change, on a real database; the grid offscreen.
#include "shell/filter_window.h"
#include "widgets/grid_search.h"
#include "widgets/change_rights.h"
#include "widgets/list_window_logic.h"
#include "base/command_registry.h"
#include "shell/main_window.h"
#include "shell/password_change.h"
#include "shell/payment_cancellation.h"
#include "shell/payment_filter.h"
#include "shell/payment_list.h"
#include "payment/payment_correction.h"
#include "shell/payment_totals.h"
#include "shell/payments_controller.h"
#include "widgets/search_window.h"
#include "workstation_fixture.h"
#include "db/field_check.h"
#include "util/md5.h"
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QRegularExpression>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QDateEdit>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace kvp::db;

using namespace kvp::shell;
using namespace kvp::widgets;
using namespace kvp::base;
using namespace kvp::util;

namespace {
// The register, pinpad and gateway of a cancellation, recording what was asked.
struct TestDevices : CancellationDevices {
    // Each device call appends its name, with its argument where it has one, so a test can compare
    // the exact order of the steps a cancellation took, or see that none was taken.
    QStringList calls;
    // Nonzero makes print_receipt fail: it returns this value and sets the out code to 10. Zero
    // lets printing succeed with code 0.
    int printError = 0;
    // Returned by pinpad_cancel unchanged. The card test leaves it at 0 and expects a deletion;
    // the refusal case sets 2 and expects the cancellation to stop before any return receipt.
    int pinpadResult = 0;
    // Written to the caller's new transaction id. The card test sets 41 to match the ACQUIRING row
    // whose CHEQUE lines are then printed through print_text.
    qint64 pinpadNewId = 0;
    // Keeps the last receipt and its extra lines, so the card test can check the reason and the
    // cancellation message that would have gone to the register.
    ReceiptData printed;
    QStringList printedExtra;
    int fr_connect() override { calls << "fr_connect"; return 0; }
    void fr_disconnect() override { calls << "fr_disconnect"; }
    // Records the receipt before reporting the result, so even a failed print leaves what was
    // asked for inspection.
    int print_receipt(const ReceiptData& r, const QStringList& extra, int& code) override
    {
        calls << "print_receipt";
        printed = r;
        printedExtra = extra;
        code = printError ? 10 : 0;
        return printError;
    }
    int print_text(const QStringList& lines) override { calls << "print_text " + lines.join('|'); return 0; }
    // Logs the card transaction id it was given, so a test can see which transaction the
    // cancellation sent to the pinpad.
    int pinpad_cancel(qint64 id, qint64* newId) override
    {
        calls << QStringLiteral("pinpad_cancel %1").arg(id);
        *newId = pinpadNewId;
        return pinpadResult;
    }
    // Returns a default ProviderDeletion. The unreachable-gateway case expects the cancellation to
    // fail right after this call, while central_delete here always reports success.
    ProviderDeletion provider_delete(const QString& url) override { calls << "provider_delete " + url; return {}; }
    bool central_delete(const QString& uid) override { calls << "central_delete " + uid; return true; }
};

// The demo database with two cashiers' shifts and payments: the cashier "2" (Смирнова) has an open
// shift S1 today and an earlier closed one S3 today, the cashier "3" (Петрова) an open shift S2 today.
struct ListFixture : CoreFixture {
    // Every date in these tests is an offset from the fixture clock's day: today, yesterday, or 30
    // days back.
    QDate today = clock.today();
    // Attaches the demo database and adds a second cashier "3" in the same PODR and role. It opens
    // S1 and S2 and closes S3, points each cashier's OPERATOR row at her open shift, and signs in
    // as cashier "2" with role "2".
    ListFixture()
    {
        db.attach(dbPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        // Cashier "3" gets role "2" like cashier "2", so both fall under the same role rules in
        // the list and totals tests.
        sql("INSERT INTO OPERATOR (OPER_NOM, OPER, PASS, PODR, USRROL) VALUES ('3', 'Петрова А.И.', '', '0101', '2')");
        shift("S1", "2", today, true);
        shift("S2", "3", today, true);
        shift("S3", "2", today, false);
        // OPERATOR.SMENA_NOM names each cashier's working shift. The closed S3 is never named
        // there, so only S1 and S2 count as open.
        sql("UPDATE OPERATOR SET SMENA_NOM='S1' WHERE OPER_NOM='2'");
        sql("UPDATE OPERATOR SET SMENA_NOM='S2' WHERE OPER_NOM='3'");
        // The signed-in cashier. Role "2" limits lists and totals to her own rows, while the tests
        // switch to role "0" to see every cashier.
        ws.cur_oper_nom = "2";
        ws.cur_oper_name = "Смирнова Е.А.";
        ws.cur_role = "2";
        ws.cur_podr = "0101";
    }
    // Inserts a shift opened at 09:00 on d. An open shift has a NULL CLS_DAT, and a closed one is
    // closed on its opening day.
    void shift(const char* nom, const char* oper, const QDate& d, bool open)
    {
        sql(QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM, CLS_DAT) VALUES "
                           "(:N, :O, '0101', :D, '09:00:00', :C)"),
            {{"N", nom}, {"O", oper}, {"D", d}, {"C", open ? QVariant() : QVariant(d)}});
    }
    // A payment with its commission row (uid + "K") under the service's commission service.
    void pay(const QString& uid, const char* oper, const char* smena, const QString& sum, const QDate& d,
             const char* srv = "100", const char* com = "101", const QString& ndoc = QString(),
             const QVariant& acq = QVariant(), const QString& comment = QString())
    {
        // One statement stores both rows. For pay("501", ..., "100") it writes 501 with amount
        // 100, service 100 and COM_UID 501K, then 501K with amount 10 under service 101 and a NULL
        // COM_UID. Both rows share NDOC, FR_UID "FR501" and ACQ_ID.
        const QString q = QStringLiteral(
            "INSERT INTO PAYMENTS (UID, NDOC, SUM_PRIH, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, COM_UID, "
            "FR_UID, ACQ_ID, FIO, PMNT_CM) VALUES (:U, :N, :S, :D, '10:00:00', :O, :SM, '0101', :K, :C, :F, :A, :FIO, :CM)");
        sql(q, {{"U", uid}, {"N", ndoc}, {"S", sum}, {"D", d}, {"O", oper}, {"SM", smena}, {"K", srv}, {"C", uid + "K"},
                {"F", "FR" + uid}, {"A", acq}, {"FIO", "Иванов И.И."}, {"CM", comment}});
        // The commission row is always 10 roubles, so a payment of 100 totals 110 with its
        // commission, as the cancellation question shows.
        sql(q, {{"U", uid + "K"}, {"N", ndoc}, {"S", "10"}, {"D", d}, {"O", oper}, {"SM", smena}, {"K", com},
                {"C", QVariant()}, {"F", "FR" + uid}, {"A", acq}, {"FIO", "Иванов И.И."}, {"CM", QVariant()}});
    }
    // Counts PAYMENTS rows under a raw WHERE fragment. The tests pass only literal conditions.
    int count(const QString& where) { return value("SELECT COUNT(*) FROM PAYMENTS WHERE " + where).toInt(); }
};

// Keeps row order, so each comparison checks both which payments were listed and in what order.
QStringList uids(const std::vector<PaymentRow>& rows)
{
    QStringList l;
    for (const auto& r : rows)
        l << r.uid;
    return l;
}
// The display texts of the shift picker's entries, starting with the all-shifts entry.
QStringList texts(const std::vector<ShiftEntry>& e)
{
    QStringList l;
    for (const auto& s : e)
        l << s.text;
    return l;
}
} // namespace

TEST(PaymentList, CashierSeesOnlyHerShiftsAndPaymentsAndNeverCommissionRows)
{
    ListFixture f;
    f.pay("501", "2", "S1", "100", f.today);
    f.pay("502", "3", "S2", "200", f.today);
    f.pay("503", "2", "S3", "300", f.today);
    // 504 is yesterday's payment, so it must never appear in a list of today.
    f.pay("504", "2", "S1", "400", f.today.addDays(-1));
    PaymentList list(f.ws, f.db);
    // The day both sm_list and show_pmnts read. The tests change it to see which selections ignore
    // it.
    list.day = f.today;

    // Role "2" sees only her own shifts of the day, the closed S3 included, each shown as "(PODR)
    // name №shift" after the all-shifts entry.
    EXPECT_EQ(texts(list.sm_list()), QStringList({"Все смены", "(0101) Смирнова Е.А. №S1", "(0101) Смирнова Е.А. №S3"}));
    // With all shifts selected she gets 501 and 503. The commission rows 501K and 503K are never
    // listed, and neither is the other cashier's 502.
    EXPECT_EQ(uids(list.show_pmnts()), QStringList({"501", "503"}));
    list.smena_nom = "S3";
    EXPECT_EQ(uids(list.show_pmnts()), QStringList({"503"}));

    // Role "0" sees every cashier's shifts, listed by cashier name and then shift number in the
    // expected list.
    f.ws.cur_role = "0";
    // "%" is the all-shifts selection, so every shift of the day matches it.
    list.smena_nom = "%";
    EXPECT_EQ(texts(list.sm_list()),
              QStringList({"Все смены", "(0101) Петрова А.И. №S2", "(0101) Смирнова Е.А. №S1", "(0101) Смирнова Е.А. №S3"}));
    EXPECT_EQ(uids(list.show_pmnts()), QStringList({"501", "502", "503"}));
    // rows() keeps what the last show_pmnts read, so index 1 is 502 of cashier "3".
    const PaymentRow& r = list.rows()[1];
    // prim is the service's name joined from SERVICE for service 100 of the demo database.
    EXPECT_EQ(r.prim, "ЖКХ Управдом");
    // sum is the payment's own amount, 200, without its 10-rouble commission row.
    EXPECT_EQ(r.sum, Money::fromRoubles(200));
    EXPECT_EQ(r.oper, "Петрова А.И.");

    // "Платежи текущей смены": each cashier's open shift of the day
    list.current_shift = true;
    // With current_shift set, only the payments of each cashier's open shift are listed: S1 and S2
    // but not the closed S3. Role "2" narrows this to her own S1.
    EXPECT_EQ(uids(list.show_pmnts()), QStringList({"501", "502"}));
    f.ws.cur_role = "2";
    EXPECT_EQ(uids(list.show_pmnts()), QStringList({"501"}));

    // sorting by a column's field
    f.ws.cur_role = "0";
    list.current_shift = false;
    // list_order holds a grid field name, which the list turns into its ORDER BY.
    list.list_order = "PAYMENTS.SUM_PRIH";
    // Lowering 503 to 5 makes it first in ascending order: 5, 100, 200.
    f.sql("UPDATE PAYMENTS SET SUM_PRIH=5 WHERE UID='503'");
    EXPECT_EQ(uids(list.show_pmnts()), QStringList({"503", "501", "502"}));
    // A value that is not one of the grid's fields does not change the order: the rows come back
    // in UID order.
    list.list_order = "1;DROP TABLE PAYMENTS"; // only the grid's own fields sort
    EXPECT_EQ(uids(list.show_pmnts()), QStringList({"501", "502", "503"}));
}

TEST(PaymentList, FilterValuesAreBoundAndTheReceiptNumberAloneListsEveryDay)
{
    ListFixture f;
    f.ws.cur_role = "0";
    f.pay("601", "2", "S1", "100", f.today, "100", "101", "77");
    f.pay("602", "2", "S1", "100", f.today.addDays(-30), "100", "101", "77");
    f.pay("603", "2", "S1", "100", f.today, "100", "101", "78");
    PaymentList list(f.ws, f.db);
    // The day is five days back on purpose: a receipt number alone lists 601 of today and 602 of
    // 30 days ago, whatever day is picked.
    list.day = f.today.addDays(-5);

    PaymentFilter filter;
    filter.clear(f.today);
    filter.ndoc = "77";
    QString error;
    // build writes a SQL fragment with a named parameter into list_filter. The value is bound,
    // never spliced into the text, as the fragment below shows.
    ASSERT_TRUE(filter.build(&list.list_filter, &error));
    EXPECT_EQ(list.list_filter.sql, " AND PAYMENTS.NDOC = :F_NDOC");
    EXPECT_EQ(uids(list.show_pmnts()), QStringList({"601", "602"}));

    // Each case starts from a cleared filter and sets only a few fields, then names the UIDs the
    // list must show.
    struct Case {
        const char* name;
        std::function<void(PaymentFilter&)> set;
        QStringList expected;
    } cases[] = {
        {"a quote in the name is a value", [](PaymentFilter& p) { p.fio = "O'Brien' OR ''='"; }, {}},
        {"payer", [](PaymentFilter& p) { p.fio = "Иванов И.И."; p.ndoc = "78"; }, {"603"}},
        {"amount from only", [](PaymentFilter& p) { p.by_sum = true; p.sum_from = "99,5"; }, {"601", "602", "603"}},
        {"amount range", [](PaymentFilter& p) { p.by_sum = true; p.sum_from = "0"; p.sum_to = "99.99"; }, {}},
        {"payment days", [&](PaymentFilter& p) { p.by_date = true; p.date_from = f.today.addDays(-31); p.date_to = f.today.addDays(-1); }, {"602"}},
        {"service", [](PaymentFilter& p) { p.kod_srv = "110"; }, {}},
    };
    // A quoted name matches nothing because it is bound as a value. "99,5" is read with a comma
    // and every 100 passes. The range 0 to 99.99 excludes all. The day range -31..-1 finds only
    // 602 despite list.day. Service 110 has no payments here.
    for (const Case& c : cases) {
        PaymentFilter p;
        p.clear(f.today);
        c.set(p);
        ASSERT_TRUE(p.build(&list.list_filter, &error)) << c.name;
        EXPECT_EQ(uids(list.show_pmnts()), c.expected) << c.name;
    }
    // A non-numeric amount makes build fail with the message checked below, before any query runs.
    PaymentFilter bad;
    bad.by_sum = true;
    bad.sum_from = "сто";
    EXPECT_FALSE(bad.build(&list.list_filter, &error));
    EXPECT_EQ(error, "Сумма указана неверно.");
    // what the columns cannot hold is refused before the query, naming the field; the engine's own
    // errors for such values (had they got through) are told in Russian too
    struct Refused {
        std::function<void(PaymentFilter&)> set;
        const char* error;
    } refused[] = {
        {[](PaymentFilter& p) { p.fio = "Иванов 😀"; }, "Недопустимые символы в поле \"ФИО плательщика\"."},
        {[](PaymentFilter& p) { p.ndoc = QString(31, '7'); }, "Слишком длинное значение в поле \"№ квитанции\" (не более 30 символов)."},
        {[](PaymentFilter& p) { p.kod_srv = "中"; }, "Недопустимые символы в поле \"Поставщик\"."},
    };
    // An emoji and a CJK character fall outside the stored character set, and 31 digits exceed the
    // 30-character receipt number.
    for (const Refused& r : refused) {
        PaymentFilter p;
        r.set(p);
        EXPECT_FALSE(p.build(&list.list_filter, &error));
        EXPECT_EQ(error, r.error);
    }
    // These statements go to the engine directly, past the filter. DbError::userText turns the
    // engine's character-set and overflow errors into Russian text, while message() keeps the raw
    // text for the failure output.
    for (const auto& [sql, russian] : std::vector<std::pair<QString, QString>>{
             {"UPDATE PAYMENTS SET FIO = :V WHERE UID = '601'", "Введены символы, которые нельзя сохранить в базе данных."},
             {"UPDATE PAYMENTS SET NDOC = :V WHERE UID = '601'", "Слишком длинное значение: оно не помещается в поле базы данных."}}) {
        try {
            Query q(f.db.main(), sql);
            // The FIO statement gets an emoji and the NDOC statement 40 digits, both values the
            // columns cannot hold.
            q.setParam("V", sql.contains("FIO") ? QString("Иванов 😀") : QString(40, '7'));
            q.execute();
            // Reached only if the engine stored the value.
            ADD_FAILURE() << "stored";
        } catch (const DbError& e) {
            EXPECT_EQ(e.userText(), russian) << e.message().toStdString();
        }
        // Rolls back after the failed statement, so the next one starts a new transaction.
        f.db.main().rollback();
    }

    // an empty filter restores the day and shift selection
    PaymentFilter empty;
    // A filter with no field set builds to an empty list_filter, and the list goes back to its day
    // and shift selection.
    ASSERT_TRUE(empty.build(&list.list_filter, &error));
    EXPECT_TRUE(list.list_filter.empty());
    list.day = f.today;
    // Back on today the list shows 601 and 603. 602 belongs to 30 days ago and only the
    // receipt-number filter reached it.
    EXPECT_EQ(uids(list.show_pmnts()), QStringList({"601", "603"}));
}

TEST(PaymentList, TotalsCountPaymentsAndThePayersCommission)
{
    ListFixture f;
    f.pay("701", "2", "S1", "100", f.today);               // commission 101 paid by the payer: counted in the sum
    f.pay("702", "2", "S1", "50.50", f.today, "110", "111"); // 111 is paid by the provider (DEBET): not counted
    f.pay("703", "3", "S2", "1000", f.today);
    PaymentList list(f.ws, f.db);
    list.day = f.today;
    // The totals follow the list's state: its day, shift, current-shift box and the cashier's
    // role.
    PaymentTotals totals(list, f.db);
    // Role "2" counts cashier "2" only: 701 and 702 make 2 payments of 150.50. The sum of 160.50
    // adds only 701's payer-paid commission of 10.
    const PaymentTotals::Totals t = totals.totals();
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(t.sum.text(), "160.50");
    EXPECT_EQ(t.payments.text(), "150.50");
    // the commission counted in the sum is named: the list shows only the payments
    EXPECT_EQ(PaymentTotals::messageText(t, 1, Money()),
              "Количество платежей: 2\nНа сумму: 150.50 руб.\nКомиссия: 10.00 руб.\nВсего принято: 160.50 руб.");
    EXPECT_EQ(PaymentTotals::messageText(t, 2, Money::fromKopecks(15050)), "Выделено записей: 2 из 2\nНа сумму: 150.50 руб.");
}

// The status bar's figures of the working shift: its payments only, whatever their days.
TEST(PaymentList, ShiftStatusFromTheRunningTotals)
{
    ListFixture f;
    f.pay("721", "2", "S1", "8000.50", f.today.addDays(-1));
    f.pay("722", "2", "S1", "325.28", f.today);
    f.pay("723", "2", "S3", "5", f.today);
    // ofShift counts S1 whatever the payments' days: 8000.50 yesterday plus 325.28 today make
    // 8325.78, and S3's 5 is left out. Commission rows do not add to the count.
    const PaymentTotals::Totals t = PaymentTotals::ofShift(f.db, "S1");
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(t.payments.text(), "8325.78");
    // The status text groups thousands with a space and uses a decimal comma, unlike Money::text
    // with its point.
    EXPECT_EQ(PaymentTotals::shiftStatusText("S1", t), "Смена №S1 · платежей: 2 · на сумму 8 325,78");
    // A shift with no payments still shows its number, with a count of 0 and 0,00.
    EXPECT_EQ(PaymentTotals::shiftStatusText("S9", PaymentTotals::ofShift(f.db, "S9")), "Смена №S9 · платежей: 0 · на сумму 0,00");
    PaymentTotals::Totals big;
    big.count = 1;
    // 123456750 kopecks is 1 234 567,50 roubles, which shows the two thousands separators.
    big.payments = Money::fromKopecks(123456750);
    EXPECT_EQ(PaymentTotals::shiftStatusText("1", big), "Смена №1 · платежей: 1 · на сумму 1 234 567,50");
    // An empty shift number means no shift is open.
    EXPECT_EQ(PaymentTotals::shiftStatusText(QString(), t), "Смена закрыта");
}

TEST(PaymentList, TotalsOfTheOpenShiftTakeItWholePastMidnight)
{
    ListFixture f;
    // S1 opened yesterday and continued today; the provider pays the commission (111), so it is not counted
    f.sql("UPDATE SMENA SET OPN_DAT=:D WHERE SMENA_NOM='S1'", {{"D", f.today.addDays(-1)}});
    f.pay("711", "2", "S1", "110", f.today.addDays(-1), "110", "111");
    f.pay("712", "2", "S1", "60", f.today, "110", "111");
    f.pay("713", "2", "S3", "5", f.today, "110", "111");
    PaymentList list(f.ws, f.db);
    list.day = f.today;
    list.current_shift = true;
    PaymentTotals totals(list, f.db);
    // Both the running totals and the sums from the payment rows take S1 whole: 110 of yesterday
    // plus 60 of today is 170. The provider-paid commissions and the closed S3 are left out.
    for (const PaymentTotals::Totals& t : {totals.totals(), totals.fromPayments()}) {
        EXPECT_EQ(t.count, 2);
        EXPECT_EQ(t.sum.text(), "170.00");
    }
    EXPECT_EQ(totals.message(0, Money()),
              "Количество платежей: 2\nНа сумму: 170.00 руб.\nКомиссия: 0.00 руб.\nВсего принято: 170.00 руб.");
    // the list itself keeps to the day
    EXPECT_EQ(uids(list.show_pmnts()), QStringList({"712"}));
    // without the box: the day and shift
    list.current_shift = false;
    // Without the box it is today's shifts of cashier "2": 712 and 713, which is 60 + 5 = 65.00.
    EXPECT_EQ(totals.totals().count, 2); // 712 and 713
    EXPECT_EQ(totals.totals().sum.text(), "65.00");
}

// Every order the grid offers is read from an index and can open at any row's place: the rows before the
// place and from it on are the whole list in the order the database's ORDER BY gives (ties by UID).
TEST(PaymentList, EveryOrderOpensAtTheCurrentRowsPlace)
{
    ListFixture f;
    // Each service is paired with its commission service, so every payment gets a commission row
    // that the lists must skip.
    const char* services[][2] = {{"100", "101"}, {"110", "111"}, {"120", "121"}};
    const char* names[] = {"Сидоров", "Авдеев", "Яковлев"};
    // The times repeat, so ties in TIM are broken by UID.
    const char* times[] = {"10:00:00", "09:15:00", "12:30:00", "09:15:00", "11:00:00"};
    // Thirty payments: each i divisible by 3 goes to cashier "3" in S2, the rest to cashier "2" in
    // S1. Amounts run 10 to 16, and every fourth FIO is NULL, so ordering over NULLs is covered
    // too.
    for (int i = 0; i < 30; ++i) {
        const QString uid = QString::number(900 + i);
        f.pay(uid, i % 3 ? "2" : "3", i % 3 ? "S1" : "S2", QString::number(10 + i % 7), f.today, services[i % 3][0],
              services[i % 3][1]);
        f.sql("UPDATE PAYMENTS SET TIM=:T, FIO=:F WHERE UID=:U",
              {{"T", times[i % 5]}, {"F", i % 4 == 0 ? QVariant() : QVariant(names[i % 3])}, {"U", uid}});
    }
    // A payment of yesterday, which must appear under no order.
    f.pay("899", "2", "S1", "1", f.today.addDays(-1)); // another day
    // The grid field to order by, and the ORDER BY of a reference query that defines the expected
    // sequence, ties broken by UID.
    struct Order {
        const char* field;
        const char* sql;
    } orders[] = {{"PAYMENTS.UID", "P.UID"},          {"PAYMENTS.DAT", "P.DAT, P.UID"},
                  {"PAYMENTS.TIM", "P.TIM, P.UID"},   {"PAYMENTS.SUM_PRIH", "P.SUM_PRIH, P.UID"},
                  {"PAYMENTS.FIO", "P.FIO, P.UID"},   {"SERVICE.PRIM", "S.PRIM, S.KOD_SRV, P.UID"},
                  {"OPERATOR.OPER", "O.OPER, O.OPER_NOM, P.UID"}};
    PaymentList list(f.ws, f.db);
    list.day = f.today;
    // Role "2" limits the reference query to cashier "2" through LIKE '2'. Role "0" uses '%'.
    for (const char* role : {"0", "2"}) {
        f.ws.cur_role = role;
        for (const Order& o : orders) {
            SCOPED_TRACE(std::string(role) + " " + o.field);
            QStringList expected;
            // The reference: today's payments without commission rows (IS_K '0'), joined to the
            // service and operator as the grid's name columns need.
            Query q(f.db.main(), QStringLiteral("SELECT P.UID FROM PAYMENTS P JOIN SERVICE S ON S.KOD_SRV = P.KOD_SRV "
                                                "JOIN OPERATOR O ON O.OPER_NOM = P.OPER_NOM WHERE P.DAT = :D AND "
                                                "S.IS_K = '0' AND P.OPER_NOM LIKE :O ORDER BY ") + o.sql);
            q.setParam("D", f.today);
            q.setParam("O", QString(role) == "2" ? "2" : "%");
            for (q.open(); !q.eof(); q.next())
                expected << q.text(0);
            q.close();
            // Commits to end the reference query's transaction before the list reads through the
            // same connection.
            f.db.main().commit();
            list.list_order = o.field;
            // Every order the grid offers must be served by the database, which is what lets the
            // list read in parts and open at a row.
            ASSERT_TRUE(list.orderedByDatabase());
            const std::vector<PaymentRow> all = list.show_pmnts();
            ASSERT_EQ(uids(all), expected);
            // Opens at the first, second, tenth and last row.
            for (int k : {0, 1, 9, static_cast<int>(all.size()) - 1}) {
                // a stored row: it opens the part from the place on
                list.open_pmnts_at(all[static_cast<size_t>(k)]);
                // Reading 3 rows and then the rest shows that consecutive parts join with no gap
                // or repeat.
                QStringList before = uids(list.fetchBefore(1000)), after = uids(list.fetch(3));
                after += uids(list.fetch(1000));
                EXPECT_TRUE(list.atEnd());
                EXPECT_EQ(before, expected.mid(0, k)) << k;
                EXPECT_EQ(after, expected.mid(k)) << k;
                // a row gone from the database (cancelled): the list opens at the row after its place
                PaymentRow gone = all[static_cast<size_t>(k)];
                // The appended "5" gives a UID no row has. It sorts just after the original, with
                // the same other keys, so its place is right after the original row.
                gone.uid += "5";
                list.open_pmnts_at(gone);
                // The original row now lies before that place: k + 1 rows above and the rest from
                // k + 1 on.
                EXPECT_EQ(uids(list.fetchBefore(1000)), expected.mid(0, k + 1)) << k;
                EXPECT_EQ(uids(list.fetch(1000)), expected.mid(k + 1)) << k;
            }
        }
    }
}

TEST(PaymentList, RunningTotalsFollowEveryChangeOfThePayments)
{
    ListFixture f;
    PaymentList list(f.ws, f.db);
    list.day = f.today;
    // totals() gives the running totals and fromPayments() sums the payment rows. Each step must
    // leave the two equal in every list state.
    PaymentTotals totals(list, f.db);
    // every list state the totals serve: both roles, all shifts, one shift, the open shifts
    struct State {
        const char* role;
        const char* smena;
        bool current;
    } states[] = {{"0", "%", false}, {"2", "%", false}, {"0", "S3", false}, {"0", "%", true}, {"2", "%", true}};
    // Checks both totals in each state after a step. The step name and state are reported on a
    // mismatch.
    auto agree = [&](const char* step) {
        for (const State& s : states) {
            f.ws.cur_role = s.role;
            list.smena_nom = s.smena;
            list.current_shift = s.current;
            const PaymentTotals::Totals running = totals.totals();
            const PaymentTotals::Totals rows = totals.fromPayments();
            EXPECT_EQ(running.count, rows.count) << step << " role " << s.role << " " << s.smena << " " << s.current;
            EXPECT_EQ(running.sum, rows.sum) << step << " role " << s.role << " " << s.smena << " " << s.current;
            // Commits between states so each read starts with a fresh view of the data.
            f.db.main().commit();
        }
    };
    // Each step changes the payments in a way the running totals must follow.
    struct Step {
        const char* name;
        std::function<void()> run;
    } steps[] = {
        {"payments of two cashiers", [&] {
             f.pay("801", "2", "S1", "100", f.today);
             f.pay("802", "2", "S1", "50.50", f.today, "110", "111");
             f.pay("803", "3", "S2", "1000", f.today);
             f.pay("804", "2", "S3", "7.25", f.today);
             // Yesterday's payment, which only the current-shift state takes in.
             f.pay("805", "2", "S1", "300", f.today.addDays(-1));
         }},
        {"a payment without an amount or a shift", [&] {
             // A payment with a NULL amount, and a commission row with no shift. Neither may be
             // counted, and the final count leaves out such rows.
             f.pay("806", "2", "S1", "1", f.today);
             f.sql("UPDATE PAYMENTS SET SUM_PRIH=NULL WHERE UID='806'");
             f.sql("UPDATE PAYMENTS SET SMENA_NOM=NULL WHERE UID='806K'");
         }},
        {"a cancelled payment", [&] { f.sql("DELETE FROM PAYMENTS WHERE UID='801' OR UID='801K'"); }},
        {"a collection moves payments to a new shift", [&] {
             // A collection: S4 opens, S1 closes today, S1's payments move to S4, and cashier "2"
             // works in S4.
             f.shift("S4", "2", f.today, true);
             f.sql("UPDATE SMENA SET CLS_DAT=:D WHERE SMENA_NOM='S1'", {{"D", f.today}});
             f.sql("UPDATE PAYMENTS SET SMENA_NOM='S4' WHERE SMENA_NOM='S1'");
             f.sql("UPDATE OPERATOR SET SMENA_NOM='S4' WHERE OPER_NOM='2'");
         }},
        {"amount, service and day corrected", [&] {
             // Each update changes something the lists or totals depend on: an amount, the service
             // of a commission row, and a payment's day. The FIO change touches none of the
             // totals.
             f.sql("UPDATE PAYMENTS SET SUM_PRIH=99.99 WHERE UID='802'");
             f.sql("UPDATE PAYMENTS SET KOD_SRV='100' WHERE UID='802K'");
             f.sql("UPDATE PAYMENTS SET DAT=:D WHERE UID='805'", {{"D", f.today}});
             f.sql("UPDATE PAYMENTS SET FIO='Петров П.П.' WHERE UID='803'");
         }},
        {"a replicated row written again unchanged and a new one", [&] {
             // 803 is written again with its amount, day, cashier, shift and service as they were.
             // 807 is a new payment of cashier "3".
             f.sql("UPDATE OR INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, OPER_NOM, SMENA_NOM, KOD_SRV) "
                   "VALUES ('803', 1000, :D, '3', 'S2', '100') MATCHING (UID)", {{"D", f.today}});
             f.sql("UPDATE OR INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, OPER_NOM, SMENA_NOM, KOD_SRV) "
                   "VALUES ('807', 12, :D, '3', 'S2', '120') MATCHING (UID)", {{"D", f.today}});
         }},
        {"merged", [&] { EXPECT_TRUE(PaymentTotals::mergeRunningTotals(f.db, f.today)); }},
    };
    for (const Step& s : steps) {
        s.run();
        agree(s.name);
    }
    // one row per key of the day is left after the merge
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM PMNT_TOTALS WHERE DAT = :D", {{"D", f.today}}).toInt(),
              f.value("SELECT COUNT(*) FROM (SELECT DISTINCT OPER_NOM, SMENA_NOM, KOD_SRV FROM PAYMENTS WHERE DAT = :D "
                      "AND SUM_PRIH IS NOT NULL AND SMENA_NOM IS NOT NULL)", {{"D", f.today}}).toInt());
}

TEST(PaymentList, RunningTotalsLetConcurrentPaymentsThroughAndAMergeKeepsUncommittedOnes)
{
    ListFixture f;
    f.ws.cur_role = "0";
    // 901 is stored and committed by the fixture: 100 plus its payer-paid commission of 10.
    f.pay("901", "2", "S1", "100", f.today);
    const QString insert = "INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, OPER_NOM, SMENA_NOM, KOD_SRV) "
                           "VALUES (:U, :S, :D, '2', 'S1', '100')";
    // two open transactions store payments of the same cashier, shift and service: neither waits
    Query a(f.db.entry(), insert);
    a.setParam("U", "902");
    a.setParam("S", "20");
    a.setParam("D", f.today);
    a.execute();
    // A second connection stores a payment with the same cashier, shift and service. It must go
    // through without a lock-conflict error.
    Database other;
    other.attach(f.dbPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    Query b(other.main(), insert);
    b.setParam("U", "903");
    b.setParam("S", "30");
    b.setParam("D", f.today);
    EXPECT_NO_THROW(b.execute());
    other.main().commit();

    // a merge while the first is still open leaves its payment out and lets it commit afterwards
    EXPECT_TRUE(PaymentTotals::mergeRunningTotals(f.db, f.today));
    PaymentList list(f.ws, f.db);
    list.day = f.today;
    PaymentTotals totals(list, f.db);
    EXPECT_EQ(totals.totals().sum.text(), "140.00");
    // Commits main first so its next read sees entry's commit of 902: 140 + 20 = 160.00.
    f.db.main().commit();
    f.db.entry().commit();
    EXPECT_EQ(totals.totals().sum.text(), "160.00");
    EXPECT_EQ(totals.totals(), totals.fromPayments());
    f.db.main().commit();
    // Detaches the second connection, which its own Database object opened.
    other.detach();
}

TEST(PaymentList, ALongDayIsReadInPartsInUidOrderAndTheCurrentRowStays)
{
    ListFixture f;
    f.ws.cur_role = "0";
    // 260 payments stored out of UID order, with their commission rows and another day's payments
    {
        Query q(f.db.main(), "INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, OPER_NOM, SMENA_NOM, KOD_SRV, COM_UID) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < 260; ++i) {
            // 7919 shares no factor with 260, so i*7919 mod 260 takes each value 0..259 once: UIDs
            // 100000..100259 are stored out of order. For i = 1 that is 119, UID 100119.
            const QString uid = QString::number(100000 + (i * 7919) % 260);
            for (const QString& u : {uid, uid + "K"}) {
                // The payment row is 1 rouble under service 100 and points at its commission. The
                // commission row is 10 under 101. Odd i go to cashier "2" in S1, even i to "3" in
                // S2.
                const QVariantList values = {u, u == uid ? "1" : "10", f.today, i % 2 ? "2" : "3", i % 2 ? "S1" : "S2",
                                             u == uid ? "100" : "101", u == uid ? QVariant(uid + "K") : QVariant()};
                for (int c = 0; c < values.size(); ++c)
                    q.bind(c, values[c]);
                q.execute();
            }
        }
        f.db.main().commit();
    }
    QStringList expected;
    for (int i = 0; i < 260; ++i)
        expected << QString::number(100000 + i);
    // "099999" would sort before every other UID but belongs to yesterday, so it must not appear.
    f.pay("099999", "2", "S1", "1", f.today.addDays(-1));
    PaymentList list(f.ws, f.db);
    list.day = f.today;
    ASSERT_TRUE(list.orderedByDatabase());
    // Opens the day in UID order. fetch then reads it in parts of the asked size.
    list.open_pmnts();
    std::vector<PaymentRow> rows = list.fetch(100);
    EXPECT_EQ(rows.size(), 100u);
    EXPECT_FALSE(list.atEnd());
    // Deleting through the fixture commits main, yet the next fetch carries on with the open list.
    f.sql("DELETE FROM PAYMENTS WHERE DAT < :D", {{"D", f.today}}); // the main transaction's commits do not end it
    for (auto& r : list.fetch(1000))
        rows.push_back(std::move(r));
    EXPECT_TRUE(list.atEnd());
    EXPECT_EQ(uids(rows), expected);
    // NDOC is not an order the database serves, so the list reads the whole day and sorts it
    // itself, still 260 rows.
    list.list_order = "PAYMENTS.NDOC"; // an order no index serves: read and sorted whole, the same rows
    EXPECT_FALSE(list.orderedByDatabase());
    EXPECT_EQ(list.show_pmnts().size(), 260u);
    list.list_order = "PAYMENTS.UID";

    // the window shows the first screen, reads the rest while idle and keeps a far current row
    CommandRegistry commands(f.dialogs);
    // The window: the controller shows kFirstRows rows at once and reads the rest while the event
    // loop is idle, which QTRY_COMPARE waits for.
    Form1 form(f.menus, commands, f.dialogs);
    NoCancellationDevices devices;
    PaymentsController pc(form, f.ws, f.db, f.utils, f.log, f.dialogs, devices);
    pc.setDay(f.today);
    pc.refresh();
    EXPECT_EQ(pc.model().rows(), PaymentsController::kFirstRows);
    QTRY_COMPARE(pc.model().rows(), 260);
    form.grid()->setCurrentIndex(pc.model().index(250, 1));
    const QString far = pc.currentUid();
    // Showing the list again keeps the current payment even far down the list.
    pc.show_pmnts();
    EXPECT_EQ(pc.currentUid(), far);
    // numeric "*" works on every row of the day, read or not
    pc.show_pmnts();
    // Invert works on every payment of the day, so the grid ends with all 260 rows, all selected.
    pc.invertSelection();
    EXPECT_EQ(pc.model().rows(), 260);
    EXPECT_EQ(pc.selectedCount(), 260);
    pc.clearSelection();
    form.grid()->setCurrentIndex(pc.model().index(250, 1));
    // A far current row is read first. The rows above it are read while idle and the view stays on
    // row 250.
    pc.show_pmnts();
    // it is read first and the rows above it follow while idle, the view staying on it
    EXPECT_LT(pc.model().rows(), 260);
    QTRY_COMPARE(pc.model().rows(), 260);
    EXPECT_EQ(form.grid()->currentIndex().row(), 250);
    EXPECT_EQ(pc.currentUid(), far);
    // the current row cancelled: the next one becomes current
    f.sql("DELETE FROM PAYMENTS WHERE UID = :U OR UID = :K", {{"U", far}, {"K", far + "K"}});
    pc.show_pmnts();
    EXPECT_EQ(pc.currentUid(), QString::number(100251));
    QTRY_COMPARE(pc.model().rows(), 259);
    EXPECT_EQ(form.grid()->currentIndex().row(), 250);
    // the last row cancelled: the row before it becomes the last and current one
    form.grid()->setCurrentIndex(pc.model().index(258, 1));
    // Cancelling the last payment makes 100258 the last and current row.
    f.sql("DELETE FROM PAYMENTS WHERE UID = '100259' OR UID = '100259K'");
    pc.show_pmnts();
    QTRY_COMPARE(pc.model().rows(), 258);
    EXPECT_EQ(pc.currentUid(), QString::number(100258));
    // a new day starts at its top
    pc.refresh(false);
    EXPECT_EQ(form.grid()->currentIndex().row(), 0);
    // a date typed into the picker is taken once, on Enter, not section by section
    form.show();
    QDateEdit* picker = form.dayPicker();
    form.grid()->setCurrentIndex(pc.model().index(200, 1));
    // A date set in code applies at once: yesterday has no payments left, so the grid is empty.
    picker->setDate(f.today.addDays(-1));
    ASSERT_EQ(pc.list().day, f.today.addDays(-1));
    EXPECT_EQ(pc.model().rows(), 0);
    picker->setFocus();
    picker->setSelectedSection(QDateTimeEdit::DaySection);
    // Typing the whole date changes nothing until Return is pressed. Then the day loads with its
    // first screen and the cursor at row 0.
    QTest::keyClicks(picker, f.today.toString("ddMMyyyy"));
    EXPECT_EQ(pc.list().day, f.today.addDays(-1)); // not yet
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_EQ(pc.list().day, f.today);
    EXPECT_EQ(pc.model().rows(), PaymentsController::kFirstRows);
    EXPECT_EQ(form.grid()->currentIndex().row(), 0);
}

TEST(PaymentCancellation, CashPaymentOfTheShiftIsDeletedWithItsCommissionAndJournalled)
{
    ListFixture f;
    f.ws.fr_driver = 5;
    f.pay("801", "2", "S1", "100", f.today);
    TestDevices dev;
    PaymentCancellation c(f.ws, f.db, f.utils, f.log, f.dialogs, dev);
    int refreshed = 0, status = 0;
    // Count the callbacks: after a deletion, the lists and the status bar are each refreshed once.
    c.refreshLists = [&] { ++refreshed; };
    c.statusRefresh = [&] { ++status; };

    // not the current shift's list and not role "0": nothing at all
    EXPECT_EQ(c.cancel("801", false), PaymentCancellation::Result::NotAllowed);
    EXPECT_TRUE(f.dialogs.questions.isEmpty());
    // No: nothing changes
    f.dialogs.yesNo = {false};
    EXPECT_EQ(c.cancel("801", true), PaymentCancellation::Result::Declined);
    // The question names the amount with its commission: 100 + 10 = 110,00.
    EXPECT_EQ(f.dialogs.questions, QStringList({"Удалить платеж с уникальным номером 801, на сумму 110,00?"}));
    EXPECT_EQ(f.count("UID IN ('801','801K')"), 2);

    f.dialogs.yesNo = {true};
    EXPECT_EQ(c.cancel("801", true), PaymentCancellation::Result::Deleted);
    EXPECT_EQ(f.count("UID IN ('801','801K')"), 0);
    // A cash payment needs only the register: connect, print the return receipt, disconnect. No
    // pinpad is called because ACQ_ID is NULL.
    EXPECT_EQ(dev.calls, QStringList({"fr_connect", "print_receipt", "fr_disconnect"}));
    EXPECT_EQ(dev.printed.amount, "110,00");
    EXPECT_EQ(dev.printed.doc_type, 2);
    EXPECT_EQ(dev.printed.text, "Возврат");
    EXPECT_EQ(f.value("SELECT TAB_NAME FROM JRNL WHERE QUERY_UPD CONTAINING 'DELETE FROM PAYMENTS'"), "PAYMENTS");
    // The journal row lists the deleted UIDs, each followed by "|".
    EXPECT_EQ(f.value("SELECT PRMS FROM JRNL WHERE TAB_NAME='PAYMENTS'"), "801|801K|");
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(status, 1);
    const QString log = f.logText();
    for (const char* line : {"Выполнение возврата платежа 801", "Сумма возврата (платеж наличными) 110,00", "Возврат"}) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
    }
}

TEST(PaymentCancellation, FailedStepsLeaveThePaymentItsCommissionAndCardTransaction)
{
    // Each case uses a fresh database. A failed step must leave both rows and no PAYMENTS journal
    // entry, and show the single failure message.
    struct Case {
        const char* name;
        std::function<void(ListFixture&, TestDevices&)> setup;
        QStringList calls;
    } cases[] = {
        {"return receipt fails on a Shtrih register",
         [](ListFixture&, TestDevices& d) { d.printError = 1; },
         {"fr_connect", "print_receipt", "fr_disconnect"}},
        // the reason is asked before any device acts: nothing was returned to a card or the drawer
        {"no reason given with cmtondel",
         [](ListFixture& f, TestDevices&) { f.ws.cmtondel = true; f.dialogs.texts = {QString("  ")}; },
         {}},
        {"the pinpad refuses: no return receipt",
         [](ListFixture& f, TestDevices& d) { f.sql("UPDATE PAYMENTS SET ACQ_ID=77"); d.pinpadResult = 2; },
         {"fr_connect", "pinpad_cancel 77", "fr_disconnect"}},
        {"the provider's gateway is not reachable",
         [](ListFixture& f, TestDevices&) {
             // A gateway whose delete address has a <<uid>> placeholder, which the cancellation
             // fills with 901 as the expected call shows. Nothing listens at its port.
             f.sql("INSERT INTO RS (RS_ID, RS_NM, RS_DELURL) VALUES (5, 'шлюз', 'http://127.0.0.1:1/del?id=<<uid>>')");
             // Links service 100 to gateway 5, so cancelling 901 also asks the provider to delete
             // it.
             f.sql("UPDATE SERVICE SET USE_LS=2, RS_ID=5 WHERE KOD_SRV='100'");
         },
         {"fr_connect", "print_receipt", "fr_disconnect", "provider_delete http://127.0.0.1:1/del?id=901"}},
    };
    for (const Case& c : cases) {
        ListFixture f;
        f.ws.fr_driver = 5;
        f.pay("901", "2", "S1", "100", f.today);
        TestDevices dev;
        c.setup(f, dev);
        f.dialogs.yesNo = {true};
        PaymentCancellation pc(f.ws, f.db, f.utils, f.log, f.dialogs, dev);
        EXPECT_EQ(pc.cancel("901", true), PaymentCancellation::Result::Failed) << c.name;
        EXPECT_EQ(f.dialogs.messages, QStringList({"Возврат не удался."})) << c.name;
        // The calls show where each case stopped. An empty reason stops before any device. A
        // pinpad refusal prints no receipt. A failed receipt, or the gateway reached after the
        // receipt, still deletes nothing.
        EXPECT_EQ(dev.calls, c.calls) << c.name;
        EXPECT_EQ(f.count("UID IN ('901','901K')"), 2) << c.name;
        EXPECT_EQ(f.value("SELECT COUNT(*) FROM JRNL WHERE TAB_NAME='PAYMENTS'"), "0") << c.name;
    }
}

TEST(PaymentCancellation, CardPaymentCancelsOnThePinpadPrintsTheSlipAndDeletesTheTransactionsPayments)
{
    ListFixture f;
    f.ws.fr_driver = 5;
    f.ws.cmtondel = true;
    // 951 and 952 share card transaction 40. 953 is a cash payment that must stay.
    f.pay("951", "2", "S1", "100", f.today, "100", "101", "", 40);
    f.pay("952", "2", "S1", "20", f.today, "120", "121", "", 40);
    f.pay("953", "2", "S1", "30", f.today);
    // The cancel slip of the new transaction 41, whose lines print_text receives joined by "|".
    f.sql("INSERT INTO ACQUIRING (ID, CHEQUE) VALUES (41, 'ОТМЕНА\nОДОБРЕНО')");
    TestDevices dev;
    dev.pinpadNewId = 41;
    f.dialogs.yesNo = {true};
    f.dialogs.texts = {QString("ошибка кассира")};
    PaymentCancellation c(f.ws, f.db, f.utils, f.log, f.dialogs, dev);
    // Role "2" outside current-shift mode is refused. Role "0" may cancel from any list.
    EXPECT_EQ(c.cancel("951", false), PaymentCancellation::Result::NotAllowed);
    f.ws.cur_role = "0";
    EXPECT_EQ(c.cancel("951", false), PaymentCancellation::Result::Deleted);
    // The question names the whole card transaction: 100 + 10 + 20 + 10 = 140,00.
    EXPECT_EQ(f.dialogs.questions.first(), "Удалить платеж с уникальным номером 951, на сумму 140,00?");
    // The pinpad cancels transaction 40, and the slip of the returned transaction 41 is printed
    // next.
    EXPECT_EQ(dev.calls.mid(0, 3), QStringList({"fr_connect", "pinpad_cancel 40", "print_text ОТМЕНА|ОДОБРЕНО"}));
    EXPECT_TRUE(dev.printed.card);
    EXPECT_EQ(dev.printed.note, "ошибка кассира");
    // The cancellation message: its lines give the payment's own amount of 100.00, the shift and
    // the reason typed.
    ASSERT_GE(dev.printedExtra.size(), 10);
    EXPECT_EQ(dev.printedExtra[0], "Сообщение об отмене платежа");
    EXPECT_EQ(dev.printedExtra[3], "На сумму: 100.00");
    EXPECT_EQ(dev.printedExtra[7], "Смена №: S1");
    EXPECT_EQ(dev.printedExtra[9], "Сообщение об ошибке: ошибка кассира");
    // Every payment of transaction 40 is deleted with its commission, while 953 and 953K stay.
    EXPECT_EQ(f.count("ACQ_ID=40"), 0);
    EXPECT_EQ(f.count("UID IN ('953','953K')"), 2);
    EXPECT_TRUE(f.logText().contains("Отмена операции."));
}

TEST(ListWindows, StatementsAndTheFirstColumnsRules)
{
    ListFixture f;
    f.sql("INSERT INTO EXPRT (EXP_UID, OPER_NOM, SM, PODR, RPT) VALUES (12, '2', 100, '0101', 'отчет выгрузки')");
    ListWindowLogic exports(f.db, f.utils, f.dialogs, "Выгрузки в БИС", ListWindowLogic::kBisExportsSql);
    exports.open();
    ASSERT_EQ(exports.model().rows(), 1);
    EXPECT_EQ(exports.firstColumn(), "EXP_UID");
    EXPECT_EQ(exports.doubleClick(), ListWindowLogic::DoubleClick::Payments);
    EXPECT_EQ(exports.reportText(0), "отчет выгрузки");
    // The first answer is No and the second Yes. setAdministrator grants the right to delete.
    f.dialogs.yesNo = {false, true};
    ChangeRights::setAdministrator([] { return true; });
    // No keeps the row. Yes deletes it, empties the model and journals "12|".
    EXPECT_FALSE(exports.remove(0));
    EXPECT_TRUE(exports.remove(0));
    EXPECT_EQ(f.dialogs.questions, QStringList({"Удалить запись 12?", "Удалить запись 12?"}));
    EXPECT_EQ(exports.model().rows(), 0);
    EXPECT_EQ(f.value("SELECT PRMS FROM JRNL WHERE TAB_NAME='EXPRT'"), "12|");

    ListWindowLogic shifts(f.db, f.utils, f.dialogs, "Смены", ListWindowLogic::kShiftsSql);
    shifts.open();
    // The fixture's three shifts, open and closed.
    EXPECT_EQ(shifts.model().rows(), 3);
    EXPECT_EQ(shifts.doubleClick(), ListWindowLogic::DoubleClick::Payments);
    f.pay("301", "2", "S1", "1234.5", f.today);
    // The payments of one shift, with the statement's UID parameter bound to S1.
    ListWindowLogic payments(f.db, f.utils, f.dialogs, "Платежи", shifts.paymentsSql(), {{"UID", "S1"}});
    payments.open();
    // Two rows: the payment and its commission row.
    EXPECT_EQ(payments.model().rows(), 2);
    // amounts with two decimals and one separator, right-aligned
    const RowSetModel& m = payments.model();
    const int sum = static_cast<int>(m.columnNames().indexOf("SUM_PRIH"));
    QStringList sums;
    for (int r = 0; r < m.rows(); ++r)
        sums << m.text(r, sum);
    // 1234.5 is shown as "1234,50", and the regular expression checks every amount has one
    // separator and two decimals.
    EXPECT_TRUE(sums.contains("1234,50")) << sums.join(' ').toStdString();
    for (const QString& t : sums)
        EXPECT_TRUE(QRegularExpression("^-?\\d+,\\d\\d$").match(t).hasMatch()) << t.toStdString();
    EXPECT_EQ(m.data(m.index(0, sum), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_FALSE(m.data(m.index(0, 1), Qt::TextAlignmentRole).isValid()); // the UID keeps its place
    // Shifts have no delete rule: remove fails without a question, so the count stays at 2.
    EXPECT_FALSE(shifts.remove(0)); // no delete rule for shifts
    EXPECT_EQ(f.dialogs.questions.size(), 2);

    ListWindowLogic users(f.db, f.utils, f.dialogs, "Работающие пользователи", ListWindowLogic::kActiveUsersSql);
    users.open();
    // The monitoring table lists at least this test's own attachment.
    EXPECT_GE(users.model().rows(), 1);
    EXPECT_EQ(users.firstColumn(), "MON$ATTACHMENT_ID");
    EXPECT_EQ(users.doubleClick(), ListWindowLogic::DoubleClick::None);

    ListWindowLogic broken(f.db, f.utils, f.dialogs, "x", "SELECT NOSUCH FROM OKATO");
    // A statement the database rejects throws DbError from open.
    EXPECT_THROW(broken.open(), DbError);
}

TEST(PasswordChange, ThreePromptsAndTheStoredHash)
{
    ListFixture f;
    int refreshed = 0;
    PasswordChange p(f.ws, f.db, f.log, f.dialogs);
    p.refreshLists = [&] { ++refreshed; };
    struct Case {
        // The answers to the three prompts in order. std::nullopt stands for a dismissed prompt.
        std::deque<std::optional<QString>> answers;
        PasswordChange::Result result;
        QStringList messages;
    } cases[] = {
        {{QString("1111"), std::nullopt}, PasswordChange::Result::Cancelled, {}},
        {{QString("2222"), QString("a"), QString("a")}, PasswordChange::Result::WrongOld, {"Неправильно введен старый пароль"}},
        {{QString("1111"), QString("a"), QString("b")}, PasswordChange::Result::Mismatch, {"Новый пароль и подтверждение не совпадают"}},
        // the login field takes 10 characters; an empty password, or one whose characters 1251 has no
        // place for (stored as "?", so other passwords would match), is refused
        {{QString("1111"), QString(), QString()}, PasswordChange::Result::Refused, {"Пароль не может быть пустым."}},
        {{QString("1111"), QString("12345678901"), QString("12345678901")}, PasswordChange::Result::Refused,
         {"Пароль не может быть длиннее 10 символов."}},
        {{QString("1111"), QString("ключ☺"), QString("ключ☺")}, PasswordChange::Result::Refused,
         {"Недопустимые символы в пароле: можно использовать русские и латинские буквы, цифры и знаки."}},
        {{QString("1111"), QString("новый"), QString("новый")}, PasswordChange::Result::Changed, {"Пароль изменен"}},
    };
    // The cases take "1111" as the right old password and "2222" as a wrong one. Only the last
    // case changes the password.
    for (const Case& c : cases) {
        f.dialogs.clear();
        f.dialogs.texts = c.answers;
        EXPECT_EQ(p.run(), c.result);
        EXPECT_EQ(f.dialogs.messages, c.messages);
    }
    // Dialogs are cleared before each case, so these are the last run's three prompts.
    EXPECT_EQ(f.dialogs.questions, QStringList({"Введите старый пароль :", "Введите новый пароль :", "Введите новый пароль еще раз :"}));
    // The password is stored as its MD5 hash, and the workstation's own copy follows.
    EXPECT_EQ(f.value("SELECT PASS FROM OPERATOR WHERE OPER_NOM='2'"), md5(QString("новый")));
    EXPECT_EQ(f.ws.cur_pass_hash, md5(QString("новый")));

    // central mode: the server's reply decides
    f.ws.central_mode = "http://127.0.0.1:1";
    QString sent;
    // Records the command and its parameter, which carry the new password's MD5. Nothing replies,
    // so the change fails.
    p.centralRequest = [&](const QString& cmd, const QString& prm) { sent = cmd + "?" + prm; };
    f.dialogs.clear();
    f.dialogs.texts = {QString("новый"), QString("x"), QString("x")};
    EXPECT_EQ(p.run(), PasswordChange::Result::Failed);
    EXPECT_EQ(sent, "pswdch?newpass=" + md5(QString("x")));
    EXPECT_EQ(f.dialogs.messages, QStringList({"Не удалось изменить пароль."}));
    // The lists are refreshed after the local change and again after the central attempt, 2 in
    // all.
    EXPECT_EQ(refreshed, 2); // after the local change and after the central attempt
}

TEST(MainWindow, GridKeysTotalsCommentAndTheCurrentShiftBox)
{
    ListFixture f;
    f.pay("401", "2", "S1", "100", f.today, "100", "101", "", QVariant(), "позвонить");
    f.pay("402", "2", "S1", "50.50", f.today);
    f.pay("403", "2", "S3", "7", f.today);
    // Marks 403 so its row is drawn in red, as checked below.
    f.sql("UPDATE PAYMENTS SET PRNSTAT='2' WHERE UID='403'");
    CommandRegistry commands(f.dialogs);
    Form1 form(f.menus, commands, f.dialogs);
    NoCancellationDevices devices;
    PaymentsController pc(form, f.ws, f.db, f.utils, f.log, f.dialogs, devices);
    pc.setDay(f.today);
    pc.refresh();
    form.show();
    QTableView* grid = form.grid();
    ASSERT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(form.shiftList()->count(), 3);
    // Column 0 is hidden and the UID column 1 shows.
    EXPECT_TRUE(grid->isColumnHidden(0));
    EXPECT_FALSE(grid->isColumnHidden(1));
    // The sum column pads its amount to a width of ten.
    EXPECT_EQ(grid->model()->index(1, PaymentList::kSumColumn).data().toString(), "     50.50");
    EXPECT_EQ(grid->model()->index(2, 1).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    // the comment panel follows the current row
    EXPECT_TRUE(form.commentPanel()->isVisibleTo(&form));
    grid->setFocus();

    // Space selects the first two rows; numeric "+" reports them
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_FALSE(form.commentPanel()->isVisibleTo(&form));
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(pc.selectedCount(), 2);
    // The selection report: 100 + 50.50 = 150.50 of 3 rows.
    QTest::keyClick(grid, Qt::Key_Plus, Qt::KeypadModifier);
    ASSERT_EQ(f.dialogs.messages.size(), 1);
    EXPECT_EQ(f.dialogs.messages[0], "Выделено записей: 2 из 3\nНа сумму: 150.50 руб.");
    // Invert leaves only 403 selected, which two Spaces have made current.
    QTest::keyClick(grid, Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_EQ(pc.selectedCount(), 1);
    EXPECT_EQ(pc.currentUid(), "403");
    QTest::keyClick(grid, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(pc.selectedCount(), 0);
    // With nothing selected, the full report gives 157.50 of payments plus three payer-paid
    // commissions of 10.
    QTest::keyClick(grid, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(f.dialogs.messages.last(),
              "Количество платежей: 3\nНа сумму: 157.50 руб.\nКомиссия: 30.00 руб.\nВсего принято: 187.50 руб.");

    // moving the current row with the arrows, a click or the wheel keeps the selection
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Space); // 401
    QTest::keyClick(grid, Qt::Key_Down);  // past 402
    QTest::keyClick(grid, Qt::Key_Space); // 403
    EXPECT_EQ(pc.selectedCount(), 2);
    QTest::keyClick(grid, Qt::Key_Up);
    QTest::keyClick(grid, Qt::Key_Down);
    const QRect second = grid->visualRect(grid->model()->index(1, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    EXPECT_EQ(pc.currentUid(), "402");
    EXPECT_EQ(pc.selectedCount(), 2);
    QTest::keyClick(grid, Qt::Key_Plus, Qt::KeypadModifier);
    // 401 and 403 stay selected: 100 + 7 = 107.00.
    EXPECT_EQ(f.dialogs.messages.last(), "Выделено записей: 2 из 3\nНа сумму: 107.00 руб.");
    // the current row is drawn highlighted apart from the selected rows
    {
        QStyleOptionViewItem opt;
        opt.initFrom(grid);
        opt.widget = grid;
        // The delegate paints a background for the current row only. A selected row is left to the
        // selection's colour.
        PaymentGridDelegate d;
        auto paintedBrush = [&](int row) {
            QStyleOptionViewItem o = opt;
            o.state &= ~QStyle::State_Selected;
            if (grid->selectionModel()->isRowSelected(row))
                o.state |= QStyle::State_Selected;
            d.initStyleOption(&o, grid->model()->index(row, 1));
            return o.backgroundBrush.style();
        };
        EXPECT_NE(paintedBrush(1), Qt::NoBrush); // current, not selected
        EXPECT_EQ(paintedBrush(0), Qt::NoBrush); // selected, drawn by the selection
    }
    QTest::keyClick(grid, Qt::Key_Minus, Qt::KeypadModifier);

    // F7: the row found becomes the current row, the selection stays
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Space);
    grid->setCurrentIndex(grid->model()->index(0, 6));
    // Drives the modal search window, which runs inside the F7 key press. Each row's payer
    // matches, so two searches land on the second row, row 1.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<SearchWindow*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        w->edit()->setText("иванов");
        w->find();
        w->find();
        w->accept();
    });
    QTest::keyClick(grid, Qt::Key_F7);
    // Accepting moves the current row to the hit and leaves the selection of row 0.
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(pc.selectedCount(), 1);
    QTest::keyClick(grid, Qt::Key_Minus, Qt::KeypadModifier);

    // the current shift: day and shift disabled, only the open shift's payments
    // (the list opens at the current row's place and reads the rows above it while idle)
    form.currentShiftBox()->setChecked(true);
    QTRY_COMPARE(grid->model()->rowCount(), 2);
    EXPECT_FALSE(form.dayPicker()->isEnabled());
    EXPECT_FALSE(form.shiftList()->isEnabled());
    form.currentShiftBox()->setChecked(false);
    EXPECT_TRUE(form.dayPicker()->isEnabled());
    QTRY_COMPARE(grid->model()->rowCount(), 3);

    // F8 on another day's list of a cashier cancels nothing, and the status bar says what to tick (no box)
    f.dialogs.clear();
    // Cashier role "2" outside current-shift mode: F8 asks nothing and the status bar says what to
    // tick.
    QTest::keyClick(grid, Qt::Key_F8);
    EXPECT_TRUE(f.dialogs.asked().isEmpty());
    EXPECT_EQ(form.statusBar()->currentMessage(),
              "Отмена платежа возможна только в режиме «Платежи текущей смены». Отметьте его и повторите.");

    // a database error while opening the list is shown and empties the grid
    pc.list().list_filter.sql = " AND NOSUCH = 1";
    pc.show_pmnts();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    ASSERT_EQ(f.dialogs.messages.size(), 1);
    EXPECT_TRUE(f.dialogs.messages[0].contains("NOSUCH")) << f.dialogs.messages[0].toStdString();
    pc.list().list_filter = {};
    pc.show_pmnts();
    EXPECT_EQ(grid->model()->rowCount(), 3);
}

TEST(MainWindow, SearchFoldsCyrillicCapitalsAndContinuesAfterTheLastHit)
{
    // A model filled in code: four rows with only the payer's name set.
    PaymentListModel m;
    std::vector<PaymentRow> rows(4);
    rows[0].fio = "Иванов";
    rows[1].fio = "Петров";
    rows[2].fio = "ИВАНОВА";
    rows[3].fio = "Сидоров";
    m.setRows(rows);
    // Searches column 6, where the payer's name is shown.
    GridSearch s(m, 6);
    // Each find continues after the last hit. After -1 at the end it starts again from the top.
    // "иван" matches the upper-case row 2 through folding.
    EXPECT_EQ(s.find("иван"), 0);
    EXPECT_EQ(s.find("иван"), 2);
    EXPECT_EQ(s.find("иван"), -1);
    EXPECT_EQ(s.find("иван"), 0);
    EXPECT_EQ(s.find("ров"), 1);
    // fold lowercases Cyrillic and Latin capitals alike.
    EXPECT_EQ(GridSearch::fold("АБВ Я abc"), "абв я abc");
}

TEST(MainWindow, RecordAccessRules)
{
    WorkingState ws;
    ws.cur_role = "2";
    ws.fr_driver = 5;
    // save needs the first flag, role "2" and pmntedt unset. Role "3" cannot save even with
    // pmntedt off.
    EXPECT_TRUE(RecordAccess::of(ws, true, true).save);
    EXPECT_TRUE(RecordAccess::of(ws, true, true).print);
    EXPECT_FALSE(RecordAccess::of(ws, false, true).save);
    // print needs the second flag with fr_driver 5.
    EXPECT_FALSE(RecordAccess::of(ws, true, false).print);
    ws.pmntedt = true;
    EXPECT_FALSE(RecordAccess::of(ws, true, true).save);
    ws.cur_role = "3";
    ws.pmntedt = false;
    EXPECT_FALSE(RecordAccess::of(ws, true, true).save);
    ws.fr_driver = 4;
    // With fr_driver 4, printing is allowed whatever the flags. With fr_driver 5, repprn refuses
    // it.
    EXPECT_TRUE(RecordAccess::of(ws, false, false).print);
    ws.fr_driver = 5;
    ws.repprn = true;
    EXPECT_FALSE(RecordAccess::of(ws, false, true).print);
}
