// The local database and the push store.
#include <SQLiteCpp/SQLiteCpp.h>

#include "Model/DatabaseHelper.h"
#include "Model/PushOffline.h"
#include "os/FileManager.h"
#include "os/UserDefaults.h"
#include "supervision/SuperviseOffline.h"
#include "testsupport/TestHome.h"

namespace {

class PushStoreTest : public testsupport::HomeTest {
protected:
    void loginPhone(const std::string& phone) { os::UserDefaults::standard().setString(phone, "login_phone"); }
    void add(int n, const std::string& prefix) {
        for (int i = 0; i < n; ++i)
            store.insert(prefix + std::to_string(i), "0", "title " + std::to_string(i), "content", "2024-01-01");
    }
    PushOffline store;
};

TEST_F(PushStoreTest, TheFirstStoreMakesTheFileWithBothTablesOnce) {
    EXPECT_TRUE(os::FileManager::fileExists(DatabaseHelper::getDBPath()));
    EXPECT_EQ(DatabaseHelper::getDBPath(), home.documents() + "/cityinfo.sqlite");
    EXPECT_EQ(DatabaseHelper::sharePreference().creationStatements(), 3);
    SQLite::Database db(DatabaseHelper::getDBPath());
    EXPECT_TRUE(db.tableExists("superise"));
    EXPECT_TRUE(db.tableExists("PUSH"));
    EXPECT_TRUE(db.tableExists("superise_upload"));
    SQLite::Statement cols(db, "pragma table_info(superise)");
    int n = 0;
    while (cols.executeStep()) {
        EXPECT_EQ(cols.getColumn(1).getString(), DatabaseHelper::kSuperiseColumns[n]);
        // (TaskId, UserName) is the key.
        EXPECT_EQ(cols.getColumn(5).getInt(), n == 0 ? 1 : n == 25 ? 2 : 0);
        ++n;
    }
    EXPECT_EQ(n, 34);
    // Later stores do not touch the schema.
    PushOffline again;
    SuperviseOffline tasks;
    EXPECT_EQ(DatabaseHelper::sharePreference().creationStatements(), 3);
}

TEST_F(PushStoreTest, PagesOfTwentyNewestFirstForTheLoggedInPhoneOnly) {
    loginPhone("13900000000");
    add(7, "other-");
    loginPhone("13800000000");
    add(45, "mine-");
    struct Case {
        int offset;
        std::size_t count;
        std::string first;
    } cases[] = {{0, 20, "mine-44"}, {20, 20, "mine-24"}, {40, 5, "mine-4"}, {45, 0, ""}, {-3, 20, "mine-44"}};
    for (const auto& c : cases) {
        auto page = store.selectOffset(c.offset);
        ASSERT_EQ(page.size(), c.count) << c.offset;
        if (c.count) {
            EXPECT_EQ(page.front().at("push_id"), c.first);
        }
        for (std::size_t i = 1; i < page.size(); ++i) EXPECT_GT(std::stoi(page[i - 1].at("id")), std::stoi(page[i].at("id")));
    }
    EXPECT_EQ(store.selectAllUnRead(), 45);
    loginPhone("13900000000");
    EXPECT_EQ(store.selectOffset(0).size(), 7u);
    EXPECT_EQ(store.selectAllUnRead(), 7);
}

TEST_F(PushStoreTest, RecordsReadMarkAndDelete) {
    loginPhone("13800000000");
    store.insert("F-1", "5", "火警", "一号楼 3 层", "2024-01-01 08:00:00");
    auto page = store.selectOffset(0);
    ASSERT_EQ(page.size(), 1u);
    PushOffline::Record expected = {{"id", page[0].at("id")}, {"push_id", "F-1"},  {"whereflag", "5"},
                                    {"title", "火警"},         {"content", "一号楼 3 层"}, {"time", "2024-01-01 08:00:00"},
                                    {"flag", "0"}};
    EXPECT_EQ(page[0], expected);
    EXPECT_EQ(store.selectAllUnRead(), 1);

    store.update(page[0].at("id"));
    EXPECT_EQ(store.selectOffset(0)[0].at("flag"), "1");
    EXPECT_EQ(store.selectAllUnRead(), 0);
    store.update("999");  // not there: nothing changes
    EXPECT_EQ(store.selectOffset(0).size(), 1u);

    // A NULL column reads as "".
    {
        SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        db.exec("insert into PUSH(push_phone, whereflag, flag) values('13800000000', '1', '0')");
    }
    auto withNull = store.selectOffset(0);
    ASSERT_EQ(withNull.size(), 2u);
    EXPECT_EQ(withNull[0].at("title"), "");
    EXPECT_EQ(withNull[0].at("push_id"), "");

    store.deleteById(page[0].at("id"));
    EXPECT_EQ(store.selectOffset(0).size(), 1u);
    // Values that look like SQL stay values.
    store.insert("x'); drop table PUSH; --", "0", "'", "\"", "");
    EXPECT_EQ(store.selectOffset(0)[0].at("push_id"), "x'); drop table PUSH; --");
    loginPhone("13900000000");
    add(2, "b");
    store.deleteAll();
    EXPECT_EQ(store.selectOffset(0).size(), 0u);
    loginPhone("13800000000");
    EXPECT_EQ(store.selectOffset(0).size(), 0u);
}

TEST_F(PushStoreTest, NoSavedPhoneAndADamagedFileDoNotFault) {
    store.insert("1", "0", "t", "c", "x");  // before any login: owner ""
    EXPECT_EQ(store.selectOffset(0).size(), 1u);
    // Something that is not a database where the file should be.
    os::FileManager::removeItem(DatabaseHelper::getDBPath());
    {
        std::FILE* f = std::fopen(DatabaseHelper::getDBPath().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a database at all, just text that is long enough to matter ...........", f);
        std::fclose(f);
    }
    store.insert("2", "0", "t", "c", "x");
    EXPECT_EQ(store.selectOffset(0).size(), 0u);
    EXPECT_EQ(store.selectAllUnRead(), 0);
    store.deleteAll();
    SuperviseOffline().deleteAll();
}

}  // namespace
