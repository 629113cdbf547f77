#pragma once
#include "net/http_transport.h"
#include "db/db_error.h"
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include "exchange/namespaces.h"

namespace kvp::base {
struct WorkingState;
class Notices;
}

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::net {
class CurlHttpClient;
}

namespace kvp::util {
class Clock;
class Log;
class Progress;
class UserDialogs;
}

namespace kvp::exchange {

// The queue of requests to the central server (table HTTPRQ) and their sending. Every request is stored
// first, with its signature, and keeps its request id for good: a resent request carries the same id, so
// a server that answers a repeated id with its earlier reply never does the same thing twice.
class RequestQueue {
public:
    // Without a transport the queue uses its own libcurl client, with the connect time-out and the read
    // time-out of exchange_timeout.
    RequestQueue(WorkingState& ws, Database& db, DbUtils& utils, Log& log, Clock& clock, UserDialogs& dialogs,
                 Notices& notices, HttpTransport* transport = nullptr);
    ~RequestQueue();

    // Queues a request and commits it; returns its id, 0 when it could not be stored (logged).
    // `passHash` signs it instead of cur_pass_hash (the login's requests, before the password is checked).
    qint64 addreq(const QString& cmd, const QString& params = QString(), const QString& body = QString(),
                  const QString* passHash = nullptr);
    // Sends one queued request and records the outcome; returns the reply text, empty after a failure
    // (which switches the workstation offline) or for an empty reply. failed() tells the two apart.
    QString httprq(qint64 id);
    bool failed() const { return failed_; }

    // Sends the backlog when online: reconciliations first, then the other replication requests, each
    // group in id order, until the first failure. Every non-empty reply goes to `apply`. A document of the
    // unsent records that was never attempted is rebuilt from `unsentDocument` when it goes (and dropped
    // when nothing is unsent); one attempted goes again unchanged, with its id. One workstation of a
    // database sends at a time (the backlog's RunLock); the others leave the backlog to it.
    void senddata();
    std::function<void(const QString& reply)> apply;
    std::function<QString()> unsentDocument; // empty when nothing is unsent

    // How a document of the unsent records starts.
    static constexpr const char* kUnsentDocumentStart = "<?xml version=\"1.0\" encoding=\"utf-8\"?><data><idntf>";
    static bool isUnsentDocument(const QString& body);
    // The document of the unsent records that waits and was never attempted, 0 when none.
    qint64 waitingUnsent();

    // What is not sent yet: the payments the server has no key for plus the deletions still waiting.
    int pending();
    // The payments the server has no key for.
    int unsentPayments();
    // Tells the status bar the connection state and the count of what is not sent yet.
    void updonln();

    // The site database's identity ("site" of every request), made by the first request; empty for a
    // database without SITE_ID.
    QString siteId();

    // The text of the "pass" parameter: MD5 text of the password hash followed by the request id.
    static QString signature(const QString& passHash, qint64 id);
    // The reply body as text: UTF-8 unless its XML declaration names windows-1251.
    static QString replyText(const QByteArray& body);
    // A failure of the database during the exchange for the log: what failed and what happens or is to be
    // done, in Russian, the database's own text as the detail.
    static QString databaseFailure(const kvp::db::DbError& e);

    // A GET outside the queue (the program download), with the queue's time-outs.
    HttpResponse get(const QString& url);

    // The window is kept painted through this progress while a request runs (own client only).
    void setProgress(Progress* progress);

    static constexpr int kStoredReplyChars = 1024;

private:
    // Gives the never-attempted request `id` the document of what is unsent now; false (and the request
    // gone) when nothing is.
    bool rebuild(qint64 id);

    WorkingState& ws_;
    Database& db_;
    DbUtils& utils_;
    Log& log_;
    Clock& clock_;
    UserDialogs& dialogs_;
    Notices& notices_;
    std::unique_ptr<CurlHttpClient> own_;
    HttpTransport* transport_;
    bool failed_ = false;
    QString site_;
    bool siteRead_ = false;
    bool sending_ = false;
};

} // namespace kvp::exchange
