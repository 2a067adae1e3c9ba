#include "Model/DatabaseHelper.h"

#include <cstdio>

#include <SQLiteCpp/SQLiteCpp.h>

#include "os/AppHome.h"

const char* const DatabaseHelper::kSuperiseTable = "superise";
const char* const DatabaseHelper::kPushTable = "PUSH";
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
        createTBPush(db);
        createdFor_ = path;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "database %s: %s\n", path.c_str(), e.what());
    }
}

void DatabaseHelper::createTBSuperise(SQLite::Database& db) {
    if (db.tableExists(kSuperiseTable)) return;
    std::string sql = std::string("create table if not exists ") + kSuperiseTable + "(";
    for (int i = 0; i < 34; ++i) {
        if (i) sql += ", ";
        sql += kSuperiseColumns[i];
        sql += " varchar(" + std::to_string(kSuperiseWidths[i]) + ")";
        if (i == 0) sql += " PRIMARY KEY";
    }
    sql += ")";
    ++creations_;
    try {
        db.exec(sql);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "create %s: %s\n", kSuperiseTable, e.what());
    }
}

void DatabaseHelper::createTBPush(SQLite::Database& db) {
    if (db.tableExists(kPushTable)) return;
    ++creations_;
    try {
        db.exec(std::string("create table ") + kPushTable +
                "(id INTEGER PRIMARY KEY AUTOINCREMENT, push_id varchar(20), push_phone varchar(30), "
                "whereflag varchar(2), title varchar(100), content varchar(200), time varchar(20), flag char(1))");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "create %s: %s\n", kPushTable, e.what());
    }
}
