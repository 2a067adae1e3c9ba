#include "Model/PushOffline.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <cstdio>
#include <deque>
#include <iterator>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "Model/DatabaseHelper.h"
#include "os/NotificationCenter.h"
#include "os/RunLoop.h"
#include "os/UserDefaults.h"

namespace {

std::string loginPhone() { return os::UserDefaults::standard().stringForKey("login_phone"); }

void report(const char* what, const std::exception& e) { std::fprintf(stderr, "push store %s: %s\n", what, e.what()); }

std::atomic<std::uint64_t> gCommits{0};
std::atomic<std::uint64_t> gBusyWaitedMs{0};

int countCommit(void*) {
    ++gCommits;
    return 0;  // let it commit
}

// Waits for another connection's lock in short sleeps, kBusyWaitSeconds in all.
int onBusy(void*, int tries) {
    static constexpr int kSleepsMs[] = {1, 2, 5, 10, 10, 10, 12};
    static_assert(1 + 2 + 5 + 10 + 10 + 10 + 12 == static_cast<int>(PushOffline::kBusyWaitSeconds * 1000));
    if (tries < 0 || tries >= static_cast<int>(std::size(kSleepsMs))) return 0;  // give up: SQLITE_BUSY
    sqlite3_sleep(kSleepsMs[tries]);
    gBusyWaitedMs += static_cast<std::uint64_t>(kSleepsMs[tries]);
    return 1;
}

const char* const kInsertSql =
    "insert into PUSH(push_id, push_phone, whereflag, title, content, time, flag) values(?, ?, ?, ?, ?, ?, ?)";

// A message taken and not yet stored.
struct Kept {
    PushOffline::Message message;
    std::string phone;  // the saved login phone when it came
    std::size_t bytes = 0;
    bool read = false;
    bool refused = false;  // the store refused it for what it holds: not tried again
};

// What a kept message holds of the heap, about.
std::size_t bytesOf(const PushOffline::Message& m, const std::string& phone) {
    return 160 + m.pushId.size() + m.whereflag.size() + m.title.size() + m.content.size() + m.time.size() +
           phone.size();
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The kept messages of the process by number (oldest first), what they
// count, and the timers that try the store again (main thread).
struct Backlog {
    std::map<std::uint64_t, Kept> messages;
    std::size_t bytes = 0;
    std::size_t refused = 0;
    std::map<std::string, int> unread;  // kept unread messages by phone
    std::uint64_t next = 1;
    bool full = false;
    os::RunLoop::TimerId retry = 0;
    bool slicePosted = false;
    std::shared_ptr<int> generation = std::make_shared<int>(0);  // a posted slice of an earlier list does nothing
    double delay = PushOffline::kRetrySeconds;
    std::function<double()> clock;

    bool retryScheduled() const { return retry && os::RunLoop::main().isScheduled(retry); }
    bool anyToStore() const { return messages.size() > refused; }
    Kept* find(const std::string& id) {
        const std::uint64_t number = PushOffline::keptNumber(id);
        auto it = messages.find(number);
        return it == messages.end() ? nullptr : &it->second;
    }
    void add(Kept k) {
        k.bytes = bytesOf(k.message, k.phone);
        bytes += k.bytes;
        if (!k.read) ++unread[k.phone];
        messages.emplace(next++, std::move(k));
    }
    // The message leaves the list; returns the next.
    std::map<std::uint64_t, Kept>::iterator remove(std::map<std::uint64_t, Kept>::iterator it) {
        const Kept& k = it->second;
        bytes -= k.bytes;
        if (k.refused) --refused;
        if (!k.read) {
            auto u = unread.find(k.phone);
            if (u != unread.end() && --u->second == 0) unread.erase(u);
        }
        return messages.erase(it);
    }
    void markRead(Kept& k) {
        if (k.read) return;
        k.read = true;
        auto u = unread.find(k.phone);
        if (u != unread.end() && --u->second == 0) unread.erase(u);
    }
    // Full at the bound, room again at half of it; says so when it changes.
    void checkBound() {
        const bool over = messages.size() >= PushOffline::kMaxKeptMessages || bytes >= PushOffline::kMaxKeptBytes;
        const bool half =
            messages.size() <= PushOffline::kMaxKeptMessages / 2 && bytes <= PushOffline::kMaxKeptBytes / 2;
        const bool was = full;
        if (over) full = true;
        if (half) full = false;
        if (full == was) return;
        std::fprintf(stderr,
                     full ? "push store: %zu messages (%zu bytes) kept in memory; no more taken until the store "
                            "takes writes\n"
                          : "push store: %zu messages (%zu bytes) kept in memory; taking messages again\n",
                     messages.size(), bytes);
        os::NotificationCenter::defaultCenter().postNotification(PushOffline::kBacklogNotification,
                                                                {{"full", full}});
    }
    double now() const { return clock ? clock() : steadySeconds(); }
};
Backlog& backlog() {
    static Backlog b;
    return b;
}

bool isKeptId(const std::string& id) {
    const std::string prefix = PushOffline::kKeptIdPrefix;
    return id.compare(0, prefix.size(), prefix) == 0;
}

PushOffline::Record recordOf(std::uint64_t number, const Kept& k) {
    const PushOffline::Message& m = k.message;
    return {{"id", PushOffline::kKeptIdPrefix + std::to_string(number)},
            {"push_id", m.pushId},
            {"whereflag", m.whereflag},
            {"title", m.title},
            {"content", m.content},
            {"time", m.time},
            {"flag", k.read ? "1" : "0"}};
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

}  // namespace

PushOffline::PushOffline() { DatabaseHelper::sharePreference(); }

PushOffline::~PushOffline() = default;

std::uint64_t PushOffline::commits() { return gCommits.load(); }

double PushOffline::busyWaited() { return static_cast<double>(gBusyWaitedMs.load()) / 1000.0; }

bool PushOffline::open() {
    const std::string path = DatabaseHelper::getDBPath();
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (db_ && path == path_ && exists && st.st_dev == device_ && st.st_ino == inode_) return true;
    db_.reset();
    unread_.reset();
    try {
        db_ = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        sqlite3_busy_handler(db_->getHandle(), &onBusy, nullptr);
        sqlite3_commit_hook(db_->getHandle(), &countCommit, nullptr);
        if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("no file after opening");
        path_ = path;
        device_ = st.st_dev;
        inode_ = st.st_ino;
        return true;
    } catch (const std::exception& e) {
        report("open", e);
        db_.reset();
        return false;
    }
}

void PushOffline::insert(const std::string& pushId, const std::string& whereflag, const std::string& title,
                         const std::string& content, const std::string& time) {
    insertAll({Message{pushId, whereflag, title, content, time}});
}

std::size_t PushOffline::insertAll(const std::vector<Message>& messages) {
    if (messages.empty()) return 0;
    Backlog& b = backlog();
    const std::string phone = loginPhone();
    for (const Message& m : messages) b.add(Kept{m, phone});
    // While the store waits to be tried again, the timer tries it, and while
    // a slice waits its turn, that slice goes on: a burst into a store that
    // cannot write waits no longer on each message, and a backlog going in
    // keeps its order.
    std::vector<std::string> ids;
    const std::size_t stored = b.retryScheduled() || b.slicePosted ? 0 : flushKept(&ids);
    b.checkBound();
    os::NotificationCenter::defaultCenter().postNotification(
        kInsertedNotification, ids.empty() ? nlohmann::json() : nlohmann::json{{"stored", std::move(ids)}});
    return stored;
}

std::size_t PushOffline::flushKept(std::vector<std::string>* storedIds) {
    Backlog& b = backlog();
    if (!b.anyToStore()) return 0;
    std::vector<std::uint64_t> stored;  // numbers of the kept messages stored, in order
    bool blocked = true;  // the store took no write
    if (open()) {
        sqlite3* db = db_->getHandle();
        try {
            db_->exec("begin immediate");  // the write lock first, waited for briefly
            blocked = false;
            SQLite::Statement st(*db_, kInsertSql);
            const double start = b.now();
            for (auto& [number, k] : b.messages) {
                if (k.refused) continue;
                // A slice at a time: the rest goes in the next turns.
                if (b.now() - start >= kSliceSeconds && stored.size() >= kSliceMinMessages) break;
                st.bind(1, k.message.pushId);
                st.bind(2, k.phone);
                st.bind(3, k.message.whereflag);
                st.bind(4, k.message.title);
                st.bind(5, k.message.content);
                st.bind(6, k.message.time);
                st.bind(7, k.read ? "1" : "0");
                const int rc = st.tryExecuteStep();
                const int reset = st.tryReset();
                if (rc == SQLITE_DONE) {
                    stored.push_back(number);
                } else if (refusesTheMessage(reset)) {
                    std::fprintf(stderr, "push store insert: %s (kept in memory)\n", sqlite3_errmsg(db));
                    k.refused = true;
                    ++b.refused;
                } else {
                    std::fprintf(stderr, "push store insert: %s (kept in memory, tried again)\n",
                                 sqlite3_errmsg(db));
                    blocked = true;
                    break;  // the store cannot write: what follows waits its turn
                }
            }
            // A failure may have ended the transaction itself; otherwise what
            // went in is committed.
            if (sqlite3_get_autocommit(db)) {
                stored.clear();
                blocked = true;
            } else if (db_->tryExec("commit") != SQLITE_OK) {
                std::fprintf(stderr, "push store commit: %s (kept in memory, tried again)\n", sqlite3_errmsg(db));
                db_->tryExec("rollback");
                stored.clear();
                blocked = true;
            }
        } catch (const std::exception& e) {
            report("insert", e);
            if (!sqlite3_get_autocommit(db)) db_->tryExec("rollback");
            stored.clear();
            blocked = true;
        }
    }
    if (!stored.empty()) {
        std::size_t unread = 0;
        const std::string phone = unread_ ? unread_->phone : std::string();
        for (std::uint64_t number : stored) {
            auto it = b.messages.find(number);
            if (it == b.messages.end()) continue;
            if (it->second.phone == phone && !it->second.read) ++unread;
            if (storedIds) storedIds->push_back(kKeptIdPrefix + std::to_string(number));
            b.remove(it);
        }
        if (unread_) unread_->count += static_cast<int>(unread);
    }
    if (!b.anyToStore()) {
        if (b.retryScheduled()) os::RunLoop::main().cancel(b.retry);
        b.retry = 0;
        b.delay = kRetrySeconds;
    } else if (blocked || stored.empty()) {
        scheduleRetry();
    } else {
        // The store takes writes: the next slice in the next turn.
        if (b.retryScheduled()) os::RunLoop::main().cancel(b.retry);
        b.retry = 0;
        b.delay = kRetrySeconds;
        scheduleSlice();
    }
    b.checkBound();
    return stored.size();
}

void PushOffline::scheduleSlice() {
    Backlog& b = backlog();
    if (b.slicePosted) return;
    b.slicePosted = true;
    std::weak_ptr<int> alive = b.generation;
    os::RunLoop::main().post([alive] {
        if (alive.expired()) return;
        backlog().slicePosted = false;
        storeKept();
    });
}

void PushOffline::announceStored(const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    os::NotificationCenter::defaultCenter().postNotification(kInsertedNotification, {{"stored", ids}});
}

void PushOffline::scheduleRetry() {
    Backlog& b = backlog();
    if (b.retryScheduled()) return;
    const double delay = b.delay;
    b.delay = std::min(b.delay * 2, kRetryMaxSeconds);
    b.retry = os::RunLoop::main().after(delay, [] {
        backlog().retry = 0;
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
    Backlog& b = backlog();
    if (b.retryScheduled()) os::RunLoop::main().cancel(b.retry);
    b.retry = 0;
    b.generation = std::make_shared<int>(0);  // a slice posted before goes with the loop
    b.slicePosted = false;
    const double deadline = steadySeconds() + std::max(0.0, seconds);
    {
        PushOffline store;
        do {
            const std::size_t before = b.messages.size();
            store.flushKept();
            if (b.messages.size() != before) continue;
            if (steadySeconds() >= deadline) break;
            sqlite3_sleep(10);  // a full disk fails at once: not a busy loop
        } while (b.anyToStore());
    }
    if (b.retryScheduled()) os::RunLoop::main().cancel(b.retry);
    b.retry = 0;
    b.generation = std::make_shared<int>(0);
    b.slicePosted = false;
    const std::size_t lost = b.messages.size();
    if (lost) {
        std::fprintf(stderr, "push store: %zu messages could not be stored before the app ended and are lost:\n",
                     lost);
        for (const auto& [number, k] : b.messages) {
            const Message& m = k.message;
            std::fprintf(stderr, "push store: lost %s message %s (%s) at %s for %s: %s%s\n",
                         m.whereflag.c_str(), m.pushId.c_str(), m.title.c_str(), m.time.c_str(), k.phone.c_str(),
                         m.content.c_str(), k.refused ? " (refused by the store)" : "");
        }
    }
    resetKept();
    return lost;
}

std::size_t PushOffline::keptCount() { return backlog().messages.size(); }

std::size_t PushOffline::keptBytes() { return backlog().bytes; }

bool PushOffline::keptFull() { return backlog().full; }

void PushOffline::setSliceClock(std::function<double()> clock) { backlog().clock = std::move(clock); }

std::uint64_t PushOffline::lastKeptNumber() { return backlog().next - 1; }

std::uint64_t PushOffline::keptNumber(const std::string& id) {
    const std::string prefix = kKeptIdPrefix;
    if (id.size() <= prefix.size() || id.size() > prefix.size() + 19 || id.compare(0, prefix.size(), prefix) != 0)
        return 0;
    std::uint64_t n = 0;
    for (std::size_t i = prefix.size(); i < id.size(); ++i) {
        if (id[i] < '0' || id[i] > '9') return 0;
        n = n * 10 + static_cast<std::uint64_t>(id[i] - '0');
    }
    return n;
}

void PushOffline::resetKept() {
    Backlog& b = backlog();
    if (b.retryScheduled()) os::RunLoop::main().cancel(b.retry);
    b = Backlog{};
}

void PushOffline::postChanged(const std::string& id, bool deleted) {
    os::NotificationCenter::defaultCenter().postNotification(kChangedNotification, {{"id", id}, {"deleted", deleted}});
}

void PushOffline::deleteById(const std::string& id) {
    if (isKeptId(id)) {
        Backlog& b = backlog();
        auto it = b.messages.find(keptNumber(id));
        if (it != b.messages.end()) {
            b.remove(it);
            b.checkBound();
            postChanged(id, true);
        }
        return;
    }
    if (!open()) return;
    changed();
    try {
        SQLite::Statement st(*db_, "delete from PUSH where id=?");
        st.bind(1, id);
        st.exec();
        postChanged(id, true);
    } catch (const std::exception& e) {
        report("delete", e);
    }
}

void PushOffline::update(const std::string& id) {
    if (isKeptId(id)) {
        if (Kept* k = backlog().find(id)) {
            backlog().markRead(*k);
            postChanged(id, false);
        }
        return;
    }
    if (!open()) return;
    changed();
    try {
        SQLite::Statement st(*db_, "update PUSH set flag=? where id=?");
        st.bind(1, "1");
        st.bind(2, id);
        st.exec();
        postChanged(id, false);
    } catch (const std::exception& e) {
        report("update", e);
    }
}

std::vector<PushOffline::Record> PushOffline::select(const char* sql, long long value) {
    std::vector<Record> out;
    if (!open()) return out;
    try {
        SQLite::Statement st(*db_, sql);
        st.bind(1, loginPhone());
        st.bind(2, static_cast<int64_t>(value));
        static const char* const keys[] = {"id", "push_id", "whereflag", "title", "content", "time", "flag"};
        while (st.executeStep()) {
            Record r;
            for (const char* k : keys) {
                SQLite::Column c = st.getColumn(k);
                r[k] = c.isNull() ? std::string() : c.getString();
            }
            out.push_back(std::move(r));
        }
    } catch (const std::exception& e) {
        report("select", e);
        out.clear();
    }
    return out;
}

std::vector<PushOffline::Record> PushOffline::selectOffset(int offset) {
    return select(kPageSql, offset < 0 ? 0 : offset);
}

std::vector<PushOffline::Record> PushOffline::selectNewer(long long id) { return select(kNewerSql, id); }

std::vector<PushOffline::Record> PushOffline::selectOlder(long long id) { return select(kOlderSql, id); }

std::vector<PushOffline::Record> PushOffline::selectKept() { return selectKeptNewer(0); }

std::vector<PushOffline::Record> PushOffline::selectKeptNewer(std::uint64_t number) {
    const std::string phone = loginPhone();
    std::vector<Record> out;
    const auto& messages = backlog().messages;
    for (auto it = messages.rbegin(); it != messages.rend() && it->first > number; ++it)
        if (it->second.phone == phone) out.push_back(recordOf(it->first, it->second));
    return out;
}

int PushOffline::selectAllUnRead() {
    if (!open()) return 0;
    const std::string phone = loginPhone();
    try {
        // Changes committed by other connections since the count was taken
        // show as a new data_version; this store's own are counted as made.
        long long version = db_->execAndGet("pragma data_version").getInt64();
        if (unread_ && unread_->phone == phone && unread_->version == version) return unread_->count;
        SQLite::Statement st(*db_, kUnreadSql);
        st.bind(1, phone);
        int count = 0;
        while (st.executeStep()) count = st.getColumn(0).getInt();
        unread_ = Unread{phone, version, count};
        return count;
    } catch (const std::exception& e) {
        report("count", e);
        // Not readable now (another connection holds it): the count as last read stands.
        if (unread_ && unread_->phone == phone) return unread_->count;
        unread_.reset();
        return 0;
    }
}

int PushOffline::unreadCount() {
    const auto& unread = backlog().unread;
    auto it = unread.find(loginPhone());
    return selectAllUnRead() + (it == unread.end() ? 0 : it->second);
}

void PushOffline::deleteAll() {
    if (!open()) return;
    changed();
    try {
        db_->exec("delete from PUSH");
    } catch (const std::exception& e) {
        report("delete all", e);
    }
}
