#pragma once
#include "util/money.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include "export/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Clock;
class Log;
}

namespace kvp::exporting {

// What the accounting export reads of the workstation and the logged-in cashier.
struct AccountingDesk {
    QString workFolder;  // working files go to workFolder/exp/
    QString operNom;     // OPERATOR.OPER_NOM
    QString operName;    // OPERATOR.OPER ("<<name>>")
    QString role;        // OPERATOR.USRROL: "1" writes no cash documents, "2" no payment orders
    QString podr;        // the cashier's department (its BIS row)
    QString shift = QStringLiteral("%"); // the main window's shift choice, read for role "0"; "%" every shift
    QString cacc, bikbnk; // named settings "cacc" and "bikbnk"
};

struct AccountingResult {
    bool booked = false;
    QString error;        // the Russian message that stopped the run; nothing was booked or marked then
    QStringList protocol; // the run's protocol (EXPRT.RPT)
    Money cashTotal, orderTotal;
    qint64 expUid = 0;
    QString workingFile;  // under exp/
    QString finalPath;    // the file in the accounting directory
    bool waiting = false; // booked, but the target name is still held by a file the accounting system has not taken
    // The closing question of the document export and of the cash receipt workbook.
    QString question() const;
    QString pkoQuestion() const;
};

// The accounting export: cash documents of a day, payment orders of a day, and the cash receipt orders of
// a day as a workbook. One run is one transaction: it draws the export's number, marks the payments it
// exports (PAYMENTS.EXP_UID, for payment orders EXP_UID1) where they are not yet marked, writes the
// documents of exactly the payments it marked into its working file under exp/, copies that file into the
// department's accounting directory (BIS.PATH) under a name the accounting system does not read
// (".kvp-<EXP_UID>.part"), syncs it, inserts the EXPRT row and commits; only then does the copy take its
// final name, never replacing a file. A failure before the commit books and marks nothing and leaves the
// working file; a temporary copy left by a killed run is finished (booked) or deleted (not booked) by the
// next run into that directory. Payments stored meanwhile by another desk stay for the next export; another
// desk exporting the same payments at the same moment is told that the records are busy.
class AccountingExport {
public:
    AccountingExport(Database& db, Log& log, const Clock& clock, AccountingDesk desk);

    // Cash documents of the payments of `date` (one document per service and department data).
    AccountingResult cashDocuments(const QDate& date);
    // Payment orders of `date`: one per payment of the services with PP '1', then one per payee of the
    // services with PP '2'.
    AccountingResult paymentOrders(const QDate& date);
    // The cash receipt orders of `date`, every department, as a workbook "PKO<n>.xlsx".
    AccountingResult pko(const QDate& date);

    // Finishes or deletes the temporary copies that killed runs left in `directory`: a copy whose EXPRT
    // row exists takes its final name, any other is deleted. A copy another run is still writing is left.
    void recoverPending(const QString& directory);

    // Called with "marked" once the payments are marked and with "copied" once the temporary copy is
    // synced, both before the commit (tests act there as another desk or a power cut would).
    std::function<void(const QString& stage)> stageHook;

    struct Run; // one run's state (accounting_export.cpp)

private:
    enum class Kind { Cash, Orders };
    AccountingResult documents(Kind kind, const QDate& date);

    Database& db_;
    Log& log_;
    const Clock& clock_;
    AccountingDesk desk_;
};

// BIS.PATH as a folder of this computer: "\" becomes "/", a relative path is taken from the work folder.
// Empty, with the reason in `error` ("Выгрузка не удалась. Проверьте доступность " + PATH), when it names a
// Windows drive or network share, or a folder that is missing or where no file can be created.
QString accounting_directory(const QString& path, const QString& workFolder, QString* error);

} // namespace kvp::exporting
