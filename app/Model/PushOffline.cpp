#include "Model/PushOffline.h"

#include <cstdio>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Model/DatabaseHelper.h"
#include "os/NotificationCenter.h"
#include "os/UserDefaults.h"

namespace {

std::string loginPhone() { return os::UserDefaults::standard().stringForKey("login_phone"); }

void report(const char* what, const std::exception& e) { std::fprintf(stderr, "push store %s: %s\n", what, e.what()); }

}  // namespace

PushOffline::PushOffline() { DatabaseHelper::sharePreference(); }

PushOffline::~PushOffline() = default;

bool PushOffline::open() {
    try {
        db_ = std::make_unique<SQLite::Database>(DatabaseHelper::getDBPath(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        return true;
    } catch (const std::exception& e) {
        report("open", e);
        db_.reset();
        return false;
    }
}

void PushOffline::close() { db_.reset(); }

void PushOffline::insert(const std::string& pushId, const std::string& whereflag, const std::string& title,
                         const std::string& content, const std::string& time) {
    if (!open()) return;
    bool stored = false;
    try {
        SQLite::Statement st(*db_,
                             "insert into PUSH(push_id, push_phone, whereflag, title, content, time, flag) "
                             "values(?, ?, ?, ?, ?, ?, ?)");
        st.bind(1, pushId);
        st.bind(2, loginPhone());
        st.bind(3, whereflag);
        st.bind(4, title);
        st.bind(5, content);
        st.bind(6, time);
        st.bind(7, "0");
        st.exec();
        stored = true;
    } catch (const std::exception& e) {
        report("insert", e);
    }
    close();
    if (stored) os::NotificationCenter::defaultCenter().postNotification(kInsertedNotification);
}

void PushOffline::deleteById(const std::string& id) {
    if (!open()) return;
    try {
        SQLite::Statement st(*db_, "delete from PUSH where id=?");
        st.bind(1, id);
        st.exec();
    } catch (const std::exception& e) {
        report("delete", e);
    }
    close();
}

void PushOffline::update(const std::string& id) {
    if (!open()) return;
    try {
        SQLite::Statement st(*db_, "update PUSH set flag=? where id=?");
        st.bind(1, "1");
        st.bind(2, id);
        st.exec();
    } catch (const std::exception& e) {
        report("update", e);
    }
    close();
}

std::vector<PushOffline::Record> PushOffline::selectOffset(int offset) {
    std::vector<Record> out;
    if (offset < 0) offset = 0;
    if (!open()) return out;
    try {
        SQLite::Statement st(*db_, "select * from PUSH where push_phone=? order by id desc limit 20 offset ?");
        st.bind(1, loginPhone());
        st.bind(2, offset);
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
    close();
    return out;
}

int PushOffline::selectAllUnRead() {
    int count = 0;
    if (!open()) return 0;
    try {
        SQLite::Statement st(*db_, "select count(id) from PUSH where flag=0 and push_phone=?");
        st.bind(1, loginPhone());
        while (st.executeStep()) count = st.getColumn(0).getInt();
    } catch (const std::exception& e) {
        report("count", e);
        count = 0;
    }
    close();
    return count;
}

void PushOffline::deleteAll() {
    if (!open()) return;
    try {
        db_->exec("delete from PUSH");
    } catch (const std::exception& e) {
        report("delete all", e);
    }
    close();
}
