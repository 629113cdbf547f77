/*
 * Tests the site check and the payment history against real data. SiteCheckTest builds a finished
 * day: RegistryExport books registries under a temporary work folder, and a collection row is
 * added. Each DamagedDay case then breaks one thing, through exec or the registry files, and
 * expects one finding that names the subject and the problem and gives an action. The command-line
 * case runs the check program as a separate process and reads its exit codes. RegisterShiftDay
 * drives a register bench through two shifts split by a collection, and DamagedRegisterShift
 * expects exactly one totals finding per damage.
 */
#include "check/payment_history.h"
#include "check/site_check.h"
#include "../fiscal/shift_fixture.h"
#include "fiscal/amount_document.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "export/registry_export.h"
#include "test_database.h"
#include "test_doubles.h"
#include "util/log.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace kvp::check;
using namespace kvp::db;

namespace {

// Yesterday's shifts as the workstation leaves them (add_earlier_days: two closed shifts of 30 receipts
// each, journaled sales, card payments, some receipts still to print), booked into the provider
// registries under a work folder, and the cashier's shift collected: the clean day the damages start from.
class SiteCheckTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // Counts across every test of the process, so each SetUp copies the shared database to a
        // file of its own (check1.fdb, check2.fdb, ...) and no test sees another test's damage.
        static int n = 0;
        path_ = TestDatabase::shared().freshCopy(QStringLiteral("check%1.fdb").arg(++n));
        db_ = std::make_unique<Database>();
        db_->attach(path_, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        add_earlier_days(*db_, 1, 30);
        // day_ is the earlier day that add_earlier_days just filled; every check and the export
        // below look at it.
        day_ = TestDatabase::now().date().addDays(-1);
        // A fixed clock at the database's now, so the log and the export date their work at the
        // same instant as the seeded data.
        ManualClock clock(TestDatabase::now());
        kvp::util::Log log(work_.filePath(QStringLiteral("log")), &clock);
        // Books the day's registries into the exp folder under work_, where registryFiles() and
        // the check's work folder both look. An error or nothing booked stops the test, because
        // every registry damage below needs files and rs_exp rows to break.
        const kvp::exporting::ExportResult exported =
            kvp::exporting::RegistryExport(*db_, log, clock, {work_.path(), day_}).run(day_);
        ASSERT_TRUE(exported.error.isEmpty()) << exported.error.toStdString();
        ASSERT_GT(exported.booked, 0);
        // the collection paid out the cash of the cashier's shift (card payments stay out)
        exec(QStringLiteral("insert into device_ops (id, device, kind, state, amount, smena_nom, ref, cash_before, oper_nom, started, finished)"
                            " select 90000000, 'fiscal', 'collection', 'done', sum(p.sum_prih), '50000012', '50000012', sum(p.sum_prih), '2',"
                            " current_timestamp - 1, current_timestamp - 1 from payments p join service s on s.kod_srv = p.kod_srv"
                            " where p.smena_nom = '50000012' and p.acq_id is null and coalesce(s.debet, '') = ''"));
    }
    // Detaches the database before the fixture's temporary folder and file go away.
    void TearDown() override { db_.reset(); }

    // Runs one statement on the main transaction and commits at once, so the damage is in place
    // for whatever transaction SiteCheck or the separate check process reads through.
    void exec(const QString& sql)
    {
        Query q(db_->main(), sql);
        q.execute();
        db_->main().commit();
    }
    // With an empty shift the check covers the whole of day_; with a shift number it covers that
    // shift alone. Registry files are looked for under work_.
    CheckReport check(const QString& shift = QString())
    {
        return SiteCheck(*db_).run({day_, shift, work_.path(), false});
    }
    // Every file under work_/exp. The list is sorted by full path so that first() and last() pick
    // the same registry on every run, whatever order the directory is listed in.
    QStringList registryFiles() const
    {
        QStringList out;
        QDirIterator it(work_.filePath(QStringLiteral("exp")), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    }
    // Text of the first column of the first row, used to pick keys out of the seeded data.
    QString first(const QString& sql) { return first_value(*db_, sql); }

    QTemporaryDir work_;
    QString path_;
    std::unique_ptr<Database> db_;
    QDate day_;
};

TEST_F(SiteCheckTest, CleanDayHoldsEverything)
{
    const CheckReport r = check();
    EXPECT_TRUE(r.held()) << r.text().toStdString();
    EXPECT_EQ(r.payments, 60); std::printf("%s\n", r.text().toUtf8().constData());
    EXPECT_TRUE(r.text().endsWith(QStringLiteral("Нарушений не найдено."))) << r.text().toStdString();
    // Receipts still waiting to be printed are counted in the report but are not a violation on
    // their own: the day still holds with eight of them.
    EXPECT_TRUE(r.text().contains(QStringLiteral("Чеков, ожидающих печати: 8."))) << r.text().toStdString();
    // the cashier's shift alone, and a day with no payments
    EXPECT_TRUE(check(QStringLiteral("50000012")).held());
    // Thirty days back there are no payments. The check still holds and says there are none,
    // rather than failing on an empty day.
    const CheckReport empty = SiteCheck(*db_).run({day_.addDays(-30), QString(), work_.path(), false});
    EXPECT_TRUE(empty.held());
    EXPECT_TRUE(empty.text().contains(QStringLiteral("платежей нет"))) << empty.text().toStdString();
}

// A damage made on the clean day, and the finding that must name it.
struct Damage {
    const char* name;
    // Applies the damage to a fixture already in its clean state. It is called once per case,
    // before check().
    std::function<void(SiteCheckTest&)> make;
    // Text that one finding's subject must contain.
    const char* subject;
    // Text that the same finding's problem must contain. That finding must also carry a non-empty
    // action.
    const char* problem;
};

// Runs the clean-day fixture once for each entry of kDamages.
class DamagedDay : public SiteCheckTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedDay, IsFoundAndNamed)
{
    GetParam().make(*this);
    const CheckReport r = check();
    EXPECT_FALSE(r.held()); std::printf("%s\n", r.text().toUtf8().constData());
    // A damage counts as named only when a single finding matches subject and problem together and
    // says what to do. Matches spread over two findings do not count.
    bool named = false;
    for (const Finding& f : r.findings)
        named = named || (f.subject.contains(QString::fromUtf8(GetParam().subject)) &&
                          f.problem.contains(QString::fromUtf8(GetParam().problem)) && !f.action.isEmpty());
    EXPECT_TRUE(named) << r.text().toStdString();
}

// The cashier's receipts of yesterday: payment 50240000 + 2i (its commission row the next key), receipt
// the payment's key; i = 5 is still to print, i = 3 paid by card.
const Damage kDamages[] = {
    {"PaymentWithoutCommissionRow", [](SiteCheckTest& t) { t.exec("delete from payments where uid = '50240001'"); },
     "Платеж 50240000", "строка комиссии 50240001 не найдена"},
    {"PrintedWithoutJournalEntry", [](SiteCheckTest& t) { t.exec("update fr set err = '0' where fr_uid = '50240010'"); },
     "Чек 50240010", "нет зарегистрированной операции"},
    {"NotPrintedButRegistered", [](SiteCheckTest& t) { t.exec("update fr set err = '1' where fr_uid = '50240000'"); },
     "Чек 50240000", "в базе отмечен ненапечатанным"},
    {"ReceiptRegisteredTwice",
     [](SiteCheckTest& t) {
         // A second finished sale for receipt 50240002 (i = 1) in the cashier's shift. It sits
         // beside the sale the seeded journal already holds, so the check counts two registrations
         // of one receipt.
         t.exec("insert into device_ops (id, device, kind, state, amount, smena_nom, ref, num_before, num_after, oper_nom, started, finished)"
                " values (90000001, 'fiscal', 'sale', 'done', 10, '50000012', '50240002', 40, 41, '2', current_timestamp - 1, current_timestamp - 1)");
     },
     "Чек 50240002", "зарегистрирован на ФР 2 раз"},
    {"IntentWithoutOutcome",
     [](SiteCheckTest& t) {
         // Started but never finished: state 'intent' with no finished time, like a cash-in cut
         // off before its outcome was stored.
         t.exec("insert into device_ops (id, device, kind, state, amount, smena_nom, oper_nom, started)"
                " values (90000001, 'fiscal', 'cash_in', 'intent', 500, '50000012', '2', current_timestamp - 1)");
     },
     "Внесение на сумму 500,00", "осталась без результата"},
    {"CardPurchaseWithoutPayment",
     [](SiteCheckTest& t) {
         // A finished card purchase whose acquiring key no payment row carries.
         t.exec("insert into device_ops (id, device, kind, state, amount, acq_id, dev_ref, oper_nom, started, finished)"
                " values (90000001, 'card', 'purchase', 'done', 250, 90000001, '123456789012', '2', current_timestamp - 1,"
                " current_timestamp - 1)");
     },
     "Оплата картой на сумму 250,00", "платежа по ней нет"},
    {"CollectionTookCardMoney",
     [](SiteCheckTest& t) {
         // Adds card payment 50240006 (i = 3, the card-paid receipt) to the amount of the
         // collection made in SetUp, which summed only cash payments.
         t.exec("update device_ops set amount = amount + (select sum(sum_prih) from payments where smena_nom = '50000012'"
                " and acq_id is not null and uid = '50240006') where id = 90000000");
     },
     "Смена 50000012", "включила оплату картой"},
    {"ReturnedButNotDeleted",
     [](SiteCheckTest& t) {
         // A refund of receipt 50240000, with its commission row 50240001 as the second reference,
         // while both payment rows stay in place. The note text is expected back in the finding's
         // problem.
         t.exec("insert into device_ops (id, device, kind, state, amount, smena_nom, ref, ref2, oper_nom, started, finished, note)"
                " values (90000001, 'fiscal', 'refund', 'done', 100, '50000012', '50240000', '50240001', '2', current_timestamp - 1,"
                " current_timestamp - 1, 'поставщик отказал')");
     },
     "Платеж 50240000", "платеж не удален (поставщик отказал)"},
    {"ExportedFileMissing", [](SiteCheckTest& t) { ASSERT_TRUE(QFile::remove(t.registryFiles().first())); },
     "Реестр", " нет."},
    {"RegistryFileOfZeroBytes",
     [](SiteCheckTest& t) {
         // The last of the sorted registry files. Opening it with Truncate empties it, and the
         // file closes when f goes out of scope.
         QFile f(t.registryFiles().last());
         ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
     },
     "Реестр", "пуст (0 байт)"},
    {"BookedRegistryWithoutPayments",
     [](SiteCheckTest& t) {
         // Unlinks every payment from the registry with the lowest key, so that rs_exp row stays
         // booked with no payment pointing at it.
         t.exec("update payments set rs_exp_id = null where rs_exp_id = (select min(rs_exp_id) from rs_exp)");
     },
     "Реестр", "ни один платеж в нем не отмечен"},
    {"ExportedToMissingRegistry", [](SiteCheckTest& t) { t.exec("update payments set rs_exp_id = 777 where uid = '50240002'"); },
     "Реестр 777", "но в базе его нет"},
    {"AccountingExportMissing", [](SiteCheckTest& t) { t.exec("update payments set exp_uid = 424242 where uid = '50240000'"); },
     "Выгрузка в БИС 424242", "но в базе ее нет"},
    {"SentTwiceToCentral",
     [](SiteCheckTest& t) { t.exec("update payments set ext_id = '777' where uid in ('50240000', '50240002')"); },
     "Ключ центрального сервера 777", "у нескольких платежей"},
};

// Each case is named by its name field, which must stay unique and contain only letters, digits
// and underscores to be a valid test name.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedDay, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });

// kvp-db check as a scheduler or the site soak runs it: the report on standard output and the exit code.
TEST_F(SiteCheckTest, CommandLineExitCodes)
{
    // The lowest cash payment that was booked into a registry, so that --payment below prints a
    // history with the registry line.
    const QString paid = first(QStringLiteral("select min(uid) from payments where rs_exp_id is not null and acq_id is null"));
    db_.reset(); // the tool attaches on its own
    // Starts the program with the check command and waits up to two minutes. It returns the exit
    // code, or -1 when the process did not end normally. Standard output and standard error are
    // collected together so messages on either can be matched.
    auto run = [&](const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.start(QStringLiteral(KVP_DB_PROGRAM), QStringList{QStringLiteral("check")} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    // The database path and credentials, passed to every run that should reach the database.
    const QStringList db{path_, QStringLiteral("--user"), QString::fromLatin1(TestDatabase::kUser), QStringLiteral("--password"),
                         QString::fromLatin1(TestDatabase::kPassword)};
    // day_ in the dd.MM.yyyy form the program accepts, plus the work folder holding the booked
    // registries.
    const QStringList day{QStringLiteral("--date"), day_.toString(QStringLiteral("dd.MM.yyyy")), QStringLiteral("--workdir"), work_.path()};
    QString out;
    // A clean day exits with 0.
    EXPECT_EQ(run(db + day, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Нарушений не найдено."))) << out.toStdString();
    EXPECT_EQ(run(db + day + QStringList{QStringLiteral("--payment"), paid}, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("Выгружен в реестр"))) << out.toStdString();
    // a work folder without registries says so; the booked files are still found where they were written
    QTemporaryDir bare;
    // An empty work folder is reported in the text but still exits with 0: a missing registry
    // folder is a note, not a violation.
    EXPECT_EQ(run(db + QStringList{QStringLiteral("--date"), day_.toString(QStringLiteral("dd.MM.yyyy")), QStringLiteral("--workdir"),
                                   bare.path()}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("нет папки реестров exp"))) << out.toStdString();
    EXPECT_TRUE(QDir(bare.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty()); // nothing written
    // Removing one booked registry file is a violation, so the same arguments now exit with 1.
    EXPECT_TRUE(QFile::remove(registryFiles().first()));
    EXPECT_EQ(run(db + day, &out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("Найдено нарушений"))) << out.toStdString();
    // bad arguments: 2, with a Russian message; a database that cannot be opened: 1
    EXPECT_EQ(run(db + QStringList{QStringLiteral("--date"), QStringLiteral("31.02.2024")}, &out), 2);
    EXPECT_TRUE(out.contains(QStringLiteral("Неверная дата"))) << out.toStdString();
    // A shift number that is not a number is also an argument error.
    EXPECT_EQ(run(db + QStringList{QStringLiteral("--shift"), QStringLiteral("x")}), 2);
    EXPECT_EQ(run(db + QStringList{QStringLiteral("--bogus")}), 2);
    // A work folder that does not exist is an argument error, unlike the empty folder above.
    EXPECT_EQ(run(db + QStringList{QStringLiteral("--workdir"), work_.filePath(QStringLiteral("none"))}, &out), 2);
    // A database file that does not exist is not an argument error. It exits with 1, like a day
    // with violations, and the output says the database could not be opened.
    EXPECT_EQ(run({work_.filePath(QStringLiteral("none.fdb"))}, &out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("Не удалось открыть базу данных"))) << out.toStdString();
}

// Everything that happened to a payment, in order, from the journal, the registries, the reprint log and
// the request queue; a cancelled payment still shows its return.
TEST_F(SiteCheckTest, PaymentHistoryInOrder)
{
    // The lowest key among the cash payments of the cashier's shift that are booked into a
    // registry and have a commission row.
    const QString uid = first(QStringLiteral("select min(uid) from payments where rs_exp_id is not null and acq_id is null"
                                             " and smena_nom = '50000012' and com_uid is not null"));
    exec(QStringLiteral("update payments set tim = '00:00:01' where uid = '%1'").arg(uid)); // before its receipt at any hour
    // Marks the payment's registry as sent, so the history gets its mailing line, the last phrase
    // expected below.
    exec(QStringLiteral("update rs_exp set sent = current_timestamp where rs_exp_id = (select rs_exp_id from payments where uid = '%1')").arg(uid));
    // printed again: the old receipt returned, the new one registered
    exec(QStringLiteral("insert into device_ops (id, device, kind, state, amount, smena_nom, ref, num_before, num_after, oper_nom, started, finished)"
                        " values (90000001, 'fiscal', 'return', 'done', 10, '50000012', '%1', 60, 61, '2', current_timestamp - 0.5,"
                        " current_timestamp - 0.5)").arg(uid));
    // The new sale of the reprint, finishing after the return. Its num_after of 62 is the document
    // number checked at the end.
    exec(QStringLiteral("insert into device_ops (id, device, kind, state, amount, smena_nom, ref, num_before, num_after, oper_nom, started, finished)"
                        " values (90000002, 'fiscal', 'sale', 'done', 10, '50000012', '%1', 61, 62, '2', current_timestamp - 0.5,"
                        " current_timestamp - 0.4)").arg(uid));
    // A central-server request whose body carries the payment's UID, with status '1', stamped
    // later than both register operations. It is expected as request 1, accepted.
    exec(QStringLiteral("insert into httprq (id, podr, dt, cmd, httppost, stat, rqdt) values (1, '0101', current_timestamp - 0.3,"
                        " 'add_pmnt', '<data><payments><item><UID>%1</UID></item></payments></data>', '1', current_timestamp - 0.3)").arg(uid));
    // events() gathers what happened to the payment, and text() renders it one event per line.
    const QStringList lines = PaymentHistory::text(uid, PaymentHistory(*db_).events(uid)).split(QLatin1Char('\n'));
    const QStringList expected{QStringLiteral("Платеж принят: ЖКХ Управдом"), QStringLiteral("Чек напечатан на сумму"),
                               QStringLiteral("Чек возвращен на ФР"), QStringLiteral("Чек напечатан повторно"),
                               QStringLiteral("Отправлен на центральный сервер (запрос 1): принят"),
                               QStringLiteral("Выгружен в реестр № "), QStringLiteral("Отправлен по почте реестр № ")};
    // at only moves forward, so each expected phrase must be found at or after the line of the
    // phrase before it. A phrase found only earlier runs at up to lines.size(), and the check
    // fails.
    qsizetype at = 0;
    for (const QString& e : expected) {
        while (at < lines.size() && !lines[at].contains(e))
            ++at;
        EXPECT_LT(at, lines.size()) << e.toStdString() << " not in order in:\n" << lines.join('\n').toStdString();
    }
    // The reprint's sale shows its own register document number.
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("документ ФР № 62")));

    // cancelled with F8: the payment is gone, its return on the register stays in the history
    exec(QStringLiteral("insert into device_ops (id, device, kind, state, amount, smena_nom, ref, num_after, oper_nom, started, finished)"
                        " values (90000003, 'fiscal', 'refund', 'done', 110, '50000012', '50240004', 70, '2', current_timestamp,"
                        " current_timestamp)"));
    // Removes payment 50240004 (i = 2) and its commission row 50240005 after the refund was
    // journaled.
    exec(QStringLiteral("delete from payments where uid in ('50240004', '50240005')"));
    // The history of a deleted payment still comes from the refund row in device_ops, whose amount
    // of 110,00 and num_after of 70 appear in the text.
    const QString gone = PaymentHistory::text(QStringLiteral("50240004"), PaymentHistory(*db_).events(QStringLiteral("50240004")));
    EXPECT_TRUE(gone.contains(QStringLiteral("Отмена платежа (F8): возврат на ФР на сумму 110,00, документ ФР № 70"))) << gone.toStdString();
    EXPECT_TRUE(gone.contains(QStringLiteral("Платежа в базе нет"))) << gone.toStdString();
    // A key that appears nowhere gives one sentence and no event lines.
    EXPECT_EQ(PaymentHistory::text(QStringLiteral("1"), PaymentHistory(*db_).events(QStringLiteral("1"))),
              QStringLiteral("Сведений о платеже 1 нет."));
}

} // namespace

// A day at a Shtrih register desk: cash and card receipts, a reprint (its return and the new receipt), a
// payment cancelled with its return, a cash-in, the collection that splits the shift, more receipts and
// the Z: the register's totals read at the edges of both shifts agree with the database.
class RegisterShiftDay : public ::testing::Test {
public:
    void SetUp() override
    {
        // A bench for the fiscal register named by the test. Every dialog it raises is answered
        // yes, so the shifts run without a person.
        b_ = std::make_unique<ShiftBench>(FrShtrihFiscal);
        b_->bench.dialogs.defaultYes = true;
        // Opens the first shift, whose number is kept so it can be checked after the collection
        // starts the second.
        ASSERT_TRUE(b_->svc.OpenSession());
        first_ = b_->ctx.cur_smena_nom;
        // Receipt 7001: cash 100.00 with a 5.00 commission, printed as one 105.00 sale.
        receipt(QStringLiteral("7001"), QStringLiteral("100.00"), QStringLiteral("5.00"));
        // Receipt 7002: card 200.00, in the first shift.
        receipt(QStringLiteral("7002"), QStringLiteral("200.00"), QStringLiteral("0"), true);
        receipt(QStringLiteral("7003"), QStringLiteral("70.00"), QStringLiteral("0"));
        // The return and new sale of 7001, both at 105.00 (10500 kopecks), the amount its first
        // receipt was printed for.
        reprint(QStringLiteral("7001"), Money::fromKopecks(10500));
        // cancelled: its return on the register, the payment deleted with the outcome
        print(QStringLiteral("refund"), QStringLiteral("7003"), Money::fromKopecks(7000), 2, false, [&](Transaction& tr) {
            // Runs inside the transaction that stores the refund's outcome, so the payment is
            // deleted only together with the register's refund.
            Query d(tr, QStringLiteral("delete from payments where uid = '7003'"));
            d.execute();
        });
        // A cash-in of 50 printed through the same journal as the receipts, so it is recorded in
        // device_ops alongside them.
        kvp::fiscal::AmountDocument cashIn(*b_->bench.printer, b_->bench.log, b_->bench.dialogs);
        cashIn.setJournal(&b_->svc.reconciliation());
        ASSERT_EQ(cashIn.confirm(kvp::fiscal::AmountDocument::Kind::CashIn, QStringLiteral("50")),
                  kvp::fiscal::AmountDocument::Result::Printed);
        ASSERT_TRUE(b_->svc.collection()); // the cash payment 7001 (its commission is not a payment row here)
        // The collection starts a new shift, so cur_smena_nom must differ from the first shift's
        // number.
        second_ = b_->ctx.cur_smena_nom;
        ASSERT_NE(first_, second_);
        // Second shift: 7004 is cash 300.00 and 7005 is card 40.00; the Z then closes it.
        receipt(QStringLiteral("7004"), QStringLiteral("300.00"), QStringLiteral("0"));
        receipt(QStringLiteral("7005"), QStringLiteral("40.00"), QStringLiteral("0"), true);
        ASSERT_TRUE(b_->svc.CloseSession());
    }

    // A payment stored in the current shift and its receipt printed the journaled way.
    void receipt(const QString& uid, const QString& amount, const QString& commission, bool card = false)
    {
        // The receipt row starts as not printed (err '1'). The print below flips it in the same
        // transaction that stores the outcome.
        b_->exec(QStringLiteral("insert into fr (fr_uid, sm, com, err, podr) values (:U, :SM, :COM, '1', '0101')"),
                 {{QStringLiteral("U"), uid}, {QStringLiteral("SM"), amount}, {QStringLiteral("COM"), commission}});
        // A card payment carries its own uid as the acquiring key, while a cash payment leaves
        // acq_id NULL.
        b_->exec(QStringLiteral("insert into payments (uid, sum_prih, dat, oper_nom, smena_nom, podr, kod_srv, fr_uid, acq_id)"
                                " values (:U, :SUM, current_date, '2', :SM, '0101', '100', :U, :ACQ)"),
                 {{QStringLiteral("U"), uid}, {QStringLiteral("SUM"), amount}, {QStringLiteral("SM"), b_->ctx.cur_smena_nom},
                  {QStringLiteral("ACQ"), card ? QVariant(uid.toLongLong()) : QVariant()}});
        // The register is asked for amount plus commission, for example 100.00 + 5.00 = 105.00 for
        // 7001.
        print(QStringLiteral("sale"), uid, Money::parseOr0(amount) + Money::parseOr0(commission), 0, card, [&](Transaction& tr) {
            Query u(tr, QStringLiteral("update fr set err = '0' where fr_uid = :U"));
            u.setParam(QStringLiteral("U"), uid);
            u.execute();
        });
    }
    // Printed again: the receipt returned, then registered anew.
    void reprint(const QString& uid, Money total)
    {
        // Document type 2 for the return and 0 for the sale, passed through to
        // ReceiptData.doc_type.
        print(QStringLiteral("return"), uid, total, 2, false, {});
        print(QStringLiteral("sale"), uid, total, 0, false, {});
    }
    // Prints one document through the service's reconciliation journal, with kind and ref as its
    // journal entry. It runs record in the transaction that stores the outcome and fails the test
    // unless the register registered the document.
    void print(const QString& kind, const QString& ref, Money total, int docType, bool card,
               const std::function<void(Transaction&)>& record)
    {
        kvp::fiscal::ReceiptData r;
        r.text = QStringLiteral("Платеж ") + ref;
        r.amount = total.toString();
        // Only the total is sent; the commission is already inside it.
        r.commission = QStringLiteral("0");
        r.check2 = QStringLiteral("0");
        r.card = card;
        r.doc_type = docType;
        const kvp::fiscal::PrintOutcome o = b_->svc.reconciliation().print(
            r, kind, ref, total, [&](Transaction& tr, const kvp::fiscal::PrintOutcome&) {
                if (record)
                    record(tr);
            });
        ASSERT_TRUE(o.registered()) << kind.toStdString() << " " << ref.toStdString();
    }
    // With no date and no work folder, the check is limited to the given shift and reads no
    // registry files.
    CheckReport check(const QString& shift) { return SiteCheck(b_->db).run({QDate(), shift, QString(), false}); }
    // The findings about the register's totals.
    static QStringList totalsFindings(const CheckReport& r)
    {
        QStringList out;
        // Keeps only the findings whose problem mentions the register's totals; the other findings
        // are ignored by these tests.
        for (const Finding& f : r.findings)
            if (f.problem.contains(QStringLiteral("по итогам ФР")))
                out << f.text();
        return out;
    }

    std::unique_ptr<ShiftBench> b_;
    // The first shift, before the collection, and the second, after it and closed by the Z.
    QString first_, second_;
};

TEST_F(RegisterShiftDay, CleanShiftsAgreeWithTheRegister)
{
    // Each shift is compared with its own totals row: one row per shift.
    for (const QString& shift : {first_, second_}) {
        const CheckReport r = check(shift);
        EXPECT_TRUE(totalsFindings(r).isEmpty()) << r.text().toStdString();
        EXPECT_TRUE(r.notes.contains(QStringLiteral("Сверено с итогами ФР смен: 1."))) << r.text().toStdString();
    }
    // what the register was asked: the Z's reading is the shift's end, taken before the Z report
    EXPECT_EQ(b_->value(QStringLiteral("select count(*) from register_totals where ends_smena = :S and state = 'read'"),
                        {{QStringLiteral("S"), second_}}),
              QStringLiteral("1"));
    // The first shift's totals were read at the collection, and its paid_out of 100 is what the
    // collection took.
    EXPECT_EQ(b_->value(QStringLiteral("select paid_out from register_totals where ends_smena = :S"), {{QStringLiteral("S"), first_}}),
              QStringLiteral("100"));
}

// A damage made after the Z, and the words of the finding that must name it.
struct TotalsDamage {
    const char* name;
    // Run on the bench after the Z has stored both shifts' totals.
    const char* sql;
    bool first; // in the first shift (else the second)
    // Text that the single totals finding must contain, including the register's sum and the
    // database's sum.
    const char* problem;
};

class DamagedRegisterShift : public RegisterShiftDay, public ::testing::WithParamInterface<TotalsDamage> {};

TEST_P(DamagedRegisterShift, IsFoundWithTheDifference)
{
    const TotalsDamage& d = GetParam();
    b_->exec(QString::fromUtf8(d.sql));
    const QString shift = d.first ? first_ : second_;
    const CheckReport r = check(shift);
    const QStringList found = totalsFindings(r);
    // Exactly one totals finding: the damage must not also show in a second line.
    ASSERT_EQ(found.size(), 1) << r.text().toStdString();
    // The finding's text starts with the shift it is about.
    EXPECT_TRUE(found.first().startsWith(QStringLiteral("Смена ") + shift + QStringLiteral(": "))) << found.first().toStdString();
    EXPECT_TRUE(found.first().contains(QString::fromUtf8(d.problem))) << found.first().toStdString();
    EXPECT_TRUE(found.first().contains(QStringLiteral("Что сделать: "))) << found.first().toStdString();
}

// Worked sums: deleting 7004 leaves the second shift's cash at 0,00 against the register's 300,00.
// Deleting the cash-in lowers the first shift's database side from 155,00 to 105,00, a difference
// of 50,00. A second journaled sale for 7004 doubles its database side to 600,00, a difference of
// -300,00.
const TotalsDamage kTotalsDamages[] = {
    {"PaymentDeletedAfterTheZ", "delete from payments where uid = '7004'", false,
     "приход наличными (продажи без возвратов) по итогам ФР 300,00, по базе 0,00 (разница 300,00)"},
    {"CardPaymentDeletedAfterTheZ", "delete from payments where uid = '7002'", true,
     "приход по картам (продажи без возвратов) по итогам ФР 200,00, по базе 0,00"},
    {"CashInNotInTheDatabase", "delete from device_ops where kind = 'cash_in'", true,
     "приход наличными (продажи без возвратов) по итогам ФР 155,00, по базе 105,00 (разница 50,00)"},
    {"ReceiptJournaledButNotOnTheRegister",
     "insert into device_ops (id, device, kind, state, amount, smena_nom, ref, oper_nom, podr) select 90000100, 'fiscal',"
     " 'sale', 'done', 300, smena_nom, '7004', '2', '0101' from payments where uid = '7004'", false,
     "приход наличными (продажи без возвратов) по итогам ФР 300,00, по базе 600,00 (разница -300,00)"},
    {"CollectionNotInTheDatabase", "delete from device_ops where kind = 'collection'", true,
     "выплаты из кассы по итогам ФР 100,00, инкассаций в базе на сумму 0,00"},
};

// Named after each case's name field.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedRegisterShift, ::testing::ValuesIn(kTotalsDamages),
                         [](const ::testing::TestParamInfo<TotalsDamage>& i) { return std::string(i.param.name); });

// The Z of a shift kept without the register's totals, or whose totals the register did not give, is not a
// fault: the shift is named as not compared.
TEST_F(RegisterShiftDay, ShiftWithoutTotalsIsNotAFault)
{
    // With this damage a totals finding would appear if the second shift were compared, as the
    // first damage case shows.
    b_->exec(QStringLiteral("delete from payments where uid = '7004'"));
    // The totals row stays but is marked as not read, with no sold sum and the register's error
    // text, which the report repeats in brackets.
    b_->exec(QStringLiteral("update register_totals set state = 'unknown', sold = null, note = 'GetCashReg 193, код 10'"
                            " where ends_smena = :S"),
             {{QStringLiteral("S"), second_}});
    CheckReport r = check(second_);
    EXPECT_TRUE(totalsFindings(r).isEmpty()) << r.text().toStdString();
    EXPECT_TRUE(r.text().contains(QStringLiteral("Итоги ФР не получены, смены не сверялись с ФР: ") + second_
                                  + QStringLiteral(" (GetCashReg 193, код 10)."))) << r.text().toStdString();
    // With no totals row at all, the shift is not mentioned in connection with register totals.
    b_->exec(QStringLiteral("delete from register_totals where ends_smena = :S"), {{QStringLiteral("S"), second_}});
    r = check(second_);
    EXPECT_TRUE(totalsFindings(r).isEmpty()) << r.text().toStdString();
    EXPECT_FALSE(r.text().contains(QStringLiteral("итогами ФР"))) << r.text().toStdString();
}
