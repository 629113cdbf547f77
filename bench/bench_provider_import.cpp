// The provider import on the database of 1,000,000 clients, addresses and accounts (million_rows.h), with
// forced writes as kvp-db makes databases: a file of new accounts (client, address and account created,
// addresses recognised and coded), the same file again (existing accounts), and the reading of a
// 200,000-row .xlsx (peak memory growth of the streaming reader and of the import's in-memory table).
//   bench_provider_import [--workdir DIR] [--rows N] [--lines N] [--xlsx-rows N] [--async]
// The existing accounts are imported twice: the same file again (every account as stored), and next
// month's file (every amount changed).
// Targets: new accounts >= 3,000 records/s, existing accounts >= 20,000 records/s, the .xlsx read with
// less than 100 MB peak memory growth. The gauge's longest pause is printed too (it should stay near 100 ms).
#include "db/database.h"
#include "bench_io.h"
#include "db/query.h"
#include "import/provider_format.h"
#include "import/provider_import.h"
#include "import/row_source.h"
#include "million_rows.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/progress.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using namespace kvp::db;
using namespace kvp::import;

namespace {

// The gauge of a run: how often it moved and its longest pause.
class TimedProgress : public kvp::util::Progress {
public:
    void start(int, const QString&) override { mark(); }
    void step(int, const QString&) override { mark(); }
    void finish() override {}
    qint64 longestPause = 0;

private:
    void mark()
    {
        if (t_.isValid())
            longestPause = qMax(longestPause, t_.restart());
        else
            t_.start();
    }
    QElapsedTimer t_;
};

qint64 peak_kb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// `month` moves every amount, as next month's file of the same accounts does.
QByteArray accounts_file(const QString& tag, int lines, int month = 0)
{
    static const char* const streets[] = {"Баумана ул", "Пушкина ул", "ул. 8 Марта", "Липовый пер", "Кремлевская ул"};
    QString out;
    out.reserve(lines * 90);
    for (int i = 0; i < lines; ++i) {
        QString name;
        for (int k = i; name.size() < 5; k /= 30)
            name += QChar(0x0430 + k % 30);
        out += QStringLiteral("%1-%2;Ж%3 Иван Ильич;Казань г, %4, д.%5, кв.%6;%7,%8;%9\r\n")
                   .arg(tag)
                   .arg(i)
                   .arg(name)
                   .arg(QString::fromUtf8(streets[i % 5]))
                   .arg(1 + i % 60)
                   .arg(1 + i % 150)
                   .arg((i + month * 7) % 5000)
                   .arg(i % 100, 2, 10, QLatin1Char('0'))
                   .arg(i % 900);
    }
    return kvp::util::cp1251::encode(out);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    kvp::bench::MillionRowsBench bench{QStringLiteral("/tmp/kvp-bench-provider-import")};
    int lines = 100000, xlsxRows = 200000;
    bool async = false;
    for (int i = 1; i < argc; ++i)
        async = async || !std::strcmp(argv[i], "--async");
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--workdir"))
            bench.dir = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--rows"))
            bench.rows = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--lines"))
            lines = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--xlsx-rows"))
            xlsxRows = std::atoi(argv[++i]);
    }
    std::printf("load average at start: %s\n", qPrintable(kvp::bench::load_average()));
    try {
        bench.path = kvp::bench::million_rows_database(bench.dir, QStringLiteral("provider_import.fdb"), bench.rows);
    } catch (const DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    // forced writes as kvp-db makes a database; --async shows what the disk's synchronous writes cost
    kvp::bench::set_forced_writes(bench.path, !async);
    const QString work = QDir(bench.dir).filePath(QStringLiteral("work"));
    QDir().mkpath(QDir(work).filePath(QStringLiteral("imp")));

    // 200,000-row workbook: the reader streams it; the import holds its records
    const QString xlsx = QDir(work).filePath(QStringLiteral("rows_%1.xlsx").arg(xlsxRows));
    if (!QFile::exists(xlsx)) {
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import openpyxl,sys\nb=openpyxl.Workbook(write_only=True)\ns=b.create_sheet('Лист1')\n"
                                 "for r in range(1,int(sys.argv[2])+1): s.append(['%08d'%r,'Иванов Иван Иванович',"
                                 "'Казань г, Баумана ул, д.%d, кв.%d'%(r%60+1,r%150+1),1234.5+r%100,r%1000/10])\nb.save(sys.argv[1])"),
                  xlsx, QString::number(xlsxRows)});
        py.waitForFinished(-1);
    }
    {
        const qint64 before = peak_kb();
        QElapsedTimer t;
        t.start();
        auto src = open_rows(xlsx);
        Row row;
        qint64 n = 0;
        while (src->next(row))
            ++n;
        std::printf("xlsx %lld rows streamed in %.1f s, peak memory growth %lld MB\n", n, t.elapsed() / 1000.0,
                    (peak_kb() - before) / 1024);
    }
    {
        const qint64 before = peak_kb();
        QElapsedTimer t;
        t.start();
        const ProviderTable table = read_provider_table(xlsx, ProviderFormatCode::parse(QStringLiteral("x")), 0);
        std::printf("xlsx %zu records read into the import's table in %.1f s, peak memory growth %lld MB\n",
                    table.size(), t.elapsed() / 1000.0, (peak_kb() - before) / 1024);
    }

    Database db;
    db.attach(bench.path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
    {
        Query q(db.main(), QStringLiteral(
                               "update or insert into rsi (rsi_id, rsi_nm, rsi_fmt, rsi_fn, rsi_fld) values (95, 'bench', 'tw;',"
                               " 'bench*.txt', '1,2,0,'''','''','''',3,'''',4,'''','''','''','''','''','''','''','''','''','''','''','''','''','''',''''')"
                               " matching (rsi_id)"));
        q.execute();
        Query s(db.main(), QStringLiteral("update or insert into service (kod_srv, prim, is_k, rsi_id) values ('950', 'Бенчмарк', '0', 95)"
                                          " matching (kod_srv)"));
        s.execute();
        Query f(db.main(), QStringLiteral("update or insert into fldnm (kod_srv, cntr1) values ('950', 'Вода|1') matching (kod_srv)"));
        f.execute();
        db.main().commit();
    }
    kvp::util::Log log(QDir(work).filePath(QStringLiteral("log")));
    const QString tag = QStringLiteral("B%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000000);
    QByteArray file = accounts_file(tag, lines);
    auto run = [&](const char* what) {
        QFile out(QDir(work).filePath(QStringLiteral("imp/bench_%1.txt").arg(tag)));
        out.open(QIODevice::WriteOnly);
        out.write(file);
        out.close();
        TimedProgress progress;
        ProviderImport importer(db, log, progress);
        QElapsedTimer t;
        t.start();
        const double cpu = kvp::bench::process_cpu_seconds();
        const ProviderImportResult r = importer.run({work, QStringLiteral("1600000100000"), false, QStringLiteral("950")});
        const double s = t.elapsed() / 1000.0;
        const qint64 stored = r.files.empty() ? 0 : r.files[0].stored;
        const double used = kvp::bench::process_cpu_seconds() - cpu;
        std::printf("%s: %lld records in %.1f s = %.0f records/s; %.1f CPU s = %.0f records per CPU second (exit %d,"
                    " gauge's longest pause %lld ms), load average %s\n",
                    what, stored, s, stored / s, used, stored / used, r.exitCode(), progress.longestPause,
                    qPrintable(kvp::bench::load_average()));
        for (const QString& e : r.errors.mid(0, 5))
            std::printf("  %s\n", qPrintable(e));
    };
    run("new accounts (client, address, account created)");
    run("existing accounts");
    file = accounts_file(tag, lines, 1);
    run("existing accounts, every amount changed");
    return 0;
}
