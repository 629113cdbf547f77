#pragma once
#include <QObject>
#include <QString>
#include "base/namespaces.h"

namespace kvp::base {

// Change notices of the working program. Logic classes emit them when they changed what other parts show;
// the main window and the exchange listen. Nothing is called back directly through a hub.
class Notices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Shifts or payments were added, closed, moved or deleted: the main window's lists follow.
    void listsChanged();
    // The register's state may have changed (after every register operation): the status line and the
    // menus follow. `force_open`: a Shtrih register's shift counts as open; `printer_shift_state`: the
    // shift state of a Windows printer.
    void registerStateChanged(bool force_open, bool printer_shift_state);
    // A shift was closed in the database (the central server is told of it).
    void shiftClosed(const QString& smena_nom);
    // A request to the central server starts (true) or ends (false): the status bar shows "Обмен данными"
    // while it runs.
    void exchangeBusy(bool busy);
    // Central mode: the workstation went online or offline, or the number of requests waiting to be sent
    // changed (`pending`): the connection panel and the counter of unsent requests follow.
    void exchangeStateChanged(bool online, int pending);
};

} // namespace kvp::base
