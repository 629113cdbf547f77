#pragma once
#include "base/program_version.h"
#include "exchange/reply_applier.h"
#include "exchange/request_queue.h"
#include <QDate>
#include <QString>
#include <optional>
#include "exchange/namespaces.h"

namespace kvp::exchange {

// The workstation's side of the central server: what it sends (every record the server does not have yet,
// a closed shift, deletions, the accounting export date, the reconciliation), what it asks (users,
// services, the payment entry window's lookups, a password change, a new program) and how it takes the
// replies in. Without central_mode every call does nothing.
//
// The payment entry window calls: the lookups sbybc, sbyls, sbynm, sbyadr, lslist (each true when the
// server's rows were merged into the local tables, so the local search that follows sees them); dells for
// a deleted debt line (false: the account is not known to the server, delete it locally as without one);
// addpmnt after a visit was confirmed and committed.
class CentralExchange {
public:
    CentralExchange(WorkingState& ws, Database& db, DbUtils& utils, Log& log, Clock& clock, UserDialogs& dialogs,
                    Notices& notices, HttpTransport* transport = nullptr);

    bool central() const;
    RequestQueue& queue() { return queue_; }
    ReplyApplier& applier() { return applier_; }

    // --- outgoing documents
    // The records the server does not know yet (EXT_ID NULL), table by table: at most kDocumentPayments
    // payments (fewer while the document is above kDocumentBytes) with the records they name, or, with
    // the last payments, every unsent record. `any` tells
    // whether the document holds a record.
    QString unsentDocument(bool* any = nullptr);
    static constexpr int kDocumentPayments = 500;
    static constexpr int kDocumentBytes = 1024 * 1024;
    // The nine sections of a payments document, in their order: the payments `chosen` selects (a
    // "(select uid from payments where ...)" text, parameters left to the caller), their commission rows
    // and every row they name; with `unsentOnly` only the rows the server does not know (EXT_ID NULL).
    struct PaymentSection {
        QString tag;
        QString sql;
    };
    static QList<PaymentSection> paymentSections(const QString& chosen, bool unsentOnly);
    // One shift row.
    QString shiftDocument(const QString& smena_nom);
    // The central identifiers of the day's payments.
    QString reconDocument(const QDate& day);

    // --- replication
    // Queues "add_pmnt" with the unsent records (unless such a request waits, never attempted: it is
    // rebuilt when it goes) and sends the backlog.
    void addpmnt();
    // Queues "add_pmnt" with the closed shift and sends the backlog.
    void updsm(const QString& smena_nom);
    // Queues "del_pmnt" for a payment the server knows and sends the backlog; the payment is deleted here
    // when the server confirms. False when it could not be queued.
    bool delpmnt(const QString& uid);
    // Queues "del_ls" for an account the server knows, to go with the next backlog. False when the account
    // has no central identifier (or there is no server): nothing was queued.
    bool dells(const QString& ls_id);
    // Queues "pmntexp" with the export date (as the accounting export gives it) and sends the backlog.
    void pmntexp(const QString& date);
    // "Выполнить сверку платежей" for the day: drops the waiting "add_pmnt" requests, queues "pmnt_recon"
    // and sends the backlog. The result is shown when it arrives (now, or when the backlog goes later).
    void pmntrecon(const QDate& day);
    // The backlog, when online.
    void senddata();
    // The cashier switched online: every unsent record goes now.
    void goOnline();

    // --- lookups and requests answered with data
    // Queues the request and, when online, sends it at once and merges the reply. Never raises; true when
    // a reply was applied.
    bool updxml(const QString& cmd, const QString& params = QString(), const QString* passHash = nullptr);
    bool sbybc(const QString& barcode);
    bool sbyls(const QString& account, const QString& phone);
    bool sbynm(const QString& name);
    bool sbyadr(const QString& street, const QString& house, const QString& flat);
    bool lslist(const QString& clnt_id, const QString& adr_id);

    // --- start-up and login
    // The login window opens: the user list from the server.
    void getauth();
    // A user and department were chosen: services and schema scripts from the server, then the scripts
    // received and not run yet. Signed with the chosen user's stored hash.
    void getsrv();
    // The program download of start-up: GET "/get_prg?ver=" into `target` (written whole or not at all),
    // with the version and SHA-256 the reply announces; nothing received when the server has nothing newer
    // or cannot be reached.
    ProgramOffer downloadProgram(const QString& target);
    // "Изменить пароль": the request with its parameter text, the reply merged into the user row.
    void centralRequest(const QString& command, const QString& params);

    static constexpr const char* kReconOk = "Сверка прошла успешно. Расхождений нет.";
    static QString reconDifferences(int rows);

private:
    void applyBacklogReply(const QString& reply);
    // The document of at most `payments` payments; `whole` tells whether it took every unsent record.
    QString unsentDocument(int payments, bool* any, bool* whole);

    WorkingState& ws_;
    Database& db_;
    DbUtils& utils_;
    Log& log_;
    UserDialogs& dialogs_;
    RequestQueue queue_;
    ReplyApplier applier_;
};

} // namespace kvp::exchange
