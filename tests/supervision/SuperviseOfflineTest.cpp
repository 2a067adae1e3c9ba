/*
 * Exercises the offline store of inspection tasks through two accounts that share one SQLite
 * table. Rows built by `task` go in through `update` (one row) or `insertOrUpdate` (a whole server
 * list) and are read back with `selectAll` and `selectById`; `ids` reduces a result to its order.
 * Some cases open the database file directly to plant what the store's own calls would not write:
 * NULL columns, a trigger that refuses inserts, a table with the older key. Upload states and
 * noted sends are checked with the rows, because they end when a task is deleted.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "Model/DatabaseHelper.h"
#include "os/AppHome.h"
#include "supervision/SuperviseOffline.h"
#include "testsupport/TestHome.h"

namespace {

// The defaults make a plain row: a result that is not the deadline one and an empty Status, so
// nothing protects it from a merge. Content is "server" here; a test that needs to recognise a
// local row overwrites it.
SuperiseTask task(const std::string& id, const std::string& result = "待检查", const std::string& lasttime = "2026-12-20",
                  const std::string& status = "") {
    return SuperiseTask({{"TaskId", id},
                         {"InspectionResults", result},
                         {"Lasttime", lasttime},
                         {"Status", status},
                         {"Content", "server"}});
}

// Keeps the order of the rows, so comparing the result checks sorting as well as membership.
std::vector<std::string> ids(const std::vector<SuperiseTask>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.TaskId());
    return out;
}

// Both stores work on the same database and differ only in user name, so a query that forgets the
// account shows up as a row of one appearing in, or vanishing from, the other.
class TaskStoreTest : public testsupport::HomeTest {
protected:
    SuperviseOffline store;
    SuperviseOffline other;
    void SetUp() override {
        store.setUserName("alice");
        other.setUserName("bob");
    }
};

// Each case starts from the same fixture store of alice (and one row of bob),
// merges a server list and states alice's rows afterwards.
TEST_F(TaskStoreTest, MergeRulesKeepUnsentWorkAndOtherAccounts) {
    struct Case {
        const char* name;
        std::vector<SuperiseTask> server;
        std::vector<std::string> expectIds;       // alice's rows, in list order
        std::map<std::string, std::string> content;  // TaskId -> Content afterwards
    };
    // Before each merge task 1 is plain, 2 is pending and 3 has an upload state, all with Content
    // "local". Server rows bring "server", so Content tells which side won. Only "责令限期改正" may
    // replace a listed row, and then only the plain one.
    const std::vector<Case> cases = {
        {"new task inserted", {task("1"), task("2"), task("3"), task("4"), task("5")}, {"1", "2", "3", "4", "5"},
         {{"5", "server"}}},
        {"a listed row is kept as it is", {task("1", "检查合格"), task("2"), task("3")}, {"1", "2", "3"},
         {{"1", "local"}}},
        {"deadline result replaces a plain row", {task("1", "责令限期改正"), task("2"), task("3")}, {"1", "2", "3"},
         {{"1", "server"}}},
        {"deadline result keeps a pending row", {task("1"), task("2", "责令限期改正"), task("3")}, {"1", "2", "3"},
         {{"2", "local"}}},
        {"deadline result keeps a row being uploaded", {task("1"), task("2"), task("3", "责令限期改正")},
         {"1", "2", "3"}, {{"3", "local"}}},
        {"unlisted rows pruned except unsent ones", {task("1")}, {"1", "2", "3"}, {}},
        {"an empty list prunes all but unsent work", {}, {"2", "3"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so alice's rows are cleared before they are built again.
        // Bob's two are simply written anew in each pass.
        store.deleteAll();
        SuperiseTask local1 = task("1");
        local1.set("Content", "local");
        SuperiseTask pending = task("2", "待检查", "2026-12-20", SuperiseTask::kPending);
        pending.set("Content", "local");
        SuperiseTask uploading = task("3");
        uploading.set("Content", "local");
        ASSERT_TRUE(store.update(local1));
        ASSERT_TRUE(store.update(pending));
        ASSERT_TRUE(store.update(uploading));
        // Row 3 has an empty Status like row 1; the upload state alone is what must protect it
        // from being replaced or pruned.
        ASSERT_TRUE(store.setUploadState("3", {true, 2}));
        ASSERT_TRUE(other.update(task("1")));  // the same task id for another account
        ASSERT_TRUE(other.update(task("9")));

        ASSERT_TRUE(store.insertOrUpdate(c.server));
        EXPECT_EQ(ids(store.selectAll()), c.expectIds);
        for (const auto& [id, content] : c.content) EXPECT_EQ(store.selectById(id).get("Content"), content) << id;
        // No case lists task 9 and the last lists nothing, so a prune that ignored the account
        // would delete bob's rows. His task 1 likewise must survive the merges of alice's.
        EXPECT_EQ(ids(other.selectAll()), (std::vector<std::string>{"1", "9"}));
    }
}

TEST_F(TaskStoreTest, RowsReadBackWithAllKeysOwnerAndOrder) {
    SuperiseTask foreign = task("9", "待检查", "2026-12-01");
    foreign.set("UserName", "mallory");
    // Tasks 9 and 10 share a date, so the id decides: as text "10" sorts before "9", though as
    // numbers it would follow. Task 8 has the later date and comes last despite its id.
    ASSERT_TRUE(store.insertOrUpdate({foreign, task("10", "待检查", "2026-12-01"), task("8", "待检查", "2026-12-02")}));
    auto rows = store.selectAll();
    ASSERT_EQ(ids(rows), (std::vector<std::string>{"10", "9", "8"}));  // Lasttime, then TaskId as text
    // Row 1 is task 9, built from five keys plus UserName. It comes back with a field for each of
    // the 34 columns, and with the store's account in place of the owner the incoming row named.
    EXPECT_EQ(rows[1].fields().size(), 34u);
    EXPECT_EQ(rows[1].get("UserName"), "alice");
    EXPECT_EQ(rows[1].get("Status"), "");
    // An unknown id gives an empty task, not an error.
    EXPECT_TRUE(store.selectById("nothing").empty());
    EXPECT_TRUE(other.selectAll().empty());

    // NULL columns read as "".
    {
        SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        // Only two columns are named, so Lasttime among others is left NULL.
        db.exec("insert into superise(TaskId, UserName) values('7', 'alice')");
    }
    SuperiseTask seven = store.selectById("7");
    EXPECT_EQ(seven.get("Lasttime"), "");
    EXPECT_EQ(seven.fields().size(), 34u);
}

TEST_F(TaskStoreTest, FromJsonTakesTheColumnsAsTexts) {
    auto t = SuperiseTask::fromJson(nlohmann::json::parse(
        R"({"TaskId": 12, "Status": null, "Extra": "x", "Lasttime": "2026-12-20", "Fucha": 1.5})"));
    // The input has five keys, yet the task has all 34 columns: numbers become text, null and
    // absent keys become "", and a key that is no column is dropped.
    EXPECT_EQ(t.fields().size(), 34u);
    EXPECT_EQ(t.get("TaskId"), "12");
    EXPECT_EQ(t.get("Status"), "");
    EXPECT_EQ(t.get("Fucha"), "1.5");
    EXPECT_EQ(t.fields().count("Extra"), 0u);
    // JSON that is not an object still gives a task, with empty values.
    EXPECT_EQ(SuperiseTask::fromJson(nlohmann::json::array()).get("TaskId"), "");
}

TEST_F(TaskStoreTest, APruneOverMoreIdsThanOneStatementBinds) {
    std::vector<SuperiseTask> many;
    // SQLite binds at most 32766 values in one statement.
    for (int i = 0; i < 33000; ++i) many.push_back(task(std::to_string(i)));
    ASSERT_TRUE(store.insertOrUpdate(many));
    // Drops ids 32900 to 32999 from the list, which still exceeds the limit. The exact count below
    // also catches a prune split into separate "not in" batches, since each batch would delete the
    // ids listed in the others.
    many.resize(32900);
    ASSERT_TRUE(store.insertOrUpdate(many));
    EXPECT_EQ(store.selectAll().size(), 32900u);
}

TEST_F(TaskStoreTest, UploadStateAndDeleteGoTogether) {
    ASSERT_TRUE(store.update(task("1")));
    // A row without an upload state gives an empty optional, so the state must be tested before it
    // is dereferenced.
    EXPECT_FALSE(store.uploadState("1"));
    ASSERT_TRUE(store.setUploadState("1", {true, 3}));
    EXPECT_EQ(*store.uploadState("1"), (SuperviseOffline::UploadState{true, 3}));
    EXPECT_FALSE(other.uploadState("1"));
    ASSERT_TRUE(store.deleteById("1"));
    EXPECT_FALSE(store.uploadState("1"));
    EXPECT_TRUE(store.selectById("1").empty());
}

// The sends of a result record: one unsettled until it is answered; a
// record one of whose sends went unanswered may be on the server, whatever
// was sent after it; the server taking the record, or the task leaving,
// ends them all. Each account keeps its own.
TEST_F(TaskStoreTest, ASendStaysUnsettledUntilAnsweredAndAnUnansweredOneMayBeHeld) {
    ASSERT_TRUE(store.update(task("1")));
    EXPECT_FALSE(store.unsettledRecord("1"));
    ASSERT_TRUE(store.noteSending("1", "A"));
    EXPECT_EQ(store.unsettledRecord("1"), "A");
    EXPECT_FALSE(other.unsettledRecord("1"));
    EXPECT_FALSE(store.mayBeHeld("1", "A"));  // its answer may still come
    // Sent again: the first send's answer never came.
    ASSERT_TRUE(store.noteSending("1", "A"));
    EXPECT_TRUE(store.mayBeHeld("1", "A"));
    ASSERT_TRUE(store.noteAnswered("1", "A"));
    EXPECT_FALSE(store.unsettledRecord("1"));
    // The answer settles the latest send only. The first send of A stays unanswered, so A may
    // still be held.
    EXPECT_TRUE(store.mayBeHeld("1", "A"));
    // B answered at once; C left open when D went: C may be held, B not.
    ASSERT_TRUE(store.noteSending("1", "B"));
    ASSERT_TRUE(store.noteAnswered("1", "B"));
    ASSERT_TRUE(store.noteSending("1", "C"));
    ASSERT_TRUE(store.noteSending("1", "D"));
    EXPECT_EQ(store.unsettledRecord("1"), "D");
    EXPECT_FALSE(store.mayBeHeld("1", "B"));
    EXPECT_TRUE(store.mayBeHeld("1", "C"));
    EXPECT_TRUE(store.mayBeHeld("1", "A"));

    // Recording an upload state stands for the server having taken the record: it clears both the
    // open send of D and the doubt about A.
    ASSERT_TRUE(store.setUploadState("1", {true, 0}));
    EXPECT_FALSE(store.unsettledRecord("1"));
    EXPECT_FALSE(store.mayBeHeld("1", "A"));
    ASSERT_TRUE(store.noteSending("1", "E"));
    ASSERT_TRUE(store.deleteById("1"));
    EXPECT_FALSE(store.unsettledRecord("1"));
}

TEST_F(TaskStoreTest, AFailingWriteIsReported) {
    ASSERT_TRUE(store.update(task("1")));
    {
        SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        // The trigger fires on inserts into the table, so the store's writes fail inside SQLite
        // with a known message that `lastError` must pass on.
        db.exec("create trigger refuse before insert on superise begin select raise(abort, 'disk full'); end");
    }
    SuperiseTask changed = task("1");
    changed.set("Content", "new");
    EXPECT_FALSE(store.update(changed));
    EXPECT_NE(store.lastError().find("disk full"), std::string::npos);
    // The transaction kept the old row.
    EXPECT_EQ(store.selectById("1").get("Content"), "server");
    // The merge has to report the same failure and leave no part of its list behind.
    EXPECT_FALSE(store.insertOrUpdate({task("2")}));
    EXPECT_TRUE(store.selectById("2").empty());
}

TEST(TaskStoreMigration, ALegacyTableKeyedByTaskAloneIsMigratedWithItsRows) {
    testsupport::TestHome home;
    {
        // The older file must exist before a store first uses the database, or there would be
        // nothing to migrate.
        SQLite::Database db(os::AppHome::documents() + "/cityinfo.sqlite", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        std::string sql = "create table superise(";
        // Only the first column is the primary key, so this table can hold a task id once, whoever
        // owns it.
        for (int i = 0; i < 34; ++i)
            sql += std::string(i ? ", " : "") + DatabaseHelper::kSuperiseColumns[i] + " varchar(50)" +
                   (i == 0 ? " PRIMARY KEY" : "");
        db.exec(sql + ")");
        db.exec("insert into superise(TaskId, UserName, Status, Content) values('1', 'alice', '待提交', 'saved')");
        // A row without an owner, which the migration must carry over too.
        db.exec("insert into superise(TaskId, UserName) values('2', NULL)");
    }
    SuperviseOffline alice;
    alice.setUserName("alice");
    EXPECT_EQ(alice.selectById("1").get("Content"), "saved");
    SuperviseOffline bob;
    bob.setUserName("bob");
    SuperiseTask one({{"TaskId", "1"}, {"Content", "bob's"}});
    // Under the old key this would collide with alice's task 1; now both rows stand side by side.
    ASSERT_TRUE(bob.insertOrUpdate({one}));
    EXPECT_EQ(bob.selectById("1").get("Content"), "bob's");
    EXPECT_EQ(alice.selectById("1").get("Content"), "saved");
    SQLite::Database db(DatabaseHelper::getDBPath());
    SQLite::Statement rows(db, "select count(*) from superise");
    ASSERT_TRUE(rows.executeStep());
    // Alice's task 1, the ownerless task 2 and bob's task 1.
    EXPECT_EQ(rows.getColumn(0).getInt(), 3);
}

}  // namespace
