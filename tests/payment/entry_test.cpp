// The payment entry visit on the demo database with the emulated ATOL register: the client stage, the debt
// and pending lists, cancellation, name correction, the sanctions question, the confirmation with its
// receipts, and the receipts left unprinted.
#include "entry_fixture.h"
#include "card/card_operation_journal.h"
#include "card/pinpad_emulator.h"
#include "card/pinpad_operations.h"
#include "base/named_settings.h"
#include "fiscal/unprinted_receipts.h"
#include "payment/payment_storing.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace entry_test;

// Gives gtest a readable form for QString values in failure messages: the text in double quotes,
// converted through toStdString.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Each test gets a fresh Site and a Desk on that site's folder and database. site is declared
// before d, so it is constructed first; d's initializer reads site.folder() and site.db_path and
// depends on that order.
struct EntryTest : ::testing::Test {
    Site site;
    Desk d{site.folder(), site.db_path};
    // Linear scan of the visit's debt lines that returns the position of the first line with this
    // key, or -1. The tests pass the result to payDebt and debtDetail, and use -1 to show that a
    // line has left the list.
    int keyIndex(const QString& key)
    {
        for (int i = 0; i < d.entry.debts.size(); ++i)
            if (d.entry.debts[i].key == key)
                return i;
        return -1;
    }
    // Keys of the debt lines in their shown order. Client header lines carry keys with a leading
    // blank, such as " 1", so the tests can check where each line sits relative to its header.
    QStringList keys()
    {
        QStringList out;
        for (const EntryLine& l : d.entry.debts)
            out << l.key;
        return out;
    }
};

} // namespace

TEST(EntryRules, NameKeysAndAddressSplit)
{
    // Each case is the field text, the caret position, the typed character and whether it is
    // accepted. Digits pass only in a field that is empty or all digits ("123" takes "4", "Ив"
    // refuses "5"). A blank is refused at the start, next to another blank or before " П". Latin
    // letters and "-" are refused; Cyrillic letters, including ё and Ё, pass.
    struct Key {
        const char* text;
        int caret;
        const char* ch;
        bool accepted;
    } keys[] = {
        {"", 0, "1", true},   {"123", 3, "4", true}, {"Ив", 2, "5", false}, {"", 0, " ", false},
        {"Ив ", 3, " ", false}, {"Ив", 2, " ", true}, {"Ив П", 2, " ", false}, {"Ив", 2, "a", false},
        {"Ив", 2, "ё", true}, {"Ив", 2, "Ё", true},  {"Ив", 2, "-", false},  {"", 0, "Ж", true},
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(std::string(k.text) + "|" + k.ch);
        EXPECT_EQ(PaymentEntry::nameKeyAccepted(QString::fromUtf8(k.text), k.caret, QString::fromUtf8(k.ch)[0]), k.accepted);
    }
    // The expected splits show that a street may start with a number ("1 Мая"). A "кв" marker
    // before the flat is skipped, and words after the flat are dropped. Missing house or flat
    // parts come back empty.
    struct Split {
        const char* text;
        const char* street;
        const char* house;
        const char* flat;
    } splits[] = {
        {"Баумана 10 5", "Баумана", "10", "5"},
        {"Баумана 10", "Баумана", "10", ""},
        {"Баум", "Баум", "", ""},
        {"1 Мая 12 кв 7 лишнее", "1 Мая", "12", "7"},
        {"Пушкина", "Пушкина", "", ""},
    };
    for (const Split& s : splits) {
        const AddressParts p = PaymentEntry::splitAddress(QString::fromUtf8(s.text));
        EXPECT_EQ(p.street, QString::fromUtf8(s.street)) << s.text;
        EXPECT_EQ(p.house, QString::fromUtf8(s.house)) << s.text;
        EXPECT_EQ(p.flat, QString::fromUtf8(s.flat)) << s.text;
    }
}

TEST_F(EntryTest, SuggestionsByNameAndAddress)
{
    // The search ignores case: "иВА" finds exactly one client, whose key is the client id "1".
    const QList<EntryLine> names = d.entry.nameSuggestions(QStringLiteral("иВА"));
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0].text, QStringLiteral("Иванов Иван Иванович"));
    EXPECT_EQ(names[0].key, QStringLiteral("1"));
    EXPECT_EQ(d.entry.acceptName(names[0]), QString()); // one address only
    // The query abbreviates the street and gives house and flat. The suggestion text adds the
    // owner's short name, and its key is enough to set the address, client and address ids.
    const QList<EntryLine> adr = d.entry.addressSuggestions(QStringLiteral("бау 10 5"));
    ASSERT_EQ(adr.size(), 1);
    EXPECT_EQ(adr[0].text, QStringLiteral("Баумана 10 5 (Иванов И.И.)"));
    d.entry.acceptAddress(adr[0].key);
    EXPECT_EQ(d.entry.adr, QStringLiteral("Баумана 10 5"));
    EXPECT_EQ(d.entry.cur_clnt_id, QStringLiteral("1"));
    EXPECT_EQ(d.entry.cur_adr_id, QStringLiteral("1"));
}

TEST_F(EntryTest, BarcodeAndPhoneFindTheClient)
{
    // A scanned barcode alone finds the client and the scanned account. The debts list then starts
    // with the client's header " 1", and the highlight rests on index 0.
    d.entry.barcode = QStringLiteral("165500002200012345001234500125");
    ASSERT_TRUE(d.entry.proceed());
    EXPECT_EQ(d.entry.cur_clnt_id, QStringLiteral("1"));
    EXPECT_EQ(d.entry.scanned_ls_id, QStringLiteral("2"));
    EXPECT_EQ(d.entry.scanned_barcode, QStringLiteral("165500002200012345001234500125"));
    EXPECT_EQ(d.entry.headerName, QStringLiteral("Иванов Иван Иванович"));
    EXPECT_EQ(keys(), (QStringList{QStringLiteral(" 1"), QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_EQ(d.entry.highlightedDebt, 0);

    // reset clears the previous search before each new lookup. Without it the earlier client would
    // still be current.
    d.entry.reset();
    d.entry.phone = QStringLiteral("88432223344");
    ASSERT_TRUE(d.entry.proceed());
    EXPECT_EQ(d.entry.cur_clnt_id, QStringLiteral("2"));

    d.entry.reset();
    d.dialogs.clear();
    // An account that matches nothing makes proceed fail with exactly one message and no other
    // dialog.
    d.entry.ls = QStringLiteral("нет такого");
    EXPECT_FALSE(d.entry.proceed());
    EXPECT_EQ(d.dialogs.messages, QStringList{QStringLiteral("Клиент не найден или не введен")});
}

TEST_F(EntryTest, SharedAccountOffersTheChoiceAndTakesTheFirstRowWithoutOne)
{
    // A second LS row gives account 1001001 to client 3 as well, so the lookup must offer a
    // choice.
    d.exec(QStringLiteral("INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB, SUM_USL) VALUES ('90', '3', '3', '120', "
                          "'1001001', 10)"));
    // -1 stands for a closed choice, which falls back to the first offered row (client 1). 1 picks
    // the second row (client 3). Each offered row is the client's name followed by the formatted
    // address.
    for (int choice : {-1, 1}) {
        SCOPED_TRACE(choice);
        QStringList offered;
        d.entry.reset();
        d.entry.chooseClient = [&](const QStringList& rows) {
            offered = rows;
            return choice;
        };
        ASSERT_TRUE(d.findByAccount(QStringLiteral("1001001")));
        EXPECT_EQ(offered, (QStringList{QStringLiteral("Иванов Иван Иванович, г Казань, ул Баумана, д. 10, кв. 5"),
                                        QStringLiteral("Сидоров Алексей Петрович, г Казань, ул Пушкина, д. 3, корп. 1, кв. 44")}));
        EXPECT_EQ(d.entry.cur_clnt_id, choice < 0 ? QStringLiteral("1") : QStringLiteral("3"));
    }
}

TEST_F(EntryTest, NewNameIsAddedAndTheSanctionsAnswerIsKept)
{
    // The new name matches a row of the TERR table, so after the client is added the sanctions
    // question follows.
    d.exec(QStringLiteral("INSERT INTO TERR (FIO, BDATE, ADR) VALUES ('Новиков Петр Ильич', '01.01.1970', 'г Москва')"));
    d.entry.fio = QStringLiteral("новиков петр ильич");
    // Answers are consumed in order: yes to adding the client, no to the sanctions question.
    d.dialogs.yesNo = {true, false}; // add the client; not the listed person
    ASSERT_TRUE(d.entry.proceed());
    const QString id = d.entry.cur_clnt_id;
    // The new IDNTF row holds the name in title case, emp_doc equal to the new client id, and terr
    // '1' once the question has been answered.
    EXPECT_EQ(d.value(QStringLiteral("select fio||'/'||emp_doc||'/'||terr from idntf where clnt_id=:c"), {{QStringLiteral("c"), id}}),
              QStringLiteral("Новиков Петр Ильич/") + id + QStringLiteral("/1"));
    ASSERT_EQ(d.dialogs.questions.size(), 2);
    EXPECT_EQ(d.dialogs.questions[0], QStringLiteral("Клиент Новиков Петр Ильич не найден, добавить?"));
    EXPECT_TRUE(d.dialogs.questions[1].endsWith(QStringLiteral("Действительно ли данный клиент является террористом?")));
    // screened once: the next visit asks nothing
    d.dialogs.clear();
    d.entry.reset();
    d.entry.fio = QStringLiteral("Новиков Петр Ильич");
    // The same client id is set directly, so proceed meets an already screened client and must not
    // ask again.
    d.entry.cur_clnt_id = id;
    ASSERT_TRUE(d.entry.proceed());
    EXPECT_TRUE(d.dialogs.questions.isEmpty());
}

TEST_F(EntryTest, TwoClientsOneConfirmationEveryReceiptOnce)
{
    ASSERT_TRUE(d.findByAccount(QStringLiteral("1001001")));
    // Pays 1234.50 with 12.35 commission on account line "2"; the paid line then leaves the debts
    // list.
    d.payDebt(keyIndex(QStringLiteral("2")), Money::parseOr0(QStringLiteral("1234.50")), Money::parseOr0(QStringLiteral("12.35")));
    EXPECT_EQ(keyIndex(QStringLiteral("2")), -1); // the paid line left the debts
    // newClient starts the second client within the same visit; the ids are cleared so
    // findByAccount picks the next client instead of keeping the first.
    d.entry.newClient();
    d.entry.cur_clnt_id.clear();
    d.entry.cur_adr_id.clear();
    d.entry.email = QStringLiteral("payer@example.org");
    ASSERT_TRUE(d.findByAccount(QStringLiteral("1001002")));
    // both clients' lists are kept; the debt paid in the visit is not listed again
    EXPECT_EQ(keys().mid(0, 4), (QStringList{QStringLiteral(" 1"), QStringLiteral("1"), QStringLiteral(" 2"), QStringLiteral("3")}));
    EXPECT_FALSE(keys().contains(QStringLiteral("2")));
    d.payDebt(keyIndex(QStringLiteral("3")), Money::parseOr0(QStringLiteral("2890.10")), Money::parseOr0(QStringLiteral("43.35")));
    ASSERT_EQ(d.entry.pending.size(), 2);
    // The total is 1234.50 + 12.35 + 2890.10 + 43.35 = 4180.30, shown with a decimal comma.
    EXPECT_EQ(d.entry.totalText(), QStringLiteral("Сумма: 4180,30 руб."));
    EXPECT_EQ(d.entry.pendingDetail(0), QStringLiteral("Сумма: 1234.50\nЛ/с 2"));

    const int before = d.receiptNumber();
    bool listed = false;
    d.entry.listsChanged = [&] { listed = true; };
    ASSERT_TRUE(d.entry.confirm(false));
    EXPECT_TRUE(listed);
    // One confirmation prints one receipt per pending payment, two here. It stores four payment
    // rows (each payment with its commission row), two fiscal rows carrying the email, and two
    // finished 'sale' device operations.
    EXPECT_EQ(d.receiptNumber(), before + 2);
    EXPECT_EQ(d.value(QStringLiteral("select count(*) from payments where smena_nom='S1'")), QStringLiteral("4"));
    EXPECT_EQ(d.value(QStringLiteral("select count(*) from fr where err='0' and email='payer@example.org'")), QStringLiteral("2"));
    EXPECT_EQ(d.value(QStringLiteral("select count(*) from device_ops where kind='sale' and state='done'")), QStringLiteral("2"));
    // The register's cash is in kopecks: 4180.30 roubles is 418030.
    EXPECT_EQ(d.atol()->cash(), 418030);
    // nothing is left to print
    d.dialogs.clear();
    EXPECT_EQ(UnprintedReceipts(d.session, d.shifts.reconciliation(), d.db, d.ws, d.log, d.dialogs).run(), 0);
    EXPECT_TRUE(d.dialogs.questions.isEmpty());
}

TEST_F(EntryTest, CancellingRemovesTheWholeReceiptAndRestoresTheDebt)
{
    ASSERT_TRUE(d.findByAccount(QStringLiteral("1001001")));
    d.payDebt(keyIndex(QStringLiteral("2")), Money::fromRoubles(100), Money::fromRoubles(5));
    // a second payment on the same receipt, with its commission row
    const QString fr = d.entry.pending[0].FR_UID;
    {
        Query q(d.db.entry(), QStringLiteral("INSERT INTO PAYMENTS (UID, SUM_PRIH, KOD_SRV, COM_UID, FR_UID, LS_ID) VALUES "
                                             "('X1', 50, '110', 'X1K', :F, '2')"));
        q.setParam(QStringLiteral("F"), fr);
        q.execute();
        Query k(d.db.entry(), QStringLiteral("INSERT INTO PAYMENTS (UID, SUM_PRIH, KOD_SRV, FR_UID) VALUES ('X1K', 1, '111', :F)"));
        k.setParam(QStringLiteral("F"), fr);
        k.execute();
        Query pp(d.db.entry(), QStringLiteral("INSERT INTO PP (UID, KBK) VALUES ('X1', '1')"));
        pp.execute();
    }
    // This second payment adds 10 + 10 and is the one left pending after the cancel, which is why
    // the total becomes 20,00.
    d.payDebt(keyIndex(QStringLiteral("1")), Money::fromRoubles(10), Money::fromRoubles(10));
    ASSERT_EQ(d.entry.debts.size(), 1);

    // Every PAYMENTS row with the cancelled receipt's FR_UID is gone, and so is the PP row of X1.
    // The restored debt line returns right after its client's header with its original amount.
    ASSERT_TRUE(d.entry.cancelPending(0));
    Query q(d.db.entry(), QStringLiteral("select count(*) from payments where fr_uid=:F"));
    q.setParam(QStringLiteral("F"), fr);
    q.open();
    EXPECT_EQ(q.integer(0), 0);
    q.close();
    Query pp(d.db.entry(), QStringLiteral("select count(*) from pp where uid='X1'"));
    pp.open();
    EXPECT_EQ(pp.integer(0), 0);
    pp.close();
    EXPECT_EQ(d.entry.pending.size(), 1);
    EXPECT_EQ(d.entry.totalText(), QStringLiteral("Сумма: 20,00 руб."));
    // back right after its client's header
    EXPECT_EQ(keys(), (QStringList{QStringLiteral(" 1"), QStringLiteral("2")}));
    EXPECT_EQ(d.entry.debts[1].text, PaymentEntry::lineText(QStringLiteral("Водоканал"), Money::parseOr0(QStringLiteral("1234.50"))));

    // a payment registered with the provider online stays
    d.exec(QStringLiteral("update service set use_ls=2 where kod_srv='100'"));
    d.dialogs.clear();
    EXPECT_FALSE(d.entry.cancelPending(0));
    EXPECT_EQ(d.dialogs.messages, QStringList{QStringLiteral("Невозможно отменить Online платеж.")});
    EXPECT_EQ(d.entry.pending.size(), 1);
}

TEST_F(EntryTest, ChangeWindowCancelledLeavesNothing)
{
    // Setting ws.change to "1" makes confirm open the change window before anything is printed.
    d.ws.change = QStringLiteral("1");
    ASSERT_TRUE(d.findByAccount(QStringLiteral("1001001")));
    d.payDebt(1, Money::fromRoubles(100), Money::fromRoubles(10));
    Money shown;
    // The window is shown the visit's total, 100 + 10 = 110, and returns false as if the cashier
    // closed it. confirm must then fail and leave the payment pending.
    d.entry.changeWindow = [&](Money total, const QString&) {
        shown = total;
        return false;
    };
    const int before = d.receiptNumber();
    EXPECT_FALSE(d.entry.confirm(false));
    EXPECT_EQ(shown, Money::fromRoubles(110));
    EXPECT_EQ(d.entry.pending.size(), 1); // still pending
    // cancelVisit drops the uncommitted visit: no receipt was printed and no payment of shift S1
    // remains.
    d.entry.cancelVisit();
    EXPECT_EQ(d.receiptNumber(), before);
    EXPECT_EQ(d.value(QStringLiteral("select count(*) from payments where smena_nom='S1'")), QStringLiteral("0"));
}

TEST_F(EntryTest, DeletingADebtAndCorrectingTheName)
{
    ASSERT_TRUE(d.findByAccount(QStringLiteral("1001001")));
    QString hint;
    // The detail joins the provider, client, address, account number and debt with line breaks.
    // The hint is the provider's name alone.
    EXPECT_EQ(d.entry.debtDetail(keyIndex(QStringLiteral("1")), &hint),
              QStringLiteral("ЖКХ Управдом\nКлиент: Иванов Иван Иванович\nг Казань, ул Баумана, 10, 5\nЛ/с №: 1001001\nЗадолженность: 3456,78"));
    EXPECT_EQ(hint, QStringLiteral("ЖКХ Управдом"));
    d.entry.deleteDebt(keyIndex(QStringLiteral("1")));
    EXPECT_EQ(keyIndex(QStringLiteral("1")), -1);
    // a name nobody else has: the client's own row changes
    d.dialogs.texts = {QStringLiteral("иванов иван ильич")};
    d.entry.correctName();
    EXPECT_EQ(d.entry.headerName, QStringLiteral("Иванов Иван Ильич"));
    Query q(d.db.entry(), QStringLiteral("select fio from idntf where clnt_id='1'"));
    q.open();
    EXPECT_EQ(q.text(0), QStringLiteral("Иванов Иван Ильич"));
    q.close();
    // a name of another client: the address and accounts move to that client
    d.dialogs.texts = {QStringLiteral("Петрова Мария Сергеевна")};
    d.entry.correctName();
    Query m(d.db.entry(), QStringLiteral("select count(*) from ls where clnt_id='2' and adr_id='1'"));
    m.open();
    EXPECT_EQ(m.integer(0), 1); // the deleted account row is gone, account 2 moved
    m.close();
    // all of it lives in the visit only
    d.entry.cancelVisit();
    EXPECT_EQ(d.value(QStringLiteral("select fio from idntf where clnt_id='1'")), QStringLiteral("Иванов Иван Иванович"));
    EXPECT_EQ(d.value(QStringLiteral("select count(*) from ls where clnt_id='1'")), QStringLiteral("2"));
}

TEST_F(EntryTest, UnprintedReceiptIsOfferedAndPrintedOnce)
{
    ASSERT_TRUE(d.findByAccount(QStringLiteral("1001001")));
    d.payDebt(1, Money::fromRoubles(100), Money::fromRoubles(10));
    // Committing without confirm leaves a stored payment whose receipt was never printed, the same
    // state as a stop before printing.
    d.db.entry().commit(); // committed, the program stopped before printing
    const int before = d.receiptNumber();
    d.dialogs.clear();
    UnprintedReceipts u(d.session, d.shifts.reconciliation(), d.db, d.ws, d.log, d.dialogs);
    // run returns the number of payments it offered and printed. The second run finds none, asks
    // nothing and leaves the receipt counter at before + 1.
    EXPECT_EQ(u.run(), 1);
    EXPECT_EQ(d.dialogs.questions, QStringList{QStringLiteral("Не распечатаны чеки по 1 платежам. Распечатать сейчас?")});
    EXPECT_EQ(d.receiptNumber(), before + 1);
    d.dialogs.clear();
    EXPECT_EQ(u.run(), 0);
    EXPECT_TRUE(d.dialogs.questions.isEmpty());
    EXPECT_EQ(d.receiptNumber(), before + 1);
}

// Over earlier days the check offers exactly what the whole-history reading offered: the cashier's
// unprinted receipts of yesterday and today, of a shift still open from an earlier day and of no shift;
// never those of her closed older shifts nor another cashier's.
TEST_F(EntryTest, UnprintedReceiptsOverEarlierDaysAreThoseOfOpenShiftsAndTheLastTwoDays)
{
    // Fills the database with payments and shifts over earlier days, which the comparison below
    // runs over.
    add_earlier_days(d.db, 4, 14);
    // An unprinted receipt (err '1') of a payment made nine days ago with no shift. It must still
    // be offered.
    d.exec(QStringLiteral("INSERT INTO FR (FR_UID, TXT, SM, COM, RCPT, ERR, PODR) VALUES ('8801', 'x', '5.00', '0', '1', '1', '0101')"));
    d.exec(QStringLiteral("INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, OPER_NOM, PODR, KOD_SRV, FR_UID) "
                          "VALUES ('8801', 5, current_date - 9, '2', '0101', '100', '8801')"));
    // Reference selection: this cashier's payments whose fiscal row has err='1', whose shift is
    // missing or still open, or which are dated yesterday or today, excluding services with
    // is_k='1'. Results are grouped to one row per FR_UID and ordered by each receipt's smallest
    // payment UID.
    Query old(d.db.main(), QStringLiteral(
        "select p.fr_uid from payments p inner join fr on fr.fr_uid=p.fr_uid "
        "left join smena s on s.smena_nom=p.smena_nom inner join service sv on sv.kod_srv=p.kod_srv "
        "where p.oper_nom=:oper_nom and (s.cls_dat is null or p.dat >= current_date - 1) and fr.err='1' "
        "and coalesce(sv.is_k,'0')<>'1' group by p.fr_uid order by min(p.uid)"));
    old.setParam(QStringLiteral("oper_nom"), d.ws.cur_oper_nom);
    QStringList expected;
    for (old.open(); !old.eof(); old.next())
        expected << old.text(0);
    old.close();
    d.db.main().commit();
    ASSERT_EQ(expected.size(), 5); // two of yesterday, two of the open shift, one of no shift
    QStringList offered;
    UnprintedReceipts u(d.session, d.shifts.reconciliation(), d.db, d.ws, d.log, d.dialogs);
    // The check's list must match the reference in both content and order.
    for (const UnprintedReceipts::Entry& e : u.list())
        offered << e.FR_UID;
    EXPECT_EQ(offered, expected);
}

TEST_F(EntryTest, CardConfirmationMarksTheVisitAndPrintsTheBankSlip)
{
    // Emulated pinpad and the database card journal, wired into the visit so that confirm(true)
    // pays by card.
    kvp::card::PinpadEmulatorFactory bank(site.folder(), d.clock);
    kvp::card::DbCardOperationJournal journal(d.db);
    kvp::card::PinpadOperations pinpad(d.db, d.log, bank, journal, d.ws);
    d.entry.setPinpad(&pinpad);
    ASSERT_TRUE(d.findByAccount(QStringLiteral("1001001")));
    d.payDebt(keyIndex(QStringLiteral("2")), Money::fromRoubles(100), Money::fromRoubles(5));
    d.payDebt(keyIndex(QStringLiteral("1")), Money::fromRoubles(200), Money::fromRoubles(10));
    const int before = d.receiptNumber();

    // the bank declines: nothing is printed or committed, the payments stay pending
    bank.addFault(kvp::card::EmulatorFault::code_on(QStringLiteral("NFun(4000)"), 4134, 1));
    d.dialogs.clear();
    EXPECT_FALSE(d.entry.confirm(true));
    EXPECT_EQ(d.dialogs.messages, QStringList{QStringLiteral("Не удалось оплатить картой.")});
    EXPECT_EQ(d.entry.pending.size(), 2);
    EXPECT_EQ(d.receiptNumber(), before);

    // approved: one purchase for the whole visit, its id on every payment, the slip, then the receipts
    ASSERT_TRUE(d.entry.confirm(true));
    EXPECT_EQ(d.receiptNumber(), before + 2);
    const QString acq = d.value(QStringLiteral("select max(id) from acquiring"));
    EXPECT_EQ(d.value(QStringLiteral("select amount from acquiring where id=:i"), {{QStringLiteral("i"), acq}}), QStringLiteral("31500"));
    EXPECT_EQ(d.value(QStringLiteral("select count(*) from payments where smena_nom='S1' and acq_id=:i"), {{QStringLiteral("i"), acq}}),
              QStringLiteral("4"));
    const QString slip = d.value(QStringLiteral("select cheque from acquiring where id=:i"), {{QStringLiteral("i"), acq}});
    ASSERT_FALSE(slip.isEmpty());
    // The emulated register's tape must contain the slip's RRN, which shows the bank slip was
    // printed on the register.
    QFile tape(QDir(site.folder()).filePath(QStringLiteral("fr_emul/atol.tape.txt")));
    ASSERT_TRUE(tape.open(QIODevice::ReadOnly));
    const QString printed = QString::fromUtf8(tape.readAll());
    const QString rrn = d.value(QStringLiteral("select rrn from acquiring where id=:i"), {{QStringLiteral("i"), acq}});
    EXPECT_TRUE(printed.contains(rrn)) << printed.right(2000).toStdString();
    // no purchase is left without its visit
    EXPECT_TRUE(journal.unrecordedPurchases().isEmpty());
}

TEST_F(EntryTest, ACancelledLinePutsItsRowsBackAndAPendingPaymentIsNeverDropped)
{
    // the real storing step behind "OK -->"
    NamedSettings::load(d.db, d.ws);
    // Real parameter entry and storing, wired to the visit's pending list, in place of the
    // fixture's payDebt.
    PaymentParameters params(d.db.entry(), d.ws, d.log, d.dialogs, d.clock);
    PaymentStore store(d.db, d.ws, d.log, d.dialogs, d.clock);
    params.setStoring(&store);
    params.setPendingPayments(&d.entry);
    // Reads the first column of the first row on the visit's connection, or an empty string when
    // there is no row. The visit's uncommitted changes are therefore visible to it.
    auto inEntry = [&](const QString& sql) {
        Query q(d.db.entry(), sql);
        q.open();
        const QString v = q.eof() ? QString() : q.text(0);
        q.close();
        return v;
    };
    // One string records account 2's LS fields, its counters with their values and export marks,
    // and the total number of LS rows. Equal strings before and after mean the rows were fully
    // restored.
    const QString rows = QStringLiteral(
        "select (select list(sum_usl || '/' || pok_sch1 || '/' || pok_sch2 || '/' || coalesce(ext_id, '-') || '/' || rs_imp_id, ';') "
        "from ls where ls_id = '2') || '|' || (select list(id || ':' || coalesce(day_val, '') || ':' || coalesce(night_val, '') || ':' "
        "|| coalesce(val_dt, '') || ':' || coalesce(toexp, '') || ':' || coalesce(ext_id, '-'), ';') from counters where ls_id = '2') "
        "|| '|' || (select count(*) from ls) from rdb$database");
    // Highlights the debt line, opens its payment and, for account 2, enters a new reading on
    // counter 0 before OK. Returns whether OK stored the payment.
    auto pay = [&](const QString& lsId) {
        d.entry.highlightedDebt = keyIndex(lsId);
        params.load(d.entry.openingForDebt(d.entry.highlightedDebt));
        if (lsId == QLatin1String("2"))
            params.editReading(0, PaymentParameters::readingText(12400, 2)); // 123,45 before
        return params.ok();
    };

    ASSERT_TRUE(d.findByAccount(QStringLiteral("1001001")));
    const QString before = inEntry(rows);
    ASSERT_TRUE(pay(QStringLiteral("2"))) << d.dialogs.messages.join(QLatin1Char('|')).toStdString(); // Водоканал with a new reading
    ASSERT_TRUE(pay(QStringLiteral("1"))) << d.dialogs.messages.join(QLatin1Char('|')).toStdString(); // ЖКХ Управдом
    ASSERT_NE(inEntry(rows), before);
    ASSERT_EQ(d.entry.pending.size(), 2);
    // Cancels the first pending payment, the one on account 2, which changed the LS and counter
    // rows.
    ASSERT_TRUE(d.entry.cancelPending(0));
    // the account row, its counters and their export marks are as before; the debt line is back
    EXPECT_EQ(inEntry(rows), before);
    EXPECT_NE(keyIndex(QStringLiteral("2")), -1);

    // the debt paid in this visit cannot be paid again from it
    d.dialogs.clear();
    // An opening for account 1, paid earlier in this visit, must be refused with its message and
    // not stored twice.
    PaymentOpening again;
    again.LS_ID = QStringLiteral("1");
    params.load(again);
    EXPECT_FALSE(params.ok());
    EXPECT_EQ(d.dialogs.messages, QStringList{QStringLiteral("Этот долг уже оплачен в текущем визите.")});

    // another client found while a payment is pending: the payment, its line and the total stay together
    d.entry.cur_clnt_id.clear();
    d.entry.cur_adr_id.clear();
    ASSERT_TRUE(d.findByAccount(QStringLiteral("1001002")));
    ASSERT_EQ(d.entry.pending.size(), 1);
    EXPECT_EQ(d.entry.pending_total, d.entry.pending[0].total);
    EXPECT_EQ(d.entry.totalText(), QStringLiteral("Сумма: ") + d.entry.pending[0].total.toString() + QStringLiteral(" руб."));
    ASSERT_TRUE(d.entry.confirm(false));
    // Only the one remaining payment is stored. Account 2's debt stays at 1234,5 because its
    // payment was cancelled.
    EXPECT_EQ(d.value(QStringLiteral("select count(*) from payments where smena_nom='S1' and kod_srv in ('100', '110')")),
              QStringLiteral("1"));
    EXPECT_EQ(d.value(QStringLiteral("select sum_usl from ls where ls_id='2'")), QStringLiteral("1234,5"));
}

TEST_F(EntryTest, DroppingAVisitWithAnAcceptedOnlinePaymentIsAskedAndTold)
{
    // A pending line with a provider sum stands for a payment the provider has already accepted
    // online.
    PendingLine online;
    online.UID = QStringLiteral("1037");
    online.providerSum = Money::fromRoubles(450);
    d.entry.pending.append(online);
    // A "no" to dropping the visit keeps it: mayDrop returns false after asking the question and
    // gives no message.
    d.dialogs.yesNo = {false};
    EXPECT_FALSE(d.entry.mayDrop());
    EXPECT_EQ(d.dialogs.questions, QStringList{QStringLiteral("Платеж 1037 на сумму 450,00 уже принят поставщиком online. Отменить ввод?")});
    EXPECT_TRUE(d.dialogs.messages.isEmpty());
    d.dialogs.clear();
    // A "yes" drops the visit, and the cashier is then told that the provider kept the payment.
    d.dialogs.yesNo = {true};
    EXPECT_TRUE(d.entry.mayDrop());
    ASSERT_EQ(d.dialogs.messages.size(), 1);
    EXPECT_TRUE(d.dialogs.messages[0].startsWith(QStringLiteral("Платеж 1037 на сумму 450,00\r\nПоставщик оставил у себя этот платеж")));
    // a visit without online payments is dropped without a word
    d.entry.pending.clear();
    d.dialogs.clear();
    EXPECT_TRUE(d.entry.mayDrop());
    EXPECT_TRUE(d.dialogs.asked().isEmpty());
}

TEST_F(EntryTest, TheVisitFindsTheRightClient)
{
    // a barcode read into the name field with a trailing blank is a barcode
    d.entry.fio = QStringLiteral("165500002200012345001234500125 ");
    ASSERT_TRUE(d.entry.proceed());
    EXPECT_EQ(d.entry.cur_clnt_id, QStringLiteral("1"));
    EXPECT_EQ(d.entry.scanned_ls_id, QStringLiteral("2"));

    // "Новый клиент" forgets the last client's account: the name chosen next is the client
    d.entry.newClient();
    EXPECT_TRUE(d.entry.ls.isEmpty() && d.entry.barcode.isEmpty() && d.entry.cur_clnt_id.isEmpty() && d.entry.fio.isEmpty());
    const QList<EntryLine> names = d.entry.nameSuggestions(QStringLiteral("Петрова"));
    ASSERT_EQ(names.size(), 1);
    d.entry.acceptName(names[0]);
    ASSERT_TRUE(d.entry.proceed());
    EXPECT_EQ(d.entry.cur_clnt_id, QStringLiteral("2"));
    EXPECT_EQ(d.entry.headerName, QStringLiteral("Петрова Мария Сергеевна"));

    // an account shared by a row without a client and by Ёлкина and Абрамов: by name in Russian order, the
    // client-less row last; closing the choice takes Абрамов
    d.exec(QStringLiteral("INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('71', 'Ёлкина Ольга Петровна')"));
    d.exec(QStringLiteral("INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('72', 'Абрамов Петр Ильич')"));
    d.exec(QStringLiteral("INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('73', 'Жуков Илья Ильич')"));
    d.exec(QStringLiteral("INSERT INTO ADR (ADR_ID, CLNT_ID, ADR_TXT) VALUES ('90', NULL, 'г Казань, ул Тукая, д. 1')"));
    d.exec(QStringLiteral("INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB, SUM_USL) VALUES ('80', NULL, '90', '120', '555', 1)"));
    d.exec(QStringLiteral("INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB, PHONE_NUM, SUM_USL) VALUES ('81', '71', '1', '120', '555', '1', 2)"));
    d.exec(QStringLiteral("INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB, PHONE_NUM, SUM_USL) VALUES ('82', '72', '2', '120', '555', '2', 3)"));
    d.exec(QStringLiteral("INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB, PHONE_NUM, SUM_USL) VALUES ('83', '73', '2', '120', '555', '3', 4)"));
    QStringList offered;
    int choice = -1;
    d.entry.chooseClient = [&](const QStringList& rows) {
        offered = rows;
        return choice;
    };
    d.entry.reset();
    ASSERT_TRUE(d.findByAccount(QStringLiteral("555")));
    ASSERT_EQ(offered.size(), 4);
    EXPECT_TRUE(offered[0].startsWith(QStringLiteral("Абрамов"))) << offered.join('|').toStdString();
    EXPECT_TRUE(offered[1].startsWith(QStringLiteral("Ёлкина"))) << offered.join('|').toStdString();
    EXPECT_TRUE(offered[2].startsWith(QStringLiteral("Жуков"))) << offered.join('|').toStdString();
    EXPECT_EQ(d.entry.cur_clnt_id, QStringLiteral("72"));

    // the client-less row chosen and given a name: that row is linked, in the visit, and "Отмена" undoes it
    choice = 3;
    d.entry.reset();
    d.dialogs.yesNo = {true};
    d.dialogs.texts = {QStringLiteral("Кузнецов Иван Петрович")};
    ASSERT_TRUE(d.findByAccount(QStringLiteral("555")));
    const QString linked = d.entry.cur_clnt_id;
    Query q(d.db.entry(), QStringLiteral("select list(ls_id || ':' || coalesce(clnt_id, '-'), ',') from (select ls_id, clnt_id from ls where nom_ab = '555' order by ls_id)"));
    q.open();
    EXPECT_EQ(q.text(0), QStringLiteral("80:") + linked + QStringLiteral(",81:71,82:72,83:73"));
    q.close();
    // cancelVisit undoes the link: row 80 and address 90 are client-less again.
    d.entry.cancelVisit();
    EXPECT_EQ(d.value(QStringLiteral("select coalesce(clnt_id, '-') from ls where ls_id = '80'")), QStringLiteral("-"));
    EXPECT_EQ(d.value(QStringLiteral("select coalesce(clnt_id, '-') from adr where adr_id = '90'")), QStringLiteral("-"));
}
