#pragma once
#include "db/database.h"
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <QTemporaryDir>
#include <memory>

using namespace kvp::db;

// A real Firebird database made from the schema scripts, created once per test program in a temporary
// folder (embedded engine). Tests that must start from a clean database take a fresh copy of it.
class TestDatabase {
public:
    // The shared database of this test program (with the demo data when `demo`).
    static TestDatabase& shared(bool demo = true);

    QString path() const { return path_; }
    QString folder() const;
    // A new attachment to the shared database.
    std::unique_ptr<Database> attach() const;
    // A copy of the freshly created database under a new name in the temporary folder.
    QString freshCopy(const QString& name) const;

    // The database server's clock (CURRENT_TIMESTAMP): test clocks start from it, so that the dates the
    // database writes (current_date) and the dates the program computes agree, even around midnight.
    static QDateTime now();

    static constexpr const char* kUser = "SYSDBA";
    static constexpr const char* kPassword = "masterkey";

private:
    explicit TestDatabase(bool demo);
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
    QString pristine_;
};

// The first column of the first row of a statement with named parameters, as text (empty for no row or
// NULL); the main transaction is committed after it, so the next read sees fresh data.
QString first_value(Database& db, const QString& sql, const QVariantMap& params = {});

// History under the database's own rows: for each of the `days` days before today a closed shift of
// the demo cashier ("2") and one of the administrator ("1"), each with `perShift` paid receipts of the
// demo services 100, 110, 120 and 130 in turn, every payment with its commission row, its receipt row (of its date)
// and the journaled sale; every fourth paid by card, every seventh receipt left unprinted (FR.ERR "1"),
// the budget service's payments with their payment orders (PP, one order number per ten payments).
// The cashier's shift of three days ago is left open. Keys start at 50000000, above what tests use.
void add_earlier_days(Database& db, int days, int perShift);
