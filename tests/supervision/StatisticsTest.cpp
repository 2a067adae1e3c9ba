/*
 * Checks the statistics side of supervision: first the pairing of inspector names with ids on its
 * own, then the screen with its work statistics and its two lists against a local peer. The
 * fixture opens the screen, lets the work statistics load, forgets those requests and only then
 * moves to a list, so request paths can be compared from a known start. A list loads its options
 * step by step before it asks for page 1. Pulls, queries and chosen dates build on that state, so
 * the steps inside a test depend on their order.
 */
#include <optional>
#include <set>

#include <httplib.h>

#include <gtest/gtest.h>

#include "controls/CCBarView.h"
#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCLabel.h"
#include "controls/CCToggleView.h"
#include "controls/CountieChooseView.h"
#include "controls/TextField.h"
#include "os/DateFormat.h"
#include "peers/StatisticsRoutes.h"
#include "supervision/DuchaStatisticsView.h"
#include "supervision/DuxunDetailController.h"
#include "supervision/StatisticsInspectors.h"
#include "supervision/SuperviseController.h"
#include "supervision/SuperviseDetailBar.h"
#include "supervision/SuperviseDetailController.h"
#include "supervision/SuperviseDetailList.h"
#include "supervision/SupervisionFixture.h"
#include "supervision/ZuoyeStatisticsView.h"
#include "testsupport/Paths.h"
#include "ui/DatePicker.h"
#include "ui/MultiSelectPickerView.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/SegmentedControl.h"
#include "ui/TableView.h"

namespace {

namespace t = ui::testing;
using peers::StatisticsRoutes;
using RouteStep = StatisticsRoutes::Step;
using Fault = StatisticsRoutes::Fault;
using peers::SupervisionRoutes;

// Parses without exceptions: text that is not JSON gives a discarded value, for which is_object()
// is false. Tests therefore check is_object() before they read keys.
nlohmann::json infoOf(const peers::RecordedRequest& r) { return nlohmann::json::parse(r.param("info"), nullptr, false); }

TEST(StatisticsInspectors, PairsByPositionAndTheirFaults) {
    struct Case {
        const char* text;
        bool keepEmpty;
        bool complete;
        std::vector<std::string> names, ids;
    };
    // The text alternates name and id. With keepEmpty false, a pair without a name is dropped
    // together with its id, so ",P09,李娜,P02" leaves only 李娜/P02 and the positions of both lists
    // still match. A name left over at the end makes read() return false, yet the pairs before it
    // stay: "张伟,P01,赵六" keeps 张伟/P01.
    const Case cases[] = {
        {"张伟,P01,李娜,P02,张伟,P03", false, true, {"张伟", "李娜", "张伟"}, {"P01", "P02", "P03"}},
        {",P09,李娜,P02", false, true, {"李娜"}, {"P02"}},
        {",P09,李娜,P02", true, true, {"", "李娜"}, {"P09", "P02"}},
        {"张伟,P01,赵六", false, false, {"张伟"}, {"P01"}},
        {"", false, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StatisticsInspectors inspectors;
        EXPECT_EQ(inspectors.read(c.text, c.keepEmpty), c.complete);
        EXPECT_EQ(inspectors.names(), c.names);
        EXPECT_EQ(inspectors.ids(), c.ids);
    }
}

// The picker tells namesakes apart by their ids; every other name shows as itself.
TEST(StatisticsInspectors, ThePickerTellsNamesakesApartByTheirIds) {
    struct Case {
        std::vector<std::string> names, ids, entries;
    };
    // Only a name that occurs more than once gets its id, in full-width brackets. Entries stay in
    // the order of the input, since a choice is later turned into ids by position. Two pairs
    // without a name are not told apart: both stay empty although they are equal.
    const Case cases[] = {
        {{"张伟", "李娜", "张伟"}, {"P01", "P02", "P03"}, {"张伟（P01）", "李娜", "张伟（P03）"}},
        {{"李娜", "王强"}, {"P02", "P04"}, {"李娜", "王强"}},
        {{"", "", "陈静"}, {"P08", "P09", "P06"}, {"", "", "陈静"}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(StatisticsInspectors::entries(c.names, c.ids), c.entries);
}

// A result row names its inspector as the picker does: with the id where the
// inspectors loaded (or the rows) hold two people of that name, also when
// only one of them was counted; a row without an id keeps its name.
TEST(StatisticsInspectors, AResultRowKeepsTheIdOfANamesake) {
    StatisticsInspectors inspectors;
    ASSERT_TRUE(inspectors.read("张伟,P01,李娜,P02,张伟,P03", false));
    // 张伟 is marked because the loaded inspectors hold P01 and P03, even though P03 has no row
    // here. 刘洋 is not among the loaded ones, but the rows themselves hold P05 and P07, so both are
    // marked. The fourth row has no Censor and stays plain.
    nlohmann::json rows = {{{"time", "2026-11"}, {"name", "张伟"}, {"Censor", "P01"}},
                           {{"time", "2026-11"}, {"name", "李娜"}, {"Censor", "P02"}},
                           {{"time", "2026-12"}, {"name", "张伟"}, {"Censor", "P01"}},
                           {{"time", "2026-12"}, {"name", "张伟"}},
                           {{"time", "2026-12"}, {"name", "刘洋"}, {"Censor", "P05"}},
                           {{"time", "2026-12"}, {"name", "刘洋"}, {"Censor", "P07"}}};
    inspectors.nameApart(rows);
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"张伟（P01）", "李娜", "张伟（P01）", "张伟", "刘洋（P05）", "刘洋（P07）"}));
    // The outer braces make an array, not an object, because the first element is not a key/value
    // pair. It holds a plain string and a row whose name is a number; neither may make nameApart
    // throw.
    nlohmann::json odd = {"not a row", {{"name", 3}}};
    inspectors.nameApart(odd);  // rows of another form are left alone
    EXPECT_EQ(odd[0], "not a row");
}

// The statistics screen against the inspection and statistics peers, logged
// in as the grid account "demo" on 2026-12-12.
class StatisticsTest : public supervisiontest::SupervisionTest {
protected:
    // The peer's statistics routes. Tests set faults, inspectors, areas and units here before the
    // load that should meet them.
    std::shared_ptr<StatisticsRoutes> stats;
    std::shared_ptr<SuperviseController> screen;

    void SetUp() override {
        // The base set-up runs first, since install() takes the server and the inspection routes.
        // Handing over those routes lets an inspection committed through them show up in the
        // statistics too.
        SupervisionTest::SetUp();
        stats = StatisticsRoutes::install(server, routes);
        stats->setToday("2026-12-12");
    }
    // The screen with its work statistics loaded; then the segment chosen
    // (`before` run just before), the requests before it forgotten.
    void open(int segment, const std::function<void()>& before = [] {}) {
        // The order matters. The work statistics use the area and inspector routes as the lists
        // do, so a fault set before their load has ended would strike there instead. For that
        // reason `before` runs after the wait and the clearing, and the list's chain is the first
        // to meet it. Segment 0 is already showing and needs no switch.
        screen = std::make_shared<SuperviseController>();
        nav->pushViewController(screen, false);
        t::pump();
        ASSERT_NE(screen->zuoyeView(), nullptr);
        ASSERT_TRUE(t::pumpUntil([&] { return !screen->zuoyeView()->header()->isRefreshing(); }));
        server.clearRequests();
        before();
        if (segment) show(segment);
    }
    // A list's segment, its filter panel unfolded.
    void show(int segment) {
        screen->segmentedControl()->setSelectedSegmentIndex(segment);
        screen->valueChanged(screen->segmentedControl());
        ASSERT_TRUE(idle());
        // The button toggles, so it is tapped only when the panel is folded; a second tap would
        // hide the fields again.
        if (list()->toggleView()->isSubViewHidden()) { ASSERT_TRUE(t::tap(list()->toggleView()->toggleButton())); }
    }
    DuchaStatisticsView* list() const { return segmentList(screen->segmentedControl()->selectedSegmentIndex()); }
    // Any segment but 2 gives the supervision list, also segment 0, which has no list of its own.
    // idle() therefore checks the pointer before using it.
    DuchaStatisticsView* segmentList(int segment) const {
        return segment == 2 ? screen->xunchaView() : screen->duchaView();
    }
    ZuoyeStatisticsView* work() const { return screen->zuoyeView(); }
    // Pumps until neither the header nor the footer is refreshing. It gives false when there is no
    // list or the wait runs out, so callers wrap it in ASSERT_TRUE.
    bool idle() {
        auto* l = list();
        return l && t::pumpUntil([&] { return !l->pages().header()->isRefreshing() && !l->pages().footer()->isRefreshing(); });
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.path);
        return out;
    }
    std::vector<peers::RecordedRequest> queries(const char* path = "/jd/dc/TaskQuery") const {
        return server.requestsTo(path);
    }
    // The decoded `info` of the latest query, or a null value if none was sent. The default path
    // belongs to the supervision list, so patrol tests must pass "/jd/xc/TaskQuery".
    nlohmann::json lastInfo(const char* path = "/jd/dc/TaskQuery") const {
        auto q = queries(path);
        return q.empty() ? nlohmann::json() : infoOf(q.back());
    }
    void pullUp() {
        t::pullFooter(list()->tableView());
        ASSERT_TRUE(idle());
    }
    void pullDown() {
        t::pullHeader(list()->tableView());
        ASSERT_TRUE(idle());
    }
    // Moves the driver's clock on until a shown toast has gone. Without this, a later check for an
    // empty or different toast would read the old text.
    void clearToasts() { t::advance(4); }
    // Goes the way a user does: the link opens the sheet, the picker takes the day and the set
    // button hands it back. Both date links share one sheet, so the check of its parent makes sure
    // it is really open in this view. The picker is set to noon of the day.
    void setDate(CCLabel* link, ui::View* owner, CCDatePickerView* sheet, const std::string& day) {
        ASSERT_TRUE(t::tap(link));
        ASSERT_EQ(sheet->superview(), owner);
        sheet->datePicker()->setDate(*os::DateFormat::parse(day + " 12:00:00", os::DateFormat::kDateTime));
        ASSERT_TRUE(t::tap(sheet->setButton()));
    }
    // Chooses the picker's entries at the positions.
    void choosePeople(CCLabel* link, std::function<ui::MultiSelectPickerView*()> picker, std::vector<int> positions) {
        // The picker is passed as a function so that it is read after the tap. A plain pointer
        // argument would be evaluated before the tap had opened anything. An empty list of
        // positions confirms with no entry chosen.
        ASSERT_TRUE(t::tap(link));
        ASSERT_NE(picker(), nullptr);
        for (int p : positions) ASSERT_TRUE(t::pickEntry(picker(), p));
        ASSERT_TRUE(t::confirmPicker(picker()));
    }
};

TEST_F(StatisticsTest, EachVariantAsksItsOptionsInOrderBeforeItsFirstPage) {
    struct Case {
        const char* what;
        const char* role;
        int segment;
        std::vector<std::string> paths;
        std::string checktype;  // of the inspector request
        nlohmann::json info;    // what page 1 carries (the keys given)
    };
    // Grid accounts load result options, areas and inspectors before page 1. The centre role loads
    // its result options and then a single list from the Center route, so it sends one request
    // fewer and no inspector request. The defaults also swap: grid sends 全部 for the area and an
    // empty NetworkUnit, the centre an empty area and 全部 for NetworkUnit. checktype is 1, 2 or 0
    // for supervision, patrol and work.
    const Case cases[] = {
        {"grid supervision", "R000000001", 1,
         {"/jd/common/TaskResultList", "/port/SupervisionStatistics/list//demo", "/port/SupervisionStatistics/Censor",
          "/jd/dc/TaskQuery"},
         "1",
         {{"Counties", "全部"}, {"Street", "全部"}, {"Community", "全部"}, {"NetworkUnit", ""}, {"Censor", "全部"},
          {"days", "30"}, {"name", "demo"}, {"pno", "1"}, {"InspectionResults", "全部"}, {"WorkdtB", ""}, {"WorkdtE", ""}}},
        {"grid patrol", "R000000001", 2,
         {"/jd/common/TaskResultList", "/port/SupervisionStatistics/list//demo", "/port/SupervisionStatistics/Censor",
          "/jd/xc/TaskQuery"},
         "2",
         {{"Censor", "全部"}, {"pno", "1"}}},
        {"centre", DuchaStatisticsView::kCentreRole, 1,
         {"/jd/common/TaskResultList", "/port/SupervisionStatistics/Center", "/jd/dc/TaskQuery"},
         "",
         {{"Counties", ""}, {"Street", ""}, {"Community", ""}, {"Censor", ""}, {"NetworkUnit", "全部"}, {"pno", "1"}}},
        {"work statistics", "R000000001", 0,
         {"/port/SupervisionStatistics/list//demo", "/port/SupervisionStatistics/Censor",
          "/port/SupervisionStatistics/Statistics"},
         "0",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The role is set before the screen is built, and the screen is popped at the end of each
        // case, so that no case runs on a view made for another role.
        user->setUserTypeNum(c.role);
        // open() would forget the very requests this case compares, so the screen is built here by
        // hand, with the requests cleared before it instead of after.
        if (c.segment == 0) {
            server.clearRequests();
            screen = std::make_shared<SuperviseController>();
            nav->pushViewController(screen, false);
            t::pump();
            ASSERT_TRUE(t::pumpUntil([&] { return !work()->header()->isRefreshing(); }));
            EXPECT_EQ(work()->units().size(), 6u);
            EXPECT_FALSE(server.requestsTo("/port/SupervisionStatistics/Statistics").back().hasParam("info"));
        } else {
            open(c.segment);
            EXPECT_EQ(list()->isCentreVariant(), std::string(c.role) == DuchaStatisticsView::kCentreRole);
            EXPECT_EQ(list()->rows().size(), 10u);
        }
        EXPECT_EQ(paths(), c.paths);
        auto censor = server.requestsTo("/port/SupervisionStatistics/Censor");
        if (!c.checktype.empty()) {
            ASSERT_EQ(censor.size(), 1u);
            EXPECT_EQ(censor[0].param("checktype"), c.checktype);
            EXPECT_EQ(censor[0].param("Community"), "全部");
        }
        if (!c.info.is_null()) {
            auto info = lastInfo(c.segment == 2 ? "/jd/xc/TaskQuery" : "/jd/dc/TaskQuery");
            ASSERT_TRUE(info.is_object());
            // Only the keys listed in the case are compared. A key the request lacks reads as null
            // from this non-const object, so it fails the comparison and does not throw.
            for (const auto& [key, value] : c.info.items()) EXPECT_EQ(info[key], value) << key;
        }
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(StatisticsTest, AChainStepThatFailsStopsTheChainAndAPullDownStartsItAgain) {
    struct Case {
        RouteStep step;
        Fault fault;
        const char* toast;
        std::size_t sent;  // requests before the chain stopped
    };
    // `sent` is the place of the failing step in the chain: result options 1, areas 2, inspectors
    // 3. A later step must not be asked. The two area faults stop the chain without a message,
    // while the others show one.
    const Case cases[] = {
        {RouteStep::Status, Fault::Drop, "获取数据失败", 1},
        {RouteStep::Status, Fault::WrongType, "获取数据失败", 1},
        {RouteStep::Area, Fault::Refuse, "", 2},
        {RouteStep::Area, Fault::NotJson, "", 2},
        {RouteStep::Inspectors, Fault::Drop, "获取数据失败", 3},
        {RouteStep::Inspectors, Fault::TrailingName, "获取数据失败", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.step)) + "/" + std::to_string(int(c.fault)));
        // The fault is set through `before`, so the list's own chain meets it. It hits one request
        // only: the pull-down below succeeds without the fault being taken back.
        open(1, [&] { stats->setFault(c.step, c.fault); });
        EXPECT_EQ(paths().size(), c.sent);
        EXPECT_EQ(t::toastText(), c.toast);
        EXPECT_FALSE(list()->isObtainQuerySuccess());
        EXPECT_TRUE(list()->rows().empty());
        if (c.fault == Fault::TrailingName) { EXPECT_EQ(list()->inspectors().names().size(), 4u); }  // complete pairs kept
        clearToasts();
        server.clearRequests();
        pullDown();
        // The chain restarts from its first step, whichever step failed, and goes on to page 1 in
        // the same pull.
        EXPECT_EQ(paths().front(), "/jd/common/TaskResultList");
        EXPECT_EQ(paths().back(), "/jd/dc/TaskQuery");
        EXPECT_EQ(list()->rows().size(), 10u);
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(StatisticsTest, PagesStepByTheirRepliesAndCountersComeFromPageOne) {
    open(1);
    DuchaStatisticsView* l = list();
    EXPECT_EQ(l->counterLabel(0)->text(), "总数：40");
    // This local type hides the alias RouteStep, so the faults in the table below name the alias
    // as ::RouteStep.
    struct RouteStep {
        const char* what;
        std::function<void()> act;
        std::string pno;  // the page asked for
        std::size_t rows;
        std::string toast;
    };
    // The steps run in order on one list and each builds on the last. open() brought page 1 with
    // 10 rows, and the page number advances only with a good reply: the dropped page 3 is asked
    // again and makes 30 rows, and page 4 is asked three times before it makes 40. The empty page
    // 5 ends the list. The pull-down then sends the keyword still in the field, which leaves 7
    // rows. A toast of "?" stands for any text that is not empty.
    const RouteStep steps[] = {
        {"pull-up", [&] { pullUp(); }, "2", 20, ""},
        {"failed pull-up", [&] { stats->setFault(::RouteStep::Query, Fault::Drop); pullUp(); }, "3", 20, "?"},
        {"the same page again", [&] { pullUp(); }, "3", 30, ""},
        {"unreadable counters", [&] { stats->setFault(::RouteStep::Query, Fault::EmptyCounters); pullUp(); }, "4", 30, "获取数据失败"},
        {"not JSON", [&] { stats->setFault(::RouteStep::Query, Fault::NotJson); pullUp(); }, "4", 30, "获取数据失败"},
        {"last page", [&] { pullUp(); }, "4", 40, ""},
        {"empty page", [&] { pullUp(); }, "5", 40, "没有更多数据"},
        // The list ended: no pull-up asks again (page 5 stays the last asked),
        // a keyword typed but not queried neither, until a pull-down.
        {"after the end", [&] { pullUp(); }, "5", 40, ""},
        {"pull-up with other counts", [&] { l->keyWords()->setText("滨江"); pullUp(); }, "5", 40, ""},
        {"pull-down", [&] { pullDown(); }, "1", 7, ""},
    };
    for (const RouteStep& s : steps) {
        SCOPED_TRACE(s.what);
        clearToasts();
        s.act();
        // After the end of the list nothing new is sent, so the latest request is still the one
        // for page 5.
        EXPECT_EQ(lastInfo().value("pno", ""), s.pno);
        EXPECT_EQ(l->rows().size(), s.rows);
        if (s.toast == "?") { EXPECT_FALSE(t::toastText().empty()); }
        else EXPECT_EQ(t::toastText(), s.toast);
        // Counters change only with page 1.
        EXPECT_EQ(l->counterLabel(0)->text(), s.pno == "1" ? "总数：7" : "总数：40");
    }
    EXPECT_EQ(l->counterLabel(2)->text().rfind("合格数：", 0), 0u);
}

TEST_F(StatisticsTest, AQueryKeepsItsDatesForItsLaterPagesAndPullDowns) {
    open(1);
    DuchaStatisticsView* l = list();
    EXPECT_EQ(l->startDate()->getLinkText(), "2026-11-12");
    EXPECT_EQ(l->endDate()->getLinkText(), "2026-12-12");
    EXPECT_EQ(lastInfo()["WorkdtB"], "");  // no query yet: no dates
    // Changing a link does not touch the query in force. The pull-down that follows must still
    // send empty dates, although both links already show new ones.
    setDate(l->startDate(), l, l->dateSheet(), "2026-11-20");
    setDate(l->endDate(), l, l->dateSheet(), "2026-12-05");
    EXPECT_EQ(l->startDate()->getLinkText(), "2026-11-20");
    pullDown();
    EXPECT_EQ(lastInfo()["WorkdtB"], "");  // a date chosen is sent only after "查询"
    ASSERT_TRUE(t::tap(t::findByText("查询", l)));
    ASSERT_TRUE(idle());
    // The first round only inspects the query sent just above; the other two make their own load
    // and must carry the same dates.
    for (const char* load : {"查询", "pull-up", "pull-down"}) {
        SCOPED_TRACE(load);
        if (std::string(load) == "pull-up") pullUp();
        if (std::string(load) == "pull-down") pullDown();
        auto info = lastInfo();
        EXPECT_EQ(info["WorkdtB"], "2026-11-20");
        EXPECT_EQ(info["WorkdtE"], "2026-12-05");
        // Dates written year, month, day sort as text in calendar order, so string comparison is
        // enough. A row without CheckTime reads as empty text and fails the lower bound.
        for (const auto& row : l->rows()) {
            EXPECT_GE(row.value("CheckTime", ""), "2026-11-20");
            EXPECT_LE(row.value("CheckTime", ""), "2026-12-05");
        }
    }
    // The links move on; the query's dates stay until the next "查询".
    setDate(l->startDate(), l, l->dateSheet(), "2026-10-01");
    pullDown();
    EXPECT_EQ(lastInfo()["WorkdtB"], "2026-11-20");
}

TEST_F(StatisticsTest, AQueryBeforeTheOptionsRunsTheChainWithItsDates) {
    // The dropped first step leaves the list without options. The query below must therefore fetch
    // them first and still carry the date chosen meanwhile.
    open(1, [&] { stats->setFault(RouteStep::Status, Fault::Drop); });
    DuchaStatisticsView* l = list();
    ASSERT_FALSE(l->isObtainQuerySuccess());
    server.clearRequests();
    setDate(l->startDate(), l, l->dateSheet(), "2026-12-01");
    ASSERT_TRUE(t::tap(t::findByText("查询", l)));
    ASSERT_TRUE(idle());
    EXPECT_EQ(paths(), (std::vector<std::string>{"/jd/common/TaskResultList", "/port/SupervisionStatistics/list//demo",
                                                  "/port/SupervisionStatistics/Censor", "/jd/dc/TaskQuery"}));
    EXPECT_EQ(lastInfo()["WorkdtB"], "2026-12-01");
    // A pull-up before the options also runs the chain (and page 1).
    nav->popViewController(false);
    open(2, [&] { stats->setFault(RouteStep::Status, Fault::Drop); });
    server.clearRequests();
    list()->requestIsRefresh(false);  // the footer's load: an empty list has nothing to pull up
    // idle() looks only at the header and the footer, so the query itself is awaited first.
    ASSERT_TRUE(t::pumpUntil([&] { return !queries("/jd/xc/TaskQuery").empty(); }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(paths().front(), "/jd/common/TaskResultList");
    EXPECT_EQ(lastInfo("/jd/xc/TaskQuery")["pno"], "1");
}

TEST_F(StatisticsTest, InspectorsAreSentByTheirPositionsInThePicker) {
    // The first argument matches the checktype of the patrol list, so the supervision list opened
    // next keeps the peer's usual inspectors. The second pair has no name on purpose.
    stats->setInspectors(2, "张伟,P03,,P09,陈静,P06");
    open(1);
    DuchaStatisticsView* l = list();
    EXPECT_EQ(l->inspectors().names(), (std::vector<std::string>{"张伟", "李娜", "张伟", "王强"}));
    struct Case {
        std::vector<int> positions;
        std::string link, censor;
    };
    // Positions map to ids, never names to ids: entries 0 and 2 are both 张伟, yet give P01 and P03.
    // Each round opens the picker with nothing chosen, as the single entry 2 after {0, 2} gives
    // P03 alone. With no choice the link shows its prompt and 全部 is sent.
    const Case cases[] = {
        {{1, 3}, "李娜,王强", "P02,P04"},
        {{0, 2}, "张伟（P01）,张伟（P03）", "P01,P03"},  // namesakes keep their own ids, told apart
        {{2}, "张伟（P03）", "P03"},
        {{}, "选择人员", "全部"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        choosePeople(l->peopleLink(), [&] { return l->picker(); }, c.positions);
        EXPECT_EQ(l->peopleLink()->getLinkText(), c.link);
        ASSERT_TRUE(t::tap(t::findByText("查询", l)));
        ASSERT_TRUE(idle());
        EXPECT_EQ(lastInfo()["Censor"], c.censor);
        // The rows name a namesake with the id, every other inspector as the name alone.
        for (const auto& row : l->rows()) {
            // Namesakes are checked in every round. Other names are checked only in the round that
            // asked for P02 and P04, where the answer is known; the last round asks for everyone.
            std::string who = row.value("CheckContact", ""), id = row.value("Censor", "");
            if (id == "P01" || id == "P03") EXPECT_EQ(who, "张伟（" + id + "）");
            else if (c.censor == "P02,P04") EXPECT_TRUE(who == "李娜" || who == "王强") << who;
        }
    }
    t::advance(1);  // animations end
    t::writeShot(*t::keyWindow(), "statistics-supervision-list", 2.0, testsupport::shotsDir());

    // The patrol list keeps a pair without a name; the supervision list skips it.
    show(2);
    EXPECT_EQ(list()->inspectors().names(), (std::vector<std::string>{"张伟", "", "陈静"}));
    // Entry 1 is the pair without a name. It can still be chosen, and its id P09 is sent, because
    // the choice goes by position.
    choosePeople(list()->peopleLink(), [&] { return list()->picker(); }, {1, 2});
    EXPECT_EQ(list()->peopleIds(), "P09,P06");
}

TEST_F(StatisticsTest, QuotesAndBackslashesInNamesTravelAsJsonText) {
    // In memory these names hold a bare quote and a backslash. They must arrive unchanged, which
    // works only if the request escapes them when it writes the JSON text.
    const std::string community = "南\"湖\\社区", unit = "华\"润\\仓库";
    stats->setArea(nlohmann::json::array(
        {{{"Counties", "城东区"},
          {"CountiesStatus", {{{"Street", "南湖街道"}, {"StreetStatus", {{{"Community", community}}}}}}}}}));
    stats->setUnits({unit, "城东商场"});
    // The supervision list: the area's drop-downs.
    open(1);
    DuchaStatisticsView* l = list();
    // Each box fills the next, so county, street and community are chosen in this order. Entry 0
    // is 全部 in these boxes, so 1 is the first real area.
    l->countieBox()->setComboBoxSelected(1, true);
    EXPECT_EQ(l->streetBox()->getDataArray(), (std::vector<std::string>{"全部", "南湖街道"}));
    l->streetBox()->setComboBoxSelected(1, true);
    l->communityBox()->setComboBoxSelected(1, true);
    l->keyWords()->setText("\"\\");
    ASSERT_TRUE(t::tap(t::findByText("查询", l)));
    ASSERT_TRUE(idle());
    auto info = lastInfo();
    // If a quote had ended a JSON string early, the text would not parse and this check would
    // fail, printing the raw parameter.
    ASSERT_TRUE(info.is_object()) << queries().back().param("info");
    EXPECT_EQ(info["Community"], community);
    EXPECT_EQ(info["Keyword"], "\"\\");
    EXPECT_EQ(t::toastText(), "暂无相关数据");  // the peer read it: no unit holds the keyword

    // The work statistics: the region chooser and the unit drop-down.
    screen->segmentedControl()->setSelectedSegmentIndex(0);
    screen->valueChanged(screen->segmentedControl());
    ZuoyeStatisticsView* w = work();
    w->typeBox()->setComboBoxSelected(2, true);
    ASSERT_TRUE(t::tap(w->communityLink()));
    ASSERT_NE(w->regionChooser(), nullptr);
    // In this chooser, unlike the list's boxes, entry 0 is already a real area. The street is not
    // set by the test; the request below still carries 南湖街道, the only street there is.
    w->regionChooser()->countieBox()->setComboBoxSelected(0, true);
    w->regionChooser()->communityBox()->setComboBoxSelected(0, true);
    w->regionChooser()->confirm();
    EXPECT_EQ(w->communityLink()->getLinkText(), community);
    EXPECT_EQ(w->unitBox()->getComboBoxSelectedItem(), unit);
    // Cleared just before sending, so that the wait below can only be ended by this request.
    server.clearRequests();
    w->statistics();
    ASSERT_TRUE(t::pumpUntil([&] { return !server.requestsTo("/port/SupervisionStatistics/Statistics").empty(); }));
    auto sent = infoOf(server.requestsTo("/port/SupervisionStatistics/Statistics").back());
    ASSERT_TRUE(sent.is_object());
    EXPECT_EQ(sent["Community"], community);
    EXPECT_EQ(sent["NetworkingUnit"], unit);
    EXPECT_EQ(sent["Counties"], "城东区");
    EXPECT_EQ(sent["Street"], "南湖街道");
}

TEST_F(StatisticsTest, ARowOpensItsDetailsOfTheListsType) {
    for (int segment : {1, 2}) {
        SCOPED_TRACE(segment);
        open(segment);
        ASSERT_FALSE(list()->rows().empty());
        std::string id = list()->rows()[0].value("TaskId", "");
        ASSERT_TRUE(t::selectRow(list()->tableView(), {0, 0}));
        t::pump();
        auto* detail = dynamic_cast<DuxunDetailController*>(nav->topViewController());
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(detail->taskId(), id);
        // The list hands its segment number on as the type, 1 for supervision and 2 for patrol,
        // and the detail screen chooses its sections by it.
        EXPECT_EQ(detail->type(), segment);
        // Takes off the details first and then the statistics screen itself, so the next round
        // starts on an empty place with a new screen.
        nav->popToViewController(screen.get(), false);
        nav->popViewController(false);
        t::pump();
    }
}

// Two inspectors are named 张伟: the patrol list, whose own inspectors hold
// only one of them, and the details name him as the supervision list does.
TEST_F(StatisticsTest, ANamesakeIsNamedWithHisIdInBothListsAndTheirDetails) {
    struct Case {
        int segment;
        std::string id, shown;
    };
    // P03 is the telling case: a mark is needed although the patrol list loaded a single 张伟. P02
    // and P05 show that a name held by one person stays plain.
    for (const Case& c : {Case{1, "P01", "张伟（P01）"}, Case{2, "P03", "张伟（P03）"}, Case{1, "P02", "李娜"},
                          Case{2, "P05", "刘洋"}}) {
        SCOPED_TRACE(c.shown);
        open(c.segment);
        ASSERT_TRUE(idle());
        std::optional<int> at;
        // Finds the first loaded row of the inspector and stops there. The optional keeps "not
        // found" apart from row 0.
        for (std::size_t i = 0; i < list()->rows().size() && !at; ++i)
            if (list()->rows()[i].value("Censor", "") == c.id) at = static_cast<int>(i);
        ASSERT_TRUE(at) << "no row of " << c.id;
        EXPECT_EQ(list()->rows()[std::size_t(*at)].value("CheckContact", ""), c.shown);
        ASSERT_TRUE(t::selectRow(list()->tableView(), {0, *at}));
        t::pump();
        auto* detail = dynamic_cast<DuxunDetailController*>(nav->topViewController());
        ASSERT_NE(detail, nullptr);
        // The details arrive after the push, so the text is searched only once the dictionary is
        // an object. The search stays inside the detail view, because the list below shows the
        // same name.
        ASSERT_TRUE(t::pumpUntil([&] { return detail->dictionary().is_object(); }));
        EXPECT_NE(t::findByText("检查人：" + c.shown, detail->view().get()), nullptr);
        nav->popToViewController(screen.get(), false);
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(StatisticsTest, ACommittedInspectionCountsInTheSupervisionFigures) {
    routes->tasks("demo");  // the account's open tasks
    httplib::Client client("127.0.0.1", server.port());
    // The record carries no unit name, so the 滨江大厦 in the row must come from the peer's own task.
    // It is committed before the list opens because the total is read from page 1: 40 before, 41
    // with this one.
    nlohmann::json record = {{"TaskId", "demo-01"}, {"Jieguo", "检查合格"}, {"Name", "demo"}, {"Contact", ""}};
    auto reply = client.Post("/port/mytask/onlinework/?Committee=", record.dump(), "application/json");
    ASSERT_TRUE(reply);
    open(1);
    EXPECT_EQ(list()->counterLabel(0)->text(), "总数：41");
    ASSERT_FALSE(list()->rows().empty());
    EXPECT_EQ(list()->rows()[0].value("TaskId", ""), "demo-01");
    EXPECT_EQ(list()->rows()[0].value("NetworkingUnits", ""), "滨江大厦");
}

TEST_F(StatisticsTest, WorkStatisticsCheckTheirChoicesAndShowTheirRows) {
    open(0);
    ZuoyeStatisticsView* w = work();
    EXPECT_EQ(w->typeBox()->getComboBoxSelectedItem(), ZuoyeStatisticsView::kDaily);
    EXPECT_EQ(w->startLink()->getLinkText(), "2026-11-12");
    t::advance(1);  // animations end
    t::writeShot(*t::keyWindow(), "statistics-work-settings", 2.0, testsupport::shotsDir());

    // Checks before sending.
    w->statistics();
    EXPECT_EQ(t::toastText(), "请选择人员");
    clearToasts();
    w->typeBox()->setComboBoxSelected(2, true);
    EXPECT_TRUE(w->inspectorGroup()->isHidden());
    EXPECT_FALSE(w->communityGroup()->isHidden());
    w->statistics();
    EXPECT_EQ(t::toastText(), "请选择社区");
    clearToasts();
    EXPECT_TRUE(server.requestsTo("/port/SupervisionStatistics/Statistics").empty());

    // Field 2 offers the four fields less field 1's.
    w->fieldOneBox()->setComboBoxSelected(1, true);
    EXPECT_EQ(w->fieldTwoBox()->getDataArray(), (std::vector<std::string>{"作业总数", "处罚数", "整改数"}));
    EXPECT_EQ(w->fieldTwoBox()->getComboBoxSelectedItem(), "作业总数");

    // Daily to monthly: both dates as months; a date chosen then is a month too.
    w->typeBox()->setComboBoxSelected(0, true);
    setDate(w->startLink(), w, w->dateSheet(), "2026-12-01");
    EXPECT_EQ(w->startLink()->getLinkText(), "2026-12-01");
    w->typeBox()->setComboBoxSelected(1, true);
    EXPECT_EQ(w->startLink()->getLinkText(), "2026-11");
    EXPECT_EQ(w->endLink()->getLinkText(), "2026-12");
    setDate(w->startLink(), w, w->dateSheet(), "2026-10-15");
    EXPECT_EQ(w->startLink()->getLinkText(), "2026-10");

    // Two inspectors of one name, by position; the per-inspector fields whatever field 1 shows.
    EXPECT_EQ(w->inspectors().names().size(), 6u);
    ASSERT_TRUE(t::tap(w->peopleLink()));
    ASSERT_NE(w->picker(), nullptr);
    for (int p : {0, 2}) ASSERT_TRUE(t::pickEntry(w->picker(), p));
    t::advance(1);  // animations end
    t::writeShot(*t::keyWindow(), "statistics-work-picker", 2.0, testsupport::shotsDir());
    ASSERT_TRUE(t::confirmPicker(w->picker()));
    EXPECT_EQ(w->peopleLink()->getLinkText(), "张伟（P01）,张伟（P03）");
    w->statistics();
    // The result screen is pushed only after a reply with rows, so its arrival on top of the stack
    // marks the end of the request.
    ASSERT_TRUE(t::pumpUntil([&] { return dynamic_cast<SuperviseDetailController*>(nav->topViewController()); }));
    auto info = infoOf(server.requestsTo("/port/SupervisionStatistics/Statistics").back());
    EXPECT_EQ(info["Censor"], "P01,P03");
    EXPECT_EQ(info["StaticsType"], ZuoyeStatisticsView::kMonthly);
    // Field 2 was left showing 作业总数 above, yet it is sent here as field 1. For a count by
    // inspector the pair sent is fixed and does not follow the boxes.
    EXPECT_EQ(info["Statisticsfield1"], "作业总数");
    EXPECT_EQ(info["Statisticsfield2"], "过期作业数");
    EXPECT_EQ(info["starttime"], "2026-10");
    EXPECT_EQ(info["NetworkingUnit"], "");
    std::vector<std::string> keys;
    for (const auto& [k, v] : info.items()) keys.push_back(k);
    EXPECT_EQ(keys.size(), 14u);

    // The result: the rows as the reply gave them, as a list and as bars;
    // the two inspectors of one name keep their ids.
    auto* result = dynamic_cast<SuperviseDetailController*>(nav->topViewController());
    // A copy, so the list and the bars are both compared with the same rows.
    const nlohmann::json rows = result->allArray();
    ASSERT_GE(rows.size(), 2u);
    std::set<std::string> people;
    // An inspector can have a row for each month; the set reduces them to the people counted, and
    // shows that the two namesakes were not merged into one.
    for (const auto& row : rows) people.insert(row.value("name", ""));
    EXPECT_EQ(people, (std::set<std::string>{"张伟（P01）", "张伟（P03）"}));
    EXPECT_EQ(result->fieldOne(), "作业总数");
    EXPECT_EQ(result->fieldTwo(), "过期作业数");
    ASSERT_NE(result->listView(), nullptr);
    EXPECT_EQ(result->listView()->tableView()->numberOfRowsInSection(0), static_cast<int>(rows.size()));
    EXPECT_EQ(result->listView()->columns()[2].title, "作业总数");
    result->segmentedControl()->setSelectedSegmentIndex(1);
    result->valueChanged(result->segmentedControl());
    ASSERT_NE(result->barView(), nullptr);
    const auto& series = result->barView()->series();
    ASSERT_EQ(series.size(), 2u);
    // Bar i belongs to row i: series 0 takes the first field, series 1 the second, and the caption
    // sets the time above the marked name. Sorting in the bar view would break this match.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(series[0][i], rows[i]["Statisticsfield1"]);
        EXPECT_EQ(series[1][i], rows[i]["Statisticsfield2"]);
        EXPECT_EQ(result->barView()->captions()[i], rows[i].value("time", "") + "\n" + rows[i].value("name", ""));
    }
    t::pump();
    t::advance(1);  // animations end
    t::writeShot(*t::keyWindow(), "statistics-work-bar-chart", 2.0, testsupport::shotsDir());
    nav->popViewController(false);
    t::pump();

    // No rows: a message, and the view stays.
    setDate(w->startLink(), w, w->dateSheet(), "2020-01-01");
    setDate(w->endLink(), w, w->dateSheet(), "2020-02-01");
    w->statistics();
    ASSERT_TRUE(t::pumpUntil([&] { return t::toastText() == "暂无统计数据"; }));
    EXPECT_EQ(nav->topViewController(), screen.get());
}

TEST_F(StatisticsTest, WorkStatisticsPullDownsReplaceTheirOptions) {
    open(0);
    ZuoyeStatisticsView* w = work();
    // Two more loads after the first one. If a pull-down added its inspectors to those already
    // there, the picker would hold 18 entries instead of 6.
    for (int i = 0; i < 2; ++i) {
        t::pullHeader(w->scrollView());
        ASSERT_TRUE(t::pumpUntil([&] { return !w->header()->isRefreshing(); }));
    }
    EXPECT_EQ(server.requestsTo("/port/SupervisionStatistics/Censor").size(), 2u);
    ASSERT_TRUE(t::tap(w->peopleLink()));
    ASSERT_NE(w->picker(), nullptr);
    EXPECT_EQ(w->picker()->entries().size(), 6u);  // one entry per inspector
    t::cancelPicker(w->picker());
    // A step that fails ends the chain with one message.
    stats->setFault(RouteStep::Area, Fault::Drop);
    server.clearRequests();
    t::pullHeader(w->scrollView());
    ASSERT_TRUE(t::pumpUntil([&] { return !w->header()->isRefreshing(); }));
    EXPECT_EQ(t::toastText(), "获取数据失败");
    EXPECT_EQ(paths(), std::vector<std::string>{"/port/SupervisionStatistics/list//demo"});
}

}  // namespace
