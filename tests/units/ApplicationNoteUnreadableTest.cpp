// A draft note that cannot be read costs no photo: the note is set aside
// whole, what can still be read of it is taken over, the form whose draft
// could not be says so once, and every draft photo file stays on the device
// while the note set aside is beside it.
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "Model/NoteFile.h"
#include "Model/ScreenSession.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "testsupport/FileModes.h"
#include "testsupport/TestHome.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "units/ApplicationPhotoStore.h"
#include "units/ApplicationsFixture.h"

namespace unitstest {
namespace {

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ApplicationNoteTest : public ApplicationsTest {
protected:
    void leave() {
        nav->popViewController(false);
        screen.reset();
        t::pump();
    }
    // The names set aside from the note.
    static std::vector<std::string> aside() {
        std::vector<std::string> out;
        const std::string prefix = os::FileManager::lastPathComponent(ApplicationPhotoStore::notePath()) + ".unreadable-";
        for (const auto& name : os::FileManager::contentsOfDirectory(os::AppHome::documents()).valueOr({}))
            if (name.starts_with(prefix)) out.push_back(os::AppHome::documents() + "/" + name);
        return out;
    }
    // The message of the alert on the screen ("" without one), tapped away.
    static std::string told() {
        t::pump();
        auto* alert = t::visibleAlert();
        if (!alert) return {};
        std::string message = alert->message();
        t::tapAlertButton(ApplicationAddView::kNoteTroubleOk);
        return message;
    }
};

TEST_F(ApplicationNoteTest, EachKindOfUnreadableNoteKeepsTheDraftPhotosAndIsToldOnce) {
    const std::string account = ScreenSession::account();
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> spoil;  // the note's text as it is found
        bool refusedByModes = false;
    };
    const Case cases[] = {
        {"cut short as a crash leaves it", [](const std::string& text) { return text.substr(0, text.size() / 2); }},
        {"garbage", [](const std::string&) { return std::string("\x01\xfe\xff not a note", 14); }},
        {"an array", [](const std::string& text) { return "[" + text + "]"; }},
        {"a string", [](const std::string& text) { return json(text).dump(); }},
        {"a member of the wrong type",
         [&](const std::string& text) {
             json all = json::parse(text);
             all[account]["new"]["photos"] = 5;
             return all.dump();
         }},
        {"the account's entry a list",
         [&](const std::string& text) { return json({{account, json::array({json::parse(text)})}}).dump(); }},
        {"past the bound",
         [&](const std::string& text) {
             json all = json::parse(text);
             all[account]["pad"] = std::string(NoteFile::kMaxBytes, 'x');
             return all.dump();
         }},
        {"refused by its modes", [](const std::string& text) { return text; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A draft with a site plan and two photos, left.
        openForm();
        fill();
        ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
        ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
        ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 2, "侧门"));
        leave();
        const auto photos = testsupport::documentJpegs();
        ASSERT_EQ(photos.size(), 3u);
        const std::string found = c.spoil(bytesOf(ApplicationPhotoStore::notePath()));
        std::ofstream(ApplicationPhotoStore::notePath(), std::ios::binary | std::ios::trunc) << found;

        {
            std::optional<testsupport::FileModesHold> modes;
            if (c.refusedByModes) {
                ASSERT_EQ(::chmod(ApplicationPhotoStore::notePath().c_str(), 0), 0);
                modes.emplace();
                if (!modes->ok() || std::ifstream(ApplicationPhotoStore::notePath()).is_open()) {
                    modes.reset();
                    std::fprintf(stderr, "file modes are not enforced here: case skipped\n");
                    ::chmod(ApplicationPhotoStore::notePath().c_str(), 0644);
                    continue;
                }
            }
            openForm();
        }
        // The form opens empty and says where the note went; its bytes are all there.
        auto set = aside();
        ASSERT_EQ(set.size(), 1u);
        ::chmod(set[0].c_str(), 0644);
        EXPECT_EQ(bytesOf(set[0]), found);
        EXPECT_EQ(told(), NoteFile::setAsideText(set[0]));
        EXPECT_EQ(form().nameField()->text(), "");
        EXPECT_EQ(form().sitePlanSlot(), nullptr);
        EXPECT_EQ(testsupport::documentJpegs(), photos);

        // A new draft, its photo, left and opened again: nothing more is said, nothing goes.
        ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 3, "新"));
        leave();
        openForm();
        EXPECT_EQ(told(), "");
        EXPECT_EQ(testsupport::documentJpegs().size(), 4u);
        ASSERT_EQ(form().waiArray().size(), 1u);
        ASSERT_TRUE(press("重置"));
        leave();
        EXPECT_EQ(testsupport::documentJpegs(), photos);

        // Once the note set aside is taken away, the files no note names go.
        for (const auto& name : set) os::FileManager::removeItem(name);
        openForm();
        EXPECT_EQ(told(), "");
        EXPECT_TRUE(testsupport::documentJpegs().empty());
        leave();
    }
    EXPECT_TRUE(server.requestsTo("/port/requestschanged/*/AddCommit").empty());
}

// Another account's draft beside one that cannot be read is that account's
// again, as it was; only the form that lost its draft hears of it.
TEST_F(ApplicationNoteTest, AnotherAccountsDraftIsTakenOverFromTheNoteSetAside) {
    openForm();
    fill("甲的草稿");
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
    leave();
    const std::string account = ScreenSession::account();
    json all = json::parse(bytesOf(ApplicationPhotoStore::notePath()));
    const json draft = all[account]["new"];
    all["lee"]["new"] = draft;
    all["lee"]["change:7"] = draft;
    all[account]["new"]["open"] = 5;
    std::ofstream(ApplicationPhotoStore::notePath(), std::ios::binary | std::ios::trunc) << all.dump();
    NoteFile::forgetCache();

    openForm();
    auto set = aside();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(told(), NoteFile::setAsideText(set[0]));
    EXPECT_EQ(form().nameField()->text(), "");
    leave();
    json now = NoteFile::read(ApplicationPhotoStore::notePath(), "application note");
    EXPECT_EQ(now["lee"], json({{"new", draft}, {"change:7", draft}}));
    EXPECT_EQ(ApplicationPhotoStore("lee", "new").load().texts, draft["texts"]);
    EXPECT_EQ(NoteFile::takeSetAside(ApplicationPhotoStore::notePath(), "lee", "new"), std::vector<std::string>{});
    EXPECT_EQ(testsupport::documentJpegs().size(), 1u);
}

// A note that cannot be read and cannot be set aside either (its folder takes
// no change) stays as it is: every photo file stays, the form says the note
// cannot be read each time it opens, and its draft is not written over it.
TEST_F(ApplicationNoteTest, ANoteThatCannotBeSetAsideKeepsEveryPhotoAndIsNotWrittenOver) {
    openForm();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
    leave();
    const auto photos = testsupport::documentJpegs();
    ASSERT_EQ(photos.size(), 1u);
    std::string found = bytesOf(ApplicationPhotoStore::notePath());
    found.resize(found.size() / 2);
    std::ofstream(ApplicationPhotoStore::notePath(), std::ios::binary | std::ios::trunc) << found;
    const std::string docs = os::AppHome::documents();
    ASSERT_EQ(::chmod(docs.c_str(), 0555), 0);
    std::vector<std::string> said;
    bool enforced = true;
    {
        testsupport::FileModesHold modes;
        const std::string probe = docs + "/probe";
        std::ofstream out(probe);
        enforced = modes.ok() && !out.is_open();
        if (out.is_open()) out.close(), os::FileManager::removeItem(probe);
        for (int again = 0; enforced && again < 2; ++again) {
            openForm();
            said.push_back(told());
            EXPECT_EQ(form().nameField()->text(), "");
            form().remarkField()->setText("新的");
            leave();
        }
    }
    ::chmod(docs.c_str(), 0755);
    if (!enforced) GTEST_SKIP() << "file modes are not enforced here";
    EXPECT_EQ(said, std::vector<std::string>(2, NoteFile::unreadableText()));
    EXPECT_EQ(bytesOf(ApplicationPhotoStore::notePath()), found);
    EXPECT_EQ(testsupport::documentJpegs(), photos);
    EXPECT_TRUE(aside().empty());
}

}  // namespace
}  // namespace unitstest
