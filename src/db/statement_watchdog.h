#pragma once
#include <atomic>
#include <chrono>
#include "db/namespaces.h"

namespace kvp::db {

class Database;
class WatchdogThread;

// Bounds how long one call to the server may keep the program waiting. A request already sent is not
// bounded by the connect time-out or the keep-alive: a server that stops answering (stopped, frozen, a
// network that drops packets) would hold the window for as long as it stays away. While a call runs it
// is armed here; past its database's bound a thread of the watchdog asks the server to cancel it, and
// when even that is not read (a stopped server reads nothing) it drops the attachment's connection a few
// seconds later. The call then fails: a cancelled statement alone, leaving the attachment and its other
// cursors as they were; after a dropped connection its database counts the connection as lost and the
// next command attaches again.
class StatementWatchdog {
public:
    // How long after the cancel request the connection is dropped.
    static constexpr std::chrono::seconds kAbortAfter{5};

    // Arms the watchdog for one call on `db` (nothing when the database's bound is zero).
    class Armed {
    public:
        explicit Armed(Database& db);
        ~Armed();
        Armed(const Armed&) = delete;
        Armed& operator=(const Armed&) = delete;
        // Ends the watch; true when the watchdog cancelled the call.
        bool disarm();

    private:
        friend class WatchdogThread;
        unsigned int handle_ = 0;
        std::chrono::steady_clock::time_point deadline_{};
        int stage_ = 0; // 0 armed, 1 cancel requested, 2 connection dropped
        std::atomic<bool> fired_{false};
        bool armed_ = false;
    };
};

// Runs one call to the server under the watchdog; true when the watchdog cancelled it.
template <typename Call>
bool watched(Database& db, Call&& call)
{
    StatementWatchdog::Armed armed(db);
    call();
    return armed.disarm();
}

} // namespace kvp::db
