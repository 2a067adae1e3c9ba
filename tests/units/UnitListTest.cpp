// The networked-unit list: its requests, the area cascade at the peer, the
// keyword and the scanned tag, and its paging.
#include "controls/CCComboBox.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "kit/AreaBoxes.h"
#include "testsupport/Paths.h"
#include "ui/RefreshFooterView.h"
#include "units/NetworkUnitController.h"
#include "units/NetworkUnitDetailController.h"
#include "units/NetworkUnitListView.h"
#include "UnitsFixture.h"

namespace unitstest {
namespace {

// Drives the unit list against a scripted server and checks both the search it sends and the rows
// it ends up with. Replies are routed before open(), because showing the screen sends the request
// for page 1 at once. After that a test works the controls, waits with loaded() for the running
// total of requests, and reads the list. The search is five comma-separated fields: county,
// street, community, text and a kind, which is 0 for typed text, 1 for a scan and empty without
// text.
const char* const kPages = "/port/management/NetworkingUnits/*/";

// Area rows of two counties that share a street name.
json areaRows() {
    return json::array({
        {{"Countie", "锦江区"}, {"Streets", "红星路街道"}, {"Community", "红星社区"}},
        {{"Countie", "锦江区"}, {"Streets", "红星路街道"}, {"Community", "东风社区"}},
        {{"Countie", "锦江区"}, {"Streets", "春熙路街道"}, {"Community", "春熙社区"}},
        {{"Countie", "青羊区"}, {"Streets", "红星路街道"}, {"Community", "草市社区"}},
        {{"Countie", "青羊区"}, {"Streets", "少城街道"}, {"Community", "宽巷子社区"}},
    });
}

// Numbers start at 0 and the "No" puts a "U" before the name: unitRows(2, "B") gives B0 and B1
// with "UB0" and "UB1". The prefix therefore tells which reply a row came from.
json unitRows(int n, const std::string& prefix) {
    json out = json::array();
    for (int i = 0; i < n; ++i)
        out.push_back({{"Unitname", prefix + std::to_string(i)}, {"UnitType", "重点单位"}, {"Community", "红星社区"},
                       {"No", "U" + prefix + std::to_string(i)}});
    return out;
}

class UnitListTest : public UnitsTest {
protected:
    std::shared_ptr<NetworkUnitController> screen;

    // A null qjs leaves the "returnStatusQJS" key out altogether. Tests call this again for the
    // same page to change its reply, so they depend on the latest route winning.
    void routePage(int n, json rows, json qjs = nullptr) {
        json reply = {{"returnCode", "0"}, {"returnStatus", std::move(rows)}};
        if (!qjs.is_null()) reply["returnStatusQJS"] = std::move(qjs);
        server.route("GET", "/port/management/NetworkingUnits/" + std::to_string(n) + "/", peers::Reply::json(reply));
    }
    NetworkUnitListView& open() {
        screen = std::make_shared<NetworkUnitController>();
        show(screen);
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value. The member keeps the screen alive for as long as the returned reference
        // is used.
        EXPECT_TRUE(loaded(*screen->list(), 1));
        return *screen->list();
    }
    // Picks an entry by its text, turning its position into the index the box wants; with "--全部--"
    // first, "青羊区" in the third place gives 2. A missing item ends only this helper, not the
    // calling test.
    void choose(CCComboBox* box, const std::string& item) {
        const auto& items = box->getDataArray();
        auto it = std::find(items.begin(), items.end(), item);
        ASSERT_NE(it, items.end()) << item;
        box->setComboBoxSelected(static_cast<unsigned>(it - items.begin()));
    }
    // The count is the total expected after the tap, not an increment. It works with the panel
    // folded or unfolded, since openPanel() taps the toggle only while the panel is hidden.
    void query(NetworkUnitListView& list, std::size_t requests) {
        openPanel(list);
        ASSERT_TRUE(t::tap(t::findByText("查询", &list)));
        ASSERT_TRUE(loaded(list, requests));
    }
};

TEST_F(UnitListTest, EachSearchCarriesTheAreaTheKeywordOrTheScannedTagAndItsKind) {
    routePage(1, unitRows(3, "A"), areaRows());
    NetworkUnitListView& list = open();
    t::writeShot(*nav->view(), "units-unit-list", 2.0, testsupport::shotsDir());
    auto r = server.lastRequest();
    EXPECT_EQ(r->path, "/port/management/NetworkingUnits/1/");
    // rfind from position 0 can match only at the start, so this is a prefix test on the raw
    // query; param() would not show the order.
    EXPECT_EQ(r->query.rfind("name=demo&search=", 0), 0u) << r->query;  // the account first
    EXPECT_EQ(r->param("search"), ",,,,");
    EXPECT_EQ(list.rows().size(), 3u);
    openPanel(list);

    // The steps run in order on one list, and each starts from what the previous one left: the
    // unchanged edit, for instance, needs the scan before it.
    struct Step {
        std::function<void()> act;
        std::string search;
    };
    const std::string odd = "ZQ/1 &#? 单位";
    const Step steps[] = {
        // A typed keyword counts once editing ends.
        {[&] { t::typeText(list.keyWords(), "滨江"); list.endEditing(true); }, ",,,滨江,0"},
        // A scan replaces it, whole, whatever it holds, and clears the area.
        {[&] {
             // Sets a county first so that the scan has something to clear; the expected search
             // has its area fields empty.
             choose(list.boxes()[0].get(), "青羊区");
             openPanel(list);
             ASSERT_TRUE(t::tap(t::findByText("扫描", &list)));
             // scan() looks for the scanner on top of the navigation stack, so the push must have
             // finished.
             t::advance(0.5);
             ASSERT_TRUE(scan(list, odd));
         },
         ",,," + odd + ",1"},
        // Ending an edit without a change keeps the scan...
        {[&] { t::tap(list.keyWords()); list.endEditing(true); }, ",,," + odd + ",1"},
        // ...a different text is a typed keyword again.
        {[&] {
             t::tap(list.keyWords());
             list.keyWords()->setText("");  // the clear button
             t::typeText(list.keyWords(), "锦城");
             list.endEditing(true);
         },
         ",,,锦城,0"},
    };
    std::size_t n = 1;
    for (const auto& step : steps) {
        step.act();
        // n is the number of requests before the step. Typing leaves it at 1, so query() presses
        // the button and waits for 2; the scan has by then sent the third request itself, and only
        // its load is awaited.
        if (server.requestCount() == n) query(list, n + 1);  // a scan loads by itself
        else ASSERT_TRUE(loaded(list, n + 1));
        ++n;
        EXPECT_EQ(server.lastRequest()->path, "/port/management/NetworkingUnits/1/");
        EXPECT_EQ(lastSearch(), step.search);
    }
    EXPECT_EQ(list.boxes()[0]->getComboBoxSelectedItem(), "--全部--");
}

TEST_F(UnitListTest, TheCascadePairsEachCountyWithItsOwnStreetsAndCommunitiesAtThePeer) {
    server.loadData(peers::demoDataDir());  // the demo's units, filtered by the search as sent
    NetworkUnitListView& list = open();
    auto& county = *list.boxes()[0];
    auto& street = *list.boxes()[1];
    auto& community = *list.boxes()[2];
    EXPECT_EQ(county.getDataArray(), (std::vector<std::string>{"--全部--", "锦江区", "青羊区", "武侯区"}));
    EXPECT_EQ(street.getDataArray(), (std::vector<std::string>{"--全部--"}));

    // Both counties have a "红星路街道"; each lists only its own communities.
    struct Case {
        std::string county;
        std::vector<std::string> communities;
    };
    const Case cases[] = {{"锦江区", {"--全部--", "红星社区", "东风社区"}}, {"青羊区", {"--全部--", "草市社区", "西御社区"}}};
    std::size_t n = server.requestCount();
    // The second pass changes the county while "红星路街道" is still the chosen street, so communities
    // looked up by street name alone would still be those of "锦江区".
    for (const auto& c : cases) {
        choose(&county, c.county);
        choose(&street, "红星路街道");
        EXPECT_EQ(community.getDataArray(), c.communities) << c.county;
        choose(&community, c.communities[1]);
        EXPECT_EQ(server.requestCount(), n);  // a choice sends nothing
        query(list, ++n);
        // The first pass sends "锦江区,红星路街道,红星社区,,": without a text, the last two fields stay empty.
        EXPECT_EQ(lastSearch(), c.county + ",红星路街道," + c.communities[1] + ",,");
        // Without this the loop below would pass on an empty list without checking a row.
        ASSERT_FALSE(list.rows().empty());
        for (const auto& row : list.rows()) EXPECT_EQ(row.value("Community", ""), c.communities[1]) << c.county;
    }
    t::writeShot(*nav->view(), "units-unit-list-filtered", 2.0, testsupport::shotsDir());

    // A pull-down keeps the choices; "全部" as the county empties the lists below.
    t::pullHeader(list.tableView());
    ASSERT_TRUE(loaded(list, ++n));
    EXPECT_EQ(community.getComboBoxSelectedItem(), "草市社区");
    choose(&county, "--全部--");
    EXPECT_EQ(street.getDataArray(), (std::vector<std::string>{"--全部--"}));
    EXPECT_EQ(community.getDataArray(), (std::vector<std::string>{"--全部--"}));
    query(list, ++n);
    EXPECT_EQ(lastSearch(), ",,,,");
    EXPECT_EQ(list.rows().size(), 10u);
}

TEST_F(UnitListTest, TheAreaListsOfARefusedPageAreNotOffered) {
    // Page 1 refused (or without a code) but carrying area lists: the drop-downs stay as they were.
    for (const json& code : {json("1"), json()}) {
        SCOPED_TRACE(code.dump());
        json reply = {{"returnMsg", ""}, {"returnStatus", unitRows(10, "A")}, {"returnStatusQJS", areaRows()}};
        if (!code.is_null()) reply["returnCode"] = code;
        server.route("GET", "/port/management/NetworkingUnits/1/", peers::Reply::json(reply));
        screen = std::make_shared<NetworkUnitController>();
        show(screen);
        NetworkUnitListView& list = *screen->list();
        // The message has to appear even though "returnMsg" is empty. Waiting for it as well as
        // for the header makes sure the reply has been handled before the lists are read.
        ASSERT_TRUE(waitFor([&] { return !list.header()->isRefreshing() && !t::toastText().empty(); }));
        EXPECT_EQ(list.boxes()[0]->getDataArray(), (std::vector<std::string>{"--全部--"}));
        EXPECT_TRUE(list.rows().empty());
        // A message left from this pass would satisfy the next pass's wait too early.
        clearToast();
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(UnitListTest, PagingStepsBackOnAnEmptyOrFailedPageAndARowOpensTheRecord) {
    routePage(1, unitRows(10, "A"), areaRows());
    routePage(2, unitRows(2, "B"));
    routePage(3, json::array());
    NetworkUnitListView& list = open();
    struct Case {
        std::function<void()> script;  // before the pull-up
        std::string path;
        std::string toast;
        std::size_t rows;
        std::int64_t pageNo;
    };
    // Page 3 fails in three ways (each takes its number back), then comes empty.
    const Case cases[] = {
        {nullptr, "/port/management/NetworkingUnits/2/", "", 12, 2},
        {[&] { server.route("GET", "/port/management/NetworkingUnits/3/", peers::Reply::text("<html>")); },
         "/port/management/NetworkingUnits/3/", "获取数据失败", 12, 2},
        {[&] {
             server.route("GET", "/port/management/NetworkingUnits/3/",
                          peers::Reply::json({{"returnCode", "0"}, {"returnStatus", "nothing"}}));
         },
         "/port/management/NetworkingUnits/3/", "获取数据失败", 12, 2},
        {[&] { server.route("GET", "/port/management/NetworkingUnits/3/", peers::Reply::drop()); },
         "/port/management/NetworkingUnits/3/", "", 12, 2},
        {[&] { routePage(3, json::array()); }, "/port/management/NetworkingUnits/3/", "没有更多数据", 12, 2},
    };
    std::size_t n = 1;
    for (const auto& c : cases) {
        clearToast();
        if (c.script) c.script();
        t::pullFooter(list.tableView());
        ASSERT_TRUE(loaded(list, ++n));
        EXPECT_EQ(server.lastRequest()->path, c.path);
        // An empty toast in a case with a script means that some message must appear but its
        // wording is not fixed, as for the dropped connection. The first case has no script and
        // checks no message.
        if (!c.toast.empty()) { EXPECT_EQ(t::toastText(), c.toast) << c.path; }
        else if (c.script) { EXPECT_FALSE(t::toastText().empty()); }
        EXPECT_EQ(list.rows().size(), c.rows);
        EXPECT_EQ(list.pageNo(), c.pageNo);
    }
    // After the empty page the list asks no more until it is reloaded.
    t::pullFooter(list.tableView());
    // Gives an unwanted request time to reach the server before the count is compared.
    t::advance(1);
    EXPECT_EQ(server.requestCount(), n);
    EXPECT_EQ(list.rows().size(), 12u);

    // Row 11 is the last of the twelve: rows 0 to 9 are A0 to A9, then come B0 and B1, hence the
    // number "UB1" below.
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 11}));
    t::advance(0.6);
    auto* record = dynamic_cast<NetworkUnitDetailController*>(nav->topViewController());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->id(), "UB1");
}

TEST_F(UnitListTest, AStalledReplyOvertakenByANewSearchIsDropped) {
    routePage(1, unitRows(2, "A"), areaRows());
    NetworkUnitListView& list = open();
    server.route("GET", "/port/management/NetworkingUnits/2/", peers::Reply::stall(page(unitRows(5, "S"))));
    t::pullFooter(list.tableView());
    // The page 2 request must be held at the server before the new search starts; otherwise there
    // would be no older reply to overtake.
    ASSERT_TRUE(t::pumpUntil([&] { return server.requestCount() == 2; }));
    routePage(1, unitRows(1, "N"));
    query(list, 3);
    // Released only after the new search has loaded, so the five "S" rows arrive at a list that
    // already shows "N0" and would be seen if they were added.
    server.release();
    settle();
    EXPECT_EQ(values(list.rows(), "Unitname"), (std::vector<std::string>{"N0"}));
}

}  // namespace
}  // namespace unitstest
