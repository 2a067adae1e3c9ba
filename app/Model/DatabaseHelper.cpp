/*
 * Brings the SQLite file at getDBPath() to the schema the rest of the program expects, whether the
 * file is new or from an older build. sharePreference() leads to createDbIfNeed(), which opens one
 * short-lived connection and passes it to the three createTB methods; each looks at what the file
 * already holds and adds or converts only what is lacking. The tables of "PUSH" go in a fixed
 * order: table, indexes, then the unread counts with their triggers. Failures go to stderr and are
 * not thrown to the caller.
 */
#include "Model/DatabaseHelper.h"

#include <cstdio>

#include <SQLiteCpp/SQLiteCpp.h>

#include "os/AppHome.h"

const char* const DatabaseHelper::kSuperiseTable = "superise";
const char* const DatabaseHelper::kPushTable = "PUSH";
const char* const DatabaseHelper::kSuperiseUploadTable = "superise_upload";
const char* const DatabaseHelper::kPushUnreadTable = "PUSH_UNREAD";
const std::pair<const char*, const char*> DatabaseHelper::kPushIndexes[2] = {
    {"PUSH_phone_id", "push_phone, id"}, {"PUSH_phone_flag", "push_phone, flag"}};
// Paired by position with kSuperiseWidths: index 28, ImageUrl, takes width 3000. A column added,
// removed or moved here needs the same change there, and in the count of 34 that the loops use.
const char* const DatabaseHelper::kSuperiseColumns[34] = {
    "TaskId",       "TaskTime",      "Lasttime",  "WorkContent", "Content",   "CheckType",
    "Community",    "UnitType",      "NetworkingUnits", "UnitAddress", "InspectionResults", "UnitId",
    "CheckContact", "CheckTime",     "Networkunit", "Dangchang", "Qixian2",   "Zhongda",
    "Fucha",        "Yijian",        "Chufa",     "EditText_num", "EditText_time", "Chuli",
    "Qita",         "UserName",      "Longitude", "Latitude",    "ImageUrl",  "ImageDescription",
    "Imagetime",    "LxImageUrl",    "Status",    "IDcode"};

namespace {
// Declared widths of the "superise" columns, in order.
const int kSuperiseWidths[34] = {50, 50, 50, 1000, 2000, 50, 50, 50, 50, 50, 20, 20, 200, 50, 50, 50, 50,
                                 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 3000, 2000, 2000, 3000, 20, 50};
}  // namespace

DatabaseHelper::DatabaseHelper() { createDbIfNeed(); }

DatabaseHelper& DatabaseHelper::sharePreference() {
    static DatabaseHelper helper;  // made once, under the static's own lock
    // Asked on each call, not just the first: it returns at once while the path is the one already
    // done, and does the work again when the documents directory has changed or an earlier attempt
    // could not open the file.
    helper.createDbIfNeed();
    return helper;
}

std::string DatabaseHelper::getDBPath() { return os::AppHome::documents() + "/cityinfo.sqlite"; }

void DatabaseHelper::createDbIfNeed() {
    // Held for the whole creation. The mutex is not recursive, so the createTB methods called
    // below must not come back into createDbIfNeed().
    std::lock_guard lock(mu_);
    std::string path = getDBPath();
    if (createdFor_ == path) return;
    creations_ = 0;
    try {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        createTBSuperise(db);
        createTBSuperiseUpload(db);
        createTBPush(db);
        // Set last, so an exception that gets this far leaves the old value and the next call
        // tries again.
        createdFor_ = path;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "database %s: %s\n", path.c_str(), e.what());
    }
}

// Used for a new table and for the migration's copy, so both end with the same columns and key:
// "create table superise(TaskId varchar(50), ..., IDcode varchar(50), PRIMARY KEY(TaskId,
// UserName))".
std::string DatabaseHelper::superiseTableSql(const std::string& name) {
    std::string sql = "create table " + name + "(";
    for (int i = 0; i < 34; ++i) {
        if (i) sql += ", ";
        sql += kSuperiseColumns[i];
        sql += " varchar(" + std::to_string(kSuperiseWidths[i]) + ")";
    }
    // One task may be assigned to several accounts on one device.
    sql += ", PRIMARY KEY(TaskId, UserName))";
    return sql;
}

void DatabaseHelper::createTBSuperise(SQLite::Database& db) {
    if (db.tableExists(kSuperiseTable)) {
        migrateSuperiseKey(db);
        return;
    }
    ++creations_;
    try {
        db.exec(superiseTableSql(kSuperiseTable));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "create %s: %s\n", kSuperiseTable, e.what());
    }
}

bool DatabaseHelper::migrateSuperiseKey(SQLite::Database& db) {
    try {
        int keys = 0;
        bool userKey = false;
        SQLite::Statement info(db, std::string("pragma table_info(") + kSuperiseTable + ")");
        while (info.executeStep()) {
            // In table_info, field 5 is the column's place in the primary key, counted from 1, or
            // 0 when it is not part of it; field 1 is the column's name.
            if (info.getColumn(5).getInt() > 0) {
                ++keys;
                if (info.getColumn(1).getString() == "UserName") userKey = true;
            }
        }
        if (userKey) return true;
        std::string columns;
        for (int i = 0; i < 34; ++i) columns += std::string(i ? ", " : "") + kSuperiseColumns[i];
        // Rolls back when it goes out of scope uncommitted, so an exception in any step below
        // leaves the old table as it was.
        SQLite::Transaction tx(db);
        db.exec("drop table if exists superise_migrating");
        db.exec(superiseTableSql("superise_migrating"));
        // Rows without an owner keep "" as owner, so the new key holds them.
        std::string select;
        // SQLite counts NULLs in such a key as distinct, so two rows ('T1', NULL) would both be
        // let in; as ('T1', '') they are one key.
        for (int i = 0; i < 34; ++i) {
            std::string c = kSuperiseColumns[i];
            select += std::string(i ? ", " : "") + (c == "UserName" ? "coalesce(UserName, '')" : c);
        }
        // Columns are named on both sides, so their order in the old table does not matter.
        db.exec("insert or ignore into superise_migrating(" + columns + ") select " + select + " from " +
                kSuperiseTable);
        // The old table must go first to free its name for the rename.
        db.exec(std::string("drop table ") + kSuperiseTable);
        db.exec(std::string("alter table superise_migrating rename to ") + kSuperiseTable);
        tx.commit();
        std::fprintf(stderr, "%s: keyed by task and account now (%d old key columns)\n", kSuperiseTable, keys);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "migrate %s: %s\n", kSuperiseTable, e.what());
        return false;
    }
}

void DatabaseHelper::createTBSuperiseUpload(SQLite::Database& db) {
    if (db.tableExists(kSuperiseUploadTable)) return;
    ++creations_;
    try {
        db.exec(std::string("create table ") + kSuperiseUploadTable +
                "(TaskId varchar(50), UserName varchar(50), Accepted integer not null default 0, "
                "PhotosLeft integer not null default 0, PRIMARY KEY(TaskId, UserName))");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "create %s: %s\n", kSuperiseUploadTable, e.what());
    }
}

void DatabaseHelper::createTBPush(SQLite::Database& db) {
    // Keeps the count from being raised twice for a new table: a fresh "PUSH" adds 3 (the table
    // and two indexes), while an older one without indexes or unread counts also adds 3 (two
    // indexes and the counts).
    bool made = false;
    if (!db.tableExists(kPushTable)) {
        ++creations_;
        made = true;
        try {
            db.exec(std::string("create table ") + kPushTable +
                    "(id INTEGER PRIMARY KEY AUTOINCREMENT, push_id varchar(20), push_phone varchar(30), "
                    "whereflag varchar(2), title varchar(100), content varchar(200), time varchar(20), flag char(1))");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "create %s: %s\n", kPushTable, e.what());
        }
    }
    createPushIndexes(db);
    // Made with the table, or once for a table of an earlier version.
    if (createPushUnread(db) == UnreadCounts::Made && !made) ++creations_;
}

// The update trigger subtracts for the old row, then adds for the new. Marking A's message read
// changes flag '0' to '1': A loses 1 and nothing is added. Moving an unread row from A to B takes
// 1 from A and gives 1 to B, and writing '0' over '0' ends where it began.
DatabaseHelper::UnreadCounts DatabaseHelper::createPushUnread(SQLite::Database& db) {
    // A flag is text: in a trigger's condition it is compared as text.
    static const char* const kTriggers =
        "create trigger if not exists PUSH_unread_insert after insert on PUSH "
        "when new.flag = '0' and new.push_phone is not null begin "
        "insert into PUSH_UNREAD(phone, n) values(new.push_phone, 1) on conflict(phone) do update set n = n + 1; "
        "end; "
        "create trigger if not exists PUSH_unread_delete after delete on PUSH "
        "when old.flag = '0' and old.push_phone is not null begin "
        "update PUSH_UNREAD set n = n - 1 where phone = old.push_phone; "
        "end; "
        "create trigger if not exists PUSH_unread_update after update of flag, push_phone on PUSH "
        "when (old.flag = '0' and old.push_phone is not null) or (new.flag = '0' and new.push_phone is not null) "
        "begin "
        "update PUSH_UNREAD set n = n - 1 where old.flag = '0' and phone = old.push_phone; "
        "insert into PUSH_UNREAD(phone, n) select new.push_phone, 1 where new.flag = '0' and new.push_phone is "
        "not null on conflict(phone) do update set n = n + 1; "
        "end;";
    try {
        if (db.tableExists(kPushUnreadTable)) return UnreadCounts::There;
        if (!db.tableExists(kPushTable)) return UnreadCounts::Missing;
        // IMMEDIATE takes the write lock at the start, so no other connection can add a message
        // between the count and the triggers, which would leave it uncounted.
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        // Another connection may have made it while this one waited for the lock.
        if (db.tableExists(kPushUnreadTable)) return UnreadCounts::There;
        db.exec(std::string("create table ") + kPushUnreadTable +
                "(phone text primary key, n integer not null) without rowid");
        // The column's text affinity turns the 0 into '0' here, matching the triggers' test.
        // Phones with nothing unread get no row; the insert trigger makes one at their first
        // unread message.
        db.exec(std::string("insert into ") + kPushUnreadTable + "(phone, n) select push_phone, count(id) from " +
                kPushTable + " where flag=0 and push_phone is not null group by push_phone");
        // Committed together with the table, so finding the table, as the checks above do, is
        // enough to know its triggers were made too.
        db.exec(kTriggers);
        tx.commit();
        return UnreadCounts::Made;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "create %s: %s\n", kPushUnreadTable, e.what());
        return UnreadCounts::Missing;
    }
}

void DatabaseHelper::createPushIndexes(SQLite::Database& db) {
    for (const auto& [name, columns] : kPushIndexes) {
        // Inside the loop, so one index that fails does not keep the other from being tried.
        try {
            // Looked up first so that creations_ counts just the missing ones; "if not exists"
            // below still covers another connection making the index in between.
            SQLite::Statement found(db, "select 1 from sqlite_master where type='index' and name=?");
            found.bind(1, name);
            if (found.executeStep()) continue;
            ++creations_;
            db.exec(std::string("create index if not exists ") + name + " on " + kPushTable + "(" + columns + ")");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "create %s: %s\n", name, e.what());
        }
    }
}
