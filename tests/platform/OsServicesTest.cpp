/*
 * Exercises the small platform services an app leans on: MD5 digests, notifications, the
 * reachability check, the app home with its preferences, and file operations. The digest and
 * notification tests need no setup, since they call plain functions or build a center of their
 * own. The tests that touch process-wide state or the disk create a TestHome first and work inside
 * it. Two of them also replace global settings, the reachability check and the environment
 * variables, and must put them back before they end, because later tests in the same process read
 * the same globals.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/AppHome.h"
#include "os/FileManager.h"
#include "os/MD5.h"
#include "os/NotificationCenter.h"
#include "os/Reachability.h"
#include "os/UserDefaults.h"
#include "testsupport/TestHome.h"

namespace {

using os::FileManager;

TEST(OsMD5Test, StandardVectors) {
    // The lengths matter as well as the contents. MD5 works on 64-byte blocks and appends at least
    // 9 bytes of padding and length, so the 62-character input (62 + 9 = 71) spills its padding
    // into a second block, while the 80-character one has data in two blocks.
    struct Case { std::string in; const char* hex; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::MD5::hexLower(c.in), c.hex) << c.in;
        std::string upper = c.hex;
        // The cast to unsigned char comes first because toupper is undefined for negative values,
        // which a plain char may hold. Digits pass through unchanged.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(os::MD5::hexUpper(c.in), upper) << c.in;
    }
    // Every byte counts, a zero byte too.
    EXPECT_NE(os::MD5::hexLower(std::string("a\0b", 3)), os::MD5::hexLower("a"));
}

TEST(OsNotificationCenterTest, DeliversByNameAndRemovesByOwnerEvenDuringAPost) {
    os::NotificationCenter center;
    // Owners are told apart by address alone; the values of these ints are never read.
    int screen = 0, other = 0;  // owners
    std::vector<std::string> heard;
    // Registered first, so it runs first: the post below relies on that order to remove the second
    // observer before its turn.
    center.addObserver(&screen, "changed", [&](const os::Notification& n) {
        heard.push_back("screen " + n.userInfo.value("v", std::string()));
        // The screen leaves while the notification is being delivered.
        center.removeObserver(&other);
    });
    center.addObserver(&other, "changed", [&](const os::Notification&) { heard.push_back("other"); });
    // The returned handle names this one registration, whereas an owner's address covers whatever
    // that owner registered.
    auto kept = center.addObserver(&other, "closed", [&](const os::Notification&) { heard.push_back("closed"); });

    center.postNotification("changed", {{"v", "1"}});
    EXPECT_EQ(heard, (std::vector<std::string>{"screen 1"}));  // removed before its turn: not called
    center.postNotification("closed");  // the owner's other names went too
    EXPECT_EQ(heard.size(), 1u);

    heard.clear();
    // The earlier handle went stale when its owner was removed during the first post, so it is
    // replaced by that of the new registration.
    kept = center.addObserver(&other, "closed", [&](const os::Notification&) { heard.push_back("closed"); });
    center.addObserver(&other, "changed", [&](const os::Notification&) { heard.push_back("other"); });
    // Removal by owner and name. If the screen stayed registered, its callback would run first on
    // the next post and remove the other owner again.
    center.removeObserver(&screen, "changed");
    // Removal by handle takes away the "closed" registration and leaves the same owner's "changed"
    // one, which the count of 1 below confirms.
    center.removeObserver(kept);
    center.postNotification("changed");
    center.postNotification("closed");
    center.postNotification("unheard");
    EXPECT_EQ(heard, (std::vector<std::string>{"other"}));
    EXPECT_EQ(center.observerCount("changed"), 1u);
}

TEST(OsReachabilityTest, AnswersFromTheConfiguredCheck) {
    testsupport::TestHome home;  // starts reachable
    EXPECT_TRUE(os::Reachability::isReachable("127.0.0.1"));
    os::Reachability::setReachable(false);
    EXPECT_FALSE(os::Reachability::isReachable("127.0.0.1"));
    std::vector<std::string> asked;
    // The check captures a local vector by reference, so it must be replaced before this test
    // returns.
    os::Reachability::setCheck([&](const std::string& host) {
        asked.push_back(host);
        return host == "up.example";
    });
    EXPECT_TRUE(os::Reachability::isReachable("up.example"));
    EXPECT_FALSE(os::Reachability::isReachable("down.example"));
    EXPECT_EQ(asked, (std::vector<std::string>{"up.example", "down.example"}));
    // An empty function brings the default check back. The next line compares with that check's
    // own answer, so the test assumes nothing about the machine it runs on.
    os::Reachability::setCheck({});
    EXPECT_EQ(os::Reachability::isReachable("127.0.0.1"), os::Reachability::defaultCheck("127.0.0.1"));
}

TEST(OsAppHomeTest, EachTestGetsItsOwnHomeWithDocumentsAndTmp) {
    // Declared outside the block so that the path is still known once the home is destroyed and
    // its folder should be gone.
    std::string first;
    {
        testsupport::TestHome home;
        first = home.path();
        EXPECT_EQ(os::AppHome::root(), first);
        EXPECT_EQ(os::AppHome::documents(), first + "/Documents");
        EXPECT_EQ(os::AppHome::tmp(), first + "/tmp");
        EXPECT_TRUE(FileManager::isDirectory(first + "/Documents"));
        EXPECT_TRUE(FileManager::isDirectory(first + "/tmp"));
        os::UserDefaults::standard().setBool(true, "used");
        {
            // A nested home takes over both the root and the standard preferences. When it is
            // destroyed, the outer home and its stored "used" value must be back.
            testsupport::TestHome inner;
            EXPECT_NE(inner.path(), first);
            EXPECT_FALSE(os::UserDefaults::standard().boolForKey("used"));
        }
        EXPECT_EQ(os::AppHome::root(), first);
        EXPECT_TRUE(os::UserDefaults::standard().boolForKey("used"));
    }
    EXPECT_FALSE(FileManager::fileExists(first));
    // Without the variable the home is ~/.firesafety.
    const char* saved = std::getenv("ZQ_APP_HOME");
    std::string keep = saved ? saved : "";
    // Copied into a string because a later setenv may invalidate the pointer that getenv returned.
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    testsupport::TestHome scratch;
    ::setenv("HOME", scratch.path().c_str(), 1);
    ::unsetenv("ZQ_APP_HOME");
    EXPECT_EQ(os::AppHome::root(), scratch.path() + "/.firesafety");
    ::setenv("HOME", oldHome.c_str(), 1);
    ::setenv("ZQ_APP_HOME", scratch.path().c_str(), 1);
}

TEST(OsFileManagerTest, FoldersFilesAndPaths) {
    testsupport::TestHome home;
    const std::string base = home.path() + "/a";
    ASSERT_TRUE(FileManager::createDirectory(base + "/b/c"));
    EXPECT_TRUE(FileManager::createDirectory(base + "/b/c"));  // already there
    ASSERT_TRUE(FileManager::writeFileAtomically(base + "/b/z.txt", "hello"));
    // The 70000 zero bytes show that size and content are not cut at a terminator and that a file
    // above 64 KiB (65536) is read whole.
    ASSERT_TRUE(FileManager::writeFileAtomically(base + "/b/c/y.bin", std::string(70000, '\0')));
    ASSERT_TRUE(FileManager::writeFileAtomically(base + "/b/a.txt", ""));

    // Names come back sorted and without their path, and the listing does not descend: y.bin
    // inside c is absent.
    auto names = FileManager::contentsOfDirectory(base + "/b");
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"a.txt", "c", "z.txt"}));
    EXPECT_EQ(FileManager::fileSize(base + "/b/c/y.bin").valueOr(0), 70000u);
    EXPECT_EQ(FileManager::readFile(base + "/b/c/y.bin")->size(), 70000u);
    EXPECT_EQ(*FileManager::readFile(base + "/b/z.txt"), "hello");
    // An empty file yields a present but empty string, unlike the missing file below, which yields
    // no value.
    EXPECT_EQ(*FileManager::readFile(base + "/b/a.txt"), "");

    EXPECT_FALSE(FileManager::readFile(base + "/missing"));
    EXPECT_FALSE(FileManager::readFile(base + "/b"));
    EXPECT_FALSE(FileManager::fileSize(base + "/b"));
    EXPECT_FALSE(FileManager::contentsOfDirectory(base + "/b/z.txt"));
    EXPECT_FALSE(FileManager::createDirectory(base + "/b/z.txt/d"));
    // Writing does not create the parent folder; the caller has to do that first.
    EXPECT_FALSE(FileManager::writeFileAtomically(base + "/nofolder/x", "x"));

    // The folder still holds files and subfolders, so removal has to be recursive.
    ASSERT_TRUE(FileManager::removeItem(base));
    EXPECT_FALSE(FileManager::fileExists(base));
    EXPECT_TRUE(FileManager::removeItem(base));  // nothing there

    struct PathCase { std::string path, parent, last; };
    // A trailing slash is ignored, a bare name has an empty parent, and the root is its own parent
    // and its own last component.
    const PathCase paths[] = {
        {"a/b/c.txt", "a/b", "c.txt"}, {"/a", "/", "a"}, {"/a/b/", "/a", "b"}, {"c", "", "c"}, {"/", "/", "/"},
    };
    for (const auto& c : paths) {
        EXPECT_EQ(FileManager::parentPath(c.path), c.parent) << c.path;
        EXPECT_EQ(FileManager::lastPathComponent(c.path), c.last) << c.path;
    }
    // Joining leaves exactly one slash between the parts, and an empty base adds none, so the
    // result stays relative.
    EXPECT_EQ(FileManager::appendPathComponent("/a/", "/b"), "/a/b");
    EXPECT_EQ(FileManager::appendPathComponent("/a", "b"), "/a/b");
    EXPECT_EQ(FileManager::appendPathComponent("", "b"), "b");
}

}  // namespace
