#pragma once
#include "reports/report_selection.h"
#include "util/money.h"
#include <QString>
#include <vector>
#include "reports/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Clock;
}

namespace kvp::reports {

// The shift registry as a workbook ("за смену", second variant): one block per provider group (service,
// payee and budget code) with its heading, a bordered table of the payments, the totals and the
// cashier's signature, a page break after each block. Written as an .xlsx file (landscape, Times New
// Roman 8, every cell text).
class RegistryWorkbook {
public:
    RegistryWorkbook(WorkingState& ws, Database& db, Clock& clock);

    struct Payment {
        QString dat, fio, adr, ab_nom, exp1, exp2;
        Money commission, amount;
    };
    struct Group {
        QString prim, kod_srv, kod_org, kbk;
        qint64 count = 0;
        bool charged = false;       // the service takes a commission from the payer (KOMIS or MIN_SUM)
        QString caption1, caption2; // FLDNM.EXP1 / EXP2 up to the first "|"
        std::vector<Payment> payments;
    };
    struct Book {
        QString heading, oper, today, day;
        std::vector<Group> groups;
    };

    // Reads the groups and payments of the selection; throws DbError.
    Book read(const ReportSelection& sel);
    // Writes the book; false with `error` set when the file cannot be written. The file appears under
    // its name only when it is whole.
    static bool write(const Book& book, const QString& path, QString* error);

    // The columns and their widths.
    static constexpr int kColumns = 11;
    static const double kWidths[kColumns];

private:
    WorkingState& ws_;
    Database& db_;
    Clock& clock_;
};

} // namespace kvp::reports
