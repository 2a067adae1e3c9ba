#pragma once
#include <optional>
#include <string>
#include <vector>

// The local record of what was done to each work item: one row per item
// in TASKINFO of "taskinfo.sqlite" (Documents). Every operation opens the
// file (making the file and the table when missing), runs one bound
// statement and closes it again; failures go to the console and read as
// "no rows". Main thread only.
class TaskDbHelper {
public:
    static constexpr const char* kFileName = "taskinfo.sqlite";
    static constexpr const char* kCreate =
        "CREATE TABLE IF NOT EXISTS TASKINFO ( ID INTEGER PRIMARY KEY AUTOINCREMENT,taskid TEXT,sonid TEXT,"
        "workresult TEXT,  dealmethod TEXT, finishwork TEXT) ";

    // One stored item as the overview counts it.
    struct Result {
        std::string workresult, dealmethod, finishwork;
    };

    static std::string path();
    static bool exists();
    static void createDB();
    // [taskid, sonid, workresult, dealmethod, finishwork]; nothing when a
    // row of that sonid exists (or the list has not five texts).
    static void insertData(const std::vector<std::string>& values);
    // Sets one of "workresult", "dealmethod", "finishwork" in the rows of the
    // sonid; any other column name is refused.
    static bool updateData(const std::string& sonid, const std::string& whichField, const std::string& filed);
    // The rows of an order, in the order SQLite gives them; nothing when the
    // store cannot be read.
    static std::optional<std::vector<Result>> selectTaskData(const std::string& taskid);
    static bool selectData(const std::string& sonid);
    static void deleteData(const std::string& taskid);
};
