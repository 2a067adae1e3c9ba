// The application records, their detail and approval, and the application screen's pages.
#include "controls/CCButton.h"
#include "controls/CCRadioButton.h"
#include "controls/CCRadioGroup.h"
#include "controls/CommonScanPicController.h"
#include "os/NotificationCenter.h"
#include "ui/SegmentedControl.h"
#include "ui/TableView.h"
#include "units/ApplicationRecordDetailView.h"
#include "units/CommonDetailShowController.h"
#include "units/NetworkUnitDetailController.h"
#include "units/ApplicationsFixture.h"
#include "testsupport/AfterActing.h"

namespace unitstest {
namespace {

// Applications of every status around 2026-12-12 10:30.
json fixtureRecords() {
    auto record = [](const char* no, const char* name, const char* time, const char* status) {
        return json{{"applyno", no},  {"unitname", name},      {"unittype", "一般单位"},
                    {"applytime", time}, {"applyfettle", status}, {"id", ""}};
    };
    return json::array({record("R1", "滨江大厦", "2026-12-10 09:00:00", "待处理"),
                        record("R2", "锦城广场", "2026-11-20 15:00:00", "通过"),
                        record("R3", "滨江宾馆", "2026-09-01 08:00:00", "未通过"),
                        record("R4", "春熙商城", "2026-03-01 10:00:00", "待处理"),
                        record("R5", "滨江酒店", "2025-06-01 10:00:00", "待处理"),
                        record("R6", "天府软件园", "2026-12-12 10:33:00", "通过")});
}

class RecordsTest : public ApplicationsTest {
protected:
    void SetUp() override {
        ApplicationsTest::SetUp();
        server.route("GET", "/port/requestschanged/demo", page(fixtureRecords()));
    }
    // The screen with the records page alone, the list in.
    ApplicationRecordView& openRecords(const std::string& role = "小网格员") {
        setUser(role, "0,1");
        screen = std::make_shared<ModifyApplicationController>();
        show(screen);
        auto* list = screen->recordView();
        EXPECT_NE(list, nullptr);
        EXPECT_TRUE(waitFor([&] { return !list->header()->isRefreshing() && !list->allRows().empty(); }));
        return *list;
    }
    static std::vector<std::string> shown(const ApplicationRecordView& list) { return values(list.shownRows(), "applyno"); }
    // The detail host of a record, shown.
    CommonDetailShowController& openDetail(const json& record) {
        auto host = std::make_shared<CommonDetailShowController>();
        host->setMDict(record);
        host->setDetailView(6);
        show(host);
        detailHost = host;
        return *host;
    }
    ApplicationRecordDetailView& detail() { return *dynamic_cast<ApplicationRecordDetailView*>(detailHost->view().get()); }
    // A detail's button, scrolled into view and tapped.
    static bool press(ApplicationRecordDetailView& view, int tag) {
        auto* scroll = view.scrollView();
        scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
        t::pump();
        return t::tap(view.button(tag));
    }
    std::shared_ptr<CommonDetailShowController> detailHost;
};

TEST_F(RecordsTest, AtFirstOnlyPendingApplicationsOfAnyDateShow) {
    auto& list = openRecords();
    EXPECT_EQ(list.statusBox()->getComboBoxSelectedItem(), "待处理");
    EXPECT_EQ(shown(list), (std::vector<std::string>{"R1", "R4", "R5"}));
    EXPECT_EQ(server.requestsTo("/port/requestschanged/demo").size(), 1u);
    shot("units-application-records");
}

TEST_F(RecordsTest, TheAccountIsOneSegmentOfTheListsAddressWhateverItHolds) {
    const std::string account = "a#b?c/d%e f中";
    StaticModel::getUserLoginModel()->setUID(account);
    server.route("GET", "/port/requestschanged/" + account, page(fixtureRecords()));
    openRecords();
    auto asked = server.lastRequest();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->path, "/port/requestschanged/" + account);
    EXPECT_TRUE(asked->query.empty());
    std::string raw = asked->target.substr(0, asked->target.find('?'));
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '/'), 3) << raw;
}

TEST_F(RecordsTest, TheFilterCombinesStatusWindowAndKeyword) {
    auto& list = openRecords();
    t::tap(list.toggleView()->toggleButton());
    t::advance(0.4);
    struct Case {
        unsigned status;   // item of the status drop-down
        int period;        // radio index, -1: none checked
        const char* keyword;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {0, -1, "", {"R1", "R2", "R3", "R4", "R5", "R6"}},
        {1, -1, "", {"R2", "R6"}},
        {3, -1, "", {"R3"}},
        {0, 0, "", {"R1", "R2"}},  // R6 lies 3 minutes ahead of now
        {0, 1, "", {"R1", "R2", "R3"}},
        {0, 2, "", {"R1", "R2", "R3", "R4"}},
        {2, 2, "", {"R1", "R4"}},
        {0, 2, "滨江", {"R1", "R3"}},
        {2, 2, "滨江", {"R1"}},
        {0, 2, "", {"R1", "R2", "R3", "R4"}},  // a cleared keyword is no condition
    };
    for (const auto& c : cases) {
        list.statusBox()->setComboBoxSelected(c.status);
        if (c.period >= 0) t::tap(list.timeGroup()->getCheckedRadioButton(unsigned(c.period)));
        t::tap(list.keyWords());
        list.keyWords()->setText(c.keyword);
        list.keyWords()->resignFirstResponder();
        ASSERT_TRUE(t::tap(t::findByText("查询", &list)));
        EXPECT_EQ(shown(list), c.shown) << c.status << " " << c.period << " " << c.keyword;
    }
    shot("units-application-records-filter");
}

TEST_F(RecordsTest, TheNotificationReloadsKeepingTheFilterTheUserChose) {
    auto& list = openRecords();
    auto reload = [&] {
        std::size_t before = server.requestsTo("/port/requestschanged/demo").size();
        os::NotificationCenter::defaultCenter().postNotification(ApplicationRecordView::kReloadNotification);
        ASSERT_TRUE(waitFor([&] { return server.requestsTo("/port/requestschanged/demo").size() == before + 1; }));
        ASSERT_TRUE(waitFor([&] { return !list.header()->isRefreshing(); }));
        settle();
    };
    // The first load's filter: pending ones of any date, the oldest too.
    reload();
    EXPECT_EQ(list.searchArray()[1], "");
    EXPECT_EQ(shown(list), (std::vector<std::string>{"R1", "R4", "R5"}));
    // A window the user chose stays chosen.
    t::tap(list.toggleView()->toggleButton());
    t::advance(0.4);
    list.statusBox()->setComboBoxSelected(0);
    t::tap(list.timeGroup()->getCheckedRadioButton(2));
    ASSERT_TRUE(t::tap(t::findByText("查询", &list)));
    const std::string year = list.searchArray()[1];
    ASSERT_FALSE(year.empty());
    reload();
    EXPECT_EQ(list.searchArray()[1], year);
    EXPECT_EQ(shown(list), (std::vector<std::string>{"R1", "R2", "R3", "R4"}));
}

TEST_F(RecordsTest, AFailedOrEmptyReplyKeepsOrEmptiesTheListWithItsMessage) {
    auto& list = openRecords();
    server.route("GET", "/port/requestschanged/demo", peers::Reply::json({{"returnCode", "0"}, {"returnMsg", ""}}));
    clearToast();
    list.requestIsRefresh(true);
    ASSERT_TRUE(waitFor([&] { return t::toastText() == "获取数据失败"; }));
    EXPECT_EQ(shown(list), (std::vector<std::string>{"R1", "R4", "R5"}));
    server.route("GET", "/port/requestschanged/demo", page(json::array()));
    clearToast();
    list.requestIsRefresh(true);
    ASSERT_TRUE(waitFor([&] { return t::toastText() == "暂无相关数据"; }));
    settle();
    EXPECT_TRUE(list.shownRows().empty());
}

TEST_F(RecordsTest, ApprovalButtonsShowOnlyForAMiddleGridOfficerOnAPendingApplication) {
    for (const char* role : {"中网格员", "小网格员", "大网格员"})
        for (const char* status : {"待处理", "通过", "未通过"}) {
            setUser(role, "0,1");
            json record = fixtureRecords()[0];
            record["applyfettle"] = status;
            openDetail(record);
            bool expected = std::string(role) == "中网格员" && std::string(status) == "待处理";
            EXPECT_EQ(detail().button(ApplicationRecordDetailView::Pass) != nullptr, expected) << role << status;
            EXPECT_EQ(detail().button(ApplicationRecordDetailView::Refuse) != nullptr, expected) << role << status;
            nav->popViewController(false);
            t::pump();
        }
}

// The last of the fourteen lines ("申请状态：") shows whole on the detail's first screen.
TEST_F(RecordsTest, TheDetailsLastLineShowsWholeOnItsFirstScreen) {
    openDetail(fixtureRecords()[0]);
    ui::View* status = t::findByText("申请状态：", &detail());
    ASSERT_NE(status, nullptr);
    const double bottom = status->convertPointToView({0, status->frame().height()}, &detail()).y;
    EXPECT_LE(bottom, detail().bounds().height());
    // And the lines keep their order and do not overlap.
    ui::View* time = t::findByText("申请时间：", &detail());
    ASSERT_NE(time, nullptr);
    EXPECT_GE(status->frame().y(), time->frame().maxY());
    shot("units-application-detail-first-screen");
}

TEST_F(RecordsTest, TheDetailTitlesByTheUnitIdAndOpensTheUnitAndThePictures) {
    json fresh = fixtureRecords()[0];
    fresh["pmturl"] = "";
    fresh["imgurl"] = server.baseUrl() + "img/photo.jpg";
    openDetail(fresh);
    EXPECT_EQ(detail().titleLabel()->text(), "  新增申请");
    EXPECT_EQ(detail().button(ApplicationRecordDetailView::OldInfo), nullptr);
    t::tap(detail().button(ApplicationRecordDetailView::SitePlan));
    EXPECT_EQ(t::toastText(), "暂无总平图");
    t::tap(detail().button(ApplicationRecordDetailView::Appearance));
    t::advance(0.5);
    auto* one = dynamic_cast<CommonScanPicController*>(nav->topViewController());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->url().value_or(""), server.baseUrl() + "img/photo.jpg");
    nav->popToViewController(detailHost.get(), false);
    t::pump();

    json change = fixtureRecords()[1];
    change["id"] = "U0001";
    change["imgurl"] = "http://a/1.jpg,http://a/2.jpg,http://a/3.jpg";
    change["pmturl"] = "http://a/plan.jpg";
    openDetail(change);
    EXPECT_EQ(detail().titleLabel()->text(), "  修改申请");
    t::tap(detail().button(ApplicationRecordDetailView::Appearance));
    t::advance(0.5);
    auto* three = dynamic_cast<CommonScanPicController*>(nav->topViewController());
    ASSERT_NE(three, nullptr);
    ASSERT_TRUE(three->urls().has_value());
    EXPECT_EQ(three->urls()->size(), 3u);
    nav->popToViewController(detailHost.get(), false);
    t::pump();
    t::tap(detail().button(ApplicationRecordDetailView::OldInfo));
    t::advance(0.5);
    auto* unit = dynamic_cast<NetworkUnitDetailController*>(nav->topViewController());
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->id(), "U0001");
}

TEST_F(RecordsTest, APassGoesToTheApprovalAddressThenTheDetailClosesAndTheListReloads) {
    os::DateFormat::setClock(nullptr);  // the demo records are dated by the peer's clock
    server.clearRoutes();  // the peer's own list
    peer = peers::UnitApplications::install(server, peers::demoDataDir());
    auto& list = openRecords("中网格员");
    ASSERT_FALSE(list.shownRows().empty());
    EXPECT_EQ(list.shownRows()[0].value("applyno", ""), "SQ6101");
    const std::vector<std::string> pendingBefore = shown(list);
    // Some pending applications of the demo are older than a month.
    bool olderThanAMonth = false;
    for (const auto& r : list.shownRows())
        olderThanAMonth |= r.value("applytime", "") <
                           os::DateFormat::format(os::DateFormat::now() - std::chrono::hours(24 * 30), "yyyy-MM-dd HH:mm:ss");
    EXPECT_TRUE(olderThanAMonth);
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 0}));
    t::advance(0.6);
    ASSERT_NE(dynamic_cast<CommonDetailShowController*>(nav->topViewController()), nullptr);
    auto* view = dynamic_cast<ApplicationRecordDetailView*>(nav->topViewController()->view().get());
    ASSERT_NE(view, nullptr);
    shot("units-application-record-detail");
    std::size_t loads = server.requestsTo("/port/requestschanged/demo").size();
    ASSERT_TRUE(press(*view, ApplicationRecordDetailView::Pass));
    ASSERT_TRUE(waitFor([&] { return t::toastText() == "提交成功"; }));
    auto approvals = server.requestsTo("/port/requestschanged/*/Detail/*");
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_EQ(approvals[0].path, "/port/requestschanged/0/demo/Detail/SQ6101/U0001/B0001/");
    t::advance(0.6);
    EXPECT_EQ(nav->topViewController(), screen.get());
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/port/requestschanged/demo").size() == loads + 1; }));
    ASSERT_TRUE(waitFor([&] { return !list.header()->isRefreshing(); }));
    settle();
    // The list reloads with the filter as it was: the passed application is no
    // longer pending, every other pending one, however old, still shows.
    std::vector<std::string> stillPending(pendingBefore.begin() + 1, pendingBefore.end());
    EXPECT_EQ(shown(list), stillPending);
    t::tap(list.toggleView()->toggleButton());
    t::advance(0.4);
    list.statusBox()->setComboBoxSelected(0);
    ASSERT_TRUE(t::tap(t::findByText("查询", &list)));
    ASSERT_FALSE(list.shownRows().empty());
    EXPECT_EQ(list.shownRows()[0].value("applyfettle", ""), "通过");

    // Passed, it offers no approval any more.
    openDetail(list.shownRows()[0]);
    EXPECT_EQ(detail().button(ApplicationRecordDetailView::Pass), nullptr);
}

// The records behind a server that keeps its connections open, as a web
// server does: the list and the detail's reads share one, on which the HTTP
// library would send the approval again by itself when it dies before the
// answer.
class RecordsKeptConnectionTest : public RecordsTest {
protected:
    RecordsKeptConnectionTest() { serverKeepsConnections = true; }
};

// The approval's answer goes wrong after the server took it (lost on a kept
// connection, a gateway's 502 or 504, a page in the server's place, a cut
// gzip reply): one approval reached the server, the person is told its
// outcome is unknown (not 获取数据失败, nor the server's 该申请已处理 to a
// second one), the list reloads, and the detail reads the records again and
// shows the application as passed, with no button left to decide it twice.
TEST_F(RecordsKeptConnectionTest, AnApprovalWhoseAnswerGoesWrongIsTakenOnceToldUnknownAndShownAsListed) {
    os::DateFormat::setClock(nullptr);  // the demo records are dated by the peer's clock
    for (const auto& mode : testsupport::afterActing()) {
        SCOPED_TRACE(mode.name);
        server.clearRoutes();
        server.clearRequests();
        peer = peers::UnitApplications::install(server, peers::demoDataDir());
        clearToast();
        auto& list = openRecords("中网格员");
        ASSERT_FALSE(list.shownRows().empty());
        ASSERT_EQ(list.shownRows()[0].value("applyno", ""), "SQ6101");
        ASSERT_TRUE(t::selectRow(list.tableView(), {0, 0}));
        t::advance(0.6);
        auto* host = nav->topViewController();
        auto* view = dynamic_cast<ApplicationRecordDetailView*>(host->view().get());
        ASSERT_NE(view, nullptr);
        const std::size_t loads = server.requestsTo("/port/requestschanged/demo").size();

        mode.arm(server, "/port/requestschanged/*/*/Detail/*");
        ASSERT_TRUE(press(*view, ApplicationRecordDetailView::Pass));
        ASSERT_TRUE(waitFor([&] { return !t::toastText().empty(); }));
        if (mode.eitherWhy)
            EXPECT_TRUE(t::toastText() == ApplicationRecordDetailView::outcomeUnknown(true) ||
                        t::toastText() == ApplicationRecordDetailView::outcomeUnknown(false))
                << t::toastText();
        else
            EXPECT_EQ(t::toastText(), ApplicationRecordDetailView::outcomeUnknown(mode.answered));
        // Nothing live on the state before while the records are read.
        EXPECT_EQ(view->button(ApplicationRecordDetailView::Pass), nullptr);
        EXPECT_EQ(view->button(ApplicationRecordDetailView::Refuse), nullptr);
        // The list and the detail read the records again.
        ASSERT_TRUE(waitFor([&] { return server.requestsTo("/port/requestschanged/demo").size() >= loads + 2; }));
        ASSERT_TRUE(waitFor([&] { return view->mDict().value("applyfettle", "") == "通过"; }));
        ASSERT_TRUE(waitFor([&] { return !list.header()->isRefreshing(); }));
        settle();
        EXPECT_EQ(nav->topViewController(), host);
        EXPECT_EQ(view->button(ApplicationRecordDetailView::Pass), nullptr);
        EXPECT_EQ(view->button(ApplicationRecordDetailView::Refuse), nullptr);
        EXPECT_NE(t::findByText("通过", view), nullptr);
        // The reload shows what the one approval did.
        bool listed = false;
        for (const auto& row : list.allRows()) {
            if (row.value("applyno", "") != "SQ6101") continue;
            listed = true;
            EXPECT_EQ(row.value("applyfettle", ""), "通过");
        }
        EXPECT_TRUE(listed);
        EXPECT_EQ(server.requestsTo("/port/requestschanged/*/*/Detail/*").size(), 1u);
        nav->popViewController(false);
        settle();
    }
    // The reads went on a kept connection all along.
    EXPECT_GT(server.reusedRequestCount(), 0u);
}

// The records read again still list it waiting (the server had not decided
// yet): its buttons come back, and a tap is the person's own.
TEST_F(RecordsTest, AnApprovalWhoseOutcomeIsUnknownShowsItsButtonsAgainWhileListedWaiting) {
    setUser("中网格员", "0,1");
    server.route("GET", "/port/requestschanged/*/*/Detail/*", peers::Reply::gateway(502));
    json record = fixtureRecords()[0];
    record["siteid"] = "";
    openDetail(record);
    ASSERT_TRUE(press(detail(), ApplicationRecordDetailView::Pass));
    ASSERT_TRUE(waitFor([&] { return !t::toastText().empty(); }));
    EXPECT_EQ(t::toastText(), ApplicationRecordDetailView::outcomeUnknown(true));
    ASSERT_TRUE(waitFor([&] { return detail().button(ApplicationRecordDetailView::Pass) != nullptr; }));
    EXPECT_EQ(detail().mDict().value("applyfettle", ""), "待处理");
    EXPECT_EQ(server.requestsTo("/port/requestschanged/*/*/Detail/*").size(), 1u);
    EXPECT_EQ(server.requestsTo("/port/requestschanged/demo").size(), 1u);
}

TEST_F(RecordsTest, ARefusedApprovalShowsTheServersTextAndTheDetailStays) {
    setUser("中网格员", "0,1");
    server.route("GET", "/port/requestschanged/*/*/Detail/*",
                 peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "该申请已处理"}}));
    json record = fixtureRecords()[0];
    record["siteid"] = "";
    openDetail(record);
    auto* scroll = detail().scrollView();
    scroll->setContentOffset({0, scroll->contentSize().height - scroll->frame().height()});
    t::pump();
    // The approval line lies under the last caption, its buttons whole at the right.
    auto* pass = detail().button(ApplicationRecordDetailView::Pass);
    ASSERT_NE(pass, nullptr);
    EXPECT_TRUE(t::isOnScreen(pass));
    shot("units-application-record-approval");
    ASSERT_TRUE(press(detail(), ApplicationRecordDetailView::Refuse));
    ASSERT_TRUE(waitFor([&] { return t::toastText() == "该申请已处理"; }));
    settle();
    auto approvals = server.requestsTo("/port/requestschanged/*/Detail/*");
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_EQ(approvals[0].path, "/port/requestschanged/1/demo/Detail/R1///");
    EXPECT_EQ(nav->topViewController(), detailHost.get());
    EXPECT_NE(detail().button(ApplicationRecordDetailView::Refuse), nullptr);
}

// The pages by the user's rights, opened from the area tab (no record) or from a unit.
TEST_F(ApplicationsTest, ThePagesFollowTheRightsAndWhereTheScreenWasOpenedFrom) {
    struct Case {
        const char* modules;
        bool fromUnit;
        std::vector<std::string> segments;  // empty: a title instead
        const char* title;
        const char* page;  // "form", "records" or "" for none
    };
    const Case cases[] = {
        {"1,1", false, {"添加申请", "申请记录"}, "", "form"},
        {"0,1", false, {}, "申请记录", "records"},
        {"1,0", false, {}, "添加申请", "form"},
        {"0,0", false, {}, "单位申请", ""},
        {"1", false, {}, "添加申请", "form"},
        {"", false, {}, "单位申请", ""},
        {"1,1", true, {}, "修改申请", "form"},
        {"1,0", true, {}, "添加申请", "form"},
        {"0,1", true, {}, "申请记录", "records"},
        {"0,0", true, {}, "修改申请", ""},
    };
    for (const auto& c : cases) {
        setUser("小网格员", c.modules);
        screen = std::make_shared<ModifyApplicationController>();
        if (c.fromUnit) screen->setMDict(unitRecord());
        show(screen);
        std::string label = std::string(c.modules) + (c.fromUnit ? " unit" : " tab");
        EXPECT_EQ(screen->showsSegments(), !c.segments.empty()) << label;
        if (c.segments.empty()) {
            auto* title = dynamic_cast<CCLabel*>(screen->titleView());
            ASSERT_NE(title, nullptr) << label;
            EXPECT_EQ(title->text(), c.title) << label;
        } else {
            auto* seg = dynamic_cast<ui::SegmentedControl*>(screen->titleView());
            ASSERT_NE(seg, nullptr) << label;
            EXPECT_EQ(seg->numberOfSegments(), int(c.segments.size())) << label;
            EXPECT_EQ(seg->titleForSegmentAtIndex(0), c.segments[0]) << label;
            EXPECT_EQ(seg->titleForSegmentAtIndex(1), c.segments[1]) << label;
        }
        std::string page = c.page;
        ui::View* shownPage = screen->view()->subviews().empty() ? nullptr : screen->view()->subviews().front().get();
        EXPECT_EQ(dynamic_cast<ApplicationAddView*>(shownPage) != nullptr, page == "form") << label;
        EXPECT_EQ(dynamic_cast<ApplicationRecordView*>(shownPage) != nullptr, page == "records") << label;
        if (page == "form" && c.fromUnit) { EXPECT_EQ(screen->addView()->nameField()->text(), "滨江大厦") << label; }
        nav->popViewController(false);
        t::pump();
        settle();
    }
}

TEST_F(ApplicationsTest, EverySwitchToTheRecordsReloadsThem) {
    openForm();
    auto* seg = screen->segmentedControl();
    auto loads = [&] { return server.requestsTo("/port/requestschanged/demo").size(); };
    for (int round = 0; round < 2; ++round) {
        std::size_t before = loads();
        seg->setSelectedSegmentIndex(1);
        screen->valueChanged(seg);
        ASSERT_TRUE(waitFor([&] { return loads() > before; })) << round;
        ASSERT_TRUE(waitFor([&] { return !screen->recordView()->header()->isRefreshing(); }));
        settle();
        seg->setSelectedSegmentIndex(0);
        screen->valueChanged(seg);
        settle();
    }
    // The form is the one made first.
    EXPECT_EQ(screen->addView(), dynamic_cast<ApplicationAddView*>(screen->view()->subviews().front().get()));
}

}  // namespace
}  // namespace unitstest
