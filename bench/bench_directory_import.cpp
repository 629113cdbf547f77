// The directory imports on a database made as kvp-db makes it (forced writes): a bank directory and a
// sanctions list of some thousands of records, and the address directory with a STREET table of
// 1,000,000 records (and 10,000 settlements), the read of the replaced tables after the commit
// included, the same directory again and next month's (a similar one). Prints each load's time, its rate, its
// processor time, and the longest pause between two updates of the gauge.
// Targets: at least 40,000 directory rows/s; the 1,000,000-row STREET under 40 s; banks and lists under 2 s.
//   bench_directory_import [WORKDIR] [--streets N] [--banks N] [--persons N] [--rounds N] [--async-writes] [--keep]
#include "db/database.h"
#include "bench_io.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "import/directory_import.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/progress.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <shapefil.h>
#include <sys/resource.h>

using namespace kvp::db;
using namespace kvp::import;
using namespace kvp::util;

namespace {

// A gauge that notes the longest time between two of its updates and when the clean-up began.
class TimedProgress : public Progress {
public:
    void start(int, const QString& text) override { tick(text); }
    void step(int, const QString& text) override { tick(text); }
    void finish() override { tick(QString()); }
    void reset()
    {
        timer.start();
        last = 0;
        longest = 0;
        sweepAt = -1;
    }
    QElapsedTimer timer;
    qint64 last = 0, longest = 0, sweepAt = -1;

private:
    void tick(const QString& text)
    {
        const qint64 now = timer.elapsed();
        longest = qMax(longest, now - last);
        last = now;
        if (sweepAt < 0 && text.startsWith(QStringLiteral("Очистка")))
            sweepAt = now;
    }
};

// A DBF of `records` records of `widths` character fields; `value` gives field `f` of record `r`.
template <typename Value>
void write_table(const QString& path, const std::vector<int>& widths, int records, Value value)
{
    const QString made = path + QStringLiteral(".new.dbf");
    DBFHandle h = DBFCreateEx(QFile::encodeName(made).constData(), "LDID/101");
    for (size_t f = 0; f < widths.size(); ++f)
        DBFAddNativeFieldType(h, QByteArray("F").append(QByteArray::number(qulonglong(f))).constData(), 'C', widths[f], 0);
    for (int r = 0; r < records; ++r)
        for (size_t f = 0; f < widths.size(); ++f) {
            QByteArray v = to_dos_text(value(r, int(f))).leftJustified(widths[f], ' ', true);
            DBFWriteAttributeDirectly(h, r, int(f), v.data());
        }
    DBFClose(h);
    QFile::remove(path);
    QFile::rename(made, path);
}

void report(const char* what, qint64 rows, qint64 ms, double cpu, const TimedProgress& p)
{
    std::printf("%-28s %9lld rows %8.2f s %9.0f rows/s  processor %.2f s  longest gauge pause %lld ms%s  load average %s\n", what,
                (long long)rows, ms / 1000.0, ms > 0 ? rows * 1000.0 / ms : 0.0, cpu, (long long)p.longest,
                p.sweepAt >= 0 ? qPrintable(QStringLiteral("  (clean-up read from %1 s)").arg(p.sweepAt / 1000.0, 0, 'f', 2)) : "",
                qPrintable(kvp::bench::load_average()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int streets = 1000000, banks = 3000, persons = 5000, rounds = 2;
    auto option = [&](const char* name, int& v) {
        const qsizetype i = args.indexOf(QString::fromLatin1(name));
        if (i >= 0 && i + 1 < args.size()) {
            v = args[i + 1].toInt();
            args.remove(i, 2);
        }
    };
    option("--streets", streets);
    option("--banks", banks);
    option("--persons", persons);
    option("--rounds", rounds);
    const bool keep = args.removeAll("--keep") > 0;
    const bool asyncWrites = args.removeAll("--async-writes") > 0;
    QTemporaryDir tmp(args.isEmpty() ? QDir::tempPath() + "/bench_directories-XXXXXX" : args[0] + "/bench_directories-XXXXXX");
    tmp.setAutoRemove(!keep);
    const QString dbPath = tmp.filePath("bench.fdb");
    SchemaInstaller::create(dbPath, "SYSDBA", "x", false);
    if (asyncWrites) {
        // the loads' own cost, without the disk's syncs
        QProcess gfix;
        gfix.start("gfix", {"-write", "async", "-user", "SYSDBA", "-password", "x", dbPath});
        gfix.waitForFinished(60000);
        std::printf("asynchronous writes\n");
    }
    Database db;
    db.attach(dbPath, "SYSDBA", "x");

    std::printf("writing the files...\n");
    std::fflush(stdout);
    const QString bankFile = tmp.filePath("bnkseek.dbf");
    write_table(bankFile, std::vector<int>(24, 20), banks, [](int r, int f) {
        switch (f) {
        case 7: return QStringLiteral("КАЗАНЬ");
        case 10: return QStringLiteral("БАНК НОМЕР %1").arg(r);
        case 12: return QStringLiteral("%1").arg(40000000 + r, 9, 10, QLatin1Char('0'));
        case 23: return QStringLiteral("301018100000000%1").arg(r, 5, 10, QLatin1Char('0'));
        default: return QString();
        }
    });
    const QString listFile = tmp.filePath("150312_terr.dbf");
    write_table(listFile, std::vector<int>(15, 40), persons, [](int r, int f) {
        switch (f) {
        case 3: return QStringLiteral("ИВАНОВ ИВАН ИВАНОВИЧ %1").arg(r);
        case 8: return QStringLiteral("Г. МОСКВА, УЛ. ЛЕНИНА, Д. %1").arg(r);
        case 14: return QStringLiteral("01.01.1970");
        default: return QString();
        }
    });
    const std::vector<int> addressWidths = {40, 10, 17, 6, 4, 4, 11};
    write_table(tmp.filePath("KLADR.DBF"), addressWidths, 10000, [](int r, int f) {
        switch (f) {
        case 0: return QStringLiteral("Поселок %1").arg(r);
        case 1: return QStringLiteral("п");
        case 2: return QStringLiteral("16") + QStringLiteral("%1").arg(r, 8, 10, QLatin1Char('0')) + QStringLiteral("000");
        case 6: return QStringLiteral("92%1").arg(r, 9, 10, QLatin1Char('0'));
        default: return QString();
        }
    });
    // next month's directory: every hundredth street renamed, every hundredth (another) gone, as many new
    const auto street = [](int r, int f, bool next) {
        if (next && r % 100 == 50)
            r += 10000000; // a street gone and a new one in its place in the file
        switch (f) {
        case 0: return (next && r % 100 == 0 ? QStringLiteral("Новая улица %1") : QStringLiteral("Улица %1")).arg(r);
        case 1: return QStringLiteral("ул");
        case 2: return QStringLiteral("16%1").arg(r, 15, 10, QLatin1Char('0'));
        case 3: return QStringLiteral("420%1").arg(r % 1000, 3, 10, QLatin1Char('0'));
        case 6: return QStringLiteral("92401000000");
        default: return QString();
        }
    };
    write_table(tmp.filePath("STREET.DBF"), addressWidths, streets, [&](int r, int f) { return street(r, f, false); });

    Log log(tmp.filePath("log"));
    SystemClock clock;
    TimedProgress progress;
    DirectoryImport import(db, log, clock, progress);
    QElapsedTimer t;
    auto measure = [&](const char* what, qint64 rows, const std::function<DirectoryImportResult()>& load) {
        for (int round = 0; round < rounds; ++round) { // later rounds replace a full directory
            progress.reset();
            t.start();
            const double cpu = kvp::bench::process_cpu_seconds();
            const DirectoryImportResult r = load();
            const qint64 ms = t.elapsed();
            const double used = kvp::bench::process_cpu_seconds() - cpu;
            if (!r.replaced) {
                std::printf("%s: %s\n", what, qPrintable(r.message));
                return;
            }
            report(round == 0 ? what : qPrintable(QString::fromLatin1(what) + QStringLiteral(" again")), rows, ms, used, progress);
        }
    };
    measure("banks", banks, [&] { return import.importBanks(bankFile); });
    measure("sanctions list", persons, [&] { return import.importTerrorists(listFile); });
    measure("address directory", streets + 10000, [&] { return import.importKladr(tmp.filePath("KLADR.DBF")); });
    write_table(tmp.filePath("STREET.DBF"), addressWidths, streets, [&](int r, int f) { return street(r, f, true); });
    rounds = 1;
    measure("address directory, next month's (1 % renamed, 1 % gone, 1 % new)", streets + 10000,
            [&] { return import.importKladr(tmp.filePath("KLADR.DBF")); });
    return 0;
}
