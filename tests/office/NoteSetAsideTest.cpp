// The office forms' kept records when their note cannot be read: what can
// still be read of it is each account's and form's again (locked, settled,
// never sent twice), what cannot is told to each form it may have been
// once, and a note that cannot even be set aside is said each time a form
// opens.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <sstream>

#include "Common/SettleTexts.h"
#include "Model/NoteFile.h"
#include "Model/OfficeUnsettledStore.h"
#include "Model/ScreenSession.h"
#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "office/OfficeFixture.h"
#include "office/OnlineComplaintController.h"
#include "office/OnlineComplaintView.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "peers/SentOfficeRecords.h"
#include "peers/ServiceApplications.h"
#include "testsupport/FileModes.h"
#include "testsupport/Paths.h"
#include "ui/AlertView.h"

namespace officetest {
namespace {

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class OfficeNoteTest : public OfficeTest {
protected:
    std::shared_ptr<peers::ServiceApplications> apps;
    std::shared_ptr<peers::SentOfficeRecords> records;
    std::shared_ptr<OnlineComplaintController> complaints;
    const std::string note = OfficeUnsettledStore::notePath();

    void SetUp() override {
        OfficeTest::SetUp();
        apps = peers::ServiceApplications::install(server, peers::demoDataDir());
        records = peers::SentOfficeRecords::install(server, peers::demoDataDir());
        records->setNow("2026-12-12 10:30");
    }
    static void login(const std::string& account) { StaticModel::getUserLoginModel()->setUID(account); }
    // The top screen let go as the app lets it go (asked first when it is locked).
    void leave() {
        auto* top = nav->topViewController();
        ASSERT_NE(top, nullptr);
        nav->popViewController(false);
        screen.reset();
        complaints.reset();
        t::pump();
    }
    OnlineComplaintView& openComplaint() {
        complaints = std::make_shared<OnlineComplaintController>();
        show(complaints);
        return *complaints->onlineView();
    }
    // What the alert on the screen says ("" : none), tapped away.
    static std::string told() {
        t::pump();
        auto* alert = t::visibleAlert();
        if (!alert) return {};
        std::string message = alert->message();
        t::tapAlertButton("确定");
        t::pump();
        return message;
    }
    std::vector<std::string> aside() const {
        std::vector<std::string> out;
        for (const auto& name : os::FileManager::contentsOfDirectory(os::AppHome::documents()).valueOr({}))
            if (name.starts_with("office-unsettled.json.unreadable-")) out.push_back(os::AppHome::documents() + "/" + name);
        return out;
    }
    // An application whose answer was lost after the server stored it, left: the note holds it.
    json unsettledApplication(const std::string& title) {
        open();
        fill(title);
        apps->answerNext(peers::Reply::drop());
        submit();
        EXPECT_TRUE(settled());
        clearToast();
        EXPECT_TRUE(form().submission().recordUnsettled());
        leave();
        return json::parse(bytesOf(note))["demo"]["apply"];
    }
    void writeNote(const std::string& bytes) {
        std::ofstream(note, std::ios::binary | std::ios::trunc) << bytes;
        NoteFile::forgetCache();
    }
    std::size_t held(const std::string& title) const {
        std::size_t n = 0;
        for (const auto& a : apps->applications()) n += a.value("Title", "") == title;
        return n;
    }
};

// demo's application, and lee's, unsettled beside demo's complaint whose
// text is a number: the note is set aside, each application is its
// account's again, locked, and settled without a second copy; demo's
// complaint form is told once, and no one else is.
TEST_F(OfficeNoteTest, ANoteSetAsideGivesEachAccountItsOwnRecordAndTellsTheFormThatLostOne) {
    json entry = unsettledApplication("甲的申请");
    ASSERT_EQ(held("甲的申请"), 1u);
    json lee = entry;
    lee["text"] = json::parse(entry["text"].get<std::string>());
    lee["text"]["Title"] = "乙的申请";
    lee["text"] = lee["text"].dump();
    const std::string found =
        json{{"demo", {{"apply", entry}, {"complaint", {{"text", 5}, {"sentAt", 1}}}}}, {"lee", {{"apply", lee}}}}.dump();
    writeNote(found);

    // demo's application: locked as it went, nothing said; settled, stored once.
    open();
    EXPECT_EQ(told(), "");
    ASSERT_TRUE(form().submission().recordUnsettled());
    EXPECT_EQ(form().applyTitleField()->text(), "甲的申请");
    auto set = aside();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(bytesOf(set[0]), found);
    submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_EQ(held("甲的申请"), 1u);
    clearToast();
    leave();

    // demo's complaint form, whose record could not be read: told, once.
    openComplaint();
    EXPECT_EQ(told(), NoteFile::setAsideText(set[0]));
    EXPECT_FALSE(complaints->onlineView()->submission().locked());
    leave();
    openComplaint();
    EXPECT_EQ(told(), "");
    leave();

    // lee's: the application kept, locked, nothing said; lee's complaint form hears nothing.
    login("lee");
    open();
    EXPECT_EQ(told(), "");
    ASSERT_TRUE(form().submission().recordUnsettled());
    EXPECT_EQ(form().applyTitleField()->text(), "乙的申请");
    leave();
    openComplaint();
    EXPECT_EQ(told(), "");
    leave();
    EXPECT_EQ(aside(), set);
}

// A note cut short inside lee's record: demo's, whole before the cut, is
// demo's again; what came after may have been anyone's, so every form of
// every account is told, each once.
TEST_F(OfficeNoteTest, ANoteCutShortIsToldToEachFormOfEachAccountOnce) {
    json entry = unsettledApplication("切断前的申请");
    const std::string whole = json{{"demo", {{"apply", entry}}}, {"lee", {{"apply", entry}}}}.dump();
    const std::string found = whole.substr(0, whole.find("\"lee\"") + 20);
    writeNote(found);

    open();
    auto set = aside();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(bytesOf(set[0]), found);
    EXPECT_EQ(told(), NoteFile::setAsideText(set[0]));
    ASSERT_TRUE(form().submission().recordUnsettled());
    EXPECT_EQ(form().applyTitleField()->text(), "切断前的申请");
    leave();
    open();
    EXPECT_EQ(told(), "");
    leave();
    openComplaint();
    EXPECT_EQ(told(), NoteFile::setAsideText(set[0]));
    leave();
    login("lee");
    open();
    EXPECT_EQ(told(), NoteFile::setAsideText(set[0]));
    EXPECT_FALSE(form().submission().recordUnsettled());
    leave();
    // A run later: nothing is said again.
    NoteFile::forgetCache();
    open();
    EXPECT_EQ(told(), "");
    leave();
}

// A note that can be neither read nor set aside (its folder takes no
// change; root is made to obey the folder's modes too): every office form
// says so each time it opens, and the note stays as it was.
TEST_F(OfficeNoteTest, ANoteThatCannotBeSetAsideIsSaidEachTimeAFormOpens) {
    const std::string found = R"({"demo":{"apply":{"text":"{\"Title\":)";
    writeNote(found);
    const std::string docs = os::AppHome::documents();
    ASSERT_EQ(::chmod(docs.c_str(), 0555), 0);
    struct Restore {
        std::string dir;
        ~Restore() { ::chmod(dir.c_str(), 0755); }
    } restore{docs};
    std::vector<std::string> said;
    {
        testsupport::FileModesHold modes;
        const std::string probe = docs + "/probe";
        std::ofstream out(probe);
        const bool enforced = modes.ok() && !out.is_open();
        if (out.is_open()) out.close(), os::FileManager::removeItem(probe);
        if (!enforced) GTEST_SKIP() << "file modes are not enforced here";
        for (int again = 0; again < 2; ++again) {
            open();
            said.push_back(told());
            EXPECT_FALSE(form().submission().locked());
            leave();
            openComplaint();
            said.push_back(told());
            leave();
        }
    }
    EXPECT_EQ(said, std::vector<std::string>(4, NoteFile::unreadableText()));
    EXPECT_EQ(bytesOf(note), found);
    EXPECT_TRUE(aside().empty());
}

// A note cut inside lee's entry met while the disk takes no new note: it
// stays where it is, demo's whole record is read from it (the form opens
// locked, not free) and every form is told, also after a restart; once the
// disk takes it, what could be read is written first, the note set aside,
// and lee hears of the cut entry.
TEST_F(OfficeNoteTest, ACutNoteMetWhileTheDiskRefusesKeepsItsReadableRecordAcrossARestart) {
    json entry = unsettledApplication("甲的申请");
    json lee = entry;
    const std::string whole = json{{"demo", {{"apply", entry}}}, {"lee", {{"apply", lee}}}}.dump();
    const std::string found = whole.substr(0, whole.size() - 40);
    writeNote(found);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct Restore {
        rlimit saved;
        void (*handler)(int);
        ~Restore() {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
    } restore{saved, oldHandler};
    rlimit small = saved;
    small.rlim_cur = found.size() / 2;  // no note as large as what can be read of this one is written
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        NoteFile::forgetCache();  // a restart
        open();
        EXPECT_EQ(told(), NoteFile::unreadableText());
        EXPECT_TRUE(form().submission().recordUnsettled());
        EXPECT_EQ(form().applyTitleField()->text(), "甲的申请");
        leave();
        EXPECT_EQ(bytesOf(note), found);
        EXPECT_TRUE(aside().empty());
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);

    // A restart with room: the note is set aside, demo's record still there, lee told of the cut.
    NoteFile::forgetCache();
    open();
    auto set = aside();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(bytesOf(set[0]), found);
    EXPECT_EQ(told(), NoteFile::setAsideText(set[0]));
    EXPECT_TRUE(form().submission().recordUnsettled());
    EXPECT_EQ(form().applyTitleField()->text(), "甲的申请");
    leave();
    login("lee");
    open();
    EXPECT_EQ(told(), NoteFile::setAsideText(set[0]));
    EXPECT_FALSE(form().submission().recordUnsettled());
    leave();
}

}  // namespace
}  // namespace officetest
