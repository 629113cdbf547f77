// The providers editor over 1,000 providers (each with its commission service) and "Очистить справочник
// л/с" over 300,000 accounts of one provider, 1,000 of them named by payments. Prints each round and the
// median: opening the editor (the lists and the provider read, the window filled; target below 300 ms), the
// providers list read whole, and the clearing with its gauge (target below 10 s), with its processor time
// (the embedded engine works in this process: the rest is waiting for the disk). The data are written
// without syncs; the timed part runs with forced writes as kvp-db makes a database, or without them with
// --async-writes (the clearing's own cost).
//   bench_providers [WORKDIR] [--accounts N] [--rounds N] [--async-writes]
#include "admin/provider_editor.h"
#include "admin/provider_windows.h"
#include "admin/reference_list_window.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "util/log.h"
#include "util/progress.h"
#include "util/user_dialogs.h"
#include "widgets/change_rights.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <sys/resource.h>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kvp::admin;
using namespace kvp::db;
using namespace kvp::util;

namespace {

double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Answers every question Yes and keeps the last message.
class YesDialogs : public UserDialogs {
public:
    void message(const QString& text, const QString&, Icon) override { last = text; }
    bool askYesNo(const QString&, const QString&) override { return true; }
    std::optional<QString> askText(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
    QString openFileName(const QString&, const QString&, const QString&) override { return QString(); }
    QString openFileName(const QString&, const QString&, const QString&, const QString&) override { return QString(); }
    QString saveFileName(const QString&, const QString&, const QString&) override { return QString(); }
    QString last;
};

// Counts the gauge's steps and times the clearing's phases: reading the codes (until the gauge starts), the
// range deletions (until the last step) and the rest with the commit (until the gauge ends).
class CountingProgress : public Progress {
public:
    void start(int maximum, const QString&) override
    {
        max = maximum;
        started = std::chrono::steady_clock::now();
        last = started;
    }
    void step(int, const QString&) override
    {
        ++steps;
        last = std::chrono::steady_clock::now();
    }
    void finish() override { finished = std::chrono::steady_clock::now(); }
    int max = 0, steps = 0;
    std::chrono::steady_clock::time_point started, last, finished;
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The generator's statements run as long as they need.
void block(Database& db, const QString& psql)
{
    LongStatements unbounded(db, std::chrono::milliseconds(0));
    Query q(db.main());
    q.setPsql(psql);
    q.execute();
    db.main().commit();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int accounts = 300000, rounds = 3;
    auto option = [&](const char* name, int& v) {
        const qsizetype i = args.indexOf(QString::fromLatin1(name));
        if (i >= 0 && i + 1 < args.size()) {
            v = args[i + 1].toInt();
            args.remove(i, 2);
        }
    };
    option("--accounts", accounts);
    option("--rounds", rounds);
    const bool forcedWrites = args.removeAll(QStringLiteral("--async-writes")) == 0;
    QTemporaryDir tmp;
    const QString work = args.isEmpty() ? tmp.path() : args.first();
    QDir().mkpath(work);
    const QString path = QDir(work).filePath(QStringLiteral("providers.fdb"));
    QFile::remove(path);
    SchemaInstaller::create(path, QStringLiteral("SYSDBA"), QStringLiteral("x"), true);
    Database db;
    auto writes = [&](bool sync) {
        db.detach();
        QProcess p;
        p.start(QStringLiteral("gfix"), {QStringLiteral("-write"), sync ? QStringLiteral("sync") : QStringLiteral("async"),
                                        QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"),
                                        QStringLiteral("x"), path});
        p.waitForFinished(60000);
        db.attach(path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
    };
    writes(false);
    Log log(QDir(work).filePath(QStringLiteral("log")));
    DbUtils utils(db, log);
    YesDialogs dialogs;
    kvp::widgets::ChangeRights::setAdministrator([] { return true; });

    auto t0 = std::chrono::steady_clock::now();
    block(db, QStringLiteral(
                  "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
                  "  WHILE (I < 1000) DO BEGIN\n"
                  "    INSERT INTO SERVICE (KOD_SRV, PRIM, KOMIS, ACCOUNT, KOD_K, IS_K, PRIM1, PP, RCPT, MIN_SUM, MAX_SUM, KOD_GRP)\n"
                  "    VALUES (20000 + :I, 'Поставщик ' || :I, 1.5, '40702810000000' || (100000 + :I), 30000 + :I, '0',\n"
                  "            'Оплата услуг', '0', '1', 10, 0, MOD(:I, 4) + 1);\n"
                  "    INSERT INTO SERVICE (KOD_SRV, PRIM, KOMIS, IS_K, PRIM1, MIN_SUM, MAX_SUM)\n"
                  "    VALUES (30000 + :I, 'Комиссия за ' || :I, 0, '1', 'Комиссия банка', 0, 0);\n"
                  "    I = I + 1;\n"
                  "  END\n"
                  "END"));
    std::printf("1000 providers made in %.1f s\n", seconds(t0));
    std::fflush(stdout);

    std::vector<double> opens, lists, clears;
    for (int round = 0; round < rounds; ++round) {
        // accounts of provider 20500, the first thousand named by payments
        t0 = std::chrono::steady_clock::now();
        block(db, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
                                 "  WHILE (I < %1) DO BEGIN\n"
                                 "    INSERT INTO LS (LS_ID, KOD_SRV, NOM_AB) VALUES ('B%2-' || :I, '20500', :I);\n"
                                 "    I = I + 1;\n"
                                 "  END\n"
                                 "END")
                      .arg(accounts)
                      .arg(round));
        block(db, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
                                 "  WHILE (I < 1000) DO BEGIN\n"
                                 "    INSERT INTO PAYMENTS (UID, SUM_PRIH, DAT, TIM, OPER_NOM, KOD_SRV, LS_ID)\n"
                                 "    VALUES ('BP%1-' || :I, 100, CURRENT_DATE, '10:00:00', '2', '20500', 'B%1-' || (:I * 7));\n"
                                 "    I = I + 1;\n"
                                 "  END\n"
                                 "END")
                      .arg(round));
        std::printf("round %d: %d accounts made in %.1f s\n", round + 1, accounts, seconds(t0));

        writes(forcedWrites);
        ProviderEditor editor(db, utils, log, dialogs);
        t0 = std::chrono::steady_clock::now();
        {
            ReferenceListWindow list(db, dialogs, QStringLiteral("Поставщики"));
            list.load(QString::fromLatin1(ProviderEditor::kListSql));
        }
        lists.push_back(seconds(t0));
        t0 = std::chrono::steady_clock::now();
        {
            ProviderEditWindow w(editor, dialogs);
            w.load(QStringLiteral("20500"));
        }
        opens.push_back(seconds(t0));

        CountingProgress progress;
        t0 = std::chrono::steady_clock::now();
        const double cpu0 = cpuSeconds();
        const auto counts = editor.clearAccounts(QStringLiteral("20500"), &progress);
        clears.push_back(seconds(t0));
        std::printf("round %d: clearing processor time %.2f s%s\n", round + 1, cpuSeconds() - cpu0,
                    forcedWrites ? "" : " (async writes)");
        const auto span = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
        std::printf("round %d: clearing phases: codes read %.2f s, ranges deleted %.2f s, rest and commit %.2f s\n", round + 1,
                    span(t0, progress.started), span(progress.started, progress.last), span(progress.last, progress.finished));
        std::printf("round %d: list %.0f ms, editor %.0f ms, clearing %.2f s (%lld removed, %lld kept, gauge %d of %d steps)\n",
                    round + 1, lists.back() * 1000, opens.back() * 1000, clears.back(), counts ? counts->first : -1LL,
                    counts ? counts->second : -1LL, progress.steps, progress.max);
        // the next round starts from no accounts
        writes(false);
        block(db, QStringLiteral("EXECUTE BLOCK AS BEGIN DELETE FROM PAYMENTS WHERE KOD_SRV = '20500'; "
                                 "DELETE FROM LS WHERE KOD_SRV = '20500'; END"));
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    load.open(QIODevice::ReadOnly);
    std::printf("median: list %.0f ms, editor %.0f ms (target < 300 ms), clearing %.2f s (target < 10 s); load average %s\n",
                median(lists) * 1000, median(opens) * 1000, median(clears), load.readAll().trimmed().constData());
    kvp::widgets::ChangeRights::setAdministrator({});
    return 0;
}
