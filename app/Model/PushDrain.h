#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/AlarmBacklog.h"
#include "Model/PushOffline.h"
#include "os/RunLoop.h"

namespace pushstore::testing {
struct DrainAccess;
}

// The alarms the push store has not taken yet going into it: the backlog
// of the process (AlarmBacklog, its journal beside the database in use),
// the timer that tries the store again while it cannot write, the slices
// (one a turn of the main run loop) that take the backlog in once it can,
// the launch's reading of a journal a run left, and the last tries as the
// app ends. One for the process; main thread.
//
// Each slice is one transaction of the store given, which also records how
// far into the journal it has stored (kJournalTable), so that a run that
// ends at any moment leaves each alarm stored once.
class PushDrain {
public:
    static PushDrain& shared();

    // The backlog, its journal beside the database now in use.
    AlarmBacklog& backlog();

    // Newcomers of `phone`, in order: they join the backlog and go into
    // `store` with it, unless the store waits to be tried again or a slice
    // waits its turn. Returns how many were stored; `stored` gets the ids
    // they had while kept.
    std::size_t take(PushOffline& store, const std::vector<PushOffline::Message>& messages, const std::string& phone,
                     std::vector<std::string>* stored);
    // One slice into `store` now (see PushOffline::storeKept).
    std::size_t flush(PushOffline& store, std::vector<std::string>* stored = nullptr);
    // A slice into a store of its own, announced.
    std::size_t storeKept();
    std::size_t storeKeptAtQuit(double seconds);
    bool adoptJournal();

    // A read mark or delete of a stored row the store could not take: kept
    // (and journaled) and applied with the next slice.
    void keepMark(long long row, bool deleted);
    // A read mark or delete of the kept alarm numbered `number`, journaled
    // with it; false when there is no such alarm to mark.
    bool markKept(std::uint64_t number, bool deleted);

    // See PushOffline::keptFull and storeBlocked.
    bool full() const { return full_; }
    bool blocked() const { return blocked_; }
    // Forgets the backlog and the timers (a new process, in tests); what
    // tests switched stays switched.
    void reset();

    // The journal's table: how far into which journal the store has stored
    // ((0, 0) when it says nothing).
    static std::pair<std::uint64_t, std::uint64_t> storedProgress(SQLite::Database& db);

private:
    friend struct pushstore::testing::DrainAccess;
    PushDrain() = default;

    double now() const;
    bool retryScheduled() const;
    void cancelRetry();
    void scheduleRetry();
    void scheduleSlice();
    void scheduleScan();
    // Runs `task` in a later turn, once while `flag` says it waits; a task
    // posted before a reset does nothing.
    void postOnce(bool PushDrain::*flag, void (*task)());
    // Full while memory holds what the journal could not take, or the
    // journal is at its bound, until it is down to half; blocked only while
    // something is kept. Says so (kBacklogNotification) when either changes.
    void checkBound();
    static void announceStored(const std::vector<std::string>& ids);

    std::unique_ptr<AlarmBacklog> backlog_;
    bool full_ = false;
    bool blocked_ = false;                         // the store's last write failed
    bool toldBlocked_ = false, toldFull_ = false;  // what kBacklogNotification last said
    os::RunLoop::TimerId retry_ = 0;
    double delay_ = PushOffline::kRetrySeconds;
    bool slicePosted_ = false, scanPosted_ = false;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
    // Switched by tests only (Model/testing/PushStoreTesting.h).
    std::size_t journalLimit_ = 0;
    std::function<double()> clock_;
    std::function<void(std::size_t, bool)> hook_;
};
