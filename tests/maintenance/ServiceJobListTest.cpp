// The service jobs' entry and its open and finished lists against the demo data set.
#include <filesystem>

#include "Model/UserLoginModel.h"
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "controls/CCSegmentedControl.h"
#include "controls/CCToggleView.h"
#include "maintenance/FunctionsServiceController.h"
#include "maintenance/HistoryListView.h"
#include "maintenance/MaintenanceFixture.h"
#include "maintenance/OnlineInfoViewController.h"
#include "maintenance/OnlineListView.h"
#include "ui/NavigationController.h"

namespace maintenancetest {
namespace {

// Drives the service-job entry screen against a scripted server and checks what its open and
// finished lists show. A test first sets replies with jobs() or server.route() and the account,
// then calls open(), which shows a new entry controller and waits for its first load. After that
// it acts as a person would, through query(), segment() or taps on the footer button, and reads
// the rows, box entries and toasts back from the list. The order matters, because the request goes
// out when the screen is shown and its path holds the account.
class ServiceJobListTest : public MaintenanceTest {
protected:
    std::shared_ptr<FunctionsServiceController> entry;

    // shownList() is null while the offline page is up, so this may be called only while one of
    // the two lists is showing.
    ServiceJobList& list() { return *entry->shownList(); }
    // A list whose footer was removed has nothing left to report Loading, so a missing footer
    // counts as idle too. Without that first condition a load of 9 or 11 jobs could not be told
    // from one still running.
    bool idle(ServiceJobList& l) {
        return waitFor([&] {
            return !l.tableView()->tableFooterView() || l.tableView()->ccState() != CCTableView::Loading;
        });
    }
    // The returned reference belongs to entry, and the next open() replaces entry, so a test must
    // not keep using a list from an earlier call.
    ServiceJobList& open() {
        entry = std::make_shared<FunctionsServiceController>();
        show(entry);
        EXPECT_TRUE(idle(list()));
        return list();
    }
    static std::vector<std::string> numbers(const json& rows) { return values(rows, "No"); }
    // n jobs of the account, alternating two customers.
    void jobs(const std::string& account, std::size_t n) {
        json rows = json::array();
        // The service type is the same in every row, so the type box gains a single entry however
        // large n is. Even rows get 滨江大厦 and odd rows 锦城广场, which puts 滨江大厦 first in the unit box.
        // With n = 0 the reply is still a success, with an empty array.
        for (std::size_t i = 0; i < n; ++i)
            rows.push_back({{"No", "FW" + std::to_string(i)}, {"TaskTitle", "作业" + std::to_string(i)},
                            {"CutoffTime", "2026-12-20"}, {"ApplyCustomer", i % 2 ? "锦城广场" : "滨江大厦"},
                            {"ServiceType", "维修"}});
        // The account is part of the path, so the reply is used only if the test sets the same UID
        // before open().
        server.route("GET", "/jd/service/" + account + "/Online/",
                     peers::Reply::json({{"returnCode", "0"}, {"returnStatus", rows}}));
    }
    // Index 0 is the 请选择 entry, so the first real unit or type is 1. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    void query(ServiceJobList& l, unsigned unit, unsigned type) {
        l.unitBox()->setComboBoxSelected(unit);
        l.typeBox()->setComboBoxSelected(type);
        ASSERT_TRUE(t::tap(t::findByText("查询", &l)));
    }
    // Taps the middle of one of three equal segments, with index from 0 to 2. At a width of 300,
    // index 2 gives 100 * 2.5 = 250, well inside the last third.
    void segment(int index) {
        auto* seg = entry->segmentedControl();
        const double third = seg->frame().width() / 3;
        t::tap(seg, {third * (index + 0.5), seg->frame().height() / 2});
    }
};

TEST_F(ServiceJobListTest, TheFooterStaysOnlyAfterANonZeroMultipleOfTen) {
    struct Case {
        std::size_t rows;
        bool footer;
    };
    // Zero is a multiple of ten as well, yet it must drop the footer, so it has its own case. 9
    // and 11 sit on either side of the one count that keeps it.
    for (const auto& c : std::vector<Case>{{0, false}, {9, false}, {10, true}, {11, false}}) {
        // Each case uses its own account, and so its own route, which keeps one case's reply from
        // answering another.
        const std::string account = "fuwu" + std::to_string(c.rows);
        jobs(account, c.rows);
        StaticModel::getUserLoginModel()->setUID(account);
        auto& l = open();
        EXPECT_EQ(l.mAllArray().size(), c.rows) << account;
        EXPECT_EQ(l.tableView()->tableFooterView() != nullptr, c.footer) << account;
        if (c.rows == 0) {
            EXPECT_EQ(l.unitBox()->getDataArray(), std::vector<std::string>{"--请选择单位--"});
            EXPECT_EQ(l.typeBox()->getDataArray(), std::vector<std::string>{"--请选择服务类型--"});
        }
        // The screen is popped before the next case shows a new one, so entries do not pile up on
        // the navigation stack.
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(ServiceJobListTest, EveryReplyRefillsTheBoxesResetsTheChoicesAndReplacesTheJobs) {
    jobs("fuwu10", 10);
    StaticModel::getUserLoginModel()->setUID("fuwu10");
    auto& l = open();
    // Ten jobs give only two units and one type: repeated values are listed once, after the 请选择
    // entry.
    EXPECT_EQ(l.unitBox()->getDataArray(), (std::vector<std::string>{"--请选择单位--", "滨江大厦", "锦城广场"}));
    EXPECT_EQ(l.typeBox()->getDataArray(), (std::vector<std::string>{"--请选择服务类型--", "维修"}));
    // Choices other than the first entry are made here, so that the reset after the second reply
    // can be seen.
    l.unitBox()->setComboBoxSelected(2);
    l.typeBox()->setComboBoxSelected(1);
    EXPECT_EQ(l.unitString(), "锦城广场");
    EXPECT_EQ(l.typeString(), "维修");
    auto* table = l.tableView();
    // Scrolls to the end of the table to bring the footer button into view for the tap. The max
    // keeps the offset at 0 when the content is shorter than the frame.
    table->setContentOffset({0, std::max(0.0, table->contentSize().height - table->frame().height())});
    t::pump();
    ASSERT_TRUE(t::tap(table->footerButton()));  // the same request again
    // Waiting for the second request first keeps idle() from passing on the state left by the
    // first load.
    ASSERT_TRUE(requestsArrive(2));
    ASSERT_TRUE(idle(l));
    EXPECT_EQ(l.unitString(), "--请选择单位--");
    EXPECT_EQ(l.typeString(), "--请选择服务类型--");
    EXPECT_EQ(l.unitBox()->getComboBoxSelectedItem(), "--请选择单位--");
    // Ten and not twenty: the second reply takes the place of the first instead of being added to
    // it.
    EXPECT_EQ(l.mAllArray().size(), 10u);
    EXPECT_EQ(l.checkAllArray().size(), 10u);
}

TEST_F(ServiceJobListTest, TheQueryAppliesTheUnitAndTheServiceTypeTogether) {
    auto& l = open();
    ASSERT_EQ(numbers(l.mAllArray()), (std::vector<std::string>{"FW20261201", "FW20261202", "FW20261203", "FW20261204"}));
    EXPECT_EQ(l.unitBox()->getDataArray(),
              (std::vector<std::string>{"--请选择单位--", "滨江大厦", "锦城广场", "天府软件园"}));
    EXPECT_EQ(l.typeBox()->getDataArray(), (std::vector<std::string>{"--请选择服务类型--", "维修", "更换", "排查"}));
    t::tap(l.toggleView()->toggleButton());
    struct Case {
        const char* what;
        unsigned unit, type;
        std::vector<std::string> jobs;
    };
    // Unit 1 is 滨江大厦 with jobs 01 and 03, and type 1 is 维修 with jobs 01 and 04, so both together
    // leave only 01. Type 2, 更换, has no job at unit 1, which gives the empty result.
    const std::vector<Case> cases = {
        {"both 请选择: every job in order", 0, 0, {"FW20261201", "FW20261202", "FW20261203", "FW20261204"}},
        {"unit only", 1, 0, {"FW20261201", "FW20261203"}},
        {"type only", 0, 1, {"FW20261201", "FW20261204"}},
        {"unit and type: both apply", 1, 1, {"FW20261201"}},
        {"unit and type of another unit's job", 1, 2, {}},
        {"both 请选择 again: every received job", 0, 0, {"FW20261201", "FW20261202", "FW20261203", "FW20261204"}},
    };
    // The cases run in turn on the same list. The last one follows an empty result and still gets
    // all four jobs, so a query must filter the received jobs and not the rows left by the query
    // before.
    for (const auto& c : cases) {
        // The toast of an empty result would otherwise be read again by the following case, which
        // expects none.
        clearToast();
        query(l, c.unit, c.type);
        EXPECT_EQ(numbers(l.mAllArray()), c.jobs) << c.what;
        EXPECT_EQ(l.tableView()->numberOfRowsInSection(0), int(c.jobs.size())) << c.what;
        EXPECT_EQ(t::toastText(), c.jobs.empty() ? "查询结果为空，请重新查询" : "") << c.what;
        // mAllArray holds the rows on show, while checkAllArray keeps all four received jobs
        // whatever the query.
        EXPECT_EQ(l.checkAllArray().size(), 4u) << c.what;
    }
}

TEST_F(ServiceJobListTest, TheTwinsDifferInPathCaptionsAndFirstItemsOnly) {
    struct Twin {
        int segment;
        const char* path;
        std::vector<std::string> captions, firstItems;  // box 1001, box 1003
        std::vector<std::string> jobs;
    };
    const std::vector<Twin> twins = {
        {0, "/jd/service/demo/Online/", {"单位:", "类型:"}, {"--请选择单位--", "--请选择服务类型--"},
         {"FW20261201", "FW20261202", "FW20261203", "FW20261204"}},
        {2, "/jd/service/demo/History/", {"状态:", "单位:"}, {"--全部--", "--全部--"}, {"FW20261101", "FW20261102"}},
    };
    for (const auto& twin : twins) {
        // Before the first reply: the initial items; a query finds nothing.
        server.route("GET", twin.path, peers::Reply::stall());
        // open() cannot be used here, since it waits for a load that is being stalled. The second
        // twin is reached from the same entry by its segment, so the twins must stay in this
        // order.
        if (twin.segment == 0) {
            entry = std::make_shared<FunctionsServiceController>();
            show(entry);
        } else {
            segment(twin.segment);
        }
        auto& l = list();
        EXPECT_EQ(l.checkTitles(), twin.captions) << twin.path;
        for (const auto& caption : twin.captions) EXPECT_NE(t::findByText(caption, &l), nullptr) << caption;
        auto* first = dynamic_cast<CCComboBox*>(t::findByTag(ServiceJobList::kFirstBoxTag, &l));
        auto* second = dynamic_cast<CCComboBox*>(t::findByTag(ServiceJobList::kSecondBoxTag, &l));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->getDataArray(), std::vector<std::string>{twin.firstItems[0]}) << twin.path;
        EXPECT_EQ(second->getDataArray(), std::vector<std::string>{twin.firstItems[1]}) << twin.path;
        clearToast();
        t::tap(l.toggleView()->toggleButton());
        ASSERT_TRUE(t::tap(t::findByText("查询", &l)));
        EXPECT_EQ(t::toastText(), "查询结果为空，请重新查询") << twin.path;
        t::tap(l.toggleView()->toggleButton());
        // The stalled request fails; the footer asks again and the demo jobs come.
        ASSERT_TRUE(waitFor([&] { return server.requestsTo(twin.path).size() == 1; }));
        // The request must have reached the server before this, or there would be nothing held to
        // release.
        server.release();
        ASSERT_TRUE(idle(l));
        // Removes the stalling route so that the retry is answered from the demo data loaded next.
        server.clearRoutes();
        ASSERT_GT(server.loadData(peers::demoDataDir()), 0u);
        ASSERT_TRUE(t::tap(l.tableView()->footerButton()));
        ASSERT_TRUE(idle(l));
        // One stalled request and one from the footer tap: the list does not ask again by itself
        // after a failure.
        EXPECT_EQ(server.requestsTo(twin.path).size(), 2u) << twin.path;
        // Both lists then offer the 请选择 entries first.
        EXPECT_EQ(numbers(l.mAllArray()), twin.jobs) << twin.path;
        EXPECT_EQ(l.unitBox()->getDataArray().front(), "--请选择单位--");
        EXPECT_EQ(l.typeBox()->getDataArray().front(), "--请选择服务类型--");
    }
    // "离线作业" shows its own page, not the history that was up: no job is kept offline.
    auto* history = &list();
    segment(1);
    EXPECT_EQ(entry->shownList(), nullptr);
    ASSERT_NE(entry->offlinePage(), nullptr);
    EXPECT_EQ(entry->offlinePage()->superview(), entry->view().get());
    // The history list is taken out of the entry's view but not destroyed; the last check of this
    // test finds the same object again.
    EXPECT_FALSE(history->isDescendantOfView(entry->view().get()));
    EXPECT_NE(t::findByText(FunctionsServiceController::kNoOfflineJobs, entry->view().get()), nullptr);
    t::writeShot(*t::keyWindow(), "maintenance-service-offline", 2.0, testsupport::shotsDir());
    // The lists come back as before.
    segment(0);
    ASSERT_NE(entry->shownList(), nullptr);
    EXPECT_EQ(entry->shownList(), entry->onlineList());
    EXPECT_EQ(entry->offlinePage()->superview(), nullptr);
    EXPECT_EQ(entry->historyList(), history);
}

TEST_F(ServiceJobListTest, AFailedLoadToastsAndReturnsTheFooterToIdle) {
    server.route("GET", "/jd/service/demo/Online/", peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "服务暂停"}}));
    auto& l = open();
    // The text comes from returnMsg in the server's reply, not from a fixed message of the list.
    EXPECT_TRUE(waitFor([] { return t::toastText() == "服务暂停"; }));
    EXPECT_EQ(l.tableView()->ccState(), CCTableView::Idle);
    EXPECT_TRUE(l.mAllArray().empty());
}

TEST_F(ServiceJobListTest, BackFromTheDetailKeepsTheBackButtonAndSegmentsAndTheBackButtonCloses) {
    auto& l = open();
    auto& bar = nav->navigationBar();
    // Looks only at the direct superview, and a null view counts as not in the bar.
    auto inBar = [&](ui::View* v) { return v && v->superview() == &bar; };
    ASSERT_TRUE(inBar(entry->backButton()));
    ASSERT_TRUE(inBar(entry->segmentedControl()));
    // The size limit is a rough check that the screenshot was written and has real content.
    EXPECT_GT(std::filesystem::file_size(shot("service-job-list")), 10000u);
    ASSERT_TRUE(t::selectRow(l.tableView(), {0, 2}));
    t::advance(0.5);
    auto* info = dynamic_cast<OnlineInfoViewController*>(nav->topViewController());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->dictionary().value("No", ""), "FW20261203");
    // The segments must leave the bar while the detail is on top, otherwise finding them there
    // after the way back would prove nothing.
    EXPECT_FALSE(inBar(entry->segmentedControl()));
    ASSERT_TRUE(t::tap(t::findByTag(OnlineInfoViewController::Back, &bar)));
    t::advance(0.5);
    ASSERT_EQ(nav->topViewController(), entry.get());
    EXPECT_TRUE(inBar(entry->backButton()));
    EXPECT_TRUE(inBar(entry->segmentedControl()));
    EXPECT_TRUE(t::isOnScreen(entry->segmentedControl()));
    ASSERT_TRUE(t::tap(entry->backButton()));
    t::advance(0.5);
    EXPECT_NE(nav->topViewController(), entry.get());
}

}  // namespace
}  // namespace maintenancetest
