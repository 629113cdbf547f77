#pragma once
#include <QString>
#include <initializer_list>
#include <utility>

namespace kvp::bench {

// The database of the benchmarks: the demo database with 1,000,000 clients, addresses and accounts
// (client, address and account i have the key 2000000 + i; client i is "Клиент<i> Иван Петрович", every
// tenth "Петров<i> И.П."; account i of service 100 is "A<i>") and an address directory of about 100,000
// streets. Generated once into dir/fileName and reused while it was made for the same row count.
// Returns its path; throws DbError.
QString million_rows_database(const QString& dir, const QString& fileName, int rows = 1000000);

// Where a benchmark program keeps that database.
struct MillionRowsBench {
    QString dir;        // --workdir DIR
    int rows = 1000000; // --rows N
    QString path;       // the database, once made
};

// The main() of a benchmark program on that database (after its QCoreApplication): "--workdir DIR" and
// "--rows N" set `bench`, each flag of `flags` named on the command line is set to true, the rest goes to
// Google Benchmark; then the database is made in bench.dir as `fileName` (a failure is printed and gives 1)
// and the benchmarks run. Returns the exit code.
// Sets the database file's writes (gfix -write): forced, as kvp-db makes a database, or asynchronous,
// so that a benchmark that commits times its own work and not the disk's synchronous writes (it then
// prints that the database is not as kvp-db makes it).
void set_forced_writes(const QString& path, bool forced);

int run_million_rows_benchmarks(int argc, char** argv, MillionRowsBench& bench, const QString& fileName,
                                std::initializer_list<std::pair<const char*, bool*>> flags = {});

} // namespace kvp::bench
