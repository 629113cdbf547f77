#pragma once
#include "reports/report_layout.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>
#include "reports/namespaces.h"

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Database;
class Transaction;
}

namespace kvp::reports {

// "справка о документах": the payment documents with tax details a department took on its last working
// day before a date (with the Friday before when that day was a Saturday), laid out as a landscape report
// with the headings on every page and the page number in the footer. Reads only; throws DbError.
class DocumentsCertificate {
public:
    DocumentsCertificate(WorkingState& ws, Database& db);

    // The 4-character department prefixes of "Подразделение :".
    static QStringList departments(Transaction& tr);

    struct Result {
        QDate day, day1; // the days covered (equal unless the day is a Saturday)
        qint64 count = 0;
        std::unique_ptr<ReportLayout> report; // null when there are no payments: see `message`
        QString message;
    };
    Result prepare(const QString& podr, const QDate& date);

    static ReportDescription description();

    // The department's last day with tax payments before `date`; invalid when there is none.
    static QDate lastDay(Transaction& tr, const QString& podr, const QDate& date);

private:
    WorkingState& ws_;
    Database& db_;
};

} // namespace kvp::reports
