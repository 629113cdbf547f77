// Transfer files of one busy day: 50,000 payments with their commission rows, clients, addresses, accounts,
// receipts (long receipt and order texts), a meter per account and payment orders for one in six. Prints:
// the payments file built and written (target < 5 s), loaded into an empty database in one transaction
// (< 60 s), the settings file written and loaded (< 1 s each), and the restore of that day's log (about 60
// lines per payment, < 2 min). The databases are made as kvp-db makes them (forced writes).
//   bench_transfer [WORKDIR] [--payments N] [--keep]
#include "bench_io.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "base/working_state.h"
#include "exchange/log_restore.h"
#include "exchange/payments_load.h"
#include "exchange/reply_applier.h"
#include "exchange/transfer_files.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace kvp::db;
using namespace kvp::exchange;
using namespace kvp::util;

namespace {

// Seconds since t0 as a fraction, on the steady clock, so changes to the system time do not affect
// the figure.
double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Wall and processor time of one step, with the pages the database wrote and the load average after it.
class Step {
public:
    // Takes its starting snapshots when constructed, so a Step is made right before the work it
    // measures and read with figures() right after. figures() can be called more than once, and
    // each call measures from this same start.
    explicit Step(Database& db) : db_(db), io_(kvp::bench::attachment_io(db)), cpu_(kvp::bench::process_cpu_seconds()),
                                  t0_(std::chrono::steady_clock::now()) {}
    double wall() const { return seconds(t0_); }
    // "wall W s, processor P s, N pages written, load L"
    std::string figures() const
    {
        // Each figure is a difference from the constructor's snapshots: wall time, processor
        // seconds of the whole process, and pages written on this step's database.
        const double w = wall(), cpu = kvp::bench::process_cpu_seconds() - cpu_;
        const qint64 writes = (kvp::bench::attachment_io(db_) - io_).writes;
        double load[3] = {0, 0, 0};
        // The load average is system-wide over 1, 5 and 15 minutes and is not a difference; the
        // array starts at zeros, so zeros are printed if getloadavg fills nothing.
        getloadavg(load, 3);
        char text[160];
        std::snprintf(text, sizeof text, "wall %.3f s, processor %.3f s, %lld pages written, load %.2f %.2f %.2f", w, cpu,
                      static_cast<long long>(writes), load[0], load[1], load[2]);
        return text;
    }

private:
    Database& db_;
    kvp::bench::PageIo io_;
    double cpu_;
    std::chrono::steady_clock::time_point t0_;
};

// Answers yes to every question and gives nothing for text and file prompts, so the transfer code
// gets through its confirmations without a user.
class YesDialogs : public UserDialogs {
public:
    void message(const QString&, const QString&, Icon) override {}
    bool askYesNo(const QString&, const QString&) override { return true; }
    std::optional<QString> askText(const QString&, const QString&, const QString&, bool) override { return {}; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

// Fills the sender with one day of payments in a single transaction of db.main() and writes the
// same day as log lines to logPath. Payment i uses one number n = 100000 + i as its client,
// address, account and receipt key. The payment and its commission take uid 1000000 + 2i and
// 1000001 + 2i, so i = 3 gives n 100003, uid 1000006 and commission 1000007, and no two rows share
// a uid.
void makeDay(Database& db, int payments, const QDate& day, const QString& logPath)
{
    // Each insert is prepared once; inside the loop only the parameters are rebound and the
    // statement executed.
    auto prepared = [&](const char* sql) { return std::make_unique<Query>(db.main(), QString::fromUtf8(sql)); };
    // Service 100 names 101 in kod_k and 101 is flagged is_k; below, the payment rows use 100 and
    // the commission rows use 101.
    db.main().executeImmediate("insert into service (kod_srv, prim, kod_k, is_k, komis, min_sum) values ('100', 'Свет', '101', '0', 1.5, 10)");
    db.main().executeImmediate("insert into service (kod_srv, prim, is_k) values ('101', 'Комиссия', '1')");
    db.main().executeImmediate("insert into smena (smena_nom, oper_nom, podr, opn_dat) values ('1', '1', '0101', '2024-10-05')");
    auto idntf = prepared("insert into idntf (clnt_id, fio, doc_nom, tel) values (?, ?, ?, '')");
    auto adr = prepared("insert into adr (adr_id, clnt_id, code, dom, kv, adr_txt) values (?, ?, '16000001000000100', ?, ?, ?)");
    auto ls = prepared("insert into ls (ls_id, clnt_id, adr_id, kod_srv, nom_ab, sum_usl) values (?, ?, ?, '100', ?, 12.5)");
    auto cnt = prepared("insert into counters (id, ls_id, cnt_id, day_val) values (?, ?, 'E1', 1234)");
    auto fr = prepared("insert into fr (fr_uid, txt, sm, com, rcpt, txt1, rasp, podr) values (?, 'Свет', '1000,00', '15,00', '1', ?, ?, '0101')");
    auto pay = prepared("insert into payments (uid, sum_prih, dat, tim, oper_nom, smena_nom, podr, kod_srv, com_uid, fr_uid, clnt_id, "
                        "ls_id, fio, adr, ab_nom, exp7, exp8, exp9) values (?, 1000, ?, '10:15:30', '1', '1', '0101', '100', ?, ?, ?, ?, ?, ?, ?, "
                        "'0101', 'Электроэнергия', '0')");
    auto com = prepared("insert into payments (uid, sum_prih, dat, tim, oper_nom, smena_nom, podr, kod_srv, fr_uid) values "
                        "(?, 15, ?, '10:15:30', '1', '1', '0101', '101', ?)");
    auto pp = prepared("insert into pp (uid, kod_org, kbk, okato, inn, n_plat, nom_pp) values (?, '1', '18210101', '92701000', '165500112233', 'Налог', ?)");
    QString txt1, rasp;
    // about 2,300 characters a payment in the file, as a real day gives
    for (int l = 0; l < 10; ++l)
        txt1 += QStringLiteral("Строка чека номер %1: получатель, счет, назначение платежа\r\n").arg(l);
    for (int l = 0; l < 6; ++l)
        rasp += QStringLiteral("Распоряжение на перевод, строка %1 с реквизитами получателя\r\n").arg(l);
    // The log is written alongside the inserts and is closed when logFile goes out of scope at the
    // end of the function.
    QFile logFile(logPath);
    logFile.open(QIODevice::WriteOnly);
    for (int i = 0; i < payments; ++i) {
        const QString n = QString::number(100000 + i), uid = QString::number(1000000 + 2 * i), cuid = QString::number(1000001 + 2 * i);
        const QString fio = QStringLiteral("ИВАНОВА МАРИЯ ПЕТРОВНА %1").arg(i);
        const QString address = QStringLiteral("Г. КАЗАНЬ, УЛ. ЛЕСНАЯ Д. %1 КВ. %2").arg(i % 120).arg(i % 300);
        idntf->bind(0, n); idntf->bind(1, fio); idntf->bind(2, QStringLiteral("9200 %1").arg(i)); idntf->execute();
        adr->bind(0, n); adr->bind(1, n); adr->bind(2, QString::number(i % 120)); adr->bind(3, QString::number(i % 300));
        adr->bind(4, address); adr->execute();
        ls->bind(0, n); ls->bind(1, n); ls->bind(2, n); ls->bind(3, QStringLiteral("AB") + n); ls->execute();
        cnt->bind(0, 100000 + i); cnt->bind(1, n); cnt->execute();
        fr->bind(0, n); fr->bind(1, txt1); fr->bind(2, rasp); fr->execute();
        pay->bind(0, uid); pay->bind(1, day); pay->bind(2, cuid); pay->bind(3, n); pay->bind(4, n); pay->bind(5, n);
        pay->bind(6, fio); pay->bind(7, address); pay->bind(8, QStringLiteral("AB") + n); pay->execute();
        com->bind(0, cuid); com->bind(1, day); com->bind(2, n); com->execute();
        // One payment in six gets a payment order: i = 0, 6, 12 and so on, so 50,000 payments give
        // 8,334 orders.
        const bool order = i % 6 == 0;
        if (order) {
            pp->bind(0, uid); pp->bind(1, 1000 + i); pp->execute();
        }
        // the day's log as storing writes it
        QString block = QStringLiteral("10:15:30 Добавление платежа одиночное.\r\n10:15:30 Добавление платежа\r\n");
        // Each payment block has 61 lines: two headers, these 46 parameters, two commission
        // headers, ten commission parameters and the confirmation line. That is the figure of
        // about 60 lines a payment.
        const QStringList params = {
            "SUM_PRIH|1000,00", "DAT|" + day.toString("dd.MM.yyyy"), "TIM|", "OPER_NOM|1", "KOD_SRV|100", "FIO|" + fio,
            "ADR|" + address, "UID|" + uid, "AB_NOM|AB" + n, "SMENA_NOM|1", "PODR|0101", "COM_UID|" + cuid, "FR_UID|" + n,
            "CLNT_ID|" + n, "EXP_DATE|", "LS_ID|" + n, "CNTR1|0", "CNTR2|0", "CNTR3|0", "CNTR4|0", "CNTR5|0", "CNTR6|0",
            "CNTR7|0", "CNTR8|0", "CNTR9|0", "CNTR10|0", "EXP1|", "EXP2|", "EXP3|", "EXP4|", "EXP5|", "EXP6|", "EXP7|0101",
            "EXP8|Электроэнергия", "EXP9|0", "EXP10|", "PHONE|", "TRANS|", "F|ИВАНОВА", "I|МАРИЯ", "O|ПЕТРОВНА", "MES|",
            "ADR_SRC|", "BARCD_NUM|", "BARCODE|", "COM_TYPE|1"};
        for (const QString& p : params)
            block += QStringLiteral("10:15:30 ") + p + QStringLiteral("\r\n");
        block += QStringLiteral("10:15:30 Добавление комиссии одиночное.\r\n10:15:30 Данные комиссии\r\n");
        for (const QString& p : QStringList{"SUM_PRIH|15,00", "DAT|" + day.toString("dd.MM.yyyy"), "TIM|", "OPER_NOM|1", "KOD_SRV|101",
                                 "UID|" + cuid, "SMENA_NOM|1", "PODR|0101", "FR_UID|" + n, "COM_TYPE|1"})
            block += QStringLiteral("10:15:30 ") + p + QStringLiteral("\r\n");
        block += QStringLiteral("10:15:31 Подтверждение ввода, тип оплаты 0\r\n");
        logFile.write(cp1251::encode(block));
    }
    // Commits all of the day's rows at once; nothing is committed inside the loop.
    db.main().commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Line-buffered stdout, so each progress line appears at once even when the output goes to a
    // pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStringList args = app.arguments().mid(1);
    int payments = 50000;
    // "--payments N" is removed together with its value, and "--keep" is removed the same way. The
    // first remaining argument, if any, is the work directory.
    const qsizetype at = args.indexOf("--payments");
    if (at >= 0 && at + 1 < args.size()) {
        payments = args[at + 1].toInt();
        args.remove(at, 2);
    }
    const bool keep = args.removeAll("--keep") > 0;
    // QTemporaryDir replaces XXXXXX with a unique suffix. The directory, with every database and
    // file in it, is removed at exit unless --keep was given.
    QTemporaryDir tmp(args.isEmpty() ? QDir::tempPath() + "/bench_transfer-XXXXXX" : args[0] + "/bench_transfer-XXXXXX");
    tmp.setAutoRemove(!keep);
    const QDate day(2024, 10, 5);
    const QString senderPath = tmp.filePath("sender.fdb"), receiverPath = tmp.filePath("receiver.fdb");
    // Sender and receiver are separate new databases, so the load goes into a database that holds
    // only the service rows added below.
    SchemaInstaller::create(senderPath, "SYSDBA", "x", false);
    SchemaInstaller::create(receiverPath, "SYSDBA", "x", false);
    Database sender, receiver;
    sender.attach(senderPath, "SYSDBA", "x");
    receiver.attach(receiverPath, "SYSDBA", "x");
    // A zero bound on both databases, the same setting million_rows_database uses before
    // statements that insert a hundred thousand rows each.
    sender.setStatementBound(std::chrono::milliseconds(0));
    receiver.setStatementBound(std::chrono::milliseconds(0));
    Log log(tmp.filePath("log"));
    const QString dayLog = tmp.filePath("day.log");
    std::printf("making the day of %d payments...\n", payments);
    makeDay(sender, payments, day, dayLog);
    // The receiver gets the same two service rows as the sender before anything is loaded.
    receiver.main().executeImmediate("insert into service (kod_srv, prim, kod_k, is_k, komis, min_sum) values ('100', 'Свет', '101', '0', 1.5, 10)");
    receiver.main().executeImmediate("insert into service (kod_srv, prim, is_k) values ('101', 'Комиссия', '1')");
    receiver.main().commit();

    YesDialogs dialogs;
    // Each side has its own DbUtils, ReplyApplier and TransferFiles over its own database; both
    // sides share one log and the dialogs that answer yes.
    DbUtils su(sender, log), ru(receiver, log);
    ReplyApplier sa(sender, su, log), ra(receiver, ru, log);
    TransferFiles out(sender, su, log, dialogs, sa), in(receiver, ru, log, dialogs, ra);

    const QString file = tmp.filePath("pmnt0101_05.10.2024.xml");
    // The figures are taken before the error check, so the timing covers only writePayments. On an
    // error the message goes to stderr and the program ends with 1.
    const Step writing(sender);
    const QString error = out.writePayments(file, day);
    const std::string written = writing.figures();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    // The size is counted in characters after UTF-8 decoding, not in bytes, so a Cyrillic letter
    // counts as one.
    const qsizetype chars = QString::fromUtf8(f.readAll()).size();
    f.close();
    std::printf("payments file: %s; %lld characters (target < 5 s)\n", written.c_str(), static_cast<long long>(chars));

    kvp::base::WorkingState ws;
    // The current operator is "1", the oper_nom of every payment and of the shift that makeDay
    // creates.
    ws.cur_oper_nom = "1";
    PaymentsLoad load(ws, receiver, ru, log);
    const Step loading(receiver);
    const PaymentsLoad::Result r = load.load(file);
    const std::string loaded = loading.figures();
    std::printf("payments load: %s; %d loaded %s(target < 60 s)\n", loaded.c_str(), r.loaded,
                r.ok ? "" : (r.error + " ").toUtf8().constData());

    const QString settings = tmp.filePath("settings.xml");
    // Settings pass from sender to receiver through settings.xml. A failure in either direction is
    // printed as FAILED and does not end the run.
    const Step settingsWriting(sender);
    const QString se = out.writeSettings(settings);
    const std::string settingsOut = settingsWriting.figures();
    const Step settingsLoading(receiver);
    const TransferFiles::SettingsLoad sl = in.loadSettings(settings);
    const std::string settingsIn = settingsLoading.figures();
    std::printf("settings written: %s%s (target < 1 s)\n", settingsOut.c_str(), se.isEmpty() ? "" : " FAILED");
    std::printf("settings loaded: %s%s (target < 1 s)\n", settingsIn.c_str(), sl.applied ? "" : " FAILED");

    // the restore of the day's log into a database that lost the day
    const QString emptyPath = tmp.filePath("lost.fdb");
    // A third new database gets only the two service rows, so the restore rebuilds the day from
    // the log alone.
    SchemaInstaller::create(emptyPath, "SYSDBA", "x", false);
    Database lost;
    lost.attach(emptyPath, "SYSDBA", "x");
    lost.setStatementBound(std::chrono::milliseconds(0));
    lost.main().executeImmediate("insert into service (kod_srv, prim, kod_k, is_k, komis, min_sum) values ('100', 'Свет', '101', '0', 1.5, 10)");
    lost.main().executeImmediate("insert into service (kod_srv, prim, is_k) values ('101', 'Комиссия', '1')");
    lost.main().commit();
    LogRestore restore(lost, log);
    // One Step serves both stages: figures() after scan gives the reading alone, and figures()
    // after restore gives reading and writing together.
    const Step restoring(lost);
    const LogRestore::Scan scan = restore.scan({dayLog});
    const std::string scanned = restoring.figures();
    const LogRestore::Result rr = restore.restore(scan);
    const std::string restored = restoring.figures();
    std::printf("restore from the log: read %s\n", scanned.c_str());
    std::printf("restore from the log: with the writing %s; %d restored%s (target < 120 s)\n", restored.c_str(),
                rr.restored, rr.ok ? "" : " FAILED");
    return 0;
}
