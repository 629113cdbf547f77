/*
 * Builds, or reuses, a Firebird database for the benchmarks and runs Google Benchmark over it.
 * million_rows_database keeps an existing file only if its NSTR marker 'bench_rows' equals the
 * requested row count. Otherwise it creates the schema, runs the address directory block, adds
 * clients in chunks of 100,000, restarts two key sequences, recomputes index statistics and writes
 * the marker last. run_million_rows_benchmarks takes its own options out of argv before Google
 * Benchmark sees the rest, makes the database and then runs the benchmarks. set_forced_writes
 * switches the file's write mode with the gfix tool.
 */
#include "million_rows.h"
#include "db/database.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QStringList>
#include <chrono>
#include <cstdio>

using namespace kvp::db;

namespace kvp::bench {

namespace {

const QString kUser = QStringLiteral("SYSDBA");
const QString kPassword = QStringLiteral("x");

// Returns the first column of the first row as text, or an empty string when there are no rows,
// and commits so that no transaction stays open.
QString value(Database& db, const QString& sql)
{
    Query q(db.main(), sql);
    q.open();
    const QString v = q.eof() ? QString() : q.text(0);
    q.close();
    db.main().commit();
    return v;
}

// The directory: the demo city (Казань, 1600000100000) gets 3,000 more streets, numbered from 0100 on
// and typed ул / пер / проезд in turn; 31 regions get 100 localities each ("Село <region><nnn>", every
// tenth "Александровка"), each with 30 streets, ten of them with the common names below.
const char* kDirectory = R"(
EXECUTE BLOCK AS
  DECLARE R INTEGER; DECLARE L INTEGER; DECLARE S INTEGER; DECLARE LOC VARCHAR(13); DECLARE NM VARCHAR(100);
BEGIN
  S = 0;
  WHILE (S < 3000) DO BEGIN
    INSERT INTO KL_STRT (CODE, NAME, SOCR, OKATO)
      VALUES ('16000001000' || LPAD(:S + 100, 4, '0') || '00', 'Городская ' || :S,
              DECODE(MOD(:S, 3), 0, 'ул', 1, 'пер', 'проезд'), '92401000000');
    S = S + 1;
  END
  R = 16;
  WHILE (R < 80) DO BEGIN
    L = 1;
    WHILE (L <= 100) DO BEGIN
      LOC = LPAD(R, 2, '0') || '020000' || LPAD(L, 3, '0') || '00';
      NM = IIF(MOD(L, 10) = 0, 'Александровка', 'Село ' || (R * 1000 + L));
      INSERT INTO OKATO2 (CODE, NAME, SOCR) VALUES (:LOC, :NM, 'с');
      S = 1;
      WHILE (S <= 30) DO BEGIN
        NM = DECODE(S, 1, 'Центральная', 2, 'Садовая', 3, 'Школьная', 4, 'Молодежная', 5, 'Лесная',
                    6, 'Советская', 7, 'Новая', 8, 'Набережная', 9, 'Заречная', 10, 'Луговая',
                    'Улица ' || (R * 100000 + L * 100 + S));
        INSERT INTO KL_STRT (CODE, NAME, SOCR) VALUES (SUBSTRING(:LOC FROM 1 FOR 11) || LPAD(:S, 4, '0') || '00', :NM, 'ул');
        S = S + 1;
      END
      L = L + 1;
    END
    R = R + IIF(R = 16, 34, 1);
  END
END)";

// Clients, addresses and accounts FROM..TO-1: client i is "Клиент<i> Иван Петрович", every tenth
// "Петров<i> И.П." (a name stored as surname and initials); address i lies in one of the city's 3,000
// streets; account i of service 100 belongs to both.
QString peopleBlock(int from, int to)
{
    // Integer division spreads the rows: I = 3005 lies in street 0105, house MOD(3005 / 3000, 100)
    // + 1 = 2 and flat 3005 / 300000 + 1 = 1, under key 2003005.
    return QStringLiteral(R"(
EXECUTE BLOCK AS
  DECLARE I INTEGER = %1; DECLARE ID VARCHAR(8); DECLARE FIO VARCHAR(255);
BEGIN
  WHILE (I < %2) DO BEGIN
    ID = 2000000 + I;
    FIO = IIF(MOD(I, 10) = 0, 'Петров' || I || ' И.П.', 'Клиент' || I || ' Иван Петрович');
    INSERT INTO IDNTF (CLNT_ID, FIO, EMP_DOC) VALUES (:ID, :FIO, :ID);
    INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KORP, KV, BLD, ADR_TXT)
      VALUES (:ID, :ID, '16000001000' || LPAD(MOD(:I, 3000) + 100, 4, '0') || '00', MOD(:I / 3000, 100) + 1, '',
              :I / 300000 + 1, '', 'г Казань, ' || :I);
    INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB, SUM_USL) VALUES (:ID, :ID, :ID, '100', 'A' || :I, 0);
    I = I + 1;
  END
END)")
        .arg(from)
        .arg(to);
}

} // namespace

// Returns at once when the file exists and carries the marker for this row count. Any other
// existing file is detached and removed, and the database is then built from scratch.
QString million_rows_database(const QString& dir, const QString& fileName, int rows)
{
    const QString path = QDir(dir).filePath(fileName);
    QDir().mkpath(dir);
    if (QFile::exists(path)) {
        Database db;
        db.attach(path, kUser, kPassword);
        if (value(db, QStringLiteral("SELECT VL FROM NSTR WHERE NM = 'bench_rows'")) == QString::number(rows))
            return path;
        db.detach();
        QFile::remove(path);
    }
    std::fprintf(stderr, "Генерация базы %s (%d клиентов)...\n", qPrintable(path), rows);
    const auto t0 = std::chrono::steady_clock::now();
    SchemaInstaller::create(path, kUser, kPassword, true);
    Database db;
    db.attach(path, kUser, kPassword);
    db.setStatementBound(std::chrono::milliseconds(0)); // a hundred thousand rows per statement
    db.main().executeImmediate(QString::fromUtf8(kDirectory));
    db.main().commit();
    const int chunk = 100000;
    // Each chunk is one statement and one commit: 250,000 rows give the blocks 0 to 100000, 100000
    // to 200000 and 200000 to 250000, and each block prints its end.
    for (int from = 0; from < rows; from += chunk) {
        db.main().executeImmediate(peopleBlock(from, qMin(rows, from + chunk)));
        db.main().commit();
        std::fprintf(stderr, "  %d\n", qMin(rows, from + chunk));
    }
    // keys past the generated ones; index statistics as a directory import leaves them
    db.main().executeImmediate(QStringLiteral("ALTER SEQUENCE \"clnt_id_gen\" RESTART WITH 9000000"));
    // Both sequences restart at 9000000, above the generated keys 2000000 + i for up to 7,000,000
    // rows.
    db.main().executeImmediate(QStringLiteral("ALTER SEQUENCE \"ADR_ID_GEN\" RESTART WITH 9000000"));
    db.main().commit();
    // Reads all the index names first and closes the query, then recomputes the statistics of each
    // index on the five filled tables.
    Query ix(db.main(), QStringLiteral("SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE RDB$RELATION_NAME IN "
                                       "('KL_STRT', 'OKATO2', 'IDNTF', 'ADR', 'LS')"));
    QStringList names;
    for (ix.open(); !ix.eof(); ix.next())
        names << ix.text(0);
    ix.close();
    for (const QString& n : names)
        db.main().executeImmediate(QStringLiteral("SET STATISTICS INDEX ") + n);
    // The marker is written only after all other data is committed, so a generation cut short
    // leaves no marker and the next call builds the file again.
    Query mark(db.main(), QStringLiteral("UPDATE OR INSERT INTO NSTR (NM, VL) VALUES ('bench_rows', :VL) MATCHING (NM)"));
    mark.setParam(QStringLiteral("VL"), QString::number(rows));
    mark.execute();
    db.main().commit();
    std::fprintf(stderr, "Готово за %.0f с\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return path;
}


int run_million_rows_benchmarks(int argc, char** argv, MillionRowsBench& bench, const QString& fileName,
                                std::initializer_list<std::pair<const char*, bool*>> flags)
{
    // rest keeps the program name and every argument this function does not consume, for
    // benchmark::Initialize.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--workdir") && i + 1 < argc) {
            bench.dir = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
            bench.rows = std::atoi(argv[++i]);
            continue;
        }
        bool flag = false;
        // Every entry of flags whose name matches is set to true, and a matched argument is not
        // passed on.
        for (const auto& [name, value] : flags)
            if (!std::strcmp(argv[i], name))
                flag = *value = true;
        if (!flag)
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    try {
        // The database is made after Initialize has parsed the remaining arguments; a DbError is
        // printed and gives exit code 1.
        bench.path = million_rows_database(bench.dir, fileName, bench.rows);
    } catch (const kvp::db::DbError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

void set_forced_writes(const QString& path, bool forced)
{
    // Runs gfix on the database file and waits up to 60 seconds; sync and async are gfix's forced
    // and asynchronous write modes.
    QProcess gfix;
    gfix.start(QStringLiteral("gfix"), {QStringLiteral("-write"), forced ? QStringLiteral("sync") : QStringLiteral("async"),
                                        QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"),
                                        QStringLiteral("x"), path});
    gfix.waitForFinished(60000);
    if (!forced)
        std::printf("ASYNCHRONOUS writes: not as kvp-db makes the database\n");
    std::fflush(stdout);
}

} // namespace kvp::bench
