#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>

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
    static mode_t modeOf(const std::string& path) {
        struct stat st{};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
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
        d.setString("gone", "temp");
        d.removeObjectForKey("temp");
        EXPECT_TRUE(d.synchronize());
    }
    os::UserDefaults d(file());
    EXPECT_TRUE(d.boolForKey("used"));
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
    EXPECT_EQ(d.integerForKey("login_phone"), 13800000000);
    EXPECT_EQ(d.stringForKey("longitude"), "116.397128");
    d.setString("YES", "flag");
    EXPECT_TRUE(d.boolForKey("flag"));
    d.setObject(nullptr, "flag");
    EXPECT_FALSE(d.hasKey("flag"));
}

TEST_F(OsUserDefaultsTest, StandardInstanceLivesInTheAppHomeAndIsPrivate) {
    ::umask(0);  // even a permissive umask must not widen the file
    os::UserDefaults::standard().setString("secret", "login_passwd");
    ::umask(022);
    const std::string path = os::UserDefaults::standardPath();
    EXPECT_EQ(path.rfind(home.path(), 0), 0u) << path;
    EXPECT_EQ(modeOf(path), 0600);

    os::UserDefaults::resetStandard();
    EXPECT_EQ(os::UserDefaults::standard().stringForKey("login_passwd"), "secret");

    // An older, world-readable file becomes private at the next write.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    os::UserDefaults::standard().setBool(true, "rember_passwd");
    EXPECT_EQ(modeOf(path), 0600);
}

TEST_F(OsUserDefaultsTest, CrashBeforeRenameLeavesTheOldFileWhole) {
    {
        os::UserDefaults d(file());
        d.setString("old-account", "login_account");
    }
    const std::string before = onDisk();
    // What a crash between writing the temporary file and the rename leaves:
    // a half-written, world-readable temporary file beside the intact one.
    const std::string tmp = os::FileManager::temporaryPathFor(file());
    ASSERT_TRUE(os::FileManager::writeFileAtomically(tmp, R"({"login_account":"new-acc)", 0644));

    os::UserDefaults d(file());
    EXPECT_EQ(d.stringForKey("login_account"), "old-account");
    EXPECT_EQ(onDisk(), before);

    d.setString("new-account", "login_account");
    EXPECT_FALSE(os::FileManager::fileExists(tmp));
    EXPECT_EQ(modeOf(file()), 0600);
    EXPECT_EQ(os::UserDefaults(file()).stringForKey("login_account"), "new-account");
}

TEST_F(OsUserDefaultsTest, FailedWriteKeepsTheOldFileAndRetriesLater) {
    os::UserDefaults d(file());
    d.setString("old-account", "login_account");
    const std::string before = onDisk();

    // The disk fills up in the middle of the write: files may not grow past 64 bytes.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    d.setString(std::string(500, 'x'), "login_data");
    os::Status failed = d.synchronize();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(failed);
    EXPECT_FALSE(failed.error().empty());
    EXPECT_EQ(onDisk(), before);
    EXPECT_FALSE(os::FileManager::fileExists(os::FileManager::temporaryPathFor(file())));
    EXPECT_EQ(d.stringForKey("login_data"), std::string(500, 'x'));  // kept in memory

    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(os::UserDefaults(file()).stringForKey("login_data"), std::string(500, 'x'));
}

TEST_F(OsUserDefaultsTest, UnreadableFileStartsEmptyAndIsReplaced) {
    for (const char* junk : {"{\"a\":", "[1,2]", "\xff\xfe", ""}) {
        ASSERT_TRUE(os::FileManager::writeFileAtomically(file(), junk, 0600));
        os::UserDefaults d(file());
        EXPECT_TRUE(d.dictionaryRepresentation().empty()) << junk;
        d.setBool(true, "used");
        auto text = os::FileManager::readFile(file());
        ASSERT_TRUE(text);
        auto parsed = os::Json::parse(*text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, json({{"used", true}}));
    }
}

}  // namespace
