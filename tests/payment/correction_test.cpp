#include "../fiscal/shift_fixture.h"
#include "base/device_journal.h"
#include "check/site_check.h"
#include "db/script_runner.h"
#include "kvp_source_dir.h"
#include "fiscal/fiscal_reconciliation.h"
#include "fiscal/unprinted_receipts.h"
#include "payment/payment_record_window.h"
#include "payment/payment_correction.h"
#include "payment/payment_parameters_actions.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kvp::payment;

namespace {

// The demo day's payment "1" (service "100", commission row "2", receipt "1") on an emulated Shtrih
// register with the demo cashier "2" logged in.
struct CorrectionBench : ShiftBench {
    CorrectionBench() : ShiftBench(5), corr(ctx, db, utils, bench.log, bench.dialogs, bench.session, svc.reconciliation())
    {
        // the demo day's shift and payments
        QFile f(QStringLiteral(KVP_SOURCE_DIR "/schema/demo/day/010_sample_day.sql"));
        f.open(QIODevice::ReadOnly);
        const ScriptResult day = ScriptRunner(db).run(QString::fromUtf8(f.readAll()));
        EXPECT_TRUE(day.ok) << day.error.toStdString();
        ctx.cur_smena_nom = QStringLiteral("1");
        ctx.cur_role = QStringLiteral("0");
    }
    int count(const QString& call) { return static_cast<int>(bench.calls().count(call)); }
    QString err() { return value(QStringLiteral("SELECT ERR FROM FR WHERE FR_UID='1'")); }
    int reprints() { return value(QStringLiteral("SELECT COUNT(*) FROM REPPRN WHERE UID='1'")).toInt(); }
    // The first print of the receipt, journaled, its code stored in FR.ERR as the storing step does.
    PrintOutcome printOriginal()
    {
        ReceiptData r;
        r.text = QStringLiteral("ЖКХ Управдом");
        r.amount = QStringLiteral("1500.00");
        r.commission = QStringLiteral("22.50");
        r.uid = QStringLiteral("1");
        r.check2 = value(QStringLiteral("SELECT CHECK2 FROM SERVICE WHERE KOD_SRV='100'"));
        bench.state.fr_connected = bench.session.fr_connect() == 0;
        const PrintOutcome o = svc.reconciliation().print(r, QStringLiteral("sale"), QStringLiteral("1"),
                                                          Money::parseOr0(QStringLiteral("1522.50")),
                                                          [&](Transaction& tr, const PrintOutcome& po) {
                                                              Query q(tr, QStringLiteral("UPDATE FR SET ERR=:E WHERE FR_UID='1'"));
                                                              q.setParam(QStringLiteral("E"), QString::number(PaymentCorrection::storedCode(po)));
                                                              q.execute();
                                                          });
        bench.session.fr_disconnect();
        bench.reset();
        return o;
    }
    PaymentCorrection corr;
};

} // namespace

// Without a journal entry the stored code decides: 0, 25, 194 and empty were printed, so a return goes
// first; any other code means the receipt never stood on the register.
TEST(Correction, ReprintReturnsByStoredCode)
{
    const struct {
        const char* err;
        int returns;
    } cases[] = {{"0", 1}, {"25", 1}, {"194", 1}, {"", 1}, {"103", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        CorrectionBench b;
        b.exec(QStringLiteral("UPDATE FR SET ERR=:E WHERE FR_UID='1'"), {{QStringLiteral("E"), QString::fromLatin1(c.err)}});
        b.bench.dialogs.yesNo = {true};
        EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Printed);
        EXPECT_EQ(b.bench.dialogs.questions,
                  QStringList{QStringLiteral("Распечатать чек? Предыдущая распечатка завершилась с кодом: ")
                              + QString::fromLatin1(c.err) + QStringLiteral(" (0 - без ошибок)")});
        EXPECT_EQ(b.count(QStringLiteral("ReturnSale")), c.returns);
        EXPECT_EQ(b.count(QStringLiteral("Sale")), 1);
        EXPECT_EQ(b.err(), "0");
        EXPECT_EQ(b.reprints(), 1);
        const QString number = b.value(QStringLiteral("SELECT ID FROM REPPRN WHERE UID='1'"));
        EXPECT_TRUE(b.bench.tape().contains(QStringLiteral("N") + number)) << b.bench.tape().join('\n').toStdString();
        EXPECT_TRUE(b.logHas(QStringLiteral("Печать чека. Номер повторной печати ") + number));
        EXPECT_EQ(b.logHas(QStringLiteral("Возврат.")), c.returns == 1);
        // the return and the sale are journaled with their outcome
        EXPECT_EQ(b.value(QStringLiteral("SELECT COUNT(*) FROM DEVICE_OPS WHERE REF='1' AND STATE='done'")).toInt(), 1 + c.returns);
        EXPECT_EQ(b.value(QStringLiteral("SELECT COUNT(*) FROM JRNL WHERE TAB_NAME='FR'")).toInt(), 1);
    }
}

TEST(Correction, ReprintDeclinedOrNoReturnPrintsNothingMore)
{
    CorrectionBench b;
    b.bench.dialogs.yesNo = {false};
    EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Declined);
    EXPECT_TRUE(b.bench.calls().filter(QStringLiteral("Sale")).isEmpty());
    EXPECT_EQ(b.reprints(), 0);
    // "noret": the earlier receipt stays, the sale is printed again
    b.ctx.noret = true;
    b.bench.dialogs.yesNo = {true};
    EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Printed);
    EXPECT_EQ(b.count(QStringLiteral("ReturnSale")), 0);
    EXPECT_EQ(b.count(QStringLiteral("Sale")), 1);
}

// A return the register refuses stops the reprint: a new sale beside the standing receipt would register
// the payment twice.
TEST(Correction, FailedReturnPrintsNoSale)
{
    CorrectionBench b;
    b.bench.shtrih->core().addFault(EmulatorFault::code_on(QStringLiteral("ReturnSale"), 115));
    b.bench.dialogs.yesNo = {true};
    EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Stopped);
    EXPECT_EQ(b.count(QStringLiteral("Sale")), 0);
    EXPECT_EQ(b.reprints(), 0);
    EXPECT_EQ(b.err(), "0");
    ASSERT_EQ(b.bench.dialogs.messages.size(), 1);
    EXPECT_TRUE(b.bench.dialogs.messages[0].startsWith(QStringLiteral("Чек возврата не напечатан (код 115).")));
    EXPECT_EQ(b.value(QStringLiteral("SELECT STATE FROM DEVICE_OPS WHERE REF='1' AND KIND='return'")), "not_done");

    // tried again once the register accepts it: the receipt is still standing, so one return and one sale
    b.bench.shtrih->core().clearFaults();
    b.bench.reset();
    b.bench.dialogs.yesNo = {true};
    EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Printed);
    EXPECT_EQ(b.count(QStringLiteral("ReturnSale")), 1);
    EXPECT_EQ(b.count(QStringLiteral("Sale")), 1);
}

// The return got through and the new sale did not (refused, or the program died in between): the reprint says
// so, the payment counts as unprinted, and the sale is offered once (a second reprint prints no second return).
TEST(Correction, ReturnDoneSaleNotDone)
{
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed after the return" : "sale refused");
        CorrectionBench b;
        if (killed) {
            // the register stops answering once the return is closed, as when the program dies right there
            b.bench.shtrih->core().addFault(EmulatorFault::dead(QStringLiteral("CloseCheck")));
        } else {
            // a refusal code other than 1: the payment must still count as unprinted at the next start
            b.bench.shtrih->core().addFault(EmulatorFault::code_on(QStringLiteral("Sale"), 115, 1));
        }
        b.bench.dialogs.yesNo = {true};
        EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Stopped);
        if (!killed) {
            EXPECT_EQ(b.bench.dialogs.messages,
                      QStringList{QStringLiteral("Чек возврата напечатан, новый чек не напечатан (код 115). Повторите «Печать чека».")});
        }
        if (!killed) {
            EXPECT_EQ(b.err(), "1");
        }
        if (killed) {
            // the next start: the register answers again, the open return is found done
            b.bench.session.release_driver();
            b.bench.printer = b.bench.session.printer();
            b.bench.shtrih = dynamic_cast<ShtrihEmulator*>(b.bench.printer->shtrih());
            b.bench.state.fr_connected = b.bench.session.fr_connect() == 0;
            b.svc.reconciliation().reconcile();
            EXPECT_EQ(b.err(), "1");
        }
        b.bench.state.fr_connected = b.bench.session.fr_connect() == 0; // as start-up does
        b.bench.reset();
        const qint64 sales = b.bench.shtrih->cashRegister(193);
        const qint64 returns = b.bench.shtrih->cashRegister(195);
        b.bench.dialogs.yesNo = {true};
        UnprintedReceipts(b.bench.session, b.svc.reconciliation(), b.db, b.ctx, b.bench.log, b.bench.dialogs).run();
        EXPECT_EQ(b.count(QStringLiteral("Sale")), 1) << b.bench.dialogs.asked().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(b.count(QStringLiteral("ReturnSale")), 0);
        EXPECT_EQ(b.bench.shtrih->cashRegister(193) - sales, 152250);
        EXPECT_EQ(b.bench.shtrih->cashRegister(195), returns);
        EXPECT_EQ(b.err(), "0");
    }
}

// The journal decides over the stored code: a receipt registered whose copy failed (code not 0) is returned
// once, and a receipt the register refused (though its code reads 0) gets no return.
TEST(Correction, JournalDecidesWhetherTheReceiptStands)
{
    {
        CorrectionBench b;
        b.exec(QStringLiteral("UPDATE SERVICE SET CHECK2='1' WHERE KOD_SRV='100'"));
        b.bench.shtrih->core().addFault(EmulatorFault::code_on(QStringLiteral("OutputReceipt"), 1, 1));
        const PrintOutcome first = b.printOriginal();
        ASSERT_TRUE(first.registered());
        ASSERT_FALSE(first.complete);
        ASSERT_NE(b.err(), "0");
        b.bench.dialogs.yesNo = {true};
        EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Printed);
        EXPECT_EQ(b.count(QStringLiteral("ReturnSale")), 1);
        EXPECT_EQ(b.count(QStringLiteral("Sale")), 1);
        EXPECT_EQ(b.err(), "0");
        // the reprint now stands: a second reprint returns it, not the first receipt again
        b.bench.reset();
        b.bench.dialogs.yesNo = {true};
        EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Printed);
        EXPECT_EQ(b.count(QStringLiteral("ReturnSale")), 1);
        EXPECT_EQ(b.count(QStringLiteral("Sale")), 1);
        EXPECT_EQ(b.reprints(), 2);
    }
    {
        CorrectionBench b;
        b.bench.shtrih->core().addFault(EmulatorFault::code_on(QStringLiteral("Sale"), 115, 1));
        ASSERT_FALSE(b.printOriginal().registered());
        b.exec(QStringLiteral("UPDATE FR SET ERR='0' WHERE FR_UID='1'"));
        b.bench.dialogs.yesNo = {true};
        EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Printed);
        EXPECT_EQ(b.count(QStringLiteral("ReturnSale")), 0);
        EXPECT_EQ(b.count(QStringLiteral("Sale")), 1);
    }
    {
        // an intent without an outcome that the register settles as done before the reprint
        CorrectionBench b;
        DeviceIntent in;
        in.device = QStringLiteral("fiscal");
        in.kind = QStringLiteral("sale");
        in.ref = QStringLiteral("1");
        in.amount = Money::parseOr0(QStringLiteral("1522.50"));
        in.num_before = b.bench.printer->receipt_number();
        in.oper_nom = QStringLiteral("2");
        in.podr = QStringLiteral("0101");
        b.svc.reconciliation().journal().begin(in);
        // the register printed it, the program stopped before the outcome was written
        ReceiptData r;
        r.text = QStringLiteral("ЖКХ Управдом");
        r.amount = QStringLiteral("1500.00");
        r.commission = QStringLiteral("22.50");
        ASSERT_TRUE(b.bench.printer->print(r).registered());
        b.bench.reset();
        EXPECT_EQ(b.corr.earlierReceipt(QStringLiteral("1"), QStringLiteral("0")), PaymentCorrection::Earlier::Unknown);
        b.bench.dialogs.yesNo = {true};
        EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Printed);
        EXPECT_EQ(b.count(QStringLiteral("ReturnSale")), 1);
        EXPECT_EQ(b.count(QStringLiteral("Sale")), 1);
    }
    {
        // an intent the register's counter cannot tell (no number from before): before the reprint the cashier
        // decides from the register's last document; "Нет" means nothing stands, so no return goes first
        CorrectionBench b;
        DeviceIntent in;
        in.device = QStringLiteral("fiscal");
        in.kind = QStringLiteral("sale");
        in.ref = QStringLiteral("1");
        in.amount = Money::parseOr0(QStringLiteral("1545.00"));
        in.oper_nom = QStringLiteral("2");
        in.podr = QStringLiteral("0101");
        b.svc.reconciliation().journal().begin(in);
        b.bench.dialogs.yesNo = {true, false};
        EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Printed);
        ASSERT_EQ(b.bench.dialogs.questions.size(), 2);
        EXPECT_TRUE(b.bench.dialogs.questions[1].startsWith(QStringLiteral("Последний документ ФР: №")));
        EXPECT_TRUE(b.bench.dialogs.questions[1].contains(QStringLiteral(". Это чек платежа 1 на сумму 1545,00 от ")))
            << b.bench.dialogs.questions[1].toStdString();
        EXPECT_EQ(b.value(QStringLiteral("SELECT STATE FROM DEVICE_OPS WHERE ID = (SELECT MIN(ID) FROM DEVICE_OPS)")), "not_done");
        EXPECT_EQ(b.count(QStringLiteral("ReturnSale")), 0);
        EXPECT_EQ(b.count(QStringLiteral("Sale")), 1);
    }
}

namespace {
// The journal's operations of receipt "1", oldest first: kind, amount, state, and whether the register's number
// before was journaled.
QStringList receiptOperations(CorrectionBench& b)
{
    QStringList out;
    Query q(b.db.main(), QStringLiteral("SELECT KIND, AMOUNT, STATE, NUM_BEFORE FROM DEVICE_OPS WHERE REF='1' ORDER BY ID"));
    for (q.open(); !q.eof(); q.next())
        out << q.text(0) + QLatin1Char(' ') + q.amount(1).toString() + QLatin1Char(' ') + q.text(2)
                   + (q.isNull(3) ? QStringLiteral(" без номера") : QString());
    q.close();
    b.db.main().commit();
    return out;
}

void restartRegister(CorrectionBench& b)
{
    b.bench.session.release_driver();
    b.bench.printer = b.bench.session.printer();
    b.bench.shtrih = dynamic_cast<ShtrihEmulator*>(b.bench.printer->shtrih());
    b.bench.state.fr_connected = b.bench.session.fr_connect() == 0;
    b.bench.reset();
}
} // namespace

// A payment whose commission prints as a receipt of its own: the reprint takes the standing receipt off with one
// return, then prints the payment's receipt and the commission receipt as two journaled operations, each with its
// own amount and the register's number before. A commission receipt the register refuses is told with its
// amount; the next "Печать чека" offers that receipt alone and prints only it. The register holds the payment
// and its commission once.
TEST(Correction, ReprintOfAGroupJournalsEachReceiptAndOffersAMissingOneAlone)
{
    CorrectionBench b;
    b.exec(QStringLiteral("UPDATE SERVICE SET CHECK2='2' WHERE KOD_SRV='100'"));
    const qint64 sales = b.bench.shtrih->cashRegister(193), returns = b.bench.shtrih->cashRegister(195);
    EmulatorFault refused = EmulatorFault::code_on(QStringLiteral("Sale"), 115, 1);
    refused.skip = 1; // the commission receipt's sale line
    b.bench.shtrih->core().addFault(refused);
    b.bench.dialogs.yesNo = {true};
    EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Stopped);
    EXPECT_EQ(b.bench.dialogs.messages,
              QStringList{QStringLiteral("Чек возврата и новый чек платежа напечатаны, чек комиссии на сумму 22,50 не напечатан "
                                         "(код 115). Повторите «Печать чека»: будет напечатан только чек комиссии.")});
    EXPECT_EQ(receiptOperations(b), (QStringList{QStringLiteral("return 1522,50 done"), QStringLiteral("sale 1500,00 done"),
                                                 QStringLiteral("commission 22,50 not_done")}));
    EXPECT_NE(b.err(), "0");

    b.bench.shtrih->core().clearFaults();
    b.bench.reset();
    b.bench.dialogs.yesNo = {true};
    EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Printed);
    EXPECT_EQ(b.bench.dialogs.questions,
              QStringList{QStringLiteral("Чек комиссии на сумму 22,50 по платежу 1 не напечатан. Напечатать его?")});
    EXPECT_TRUE(b.bench.dialogs.messages.isEmpty()) << b.bench.dialogs.messages.join('|').toStdString();
    EXPECT_EQ(b.count(QStringLiteral("ReturnSale")), 0);
    EXPECT_EQ(b.count(QStringLiteral("Sale")), 1);
    EXPECT_EQ(b.err(), "0");
    EXPECT_EQ(b.reprints(), 1);
    EXPECT_EQ(b.bench.shtrih->cashRegister(193) - sales, 152250);
    EXPECT_EQ(b.bench.shtrih->cashRegister(195) - returns, 152250);
    EXPECT_EQ(receiptOperations(b).last(), QStringLiteral("commission 22,50 done"));

    // nothing is left for start-up, and a further reprint takes the whole group off and prints it again
    b.bench.reset();
    UnprintedReceipts(b.bench.session, b.svc.reconciliation(), b.db, b.ctx, b.bench.log, b.bench.dialogs).run();
    EXPECT_TRUE(b.bench.dialogs.questions.isEmpty());
    b.bench.dialogs.yesNo = {true};
    EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Printed);
    EXPECT_EQ(b.count(QStringLiteral("ReturnSale")), 1);
    EXPECT_EQ(b.count(QStringLiteral("Sale")), 2);
    EXPECT_EQ(b.bench.shtrih->cashRegister(193) - sales, 2 * 152250);
    EXPECT_EQ(b.bench.shtrih->cashRegister(195) - returns, 2 * 152250);
}

// The register stops answering between a reprint's two receipts: after its commission receipt closed (start-up
// finds it done and names its own amount), or before it opened (the next "Печать чека" offers it alone). Either
// way the register ends with the payment and its commission once.
TEST(Correction, RegisterDeadBetweenTheReceiptsOfAGroupReprint)
{
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "dead after the commission receipt closed" : "dead before it opened");
        CorrectionBench b;
        b.exec(QStringLiteral("UPDATE SERVICE SET CHECK2='2' WHERE KOD_SRV='100'"));
        const qint64 sales = b.bench.shtrih->cashRegister(193);
        // the return's, the payment receipt's, then the commission receipt's call
        EmulatorFault dead = EmulatorFault::dead(closed ? QStringLiteral("CloseCheck") : QStringLiteral("OpenCheck"), !closed);
        dead.skip = 2;
        b.bench.shtrih->core().addFault(dead);
        b.bench.dialogs.yesNo = {true};
        EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Stopped);
        ASSERT_EQ(b.bench.dialogs.messages.size(), 1);
        EXPECT_TRUE(b.bench.dialogs.messages[0].startsWith(QStringLiteral("Чек возврата и новый чек платежа напечатаны")))
            << b.bench.dialogs.messages[0].toStdString();
        EXPECT_TRUE(b.bench.dialogs.messages[0].contains(QStringLiteral("чек комиссии на сумму 22,50")));

        // the next start: the register answers again
        restartRegister(b);
        b.svc.reconciliation().reconcile();
        if (closed) {
            EXPECT_EQ(b.bench.dialogs.messages,
                      QStringList{QStringLiteral("Найдены незавершенные операции с фискальным регистратором:\nЧек комиссии на сумму "
                                                 "22,50: выполнено на ФР, чек отмечен как распечатанный.\nПовторно на ФР ничего не "
                                                 "выполнялось.")});
        } else {
            // "Печать чека" again: the commission receipt alone
            b.bench.dialogs.yesNo = {true};
            EXPECT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Printed);
            EXPECT_EQ(b.bench.dialogs.questions,
                      QStringList{QStringLiteral("Чек комиссии на сумму 22,50 по платежу 1 не напечатан. Напечатать его?")});
            EXPECT_EQ(b.count(QStringLiteral("Sale")), 1);
            EXPECT_EQ(b.count(QStringLiteral("ReturnSale")), 0);
        }
        EXPECT_EQ(b.bench.shtrih->cashRegister(193) - sales, 152250);
        EXPECT_EQ(b.err(), "0");
    }
}

TEST(Correction, SaveWritesThePaymentItsCommissionAndReceipt)
{
    CorrectionBench b;
    b.exec(QStringLiteral("UPDATE PAYMENTS SET PRNSTAT='1', EXP_DATE=NULL WHERE UID='1'"));
    const PaymentRecord loaded = PaymentRecord::load(b.db, QStringLiteral("1"));
    ASSERT_TRUE(loaded.found);
    EXPECT_TRUE(loaded.exportDateEditable());
    EXPECT_EQ(loaded.actualExportText(), "");
    PaymentRecord e = loaded;
    e.fio = QStringLiteral("Иванов И.И.");
    e.kod_srv = QStringLiteral("110");
    e.service_name = QStringLiteral("Водоканал");
    e.receipt_text = QStringLiteral("Лицевой счет: 1001002");
    e.ab_nom = QStringLiteral("1001002");
    e.exp_date = QStringLiteral("20.01.2025");
    e.counters[0] = QStringLiteral("123");
    e.podr = QStringLiteral("0102");
    e.clnt_id = QString();
    const QString lsBefore = b.value(QStringLiteral("SELECT COUNT(*) FROM LS WHERE NOM_AB='1001001' AND KOD_SRV='100'"));
    ASSERT_TRUE(b.corr.save(loaded, e));
    EXPECT_EQ(b.value(QStringLiteral("SELECT FIO||'|'||PRNSTAT||'|'||KOD_SRV||'|'||AB_NOM||'|'||EXP_DATE||'|'||CNTR1||'|'||PODR||'|'||"
                                     "COALESCE(CLNT_ID,'null') FROM PAYMENTS WHERE UID='1'")),
              "Иванов И.И.|2|110|1001002|2025-01-20|123|0102|null");
    // the commission row follows the service's commission service and the department
    EXPECT_EQ(b.value(QStringLiteral("SELECT KOD_SRV||'|'||PODR FROM PAYMENTS WHERE UID='2'")), "111|0102");
    EXPECT_EQ(b.value(QStringLiteral("SELECT TXT||'|'||TXT1 FROM FR WHERE FR_UID='1'")), "Водоканал|Лицевой счет: 1001002");
    EXPECT_EQ(b.value(QStringLiteral("SELECT LIST(TAB_NAME) FROM (SELECT TAB_NAME FROM JRNL ORDER BY JR_UID)")), "PAYMENTS,PAYMENTS,PP");
    // the account row followed the corrected number
    EXPECT_EQ(b.value(QStringLiteral("SELECT COUNT(*) FROM LS WHERE NOM_AB='1001002' AND KOD_SRV='100'")), lsBefore);

    // a bad date or reading stores nothing
    PaymentRecord bad = PaymentRecord::load(b.db, QStringLiteral("1"));
    const PaymentRecord again = bad;
    bad.exp_date = QStringLiteral("32.01.2025");
    bad.counters[1] = QStringLiteral("12,5");
    bad.fio = QStringLiteral("Другой");
    EXPECT_FALSE(b.corr.save(again, bad));
    EXPECT_EQ(b.bench.dialogs.messages.value(0),
              "Неверная дата в поле \"План выгр.\": 32.01.2025\nПоказание счетчика 2 должно быть целым числом.");
    EXPECT_EQ(b.value(QStringLiteral("SELECT FIO FROM PAYMENTS WHERE UID='1'")), "Иванов И.И.");
}

TEST(Correction, ExportedPaymentKeepsItsDateAndCanBeReleased)
{
    CorrectionBench b;
    b.exec(QStringLiteral("INSERT INTO EXPRT (EXP_UID, DAT) VALUES (77, '2025-02-03')"));
    b.exec(QStringLiteral("UPDATE PAYMENTS SET EXP_UID=77, EXP_DATE='2025-02-01' WHERE UID IN ('1','2')"));
    const PaymentRecord loaded = PaymentRecord::load(b.db, QStringLiteral("1"));
    EXPECT_FALSE(loaded.exportDateEditable());
    EXPECT_TRUE(loaded.exported);
    EXPECT_EQ(loaded.actualExportText(), ", факт. выгр. 03.02.2025");
    PaymentRecord e = loaded;
    e.exp_date = QStringLiteral("10.02.2025"); // not editable: ignored
    e.pmnt_cm = QStringLiteral("испр.");
    ASSERT_TRUE(b.corr.save(loaded, e));
    EXPECT_EQ(b.value(QStringLiteral("SELECT EXP_DATE||'|'||EXP_UID||'|'||PMNT_CM FROM PAYMENTS WHERE UID='1'")),
              "2025-02-01|77|испр.");
    // clearing the flag makes the payment and its commission row exportable again
    e.exported = false;
    ASSERT_TRUE(b.corr.save(loaded, e));
    EXPECT_EQ(b.value(QStringLiteral("SELECT COUNT(*) FROM PAYMENTS WHERE UID IN ('1','2') AND EXP_UID IS NULL")), "2");
    EXPECT_EQ(b.value(QStringLiteral("SELECT EXP_DATE FROM PAYMENTS WHERE UID='1'")), "01.02.2025");
}

TEST(Correction, TransferOrderText)
{
    CorrectionBench b;
    b.exec(QStringLiteral("UPDATE PAYMENTS SET DAT='2025-03-15' WHERE UID='1'"));
    b.exec(QStringLiteral("UPDATE SERVICE SET REK='ООО Управдом`40702810000000000011`049205603`30101810000000000603`ПАО Банк' "
                          "WHERE KOD_SRV='100'"));
    b.exec(QStringLiteral("UPDATE OR INSERT INTO PP (UID, KBK, OKATO, KOD_ORG) VALUES ('1', '18210102010011000110', "
                          "'92701000', NULL) MATCHING (UID)"));
    const QStringList expected = {
        "РАСПОРЯЖЕНИЕ НА ПЕРЕВОД N 1",
        "   ",
        "15.Март.2025",
        "Клиент: Иванов Иван Иванович",
        "Адрес: Казань, Баумана, 10-5",
        "Лиц.счет: 1001001",
        "Сумма: 1500.00 руб.",
        "Вознаграждение: 22.50 руб.",
        "   ",
        "Получатель: ООО Управдом",
        "Счет получателя: 40702810000000000011",
        "КБК: 18210102010011000110",
        "ОКТМО: 92701000",
        "БИК: 049205603",
        "К/сч: 30101810000000000603",
        "Банк: ПАО Банк",
        "   ",
        "   ",
        "Подпись клиента: _______________________",
    };
    EXPECT_EQ(b.corr.transferOrderLines(QStringLiteral("1"), false), expected);
    EXPECT_EQ(b.corr.transferOrderLines(QStringLiteral("1"), true).value(7), "Вознаграждение: 0.00 руб.");
    // printed once as a plain document
    EXPECT_EQ(b.corr.printTransferOrder(QStringLiteral("1"), false), 0);
    EXPECT_TRUE(b.logHas(QStringLiteral("Распоряжение")));
    const QStringList tape = b.bench.tape();
    EXPECT_EQ(tape.count(QStringLiteral("РАСПОРЯЖЕНИЕ НА ПЕРЕВОД N 1")), 1) << tape.join('\n').toStdString();
    EXPECT_TRUE(tape.contains(QStringLiteral("Подпись клиента: _______________________")));
}

TEST(Correction, AccessAndClientData)
{
    WorkingState ws;
    ws.fr_driver = 5;
    ws.cur_role = "3";
    EXPECT_FALSE(RecordAccess::of(ws, true, true).save);
    ws.cur_role = "2";
    EXPECT_TRUE(RecordAccess::of(ws, true, true).save);
    ws.pmntedt = true;
    EXPECT_FALSE(RecordAccess::of(ws, true, true).save);
    ws.cur_role = "0";
    EXPECT_TRUE(RecordAccess::of(ws, true, true).save);
    EXPECT_FALSE(RecordAccess::of(ws, false, true).save);
    EXPECT_TRUE(RecordAccess::of(ws, false, true).print);
    EXPECT_FALSE(RecordAccess::of(ws, false, false).print);
    ws.repprn = true;
    EXPECT_FALSE(RecordAccess::of(ws, false, true).print);
    ws.fr_driver = 4;
    EXPECT_TRUE(RecordAccess::of(ws, false, false).print);

    PaymentRecord r;
    r.sum = Money::fromRoubles(100);
    r.clnt_id = "1";
    EXPECT_FALSE(r.clientDataVisible(Money::fromRoubles(100)));
    EXPECT_TRUE(r.clientDataVisible(Money::fromRoubles(99)));
    r.clnt_id = "5";
    EXPECT_TRUE(r.clientDataVisible(Money::fromRoubles(100)));

    CorrectionBench b;
    EXPECT_EQ(b.corr.clientIdForIdentification("7"), "7");
    const QString fresh = b.corr.clientIdForIdentification(QString());
    EXPECT_FALSE(fresh.isEmpty());
    EXPECT_EQ(b.value(QStringLiteral("SELECT COUNT(*) FROM IDNTF WHERE CLNT_ID=:C"), {{QStringLiteral("C"), fresh}}), "0");
}

namespace {
// The identification window as the payment record window sees it: records the request, ends with `answer`.
struct RecordingIdentification : ClientIdentification {
    QString identify(const IdentificationRequest& request) override
    {
        requests << request.CLNT_ID + QLatin1Char('|') + request.UID;
        return answer;
    }
    QStringList requests;
    QString answer;
};
} // namespace

TEST(Correction, WindowRulesAndKeys)
{
    CorrectionBench b;
    b.exec(QStringLiteral("INSERT INTO EXPRT (EXP_UID, DAT) VALUES (78, '2025-02-03')"));
    b.exec(QStringLiteral("UPDATE PAYMENTS SET EXP_UID=78, EXP_DATE='2025-02-01' WHERE UID='1'"));
    {
        // role "3" with F9: nothing may be saved, not even with Ctrl+Enter
        b.ctx.cur_role = QStringLiteral("3");
        Form12 w(b.corr, b.ctx, b.db, b.bench.dialogs, nullptr);
        ASSERT_TRUE(w.load(QStringLiteral("1"), RecordAccess::of(b.ctx, true, true)));
        EXPECT_EQ(w.windowTitle(), "1");
        EXPECT_FALSE(w.findChild<QPushButton*>(QStringLiteral("btnSave"))->isEnabled());
        auto* fio = w.findChild<QLineEdit*>(QStringLiteral("edFio"));
        QTest::keyClick(fio, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_FALSE(w.changed());
        // "Данные клиента" without the identification window
        w.findChild<QPushButton*>(QStringLiteral("btnClient"))->click();
        EXPECT_EQ(b.bench.dialogs.messages, QStringList{QStringLiteral("Функция недоступна в этой версии программы.")});
        // "Печать чека" offered, no reason line
        EXPECT_TRUE(w.findChild<QPushButton*>(QStringLiteral("btnReprint"))->isEnabled());
        EXPECT_FALSE(w.findChild<QLabel*>(QStringLiteral("lblReprintReason"))->isVisibleTo(&w));
    }
    {
        // opened from another day's list: "Печать чека" disabled, and the line beside it says why
        Form12 w(b.corr, b.ctx, b.db, b.bench.dialogs, nullptr);
        ASSERT_TRUE(w.load(QStringLiteral("1"), RecordAccess::of(b.ctx, false, false)));
        EXPECT_FALSE(w.findChild<QPushButton*>(QStringLiteral("btnReprint"))->isEnabled());
        auto* reason = w.findChild<QLabel*>(QStringLiteral("lblReprintReason"));
        EXPECT_TRUE(reason->isVisibleTo(&w));
        EXPECT_EQ(reason->text(), "Печать чека возможна только в режиме «Платежи текущей смены».");
    }
    b.ctx.cur_role = QStringLiteral("0");
    b.bench.dialogs.clear();
    RecordingIdentification ident;
    ident.answer = QStringLiteral("555");
    Form12 w(b.corr, b.ctx, b.db, b.bench.dialogs, &ident);
    w.show();
    ASSERT_TRUE(w.load(QStringLiteral("1"), RecordAccess::of(b.ctx, true, true)));
    auto* fio = w.findChild<QLineEdit*>(QStringLiteral("edFio"));
    EXPECT_EQ(w.focusWidget(), fio);
    EXPECT_TRUE(w.findChild<QPushButton*>(QStringLiteral("btnSave"))->isEnabled());
    EXPECT_TRUE(w.findChild<QLineEdit*>(QStringLiteral("edExpDate"))->isReadOnly());
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lblActualExport"))->text(), ", факт. выгр. 03.02.2025");
    EXPECT_TRUE(w.findChild<QCheckBox*>(QStringLiteral("chkExported"))->isChecked());
    EXPECT_FALSE(w.findChild<QPushButton*>(QStringLiteral("btnPd"))->isVisibleTo(&w));
    w.findChild<QPushButton*>(QStringLiteral("btnClient"))->click();
    EXPECT_EQ(ident.requests, QStringList{QStringLiteral("1|1")});
    fio->setText(QStringLiteral("Иванов И."));
    QTest::keyClick(fio, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(w.changed());
    EXPECT_EQ(b.value(QStringLiteral("SELECT FIO||'|'||CLNT_ID||'|'||EXP_UID FROM PAYMENTS WHERE UID='1'")), "Иванов И.|555|78");
}

// The window shows what happened to the payment, in order: stored, printed with the register's document
// number, returned and printed again by "Печать чека", exported to the accounting system.
TEST(Correction, WindowShowsThePaymentsHistory)
{
    CorrectionBench b;
    ASSERT_TRUE(b.printOriginal().registered());
    b.bench.dialogs.yesNo = {true};
    ASSERT_EQ(b.corr.reprint(QStringLiteral("1"), QStringLiteral("1")), PaymentCorrection::Reprint::Printed);
    b.exec(QStringLiteral("UPDATE PAYMENTS SET TIM='00:00:01' WHERE UID='1'")); // stored before its receipts at any hour
    b.exec(QStringLiteral("INSERT INTO EXPRT (EXP_UID, DAT, TIM, FLNM) VALUES (78, CURRENT_DATE + 1, '00:00:00', '1c_to_kl.txt')"));
    b.exec(QStringLiteral("UPDATE PAYMENTS SET EXP_UID=78 WHERE UID='1'"));
    const QString first = b.value(QStringLiteral("SELECT MIN(NUM_AFTER) FROM DEVICE_OPS WHERE REF='1' AND KIND='sale'"));
    const QString again = b.value(QStringLiteral("SELECT MAX(NUM_AFTER) FROM DEVICE_OPS WHERE REF='1' AND KIND='sale'"));
    ASSERT_NE(first, again);
    Form12 w(b.corr, b.ctx, b.db, b.bench.dialogs, nullptr);
    ASSERT_TRUE(w.load(QStringLiteral("1"), RecordAccess::of(b.ctx, true, true)));
    auto* history = w.findChild<QPlainTextEdit*>(QStringLiteral("memHistory"));
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->isReadOnly());
    const QStringList lines = history->toPlainText().split(QLatin1Char('\n'));
    const QStringList expected{QStringLiteral("Платеж принят: ЖКХ Управдом, сумма 1500,00, комиссия 22,50"),
                               QStringLiteral("Чек напечатан на сумму 1522,50, документ ФР № ") + first,
                               QStringLiteral("Чек возвращен на ФР перед повторной печатью"),
                               QStringLiteral("Чек напечатан повторно на сумму "),
                               QStringLiteral("Выгружен в БИС (выгрузка 78, файл 1c_to_kl.txt)")};
    ASSERT_EQ(lines.size(), expected.size() + 1) << history->toPlainText().toStdString(); // and the reprint log's line
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(lines[i].contains(expected[i])) << lines[i].toStdString() << " / " << expected[i].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("документ ФР № ") + again)) << lines[3].toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("Повторная печать чека, кассир 2"))) << lines.last().toStdString();
}

// The demo day as a new demo database holds it: the site check finds nothing to look at, and its receipt rows
// keep the payment's amount and the payer's commission apart, as the visit stores them (the register's
// receipt is their sum).
TEST(Correction, DemoDayHoldsUnderTheSiteCheck)
{
    CorrectionBench b;
    const kvp::check::CheckReport r = kvp::check::SiteCheck(b.db).run({QDate::currentDate(), QString(), QString(), false});
    EXPECT_TRUE(r.held()) << r.text().toStdString();
    EXPECT_EQ(r.payments, 3);
    // each receipt row: its amount and commission add up to what the payer paid (the payments of the receipt
    // without the commission rows the provider pays)
    Query q(b.db.main(), QStringLiteral("SELECT F.FR_UID, F.SM, F.COM, (SELECT SUM(P.SUM_PRIH) FROM PAYMENTS P JOIN SERVICE S "
                                        "ON S.KOD_SRV = P.KOD_SRV WHERE P.FR_UID = F.FR_UID AND COALESCE(S.DEBET, '') = '') "
                                        "FROM FR F ORDER BY F.FR_UID"));
    int rows = 0;
    for (q.open(); !q.eof(); q.next(), ++rows)
        EXPECT_EQ((Money::parseOr0(q.text(1)) + Money::parseOr0(q.text(2))).toString(), q.amount(3).toString()) << q.text(0).toStdString();
    q.close();
    b.db.main().commit();
    EXPECT_EQ(rows, 3);
}

// The register gives no answer to the close of a payment's receipt (or to the feed or the cut after it) and
// has closed it: its counter tells, the paper is finished after the check, and the receipt counts as printed
// at once (FR.ERR "0", the journal's sale done without a note), registered once; nothing is offered for
// printing again at the next start.
TEST(Correction, ReceiptClosedWithoutAnAnswerCountsAsPrinted)
{
    for (const char* call : {"CloseCheck", "FeedDocument", "CutCheck"}) {
        SCOPED_TRACE(call);
        CorrectionBench b;
        b.exec(QStringLiteral("UPDATE FR SET ERR='1' WHERE FR_UID='1'"));
        const qint64 sales = b.bench.shtrih->cashRegister(193);
        b.bench.shtrih->core().addFault(EmulatorFault::lost(QString::fromLatin1(call), 1));
        const std::optional<StoredReceipt> r = read_stored_receipt(b.db.main(), QStringLiteral("1"));
        b.db.main().commit();
        ASSERT_TRUE(r);
        b.bench.state.fr_connected = b.bench.session.fr_connect() == 0;
        const PrintOutcome o = print_stored_receipt(b.bench.session, b.svc.reconciliation(), b.bench.log, *r, QString(), false);
        b.bench.session.fr_disconnect();
        EXPECT_TRUE(o.registered());
        EXPECT_TRUE(o.complete);
        EXPECT_EQ(b.err(), "0");
        EXPECT_EQ(receiptOperations(b), QStringList{QStringLiteral("sale 1522,50 done")});
        EXPECT_EQ(b.value(QStringLiteral("SELECT COALESCE(NOTE, '') FROM DEVICE_OPS WHERE REF='1'")), QString());
        EXPECT_EQ(b.bench.shtrih->cashRegister(193) - sales, 152250);
        EXPECT_FALSE(b.bench.shtrih->receiptOpen());
        b.bench.reset();
        b.bench.dialogs.yesNo = {true};
        UnprintedReceipts(b.bench.session, b.svc.reconciliation(), b.db, b.ctx, b.bench.log, b.bench.dialogs).run();
        EXPECT_TRUE(b.bench.dialogs.questions.isEmpty()) << b.bench.dialogs.questions.join('|').toStdString();
        EXPECT_EQ(b.count(QStringLiteral("Sale")), 0);
    }
}
