// A settings file that cannot be read whole is no first run: the launch keeps
// both local stores, sets the file aside and uses what can be read of it;
// in-process and through the real program.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>

#include "CoreFixture.h"
#include "Model/DatabaseHelper.h"
#include "Model/PushOffline.h"
#include "os/FileManager.h"
#include "os/UserDefaults.h"

namespace {

namespace fs = std::filesystem;
using coretest::CoreTest;

// Opens its own connection, read-only by SQLiteCpp's default, so it sees what is stored in the
// file and cannot change it. The table name is joined into the text because SQL parameters stand
// for values, not for names.
int damagedSettingsRows(const std::string& table) {
    SQLite::Database db(DatabaseHelper::getDBPath());
    SQLite::Statement st(db, "select count(*) from " + table);
    st.executeStep();
    return st.getColumn(0).getInt();
}

// Five alarms, one inspection task, and settings of a phone that ran before, cut to half.
std::string damagedSettingsPhone(const std::string& settings) {
    {
        // The store has to come before the plain connection below: OPEN_READWRITE without
        // OPEN_CREATE does not make a missing database. The block closes both before the settings
        // are touched.
        PushOffline store;
        for (int i = 0; i < 5; ++i) store.insert("A" + std::to_string(i), "0", "火警", "一号楼", "2024-01-01 10:00:00");
        SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        db.exec("insert into superise(TaskId, UserName) values('T1', 'demo')");
    }
    os::UserDefaults::resetStandard();
    const std::string whole = R"({"used":true,"pushu_on":true,"push_voice":false,"push_vibrate":true,)"
                              R"("login_phone":"13800000000","login_data":{"returnStatus":[{"Name":"张三"}]}})";
    // The text has 146 bytes, so the cut keeps 73. The four flags fill the first 68 and survive
    // whole; the file ends inside the key "login_phone", and the login data is lost.
    const std::string cut = whole.substr(0, whole.size() / 2);
    EXPECT_TRUE(os::FileManager::writeFileAtomically(settings, cut, 0600));
    return cut;
}

std::vector<std::string> damagedSettingsAside(const std::string& path) {
    std::vector<std::string> out;
    // The copy set aside lies next to the settings file and has its name plus this marker and a
    // varying ending, so the directory is searched by prefix. A directory that cannot be listed
    // counts as holding no copies.
    const std::string prefix = os::FileManager::lastPathComponent(path) + ".unreadable-";
    for (const auto& n : os::FileManager::contentsOfDirectory(os::FileManager::parentPath(path)).valueOr({}))
        if (n.starts_with(prefix)) out.push_back(os::FileManager::parentPath(path) + "/" + n);
    return out;
}

TEST_F(CoreTest, ACutSettingsFileIsNoFirstRunAndLeavesBothStores) {
    const std::string settings = os::UserDefaults::standardPath();
    const std::string cut = damagedSettingsPhone(settings);
    // Both counts are checked before the launch too, since the later checks mean something only if
    // there were rows to lose.
    ASSERT_EQ(damagedSettingsRows("PUSH"), 5);
    ASSERT_EQ(damagedSettingsRows("superise"), 1);

    launch();
    EXPECT_EQ(damagedSettingsRows("PUSH"), 5);
    EXPECT_EQ(damagedSettingsRows("superise"), 1);
    auto& d = os::UserDefaults::standard();
    ASSERT_TRUE(d.synchronize());
    // What could be read is kept (the sound stays off), what could not reads as the first run sets it.
    EXPECT_TRUE(d.boolForKey("used"));
    EXPECT_FALSE(d.boolForKey("push_voice"));
    EXPECT_TRUE(d.boolForKey("pushu_on"));
    EXPECT_TRUE(d.boolForKey("push_vibrate"));
    const auto aside = damagedSettingsAside(settings);
    // Exactly one copy, with the cut text byte for byte: the damaged file is moved aside once and
    // not altered.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(os::FileManager::readFile(aside[0]).valueOr(""), cut);

    // The next launch reads the settings whole: still no first run.
    os::UserDefaults::resetStandard();
    // relaunch() renews the delegate, the session store and the push client but not the settings
    // object, which is why that is reset separately just before.
    relaunch();
    EXPECT_EQ(damagedSettingsRows("PUSH"), 5);
    EXPECT_EQ(damagedSettingsRows("superise"), 1);
    EXPECT_FALSE(os::UserDefaults::standard().foundUnreadable());
}

TEST(DamagedSettingsProgram, TheRealProgramKeepsBothStoresOverACutSettingsFile) {
    // The program is found from the test's own place: two directories up, then app/fireapp. Where
    // it has not been built the test is skipped, not failed.
    const fs::path app = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "fireapp";
    if (!fs::exists(app)) GTEST_SKIP() << app << " is not built";
    testsupport::TestHome home;
    const std::string settings = os::UserDefaults::standardPath();
    const std::string cut = damagedSettingsPhone(settings);
    const std::string out = home.path() + "/out.log", err = home.path() + "/err.log";
    // The real program runs in a child process with the environment already set up by the test
    // home, so it opens the same settings file and database as the parent's checks.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("ZQ_PUSH_SERVER", "127.0.0.1:1", 1);
        // The child's output goes to files, because the parent follows the launch by reading the
        // error log.
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        execl(app.c_str(), app.c_str(), "--server", "127.0.0.1:1", "--tour", (home.path() + "/tour").c_str(), nullptr);
        // Reached only when execl fails. _exit leaves without running the destructors and exit
        // handlers copied from the test process, which could otherwise clean up the home the
        // parent still uses.
        _exit(127);
    }
    auto readAll = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Up to the settings set aside and written again, then ended as scripts/run ends it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the log line instead of a fixed time, and gives up after 60 seconds so that a
    // launch that hangs ends in failed checks rather than a stuck run.
    while (readAll(err).find("set aside as") == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(pid, SIGTERM);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // WNOHANG returns at once while the child is still running, which lets the loop keep its own
    // time limit. After 60 seconds the child is killed and then waited for once more, so no zombie
    // is left.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string log = readAll(err);
    EXPECT_NE(log.find("no first run"), std::string::npos) << log.substr(0, 3000);
    EXPECT_EQ(damagedSettingsRows("PUSH"), 5);
    EXPECT_EQ(damagedSettingsRows("superise"), 1);
    const auto aside = damagedSettingsAside(settings);
    ASSERT_EQ(aside.size(), 1u) << log.substr(0, 3000);
    EXPECT_EQ(os::FileManager::readFile(aside[0]).valueOr(""), cut);
    // A separate object reads the file from disk, which shows that the program wrote readable
    // settings back and did not just hold them in memory.
    os::UserDefaults again(settings);
    EXPECT_FALSE(again.foundUnreadable());
    EXPECT_TRUE(again.boolForKey("used"));
    EXPECT_FALSE(again.boolForKey("push_voice"));
}

}  // namespace
