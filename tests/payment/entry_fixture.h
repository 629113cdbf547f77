#pragma once
// A desk for the payment entry tests: the demo database, the demo cashier "2" in department "0101" with an
// open shift S1, an ATOL register (emulator) in the work folder, the register's journal with its
// reconciliation, the visit logic on it, and a store that writes payments the way the storing step does.
#include "base/device_journal.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "fiscal/atol_emulator.h"
#include "fiscal/prim_emulator.h"
#include "fiscal/shtrih_emulator.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/shift_operations.h"
#include "payment/payment_entry.h"
#include "payment/payment_parameters.h"
#include "test_database.h"
#include "test_doubles.h"
#include "util/log.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace entry_test {

using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::fiscal;
using namespace kvp::payment;
using namespace kvp::util;

// Writes one stored payment as the storing step does, in the entry transaction: the receipt row FR with
// ERR "1", the payment row and its commission row under the service's commission service, both with the
// receipt's FR_UID; returns what the pending list is given.
struct TestStore : PaymentStoring {
    TestStore(Database& d, DbUtils& u, WorkingState& w) : db(d), utils(u), ws(w) {}
    Database& db;
    DbUtils& utils;
    WorkingState& ws;
    int calls = 0;

    StoredPayment write(const QString& kodSrv, const QString& lsId, Money sum, Money com, const QString& clntId = {})
    {
        Transaction& tr = db.entry();
        QString prim, kodK;
        {
            Query q(tr, QStringLiteral("select prim, kod_k from service where kod_srv=:k"));
            q.setParam(QStringLiteral("k"), kodSrv);
            q.open();
            prim = q.text(0);
            kodK = q.text(1);
        }
        StoredPayment s;
        s.UID = utils.genid(QStringLiteral("uid_gen"));
        const QString comUid = utils.genid(QStringLiteral("uid_gen"));
        s.FR_UID = utils.genid(QStringLiteral("fr_uid_gen"));
        s.LS_ID = lsId;
        s.total = sum + com;
        s.lineText = PaymentEntry::lineText(prim, s.total);
        Query fr(tr, QStringLiteral("INSERT INTO FR (FR_UID, TXT, TXT1, RASP, SM, COM, RCPT, ERR, PODR, DAT, TIM, OPER_NOM) "
                                    "VALUES (:F, :T, :T1, :R, :SM, :COM, '1', '1', :P, current_date, '10:00:00', :O)"));
        fr.setParam(QStringLiteral("F"), s.FR_UID);
        fr.setParam(QStringLiteral("T"), QStringLiteral("Оплата: ") + prim);
        fr.setParam(QStringLiteral("T1"), QStringLiteral("----------------------------------------\r\nЛ/с ") + lsId);
        fr.setParam(QStringLiteral("R"), QStringLiteral("Распоряжение ") + lsId);
        fr.setParam(QStringLiteral("SM"), sum.text());
        fr.setParam(QStringLiteral("COM"), com.text());
        fr.setParam(QStringLiteral("P"), ws.cur_podr);
        fr.setParam(QStringLiteral("O"), ws.cur_oper_nom);
        fr.execute();
        Query p(tr, QStringLiteral("INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, TIM, OPER_NOM, SMENA_NOM, PODR, KOD_SRV, COM_UID, "
                                   "FR_UID, LS_ID, CLNT_ID) VALUES (:U, :S, current_date, '10:00:00', :O, :SM, :P, :K, :C, :F, :L, :CL)"));
        auto row = [&](const QString& uid, Money amount, const QString& kod, const QVariant& comUidValue) {
            p.setParam(QStringLiteral("U"), uid);
            p.setParam(QStringLiteral("S"), amount);
            p.setParam(QStringLiteral("O"), ws.cur_oper_nom);
            p.setParam(QStringLiteral("SM"), ws.cur_smena_nom);
            p.setParam(QStringLiteral("P"), ws.cur_podr);
            p.setParam(QStringLiteral("K"), kod);
            p.setParam(QStringLiteral("C"), comUidValue);
            p.setParam(QStringLiteral("F"), s.FR_UID);
            p.setParam(QStringLiteral("L"), lsId.isEmpty() ? QVariant() : QVariant(lsId));
            p.setParam(QStringLiteral("CL"), clntId.isEmpty() ? QVariant() : QVariant(clntId));
            p.execute();
        };
        row(s.UID, sum, kodSrv, comUid);
        row(comUid, com, kodK, QVariant());
        return s;
    }

    // "OK -->" of the payment parameters window: the window's service, account, amount and commission.
    bool store(PaymentParameters& params) override
    {
        ++calls;
        const PaymentForm& f = params.form();
        const QString ls = params.pendingPayments() ? params.pendingPayments()->highlightedDebtLsId() : QString();
        StoredPayment s = write(params.edit().KOD_SRV, ls.isEmpty() ? params.edit().LS_ID : ls, Money::parseOr0(f.sum.text),
                                Money::parseOr0(f.commission.text), params.edit().CLNT_ID);
        if (params.pendingPayments())
            params.pendingPayments()->append(s);
        return true;
    }
};

struct Desk {
    Desk(const QString& folder, const QString& db_path, int driver = 6)
        : clock(TestDatabase::now()), log(QDir(folder).filePath(QStringLiteral("log")), &clock), utils(db, log)
    {
        dialogs.defaultYes = true;
        ws.fr_driver = driver;
        ws.fr_port = QStringLiteral("COM1");
        ws.fr_password = QStringLiteral("30");
        ws.work_folder = folder;
        ws.cur_oper_nom = QStringLiteral("2");
        ws.cur_oper_name = QStringLiteral("Смирнова Е.А.");
        ws.cur_podr = QStringLiteral("0101");
        ws.cur_role = QStringLiteral("2");
        ws.receipt_header = QStringLiteral("ООО Тест");
        db.attach(db_path, TestDatabase::kUser, TestDatabase::kPassword);
        utils.setOperatorSource([this] { return ws.cur_oper_nom; });
        ws.cur_smena_nom = value(QStringLiteral("SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM='2'"));
        ws.fr_connected = session.fr_connect() == 0;
        entry.setRegister(&session, &shifts.reconciliation());
    }
    AtolEmulator* atol() { return dynamic_cast<AtolEmulator*>(session.printer()->atol()); }
    ShtrihEmulator* shtrih() { return dynamic_cast<ShtrihEmulator*>(session.printer()->shtrih()); }
    PrimEmulator* prim() { return dynamic_cast<PrimEmulator*>(session.printer()->prim()); }
    // The cash the register holds, in kopecks (the drawer on ATOL and Shtrih, the day's sales on Prim).
    qint64 registerCash()
    {
        if (atol())
            return atol()->cash();
        if (shtrih())
            return shtrih()->cashRegister(241);
        return prim() ? prim()->field(5) : 0;
    }
    void setRegisterShift(bool open, const QDateTime& at)
    {
        if (atol())
            atol()->setShift(open, at);
        if (shtrih())
            shtrih()->setShift(open, at);
        if (prim())
            prim()->setShift(open, at);
    }
    int receiptNumber() { return session.printer()->receipt_number(); }
    QString value(const QString& sql, const QVariantMap& params = {})
    {
        Query q(db.main(), sql);
        DbUtils::bindMap(q, params);
        q.open();
        const QString v = q.eof() ? QString() : q.text(0);
        q.close();
        db.main().commit();
        return v;
    }
    void exec(const QString& sql, const QVariantMap& p = {})
    {
        Query q(db.main(), sql);
        DbUtils::bindMap(q, p);
        q.execute();
        db.main().commit();
    }
    // The cashier pays debt line `row` (the window would open the payment parameters window for it).
    void payDebt(int row, Money sum, Money com)
    {
        entry.highlightedDebt = row;
        const PaymentOpening o = entry.openingForDebt(row);
        entry.append(store.write(kodSrv(o.LS_ID), o.LS_ID, sum, com, entry.cur_clnt_id));
    }
    QString kodSrv(const QString& lsId)
    {
        return value(QStringLiteral("select kod_srv from ls where ls_id=:l"), {{QStringLiteral("l"), lsId}});
    }
    // The client by account number on the client stage.
    bool findByAccount(const QString& ls)
    {
        entry.ls = ls;
        return entry.proceed();
    }

    ManualClock clock;
    Log log;
    ScriptedDialogs dialogs;
    WorkingState ws;
    Database db;
    DbUtils utils;
    Notices notices;
    FiscalRegisterSession session{ws, log, clock, dialogs};
    ShiftOperationsService shifts{session, db, utils, ws, log, clock, dialogs, notices};
    PaymentEntry entry{db, utils, ws, log, dialogs};
    TestStore store{db, utils, ws};
};

// A work folder and a fresh demo database with the cashier's open shift S1 on database and register.
struct Site {
    QTemporaryDir dir;
    QString db_path;
    int driver = 6;
    explicit Site(int fr_driver = 6) : driver(fr_driver)
    {
        static int n = 0;
        db_path = TestDatabase::shared().freshCopy(QStringLiteral("entry_%1.fdb").arg(++n));
        Desk d(dir.path(), db_path, driver);
        d.exec(QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR, OPN_DAT, OPN_TIM) VALUES "
                              "('S1', '2', '0101', current_date, '09:00:00')"));
        d.exec(QStringLiteral("UPDATE OPERATOR SET SMENA_NOM='S1' WHERE OPER_NOM='2'"));
        d.setRegisterShift(true, d.clock.now().addSecs(-3600));
    }
    QString folder() const { return dir.path(); }
    void fault(const QString& line)
    {
        QDir().mkpath(QDir(folder()).filePath(QStringLiteral("fr_emul")));
        QFile f(QDir(folder()).filePath(QStringLiteral("fr_emul/emulator.ini")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const QByteArray section = driver == 0 ? "[prim]\n" : driver == 5 ? "[shtrih]\n" : "[atol]\n";
        f.write(section + line.toUtf8() + '\n');
    }
};

} // namespace entry_test
