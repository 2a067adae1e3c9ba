// The local database and the push store.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <SQLiteCpp/SQLiteCpp.h>

#include "Model/DatabaseHelper.h"
#include "Model/PushOffline.h"
#include "Model/testing/PushStoreTesting.h"
#include <cstdio>
#include <functional>

#include "PushFixture.h"
#include "os/FileManager.h"
#include "os/NotificationCenter.h"
#include "os/RunLoop.h"
#include "os/UserDefaults.h"
#include "supervision/SuperviseOffline.h"
#include "testsupport/TestHome.h"

namespace {

class PushStoreTest : public testsupport::HomeTest {
protected:
    PushStoreTest() { PushOffline::resetKept(); }
    ~PushStoreTest() override {
        PushOffline::resetKept();
        pushstore::testing::resetSwitches();
    }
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
    // Three tables and the two indexes of "PUSH".
    EXPECT_EQ(DatabaseHelper::sharePreference().creationStatements(), 5);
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
    EXPECT_EQ(DatabaseHelper::sharePreference().creationStatements(), 5);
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

// A file of an earlier version: "PUSH" without indexes, messages in it.
class EarlierFileTest : public testsupport::HomeTest {
protected:
    EarlierFileTest() {
        SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("create table PUSH(id INTEGER PRIMARY KEY AUTOINCREMENT, push_id varchar(20), push_phone varchar(30), "
                "whereflag varchar(2), title varchar(100), content varchar(200), time varchar(20), flag char(1))");
        SQLite::Transaction tx(db);
        for (int i = 1; i <= 30; ++i)
            db.exec("insert into PUSH(push_id, push_phone, whereflag, title, content, time, flag) values('P" +
                    std::to_string(i) + "', '13800000000', '0', 't', 'c', 'x', '" + (i % 3 ? "0" : "1") + "')");
        tx.commit();
        os::UserDefaults::standard().setString("13800000000", "login_phone");
    }
    static std::vector<std::string> indexes() {
        SQLite::Database db(DatabaseHelper::getDBPath());
        SQLite::Statement st(db, "select name from sqlite_master where type='index' and tbl_name='PUSH' order by name");
        std::vector<std::string> names;
        while (st.executeStep()) names.push_back(st.getColumn(0).getString());
        return names;
    }
};

TEST_F(EarlierFileTest, OpensWithItsMessagesAndGainsTheIndexesOnce) {
    ASSERT_TRUE(indexes().empty());
    PushOffline store;
    EXPECT_EQ(indexes(), (std::vector<std::string>{"PUSH_phone_flag", "PUSH_phone_id"}));
    EXPECT_EQ(store.selectAllUnRead(), 20);
    auto page = store.selectOffset(0);
    ASSERT_EQ(page.size(), 20u);
    EXPECT_EQ(page.front().at("push_id"), "P30");

    // A later start on the same file finds everything there and runs no statement.
    const std::string here = home.path();
    testsupport::TestHome elsewhere;
    PushOffline other;
    ASSERT_NE(DatabaseHelper::getDBPath(), here + "/Documents/cityinfo.sqlite");
    setenv("ZQ_APP_HOME", here.c_str(), 1);
    PushOffline again;
    EXPECT_EQ(DatabaseHelper::sharePreference().creationStatements(), 0);
    EXPECT_EQ(again.selectAllUnRead(), 20);
    setenv("ZQ_APP_HOME", elsewhere.path().c_str(), 1);
}

// The page, newer, older and unread queries each go through an index of the
// phone, never through the whole table or a sort of it.
TEST_F(PushStoreTest, EveryQueryOfAPhoneUsesAnIndex) {
    SQLite::Database db(DatabaseHelper::getDBPath());
    for (const char* sql : {PushOffline::kPageSql, PushOffline::kNewerSql, PushOffline::kOlderSql, PushOffline::kUnreadSql}) {
        SQLite::Statement plan(db, std::string("explain query plan ") + sql);
        std::string steps;
        while (plan.executeStep()) steps += plan.getColumn(3).getString() + "; ";
        EXPECT_NE(steps.find("INDEX PUSH_phone_"), std::string::npos) << sql << ": " << steps;
        EXPECT_EQ(steps.find("SCAN"), std::string::npos) << sql << ": " << steps;
        EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << sql << ": " << steps;
    }
}

// Older and newer pages by id: what came on top or was deleted does not
// move the next page.
TEST_F(PushStoreTest, PagesBeforeAndAfterAnIdOfThePhone) {
    loginPhone("13900000000");
    add(5, "other-");
    loginPhone("13800000000");
    add(45, "mine-");
    auto first = store.selectOffset(0);
    ASSERT_EQ(first.size(), 20u);
    const long long oldest = std::stoll(first.back().at("id"));
    add(7, "late-");
    store.deleteById(std::to_string(oldest - 1));  // the next one down
    auto older = store.selectOlder(oldest);
    ASSERT_EQ(older.size(), 20u);
    EXPECT_EQ(older.front().at("push_id"), "mine-23");
    EXPECT_EQ(older.back().at("push_id"), "mine-4");
    EXPECT_EQ(store.selectOlder(std::stoll(older.back().at("id"))).size(), 4u);
    auto newer = store.selectNewer(std::stoll(first.front().at("id")));
    ASSERT_EQ(newer.size(), 7u);
    EXPECT_EQ(newer.front().at("push_id"), "late-6");
    EXPECT_EQ(newer.back().at("push_id"), "late-0");
    EXPECT_TRUE(store.selectNewer(std::stoll(newer.front().at("id"))).empty());
}

// Many messages in one transaction, in their order; one that the store
// refuses for what it holds takes no other with it, is named in the log
// once, and leaves the kept list (it never holds anything back).
TEST_F(PushStoreTest, ABatchIsOneCommitAndARefusedMessageIsNamedAndLeaves) {
    loginPhone("13800000000");
    std::vector<PushOffline::Message> batch;
    for (int i = 0; i < 50; ++i) batch.push_back({"B" + std::to_string(i), "0", "t", "c", "x"});
    int announced = 0;
    os::NotificationCenter::defaultCenter().addObserver(this, PushOffline::kInsertedNotification,
                                                        [&](const os::Notification&) { ++announced; });
    std::uint64_t before = PushOffline::commits();
    EXPECT_EQ(store.insertAll(batch), 50u);
    EXPECT_EQ(PushOffline::commits() - before, 1u);
    EXPECT_EQ(announced, 1);
    auto page = store.selectOffset(0);
    ASSERT_EQ(page.size(), 20u);
    EXPECT_EQ(page.front().at("push_id"), "B49");
    EXPECT_EQ(store.selectAllUnRead(), 50);
    EXPECT_EQ(PushOffline::commits() - before, 1u);  // reading commits nothing

    {
        SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        db.exec("create trigger refuse before insert on PUSH when new.title='bad' begin select raise(abort, 'bad'); end");
    }
    batch = {{"C0", "0", "t", "c", "x"}, {"C1", "0", "bad", "c", "x"}, {"C2", "0", "t", "c", "x"}};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(store.insertAll(batch), 2u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("refused 0 message C1 (bad) at x for "), std::string::npos) << log;
    EXPECT_NE(log.find("not stored"), std::string::npos) << log;
    EXPECT_EQ(PushOffline::commits() - before, 2u);
    page = store.selectOffset(0);
    EXPECT_EQ(page[0].at("push_id"), "C2");
    EXPECT_EQ(page[1].at("push_id"), "C0");
    EXPECT_EQ(store.selectAllUnRead(), 52);
    EXPECT_EQ(announced, 2);
    // The refused one is gone: not kept, not counted, not tried again.
    ::testing::internal::CaptureStderr();
    os::RunLoop::main().advance(30);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(PushOffline::commits() - before, 2u);
    EXPECT_TRUE(store.selectKept().empty());
    EXPECT_EQ(PushOffline::keptCount(), 0u);
    EXPECT_EQ(store.unreadCount(), 52);
    EXPECT_FALSE(PushOffline::storeBlocked());

    // Past the bound in memory, refused ones never make the store full:
    // those that come after them are stored at once.
    std::vector<PushOffline::Message> bad;
    for (std::size_t i = 0; i < PushOffline::kMaxKeptMessages + 100; ++i)
        bad.push_back({"X" + std::to_string(i), "0", "bad", "c", "x"});
    ::testing::internal::CaptureStderr();
    for (std::size_t at = 0; at < bad.size(); at += 500)
        store.insertAll({bad.begin() + static_cast<long>(at), bad.begin() + static_cast<long>(std::min(at + 500, bad.size()))});
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')), bad.size()) << log.substr(0, 500);
    EXPECT_EQ(PushOffline::keptCount(), 0u);
    EXPECT_FALSE(PushOffline::keptFull());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(store.insertAll({{"F" + std::to_string(i), "0", "t", "c", "x"}}), 1u);
    EXPECT_EQ(store.selectOffset(0)[0].at("push_id"), "F4");
    os::NotificationCenter::defaultCenter().removeObserver(this);
}

// Every stored message of the phone, oldest first.
std::vector<std::string> storedIds() {
    SQLite::Database db(DatabaseHelper::getDBPath());
    SQLite::Statement st(db, "select push_id, flag from PUSH order by id");
    std::vector<std::string> ids;
    while (st.executeStep()) ids.push_back(st.getColumn(0).getString() + (st.getColumn(1).getString() == "1" ? "+" : ""));
    return ids;
}

// How many of the ids are of unread messages (a read one ends in "+").
int unread(const std::vector<std::string>& ids) {
    return static_cast<int>(std::count_if(ids.begin(), ids.end(), [](const std::string& id) { return !id.ends_with("+"); }));
}

// 200 messages while the store cannot write (another connection holds the
// write lock; the disk is full), taken in batches as the app takes a burst:
// what the store cannot take stays in memory in order, listed and counted;
// no write waits longer than the store's short busy wait, and once a write
// failed the next batches do not wait at all (the timer tries the store);
// once the store can write, the timer stores every kept message, in order.
TEST_F(PushStoreTest, MessagesTheStoreCannotTakeAreKeptInOrderUntilItCan) {
    loginPhone(pushtest::kPhone);
    add(30, "old-");
    std::vector<std::string> expected = storedIds();
    pushtest::LockedStore locked;
    pushtest::FullDisk full;
    struct Case {
        const char* what;
        pushtest::StoreBlock& block;
    } cases[] = {{"lock", locked}, {"full", full}};
    auto& loop = os::RunLoop::main();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.block.block();
        const double waitedBefore = PushOffline::busyWaited();
        std::vector<std::string> sent;
        for (int b = 0; b < 10; ++b) {
            std::vector<PushOffline::Message> batch;
            for (int i = 0; i < 20; ++i) {
                sent.push_back(std::string(c.what) + "-" + std::to_string(sent.size()));
                batch.push_back({sent.back(), "0", "火警", "一号楼" + sent.back() + "号探测器报警", "2024-05-01"});
            }
            store.insertAll(batch);
        }
        EXPECT_LE(PushOffline::busyWaited() - waitedBefore, PushOffline::kBusyWaitSeconds + 1e-9);
        // Stored (what fitted) and kept: each once, in order.
        const std::vector<std::string> now = storedIds();
        ASSERT_GE(now.size(), expected.size());
        const std::size_t storedNew = now.size() - expected.size();
        ASSERT_EQ(PushOffline::keptCount(), sent.size() - storedNew);
        ASSERT_GT(PushOffline::keptCount(), 0u) << "the store took every write";
        for (std::size_t i = 0; i < storedNew; ++i) ASSERT_EQ(now[expected.size() + i], sent[i]);
        auto kept = store.selectKept();
        ASSERT_EQ(kept.size(), PushOffline::keptCount());
        for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i].at("push_id"), sent[sent.size() - 1 - i]);
        EXPECT_EQ(store.unreadCount(), unread(expected) + unread(sent));

        // A kept message is read or deleted as a stored one is.
        int changes = 0;
        os::NotificationCenter::defaultCenter().addObserver(this, PushOffline::kChangedNotification,
                                                            [&](const os::Notification&) { ++changes; });
        store.update(kept[0].at("id"));
        store.deleteById(kept[1].at("id"));
        EXPECT_EQ(changes, 2);
        os::NotificationCenter::defaultCenter().removeObserver(this);
        EXPECT_EQ(store.selectKept()[0].at("flag"), "1");
        sent.back() += "+";
        sent.erase(sent.end() - 2);
        EXPECT_EQ(store.unreadCount(), unread(expected) + unread(sent));

        // Still blocked: tried again on the timer, each try a short wait.
        const std::uint64_t commits = PushOffline::commits();
        for (int step = 0; step < 80; ++step) {
            const double waited = PushOffline::busyWaited();
            loop.advance(0.25);
            ASSERT_LE(PushOffline::busyWaited() - waited, PushOffline::kBusyWaitSeconds + 1e-9) << step;
        }
        EXPECT_EQ(PushOffline::commits(), commits);
        EXPECT_EQ(storedIds(), now);

        c.block.release();
        loop.advance(PushOffline::kRetryMaxSeconds);
        EXPECT_EQ(PushOffline::keptCount(), 0u);
        expected.insert(expected.end(), sent.begin(), sent.end());
        EXPECT_EQ(storedIds(), expected);
        EXPECT_EQ(store.unreadCount(), unread(expected));
    }
}

// Another connection holds the file so that it cannot even be read: the
// count as last read stands, with the kept message on top of it.
TEST_F(PushStoreTest, WhileTheFileCannotBeReadTheCountAsLastReadStands) {
    loginPhone(pushtest::kPhone);
    add(5, "a");
    ASSERT_EQ(store.unreadCount(), 5);
    SQLite::Database holder(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
    holder.exec("begin exclusive");
    holder.exec("update PUSH set title='x'");
    store.insert("b", "0", "t", "c", "x");
    EXPECT_EQ(PushOffline::keptCount(), 1u);
    EXPECT_EQ(store.unreadCount(), 6);
    holder.exec("rollback");
    os::RunLoop::main().advance(PushOffline::kRetrySeconds);
    EXPECT_EQ(PushOffline::keptCount(), 0u);
    EXPECT_EQ(store.unreadCount(), 6);
    EXPECT_EQ(store.selectOffset(0).size(), 6u);
}

// The unread count the store keeps follows its own writes, those of other
// connections, another phone and a file put in the place of the old one.
TEST_F(PushStoreTest, TheUnreadCountFollowsEveryChange) {
    loginPhone("13800000000");
    add(10, "a");
    ASSERT_EQ(store.selectAllUnRead(), 10);
    PushOffline inbox;
    struct Case {
        const char* what;
        std::function<void()> change;
        int unread;
    };
    const Case cases[] = {
        {"own insert", [&] { add(1, "b"); }, 11},
        {"another store marks one read", [&] { inbox.update(inbox.selectOffset(0)[0].at("id")); }, 10},
        {"another store inserts", [&] { inbox.insert("c", "1", "t", "c", "x"); }, 11},
        {"another connection",
         [&] {
             SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
             db.exec("update PUSH set flag='1' where push_id in ('a0', 'a1')");
         },
         9},
        {"own read mark", [&] { store.update(store.selectOffset(0)[0].at("id")); }, 8},
        {"own delete of an unread one", [&] { store.deleteById(store.selectOffset(0)[2].at("id")); }, 7},
        {"another phone", [&] { loginPhone("13900000000"); }, 0},
        {"its message", [&] { add(2, "d"); }, 2},
        {"back", [&] { loginPhone("13800000000"); }, 7},
        {"a new file in the old one's place",
         [&] {
             std::rename(DatabaseHelper::getDBPath().c_str(), (DatabaseHelper::getDBPath() + ".old").c_str());
             SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
             DatabaseHelper::sharePreference().createTBPush(db);
             db.exec("insert into PUSH(push_phone, whereflag, flag) values('13800000000', '0', '0')");
         },
         1},
        {"deleteAll", [&] { inbox.deleteAll(); }, 0},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(store.selectAllUnRead(), c.unread) << c.what;
        EXPECT_EQ(PushOffline().selectAllUnRead(), c.unread) << c.what;
    }
}

// The messages of a burst, numbered from `from`, with `bytes` of text each.
std::vector<PushOffline::Message> burstOf(const std::string& prefix, int from, int n, std::size_t bytes = 20) {
    std::vector<PushOffline::Message> out;
    for (int i = from; i < from + n; ++i)
        out.push_back({prefix + std::to_string(i), "0", "火警", std::string(bytes, 'x'), "2024-05-01"});
    return out;
}

// The badge is read from the counts kept beside "PUSH": after every kind of
// change, by this store, the drain or another connection, each phone's kept
// count is the table's own count, and the store's count is that less the
// marks it keeps for later.
TEST_F(PushStoreTest, TheKeptUnreadCountsMatchAFreshCountThroughEveryChange) {
    const std::string a = "13800000000", b = "13900000000";
    loginPhone(a);
    add(12, "a");
    const std::string path = DatabaseHelper::getDBPath();
    auto fresh = [&](const std::string& phone) {
        SQLite::Database db(path);
        SQLite::Statement st(db, "select count(*) from PUSH where flag='0' and push_phone=?");
        st.bind(1, phone);
        st.executeStep();
        return st.getColumn(0).getInt();
    };
    auto kept = [&](const std::string& phone) {
        SQLite::Database db(path);
        SQLite::Statement st(db, "select n from PUSH_UNREAD where phone=?");
        st.bind(1, phone);
        return st.executeStep() ? st.getColumn(0).getInt() : 0;
    };
    auto other = [&](const std::string& sql, const std::function<void(SQLite::Statement&)>& bind = nullptr) {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        SQLite::Statement st(db, sql);
        if (bind) bind(st);
        st.exec();
    };
    auto idAt = [&](int i) { return store.selectOffset(0).at(static_cast<std::size_t>(i)).at("id"); };
    pushtest::LockedStore locked;
    struct Case {
        const char* what;
        std::function<void()> change;
        int markedUnread;  // unread rows of phone a marked and not yet stored so
    };
    const Case cases[] = {
        {"insert", [&] { add(1, "b"); }, 0},
        {"a batch", [&] { store.insertAll(burstOf("c", 0, 50)); }, 0},
        {"read mark", [&] { store.update(idAt(0)); }, 0},
        {"the same mark again", [&] { store.update(idAt(0)); }, 0},
        {"delete of an unread one", [&] { store.deleteById(idAt(1)); }, 0},
        {"delete of a read one", [&] { store.deleteById(idAt(0)); }, 0},
        {"another connection inserts with a flag given as a number",
         [&] {
             other("insert into PUSH(push_phone, whereflag, flag) values(?, '0', ?)", [&](SQLite::Statement& st) {
                 st.bind(1, a);
                 st.bind(2, 0);
             });
         },
         0},
        {"another connection inserts a read one and one without a phone",
         [&] {
             other("insert into PUSH(push_phone, flag) values('" + a + "', '1'), (NULL, '0')");
         },
         0},
        {"the phone of an unread one changes", [&] { other("update PUSH set push_phone='" + b + "' where push_id='a3'"); }, 0},
        {"a row without a phone gets one", [&] { other("update PUSH set push_phone='" + b + "' where push_phone is null"); }, 0},
        {"read ones unread again", [&] { other("update PUSH set flag='0' where flag='1'"); }, 0},
        {"a flag other than 0 or 1", [&] { other("update PUSH set flag='00' where push_id='a4'"); }, 0},
        {"a rolled back transaction",
         [&] {
             SQLite::Database db(path, SQLite::OPEN_READWRITE);
             db.exec("begin");
             db.exec("insert into PUSH(push_phone, flag) values('" + a + "', '0')");
             db.exec("update PUSH set flag='1' where push_phone='" + a + "'");
             db.exec("delete from PUSH where push_phone='" + b + "'");
             db.exec("rollback");
         },
         0},
        {"marks kept while another connection holds the lock",
         [&] {
             const std::string read = idAt(0), gone = idAt(1);
             locked.block();
             store.update(read);
             store.deleteById(gone);
         },
         2},
        {"alarms kept while it holds it", [&] { store.insertAll(burstOf("d", 0, 5)); }, 2},
        {"the marks and alarms stored once it lets go",
         [&] {
             locked.release();
             PushOffline::storeKept();
             ASSERT_EQ(PushOffline::keptCount(), 0u);
         },
         0},
        {"another phone's delete of everything", [&] { other("delete from PUSH where push_phone='" + b + "'"); }, 0},
        {"deleteAll", [&] { store.deleteAll(); }, 0},
        {"after it", [&] { add(3, "e"); }, 0},
    };
    for (const Case& c : cases) {
        c.change();
        for (const std::string& phone : {a, b}) {
            EXPECT_EQ(kept(phone), fresh(phone)) << c.what << " " << phone;
        }
        EXPECT_EQ(store.selectAllUnRead(), fresh(a) - c.markedUnread) << c.what;
        EXPECT_EQ(PushOffline().selectAllUnRead(), fresh(a) - c.markedUnread) << c.what;
        loginPhone(b);
        EXPECT_EQ(store.selectAllUnRead(), fresh(b)) << c.what;
        loginPhone(a);
    }
}

// A file of an earlier version gets its counts once, filled from its rows
// in the same transaction; the triggers keep them from then on.
TEST_F(EarlierFileTest, GainsItsUnreadCountsOnceFromItsRows) {
    {
        SQLite::Database db(DatabaseHelper::getDBPath());
        ASSERT_FALSE(db.tableExists("PUSH_UNREAD"));
    }
    PushOffline store;
    SQLite::Database db(DatabaseHelper::getDBPath());
    SQLite::Statement st(db, "select phone, n from PUSH_UNREAD");
    ASSERT_TRUE(st.executeStep());
    EXPECT_EQ(st.getColumn(0).getString(), "13800000000");
    EXPECT_EQ(st.getColumn(1).getInt(), 20);
    EXPECT_FALSE(st.executeStep());
    store.insert("new", "0", "t", "c", "x");
    EXPECT_EQ(store.selectAllUnRead(), 21);
}

// Kept messages have a bound in memory, in count and in bytes: past it what
// comes is kept in a file aside, in order, counted, and the store is not
// full; past the file's bound it is, once, and has room again once the file
// has gone into the store. What the store says of itself: blocked at the
// first write it cannot take, not blocked once it writes again.
TEST_F(PushStoreTest, PastTheBoundInMemoryMessagesGoAsideAndPastTheFilesBoundTheStoreIsFull) {
    loginPhone(pushtest::kPhone);
    std::vector<std::pair<bool, bool>> said;  // blocked, full
    os::NotificationCenter::defaultCenter().addObserver(this, PushOffline::kBacklogNotification,
                                                        [&](const os::Notification& note) {
                                                            said.emplace_back(note.userInfo.value("blocked", false),
                                                                              note.userInfo.value("full", false));
                                                        });
    auto& loop = os::RunLoop::main();
    constexpr std::size_t kAsideLimit = 200 * 1024;
    pushstore::testing::setJournalLimit(kAsideLimit);
    const std::string aside = home.documents() + "/" + PushOffline::kJournalFileName;
    struct Case {
        const char* what;
        std::size_t bytes;  // of each message's text
        int inMemory;       // messages until the bound in memory
    } cases[] = {
        {"count", 20, static_cast<int>(PushOffline::kMaxKeptMessages)},
        {"bytes", 4000, static_cast<int>(PushOffline::kMaxKeptBytes / (4000 + 160 + 40)) + 1},
    };
    using State = std::pair<bool, bool>;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        said.clear();
        pushtest::LockedStore locked;
        locked.block();
        int sent = 0;
        while (PushOffline::keptAside() == 0 && sent < c.inMemory + 200) {
            store.insertAll(burstOf(c.what, sent, 1, c.bytes));
            ++sent;
        }
        EXPECT_NEAR(sent, c.inMemory + 1, 5);
        EXPECT_TRUE(PushOffline::storeBlocked());
        EXPECT_FALSE(PushOffline::keptFull());
        EXPECT_EQ(said, std::vector<State>{State(true, false)});
        EXPECT_TRUE(std::filesystem::exists(aside));
        while (!PushOffline::keptFull() && sent < c.inMemory + 100000) store.insertAll(burstOf(c.what, sent++, 1, c.bytes));
        ASSERT_TRUE(PushOffline::keptFull());
        EXPECT_LE(PushOffline::asideBytes(), kAsideLimit);
        EXPECT_GT(PushOffline::asideBytes(), kAsideLimit - c.bytes - 100);
        EXPECT_EQ(said, (std::vector<State>{State(true, false), State(true, true)}));
        // Past both bounds what comes is still kept (the app stops taking
        // more; what it took already is not dropped).
        store.insertAll(burstOf(c.what, sent, 10, c.bytes));
        sent += 10;
        EXPECT_EQ(PushOffline::keptCount(), static_cast<std::size_t>(sent));
        EXPECT_EQ(store.unreadCount(), store.selectAllUnRead() + sent);
        EXPECT_EQ(said.size(), 2u);

        locked.release();
        while (PushOffline::keptCount() > 0) loop.advance(PushOffline::kRetryMaxSeconds);
        EXPECT_FALSE(PushOffline::keptFull());
        EXPECT_FALSE(PushOffline::storeBlocked());
        EXPECT_EQ(said.back(), State(false, false));
        EXPECT_EQ(PushOffline::keptBytes(), 0u);
        EXPECT_FALSE(std::filesystem::exists(aside));
        EXPECT_EQ(store.unreadCount(), store.selectAllUnRead());
        {
            SQLite::Database db(DatabaseHelper::getDBPath());
            SQLite::Statement st(db, "select push_id, content from PUSH where push_id like ? order by id");
            st.bind(1, std::string(c.what) + "%");
            int i = 0;
            while (st.executeStep()) {
                ASSERT_EQ(st.getColumn(0).getString(), c.what + std::to_string(i)) << i;
                ASSERT_EQ(st.getColumn(1).getString().size(), c.bytes) << i;
                ++i;
            }
            EXPECT_EQ(i, sent);
        }
    }
    pushstore::testing::setJournalLimit(0);
    os::NotificationCenter::defaultCenter().removeObserver(this);
}

// A message aside comes back as it went: tabs, line ends and backslashes
// in any field, and whether it was read.
TEST_F(PushStoreTest, AMessageAsideComesBackWhole) {
    loginPhone(pushtest::kPhone);
    pushtest::LockedStore locked;
    locked.block();
    const int filler = static_cast<int>(PushOffline::kMaxKeptMessages);
    for (int sent = 0; sent < filler; sent += 500) store.insertAll(burstOf("M", sent, 500));
    const PushOffline::Message odd{"a\tb\\n", "0", "标题\r\n二行", "内容\\\t\n末\\", "2024-05-01\t08:00"};
    store.insertAll({odd});
    ASSERT_EQ(PushOffline::keptAside(), 1u);
    locked.release();
    while (PushOffline::keptCount() > 0) os::RunLoop::main().advance(PushOffline::kRetryMaxSeconds);
    auto page = store.selectOffset(0);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page[0].at("push_id"), odd.pushId);
    EXPECT_EQ(page[0].at("title"), odd.title);
    EXPECT_EQ(page[0].at("content"), odd.content);
    EXPECT_EQ(page[0].at("time"), odd.time);
    EXPECT_EQ(page[0].at("flag"), "0");
}

// A run killed while the store was locked leaves every alarm it took in the
// journal (the window's and those past it), its last line perhaps cut short,
// with the read mark and the delete of stored rows the store could not
// take: the next launch reads it back a slice a turn, counts and lists what
// it holds, and once the store takes writes stores each alarm once, in
// order, and applies the marks; the cut line goes, and so does the file.
TEST_F(PushStoreTest, WhatAKilledRunLeftInTheJournalIsStoredOnceByTheNext) {
    loginPhone(pushtest::kPhone);
    add(3, "s");
    const int kKept = static_cast<int>(PushOffline::kMaxKeptMessages) + 5;
    pushtest::LockedStore locked;
    {
        PushOffline run;
        auto rows = run.selectOffset(0);  // s2, s1, s0
        locked.block();
        for (int sent = 0; sent < kKept; sent += 1000) run.insertAll(burstOf("K", sent, std::min(1000, kKept - sent)));
        ASSERT_EQ(PushOffline::keptAside(), 5u);
        run.update(rows[1].at("id"));
        run.deleteById(rows[0].at("id"));
        EXPECT_EQ(run.unreadCount(), 1 + kKept);
    }
    const std::string file = home.documents() + "/" + PushOffline::kJournalFileName;
    PushOffline::resetKept();  // killed: what it held in memory is gone with it
    {
        std::FILE* f = std::fopen(file.c_str(), "ab");
        std::fputs("a\t13800000000\tK-cut\t0\t火", f);
        std::fclose(f);
    }
    double fake = 0;
    pushstore::testing::setSliceClock([&fake] { return fake += 0.02; });  // a slice's time in two readings
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(PushOffline::adoptJournal());
    EXPECT_FALSE(PushOffline::adoptJournal());  // once
    auto& loop = os::RunLoop::main();
    int turns = 0;
    while (PushOffline::readingJournal() && turns < 1000) {
        loop.runTurn(0);
        ++turns;
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("a line cut short"), std::string::npos) << log;
    EXPECT_GT(turns, 1);  // not at once
    EXPECT_EQ(PushOffline::keptCount(), static_cast<std::size_t>(kKept));
    EXPECT_EQ(store.unreadCount(), 1 + kKept);
    EXPECT_EQ(store.selectOffset(0).size(), 2u);  // the deleted one is not listed
    EXPECT_EQ(store.selectOffset(0)[0].at("flag"), "1");

    locked.release();
    while (PushOffline::keptCount() > 0 && turns++ < 5000) loop.advance(PushOffline::kRetryMaxSeconds);
    std::vector<std::string> expected{"s0", "s1+"};
    for (int i = 0; i < kKept; ++i) expected.push_back("K" + std::to_string(i));
    EXPECT_EQ(storedIds(), expected);
    EXPECT_EQ(store.unreadCount(), 1 + kKept);
    EXPECT_FALSE(std::filesystem::exists(file));
    pushstore::testing::setSliceClock(nullptr);
}

// When the store takes writes again the kept messages go in slices, one a
// turn of the run loop, each within the slice's time on the store's clock
// (driven here: every reading of it is 0.2 ms later), with the
// inbox told what each slice took; what comes meanwhile waits its turn
// behind them, and reads and counts cost no walk of the list.
TEST_F(PushStoreTest, KeptMessagesGoIntoTheStoreASliceATurn) {
    loginPhone(pushtest::kPhone);
    double fake = 0;
    pushstore::testing::setSliceClock([&fake] { return fake += 0.0002; });
    const int perSlice = static_cast<int>(PushOffline::kSliceSeconds / 0.0002) + 1;
    ASSERT_GT(perSlice, static_cast<int>(PushOffline::kSliceMinMessages));
    pushtest::LockedStore locked;
    locked.block();
    constexpr int kKept = 3000;
    for (int sent = 0; sent < kKept; sent += 50) store.insertAll(burstOf("S", sent, 50));
    ASSERT_EQ(PushOffline::keptCount(), static_cast<std::size_t>(kKept));
    // A kept message read, one deleted: counted and listed without walking the list.
    auto newest = store.selectKeptNewer(PushOffline::lastKeptNumber() - 2);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].at("push_id"), "S2999");
    store.update(newest[0].at("id"));
    store.deleteById(newest[1].at("id"));
    EXPECT_EQ(store.unreadCount(), kKept - 2);
    EXPECT_TRUE(store.selectKeptNewer(PushOffline::lastKeptNumber()).empty());
    EXPECT_EQ(PushOffline::keptNumber("k12"), 12u);
    for (const char* bad : {"12", "k", "kx1", "k-1", "k99999999999999999999999"}) EXPECT_EQ(PushOffline::keptNumber(bad), 0u) << bad;

    std::vector<std::size_t> told;  // kept ids each announcement carried
    os::NotificationCenter::defaultCenter().addObserver(this, PushOffline::kInsertedNotification,
                                                        [&](const os::Notification& note) {
                                                            told.push_back(note.userInfo.is_object()
                                                                               ? note.userInfo["stored"].size()
                                                                               : 0);
                                                        });
    locked.release();
    auto& loop = os::RunLoop::main();
    loop.runTurn(PushOffline::kRetryMaxSeconds);  // the retry: the first slice
    std::size_t left = PushOffline::keptCount();
    ASSERT_LT(left, static_cast<std::size_t>(kKept - 1));
    int turns = 1, lateSent = 0;
    while (PushOffline::keptCount() > 0 && turns < 1000) {
        // One message comes in every tenth turn: kept behind the backlog.
        if (turns % 10 == 0) {
            EXPECT_EQ(store.insertAll(burstOf("L", lateSent++, 1)), 0u);
            ++left;
        }
        const std::uint64_t commits = PushOffline::commits();
        loop.runTurn(0);
        ++turns;
        const std::size_t now = PushOffline::keptCount();
        ASSERT_LE(PushOffline::commits() - commits, 1u) << turns;
        ASSERT_LE(left - now, static_cast<std::size_t>(perSlice)) << turns;
        left = now;
    }
    EXPECT_EQ(PushOffline::keptCount(), 0u);
    EXPECT_GE(turns, (kKept - 1) / perSlice);
    std::size_t toldAll = 0;
    for (std::size_t n : told) {
        EXPECT_LE(n, static_cast<std::size_t>(perSlice));
        toldAll += n;
    }
    EXPECT_EQ(toldAll, static_cast<std::size_t>(kKept - 1 + lateSent));
    // All of them, once, in order, the late ones after the backlog.
    std::vector<std::string> expected;
    for (int i = 0; i < kKept; ++i)
        if (i != 2998) expected.push_back("S" + std::to_string(i) + (i == 2999 ? "+" : ""));
    for (int i = 0; i < lateSent; ++i) expected.push_back("L" + std::to_string(i));
    EXPECT_EQ(storedIds(), expected);
    EXPECT_EQ(store.unreadCount(), unread(expected));
    os::NotificationCenter::defaultCenter().removeObserver(this);
    pushstore::testing::setSliceClock(nullptr);
}

// The app ends with messages kept: those the store takes within the wait
// are stored, in order, however many slices they take; those it cannot
// take stay in the journal (nothing is lost that a disk took), and the next
// launch stores them.
TEST_F(PushStoreTest, AtQuitKeptMessagesAreStoredOrLeftInTheJournalForTheNextLaunch) {
    loginPhone(pushtest::kPhone);
    pushtest::LockedStore locked;
    locked.block();
    store.insertAll(burstOf("Q", 0, 300));
    ASSERT_EQ(PushOffline::keptCount(), 300u);
    locked.release();
    double fake = 0;
    pushstore::testing::setSliceClock([&fake] { return fake += 0.001; });  // many slices
    EXPECT_EQ(PushOffline::storeKeptAtQuit(2.0), 0u);
    EXPECT_EQ(PushOffline::keptCount(), 0u);
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) expected.push_back("Q" + std::to_string(i));
    EXPECT_EQ(storedIds(), expected);
    // Nothing of it is left on the loop.
    auto& loop = os::RunLoop::main();
    loop.advance(30);
    EXPECT_EQ(storedIds(), expected);
    const std::string journal = home.documents() + "/" + PushOffline::kJournalFileName;
    EXPECT_FALSE(std::filesystem::exists(journal));

    locked.block();
    const int kLeft = static_cast<int>(PushOffline::kMaxKeptMessages) + 3;
    for (int sent = 0; sent < kLeft; sent += std::min(1000, kLeft - sent))
        store.insertAll(burstOf("R", sent, std::min(1000, kLeft - sent)));
    ASSERT_EQ(PushOffline::keptAside(), 3u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PushOffline::storeKeptAtQuit(0.1), 0u);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(std::to_string(kLeft) + " messages stay in the journal"), std::string::npos) << log.substr(0, 300);
    EXPECT_EQ(log.find("lost"), std::string::npos) << log.substr(0, 300);
    EXPECT_EQ(PushOffline::keptCount(), 0u);
    EXPECT_FALSE(PushOffline::keptFull());
    locked.release();
    EXPECT_EQ(storedIds(), expected);

    // The next launch.
    EXPECT_TRUE(PushOffline::adoptJournal());
    for (int i = 0; i < 1000 && (PushOffline::keptCount() > 0 || PushOffline::readingJournal()); ++i)
        loop.advance(PushOffline::kRetryMaxSeconds);
    for (int i = 0; i < kLeft; ++i) expected.push_back("R" + std::to_string(i));
    EXPECT_EQ(storedIds(), expected);
    EXPECT_FALSE(std::filesystem::exists(journal));
    pushstore::testing::setSliceClock(nullptr);
}

}  // namespace
