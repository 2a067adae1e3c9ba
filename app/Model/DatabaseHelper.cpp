#include "Model/DatabaseHelper.h"

#include <cstdio>

#include <SQLiteCpp/SQLiteCpp.h>

#include "os/AppHome.h"

const char* const DatabaseHelper::kSuperiseTable = "superise";
const char* const DatabaseHelper::kPushTable = "PUSH";
const char* const DatabaseHelper::kSuperiseUploadTable = "superise_upload";
const std::pair<const char*, const char*> DatabaseHelper::kPushIndexes[2] = {
    {"PUSH_phone_id", "push_phone, id"}, {"PUSH_phone_flag", "push_phone, flag"}};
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
    helper.createDbIfNeed();
    return helper;
}

std::string DatabaseHelper::getDBPath() { return os::AppHome::documents() + "/cityinfo.sqlite"; }

void DatabaseHelper::createDbIfNeed() {
    std::lock_guard lock(mu_);
    std::string path = getDBPath();
    if (createdFor_ == path) return;
    creations_ = 0;
    try {
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        createTBSuperise(db);
        createTBSuperiseUpload(db);
        createTBPush(db);
        createdFor_ = path;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "database %s: %s\n", path.c_str(), e.what());
    }
}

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
            if (info.getColumn(5).getInt() > 0) {
                ++keys;
                if (info.getColumn(1).getString() == "UserName") userKey = true;
            }
        }
        if (userKey) return true;
        std::string columns;
        for (int i = 0; i < 34; ++i) columns += std::string(i ? ", " : "") + kSuperiseColumns[i];
        SQLite::Transaction tx(db);
        db.exec("drop table if exists superise_migrating");
        db.exec(superiseTableSql("superise_migrating"));
        // Rows without an owner keep "" as owner, so the new key holds them.
        std::string select;
        for (int i = 0; i < 34; ++i) {
            std::string c = kSuperiseColumns[i];
            select += std::string(i ? ", " : "") + (c == "UserName" ? "coalesce(UserName, '')" : c);
        }
        db.exec("insert or ignore into superise_migrating(" + columns + ") select " + select + " from " +
                kSuperiseTable);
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
    if (!db.tableExists(kPushTable)) {
        ++creations_;
        try {
            db.exec(std::string("create table ") + kPushTable +
                    "(id INTEGER PRIMARY KEY AUTOINCREMENT, push_id varchar(20), push_phone varchar(30), "
                    "whereflag varchar(2), title varchar(100), content varchar(200), time varchar(20), flag char(1))");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "create %s: %s\n", kPushTable, e.what());
        }
    }
    createPushIndexes(db);
}

void DatabaseHelper::createPushIndexes(SQLite::Database& db) {
    for (const auto& [name, columns] : kPushIndexes) {
        try {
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
