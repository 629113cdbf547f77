#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include "check/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::check {

// One thing that happened to a payment; `when` is invalid for what left no time behind.
struct HistoryEvent {
    QDateTime when;
    QString text;
};

// Everything that happened to one payment, in order: stored, its receipt printed (with the register's
// document number), returned and printed again, its card purchase, cancelled (F8) and returned, exported
// in a registry, mailed, exported to the accounting system, sent to the central server. Read from the
// payment and its receipt, the device journal, the reprint log, the registries, the accounting exports and
// the request queue; read-only.
class PaymentHistory {
public:
    explicit PaymentHistory(Database& db);

    // The events of payment `uid`, oldest first (those without a time last). A payment no longer stored
    // (cancelled) still shows what the journal and the queue keep of it. Throws DbError.
    QList<HistoryEvent> events(const QString& uid);
    // The events as lines "ДД.ММ.ГГГГ чч:мм:сс  что было"; "Сведений о платеже <uid> нет." when none.
    static QString text(const QString& uid, const QList<HistoryEvent>& events);

private:
    Database& db_;
};

} // namespace kvp::check
