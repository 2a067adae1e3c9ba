/*
 * Stores work results in the SQLite table TASKINFO, where a row carries a task id and a sonid.
 * Each operation opens its own connection through openDB, which also creates a missing file or
 * table, and closes it on return. SQLite errors are caught and printed, and the caller sees them
 * as false, as an empty optional or as no change. A row must be inserted before updateData can
 * alter it, because an update adds none.
 */
#include "maintenance/TaskDbHelper.h"

#include <cstdio>
#include <filesystem>

#include <SQLiteCpp/SQLiteCpp.h>

#include "os/AppHome.h"

namespace {

void report(const char* what, const std::exception& e) { std::printf("数据库操作数据失败!,%s: %s\n", what, e.what()); }

// Opening makes the file when it is missing, so the table is made here too
// whenever it is missing: a file without it is repaired, not left failing.
std::optional<SQLite::Database> openDB() {
    try {
        SQLite::Database db(TaskDbHelper::path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(TaskDbHelper::kCreate);
        return db;
    } catch (const std::exception& e) {
        report("open", e);
        return std::nullopt;
    }
}

}  // namespace

std::string TaskDbHelper::path() { return os::AppHome::documents() + "/" + kFileName; }

bool TaskDbHelper::exists() {
    std::error_code ec;
    // The error_code overload makes a failed lookup read as a missing file instead of throwing.
    return std::filesystem::exists(path(), ec);
}

// The returned connection is dropped at once; what remains is the file with its table.
void TaskDbHelper::createDB() { openDB(); }

void TaskDbHelper::insertData(const std::vector<std::string>& values) {
    // The values come in the order of the columns below, so values[1] is the sonid. A row that
    // already has it is left as it is.
    if (values.size() != 5 || selectData(values[1])) return;
    auto db = openDB();
    if (!db) return;
    try {
        SQLite::Statement st(*db,
                             "INSERT INTO TASKINFO (taskid, sonid, workresult, dealmethod, finishwork) "
                             "VALUES (?, ?, ?, ?, ?)");
        // SQLite numbers its parameters from 1, the vector from 0.
        for (int i = 0; i < 5; ++i) st.bind(i + 1, values[std::size_t(i)]);
        st.exec();
    } catch (const std::exception& e) {
        report("insert", e);
    }
}

bool TaskDbHelper::updateData(const std::string& sonid, const std::string& whichField, const std::string& filed) {
    // The column is named in the statement: only the three result columns.
    if (whichField != "workresult" && whichField != "dealmethod" && whichField != "finishwork") {
        std::printf("数据库操作数据失败!,no such column: %s\n", whichField.c_str());
        return false;
    }
    auto db = openDB();
    if (!db) return false;
    try {
        SQLite::Statement st(*db, "UPDATE TASKINFO SET " + whichField + " = ? WHERE sonid = ?");
        st.bind(1, filed);
        st.bind(2, sonid);
        st.exec();
        // True means that the statement ran, even when no row had this sonid.
        return true;
    } catch (const std::exception& e) {
        report("update", e);
        return false;
    }
}

// An empty vector means the task has no rows; no value at all means the read failed.
std::optional<std::vector<TaskDbHelper::Result>> TaskDbHelper::selectTaskData(const std::string& taskid) {
    auto db = openDB();
    if (!db) return std::nullopt;
    try {
        SQLite::Statement st(*db, "SELECT * FROM TASKINFO WHERE taskid = ?");
        st.bind(1, taskid);
        std::vector<Result> rows;
        // Columns are taken by position from SELECT *, so these numbers depend on the column order
        // in kCreate. A NULL becomes an empty string.
        auto text = [&](int column) { return st.getColumn(column).isNull() ? std::string() : st.getColumn(column).getString(); };
        while (st.executeStep()) rows.push_back({text(3), text(4), text(5)});
        return rows;
    } catch (const std::exception& e) {
        std::printf("select error:%s\n", e.what());
        return std::nullopt;
    }
}

bool TaskDbHelper::selectData(const std::string& sonid) {
    auto db = openDB();
    if (!db) return false;
    try {
        SQLite::Statement st(*db, "SELECT * FROM TASKINFO WHERE sonid = ?");
        st.bind(1, sonid);
        // One step is enough: it returns true as soon as a first row exists.
        return st.executeStep();
    } catch (const std::exception& e) {
        std::printf("select error:%s\n", e.what());
        return false;
    }
}

void TaskDbHelper::deleteData(const std::string& taskid) {
    auto db = openDB();
    if (!db) return;
    try {
        SQLite::Statement del(*db, "DELETE FROM TASKINFO WHERE taskid = ?");
        del.bind(1, taskid);
        del.exec();
        // sqlite_sequence holds the AUTOINCREMENT counter. With the table empty, numbering starts
        // again at 1; while rows of other tasks remain, SQLite still continues above the largest
        // id present.
        db->exec("UPDATE sqlite_sequence SET seq = 0 WHERE name = 'TASKINFO'");
    } catch (const std::exception& e) {
        report("delete", e);
    }
}
