#include "Model/PushOffline.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "Model/DatabaseHelper.h"
#include "Model/PushDrain.h"
#include "os/NotificationCenter.h"
#include "os/UserDefaults.h"

// The table "PUSH": its connection, reads, counts and marks; the kept
// messages' part of them the drain's backlog gives (PushDrain).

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

bool isKeptId(const std::string& id) {
    const std::string prefix = PushOffline::kKeptIdPrefix;
    return id.compare(0, prefix.size(), prefix) == 0;
}

// A stored row's id; 0 when it is not one.
long long rowOf(const std::string& id) {
    if (id.empty() || id.size() > 18) return 0;
    long long n = 0;
    for (char c : id) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

PushOffline::Record recordOf(std::uint64_t number, const AlarmBacklog::Kept& k) {
    const AlarmJournal::Alarm& a = k.alarm;
    return {{"id", PushOffline::kKeptIdPrefix + std::to_string(number)},
            {"push_id", a.pushId},
            {"whereflag", a.whereflag},
            {"title", a.title},
            {"content", a.content},
            {"time", a.time},
            {"flag", a.read ? "1" : "0"}};
}

}  // namespace


PushOffline::PushOffline() { DatabaseHelper::sharePreference(); }

PushOffline::~PushOffline() = default;

std::uint64_t PushOffline::commits() { return gCommits.load(); }

double PushOffline::busyWaited() { return static_cast<double>(gBusyWaitedMs.load()) / 1000.0; }

SQLite::Database* PushOffline::database() { return open() ? db_.get() : nullptr; }

bool PushOffline::open() {
    const std::string path = DatabaseHelper::getDBPath();
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (db_ && path == path_ && exists && st.st_dev == device_ && st.st_ino == inode_) return true;
    db_.reset();
    lastUnread_.reset();
    counts_ = false;
    try {
        db_ = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        sqlite3_busy_handler(db_->getHandle(), &onBusy, nullptr);
        sqlite3_commit_hook(db_->getHandle(), &countCommit, nullptr);
        if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("no file after opening");
        path_ = path;
        device_ = st.st_dev;
        inode_ = st.st_ino;
        // A file put in the old one's place may be of an earlier version.
        countsTried_ = std::chrono::steady_clock::now();
        counts_ = DatabaseHelper::createPushUnread(*db_) != DatabaseHelper::UnreadCounts::Missing;
        return true;
    } catch (const std::exception& e) {
        report("open", e);
        db_.reset();
        return false;
    }
}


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


void PushOffline::postChanged(const std::string& id, bool deleted) {
    os::NotificationCenter::defaultCenter().postNotification(kChangedNotification, {{"id", id}, {"deleted", deleted}});
}

void PushOffline::markStored(const std::string& id, bool deleted) {
    const long long row = rowOf(id);
    if (!row) return;
    if (open()) {
        try {
            SQLite::Statement st(*db_, deleted ? "delete from PUSH where id=?" : "update PUSH set flag='1' where id=?");
            st.bind(1, static_cast<int64_t>(row));
            st.exec();
            postChanged(id, deleted);
            return;
        } catch (const std::exception& e) {
            report(deleted ? "delete" : "update", e);
        }
    }
    // Kept with the alarms the store has not taken, and applied with them.
    PushDrain::shared().keepMark(row, deleted);
    postChanged(id, deleted);
}

void PushOffline::markKept(const std::string& id, bool deleted) {
    if (PushDrain::shared().markKept(keptNumber(id), deleted)) postChanged(id, deleted);
}

void PushOffline::deleteById(const std::string& id) {
    if (!isKeptId(id)) return markStored(id, true);
    markKept(id, true);
}

void PushOffline::update(const std::string& id) {
    if (!isKeptId(id)) return markStored(id, false);
    markKept(id, false);
}

std::vector<PushOffline::Record> PushOffline::select(const char* sql, long long value) {
    std::vector<Record> out;
    readFailed_ = !open();
    if (readFailed_) return out;
    const AlarmBacklog& b = PushDrain::shared().backlog();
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
            // As marked, before the store has taken the mark.
            if (const auto mark = b.markOn(rowOf(r["id"]))) {
                if (*mark) continue;
                r["flag"] = "1";
            }
            out.push_back(std::move(r));
        }
    } catch (const std::exception& e) {
        report("select", e);
        readFailed_ = true;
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
    for (const auto& [n, k] : PushDrain::shared().backlog().keptOf(phone, number)) out.push_back(recordOf(n, *k));
    return out;
}

int PushOffline::unreadMarked(const std::string& phone) {
    const AlarmBacklog& b = PushDrain::shared().backlog();
    if (!b.anyMarks()) return 0;
    std::string ids;
    b.forEachMark([&ids](long long row, bool) { ids += (ids.empty() ? "" : ",") + std::to_string(row); });
    SQLite::Statement st(*db_, "select count(id) from PUSH where flag=0 and push_phone=? and id in (" + ids + ")");
    st.bind(1, phone);
    return st.executeStep() ? st.getColumn(0).getInt() : 0;
}

int PushOffline::selectAllUnRead() {
    if (!open()) return 0;
    const std::string phone = loginPhone();
    try {
        if (!counts_) {
            // Made once the file takes it (not tried again on every count: it waits for the write lock).
            const auto now = std::chrono::steady_clock::now();
            if (now - countsTried_ >= std::chrono::seconds(5)) {
                countsTried_ = now;
                counts_ = DatabaseHelper::createPushUnread(*db_) != DatabaseHelper::UnreadCounts::Missing;
            }
        }
        int count = 0;
        if (counts_) {
            SQLite::Statement st(*db_, std::string("select n from ") + DatabaseHelper::kPushUnreadTable +
                                           " where phone=?");
            st.bind(1, phone);
            if (st.executeStep()) count = st.getColumn(0).getInt();
        } else {
            // No table of counts (it could not be made): the rows counted.
            SQLite::Statement st(*db_, kUnreadSql);
            st.bind(1, phone);
            while (st.executeStep()) count = st.getColumn(0).getInt();
        }
        count -= unreadMarked(phone);
        lastUnread_ = Unread{phone, count};
        return count;
    } catch (const std::exception& e) {
        report("count", e);
        // Not readable now (another connection holds it): the count as last read stands.
        if (lastUnread_ && lastUnread_->phone == phone) return lastUnread_->count;
        lastUnread_.reset();
        return 0;
    }
}

int PushOffline::unreadCount() { return selectAllUnRead() + PushDrain::shared().backlog().unreadOf(loginPhone()); }

void PushOffline::deleteAll() {
    if (!open()) return;
    try {
        db_->exec("delete from PUSH");
    } catch (const std::exception& e) {
        report("delete all", e);
    }
}


void PushOffline::insert(const std::string& pushId, const std::string& whereflag, const std::string& title,
                         const std::string& content, const std::string& time) {
    insertAll({Message{pushId, whereflag, title, content, time}});
}

std::size_t PushOffline::insertAll(const std::vector<Message>& messages) {
    if (messages.empty()) return 0;
    std::vector<std::string> ids;
    const std::size_t stored = PushDrain::shared().take(*this, messages, loginPhone(), &ids);
    os::NotificationCenter::defaultCenter().postNotification(
        kInsertedNotification, ids.empty() ? nlohmann::json() : nlohmann::json{{"stored", std::move(ids)}});
    return stored;
}

std::size_t PushOffline::storeKept() { return PushDrain::shared().storeKept(); }

std::size_t PushOffline::storeKeptAtQuit(double seconds) { return PushDrain::shared().storeKeptAtQuit(seconds); }

bool PushOffline::adoptJournal() { return PushDrain::shared().adoptJournal(); }

bool PushOffline::readingJournal() { return PushDrain::shared().backlog().scanning(); }

std::size_t PushOffline::keptCount() { return PushDrain::shared().backlog().count(); }

std::size_t PushOffline::keptAside() { return PushDrain::shared().backlog().aside(); }

std::size_t PushOffline::keptUnsaved() { return PushDrain::shared().backlog().unsaved(); }

std::size_t PushOffline::keptMarks() { return PushDrain::shared().backlog().markCount(); }

std::size_t PushOffline::asideBytes() { return PushDrain::shared().backlog().asideBytes(); }

std::size_t PushOffline::keptBytes() { return PushDrain::shared().backlog().windowBytes(); }

bool PushOffline::storeBlocked() { return PushDrain::shared().blocked(); }

bool PushOffline::keptFull() { return PushDrain::shared().full(); }

std::uint64_t PushOffline::lastKeptNumber() { return PushDrain::shared().backlog().next() - 1; }

void PushOffline::resetKept() { PushDrain::shared().reset(); }
