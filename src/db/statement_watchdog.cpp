#include "db/statement_watchdog.h"
#include "db/database.h"
#include <algorithm>
#include <condition_variable>
#include <ibase.h>
#include <mutex>
#include <thread>
#include <vector>
#include "db/namespaces.h"

namespace kvp::db {

// One thread for the whole process: it sleeps until the earliest deadline of the armed calls. When
// nothing is armed it still wakes up now and then, so arming a call with the usual bound does not have
// to wake it (no thread switch per statement).
class WatchdogThread {
public:
    static WatchdogThread& instance()
    {
        static WatchdogThread* w = new WatchdogThread; // lives to the end of the process with its thread
        return *w;
    }

    void arm(StatementWatchdog::Armed* a, std::chrono::steady_clock::time_point deadline)
    {
        std::lock_guard<std::mutex> g(m_);
        armed_.push_back(a);
        if (deadline < wake_)
            cv_.notify_one();
    }

    void disarm(StatementWatchdog::Armed* a)
    {
        // under the lock: a cancel of this call is either done or never starts
        std::lock_guard<std::mutex> g(m_);
        armed_.erase(std::find(armed_.begin(), armed_.end(), a));
    }

private:
    WatchdogThread()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            auto next = now + std::chrono::seconds(20);
            for (StatementWatchdog::Armed* a : armed_) {
                if (a->deadline_ <= now)
                    fire(a, now);
                next = std::min(next, a->deadline_);
            }
            wake_ = next;
            cv_.wait_until(lock, next);
        }
    }

    static void fire(StatementWatchdog::Armed* a, std::chrono::steady_clock::time_point now)
    {
        ISC_STATUS_ARRAY status;
        isc_db_handle handle = a->handle_;
        if (a->stage_ == 0) {
            a->fired_ = true;
            a->stage_ = 1;
            a->deadline_ = now + StatementWatchdog::kAbortAfter;
            fb_cancel_operation(status, &handle, fb_cancel_raise);
        } else if (a->stage_ == 1) {
            // the server did not take the cancel: the connection itself is given up
            a->stage_ = 2;
            a->deadline_ = std::chrono::steady_clock::time_point::max();
            fb_cancel_operation(status, &handle, fb_cancel_abort);
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<StatementWatchdog::Armed*> armed_;
    std::chrono::steady_clock::time_point wake_ = std::chrono::steady_clock::time_point::max();
};

StatementWatchdog::Armed::Armed(Database& db)
{
    const std::chrono::milliseconds bound = db.statementBound();
    if (bound.count() <= 0 || !db.attached())
        return;
    handle_ = *db.handle();
    deadline_ = std::chrono::steady_clock::now() + bound;
    armed_ = true;
    WatchdogThread::instance().arm(this, deadline_);
}

bool StatementWatchdog::Armed::disarm()
{
    if (armed_) {
        WatchdogThread::instance().disarm(this);
        armed_ = false;
    }
    return fired_.load();
}

StatementWatchdog::Armed::~Armed() { disarm(); }

} // namespace kvp::db
