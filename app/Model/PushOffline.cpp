#include "Model/PushOffline.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "Model/DatabaseHelper.h"
#include "os/NotificationCenter.h"
#include "os/UserDefaults.h"

namespace {

std::string loginPhone() { return os::UserDefaults::standard().stringForKey("login_phone"); }

void report(const char* what, const std::exception& e) { std::fprintf(stderr, "push store %s: %s\n", what, e.what()); }

std::atomic<std::uint64_t> gCommits{0};

int countCommit(void*) {
    ++gCommits;
    return 0;  // let it commit
}

const char* const kInsertSql =
    "insert into PUSH(push_id, push_phone, whereflag, title, content, time, flag) values(?, ?, ?, ?, ?, ?, ?)";

void bindMessage(SQLite::Statement& st, const PushOffline::Message& m, const std::string& phone) {
    st.bind(1, m.pushId);
    st.bind(2, phone);
    st.bind(3, m.whereflag);
    st.bind(4, m.title);
    st.bind(5, m.content);
    st.bind(6, m.time);
    st.bind(7, "0");
}

}  // namespace

PushOffline::PushOffline() { DatabaseHelper::sharePreference(); }

PushOffline::~PushOffline() = default;

std::uint64_t PushOffline::commits() { return gCommits.load(); }

bool PushOffline::open() {
    const std::string path = DatabaseHelper::getDBPath();
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (db_ && path == path_ && exists && st.st_dev == device_ && st.st_ino == inode_) return true;
    db_.reset();
    unread_.reset();
    try {
        db_ = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db_->setBusyTimeout(2000);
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
    if (messages.empty() || !open()) return 0;
    const std::string phone = loginPhone();
    std::size_t stored = 0;
    bool prepared = false;  // the table is there to take them
    try {
        SQLite::Statement st(*db_, kInsertSql);
        prepared = true;
        if (messages.size() == 1) {
            bindMessage(st, messages[0], phone);
            st.exec();
            stored = 1;
        } else {
            SQLite::Transaction tx(*db_);
            for (const Message& m : messages) {
                bindMessage(st, m, phone);
                st.exec();
                st.reset();
            }
            tx.commit();
            stored = messages.size();
        }
    } catch (const std::exception& e) {
        report("insert", e);
    }
    if (!stored && prepared && messages.size() > 1) {
        // Each on its own: what can be stored is.
        for (const Message& m : messages) {
            try {
                SQLite::Statement st(*db_, kInsertSql);
                bindMessage(st, m, phone);
                st.exec();
                ++stored;
            } catch (const std::exception& e) {
                report("insert", e);
            }
        }
        changed();
    }
    if (unread_ && unread_->phone == phone) unread_->count += static_cast<int>(stored);
    if (stored) os::NotificationCenter::defaultCenter().postNotification(kInsertedNotification);
    return stored;
}

void PushOffline::deleteById(const std::string& id) {
    if (!open()) return;
    changed();
    try {
        SQLite::Statement st(*db_, "delete from PUSH where id=?");
        st.bind(1, id);
        st.exec();
    } catch (const std::exception& e) {
        report("delete", e);
    }
}

void PushOffline::update(const std::string& id) {
    if (!open()) return;
    changed();
    try {
        SQLite::Statement st(*db_, "update PUSH set flag=? where id=?");
        st.bind(1, "1");
        st.bind(2, id);
        st.exec();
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
        unread_.reset();
        return 0;
    }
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
