// The small JSON notes the forms keep on the device: a note that cannot be
// read is set aside whole and told once, never overwritten; one that cannot
// even be set aside takes no write; a note is read once while unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Model/NoteFile.h"
#include "os/FileManager.h"
#include "testsupport/FileModes.h"
#include "testsupport/TestHome.h"

namespace {

using json = nlohmann::json;

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

using testsupport::FileModesHold;

class NoteFileTest : public testsupport::HomeTest {
protected:
    std::string dir = home.documents();
    std::string path = dir + "/forms-note.json";

    void SetUp() override {
        ASSERT_TRUE(os::FileManager::createDirectory(dir).ok());
        NoteFile::forgetCache();
    }
    void TearDown() override {
        ::chmod(dir.c_str(), 0755);
        NoteFile::forgetCache();
    }
    // The names set aside from the note.
    std::vector<std::string> asideNames() const {
        std::vector<std::string> out;
        for (const auto& name : os::FileManager::contentsOfDirectory(dir).valueOr({}))
            if (name.starts_with("forms-note.json.unreadable-")) out.push_back(dir + "/" + name);
        return out;
    }
    os::Status put(const std::string& account, json entry) {
        return NoteFile::write(path, account, std::move(entry), "test note");
    }
};

// Each kind of note that cannot be read: read gives an empty note, the file is
// renamed aside with every byte, the person is told of it once, and the next
// write starts a fresh note beside it.
TEST_F(NoteFileTest, ANoteThatCannotBeReadIsSetAsideWholeToldOnceAndNeverOverwritten) {
    const std::string kept = R"({"demo":{"new":{"id":"7","photos":[{"path":"/d/application-1.jpg"}]}},"lee":{"x":{}}})";
    std::string tooLarge = R"({"demo":{"pad":")" + std::string(NoteFile::kMaxBytes, 'x') + R"("}})";
    struct Case {
        const char* name;
        std::string bytes;  // written as the note (none: made by `make`)
        int make = 0;       // 1 a folder, 2 a pipe, 3 a sparse file of 100 MB, 4 a file the modes forbid reading
    };
    const Case cases[] = {
        {"cut short as a crash leaves it", kept.substr(0, kept.size() / 2)},
        {"cut to nothing", ""},
        {"garbage", std::string("\x00\xff\xfe garbage \x1b[0m", 17)},
        {"an array", "[" + kept + "]"},
        {"a string", R"("demo")"},
        {"a number", "42"},
        {"an account whose entry is a list", R"({"demo":{"new":{}},"lee":[1,2,3]})"},
        {"past the bound", tooLarge},
        {"a folder", "", 1},
        {"a pipe", "", 2},
        {"100 MB", "", 3},
        {"refused by its modes", kept, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        os::FileManager::removeItem(path);
        for (const auto& name : asideNames()) os::FileManager::removeItem(name);
        NoteFile::takeSetAside(path);
        std::optional<FileModesHold> modes;
        switch (c.make) {
            case 1:
                ASSERT_TRUE(os::FileManager::createDirectory(path).ok());
                writeBytes(path + "/inside", "kept");
                break;
            case 2:
                ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
                break;
            case 3:
                writeBytes(path, "{");
                ASSERT_EQ(::truncate(path.c_str(), 100 << 20), 0);
                break;
            default:
                writeBytes(path, c.bytes);
        }
        if (c.make == 4) {
            ASSERT_EQ(::chmod(path.c_str(), 0), 0);
            modes.emplace();
            int fd = ::open(path.c_str(), O_RDONLY);
            if (!modes->ok() || fd >= 0) {
                if (fd >= 0) ::close(fd);
                modes.reset();
                std::fprintf(stderr, "file modes are not enforced here: case skipped\n");
                continue;
            }
        }

        EXPECT_EQ(NoteFile::read(path, "test note"), json::object());
        modes.reset();
        EXPECT_FALSE(os::FileManager::fileExists(path));
        auto aside = asideNames();
        ASSERT_EQ(aside.size(), 1u);
        struct stat st {};
        ASSERT_EQ(::lstat(aside[0].c_str(), &st), 0);
        if (c.make == 1) {
            EXPECT_EQ(bytesOf(aside[0] + "/inside"), "kept");
        } else if (c.make == 2) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        } else if (c.make == 3) {
            EXPECT_EQ(st.st_size, 100 << 20);
        } else {
            EXPECT_EQ(bytesOf(aside[0]), c.bytes);
        }
        EXPECT_TRUE(NoteFile::hasSetAside(path));
        // Told once, by whichever screen looks first.
        EXPECT_EQ(NoteFile::takeSetAside(path), aside[0]);
        EXPECT_EQ(NoteFile::takeSetAside(path), std::nullopt);
        EXPECT_NE(NoteFile::setAsideText(aside[0]).find(os::FileManager::lastPathComponent(aside[0])), std::string::npos);

        // A fresh note beside it; what was set aside is as it was.
        ASSERT_TRUE(put("demo", {{"new", {{"id", "8"}}}}).ok());
        EXPECT_EQ(NoteFile::read(path, "test note"), json({{"demo", {{"new", {{"id", "8"}}}}}}));
        EXPECT_EQ(asideNames(), aside);
        if (c.make == 0 || c.make == 4) {
            EXPECT_EQ(bytesOf(aside[0]), c.bytes);
        }
        if (c.make == 4) ::chmod(aside[0].c_str(), 0644);
    }
}

// A second note that cannot be read goes aside under a name of its own: the
// first one set aside is never replaced, whatever the clock says.
TEST_F(NoteFileTest, ANoteSetAsideTwiceKeepsBoth) {
    writeBytes(path, "{\"first\":");
    NoteFile::read(path, "test note");
    writeBytes(path, "{\"second\":");
    NoteFile::read(path, "test note");
    auto aside = asideNames();
    ASSERT_EQ(aside.size(), 2u);
    std::vector<std::string> held{bytesOf(aside[0]), bytesOf(aside[1])};
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<std::string>{"{\"first\":", "{\"second\":"}));
}

// A missing note reads empty and is no note set aside; an empty note is no file.
TEST_F(NoteFileTest, AMissingNoteIsEmptyAndTheLastEntryOutRemovesTheFile) {
    EXPECT_EQ(NoteFile::read(path, "test note"), json::object());
    EXPECT_TRUE(NoteFile::tryRead(path, "test note").ok());
    EXPECT_FALSE(NoteFile::hasSetAside(path));
    EXPECT_EQ(NoteFile::takeSetAside(path), std::nullopt);
    ASSERT_TRUE(put("demo", {{"a", 1}}).ok());
    EXPECT_TRUE(os::FileManager::fileExists(path));
    ASSERT_TRUE(put("demo", json::object()).ok());
    EXPECT_FALSE(os::FileManager::fileExists(path));
    EXPECT_TRUE(asideNames().empty());
}

// Where the note cannot be read and cannot be renamed either (its folder takes
// no change): it reads empty, the read says it failed, and no write goes over it.
TEST_F(NoteFileTest, ANoteThatCannotBeSetAsideTakesNoWrite) {
    const std::string garbage = "{\"demo\":{\"new\":{\"photos\":[{\"path\":\"/d/application-1.jpg\"";
    writeBytes(path, garbage);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    {
        FileModesHold modes;
        const std::string probe = dir + "/probe";
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) ::close(fd), ::unlink(probe.c_str());
        if (!modes.ok() || fd >= 0) GTEST_SKIP() << "file modes are not enforced here";
        EXPECT_EQ(NoteFile::read(path, "test note"), json::object());
        EXPECT_FALSE(NoteFile::tryRead(path, "test note").ok());
        EXPECT_FALSE(put("demo", {{"new", {{"id", "9"}}}}).ok());
        EXPECT_FALSE(put("lee", {{"x", 1}}).ok());
    }
    EXPECT_EQ(bytesOf(path), garbage);
    EXPECT_TRUE(asideNames().empty());
    EXPECT_FALSE(NoteFile::hasSetAside(path));
    EXPECT_EQ(NoteFile::takeSetAside(path), std::nullopt);
    EXPECT_FALSE(NoteFile::unreadableText().empty());

    // Once the folder takes changes again it goes aside, and writes go on.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_TRUE(put("demo", {{"new", {{"id", "9"}}}}).ok());
    auto aside = asideNames();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(bytesOf(aside[0]), garbage);
    EXPECT_EQ(NoteFile::takeSetAside(path), aside[0]);
}

// Each account's entry is its own: a write of one account keeps every other
// account's entry as the file holds it now, also one added behind the
// process's back since it was last read.
TEST_F(NoteFileTest, AWriteKeepsTheOtherAccountsEntries) {
    ASSERT_TRUE(put("demo", {{"new", {{"id", "1"}}}}).ok());
    ASSERT_TRUE(put("lee", {{"new", {{"id", "2"}}}}).ok());
    json stale = NoteFile::read(path, "test note");
    // Another process adds an account.
    json now = stale;
    now["wang"] = {{"new", {{"id", "3"}}}};
    writeBytes(path, now.dump());
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
    ASSERT_TRUE(put("demo", {{"new", {{"id", "4"}}}}).ok());
    ASSERT_TRUE(put("zhao", {{"new", {{"id", "5"}}}}).ok());
    NoteFile::forgetCache();
    json all = NoteFile::read(path, "test note");
    EXPECT_EQ(all["demo"]["new"]["id"], "4");
    EXPECT_EQ(all["lee"]["new"]["id"], "2");
    EXPECT_EQ(all["wang"]["new"]["id"], "3");
    EXPECT_EQ(all["zhao"]["new"]["id"], "5");
    // One account out: the rest stay.
    ASSERT_TRUE(put("lee", nullptr).ok());
    all = NoteFile::read(path, "test note");
    EXPECT_FALSE(all.contains("lee"));
    EXPECT_EQ(all.size(), 3u);
}

// The note is read from the file once while the file stays as it was, and
// again once it changed behind the process's back.
TEST_F(NoteFileTest, ANoteIsReadOnceWhileUnchangedAndAgainAfterAChange) {
    ASSERT_TRUE(put("demo", {{"v", "aaaa"}}).ok());
    EXPECT_EQ(NoteFile::read(path, "test note")["demo"]["v"], "aaaa");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The same bytes' count, rewritten in place, its time put back: as far as
    // a look at the file tells, it has not changed, and the note is not read again.
    std::string text = bytesOf(path);
    std::string other = text;
    other.replace(other.find("aaaa"), 4, "bbbb");
    {
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), ssize_t(other.size()));
        ::close(fd);
    }
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(NoteFile::read(path, "test note")["demo"]["v"], "aaaa");
    // Its time moved: read again.
    times[1].tv_sec += 1;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(NoteFile::read(path, "test note")["demo"]["v"], "bbbb");
    // Replaced by another file (a rename over it): read again.
    json third = {{"demo", {{"v", "cccc"}}}};
    ASSERT_TRUE(os::FileManager::writeFileAtomically(path, third.dump()).ok());
    EXPECT_EQ(NoteFile::read(path, "test note")["demo"]["v"], "cccc");
    // Removed: empty.
    ASSERT_TRUE(os::FileManager::removeItem(path).ok());
    EXPECT_EQ(NoteFile::read(path, "test note"), json::object());
}

// A note never passes its bound: a write that would is refused and the note stays as it was.
TEST_F(NoteFileTest, AWritePastTheBoundIsRefusedAndTheNoteStays) {
    ASSERT_TRUE(put("demo", {{"v", 1}}).ok());
    const std::string before = bytesOf(path);
    EXPECT_FALSE(put("lee", {{"pad", std::string(NoteFile::kMaxBytes, 'x')}}).ok());
    EXPECT_EQ(bytesOf(path), before);
    EXPECT_EQ(NoteFile::read(path, "test note"), json({{"demo", {{"v", 1}}}}));
}

}  // namespace
