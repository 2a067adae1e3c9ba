// The work-item result store and the overview's counters over it.
#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <fstream>

#include "maintenance/MaintenanceInfoController.h"
#include "maintenance/MaintenanceFixture.h"

namespace maintenancetest {
namespace {

using Result = TaskDbHelper::Result;

// Checks how work-item results are stored in the SQLite file behind TaskDbHelper, and how the
// overview turns stored rows into its counters. Each store test starts with createDB() and then
// inserts, updates and deletes through the static helper, reading an order's rows back with
// rows(). Two tests replace the file itself to see how the operations cope with a missing table or
// a path that cannot be opened. The counter test needs no store, since it passes its rows straight
// to counterValues().
class StoreTest : public coretest::CoreTest {
protected:
    void SetUp() override { TaskDbHelper::createDB(); }
    // A failed select and an order without rows both come back as an empty list here. Where the
    // difference matters, a test must call selectTaskData() itself.
    static std::vector<std::vector<std::string>> rows(const std::string& order) {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : TaskDbHelper::selectTaskData(order).value_or(std::vector<Result>{}))
            out.push_back({r.workresult, r.dealmethod, r.finishwork});
        return out;
    }
};

TEST_F(StoreTest, TheFirstRowOfAnItemStays) {
    // The values go in as order, item, work result, handling method and finish state; a single
    // space stands for a result not yet given.
    TaskDbHelper::insertData({"WH1", "A1", " ", " ", "待作业"});
    TaskDbHelper::insertData({"WH1", "A1", "作业合格", "现场处理", "已提交"});
    TaskDbHelper::insertData({"WH2", "A1", " ", " ", "待作业"});  // the item is known: no row for another order
    EXPECT_EQ(rows("WH1"), (std::vector<std::vector<std::string>>{{" ", " ", "待作业"}}));
    EXPECT_TRUE(rows("WH2").empty());
    // A list of another size is no row.
    TaskDbHelper::insertData({"WH1", "A2", " "});
    EXPECT_FALSE(TaskDbHelper::selectData("A2"));
}

TEST_F(StoreTest, UpdatesReachOnlyTheRowsOfTheItem) {
    // As numbers 007 and 7 would be equal. The ids have to be compared as text, or each update
    // below would change both rows.
    TaskDbHelper::insertData({"WH1", "007", " ", " ", "待作业"});
    TaskDbHelper::insertData({"WH1", "7", " ", " ", "待作业"});
    // True means that the statement ran, not that a row was changed.
    EXPECT_TRUE(TaskDbHelper::updateData("missing", "workresult", "不合格"));  // no row: nothing changes
    EXPECT_TRUE(TaskDbHelper::updateData("007", "workresult", "作业合格"));
    // The value holds quotes and a whole SQL statement, and must end up in the column as plain
    // text with the table intact.
    EXPECT_TRUE(TaskDbHelper::updateData("7", "dealmethod", "服务'申请\"); DROP TABLE TASKINFO; --"));
    EXPECT_EQ(rows("WH1"), (std::vector<std::vector<std::string>>{
                               {"作业合格", " ", "待作业"}, {" ", "服务'申请\"); DROP TABLE TASKINFO; --", "待作业"}}));
    EXPECT_TRUE(TaskDbHelper::selectData("007"));
    EXPECT_FALSE(TaskDbHelper::selectData("07"));
}

TEST_F(StoreTest, AColumnOtherThanTheThreeResultsIsRefused) {
    TaskDbHelper::insertData({"WH1", "A1", " ", " ", "待作业"});
    // The first three are real names outside the permitted set. The last two contain a permitted
    // name inside longer text, so only a match on the whole name may be accepted.
    for (const char* column : {"taskid", "sonid", "ID", "workresult = 'x', taskid", "finishwork;--"})
        EXPECT_FALSE(TaskDbHelper::updateData("A1", column, "WH9")) << column;
    // The row is still under WH1 and none has moved to WH9, so a refused update changes nothing.
    EXPECT_EQ(rows("WH1").size(), 1u);
    EXPECT_TRUE(rows("WH9").empty());
}

TEST_F(StoreTest, AQuoteInAnIdOrValueIsStoredAsTyped) {
    TaskDbHelper::insertData({"W'H", "B'1", "it's", " ", "待'作业"});
    EXPECT_EQ(rows("W'H"), (std::vector<std::vector<std::string>>{{"it's", " ", "待'作业"}}));
    // The order id with its quote has to work in the delete as well as in the insert and the
    // select.
    TaskDbHelper::deleteData("W'H");
    EXPECT_TRUE(rows("W'H").empty());
}

TEST_F(StoreTest, AFileWithoutTheTableIsRepairedByTheNextOperation) {
    // A file the overview finds there (so it makes nothing) but without the
    // table: left by a select, or by a table dropped since.
    const auto withoutTable = [](bool dropped) {
        // The old file goes first, since it already holds the table made by createDB() in SetUp.
        std::filesystem::remove(TaskDbHelper::path());
        // The temporary Database closes at the end of the statement, so the file is free again
        // before the helper opens it. The other branch leaves a file of zero bytes, which SQLite
        // accepts as an empty database.
        if (dropped) SQLite::Database(TaskDbHelper::path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
                         .exec("CREATE TABLE other (x)");
        else std::ofstream(TaskDbHelper::path()).flush();
    };
    for (bool dropped : {false, true}) {
        withoutTable(dropped);
        // exists() is true in both cases although the table is missing, so it cannot be used to
        // tell whether the table is there.
        ASSERT_TRUE(TaskDbHelper::exists());
        TaskDbHelper::insertData({"WH1", "A1", " ", " ", "待作业"});
        EXPECT_TRUE(TaskDbHelper::updateData("A1", "workresult", "作业合格")) << dropped;
        EXPECT_EQ(rows("WH1"), (std::vector<std::vector<std::string>>{{"作业合格", " ", "待作业"}})) << dropped;
    }
}

TEST_F(StoreTest, AnUnreadableStoreAnswersNothing) {
    // The file is no database: the selects find nothing, nothing throws.
    std::filesystem::remove(TaskDbHelper::path());
    // A directory at the store's path cannot be opened as a database, so each operation fails at
    // the opening.
    std::filesystem::create_directory(TaskDbHelper::path());
    // No value means that the select failed, as opposed to an empty list for an order without
    // rows.
    EXPECT_FALSE(TaskDbHelper::selectTaskData("WH1").has_value());
    EXPECT_FALSE(TaskDbHelper::selectData("A1"));
    TaskDbHelper::insertData({"WH1", "A1", " ", " ", "待作业"});
    EXPECT_FALSE(TaskDbHelper::updateData("A1", "workresult", "x"));
}

TEST(OverviewCounters, StoredRowsGiveTheSixOrNineValues) {
    struct Case {
        const char* what;
        std::string tasktype, total;
        std::vector<Result> rows;
        std::vector<std::string> values;
    };
    // 布设 gives six values, the other types nine. The first three are the total as given, the total
    // less the 已提交 rows, and the number of those rows. The rest count result words, so one row can
    // add to two of them: 不合格 with 服务申请 raises both. The open count comes from the total and not
    // from the rows, so a total of 4 with no rows gives 4 open. For 三 the text is kept, but 0 - 1
    // gives -1.
    const std::vector<Case> cases = {
        {"placement order", "布设", "3",
         {{" ", " ", "待作业"}, {"正常完成", " ", "已提交"}, {"设备报错", " ", "待作业"}},
         {"3", "2", "1", "1", "0", "1"}},
        {"nothing listed yet", "维护", "4", {}, {"4", "4", "0", "0", "0", "0", "0", "0", "0"}},
        {"unqualified with a service application counts twice", "维护", "2",
         {{"不合格", "服务申请", "已提交"}, {"作业合格", " ", "已提交"}},
         {"2", "0", "2", "0", "1", "1", "0", "0", "1"}},
        {"location errors and on-site handling", "检测", "3",
         {{"位置报错", "现场处理", "待作业"}, {"位置报错", "标签报错", "已提交"}},
         {"3", "2", "1", "2", "0", "0", "1", "1", "0"}},
        {"a placement order counts its own words", "布设", "2",
         {{"位置报错", " ", "已提交"}, {"作业合格", " ", "已提交"}},
         {"2", "0", "2", "0", "1", "0"}},
        {"a total that is no number counts as 0", "维护", "三",
         {{" ", " ", "已提交"}},
         {"三", "-1", "1", "0", "0", "0", "0", "0", "0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaintenanceInfoController::counterValues(c.rows, c.tasktype, c.total), c.values) << c.what;
}

}  // namespace
}  // namespace maintenancetest
