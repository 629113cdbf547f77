/*
 * Builds the test bench for the report tests: a register emulator and a database copy seeded with
 * one closed shift of payments, plus helpers that compare produced text with stored expected
 * texts. ReportBench's constructor attaches its own database copy and fills the working state with
 * the cashier, subdivision and bank. It then inserts the shift, the payments and their extra rows
 * through exec and payment. Tests build their selections with shift. golden reads an expected text
 * as a list of lines, and same_as_golden compares against it with tape_matches, leaving a
 * ".actual" file beside the expected one when they differ.
 */
#pragma once
#include "../fiscal/fiscal_fixture.h"
#include "base/notices.h"
#include "db/database.h"
#include "db/query.h"
#include "reports/report_selection.h"
#include "test_database.h"
#include <QVariantMap>

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::reports;

// A register emulator (FiscalBench, clock at 15.03.2024 10:00) over a fresh copy of the demo database with
// the fixture shift "501" of the demo cashier "2", closed on 14.03.2024: eleven payment rows of four
// providers with their commission rows, long addresses with and without commas, a client marked IPDL,
// one budget payment with its payee and budget code and one without.
struct ReportBench {
    explicit ReportBench(int driver = FrWinPrinter, const QString& emulator_ini = QString())
        : bench(driver, true, emulator_ini)
    {
        // The counter gives each bench its own database file, reports_1.fdb, reports_2.fdb and so
        // on, so benches created in one test process never write into the same copy.
        static int n = 0;
        db.attach(TestDatabase::shared().freshCopy(QStringLiteral("reports_%1.fdb").arg(++n)), TestDatabase::kUser,
                  TestDatabase::kPassword);
        // Cashier "2" with role "2" in subdivision "0101" matches the seeded shift and payments;
        // tests later change cur_role on this state to see what other roles get.
        ws.cur_oper_nom = QStringLiteral("2");
        ws.cur_oper_name = QStringLiteral("Смирнова Е.А.");
        ws.cur_role = QStringLiteral("2");
        ws.cur_podr = QStringLiteral("0101");
        ws.bnk_nm = QStringLiteral("ПАО «Демобанк» г. Казань");
        ws.bnk_inn = QStringLiteral("1653000999");
        // The shift opens and closes on 14.03.2024, the day that shift() puts into every
        // selection.
        exec(QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM, CLS_DAT, CLS_TIM) "
                            "VALUES ('501', '2', '0101', '2024-03-14', '08:00:00', '2024-03-14', '17:30:00')"));
        exec(QStringLiteral("UPDATE IDNTF SET IPDL='1' WHERE CLNT_ID='3'"));
        // uid, service, amount, commission uid, commission service, commission, COM_TYPE, time, client, FIO,
        // address, account, receipt number
        payment("601", "100", "1000.00", "602", "101", "15.00", "1", "09:10:00", "1", "Иванов Иван Иванович",
                "Республика Татарстан, г. Казань, ул. Баумана, д. 10, кв. 5", "1001001", "11");
        // COM_TYPE "0" here is the provider-paid commission case; the other payments use "1" or an
        // empty type.
        payment("603", "110", "500.00", "604", "111", "5.00", "0", "10:20:30", "3", "Сидоров Алексей Петрович",
                "Казань Пушкина улица дом 3 корпус 1 квартира 44 подъезд 2", "00054321", "12");
        // The empty client number becomes a NULL CLNT_ID through orNull; the empty COM_TYPE and
        // account stay empty text.
        payment("605", "120", "450.00", "606", "121", "0.00", "", "11:00:00", "", "Петрова Мария Сергеевна",
                "Казань, Кремлевская, 25-12", "", "13");
        payment("607", "130", "300.00", "608", "131", "30.00", "1", "12:00:00", "1", "Иванов Иван Иванович",
                "г Казань, ул Баумана, д. 10, кв. 5", "", "14");
        payment("609", "130", "200.00", "610", "131", "30.00", "1", "12:30:00", "2", "Петрова Мария Сергеевна",
                "г Казань, ул Кремлевская, д. 25, кв. 12", "", "15");
        payment("611", "100", "250.50", "612", "101", "15.00", "1", "13:45:10", "2", "Петрова Мария Сергеевна",
                "ул Кремлевская, 25-12", "1001002", "16");
        // Extra field values for payment 601, read back in the workbook test as the area and
        // resident columns.
        exec(QStringLiteral("UPDATE PAYMENTS SET EXP1='54,3', EXP2='2' WHERE UID='601'"));
        exec(QStringLiteral("UPDATE PAYMENTS SET EXP1='Д-77812' WHERE UID='605'"));
        // Only payment 607 gets a payee and budget code; 609 has the same service without one, so
        // the two fall into different registry groups.
        exec(QStringLiteral("INSERT INTO PP (UID, KOD_ORG, KBK) VALUES ('607', '4', '18210803010011050110')"));
    }

    // Every statement is committed at once, so the next statement and the report under test both
    // see the rows.
    void exec(const QString& sql, const QVariantMap& params = {})
    {
        Query q(db.main(), sql);
        // Binds each named parameter by key; with the default empty map the SQL runs exactly as
        // written.
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.execute();
        db.main().commit();
    }
    // A payment and its commission row in shift "501" on 14.03.2024.
    void payment(const char* uid, const char* srv, const char* sum, const char* cuid, const char* csrv, const char* csum,
                 const char* comType, const char* tim, const char* clnt, const char* fio, const char* adr,
                 const char* abNom, const char* ndoc, const char* oper = "2", const char* smena = "501")
    {
        // One statement serves both rows; the date is fixed at 2024-03-14 and the subdivision at
        // '0101' for every payment.
        const QString sql = QStringLiteral(
            "INSERT INTO PAYMENTS (UID, KOD_SRV, SUM_PRIH, COM_UID, COM_TYPE, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, "
            "CLNT_ID, FIO, ADR, AB_NOM, NDOC) VALUES (:UID, :SRV, :SUM, :CUID, :CT, '2024-03-14', :TIM, :OPER, :SM, "
            "'0101', :CLNT, :FIO, :ADR, :AB, :NDOC)");
        const auto text = [](const char* s) { return QVariant(QString::fromUtf8(s)); };
        // text keeps an empty string as empty text, while orNull turns it into NULL; only the
        // client id goes through orNull.
        const auto orNull = [](const char* s) { return *s ? QVariant(QString::fromUtf8(s)) : QVariant(); };
        exec(sql, {{"UID", text(uid)}, {"SRV", text(srv)}, {"SUM", text(sum)}, {"CUID", text(cuid)},
                   {"CT", text(comType)}, {"TIM", text(tim)}, {"OPER", text(oper)}, {"SM", text(smena)},
                   {"CLNT", orNull(clnt)}, {"FIO", text(fio)}, {"ADR", text(adr)}, {"AB", text(abNom)},
                   {"NDOC", text(ndoc)}});
        // The commission row copies the payment's COM_TYPE, time, cashier, shift, client and name,
        // has no COM_UID of its own, and leaves address, account and receipt number NULL.
        exec(sql, {{"UID", text(cuid)}, {"SRV", text(csrv)}, {"SUM", text(csum)}, {"CUID", QVariant()},
                   {"CT", text(comType)}, {"TIM", text(tim)}, {"OPER", text(oper)}, {"SM", text(smena)},
                   {"CLNT", orNull(clnt)}, {"FIO", text(fio)}, {"ADR", QVariant()}, {"AB", QVariant()},
                   {"NDOC", QVariant()}});
    }

    // A selection of one shift number on 14.03.2024; the tests also pass "%" here to mean every
    // shift of that day.
    static ReportSelection shift(const QString& nom)
    {
        ReportSelection s;
        s.smena_nom = nom;
        s.day = QDate(2024, 3, 14);
        return s;
    }

    FiscalBench bench;
    // ws refers into bench.settings, so whatever a test sets through ws is what the emulator and
    // the reports read; bench is declared first so it exists when ws is bound.
    WorkingState& ws = bench.settings;
    Database db;
    Notices notices;
};

// A golden text of tests/reports/golden (UTF-8, one line per line).
inline QStringList golden(const QString& name)
{
    // KVP_REPORTS_GOLDEN is the expected-text directory supplied as a build macro.
    QFile f(QStringLiteral(KVP_REPORTS_GOLDEN "/") + name);
    // An unreadable file yields a single marker line naming it, so the comparison fails with a
    // readable reason instead of stopping the test.
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no golden file %1>").arg(name)};
    QString text = QString::fromUtf8(f.readAll());
    // One trailing newline is dropped so it adds no empty last entry: "a\nb\n" gives ["a", "b"].
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Writes `lines` next to the golden file as name + ".actual" when they differ, for review.
inline bool same_as_golden(const QStringList& lines, const QString& name, QString* why)
{
    const QStringList expected = golden(name);
    // tape_matches decides the match and writes the reason into why.
    if (tape_matches(lines, expected, why))
        return true;
    QFile f(QStringLiteral(KVP_REPORTS_GOLDEN "/") + name + QStringLiteral(".actual"));
    if (f.open(QIODevice::WriteOnly))
        f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return false;
}
