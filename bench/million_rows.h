#pragma once
#include <QString>

namespace kvp::bench {

// The database of the benchmarks: the demo database with 1,000,000 clients, addresses and accounts
// (client, address and account i have the key 2000000 + i; client i is "Клиент<i> Иван Петрович", every
// tenth "Петров<i> И.П."; account i of service 100 is "A<i>") and an address directory of about 100,000
// streets. Generated once into dir/fileName and reused while it was made for the same row count.
// Returns its path; throws DbError.
QString million_rows_database(const QString& dir, const QString& fileName, int rows = 1000000);

} // namespace kvp::bench
