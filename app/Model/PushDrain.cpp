#include "Model/PushDrain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "Model/DatabaseHelper.h"
#include "Model/testing/PushStoreTesting.h"
#include "os/NotificationCenter.h"

namespace {

const char* const kDrainInsertSql =
    "insert into PUSH(push_id, push_phone, whereflag, title, content, time, flag) values(?, ?, ?, ?, ?, ?, ?)";

// Journal bytes read back into the window in one slice, and counted in one
// turn of the launch's reading (which also stops at the slice's time).
constexpr std::size_t kDrainRefillBytes = 1024 * 1024;
constexpr std::size_t kDrainScanBytes = 256 * 1024;

std::string drainJournalPath() {
    return (std::filesystem::path(DatabaseHelper::getDBPath()).parent_path() / PushOffline::kJournalFileName).string();
}

void drainReport(const char* what, const std::exception& e) {
    std::fprintf(stderr, "push store %s: %s\n", what, e.what());
}

// An error about the message itself, which no retry can mend.
bool drainRefusesTheMessage(int code) {
    switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_TOOBIG:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
        return true;
    default:
        return false;
    }
}

// The log line that names a message the app could not store.
void drainNameMessage(const char* what, const AlarmJournal::Alarm& a, const std::string& why = std::string()) {
    std::fprintf(stderr, "push store: %s %s message %s (%s) at %s for %s: %s%s%s\n", what, a.whereflag.c_str(),
                 a.pushId.c_str(), a.title.c_str(), a.time.c_str(), a.phone.c_str(), a.content.c_str(),
                 why.empty() ? "" : " — ", why.c_str());
}

std::string drainKeptId(std::uint64_t number) { return PushOffline::kKeptIdPrefix + std::to_string(number); }

}  // namespace

PushDrain& PushDrain::shared() {
    static PushDrain drain;
    return drain;
}

AlarmBacklog& PushDrain::backlog() {
    if (!backlog_) {
        backlog_ = std::make_unique<AlarmBacklog>(drainJournalPath());
        backlog_->setJournalLimit(journalLimit_);
    }
    AlarmBacklog& b = *backlog_;
    if (!b.journal().open()) {
        const std::string path = drainJournalPath();
        b.journal().setPath(path);
        b.journal().setEarlierPath(
            (std::filesystem::path(path).parent_path() / PushOffline::kEarlierAsideFileName).string());
    }
    return b;
}

double PushDrain::now() const {
    if (clock_) return clock_();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool PushDrain::retryScheduled() const { return retry_ && os::RunLoop::main().isScheduled(retry_); }

void PushDrain::cancelRetry() {
    if (retryScheduled()) os::RunLoop::main().cancel(retry_);
    retry_ = 0;
}

void PushDrain::checkBound() {
    AlarmBacklog& b = backlog();
    if (b.holdsUnsaved()) full_ = true;
    else if (full_ && b.roomy()) full_ = false;
    if (!b.anyToStore()) blocked_ = full_ = false;
    if (toldBlocked_ == blocked_ && toldFull_ == full_) return;
    if (full_ != toldFull_)
        std::fprintf(stderr,
                     full_ ? "push store: %zu messages kept (%zu in the journal only, %zu in memory only); no "
                             "more taken until the store takes writes\n"
                           : "push store: %zu messages kept (%zu in the journal only, %zu in memory only); taking "
                             "messages again\n",
                     b.count(), b.aside(), b.unsaved());
    toldBlocked_ = blocked_;
    toldFull_ = full_;
    os::NotificationCenter::defaultCenter().postNotification(PushOffline::kBacklogNotification,
                                                            {{"full", full_}, {"blocked", blocked_}});
}

std::pair<std::uint64_t, std::uint64_t> PushDrain::storedProgress(SQLite::Database& db) {
    try {
        if (!db.tableExists(PushOffline::kJournalTable)) return {0, 0};
        SQLite::Statement st(db, std::string("select generation, offset from ") + PushOffline::kJournalTable +
                                     " where slot=1");
        if (!st.executeStep()) return {0, 0};
        return {static_cast<std::uint64_t>(st.getColumn(0).getInt64()),
                static_cast<std::uint64_t>(st.getColumn(1).getInt64())};
    } catch (const std::exception& e) {
        drainReport("journal progress", e);
        return {0, 0};
    }
}

std::size_t PushDrain::take(PushOffline& store, const std::vector<PushOffline::Message>& messages,
                            const std::string& phone, std::vector<std::string>* stored) {
    AlarmBacklog& b = backlog();
    for (const PushOffline::Message& m : messages)
        b.take({phone, m.pushId, m.whereflag, m.title, m.content, m.time, false});
    b.writeOutgoing();
    // While the store waits to be tried again, the timer tries it, and while
    // a slice waits its turn, that slice goes on: a burst into a store that
    // cannot write waits no longer on each message, and a backlog going in
    // keeps its order.
    const std::size_t n = retryScheduled() || slicePosted_ ? 0 : flush(store, stored);
    // What the store did not take is on disk before the turn ends.
    b.journalWindow();
    checkBound();
    return n;
}

std::size_t PushDrain::flush(PushOffline& store, std::vector<std::string>* storedIds) {
    AlarmBacklog& b = backlog();
    b.journalTail();
    b.refill(kDrainRefillBytes);
    if (b.windowEmpty() && !b.anyMarks()) {
        // Nothing the store can take now (what is left waits for the journal's reading).
        checkBound();
        return 0;
    }
    std::vector<std::uint64_t> stored;   // numbers of the kept messages stored, in order
    std::vector<std::uint64_t> refused;  // and of those the store refuses for what they hold
    std::vector<std::uint64_t> before;   // and of those a transaction of an earlier run stored
    bool blocked = true;                 // the store took no write
    bool marked = false;
    std::uint64_t stop = 0;  // the first kept alarm the slice left (0: none)
    if (SQLite::Database* db = store.database()) {
        sqlite3* handle = db->getHandle();
        try {
            db->exec("begin immediate");  // the write lock first, waited for briefly
            db->exec(std::string("create table if not exists ") + PushOffline::kJournalTable +
                     "(slot integer primary key, generation integer not null, offset integer not null)");
            blocked = false;
            // Marks on stored rows first: each is the same however often it is applied.
            b.forEachMark([&](long long row, bool deleted) {
                SQLite::Statement mark(*db, deleted ? "delete from PUSH where id=?" : "update PUSH set flag='1' where id=?");
                mark.bind(1, static_cast<int64_t>(row));
                mark.exec();
                marked = true;
            });
            // Lines of this journal a transaction of an earlier run stored go no second time.
            const auto [generation, storedTo] = storedProgress(*db);
            const bool sameJournal = b.journal().open() && generation == b.journal().generation();
            SQLite::Statement st(*db, kDrainInsertSql);
            const double start = now();
            std::uint64_t number = 0;
            for (const AlarmBacklog::Kept* k = b.keptAfter(number); k; k = b.keptAfter(number)) {
                // A slice at a time: the rest goes in the next turns.
                if (now() - start >= PushOffline::kSliceSeconds && stored.size() >= PushOffline::kSliceMinMessages) {
                    stop = number;
                    break;
                }
                if (sameJournal && k->hasLine() && k->line < storedTo) {
                    before.push_back(number);
                    continue;
                }
                const AlarmJournal::Alarm& a = k->alarm;
                st.bind(1, a.pushId);
                st.bind(2, a.phone);
                st.bind(3, a.whereflag);
                st.bind(4, a.title);
                st.bind(5, a.content);
                st.bind(6, a.time);
                st.bind(7, a.read ? "1" : "0");
                const int rc = st.tryExecuteStep();
                const int reset = st.tryReset();
                if (rc == SQLITE_DONE) {
                    stored.push_back(number);
                    if (hook_) hook_(stored.size(), false);
                } else if (drainRefusesTheMessage(reset)) {
                    // Never storable: named once, and it leaves the list.
                    drainNameMessage("refused", a, std::string(sqlite3_errmsg(handle)) + " (not stored)");
                    refused.push_back(number);
                } else {
                    std::fprintf(stderr, "push store insert: %s (kept, tried again)\n", sqlite3_errmsg(handle));
                    blocked = true;
                    stop = number;
                    break;  // the store cannot write: what follows waits its turn
                }
            }
            // A failure may have ended the transaction itself: then nothing
            // of it is written, the progress least of all.
            const bool inTx = !sqlite3_get_autocommit(handle);
            const bool changes = inTx && (!stored.empty() || !refused.empty() || !before.empty() || marked);
            // How far the journal is done with, in the same transaction: the
            // line of the first alarm left, or where the window ends in it.
            if (changes && b.journal().open()) {
                const std::uint64_t progress = b.progressFrom(stop ? stop : b.next());
                SQLite::Statement at(*db, std::string("insert or replace into ") + PushOffline::kJournalTable +
                                              "(slot, generation, offset) values(1, ?, ?)");
                at.bind(1, static_cast<int64_t>(b.journal().generation()));
                at.bind(2, static_cast<int64_t>(progress));
                at.exec();
            }
            // What went in is committed (up to a failure: the rest waits).
            bool done = false;
            if (!inTx || sqlite3_get_autocommit(handle)) {
                blocked = true;
            } else if (!changes) {
                db->tryExec("rollback");  // nothing to commit
                blocked = true;
            } else if (db->tryExec("commit") != SQLITE_OK) {
                std::fprintf(stderr, "push store commit: %s (kept, tried again)\n", sqlite3_errmsg(handle));
                db->tryExec("rollback");
                blocked = true;
            } else {
                done = true;
                if (hook_) hook_(stored.size(), true);
            }
            if (!done) {
                stored.clear();
                refused.clear();
                before.clear();
                marked = false;
            }
        } catch (const std::exception& e) {
            drainReport("insert", e);
            if (!sqlite3_get_autocommit(handle)) db->tryExec("rollback");
            stored.clear();
            refused.clear();
            before.clear();
            marked = false;
            blocked = true;
        }
    }
    if (marked) b.marksApplied();
    // Those stored, those refused and those an earlier run stored leave the
    // inbox's kept rows alike.
    for (const auto* list : {&stored, &refused, &before}) {
        for (std::uint64_t number : *list) {
            if (!b.find(number)) continue;
            if (storedIds) storedIds->push_back(drainKeptId(number));
            b.removeKept(number);
        }
    }
    const bool wrote = !stored.empty() || !refused.empty() || !before.empty() || marked;
    if (!blocked) b.dropJournalIfDone();
    blocked_ = blocked;
    b.setStoreTakesWrites(!blocked);
    if (!b.anyToStore()) {
        cancelRetry();
        delay_ = PushOffline::kRetrySeconds;
    } else if (blocked || !wrote) {
        scheduleRetry();
    } else {
        // The store takes writes: the next slice in the next turn.
        cancelRetry();
        delay_ = PushOffline::kRetrySeconds;
        scheduleSlice();
    }
    checkBound();
    return stored.size();
}

void PushDrain::postOnce(bool PushDrain::*flag, void (*task)()) {
    if (this->*flag) return;
    this->*flag = true;
    std::weak_ptr<int> alive = generation_;
    os::RunLoop::main().post([alive, flag, task] {
        if (alive.expired()) return;
        shared().*flag = false;
        task();
    });
}

void PushDrain::scheduleSlice() {
    postOnce(&PushDrain::slicePosted_, [] { shared().storeKept(); });
}

void PushDrain::scheduleScan() {
    postOnce(&PushDrain::scanPosted_, [] {
        PushDrain& d = shared();
        // A slice's time of reading a turn, then the next turn.
        const double start = d.now();
        bool more = true;
        while (more && d.now() - start < PushOffline::kSliceSeconds) more = d.backlog().scan(kDrainScanBytes);
        d.checkBound();
        os::NotificationCenter::defaultCenter().postNotification(PushOffline::kInsertedNotification,
                                                                nlohmann::json());
        // Then the drain, a turn of its own.
        if (more)
            d.scheduleScan();
        else
            d.scheduleSlice();
    });
}

void PushDrain::announceStored(const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    os::NotificationCenter::defaultCenter().postNotification(PushOffline::kInsertedNotification, {{"stored", ids}});
}

void PushDrain::scheduleRetry() {
    if (retryScheduled()) return;
    const double delay = delay_;
    delay_ = std::min(delay_ * 2, PushOffline::kRetryMaxSeconds);
    retry_ = os::RunLoop::main().after(delay, [] {
        shared().retry_ = 0;
        shared().storeKept();
    });
}

std::size_t PushDrain::storeKept() {
    PushOffline store;
    std::vector<std::string> ids;
    const std::size_t stored = flush(store, &ids);
    announceStored(ids);
    return stored;
}

std::size_t PushDrain::storeKeptAtQuit(double seconds) {
    AlarmBacklog& b = backlog();
    cancelRetry();
    generation_ = std::make_shared<int>(0);  // a task posted before goes with the loop
    slicePosted_ = scanPosted_ = false;
    const double deadline = now() + std::max(0.0, seconds);
    {
        PushOffline store;
        // A try that takes nothing waits 10 ms (a full disk fails at once):
        // their number bounds the wait too, should the clock stand still.
        const int maxIdleTries = static_cast<int>(std::max(0.0, seconds) / 0.01);
        for (int idle = 0;;) {
            const std::size_t before = b.count() + b.markCount();
            while (b.scanning() && now() < deadline) b.scan(kDrainScanBytes);
            flush(store);
            cancelRetry();
            slicePosted_ = false;
            if (!b.anyToStore() || now() >= deadline) break;
            if (b.count() + b.markCount() == before) {
                if (++idle > maxIdleTries) break;
                sqlite3_sleep(10);
            }
        }
    }
    cancelRetry();
    generation_ = std::make_shared<int>(0);
    slicePosted_ = scanPosted_ = false;
    // What the journal holds waits there for the next launch; what only
    // memory holds is named.
    const std::size_t journaled = b.count() - b.unsaved();
    if (journaled)
        std::fprintf(stderr, "push store: %zu messages stay in the journal; the next launch stores them\n", journaled);
    const auto unsaved = b.unsavedAlarms();
    if (!unsaved.empty()) {
        std::fprintf(stderr, "push store: %zu messages could not be stored before the app ended and are lost:\n",
                     unsaved.size());
        for (const AlarmBacklog::Kept* k : unsaved) drainNameMessage("lost", k->alarm);
    }
    const std::size_t lost = unsaved.size();
    reset();
    return lost;
}

bool PushDrain::adoptJournal() {
    AlarmBacklog& b = backlog();
    if (b.journal().open() || !b.journal().anyLeft()) return false;
    std::pair<std::uint64_t, std::uint64_t> progress{0, 0};
    {
        PushOffline store;
        // Unread now, the drain's transaction reads it again before it stores.
        if (SQLite::Database* db = store.database()) progress = storedProgress(*db);
    }
    if (!b.adopt(progress.first, progress.second)) return false;
    std::fprintf(stderr, "push store: %s, %llu bytes an earlier run left, goes into the store\n",
                 b.journal().file().c_str(), static_cast<unsigned long long>(b.journal().end() - b.windowEnd()));
    scheduleScan();
    checkBound();
    return true;
}

void PushDrain::keepMark(long long row, bool deleted) {
    if (!backlog().keepMark(row, deleted))
        std::fprintf(stderr, "push store: the %s of message %lld is kept in memory only\n",
                     deleted ? "delete" : "read mark", row);
    scheduleRetry();
    checkBound();
}

bool PushDrain::markKept(std::uint64_t number, bool deleted) {
    AlarmBacklog& b = backlog();
    const AlarmBacklog::Kept* k = b.find(number);
    if (!k || (!deleted && k->alarm.read)) return false;
    // Journaled with the alarm, so that a run that ends keeps it.
    if (!b.markKept(number, deleted))
        std::fprintf(stderr, "push store: the %s of kept message %s is kept in memory only\n",
                     deleted ? "delete" : "read mark", drainKeptId(number).c_str());
    checkBound();
    return true;
}

void PushDrain::reset() {
    cancelRetry();
    backlog_.reset();
    full_ = blocked_ = toldBlocked_ = toldFull_ = false;
    delay_ = PushOffline::kRetrySeconds;
    slicePosted_ = scanPosted_ = false;
    generation_ = std::make_shared<int>(0);
}

namespace pushstore::testing {

struct DrainAccess {
    static void setClock(std::function<double()> clock) { PushDrain::shared().clock_ = std::move(clock); }
    static void setHook(std::function<void(std::size_t, bool)> hook) { PushDrain::shared().hook_ = std::move(hook); }
    static void setJournalLimit(std::size_t bytes) {
        PushDrain::shared().journalLimit_ = bytes;
        PushDrain::shared().backlog().setJournalLimit(bytes);
    }
};

struct JournalAccess {
    static void setMinFreeBytes(std::uint64_t bytes) { AlarmJournal::setMinFreeBytes(bytes); }
};

void setSliceClock(std::function<double()> clock) { DrainAccess::setClock(std::move(clock)); }

void setSliceHook(std::function<void(std::size_t, bool)> hook) { DrainAccess::setHook(std::move(hook)); }

void setJournalLimit(std::size_t bytes) { DrainAccess::setJournalLimit(bytes); }

void setMinFreeBytes(std::uint64_t bytes) { JournalAccess::setMinFreeBytes(bytes); }

void resetSwitches() {
    setSliceClock(nullptr);
    setSliceHook(nullptr);
    setJournalLimit(0);
    setMinFreeBytes(AlarmJournal::kDefaultMinFreeBytes);
}

}  // namespace pushstore::testing
