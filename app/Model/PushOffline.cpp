#include "Model/PushOffline.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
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
    std::uint64_t number;
    bool read = false;
    bool refused = false;  // the store refused it for what it holds: not tried again
};

// The kept messages of the process, oldest first, and the timer that tries
// the store again (main thread).
struct Backlog {
    std::deque<Kept> messages;
    std::uint64_t next = 1;
    os::RunLoop::TimerId retry = 0;
    double delay = PushOffline::kRetrySeconds;

    bool retryScheduled() const { return retry && os::RunLoop::main().isScheduled(retry); }
    bool anyToStore() const {
        return std::any_of(messages.begin(), messages.end(), [](const Kept& k) { return !k.refused; });
    }
    Kept* find(const std::string& id) {
        const std::string prefix = PushOffline::kKeptIdPrefix;
        if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0) return nullptr;
        const std::string digits = id.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) return nullptr;
        for (Kept& k : messages)
            if (std::to_string(k.number) == digits) return &k;
        return nullptr;
    }
};
Backlog& backlog() {
    static Backlog b;
    return b;
}

bool isKeptId(const std::string& id) {
    const std::string prefix = PushOffline::kKeptIdPrefix;
    return id.compare(0, prefix.size(), prefix) == 0;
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
    for (const Message& m : messages) b.messages.push_back(Kept{m, phone, b.next++});
    // While the store waits to be tried again, the timer tries it: a burst
    // into a store that cannot write waits no longer on each message.
    const std::size_t stored = b.retryScheduled() ? 0 : flushKept();
    os::NotificationCenter::defaultCenter().postNotification(kInsertedNotification);
    return stored;
}

std::size_t PushOffline::flushKept() {
    Backlog& b = backlog();
    if (!b.anyToStore()) return 0;
    std::vector<std::uint64_t> stored;  // numbers of the kept messages stored
    if (open()) {
        sqlite3* db = db_->getHandle();
        try {
            db_->exec("begin immediate");  // the write lock first, waited for briefly
            SQLite::Statement st(*db_, kInsertSql);
            for (Kept& k : b.messages) {
                if (k.refused) continue;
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
                    stored.push_back(k.number);
                } else if (refusesTheMessage(reset)) {
                    std::fprintf(stderr, "push store insert: %s (kept in memory)\n", sqlite3_errmsg(db));
                    k.refused = true;
                } else {
                    std::fprintf(stderr, "push store insert: %s (kept in memory, tried again)\n",
                                 sqlite3_errmsg(db));
                    break;  // the store cannot write: what follows waits its turn
                }
            }
            // A failure may have ended the transaction itself; otherwise what
            // went in is committed.
            if (sqlite3_get_autocommit(db)) {
                stored.clear();
            } else if (db_->tryExec("commit") != SQLITE_OK) {
                std::fprintf(stderr, "push store commit: %s (kept in memory, tried again)\n", sqlite3_errmsg(db));
                db_->tryExec("rollback");
                stored.clear();
            }
        } catch (const std::exception& e) {
            report("insert", e);
            if (!sqlite3_get_autocommit(db)) db_->tryExec("rollback");
            stored.clear();
        }
    }
    if (!stored.empty()) {
        std::size_t unread = 0;
        const std::string phone = unread_ ? unread_->phone : std::string();
        std::erase_if(b.messages, [&](const Kept& k) {
            if (!std::binary_search(stored.begin(), stored.end(), k.number)) return false;
            if (k.phone == phone && !k.read) ++unread;
            return true;
        });
        if (unread_) unread_->count += static_cast<int>(unread);
    }
    if (b.anyToStore()) {
        scheduleRetry();
    } else {
        if (b.retryScheduled()) os::RunLoop::main().cancel(b.retry);
        b.retry = 0;
        b.delay = kRetrySeconds;
    }
    return stored.size();
}

void PushOffline::scheduleRetry() {
    Backlog& b = backlog();
    if (b.retryScheduled()) return;
    const double delay = b.delay;
    b.delay = std::min(b.delay * 2, kRetryMaxSeconds);
    b.retry = os::RunLoop::main().after(delay, [] {
        backlog().retry = 0;
        if (storeKept()) os::NotificationCenter::defaultCenter().postNotification(kInsertedNotification);
    });
}

std::size_t PushOffline::storeKept() {
    PushOffline store;
    return store.flushKept();
}

std::size_t PushOffline::keptCount() { return backlog().messages.size(); }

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
        if (Kept* k = b.find(id)) {
            const std::uint64_t number = k->number;
            std::erase_if(b.messages, [number](const Kept& m) { return m.number == number; });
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
            k->read = true;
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

std::vector<PushOffline::Record> PushOffline::selectKept() {
    const std::string phone = loginPhone();
    std::vector<Record> out;
    const auto& messages = backlog().messages;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->phone != phone) continue;
        const Message& m = it->message;
        out.push_back({{"id", kKeptIdPrefix + std::to_string(it->number)},
                       {"push_id", m.pushId},
                       {"whereflag", m.whereflag},
                       {"title", m.title},
                       {"content", m.content},
                       {"time", m.time},
                       {"flag", it->read ? "1" : "0"}});
    }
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
    const std::string phone = loginPhone();
    int kept = 0;
    for (const Kept& k : backlog().messages)
        if (k.phone == phone && !k.read) ++kept;
    return selectAllUnRead() + kept;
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
