/*
 * Exercises the pinpad operations end to end against the emulator and a real database copy:
 * purchases, cancellations, X and Z reports, the emulator's fault settings, the terminal menu and
 * the start-up review of purchases whose visit was never stored. Each test builds its own
 * CardBench, arms faults on the factory or through emulator.ini, calls the operations, and then
 * checks three traces: rows in ACQUIRING and CARD_OPS, the calls the emulator journaled, and the
 * lines of the daily log. A purchase goes into the visit's entry transaction, so a test commits or
 * rolls that back to decide whether the payment survives.
 */
#include "base/device_journal.h"
#include <QSysInfo>
#include "card_fixture.h"
#include <gtest/gtest.h>

using namespace kvp::card;

namespace {
// The newest journal row by highest ID, which in a one-attempt test is the attempt under check.
const QString kOpsOf = QStringLiteral("SELECT STATE FROM CARD_OPS WHERE ID = (SELECT MAX(ID) FROM CARD_OPS)");
}

TEST(CardPurchase, SendsKopecksLogsEveryStepAndWritesTheRow)
{
    CardBench b;
    qint64 id = 0;
    // 150 roubles travel as 15000 kopecks, both in the pinpad's Amount parameter and in the AMOUNT
    // and AMOUNTCLEAR columns.
    ASSERT_EQ(b.ops->pinpad_purchase(Money::fromRoubles(150), b.db->entry(), &id), 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(b.factory->lastSent().value(QStringLiteral("Amount")), QStringLiteral("15000"));
    EXPECT_EQ(b.factory->calls().mid(0, 4),
              (QStringList{QStringLiteral("Create"), QStringLiteral("Clear"), QStringLiteral("SParam"), QStringLiteral("NFun")}));
    EXPECT_TRUE(b.factory->journal().contains(QStringLiteral("NFun(4000) = 0")));
    b.db->entry().commit();

    Query q(b.db->main(), QStringLiteral("SELECT AMOUNT, AMOUNTCLEAR, RRN, AUTHCODE, CLIENTCARD, TERMNUM, MERCHNUM, PODR, "
                                         "CHEQUE, MERCHANTTSN, MERCHANTBATCHNUM, TRXDATE FROM ACQUIRING WHERE ID = :ID"));
    q.setParam(QStringLiteral("ID"), id);
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.text(0), QStringLiteral("15000"));
    EXPECT_EQ(q.text(1), QStringLiteral("15000"));
    const QString rrn = q.text(2), auth = q.text(3);
    // Only the lengths of RRN and authorization code are fixed; their values come from the
    // emulator and are then looked up in the cheque and the log.
    EXPECT_EQ(rrn.size(), 12);
    EXPECT_EQ(auth.size(), 6);
    EXPECT_EQ(q.text(4), QStringLiteral("************1234"));
    EXPECT_EQ(q.text(7), QStringLiteral("0101"));
    const QString cheque = q.text(8);
    EXPECT_GE(cheque.split(QLatin1Char('\n')).size(), 10);
    for (const QString& part : {QStringLiteral("150.00"), rrn, auth, q.text(4), q.text(5), q.text(6), QStringLiteral("ОДОБРЕНО")}) {
        EXPECT_TRUE(cheque.contains(part)) << part.toStdString();
    }
    // The first operation on a fresh emulator gets 1 as both the merchant sequence number and the
    // batch number; TRXDATE comes from the bench's stopped clock.
    EXPECT_EQ(q.text(9), QStringLiteral("1"));
    EXPECT_EQ(q.text(10), QStringLiteral("1"));
    EXPECT_EQ(q.text(11), QStringLiteral("15.03.2024"));
    q.close();

    // the log: every step, each read announced and followed by its value
    const QStringList log = b.logLines();
    const QStringList head{QStringLiteral("Оплата картой. Сумма = 15000"),
                           QStringLiteral("Инициализация драйвера пинпада."),
                           QStringLiteral("Драйвер успешно инициализирован."),
                           QStringLiteral("Очищаем драйвер."),
                           QStringLiteral("Устанавливаем сумму. SParam('Amount', 15000)"),
                           QStringLiteral("Оплачиваем. NFun(4000)"),
                           QStringLiteral("Результат: 0"),
                           QStringLiteral("Код ошибки = 0"),
                           QStringLiteral(" Получаем Cheque.")};
    // The opening lines are fixed; after them each value read is logged as an announcement line
    // followed by the value itself, which the RRN and AuthCode checks below rely on.
    ASSERT_GE(log.size(), head.size() + 30);
    EXPECT_EQ(log.mid(0, head.size()), head);
    const int r = log.indexOf(QStringLiteral(" Получаем RRN."));
    ASSERT_GT(r, 0);
    EXPECT_EQ(log[r + 1], rrn);
    EXPECT_EQ(log[log.indexOf(QStringLiteral(" Получаем AuthCode.")) + 1], auth);
    EXPECT_EQ(log.last(), QStringLiteral("Удаляем объект драйвера."));
    EXPECT_EQ(log.filter(QRegularExpression(QStringLiteral("^ Получаем "))).size(), 15);
}

TEST(CardPurchase, RowDurableOnlyWithTheVisitJournalKeepsTheTrace)
{
    CardBench b;
    auto other = b.open(); // another desk sees only what is committed
    qint64 id = 0;
    ASSERT_EQ(b.ops->pinpad_purchase(Money::fromKopecks(12345), b.db->entry(), &id), 0);
    const QVariantMap p{{QStringLiteral("ID"), id}};
    // Before the commit, the ACQUIRING row exists only inside this attachment's open entry
    // transaction, so the other attachment finds nothing and gets an empty value.
    EXPECT_TRUE(first_value(*other, QStringLiteral("SELECT ID FROM ACQUIRING WHERE ID = :ID"), p).isEmpty());
    // the journal's trace is committed already
    EXPECT_EQ(first_value(*other, QStringLiteral("SELECT STATE FROM CARD_OPS WHERE ACQ_ID = :ID"), p), QStringLiteral("approved"));

    b.db->entry().rollback(); // the visit is abandoned (or the program stops before the commit)
    EXPECT_EQ(b.count(QStringLiteral("ACQUIRING")), 0);
    // After the rollback the approved attempt has no ACQUIRING row, so the journal lists it, with
    // its amount and a 12-character RRN, and with unknown false.
    QList<UnrecordedPurchase> lost = b.journal->unrecordedPurchases();
    ASSERT_EQ(lost.size(), 1);
    EXPECT_EQ(lost[0].amount, Money::fromKopecks(12345));
    EXPECT_EQ(lost[0].rrn.size(), 12);
    EXPECT_FALSE(lost[0].unknown);

    // a purchase whose visit commits is not reported
    const qint64 kept = b.committedPurchase(Money::fromRoubles(10));
    EXPECT_EQ(first_value(*other, QStringLiteral("SELECT AMOUNT FROM ACQUIRING WHERE ID = :ID"), {{QStringLiteral("ID"), kept}}),
              QStringLiteral("1000"));
    // Still one: the committed 10-rouble purchase has its row and is left out.
    ASSERT_EQ(b.journal->unrecordedPurchases().size(), 1);

    // start-up cancels the lost one by its amount and RRN, and it is no longer reported
    DbCardOperationJournal after_restart(*other);
    lost = after_restart.unrecordedPurchases();
    ASSERT_EQ(lost.size(), 1);
    // Drops the purchase's calls from the emulator journal before the cancellation is sent.
    b.factory->clearJournal();
    qint64 cancel_id = 0;
    ASSERT_EQ(b.ops->cancel_unrecorded(lost[0].journal_id, lost[0].amount, lost[0].rrn, &cancel_id), 0);
    EXPECT_EQ(b.factory->lastSent().value(QStringLiteral("RRN")), lost[0].rrn);
    EXPECT_EQ(b.factory->lastSent().value(QStringLiteral("Amount")), QStringLiteral("12345"));
    // Once cancelled, the purchase drops from the list, and the cancellation's own row, with the
    // same 12345 kopecks, is already visible on the other attachment.
    EXPECT_TRUE(after_restart.unrecordedPurchases().isEmpty());
    EXPECT_EQ(first_value(*other, QStringLiteral("SELECT AMOUNT FROM ACQUIRING WHERE ID = :ID"), {{QStringLiteral("ID"), cancel_id}}),
              QStringLiteral("12345"));
}

// A purchase of a visit still open at another desk is that desk's business: each desk's start-up reviews only
// its own unrecorded purchases.
TEST(CardPurchase, UnrecordedPurchasesOfAnotherDeskAreNotReviewed)
{
    CardBench b;
    auto other = b.open();
    // Two journals on two attachments with different workstation strings model two desks sharing
    // one database.
    DbCardOperationJournal deskA(*b.db, QStringLiteral("host-a:/kvp"));
    DbCardOperationJournal deskB(*other, QStringLiteral("host-b:/kvp"));
    PinpadOperations opsA(*b.db, b.log, *b.factory, deskA, CardContext{QStringLiteral("0101"), QStringLiteral("2")});
    qint64 id = 0;
    ASSERT_EQ(opsA.pinpad_purchase(Money::fromRoubles(200), b.db->entry(), &id), 0); // desk A's visit still open
    // Desk B's review ignores desk A's open purchase, while desk A still lists it.
    EXPECT_TRUE(deskB.unrecordedPurchases().isEmpty());
    ASSERT_EQ(deskA.unrecordedPurchases().size(), 1);
    EXPECT_EQ(b.value(QStringLiteral("SELECT WORKSTATION FROM DEVICE_OPS WHERE DEVICE='card'")), QStringLiteral("host-a:/kvp"));
    // workstation joins the machine's host name and the given path with a colon, in the form
    // host-a:/kvp.
    EXPECT_EQ(kvp::base::DeviceJournal::workstation(QStringLiteral("/x")), QSysInfo::machineHostName() + QStringLiteral(":/x"));
}

TEST(CardPurchase, ServerObjectThatCannotBeCreatedGives2AndStoresNothing)
{
    CardBench b;
    // raise makes the named emulator call throw with the given text; here the driver object itself
    // cannot be created.
    b.factory->addFault(EmulatorFault::raise(QStringLiteral("Create"), QStringLiteral("Класс не зарегистрирован")));
    // Starting at 77 shows that the out id is reset to 0 on failure, not merely left untouched.
    qint64 id = 77;
    EXPECT_EQ(b.ops->pinpad_purchase(Money::fromRoubles(150), b.db->entry(), &id), 2);
    EXPECT_EQ(id, 0);
    b.db->entry().commit();
    QString text = QStringLiteral("old");
    // The reports and the cancellation by RRN fail with the same code 2, the reports clear their
    // output text, and neither table receives a row.
    EXPECT_EQ(b.ops->pinpad_z_report(text), 2);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(b.ops->pinpad_x_report(text), 2);
    qint64 nid = 0;
    EXPECT_EQ(b.ops->cancel_by_rrn(QStringLiteral("123456789012"), &nid), 2);
    EXPECT_EQ(b.count(QStringLiteral("ACQUIRING")), 0);
    EXPECT_EQ(b.count(QStringLiteral("CARD_OPS")), 0);
    const QStringList log = b.logLines();
    EXPECT_EQ(log.mid(0, 4), (QStringList{QStringLiteral("Оплата картой. Сумма = 15000"), QStringLiteral("Инициализация драйвера пинпада."),
                                          QStringLiteral("Класс не зарегистрирован"),
                                          QStringLiteral("Возникла ошибка инициализации драйвера.")}));
    // No driver object was created, so the closing line that deletes it is absent.
    EXPECT_FALSE(log.contains(QStringLiteral("Удаляем объект драйвера.")));
    // a code fault on Create fails the same way
    b.factory->clearFaults();
    // code_on makes Create return 5 once; the purchase still reports 2, and the next purchase
    // succeeds because the single fault has been used up.
    b.factory->addFault(EmulatorFault::code_on(QStringLiteral("Create"), 5, 1));
    EXPECT_EQ(b.ops->pinpad_purchase(Money::fromRoubles(1), b.db->entry(), &id), 2);
    EXPECT_EQ(b.ops->pinpad_purchase(Money::fromRoubles(1), b.db->entry(), &id), 0);
}

TEST(CardPurchase, DeclinedAndFailingServer)
{
    // Each case pairs a fault with the code the purchase returns, the state the journal keeps and
    // whether start-up lists it.
    struct Case {
        EmulatorFault fault;
        int code;
        const char* journal_state; // what the journal keeps of the attempt
        bool reported;             // listed for the check at start-up
    };
    // A coded decline and a raise before paying leave a failed attempt; a raise while paying or
    // after approval leaves an attempt that is listed at start-up.
    const Case cases[] = {
        {EmulatorFault::code_on(QStringLiteral("NFun(4000)"), 4134, 1), 4134, "failed", false},
        {EmulatorFault::raise(QStringLiteral("SParam"), QStringLiteral("Ошибка параметра"), 1), 1, "failed", false},
        // the server raised while paying: the bank may have taken the money
        {EmulatorFault::raise(QStringLiteral("NFun"), QStringLiteral("Нет связи с банком"), 1), 1, "intent", true},
        // approved, but the answer could not be read: the money was taken
        {EmulatorFault::raise(QStringLiteral("GParamString(RRN)"), QStringLiteral("Ошибка чтения"), 1), 1, "approved", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.call.toStdString());
        // A fresh bench per case keeps faults, rows and log lines from one case away from the
        // next.
        CardBench b;
        b.factory->addFault(c.fault);
        qint64 id = 0;
        EXPECT_EQ(b.ops->pinpad_purchase(Money::fromRoubles(150), b.db->entry(), &id), c.code);
        // In every case no ACQUIRING row is written and the id stays 0, even where the bank
        // approved.
        EXPECT_EQ(id, 0);
        b.db->entry().commit();
        EXPECT_EQ(b.count(QStringLiteral("ACQUIRING")), 0);
        EXPECT_EQ(b.value(kOpsOf), QString::fromUtf8(c.journal_state));
        EXPECT_EQ(b.journal->unrecordedPurchases().size(), c.reported ? 1 : 0);
        const QStringList log = b.logLines();
        EXPECT_TRUE(log.contains(QStringLiteral("Удаляем объект драйвера."))) << log.join(QLatin1Char('|')).toStdString();
        // For a coded decline the log reads the amount back from the pinpad after the error,
        // 15000, before the error code; in the raised cases the log carries the raised message.
        if (c.code == 4134) {
            const int r = log.indexOf(QStringLiteral("Результат: 4134"));
            ASSERT_GT(r, 0);
            EXPECT_EQ(log[r + 1], QStringLiteral("Значение amount на пинпаде после ошибки: 15000"));
            EXPECT_EQ(log[r + 2], QStringLiteral("Код ошибки = 4134"));
        } else {
            EXPECT_TRUE(log.contains(c.fault.message));
        }
        // the next card is approved
        b.factory->clearFaults();
        // With the faults cleared the same bench completes a purchase, so a failed attempt does
        // not stop the next one.
        EXPECT_EQ(b.ops->pinpad_purchase(Money::fromRoubles(150), b.db->entry(), &id), 0);
    }
}

TEST(CardReports, ZReportTotalsTheBatchAndClosesIt)
{
    CardBench b;
    // Two committed purchases, 150.00 and 20.50, then the first one cancelled.
    const qint64 first = b.committedPurchase(Money::fromRoubles(150));
    b.committedPurchase(Money::fromKopecks(2050));
    qint64 nid = 0;
    ASSERT_EQ(b.ops->pinpad_cancel(first, &nid), 0);

    // The Z report below still totals all three operations, so the X report did not close the
    // batch.
    QString x;
    ASSERT_EQ(b.ops->pinpad_x_report(x), 0);
    EXPECT_TRUE(x.contains(QStringLiteral("Итого:")));
    // Clearing the log lets the search below find only the Z report's own lines.
    b.clearLog();
    QString z;
    ASSERT_EQ(b.ops->pinpad_z_report(z), 0);
    EXPECT_TRUE(z.contains(QStringLiteral("СВЕРКА ИТОГОВ")));
    const QStringList lines = z.split(QLatin1Char('\n'));
    auto line = [&](const QString& start) {
        for (const QString& l : lines)
            if (l.startsWith(start))
                return l.simplified();
        return QString();
    };
    // Worked totals: purchases 150.00 + 20.50 = 170.50 over 2 operations; one cancellation of
    // 150.00; net 170.50 - 150.00 = 20.50; first batch number 1.
    EXPECT_EQ(line(QStringLiteral("Оплата:")), QStringLiteral("Оплата: 2 170.50"));
    EXPECT_EQ(line(QStringLiteral("Отмена:")), QStringLiteral("Отмена: 1 150.00"));
    EXPECT_EQ(line(QStringLiteral("Итого:")), QStringLiteral("Итого: 20.50"));
    EXPECT_EQ(line(QStringLiteral("Пакет:")), QStringLiteral("Пакет: 1"));
    const QStringList log = b.logLines();
    const int at = log.indexOf(QStringLiteral("Запрашиваем Z отчет."));
    ASSERT_GT(at, 0);
    // The cheque is logged as one line, its line breaks turned into spaces.
    EXPECT_EQ(log.mid(at + 1, 3), (QStringList{QStringLiteral("Запросили. Получаем чек."), QStringLiteral(" Получаем Cheque."), QString(z).replace(QLatin1Char('\n'), QLatin1Char(' '))}));

    // the next batch starts empty, also for a program started anew
    PinpadEmulatorFactory restarted(b.dir.path(), b.clock);
    PinpadOperations ops(*b.db, b.log, restarted, *b.journal, CardContext{});
    ASSERT_EQ(ops.pinpad_z_report(z), 0);
    EXPECT_TRUE(z.contains(QStringLiteral("Пакет:")) && z.contains(QStringLiteral("2")));
    for (const QString& l : z.split(QLatin1Char('\n')))
        if (l.startsWith(QStringLiteral("Итого:"))) {
            EXPECT_EQ(l.simplified(), QStringLiteral("Итого: 0.00"));
        }
}

TEST(CardReports, FailedZReportLeavesTheBatchOpen)
{
    // The fault comes from emulator.ini: NFun(6000), the call the Z report makes, returns 4321
    // once.
    CardBench b(QStringLiteral("[pinpad]\nfault=NFun(6000) 4321 once\n"));
    b.committedPurchase(Money::fromRoubles(150));
    QString z = QStringLiteral("old");
    // A failed Z report empties the output text and fetches no cheque.
    EXPECT_EQ(b.ops->pinpad_z_report(z), 4321);
    EXPECT_TRUE(z.isEmpty());
    EXPECT_FALSE(b.logLines().contains(QStringLiteral("Запросили. Получаем чек.")));
    // A raise on NFun gives code 1; only the third attempt succeeds, and its cheque still holds
    // the 150.00 purchase, so neither failure closed the batch.
    b.factory->addFault(EmulatorFault::raise(QStringLiteral("NFun"), QStringLiteral("Нет связи"), 1));
    EXPECT_EQ(b.ops->pinpad_z_report(z), 1);
    EXPECT_TRUE(z.isEmpty());
    ASSERT_EQ(b.ops->pinpad_z_report(z), 0);
    EXPECT_TRUE(z.contains(QStringLiteral("150.00")));
}

TEST(CardCancel, OnePaymentIsRefundedOnce)
{
    CardBench b;
    const qint64 id = b.committedPurchase(Money::fromRoubles(150));
    // The RRN stored with the purchase, which every cancellation below must send.
    const QString rrn = b.value(QStringLiteral("SELECT RRN FROM ACQUIRING WHERE ID = :ID"), {{QStringLiteral("ID"), id}});
    b.clearLog();
    b.factory->clearJournal();

    // a declined cancellation may be tried again
    b.factory->addFault(EmulatorFault::code_on(QStringLiteral("NFun(4003)"), 4999, 1));
    qint64 nid = 0;
    EXPECT_EQ(b.ops->pinpad_cancel(id, &nid), 4999);
    EXPECT_EQ(b.factory->lastSent().value(QStringLiteral("Amount")), QStringLiteral("15000"));
    EXPECT_EQ(b.factory->lastSent().value(QStringLiteral("RRN")), rrn);

    // another desk holding the purchase row: refused before the pinpad is asked
    {
        auto other = b.open();
        // WITH LOCK inside the other attachment's open transaction holds the purchase row; the
        // cancellation must return kRowBusy before any NFun call.
        Query lock(other->main(), QStringLiteral("SELECT ID FROM ACQUIRING WHERE ID = :ID WITH LOCK"));
        lock.setParam(QStringLiteral("ID"), id);
        lock.open();
        const int asked = b.factory->calls().count(QStringLiteral("NFun"));
        EXPECT_EQ(b.ops->pinpad_cancel(id, &nid), PinpadOperations::kRowBusy);
        EXPECT_EQ(b.factory->calls().count(QStringLiteral("NFun")), asked);
        lock.close();
        // Rolling back the other attachment's main transaction releases the row lock.
        other->main().rollback();
    }

    ASSERT_EQ(b.ops->pinpad_cancel(id, &nid), 0);
    // The cancellation gets its own ACQUIRING row with a higher ID; the purchase row stays.
    ASSERT_GT(nid, id);
    auto other = b.open(); // committed in the main transaction
    EXPECT_EQ(first_value(*other, QStringLiteral("SELECT AMOUNT FROM ACQUIRING WHERE ID = :ID"), {{QStringLiteral("ID"), nid}}),
              QStringLiteral("15000"));
    // The cancellation row carries no PODR value, unlike the purchase, which was stored with 0101.
    EXPECT_TRUE(first_value(*other, QStringLiteral("SELECT PODR FROM ACQUIRING WHERE ID = :ID"), {{QStringLiteral("ID"), nid}}).isEmpty());
    EXPECT_TRUE(first_value(*other, QStringLiteral("SELECT CHEQUE FROM ACQUIRING WHERE ID = :ID"), {{QStringLiteral("ID"), nid}})
                    .contains(QStringLiteral("ОТМЕНА")));
    const QStringList log = b.logLines();
    // lastIndexOf picks the successful cancellation, not the declined one logged earlier into the
    // same cleared log.
    const int set = log.lastIndexOf(QStringLiteral("Устанавливаем сумму."));
    ASSERT_GT(set, 0);
    EXPECT_EQ(log.mid(set, 3), (QStringList{QStringLiteral("Устанавливаем сумму."), QStringLiteral("Устанавливаем RRN."), QStringLiteral("Отменяем.")}));

    // the second cancellation of the same payment, on this desk or another: the pinpad is not asked
    const int asked = b.factory->calls().count(QStringLiteral("NFun"));
    // Both this desk and a second desk on another attachment refuse with kAlreadyCancelled, and
    // neither factory sees a new NFun.
    EXPECT_EQ(b.ops->pinpad_cancel(id, &nid), PinpadOperations::kAlreadyCancelled);
    PinpadEmulatorFactory factory2(b.dir.path(), b.clock);
    DbCardOperationJournal journal2(*other);
    PinpadOperations desk2(*other, b.log, factory2, journal2, CardContext{});
    EXPECT_EQ(desk2.pinpad_cancel(id, &nid), PinpadOperations::kAlreadyCancelled);
    EXPECT_EQ(b.factory->calls().count(QStringLiteral("NFun")) + factory2.calls().count(QStringLiteral("NFun")), asked);
    // Two rows: the purchase and its single cancellation.
    EXPECT_EQ(b.count(QStringLiteral("ACQUIRING")), 2);
}

// Without the purchase's row (or its RRN) nothing goes to the terminal: an empty RRN would let it cancel an
// operation of its own choice, another client's purchase.
TEST(CardCancel, WithoutARowOrAnRrnNothingIsSent)
{
    CardBench b;
    b.committedPurchase(Money::fromRoubles(150));
    b.factory->clearJournal();
    // No id at all and an id with no row both give kNoRrn and leave nid at 0.
    for (std::optional<qint64> id : {std::optional<qint64>(), std::optional<qint64>(999999)}) {
        qint64 nid = 0;
        EXPECT_EQ(b.ops->pinpad_cancel(id, &nid), PinpadOperations::kNoRrn);
        EXPECT_EQ(nid, 0);
    }
    // An RRN of only spaces counts as none; a null out pointer is accepted here.
    EXPECT_EQ(b.ops->cancel_by_rrn(QStringLiteral("  "), nullptr), PinpadOperations::kNoRrn);
    EXPECT_FALSE(b.factory->journal().join(QLatin1Char('\n')).contains(QStringLiteral("NFun")));
    EXPECT_EQ(b.count(QStringLiteral("ACQUIRING")), 1);
}

TEST(CardEmulator, FaultsFromEmulatorIniStateAndJournalFiles)
{
    // Only the [pinpad] section applies: a fault on every NFun returning 1 would fail the third X
    // report, which succeeds. The termnum value appears in the X report.
    CardBench b(QStringLiteral("[prim]\nfault=NFun 1\n"
                               "[pinpad]\n"
                               "termnum=00999888   ; our terminal\n"
                               "fault=NFun(4000) 4134 once\n"
                               "fault=GParamString(Cheque) throw Сбой печати x2\n"));
    qint64 id = 0;
    // The first purchase meets the once-only 4134 on NFun(4000); the second meets the first of two
    // raises while reading the cheque and gives 1; the first X report takes the second raise, and
    // the next one succeeds.
    EXPECT_EQ(b.ops->pinpad_purchase(Money::fromRoubles(1), b.db->entry(), &id), 4134);
    EXPECT_EQ(b.ops->pinpad_purchase(Money::fromRoubles(1), b.db->entry(), &id), 1);
    QString x;
    EXPECT_EQ(b.ops->pinpad_x_report(x), 1);
    ASSERT_EQ(b.ops->pinpad_x_report(x), 0);
    EXPECT_TRUE(x.contains(QStringLiteral("00999888")));

    // The journal file records each call with its result, a raise with its message, and SParam
    // values in quotes; 1 rouble is sent as 100.
    QFile j(b.factory->journalFile());
    ASSERT_TRUE(j.open(QIODevice::ReadOnly));
    const QString journal = QString::fromUtf8(j.readAll());
    EXPECT_TRUE(journal.contains(QStringLiteral("NFun(4000) = 4134")));
    EXPECT_TRUE(journal.contains(QStringLiteral("GParamString(\"Cheque\") raised: Сбой печати")));
    EXPECT_TRUE(journal.contains(QStringLiteral("SParam(\"Amount\", \"100\")")));
    QFile s(b.factory->stateFile());
    ASSERT_TRUE(s.open(QIODevice::ReadOnly));
    // The state file keeps the batch number for the next factory on this folder.
    EXPECT_TRUE(QString::fromUtf8(s.readAll()).contains(QStringLiteral("batch_number=1")));

    struct P {
        const char* text;
        bool ok;
        int code;
        int times;
        const char* message;
    };
    // A bare code applies without limit, times -1; once gives 1 and x2 gives 2; throw sets code 0
    // with the message, or the default text when none follows; busy 100 parses to code 80; an
    // unknown repeat word or a missing action is rejected.
    for (const P& p : {P{"NFun 4134", true, 4134, -1, ""}, P{"NFun(4000) 4134 once", true, 4134, 1, ""},
                       P{"Create throw Класс не зарегистрирован x2", true, 0, 2, "Класс не зарегистрирован"},
                       P{"NFun throw", true, 0, -1, "Ошибка драйвера"}, P{"NFun busy 100", true, 80, -1, ""},
                       P{"NFun 12 twice", false, 0, 0, ""}, P{"NFun", false, 0, 0, ""}}) {
        SCOPED_TRACE(p.text);
        const auto f = EmulatorFault::parse(QString::fromUtf8(p.text));
        ASSERT_EQ(f.has_value(), p.ok);
        if (!f)
            continue;
        EXPECT_EQ(f->code, p.code);
        EXPECT_EQ(f->times, p.times);
        EXPECT_EQ(f->message, QString::fromUtf8(p.message));
    }
}

TEST(CardReports, PosTerminalMenuPrintsWhatThePinpadAnswers)
{
    CardBench b;
    const qint64 bought = b.committedPurchase(Money::fromRoubles(150));
    const QString rrn = b.value(QStringLiteral("SELECT RRN FROM ACQUIRING WHERE ID = :ID"), {{QStringLiteral("ID"), bought}});
    QList<QStringList> printed;
    // The menu works through the bench's operations and hands each printout to the lambda, which
    // collects it in printed.
    PosTerminalCommands menu(*b.ops, *b.db, b.log, [&](const QStringList& l) { printed << l; });
    b.clearLog();
    // never without an RRN: the terminal would cancel an operation of its own choice
    EXPECT_EQ(menu.manualCancel(QString()), PinpadOperations::kNoRrn);
    EXPECT_FALSE(b.factory->journal().join(QLatin1Char('\n')).contains(QStringLiteral("NFun(4003)")));
    EXPECT_TRUE(printed.isEmpty());
    b.clearLog();
    // With a real RRN the cancellation prints one receipt of at least 10 lines, and the log starts
    // with the manual-cancel line.
    ASSERT_EQ(menu.manualCancel(rrn), 0);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].join(QLatin1Char('\n')).contains(QStringLiteral("ОТМЕНА")));
    EXPECT_GE(printed[0].size(), 10);
    EXPECT_EQ(b.logLines().first(), QStringLiteral("Ручная отмена операции."));
    ASSERT_EQ(menu.xReport(), 0);
    ASSERT_EQ(menu.zReport(), 0);
    // Three printouts: the cancellation, the X report and the Z report.
    ASSERT_EQ(printed.size(), 3);
    EXPECT_TRUE(b.logLines().contains(QStringLiteral("X отчет POS")));
    EXPECT_TRUE(b.logLines().contains(QStringLiteral("Z отчет ручной POS")));
    EXPECT_TRUE(printed[2].join(QLatin1Char('\n')).contains(QStringLiteral("СВЕРКА ИТОГОВ")));
    // a failed report prints nothing
    b.factory->addFault(EmulatorFault::code_on(QStringLiteral("NFun(6002)"), 4321, 1));
    // A fault on NFun(6002), the X report's call, returns 4321 and adds no printout.
    EXPECT_EQ(menu.xReport(), 4321);
    EXPECT_EQ(printed.size(), 3);
}

// The pinpad raised during the purchase: its RRN is unknown. Another purchase is made; the review never sends an
// empty RRN: it prints the terminal's control tape and cancels with the RRN the cashier types from it, or the
// cashier marks the purchase checked.
TEST(CardStartUp, PurchaseWithoutAnRrnIsCancelledOnlyByTheRrnTheCashierTypes)
{
    // typed true: approved, but reading its RRN raised, so the RRN must come from the tape; false:
    // the payment call itself raised and nothing is typed.
    for (bool typed : {true, false}) {
        SCOPED_TRACE(typed);
        CardBench b;
        // approved with its RRN not read, or the pinpad raised during the purchase itself
        if (typed)
            b.factory->addFault(EmulatorFault::raise(QStringLiteral("GParamString(RRN)"), QStringLiteral("Ошибка чтения"), 1));
        else
            b.factory->addFault(EmulatorFault::raise(QStringLiteral("NFun"), QStringLiteral("Нет связи с банком"), 1));
        qint64 id = 0;
        // Both faults make the purchase return 1, and the rollback leaves it unstored.
        EXPECT_EQ(b.ops->pinpad_purchase(Money::fromRoubles(130), b.db->entry(), &id), 1);
        b.db->entry().rollback();
        // A committed 200-rouble purchase puts a second RRN on the tape, one that must never be
        // sent for this purchase.
        const qint64 other = b.committedPurchase(Money::fromRoubles(200));
        const QString otherRrn = b.value(QStringLiteral("SELECT RRN FROM ACQUIRING WHERE ID = :ID"), {{QStringLiteral("ID"), other}});
        QStringList printed;
        PosTerminalCommands pos(*b.ops, *b.db, b.log, [&](const QStringList& lines) { printed << lines.join(QLatin1Char('\n')); });
        ScriptedDialogs dialogs;
        // Two yes answers for the review's questions.
        dialogs.yesNo = {true, true};
        QString typedRrn;
        // The answer is chosen inside onAsk because the tape is printed only before the RRN
        // question; the typed text is the second space-separated word of the line after the 130.00
        // payment. With typed false the loop never runs and the empty text is given.
        dialogs.onAsk = [&](const QString& q) {
            if (!q.startsWith(QStringLiteral("Введите RRN")) || printed.isEmpty())
                return;
            // the cashier finds the purchase of 130,00 on the control tape and types its RRN
            const QStringList tape = printed.last().split(QLatin1Char('\n'));
            for (int i = 0; typed && i + 1 < tape.size(); ++i)
                if (tape[i].contains(QStringLiteral("Оплата")) && tape[i].contains(QStringLiteral("130.00")))
                    typedRrn = tape[i + 1].trimmed().section(QLatin1Char(' '), 1, 1);
            dialogs.texts = {typedRrn};
        };
        UnrecordedPurchasesReview review(*b.journal, pos, b.log, dialogs);
        b.factory->clearJournal();
        // Returns 0 here, against 1 in the next test, where one cancellation fails.
        EXPECT_EQ(review.review(), 0);
        // the control tape first, then the question for the RRN
        ASSERT_FALSE(printed.isEmpty());
        EXPECT_TRUE(b.factory->journal().join(QLatin1Char('\n')).contains(QStringLiteral("NFun(6002)")));
        EXPECT_TRUE(dialogs.questions.contains(QStringLiteral("Введите RRN оплаты на сумму 130,00 руб. с контрольной ленты терминала:")));
        const QString sent = b.factory->journal().join(QLatin1Char('\n'));
        // No SParam was sent with an empty RRN or with the other purchase's RRN.
        EXPECT_FALSE(sent.contains(QStringLiteral("SParam(\"RRN\", \"\")")));
        EXPECT_FALSE(sent.contains(QStringLiteral("SParam(\"RRN\", \"") + otherRrn));
        if (typed) {
            ASSERT_FALSE(typedRrn.isEmpty()) << printed.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(b.factory->lastSent().value(QStringLiteral("RRN")), typedRrn);
            EXPECT_TRUE(sent.contains(QStringLiteral("NFun(4003) = 0")));
        } else
            EXPECT_FALSE(b.factory->journal().join(QLatin1Char('\n')).contains(QStringLiteral("NFun(4003)")));
        // Either way the purchase is no longer listed.
        EXPECT_TRUE(b.journal->unrecordedPurchases().isEmpty());
    }
}

TEST(CardStartUp, PurchasesWithoutTheirVisitAreCancelledSettledOrKept)
{
    CardBench b;
    // three purchases approved for visits that were rolled back
    for (int roubles : {100, 200, 300}) {
        qint64 id = 0;
        ASSERT_EQ(b.ops->pinpad_purchase(Money::fromRoubles(roubles), b.db->entry(), &id), 0);
        b.db->entry().rollback();
    }
    QStringList printed;
    PosTerminalCommands pos(*b.ops, *b.db, b.log, [&](const QStringList& lines) { printed << lines.join(QLatin1Char('\n')); });
    ScriptedDialogs dialogs;
    // 100: cancel on the terminal; 200: the terminal fails the cancellation; 300: not cancelled, marked checked
    dialogs.yesNo = {true, true, false, true};
    // The fault is armed from inside the question about 200, so it hits only that cancellation's
    // NFun(4003), which returns 4119.
    dialogs.onAsk = [&](const QString& text) {
        if (text.contains(QStringLiteral("200,00")) && text.contains(QStringLiteral("Отменить оплату на терминале?")))
            b.factory->addFault(EmulatorFault::code_on(QStringLiteral("NFun(4003)"), 4119, 1));
    };
    UnrecordedPurchasesReview review(*b.journal, pos, b.log, dialogs);
    // 1 matches the single purchase whose cancellation failed.
    EXPECT_EQ(review.review(), 1) << b.logLines().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(dialogs.questions.size(), 4);
    EXPECT_TRUE(dialogs.questions[0].startsWith(QStringLiteral("Банк одобрил оплату картой на сумму 100,00 руб., но платеж по ней не был сохранен.")));
    EXPECT_TRUE(dialogs.questions[0].contains(QStringLiteral("RRN: ")));
    EXPECT_TRUE(dialogs.questions[3].startsWith(QStringLiteral("Отметить оплату на сумму 300,00 руб. как проверенную")));
    // Two messages, the success for 100 and the failure for 200 with its code; only the 100
    // cancellation printed a receipt.
    EXPECT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[0], QStringLiteral("Оплата на сумму 100,00 руб. отменена."));
    EXPECT_TRUE(dialogs.messages[1].startsWith(QStringLiteral("Не удалось отменить оплату картой (код 4119).")));
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].contains(QStringLiteral("100.00")));

    // only the purchase whose cancellation failed comes up at the next start
    auto other = b.open();
    DbCardOperationJournal after_restart(*other);
    const QList<UnrecordedPurchase> left = after_restart.unrecordedPurchases();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].amount, Money::fromRoubles(200));
}
