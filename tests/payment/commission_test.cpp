/*
 * Checks commission figures end to end. Each table case writes a payable service, its commission
 * service and, if it has one, a department rate into one database copy shared by the suite.
 * CommissionRules loads these rows into a CommissionConfig, and CommissionCalculator::recompute
 * turns an amount into payer and provider commissions and a total. CommissionCalculator::stored
 * then folds the two sides into the sum and type kept with the payment. Separate tests drive
 * recompute from a hand-built config to cover extra amount fields, fee, the meter estimate, the
 * employee flag and the identification message, and check prorate, okr_share and the caption.
 */
#include "db/database.h"
#include "db/query.h"
#include "payment/commission_calculator.h"
#include "payment/commission_rules.h"
#include "test_database.h"
#include <gtest/gtest.h>
#include <optional>

using namespace kvp::db;
using namespace kvp::payment;

namespace {

// Rate, minimum and maximum of one side, as texts; an empty text becomes NULL in the row.
struct Side {
    const char* komis;
    const char* min;
    const char* max;
};

// One table row: the figures to store, the input, and the expected texts. payer and provider are
// the two commissions, storedSum and storedComType are what stored() gives, and total is what the
// payer pays.
struct Case {
    const char* name;
    Side service;                // the payable service (payer side)
    Side commission;             // its KOD_K (provider side)
    const char* comType;         // LS.COM_TYPE of the account row
    std::optional<Side> department; // KOMIS_PODR of department "01"
    const char* amount;
    bool employee;
    const char* payer;
    const char* provider;
    const char* storedSum;
    const char* storedComType;
    const char* total;
};

// Empty texts are stored as NULL.
QVariant value(const char* s) { return *s ? QVariant(QString::fromUtf8(s)) : QVariant(); }

class CommissionTest : public ::testing::Test {
protected:
    // One database copy serves the whole suite, and each case inserts its own rows into it, so
    // service codes must not repeat across tests.
    static void SetUpTestSuite()
    {
        db_ = new Database;
        db_->attach(TestDatabase::shared(false).freshCopy(QStringLiteral("commission.fdb")),
                    QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
    }
    static void TearDownTestSuite()
    {
        delete db_;
        db_ = nullptr;
    }

    // Binds params to the question marks by position, so their order must follow the column list.
    static void exec(const QString& sql, const QVariantList& params)
    {
        Query q(db_->main(), sql);
        for (int i = 0; i < params.size(); ++i)
            q.bind(i, params[i]);
        q.execute();
    }

    // A payable service and its commission service with the case's figures.
    static QString makeService(int n, const Case& c)
    {
        // The codes are S<n> and K<n>; a new n keeps them apart from rows that earlier cases left
        // in the shared database.
        const QString kod = QStringLiteral("S%1").arg(n), kodK = QStringLiteral("K%1").arg(n);
        const QString ins = QStringLiteral("insert into service (kod_srv, kod_k, is_k, komis, min_sum, max_sum) "
                                           "values (?, ?, ?, ?, ?, ?)");
        // The payable row has is_k 0 and points at its commission row through kod_k.
        exec(ins, {kod, kodK, QStringLiteral("0"), value(c.service.komis), value(c.service.min), value(c.service.max)});
        // The commission row has is_k 1, no kod_k of its own, and the provider side's figures.
        exec(ins, {kodK, QVariant(), QStringLiteral("1"), value(c.commission.komis), value(c.commission.min),
                   value(c.commission.max)});
        // Only cases with a department side get a komis_podr row, and it is always for department
        // 01.
        if (c.department)
            exec(QStringLiteral("insert into komis_podr (podr, kod_srv, komis, min_sum, max_sum) values (?, ?, ?, ?, ?)"),
                 {QStringLiteral("01"), kod, value(c.department->komis), value(c.department->min), value(c.department->max)});
        // Committed so that the rules' reads see the new rows.
        db_->main().commit();
        return kod;
    }

    // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite.
    static Database* db_;
};
Database* CommissionTest::db_ = nullptr;

TEST_F(CommissionTest, FiguresOfTheCommissionRules)
{
    // Worked through the first rows: 1.5% of 100 is 1.50, raised to the minimum 10.00, total
    // 110.00; on 1000 it is 15.00, and a maximum of 12 caps that at 12.00. A department rate
    // replaces the service rate but keeps the service bounds: 2% of 100 is 2.00, raised to 5.00;
    // of 1000 it is 20.00; of 5000 it is 100.00, cut to 50.00.
    const Case cases[] = {
        {"1.5% with minimum 10 on 100", {"1.5", "10", ""}, {"", "", ""}, "", {}, "100", false, "10.00", "0.00", "10.00", "1", "110.00"},
        {"1.5% with minimum 10 on 1000", {"1.5", "10", ""}, {"", "", ""}, "", {}, "1000", false, "15.00", "0.00", "15.00", "1", "1015.00"},
        {"maximum 12", {"1.5", "10", "12"}, {"", "", ""}, "", {}, "1000", false, "12.00", "0.00", "12.00", "1", "1012.00"},
        {"flat 30 on a small amount", {"", "30", ""}, {"", "", ""}, "", {}, "5", false, "30.00", "0.00", "30.00", "1", "35.00"},
        {"flat 30 on a large amount", {"", "30", ""}, {"", "", ""}, "", {}, "25000", false, "30.00", "0.00", "30.00", "1", "25030.00"},
        // 0.165 and 0.665 exactly; as binary doubles times 100 both fall just below the half
        {"half a kopeck rounds up", {"1.5", "", ""}, {"", "", ""}, "", {}, "11", false, "0.17", "0.00", "0.17", "1", "11.17"},
        {"half a kopeck, another rate", {"0.7", "", ""}, {"", "", ""}, "", {}, "95", false, "0.67", "0.00", "0.67", "1", "95.67"},
        {"COM_TYPE 0 moves 2% to the provider", {"2", "", ""}, {"", "", ""}, "0", {}, "100", false, "0.00", "2.00", "2.00", "0", "100.00"},
        {"COM_TYPE 1 moves the provider rate to the payer", {"", "", ""}, {"3", "5", ""}, "1", {}, "100", false, "5.00", "0.00", "5.00", "1", "105.00"},
        {"COM_TYPE 1 keeps a payer rate", {"1", "", ""}, {"3", "", ""}, "1", {}, "100", false, "1.00", "3.00", "3.00", "0", "101.00"},
        {"department rate, service minimum kept", {"1", "5", "50"}, {"", "", ""}, "", Side{"2", "", ""}, "100", false, "5.00", "0.00", "5.00", "1", "105.00"},
        {"department rate replaces the rate", {"1", "5", "50"}, {"", "", ""}, "", Side{"2", "", ""}, "1000", false, "20.00", "0.00", "20.00", "1", "1020.00"},
        {"department rate, service maximum kept", {"1", "5", "50"}, {"", "", ""}, "", Side{"2", "", ""}, "5000", false, "50.00", "0.00", "50.00", "1", "5050.00"},
        {"department zeros leave the service", {"1", "5", "50"}, {"", "", ""}, "", Side{"0", "0", "0"}, "1000", false, "10.00", "0.00", "10.00", "1", "1010.00"},
        {"a side without commission stays without", {"", "", ""}, {"", "", ""}, "", Side{"5", "1", ""}, "1000", false, "0.00", "0.00", "0.00", "1", "1000.00"},
        {"department applies to both sides", {"1", "", ""}, {"0.5", "", ""}, "", Side{"2", "", ""}, "1000", false, "20.00", "20.00", "20.00", "0", "1020.00"},
        {"bank employee pays none, provider kept", {"1.5", "", ""}, {"1", "", ""}, "", {}, "1000", true, "0.00", "10.00", "10.00", "0", "1000.00"},
        {"bank employee without provider side", {"1.5", "", ""}, {"", "", ""}, "", {}, "1000", true, "0.00", "0.00", "0.00", "1", "1000.00"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // n runs from 1 to 18 here; the other test uses 100.
        const QString kod = makeService(++n, c);
        // The case's comType is passed as the account row's COM_TYPE, and 01 is the department
        // whose rate applies.
        const CommissionConfig config = CommissionRules(db_->main()).load(kod, QString::fromUtf8(c.comType), QStringLiteral("01"));

        SumInput in;
        in.amount = QString::fromUtf8(c.amount);
        in.employee = c.employee;
        // An identification threshold of a million roubles, above every amount in the table.
        in.idSum = Money::fromRoubles(1000000);
        const SumOutput out = CommissionCalculator::recompute(in, config);
        EXPECT_EQ(out.payerCommission.text(), QString::fromUtf8(c.payer));
        EXPECT_EQ(out.providerCommission.text(), QString::fromUtf8(c.provider));
        EXPECT_EQ(out.totalText, QString::fromUtf8(c.total));
        // In each row the commission shown on screen is the payer's.
        EXPECT_EQ(out.commissionText, QString::fromUtf8(c.payer));

        // From the table: with a provider commission the stored sum is the provider's and the type
        // is 0, so payer 1.00 and provider 3.00 store 3.00 with 0. With none, the payer's sum is
        // stored with type 1, as 10.00 with 1 in the first row.
        const StoredCommission st = CommissionCalculator::stored(out.payerCommission, out.providerCommission);
        EXPECT_EQ(st.commissionSum.text(), QString::fromUtf8(c.storedSum));
        EXPECT_EQ(st.comType, QString::fromUtf8(c.storedComType));
        EXPECT_EQ(st.frCom, QString::fromUtf8(c.payer));
    }
}

TEST_F(CommissionTest, DepartmentOfAnotherCashierDoesNotApply)
{
    // Service rate 1 and department 01 rate 4; the expected texts stay empty because only the
    // loaded rate is checked.
    const Case c{"", {"1", "", ""}, {"", "", ""}, "", Side{"4", "", ""}, "", false, "", "", "", "", ""};
    const QString kod = makeService(100, c);
    // Department 02 has no komis_podr row, so the service's own rate 1 stays; department 01 gets
    // 4.
    EXPECT_EQ(CommissionRules(db_->main()).load(kod, QString(), QStringLiteral("02")).payer.rate.text(), QStringLiteral("1"));
    EXPECT_EQ(CommissionRules(db_->main()).load(kod, QString(), QStringLiteral("01")).payer.rate.text(), QStringLiteral("4"));
}

// The other steps of the recomputation: extra amount fields, the meter estimate, the employee flag
// lowering the total at once, the identification message once per opening.
TEST(CommissionCalculatorTest, RecomputationSteps)
{
    // Only a payer rate of 1%, with no bounds and no provider side.
    CommissionConfig config;
    config.payer.rate = Percent::parseOr0(QStringLiteral("1"));

    SumInput in;
    // Not used in the result: with amount fields among the extras, the amount shown is their sum.
    in.amount = QStringLiteral("999");
    // A comma decimal is accepted and shown as 10.50.
    in.fee = QStringLiteral("10,5");
    in.extraVisible = {true, true, false, true};
    // Five flags for four fields. Field 2 is text and field 3 is hidden, so only 100 and 89.5
    // count: 189.50.
    in.extraIsAmount = {true, false, true, true, false};
    in.extra = {QStringLiteral("100"), QStringLiteral("note"), QStringLiteral("50"), QStringLiteral("89.5")};
    // With the threshold at 150, the first recompute here brings the identification message.
    in.idSum = Money::fromRoubles(150);
    SumOutput out = CommissionCalculator::recompute(in, config);
    // visible amount fields 1 and 4 (field 3 is hidden, field 2 is no amount)
    EXPECT_EQ(out.amountText, QStringLiteral("189.50"));
    EXPECT_EQ(out.extraText[0], QStringLiteral("100.00"));
    EXPECT_EQ(out.extraText[3], QStringLiteral("89.50"));
    EXPECT_FALSE(out.extraText[1].has_value());
    EXPECT_FALSE(out.extraText[2].has_value());
    EXPECT_EQ(out.feeText, QStringLiteral("10.50"));
    EXPECT_EQ(out.commissionText, QStringLiteral("2.00")); // 1 % of 200.00
    // 189.50 plus fee 10.50 plus commission 2.00.
    EXPECT_EQ(out.totalText, QStringLiteral("202.00"));
    ASSERT_EQ(out.messages, QStringList{QStringLiteral("Необходима идентификация клиента.")});
    EXPECT_TRUE(out.identificationAsked);

    // once per opening
    in.identificationAsked = out.identificationAsked;
    // An employee pays no commission, so in the same call the total drops to 189.50 + 10.50 =
    // 200.00.
    in.employee = true;
    out = CommissionCalculator::recompute(in, config);
    EXPECT_TRUE(out.messages.isEmpty());
    EXPECT_EQ(out.totalText, QStringLiteral("200.00"));

    // multi-account mode sums every visible extra field 1..10
    SumInput multi;
    // In multi-account mode the amount comes from the ten extra fields alone. The visible ones are
    // 1, 2, 3 and 10: 10 + 0 + 20.25 + 1 = 31.25, and the hidden 7 in field 4 is left out.
    multi.multiAccount = true;
    multi.extraVisible = {true, true, true, false, false, false, false, false, false, true};
    multi.extra = {QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("20.25"), QStringLiteral("7"),
                   QString(), QString(), QString(), QString(), QString(), QStringLiteral("1")};
    multi.idSum = Money::fromRoubles(1000);
    out = CommissionCalculator::recompute(multi, config);
    EXPECT_EQ(out.amountText, QStringLiteral("31.25"));
    EXPECT_EQ(out.extraText[9], QStringLiteral("1.00"));

    // meter estimate: readings 2 decimals, (150.25 - 100.00) * 4.5678 + 12.30 = 241.83195, rounded 241.83
    SumInput meter;
    meter.amount = QStringLiteral("12.30");
    meter.tariff = QStringLiteral("4,5678");
    // Readings are integers scaled by decimals1: 10000 and 15025 with 2 decimals read as 100.00
    // and 150.25.
    meter.previousReading1 = 10000;
    meter.currentReading1 = 15025;
    meter.decimals1 = 2;
    // 1230 kopecks, shown as the debt 12.30 and added into the estimate.
    meter.initialDebt = Money::fromKopecks(1230);
    meter.idSum = Money::fromRoubles(1000);
    out = CommissionCalculator::recompute(meter, config);
    EXPECT_TRUE(out.meterShown);
    EXPECT_EQ(out.tariffText, QStringLiteral("4.5678"));
    EXPECT_EQ(out.debtText, QStringLiteral("12.30"));
    EXPECT_EQ(out.estimateText, QStringLiteral("241.83"));
    EXPECT_EQ(out.amountText, QStringLiteral("12.30")); // no estimate flag: the amount stays
    meter.estimate = true;
    out = CommissionCalculator::recompute(meter, config);
    // With estimate set, the estimate replaces the typed amount.
    EXPECT_EQ(out.amountText, QStringLiteral("241.83"));
    // the commission follows the amount shown
    EXPECT_EQ(out.commissionText, QStringLiteral("2.42"));
    // 1% of 241.83 is 2.4183, shown as 2.42; 241.83 + 2.42 = 244.25.
    EXPECT_EQ(out.totalText, QStringLiteral("244.25"));
}

TEST(CommissionCalculatorTest, ProratedCommissionsAddUp)
{
    const Money ten = Money::fromRoubles(10);
    // A zero amount in third place still gets a share, of 0.00.
    const std::vector<Money> amounts{Money::fromRoubles(100), Money::fromRoubles(100), Money(), Money::fromRoubles(100)};
    // payer commission shared when there is no provider commission
    std::vector<Money> shares = CommissionCalculator::prorate(ten, Money(), amounts);
    ASSERT_EQ(shares.size(), 4u);
    EXPECT_EQ(shares[0].text(), QStringLiteral("3.34"));
    EXPECT_EQ(shares[1].text(), QStringLiteral("3.33"));
    EXPECT_EQ(shares[2].text(), QStringLiteral("0.00"));
    EXPECT_EQ(shares[3].text(), QStringLiteral("3.33"));
    // the provider commission when it is non-zero
    shares = CommissionCalculator::prorate(ten, Money::fromKopecks(300), {Money::fromKopecks(2500), Money::fromKopecks(7500)});
    EXPECT_EQ(shares[0].text(), QStringLiteral("0.75"));
    EXPECT_EQ(shares[1].text(), QStringLiteral("2.25"));

    // With 0.01, 0.01 and 0.02 the rounded share comes out as 0.01, not 0.00.
    EXPECT_EQ(okr_share(Money::fromKopecks(1), Money::fromKopecks(1), Money::fromKopecks(2)).text(), QStringLiteral("0.01"));
    // The caption depends on the code passed: this one gives Комиссия, and the code on the next
    // line gives Вознаграждение.
    EXPECT_EQ(CommissionCalculator::commissionCaption(QStringLiteral("5000000100000")), QStringLiteral("Комиссия: "));
    EXPECT_EQ(CommissionCalculator::commissionCaption(QStringLiteral("7700000000000")), QStringLiteral("Вознаграждение: "));
}

} // namespace
