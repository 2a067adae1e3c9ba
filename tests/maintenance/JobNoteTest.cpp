// The job report's note when it cannot be read: a report whose members are
// not as the app writes them sets the note aside (never read as "no report"
// and written over), every other job's report is its own again, the job
// that lost its report is told once, and a note that cannot even be set
// aside is said each time a job screen opens.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "Model/NoteFile.h"
#include "Model/ScreenSession.h"
#include "maintenance/DoFunctionsServiceViewController.h"
#include "maintenance/MaintenanceFixture.h"
#include "maintenance/ServiceJobReportStore.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "peers/ServiceJobReports.h"
#include "testsupport/FileModes.h"
#include "ui/AlertView.h"
#include "ui/DatePicker.h"
#include "ui/NavigationController.h"
#include "controls/CCDatePickerView.h"

namespace maintenancetest {
namespace {

using Screen = DoFunctionsServiceViewController;

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class JobNoteTest : public MaintenanceTest {
protected:
    std::shared_ptr<peers::ServiceJobReports> reports;
    std::shared_ptr<Screen> screen;
    const std::string note = ServiceJobReportStore::notePath();

    void SetUp() override {
        MaintenanceTest::SetUp();
        reports = peers::ServiceJobReports::install(server, peers::demoDataDir());
    }
    // A screen for the job, in place of the one shown.
    void openJob(const std::string& job) {
        nav->popToRootViewController(false);
        screen = std::make_shared<Screen>();
        screen->setTaskNo(job);
        nav->setNavigationBarHidden(false);
        show(screen);
        t::pump();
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
            if (name.starts_with("service-job-reports.json.unreadable-")) out.push_back(os::AppHome::documents() + "/" + name);
        return out;
    }
    void writeNote(const std::string& bytes) {
        std::ofstream(note, std::ios::binary | std::ios::trunc) << bytes;
        NoteFile::forgetCache();
    }
    // A report of the job whose answer was lost: the note's entry for it.
    json unsettledReport(const std::string& job) {
        openJob(job);
        EXPECT_TRUE(t::tap(screen->endTimeButton()));
        auto* sheet = screen->dataPicker();
        EXPECT_TRUE(sheet && sheet->superview());
        if (!sheet) return nullptr;
        sheet->datePicker()->pickDate(*os::DateFormat::parse("2026/12/12 11:45", Screen::kTimeFormat));
        EXPECT_TRUE(t::tap(sheet->setButton()));
        screen->inputView()->setText("更换电源板");
        EXPECT_TRUE(press(*screen, screen->scrollView(), "保存记录"));
        screen->input2View()->setText("已修复");
        reports->answerNext(peers::Reply::drop());
        clearToast();
        EXPECT_TRUE(press(*screen, screen->scrollView(), "确定"));
        EXPECT_TRUE(settled());
        EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
        return json::parse(bytesOf(note))[ScreenSession::account()][job];
    }
};

// One job's report holds a number where its text goes: the note is set
// aside; that job's screen is told once and opens empty; the other job's
// report, read from what was set aside, opens locked as it went.
TEST_F(JobNoteTest, AReportOfTheWrongTypeSetsTheNoteAsideAndTheOtherJobKeepsItsReport) {
    json kept = unsettledReport("FW20261201");
    ASSERT_TRUE(kept.is_object());
    json broken = kept;
    broken["report"] = 5;
    const std::string found = json{{ScreenSession::account(), {{"FW20261201", broken}, {"FW20261299", kept}}}}.dump();
    writeNote(found);

    openJob("FW20261201");
    auto set = aside();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(bytesOf(set[0]), found);
    EXPECT_EQ(told(), NoteFile::setAsideText(set[0]));
    EXPECT_EQ(screen->reportState(), Screen::ReportState::Editing);
    openJob("FW20261201");
    EXPECT_EQ(told(), "");

    openJob("FW20261299");
    EXPECT_EQ(told(), "");
    EXPECT_EQ(screen->reportState(), Screen::ReportState::Unsettled);
    EXPECT_EQ(screen->input2View()->text(), "已修复");
    EXPECT_EQ(aside(), set);
}

// A note that can be neither read nor set aside (its folder takes no
// change; root obeys the folder's modes too): each job screen says so each
// time it opens, and the note stays as it was.
TEST_F(JobNoteTest, ANoteThatCannotBeSetAsideIsSaidEachTimeAJobOpens) {
    const std::string found = R"({"demo":{"FW20261201":{"report":)";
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
        for (const char* job : {"FW20261201", "FW20261201", "FW20261299"}) {
            openJob(job);
            said.push_back(told());
        }
    }
    EXPECT_EQ(said, std::vector<std::string>(3, NoteFile::unreadableText()));
    EXPECT_EQ(bytesOf(note), found);
    EXPECT_TRUE(aside().empty());
}

}  // namespace
}  // namespace maintenancetest
