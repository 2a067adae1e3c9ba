/*
 * Checks the preferences store, which keeps typed values in memory and saves them as one JSON
 * object in a file. Most tests follow one path: an instance sets values and writes them through
 * synchronize or its destructor, then a fresh instance on the same file shows what really reached
 * the disk. The rest is about damage: leftover temporary files, a write refused midway, and files
 * that cannot be parsed. Tests that lower the file size limit or change the umask alter the whole
 * process, so they restore it before the checks that depend on normal writing.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/FileManager.h"
#include "os/Json.h"
#include "os/UserDefaults.h"
#include "testsupport/TestHome.h"

namespace {

using nlohmann::json;

class OsUserDefaultsTest : public testsupport::HomeTest {
protected:
    std::string file() const { return home.path() + "/prefs.json"; }
    // The mask drops the file type bits, so a regular file's 0100600 compares equal to 0600. If
    // stat fails, the failure is recorded and the zeroed struct gives 0.
    static mode_t modeOf(const std::string& path) {
        struct stat st{};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    // The marker keeps a file that cannot be read apart from one that is empty.
    std::string onDisk() const { return os::FileManager::readFile(file()).valueOr("<missing>"); }
};

TEST_F(OsUserDefaultsTest, ValuesSurviveReopening) {
    const json login = {{"returnCode", "0"}, {"returnStatus", json::array({{{"Name", "张三"}}})}};
    {
        os::UserDefaults d(file());
        d.setBool(true, "used");
        d.setBool(false, "push_voice");
        d.setInteger(-7, "count");
        d.setDouble(116.397128, "longitude");
        d.setString("13800000000", "login_phone");
        d.setObject(login, "login_data");
        d.setObject(json::array({1, "two", nullptr}), "list");
        // Set and removed before the write, so the key must not turn up in the reopened store.
        d.setString("gone", "temp");
        d.removeObjectForKey("temp");
        EXPECT_TRUE(d.synchronize());
    }
    os::UserDefaults d(file());
    EXPECT_TRUE(d.boolForKey("used"));
    // hasKey tells a stored false from a missing key, which boolForKey alone cannot do as both
    // read false.
    EXPECT_TRUE(d.hasKey("push_voice"));
    EXPECT_FALSE(d.boolForKey("push_voice"));
    EXPECT_EQ(d.integerForKey("count"), -7);
    EXPECT_DOUBLE_EQ(d.doubleForKey("longitude"), 116.397128);
    EXPECT_EQ(d.stringForKey("login_phone"), "13800000000");
    EXPECT_EQ(d.objectForKey("login_data"), login);
    EXPECT_EQ(d.objectForKey("list"), json::parse(R"([1,"two",null])"));
    EXPECT_FALSE(d.hasKey("temp"));

    // Missing keys and values of another type read as the phone reads them.
    EXPECT_FALSE(d.boolForKey("nothing"));
    EXPECT_EQ(d.integerForKey("nothing"), 0);
    EXPECT_EQ(d.stringForKey("nothing"), "");
    EXPECT_TRUE(d.objectForKey("nothing").is_null());
    EXPECT_EQ(d.stringForKey("count"), "-7");
    // A string of digits is converted on reading. The value exceeds the 32-bit maximum of
    // 2147483647, so the integer type has to be wider.
    EXPECT_EQ(d.integerForKey("login_phone"), 13800000000);
    EXPECT_EQ(d.stringForKey("longitude"), "116.397128");
    d.setString("YES", "flag");
    EXPECT_TRUE(d.boolForKey("flag"));
    // Setting null removes the key instead of storing a null.
    d.setObject(nullptr, "flag");
    EXPECT_FALSE(d.hasKey("flag"));
}

TEST_F(OsUserDefaultsTest, StandardInstanceLivesInTheAppHomeAndIsPrivate) {
    ::umask(0);  // even a permissive umask must not widen the file
    os::UserDefaults::standard().setString("secret", "login_passwd");
    ASSERT_TRUE(os::UserDefaults::standard().synchronize());
    ::umask(022);
    const std::string path = os::UserDefaults::standardPath();
    // rfind with start position 0 can match at the beginning alone, so this is a prefix test.
    EXPECT_EQ(path.rfind(home.path(), 0), 0u) << path;
    EXPECT_EQ(modeOf(path), 0600);

    // Drops the shared instance, so the next read has to come from the file and not from memory.
    os::UserDefaults::resetStandard();
    EXPECT_EQ(os::UserDefaults::standard().stringForKey("login_passwd"), "secret");

    // An older, world-readable file becomes private at the next write.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // The key is new, which forces a real write; setting an unchanged value would leave the file
    // and its 0644 mode alone.
    os::UserDefaults::standard().setBool(true, "rember_passwd");
    ASSERT_TRUE(os::UserDefaults::standard().synchronize());
    EXPECT_EQ(modeOf(path), 0600);
}

TEST_F(OsUserDefaultsTest, CrashBeforeRenameLeavesTheOldFileWhole) {
    {
        // No synchronize here: leaving the scope destroys the store, and that writes the file.
        os::UserDefaults d(file());
        d.setString("old-account", "login_account");
    }
    const std::string before = onDisk();
    // What a crash between writing the temporary file and the rename leaves:
    // a half-written, world-readable temporary file beside the intact one.
    const std::string tmp = os::FileManager::temporaryPathFor(file());
    // Planted under the very name the store uses for its own temporary file, so the next write
    // meets it.
    ASSERT_TRUE(os::FileManager::writeFileAtomically(tmp, R"({"login_account":"new-acc)", 0644));

    os::UserDefaults d(file());
    EXPECT_EQ(d.stringForKey("login_account"), "old-account");
    EXPECT_EQ(onDisk(), before);

    d.setString("new-account", "login_account");
    // The leftover must neither block this write nor pass its 0644 mode on to the new file.
    ASSERT_TRUE(d.synchronize());
    EXPECT_FALSE(os::FileManager::fileExists(tmp));
    EXPECT_EQ(modeOf(file()), 0600);
    EXPECT_EQ(os::UserDefaults(file()).stringForKey("login_account"), "new-account");
}

TEST_F(OsUserDefaultsTest, FailedWriteKeepsTheOldFileAndRetriesLater) {
    os::UserDefaults d(file());
    d.setString("old-account", "login_account");
    ASSERT_TRUE(d.synchronize());
    const std::string before = onDisk();

    // The disk fills up in the middle of the write: files may not grow past 64 bytes.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, the write
    // fails with an error that the store can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    d.setString(std::string(500, 'x'), "login_data");
    // The result is held until the limit and the signal handler are back, so the checks run under
    // normal conditions. The 500-character value cannot fit in 64 bytes, so this write must fail.
    os::Status failed = d.synchronize();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(failed);
    EXPECT_FALSE(failed.error().empty());
    EXPECT_EQ(onDisk(), before);
    EXPECT_FALSE(os::FileManager::fileExists(os::FileManager::temporaryPathFor(file())));
    EXPECT_EQ(d.stringForKey("login_data"), std::string(500, 'x'));  // kept in memory

    // No setter is called in between: the failed change is still pending, and synchronize alone
    // must write it.
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(os::UserDefaults(file()).stringForKey("login_data"), std::string(500, 'x'));
}

// Lists the full paths of the set-aside copies of one preferences file. A folder that cannot be
// listed gives an empty result.
std::vector<std::string> prefsAsideOf(const std::string& dir, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& n : os::FileManager::contentsOfDirectory(dir).valueOr({}))
        if (n.starts_with(name + ".unreadable-")) out.push_back(dir + "/" + n);
    return out;
}

// A file that cannot be read whole is set aside as it was, what can be read
// of it is used and written in its place, and it says so.
TEST_F(OsUserDefaultsTest, UnreadableFileIsSetAsideAndWhatCanBeReadIsKept) {
    // This text is 89 bytes long. The first case keeps 44, ending just after the quote that opens
    // "login_data", so two complete pairs remain. The second cuts inside the last value, leaving
    // "fa" of false, so that key alone is lost.
    const std::string whole = R"({"used":true,"login_account":"13800000000","login_data":{"a":[1,2,3]},"push_voice":false})";
    // Each case pairs a damaged text with the pairs that can be saved from it. For a repeated key
    // the first value wins, yet the file still counts as unreadable. An array, invalid UTF-8 or an
    // empty file yields nothing but is set aside all the same.
    struct Case {
        std::string text;
        json kept;
    } cases[] = {
        {whole.substr(0, whole.size() / 2), {{"used", true}, {"login_account", "13800000000"}}},
        {whole.substr(0, whole.find("push_voice") + 14), {{"used", true}, {"login_account", "13800000000"}, {"login_data", {{"a", {1, 2, 3}}}}}},
        {R"({"used":true,"used":false})", {{"used", true}}},
        {"[1,2]", json::object()},
        {"\xff\xfe", json::object()},
        {"", json::object()},
    };
    for (const auto& c : cases) {
        // Clears the copies left by the previous round, so that the count of exactly one below
        // belongs to this case.
        for (const auto& f : prefsAsideOf(home.path(), "prefs.json")) ASSERT_TRUE(os::FileManager::removeItem(f));
        ASSERT_TRUE(os::FileManager::writeFileAtomically(file(), c.text, 0600));
        {
            os::UserDefaults d(file());
            EXPECT_TRUE(d.foundUnreadable()) << c.text;
            EXPECT_EQ(d.dictionaryRepresentation(), c.kept) << c.text;
            ASSERT_TRUE(d.synchronize()) << c.text;
            auto aside = prefsAsideOf(home.path(), "prefs.json");
            ASSERT_EQ(aside.size(), 1u) << c.text;
            EXPECT_EQ(d.setAsidePath(), aside[0]);
            EXPECT_EQ(os::FileManager::readFile(aside[0]).valueOr("<missing>"), c.text);
            // Changed after the damaged file was set aside and written by the destructor, which
            // shows that the store goes on working normally after the repair.
            d.setBool(true, "pushu_on");
        }
        os::UserDefaults again(file());
        EXPECT_FALSE(again.foundUnreadable()) << c.text;
        json expected = c.kept;
        expected["pushu_on"] = true;
        EXPECT_EQ(again.dictionaryRepresentation(), expected) << c.text;
    }
    // A missing file is no damage.
    ASSERT_TRUE(os::FileManager::removeItem(file()));
    EXPECT_FALSE(os::UserDefaults(file()).foundUnreadable());
}

// The disk refuses what could be read: the damaged file stays where it is,
// nothing is written over it, and the next write that goes sets it aside.
TEST_F(OsUserDefaultsTest, UnreadableFileStaysWhileTheDiskRefusesItsReplacement) {
    // The text ends inside the account's string, so "used" is the one pair that can be recovered.
    const std::string cut = R"({"used":true,"login_account":"1380000)";
    ASSERT_TRUE(os::FileManager::writeFileAtomically(file(), cut, 0600));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Even {"used":true} takes 13 bytes, so no replacement can be written under a limit of 8.
    small.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Opened with the limit already in force, so the store has no chance to save the recovered
    // values before the refusal.
    os::UserDefaults d(file());
    d.setString("x", "login_passwd");
    os::Status refused = d.synchronize();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(refused);
    EXPECT_EQ(onDisk(), cut);
    EXPECT_TRUE(prefsAsideOf(home.path(), "prefs.json").empty());
    EXPECT_TRUE(d.boolForKey("used"));

    ASSERT_TRUE(d.synchronize());
    ASSERT_EQ(prefsAsideOf(home.path(), "prefs.json").size(), 1u);
    EXPECT_EQ(os::FileManager::readFile(prefsAsideOf(home.path(), "prefs.json")[0]).valueOr(""), cut);
    // The recovered pair and the value set during the refusal arrive together, while the truncated
    // account is absent.
    EXPECT_EQ(json::parse(onDisk()), json({{"used", true}, {"login_passwd", "x"}}));
}

// A setter writes nothing on the caller's thread, a value set again unchanged
// writes nothing at all, and what is set is on disk once it is destroyed.
TEST_F(OsUserDefaultsTest, SettersLeaveTheWriteToTheWriterAndSkipUnchangedValues) {
    {
        os::UserDefaults d(file());
        d.setDouble(116.39, "longitude");
        ASSERT_TRUE(d.synchronize());
        struct stat before{};
        ASSERT_EQ(::stat(file().c_str(), &before), 0);
        for (int i = 0; i < 50; ++i) d.setDouble(116.39, "longitude");
        struct stat after{};
        ASSERT_EQ(::stat(file().c_str(), &after), 0);
        // A write replaces the file by renaming a new one over it, which would normally change the
        // inode number; the same number means that the 50 repeated sets wrote nothing.
        EXPECT_EQ(before.st_ino, after.st_ino);  // not replaced
        // Nothing calls synchronize after these 200 sets. The destructor has to wait for the last
        // value, 199, to be on disk, however many of the earlier ones were written.
        for (int i = 0; i < 200; ++i) d.setInteger(i, "count");
    }
    EXPECT_EQ(os::UserDefaults(file()).integerForKey("count"), 199);
}

}  // namespace
