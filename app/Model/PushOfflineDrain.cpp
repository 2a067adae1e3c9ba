#include "Model/PushOffline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "Model/DatabaseHelper.h"
#include "Model/PushStoreBacklog.h"
#include "Model/testing/PushStoreTesting.h"
#include "os/NotificationCenter.h"
#include "os/RunLoop.h"

// The kept messages going into the store: the backlog of the process, the
// timers that try the store with it, its slices, the launch's reading of a
// journal left behind and the last tries as the app ends.

using pushstore::backlog;
using pushstore::backlogHere;
using pushstore::loginPhone;
using pushstore::report;

namespace {

const char* const kInsertSql =
    "insert into PUSH(push_id, push_phone, whereflag, title, content, time, flag) values(?, ?, ?, ?, ?, ?, ?)";

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Journal bytes read back into the window in one slice, and counted in one
// turn of the launch's reading (which also stops at the slice's time).
constexpr std::size_t kRefillBytes = 1024 * 1024;
constexpr std::size_t kScanBytes = 256 * 1024;

std::string journalPath() {
    return (std::filesystem::path(DatabaseHelper::getDBPath()).parent_path() / PushOffline::kJournalFileName).string();
}

// The backlog of the process and what tries the store with it (main thread).
struct Drain {
    std::unique_ptr<AlarmBacklog> backlog;
    bool full = false;
    bool blocked = false;  // the store's last write failed
    bool toldBlocked = false, toldFull = false;  // what kBacklogNotification last said
    os::RunLoop::TimerId retry = 0;
    bool slicePosted = false, scanPosted = false;
    std::shared_ptr<int> generation = std::make_shared<int>(0);  // a posted task of an earlier drain does nothing
    double delay = PushOffline::kRetrySeconds;
    std::size_t journalLimit = 0;
    std::function<double()> clock;
    std::function<void(std::size_t, bool)> hook;

    bool retryScheduled() const { return retry && os::RunLoop::main().isScheduled(retry); }
    double now() const { return clock ? clock() : steadySeconds(); }
    void cancelRetry() {
        if (retryScheduled()) os::RunLoop::main().cancel(retry);
        retry = 0;
    }
    // Full while memory holds what the journal could not take, or the
    // journal is at its bound, until it is down to half; blocked only while
    // something is kept. Says so when either changes.
    void checkBound() {
        AlarmBacklog& b = *backlog;
        if (b.holdsUnsaved()) full = true;
        else if (full && b.roomy()) full = false;
        if (!b.anyToStore()) blocked = full = false;
        if (toldBlocked == blocked && toldFull == full) return;
        if (full != toldFull)
            std::fprintf(stderr,
                         full ? "push store: %zu messages kept (%zu in the journal only, %zu in memory only); no "
                                "more taken until the store takes writes\n"
                              : "push store: %zu messages kept (%zu in the journal only, %zu in memory only); taking "
                                "messages again\n",
                         b.count(), b.aside(), b.unsaved());
        toldBlocked = blocked;
        toldFull = full;
        os::NotificationCenter::defaultCenter().postNotification(PushOffline::kBacklogNotification,
                                                                {{"full", full}, {"blocked", blocked}});
    }
};

Drain& drain() {
    static Drain d;
    if (!d.backlog) {
        d.backlog = std::make_unique<AlarmBacklog>(journalPath());
        d.backlog->setJournalLimit(d.journalLimit);
    }
    return d;
}


// An error about the message itself, which no retry can mend.
bool refusesTheMessage(int code) {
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
void nameMessage(const char* what, const AlarmJournal::Alarm& a, const std::string& why = std::string()) {
    std::fprintf(stderr, "push store: %s %s message %s (%s) at %s for %s: %s%s%s\n", what, a.whereflag.c_str(),
                 a.pushId.c_str(), a.title.c_str(), a.time.c_str(), a.phone.c_str(), a.content.c_str(),
                 why.empty() ? "" : " — ", why.c_str());
}

// How far into which journal the store has stored; (0, 0) when it says nothing.
std::pair<std::uint64_t, std::uint64_t> storedProgress(SQLite::Database& db) {
    try {
        if (!db.tableExists(PushOffline::kJournalTable)) return {0, 0};
        SQLite::Statement st(db, std::string("select generation, offset from ") + PushOffline::kJournalTable +
                                     " where slot=1");
        if (!st.executeStep()) return {0, 0};
        return {static_cast<std::uint64_t>(st.getColumn(0).getInt64()),
                static_cast<std::uint64_t>(st.getColumn(1).getInt64())};
    } catch (const std::exception& e) {
        report("journal progress", e);
        return {0, 0};
    }
}

}  // namespace

namespace pushstore {

AlarmBacklog& backlog() { return *drain().backlog; }

AlarmBacklog& backlogHere() {
    AlarmBacklog& b = backlog();
    if (!b.journal().open()) {
        const std::string path = journalPath();
        b.journal().setPath(path);
        b.journal().setEarlierPath(
            (std::filesystem::path(path).parent_path() / PushOffline::kEarlierAsideFileName).string());
    }
    return b;
}

void checkBound() { drain().checkBound(); }

}  // namespace pushstore

void PushOffline::insert(const std::string& pushId, const std::string& whereflag, const std::string& title,
                         const std::string& content, const std::string& time) {
    insertAll({Message{pushId, whereflag, title, content, time}});
}

std::size_t PushOffline::insertAll(const std::vector<Message>& messages) {
    if (messages.empty()) return 0;
    Drain& d = drain();
    AlarmBacklog& b = backlogHere();
    const std::string phone = loginPhone();
    for (const Message& m : messages) b.take({phone, m.pushId, m.whereflag, m.title, m.content, m.time, false});
    b.writeOutgoing();
    // While the store waits to be tried again, the timer tries it, and while
    // a slice waits its turn, that slice goes on: a burst into a store that
    // cannot write waits no longer on each message, and a backlog going in
    // keeps its order.
    std::vector<std::string> ids;
    const std::size_t stored = d.retryScheduled() || d.slicePosted ? 0 : flushKept(&ids);
    // What the store did not take is on disk before the turn ends.
    b.journalWindow();
    d.checkBound();
    os::NotificationCenter::defaultCenter().postNotification(
        kInsertedNotification, ids.empty() ? nlohmann::json() : nlohmann::json{{"stored", std::move(ids)}});
    return stored;
}

std::size_t PushOffline::flushKept(std::vector<std::string>* storedIds) {
    Drain& d = drain();
    AlarmBacklog& b = backlogHere();
    b.journalTail();
    b.refill(kRefillBytes);
    if (b.window().empty() && b.marks().empty()) {
        // Nothing the store can take now (what is left waits for the journal's reading).
        d.checkBound();
        return 0;
    }
    auto& window = b.window();
    std::vector<std::uint64_t> stored;   // numbers of the kept messages stored, in order
    std::vector<std::uint64_t> refused;  // and of those the store refuses for what they hold
    std::vector<std::uint64_t> before;   // and of those a transaction of an earlier run stored
    bool blocked = true;                 // the store took no write
    bool marked = false;
    auto stop = window.begin();
    if (open()) {
        sqlite3* db = db_->getHandle();
        try {
            db_->exec("begin immediate");  // the write lock first, waited for briefly
            if (!journalTable_) {
                db_->exec(std::string("create table if not exists ") + kJournalTable +
                          "(slot integer primary key, generation integer not null, offset integer not null)");
                journalTable_ = true;
            }
            blocked = false;
            // Marks on stored rows first: each is the same however often it is applied.
            for (const auto& [row, deleted] : b.marks()) {
                SQLite::Statement mark(*db_, deleted ? "delete from PUSH where id=?" : "update PUSH set flag='1' where id=?");
                mark.bind(1, static_cast<int64_t>(row));
                mark.exec();
                marked = true;
            }
            // Lines of this journal a transaction of an earlier run stored go no second time.
            const auto [generation, storedTo] = storedProgress(*db_);
            const bool sameJournal = b.journal().open() && generation == b.journal().generation();
            SQLite::Statement st(*db_, kInsertSql);
            const double start = d.now();
            for (; stop != window.end(); ++stop) {
                auto& [number, k] = *stop;
                // A slice at a time: the rest goes in the next turns.
                if (d.now() - start >= kSliceSeconds && stored.size() >= kSliceMinMessages) break;
                if (sameJournal && k.hasLine() && k.line < storedTo) {
                    before.push_back(number);
                    continue;
                }
                const AlarmJournal::Alarm& a = k.alarm;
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
                    if (d.hook) d.hook(stored.size(), false);
                } else if (refusesTheMessage(reset)) {
                    // Never storable: named once, and it leaves the list.
                    nameMessage("refused", a, std::string(sqlite3_errmsg(db)) + " (not stored)");
                    refused.push_back(number);
                } else {
                    std::fprintf(stderr, "push store insert: %s (kept, tried again)\n", sqlite3_errmsg(db));
                    blocked = true;
                    break;  // the store cannot write: what follows waits its turn
                }
            }
            // A failure may have ended the transaction itself: then nothing
            // of it is written, the progress least of all.
            const bool inTx = !sqlite3_get_autocommit(db);
            const bool changes = inTx && (!stored.empty() || !refused.empty() || !before.empty() || marked);
            // How far the journal is done with, in the same transaction: the
            // line of the first alarm left, or where the window ends in it.
            if (changes && b.journal().open()) {
                const std::uint64_t progress =
                    b.progressFrom(stop != window.end() ? stop->first : b.next());
                SQLite::Statement at(*db_, std::string("insert or replace into ") + kJournalTable +
                                               "(slot, generation, offset) values(1, ?, ?)");
                at.bind(1, static_cast<int64_t>(b.journal().generation()));
                at.bind(2, static_cast<int64_t>(progress));
                at.exec();
            }
            // What went in is committed (up to a failure: the rest waits).
            bool done = false;
            if (!inTx || sqlite3_get_autocommit(db)) {
                blocked = true;
            } else if (!changes) {
                db_->tryExec("rollback");  // nothing to commit
                blocked = true;
            } else if (db_->tryExec("commit") != SQLITE_OK) {
                std::fprintf(stderr, "push store commit: %s (kept, tried again)\n", sqlite3_errmsg(db));
                db_->tryExec("rollback");
                blocked = true;
            } else {
                done = true;
                if (d.hook) d.hook(stored.size(), true);
            }
            if (!done) {
                stored.clear();
                refused.clear();
                before.clear();
                marked = false;
            }
        } catch (const std::exception& e) {
            report("insert", e);
            if (!sqlite3_get_autocommit(db)) db_->tryExec("rollback");
            stored.clear();
            refused.clear();
            before.clear();
            marked = false;
            blocked = true;
        }
    }
    if (marked) {
        b.marksApplied();
        unread_.reset();
    }
    std::size_t unread = 0;
    const std::string phone = unread_ ? unread_->phone : std::string();
    for (std::uint64_t number : stored) {
        auto it = window.find(number);
        if (it == window.end()) continue;
        if (it->second.alarm.phone == phone && !it->second.alarm.read) ++unread;
        if (storedIds) storedIds->push_back(kKeptIdPrefix + std::to_string(number));
        b.remove(it);
    }
    if (unread_) unread_->count += static_cast<int>(unread);
    // Refused ones, and those an earlier run stored, leave the inbox's kept rows as stored ones do.
    for (const auto* list : {&refused, &before}) {
        for (std::uint64_t number : *list) {
            auto it = window.find(number);
            if (it == window.end()) continue;
            if (storedIds) storedIds->push_back(kKeptIdPrefix + std::to_string(number));
            b.remove(it);
        }
    }
    const bool wrote = !stored.empty() || !refused.empty() || !before.empty() || marked;
    if (!blocked) b.dropJournalIfDone();
    d.blocked = blocked;
    b.setStoreTakesWrites(!blocked);
    if (!b.anyToStore()) {
        d.cancelRetry();
        d.delay = kRetrySeconds;
    } else if (blocked || !wrote) {
        scheduleRetry();
    } else {
        // The store takes writes: the next slice in the next turn.
        d.cancelRetry();
        d.delay = kRetrySeconds;
        scheduleSlice();
    }
    d.checkBound();
    return stored.size();
}

namespace {

// Runs `task` in a later turn, once while `flag` says it waits; a task an
// earlier drain posted does nothing.
void postOnce(bool Drain::*flag, void (*task)()) {
    Drain& d = drain();
    if (d.*flag) return;
    d.*flag = true;
    std::weak_ptr<int> alive = d.generation;
    os::RunLoop::main().post([alive, flag, task] {
        if (alive.expired()) return;
        drain().*flag = false;
        task();
    });
}

}  // namespace

void PushOffline::scheduleSlice() {
    postOnce(&Drain::slicePosted, [] { storeKept(); });
}

void PushOffline::scheduleScan() {
    postOnce(&Drain::scanPosted, [] {
        Drain& d = drain();
        // A slice's time of reading a turn, then the next turn.
        const double start = d.now();
        bool more = true;
        while (more && d.now() - start < kSliceSeconds) more = d.backlog->scan(kScanBytes);
        d.checkBound();
        os::NotificationCenter::defaultCenter().postNotification(kInsertedNotification, nlohmann::json());
        // Then the drain, a turn of its own.
        if (more)
            scheduleScan();
        else
            scheduleSlice();
    });
}

void PushOffline::announceStored(const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    os::NotificationCenter::defaultCenter().postNotification(kInsertedNotification, {{"stored", ids}});
}

void PushOffline::scheduleRetry() {
    Drain& d = drain();
    if (d.retryScheduled()) return;
    const double delay = d.delay;
    d.delay = std::min(d.delay * 2, kRetryMaxSeconds);
    d.retry = os::RunLoop::main().after(delay, [] {
        drain().retry = 0;
        storeKept();
    });
}

std::size_t PushOffline::storeKept() {
    PushOffline store;
    std::vector<std::string> ids;
    const std::size_t stored = store.flushKept(&ids);
    announceStored(ids);
    return stored;
}

std::size_t PushOffline::storeKeptAtQuit(double seconds) {
    Drain& d = drain();
    AlarmBacklog& b = backlogHere();
    d.cancelRetry();
    d.generation = std::make_shared<int>(0);  // a task posted before goes with the loop
    d.slicePosted = d.scanPosted = false;
    const double deadline = d.now() + std::max(0.0, seconds);
    {
        PushOffline store;
        // A try that takes nothing waits 10 ms (a full disk fails at once):
        // their number bounds the wait too, should the clock stand still.
        const int maxIdleTries = static_cast<int>(std::max(0.0, seconds) / 0.01);
        for (int idle = 0;;) {
            const std::size_t before = b.count() + b.marks().size();
            while (b.scanning() && d.now() < deadline) b.scan(kScanBytes);
            store.flushKept();
            d.cancelRetry();
            d.slicePosted = false;
            if (!b.anyToStore() || d.now() >= deadline) break;
            if (b.count() + b.marks().size() == before) {
                if (++idle > maxIdleTries) break;
                sqlite3_sleep(10);
            }
        }
    }
    d.cancelRetry();
    d.generation = std::make_shared<int>(0);
    d.slicePosted = d.scanPosted = false;
    // What the journal holds waits there for the next launch; what only
    // memory holds is named.
    const std::size_t journaled = b.count() - b.unsaved();
    if (journaled)
        std::fprintf(stderr, "push store: %zu messages stay in the journal; the next launch stores them\n", journaled);
    const auto unsaved = b.unsavedAlarms();
    if (!unsaved.empty()) {
        std::fprintf(stderr, "push store: %zu messages could not be stored before the app ended and are lost:\n",
                     unsaved.size());
        for (const AlarmBacklog::Kept* k : unsaved) nameMessage("lost", k->alarm);
    }
    const std::size_t lost = unsaved.size();
    resetKept();
    return lost;
}

bool PushOffline::adoptJournal() {
    Drain& d = drain();
    AlarmBacklog& b = backlogHere();
    if (b.journal().open() || !b.journal().anyLeft()) return false;
    std::pair<std::uint64_t, std::uint64_t> progress{0, 0};
    {
        PushOffline store;
        // Unread now, the drain's transaction reads it again before it stores.
        if (store.open()) progress = storedProgress(*store.db_);
    }
    if (!b.adopt(progress.first, progress.second)) return false;
    std::fprintf(stderr, "push store: %s, %llu bytes an earlier run left, goes into the store\n",
                 b.journal().file().c_str(), static_cast<unsigned long long>(b.journal().end() - b.windowEnd()));
    scheduleScan();
    d.checkBound();
    return true;
}

bool PushOffline::readingJournal() { return backlog().scanning(); }

std::size_t PushOffline::keptCount() { return backlog().count(); }

std::size_t PushOffline::keptAside() { return backlog().aside(); }

std::size_t PushOffline::keptUnsaved() { return backlog().unsaved(); }

std::size_t PushOffline::asideBytes() { return backlog().asideBytes(); }

bool PushOffline::storeBlocked() { return drain().blocked; }


std::size_t PushOffline::keptBytes() { return backlog().windowBytes(); }

bool PushOffline::keptFull() { return drain().full; }


std::uint64_t PushOffline::lastKeptNumber() { return backlog().next() - 1; }

void PushOffline::resetKept() {
    Drain& d = drain();
    d.cancelRetry();
    // What a test switched stays switched.
    auto clock = std::move(d.clock);
    auto hook = std::move(d.hook);
    const std::size_t limit = d.journalLimit;
    d = Drain{};
    d.clock = std::move(clock);
    d.hook = std::move(hook);
    d.journalLimit = limit;
}


namespace pushstore::testing {

void setSliceClock(std::function<double()> clock) { drain().clock = std::move(clock); }

void setSliceHook(std::function<void(std::size_t, bool)> hook) { drain().hook = std::move(hook); }

void setJournalLimit(std::size_t bytes) {
    drain().journalLimit = bytes;
    backlog().setJournalLimit(bytes);
}

void setMinFreeBytes(std::uint64_t bytes) { AlarmJournal::setMinFreeBytes(bytes); }

void resetSwitches() {
    setSliceClock(nullptr);
    setSliceHook(nullptr);
    setJournalLimit(0);
    setMinFreeBytes(AlarmJournal::kDefaultMinFreeBytes);
}

}  // namespace pushstore::testing
