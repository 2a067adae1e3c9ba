// The small JSON notes the forms keep on the device: a note that cannot be
// read is set aside whole, never overwritten, what of it can be read is
// taken over, and whatever may have been lost is told to each account and
// item once; one that cannot even be set aside takes no write and is told
// each time; a note is read once while unchanged.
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

// Each kind of note of which nothing can be read: read gives an empty note,
// the file is renamed aside with every byte, each account and item is told
// of it once, and the next write starts a fresh note beside it.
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
        NoteFile::forgetCache();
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
        // Whose it was cannot be known: each account and item is told once.
        const std::vector<std::string> told{aside[0]};
        EXPECT_EQ(NoteFile::takeSetAside(path, "demo", "new"), told);
        EXPECT_EQ(NoteFile::takeSetAside(path, "demo", "new"), std::vector<std::string>{});
        EXPECT_EQ(NoteFile::takeSetAside(path, "demo", "change:7"), told);
        EXPECT_EQ(NoteFile::troubleFor(path, "test note", "lee", "x"), NoteFile::setAsideText(aside[0]));
        EXPECT_EQ(NoteFile::troubleFor(path, "test note", "lee", "x"), "");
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
    EXPECT_EQ(NoteFile::takeSetAside(path, "demo", "a"), std::vector<std::string>{});
    EXPECT_EQ(NoteFile::troubleFor(path, "test note", "demo", "a"), "");
    ASSERT_TRUE(put("demo", {{"a", 1}}).ok());
    EXPECT_TRUE(os::FileManager::fileExists(path));
    ASSERT_TRUE(put("demo", json::object()).ok());
    EXPECT_FALSE(os::FileManager::fileExists(path));
    EXPECT_TRUE(asideNames().empty());
}

// Where the note cannot be read and cannot be renamed either (its folder takes
// no change): it reads empty, the read says it failed, no write goes over it,
// and every account and item hears so each time it asks.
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
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(NoteFile::troubleFor(path, "test note", "demo", "new"), NoteFile::unreadableText());
            EXPECT_EQ(NoteFile::troubleFor(path, "test note", "lee", "x"), NoteFile::unreadableText());
        }
    }
    EXPECT_EQ(bytesOf(path), garbage);
    EXPECT_TRUE(asideNames().empty());
    EXPECT_FALSE(NoteFile::hasSetAside(path));
    EXPECT_FALSE(NoteFile::unreadableText().empty());

    // Once the folder takes changes again it goes aside, and writes go on.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_TRUE(put("demo", {{"new", {{"id", "9"}}}}).ok());
    auto aside = asideNames();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(bytesOf(aside[0]), garbage);
    EXPECT_EQ(NoteFile::troubleFor(path, "test note", "demo", "new"), NoteFile::setAsideText(aside[0]));
    EXPECT_EQ(NoteFile::troubleFor(path, "test note", "demo", "new"), "");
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

// A note whose items are checked as a store checks its own: each must hold a text "text".
std::vector<std::string> textItems(const json& entry) {
    static constexpr NoteFile::Member members[] = {{"text", NoteFile::Kind::Text, true}, {"sentAt", NoteFile::Kind::Integer}};
    return NoteFile::faultyItems(entry, members);
}

class NoteSalvageTest : public NoteFileTest {
protected:
    std::string checked = dir + "/checked-note.json";
    void SetUp() override {
        NoteFileTest::SetUp();
        NoteFile::describe("checked-note.json", textItems);
    }
    std::vector<std::string> checkedAside() const {
        std::vector<std::string> out;
        for (const auto& name : os::FileManager::contentsOfDirectory(dir).valueOr({}))
            if (name.starts_with("checked-note.json.unreadable-")) out.push_back(dir + "/" + name);
        return out;
    }
    // The note as the file holds it, what it remembers of notes set aside too.
    json raw() const { return json::parse(bytesOf(checked)); }
};

// What of a note that cannot be read is still readable is taken over, item
// by item; whoever's item may have been lost is told once, from one run to
// the next, and no one else is.
TEST_F(NoteSalvageTest, TheReadableItemsOfANoteSetAsideAreTakenOverAndTheLostOnesToldToTheirOwners) {
    const json base = {{"demo", {{"apply", {{"text", "A"}, {"sentAt", 1}}}, {"complaint", {{"text", "C"}}}}},
                       {"lee", {{"apply", {{"text", "L"}}}, {"notify", {{"text", "N"}}}}}};
    auto without = [&](const std::string& account, const std::string& item) {
        json out = base;
        if (item.empty()) out.erase(account);
        else out[account].erase(item);
        return out;
    };
    auto with = [&](const std::string& account, const std::string& item, json value) {
        json out = base;
        out[account][item] = std::move(value);
        return out.dump();
    };
    const std::string text = base.dump();
    const std::string cutAt = R"("notify":{"text":")";
    struct Case {
        const char* name;
        std::string bytes;
        json salvaged;
        std::vector<std::pair<std::string, std::string>> told, notTold;
    };
    const Case cases[] = {
        {"a text that is a number", with("demo", "apply", {{"text", 5}}), without("demo", "apply"),
         {{"demo", "apply"}},
         {{"demo", "complaint"}, {"lee", "apply"}, {"wang", "apply"}}},
        {"a number that is a text", with("demo", "apply", {{"text", "A"}, {"sentAt", "1"}}), without("demo", "apply"),
         {{"demo", "apply"}},
         {{"demo", "complaint"}, {"lee", "apply"}}},
        {"a needed member missing", with("lee", "notify", {{"sentAt", 1}}), without("lee", "notify"),
         {{"lee", "notify"}},
         {{"lee", "apply"}, {"demo", "notify"}}},
        {"an item that is no object", with("lee", "notify", 5), without("lee", "notify"), {{"lee", "notify"}}, {{"lee", "apply"}}},
        {"an account's entry a list", [&] { json b = base; b["lee"] = {1, 2}; return b.dump(); }(), without("lee", ""),
         {{"lee", "apply"}, {"lee", "other"}},
         {{"demo", "apply"}, {"wang", "apply"}}},
        {"cut inside the last item", text.substr(0, text.find(cutAt) + cutAt.size() + 0), without("lee", "notify"),
         {{"demo", "apply"}, {"lee", "notify"}, {"wang", "apply"}},
         {}},
        {"cut between two items", text.substr(0, text.find(R"("notify")")), without("lee", "notify"),
         {{"demo", "complaint"}, {"wang", "x"}},
         {}},
        {"garbage after a whole note", text + "}xyz", base, {{"demo", "apply"}, {"wang", "x"}}, {}},
        {"an item named twice", R"({"demo":{"apply":{"text":"A"},"apply":{"text":"B"}}})", json{{"demo", {{"apply", {{"text", "A"}}}}}},
         {{"demo", "apply"}, {"lee", "apply"}},
         {}},
        {"what it remembers of notes set aside broken", [&] { json b = base; b["~setAside"] = 5; return b.dump(); }(), base,
         {{"demo", "apply"}, {"zhao", "x"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        os::FileManager::removeItem(checked);
        for (const auto& name : checkedAside()) os::FileManager::removeItem(name);
        NoteFile::forgetCache();
        writeBytes(checked, c.bytes);

        EXPECT_EQ(NoteFile::read(checked, "checked note"), c.salvaged);
        auto aside = checkedAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(bytesOf(aside[0]), c.bytes);
        // What was taken over is in the file, not only in this process.
        NoteFile::forgetCache();
        EXPECT_EQ(NoteFile::read(checked, "checked note"), c.salvaged);

        const std::vector<std::string> none, once{aside[0]};
        for (const auto& [account, item] : c.notTold) EXPECT_EQ(NoteFile::takeSetAside(checked, account, item), none) << account << "/" << item;
        for (const auto& [account, item] : c.told) EXPECT_EQ(NoteFile::takeSetAside(checked, account, item), once) << account << "/" << item;
        for (const auto& [account, item] : c.told) EXPECT_EQ(NoteFile::takeSetAside(checked, account, item), none) << account << "/" << item;
        // A run later: still told once only.
        NoteFile::forgetCache();
        for (const auto& [account, item] : c.told) EXPECT_EQ(NoteFile::takeSetAside(checked, account, item), none) << account << "/" << item;
        // A write of one account changes nothing of the others, nor of what is to be told.
        ASSERT_TRUE(NoteFile::write(checked, "demo", {{"complaint", {{"text", "C2"}}}}, "checked note").ok());
        EXPECT_EQ(NoteFile::read(checked, "checked note")["demo"], json({{"complaint", {{"text", "C2"}}}}));
        if (c.salvaged.contains("lee")) EXPECT_EQ(NoteFile::read(checked, "checked note")["lee"], c.salvaged["lee"]);
        for (const auto& [account, item] : c.told) EXPECT_EQ(NoteFile::takeSetAside(checked, account, item), none);
        EXPECT_EQ(checkedAside(), aside);
    }
}

// Once every item lost was told to its owner the note remembers nothing of
// it; a note set aside that is taken away is told of no more.
TEST_F(NoteSalvageTest, WhatIsRememberedOfANoteSetAsideGoesWhenToldOrTakenAway) {
    writeBytes(checked, R"({"demo":{"apply":{"text":5},"complaint":{"text":"C"}}})");
    NoteFile::read(checked, "checked note");
    ASSERT_TRUE(raw().contains("~setAside"));
    EXPECT_EQ(NoteFile::takeSetAside(checked, "demo", "apply").size(), 1u);
    EXPECT_FALSE(raw().contains("~setAside"));
    EXPECT_EQ(raw(), json::parse(R"({"demo":{"complaint":{"text":"C"}}})"));

    // Anyone's: remembered until the note set aside is taken away; then the
    // note, holding nothing else, goes too.
    os::FileManager::removeItem(checked);
    writeBytes(checked, "{\"demo\":{\"apply\":{\"te");
    NoteFile::read(checked, "checked note");
    auto aside = checkedAside();
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_EQ(NoteFile::takeSetAside(checked, "demo", "apply").size(), 1u);
    for (const auto& name : aside) ASSERT_TRUE(os::FileManager::removeItem(name).ok());
    EXPECT_EQ(NoteFile::takeSetAside(checked, "lee", "apply"), std::vector<std::string>{});
    EXPECT_FALSE(os::FileManager::fileExists(checked));
}

// Notes set aside again and again: what is remembered of them stays within
// its bound, and every item lost is still told to its owner.
TEST_F(NoteSalvageTest, ManyNotesSetAsideStayWithinTheBoundAndEachLostItemIsTold) {
    const int times = int(NoteFile::kSetAsideKept) + 6;
    for (int i = 0; i < times; ++i) {
        json all = os::FileManager::fileExists(checked) ? raw() : json::object();
        all["demo"]["f" + std::to_string(i)] = {{"text", i}};
        writeBytes(checked, all.dump());
        NoteFile::forgetCache();
        ASSERT_EQ(NoteFile::read(checked, "checked note"), json::object());
    }
    EXPECT_EQ(checkedAside().size(), std::size_t(times));
    EXPECT_LE(raw()["~setAside"].size(), NoteFile::kSetAsideKept);
    for (int i = 0; i < times; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(NoteFile::takeSetAside(checked, "demo", "f" + std::to_string(i)).empty());
        EXPECT_TRUE(NoteFile::takeSetAside(checked, "demo", "f" + std::to_string(i)).empty());
    }
    EXPECT_TRUE(NoteFile::takeSetAside(checked, "demo", "other").empty());
    EXPECT_TRUE(NoteFile::takeSetAside(checked, "lee", "f0").empty());
    // All told, nothing else held: the note is gone.
    EXPECT_FALSE(os::FileManager::fileExists(checked));
}

}  // namespace
