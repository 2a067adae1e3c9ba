#include "Model/PushOffline.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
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
};

// What a kept message holds of the heap, about.
std::size_t bytesOf(const PushOffline::Message& m, const std::string& phone) {
    return 160 + m.pushId.size() + m.whereflag.size() + m.title.size() + m.content.size() + m.time.size() +
           phone.size();
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A field of a line aside: tab, line end and backslash escaped.
void appendField(std::string& out, const std::string& field) {
    for (char c : field) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

std::string lineOf(const Kept& k) {
    const PushOffline::Message& m = k.message;
    std::string line;
    line.reserve(64 + m.title.size() + m.content.size());
    for (const std::string* f : {&k.phone, &m.pushId, &m.whereflag, &m.title, &m.content, &m.time}) {
        appendField(line, *f);
        line += '\t';
    }
    line += k.read ? "1\n" : "0\n";
    return line;
}

// A line aside (without its line end) as a message; false when it is not one.
bool keptOf(const std::string& line, Kept& k) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            fields.back() += c;
        }
    }
    if (fields.size() != 7) return false;
    k.phone = std::move(fields[0]);
    k.message = {std::move(fields[1]), std::move(fields[2]), std::move(fields[3]), std::move(fields[4]),
                 std::move(fields[5])};
    k.read = fields[6] == "1";
    return true;
}

// The messages past the bound in memory, in a file beside the database,
// appended at its end and read back from its start.
struct Aside {
    std::string path;
    std::FILE* out = nullptr;
    std::FILE* in = nullptr;
    std::size_t written = 0, read = 0;  // bytes
    std::size_t count = 0;              // messages not yet read back
    std::map<std::string, int> unread;  // of them, by phone
    std::size_t checkedAt = 0;          // `written` when the free disk was last looked at
    bool diskLow = false;

    bool empty() const { return count == 0; }
    std::size_t pending() const { return written - read; }
    // Room again for the app to read its link.
    bool roomy(std::size_t limit) const { return !diskLow && pending() <= limit / 2 && written <= limit; }
    void close() {
        if (out) std::fclose(out);
        if (in) std::fclose(in);
        out = in = nullptr;
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
        path.clear();
        written = read = count = checkedAt = 0;
        unread.clear();
        diskLow = false;
    }
    // Appends the message; false when the bound, the disk or an error does not let it.
    bool put(const Kept& k, std::size_t limit) {
        const std::string line = lineOf(k);
        // What waits in it, and the file itself (read from its start, it
        // goes only once all is read back).
        if (pending() + line.size() > limit || written + line.size() > limit + limit / 2) return false;
        if (!out) {
            path = std::filesystem::path(DatabaseHelper::getDBPath()).parent_path() / PushOffline::kAsideFileName;
            out = std::fopen(path.c_str(), "w+b");
            if (!out) {
                std::fprintf(stderr, "push store: cannot keep messages aside in %s\n", path.c_str());
                path.clear();
                return false;
            }
        }
        if (written - checkedAt >= 4 * 1024 * 1024 || written == 0) {
            checkedAt = written;
            struct statvfs vfs {};
            diskLow = ::statvfs(path.c_str(), &vfs) == 0 &&
                      static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < PushOffline::kMinFreeDiskBytes;
        }
        if (diskLow) return false;
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
            std::clearerr(out);
            return false;
        }
        written += line.size();
        ++count;
        if (!k.read) ++unread[k.phone];
        return true;
    }
    // A file left by a process that ended without storing it (killed): its
    // messages are kept again, after those kept now. Returns how many.
    std::size_t adopt(const std::string& file) {
        if (out || count) return 0;
        std::FILE* f = std::fopen(file.c_str(), "r+b");
        if (!f) return 0;
        char* got = nullptr;
        std::size_t capacity = 0, lines = 0, bytes = 0;
        ssize_t n;
        Kept k;
        while ((n = ::getline(&got, &capacity, f)) > 0) {
            if (got[n - 1] != '\n') break;  // a line cut short as the process ended
            std::string line(got, static_cast<std::size_t>(n - 1));
            if (keptOf(line, k) && !k.read) ++unread[k.phone];
            bytes += static_cast<std::size_t>(n);
            ++lines;
        }
        std::free(got);
        // What follows the last whole line goes; new lines come after it.
        if (::ftruncate(::fileno(f), static_cast<off_t>(bytes)) != 0 || std::fseek(f, 0, SEEK_END) != 0 || !lines) {
            std::fclose(f);
            unread.clear();
            if (!lines) std::remove(file.c_str());
            return 0;
        }
        out = f;
        path = file;
        written = bytes;
        count = lines;
        return lines;
    }
    // The oldest message aside; false when there is none (or it cannot be read).
    bool take(Kept& k) {
        if (count == 0 || !out) return false;
        if (!in) {
            std::fflush(out);
            in = std::fopen(path.c_str(), "rb");
            if (!in) return false;
        }
        std::fflush(out);
        char* got = nullptr;
        std::size_t capacity = 0;
        const ssize_t n = ::getline(&got, &capacity, in);
        std::string line = n > 0 ? std::string(got, static_cast<std::size_t>(n)) : std::string();
        std::free(got);
        if (n <= 0 || line.back() != '\n') {
            // Not yet written whole (it is flushed above): read again later.
            if (n > 0) std::fseek(in, -static_cast<long>(n), SEEK_CUR);
            std::clearerr(in);
            return false;
        }
        line.pop_back();
        read += line.size() + 1;
        --count;
        const bool ok = keptOf(line, k);
        if (ok && !k.read) {
            auto u = unread.find(k.phone);
            if (u != unread.end() && --u->second == 0) unread.erase(u);
        }
        if (count == 0) close();  // all read back: the file goes
        if (!ok) std::fprintf(stderr, "push store: a line aside could not be read back: %s\n", line.c_str());
        return ok;
    }
};

// Messages read back from the file aside at most in one slice.
constexpr std::size_t kRefillMessages = 1024;

// The kept messages of the process by number (oldest first), what they
// count, the file aside, and the timers that try the store again (main
// thread).
struct Backlog {
    std::map<std::uint64_t, Kept> messages;
    std::size_t bytes = 0;
    std::map<std::string, int> unread;  // kept unread messages by phone
    std::uint64_t next = 1;
    Aside aside;
    std::size_t asideLimit = PushOffline::kMaxAsideBytes;
    // Past both bounds: what the app had taken before its link waited, after those aside.
    std::deque<Kept> tail;
    std::map<std::string, int> tailUnread;
    bool full = false;
    bool blocked = false;  // the store's last write failed
    bool toldBlocked = false, toldFull = false;  // what kBacklogNotification last said
    os::RunLoop::TimerId retry = 0;
    bool slicePosted = false;
    std::shared_ptr<int> generation = std::make_shared<int>(0);  // a posted slice of an earlier list does nothing
    double delay = PushOffline::kRetrySeconds;
    std::function<double()> clock;

    bool retryScheduled() const { return retry && os::RunLoop::main().isScheduled(retry); }
    bool anyToStore() const { return !messages.empty() || !aside.empty() || !tail.empty(); }
    std::size_t count() const { return messages.size() + aside.count + tail.size(); }
    bool memoryFull() const {
        return messages.size() >= PushOffline::kMaxKeptMessages || bytes >= PushOffline::kMaxKeptBytes;
    }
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
    // A newcomer: in memory, or aside once memory is at its bound (and
    // while any is aside, so that order holds); in memory past both bounds
    // (the app takes no more then: only what it took already comes).
    void take(Kept k) {
        if (tail.empty() && !memoryFull() && aside.empty()) return add(std::move(k));
        if (tail.empty() && aside.put(k, asideLimit)) return;
        full = true;
        if (!k.read) ++tailUnread[k.phone];
        tail.push_back(std::move(k));
    }
    // Messages aside come back into memory, in order, while it has room
    // (a few at a time: a slice's turn stays short); those past both bounds
    // follow them.
    void refill() {
        std::size_t moved = 0;
        Kept k;
        while (!aside.empty() && !memoryFull() && moved < kRefillMessages) {
            if (aside.take(k)) add(std::move(k));
            ++moved;
        }
        while (!tail.empty()) {
            Kept& next = tail.front();
            if (aside.empty() && !memoryFull()) {
                if (!next.read) unmark(tailUnread, next.phone);
                add(std::move(next));
            } else if (aside.put(next, asideLimit)) {
                if (!next.read) unmark(tailUnread, next.phone);
            } else {
                break;
            }
            tail.pop_front();
        }
    }
    static void unmark(std::map<std::string, int>& unread, const std::string& phone) {
        auto u = unread.find(phone);
        if (u != unread.end() && --u->second == 0) unread.erase(u);
    }
    // The message leaves the list; returns the next.
    std::map<std::uint64_t, Kept>::iterator remove(std::map<std::uint64_t, Kept>::iterator it) {
        const Kept& k = it->second;
        bytes -= k.bytes;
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
    int unreadOf(const std::string& phone) const {
        int n = 0;
        for (const auto* map : {&unread, &aside.unread, &tailUnread})
            if (auto it = map->find(phone); it != map->end()) n += it->second;
        return n;
    }
    // Full once the file aside cannot take more, room again once it is
    // down to half; blocked only while something is kept. Says so when
    // either changes.
    void checkBound() {
        if (full && tail.empty() && aside.roomy(asideLimit)) full = false;
        if (!anyToStore()) blocked = full = false;
        if (toldBlocked == blocked && toldFull == full) return;
        if (full != toldFull)
            std::fprintf(stderr,
                         full ? "push store: %zu messages kept (%zu aside); no more taken until the store takes "
                                "writes\n"
                              : "push store: %zu messages kept (%zu aside); taking messages again\n",
                         count(), aside.count);
        toldBlocked = blocked;
        toldFull = full;
        os::NotificationCenter::defaultCenter().postNotification(PushOffline::kBacklogNotification,
                                                                {{"full", full}, {"blocked", blocked}});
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
    for (const Message& m : messages) b.take(Kept{m, phone});
    if (b.aside.out) std::fflush(b.aside.out);  // on disk, should the process be killed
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

namespace {

// The log line that names a message the app could not store.
void nameMessage(const char* what, const Kept& k, const std::string& why = std::string()) {
    const PushOffline::Message& m = k.message;
    std::fprintf(stderr, "push store: %s %s message %s (%s) at %s for %s: %s%s%s\n", what, m.whereflag.c_str(),
                 m.pushId.c_str(), m.title.c_str(), m.time.c_str(), k.phone.c_str(), m.content.c_str(),
                 why.empty() ? "" : " — ", why.c_str());
}

}  // namespace

std::size_t PushOffline::flushKept(std::vector<std::string>* storedIds) {
    Backlog& b = backlog();
    b.refill();
    if (!b.anyToStore()) {
        b.checkBound();
        return 0;
    }
    std::vector<std::uint64_t> stored;   // numbers of the kept messages stored, in order
    std::vector<std::uint64_t> refused;  // and of those the store refuses for what they hold
    bool blocked = true;  // the store took no write
    if (open()) {
        sqlite3* db = db_->getHandle();
        try {
            db_->exec("begin immediate");  // the write lock first, waited for briefly
            blocked = false;
            SQLite::Statement st(*db_, kInsertSql);
            const double start = b.now();
            for (auto& [number, k] : b.messages) {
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
                    // Never storable: named once, and it leaves the list.
                    nameMessage("refused", k, std::string(sqlite3_errmsg(db)) + " (not stored)");
                    refused.push_back(number);
                } else {
                    std::fprintf(stderr, "push store insert: %s (kept, tried again)\n", sqlite3_errmsg(db));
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
                std::fprintf(stderr, "push store commit: %s (kept, tried again)\n", sqlite3_errmsg(db));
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
    // Refused ones leave the inbox's kept rows as stored ones do.
    for (std::uint64_t number : refused) {
        auto it = b.messages.find(number);
        if (it == b.messages.end()) continue;
        if (storedIds) storedIds->push_back(kKeptIdPrefix + std::to_string(number));
        b.remove(it);
    }
    b.blocked = blocked;
    const bool wrote = !stored.empty() || !refused.empty();
    if (!b.anyToStore()) {
        if (b.retryScheduled()) os::RunLoop::main().cancel(b.retry);
        b.retry = 0;
        b.delay = kRetrySeconds;
    } else if (blocked || !wrote) {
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
            const std::size_t before = b.count();
            store.flushKept();
            if (b.count() != before) continue;
            if (steadySeconds() >= deadline) break;
            sqlite3_sleep(10);  // a full disk fails at once: not a busy loop
        } while (b.anyToStore());
    }
    if (b.retryScheduled()) os::RunLoop::main().cancel(b.retry);
    b.retry = 0;
    b.generation = std::make_shared<int>(0);
    b.slicePosted = false;
    const std::size_t lost = b.count();
    if (lost) {
        std::fprintf(stderr, "push store: %zu messages could not be stored before the app ended and are lost:\n",
                     lost);
        for (const auto& [number, k] : b.messages) nameMessage("lost", k);
        Kept k;
        while (!b.aside.empty())
            if (b.aside.take(k)) nameMessage("lost", k);
        for (const Kept& t : b.tail) nameMessage("lost", t);
    }
    resetKept();
    return lost;
}

std::size_t PushOffline::keptCount() { return backlog().count(); }

std::size_t PushOffline::keptAside() { return backlog().aside.count; }

std::size_t PushOffline::keepLeftAside() {
    Backlog& b = backlog();
    if (!b.aside.empty()) return 0;
    const std::string file =
        (std::filesystem::path(DatabaseHelper::getDBPath()).parent_path() / kAsideFileName).string();
    const std::size_t n = b.aside.adopt(file);
    if (n == 0) return 0;
    std::fprintf(stderr, "push store: %zu messages kept aside by an earlier run go into the store\n", n);
    storeKept();
    b.checkBound();
    return n;
}

std::size_t PushOffline::asideBytes() { return backlog().aside.pending(); }

bool PushOffline::storeBlocked() { return backlog().blocked; }

void PushOffline::setAsideLimit(std::size_t bytes) { backlog().asideLimit = bytes ? bytes : kMaxAsideBytes; }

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
    b.aside.close();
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
    return selectAllUnRead() + backlog().unreadOf(loginPhone());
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
