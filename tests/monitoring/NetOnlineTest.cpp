// Gateway online state: the area tree (refused unless "returnCode" is "0"),
// the county, street and community cascade, the four-field search text
// with its state letter, and the gateway history.
#include "controls/CCToggleView.h"
#include "monitoring/MonitorFixture.h"
#include "testsupport/Paths.h"
#include "monitoring/NetOnlineController.h"
#include "monitoring/NetOnlineHistoryController.h"

namespace monitoringtest {
namespace {

const char* kTree = "/port/management/networkOnlineCondition";
// The page number and a closing slash are added to this, as in
// "/port/management/networkOnline/2/".
const char* kPages = "/port/management/networkOnline/";

// The tree holds the awkward shapes on purpose: a street with an empty community list, a county
// whose street list is null, and a second 锦江区 with a different street, so that a mix-up of the two
// equal names would show.
json tree() {
    return {{"returnCode", "0"},
            {"returnStatus",
             {{{"Counties", "锦江区"},
               {"CountiesStatus",
                {{{"Street", "春熙路街道"}, {"StreetStatus", {{{"Community", "和平社区"}}, {{"Community", "章华社区"}}}}},
                 {{"Street", "书院街街道"}, {"StreetStatus", json::array()}}}}},
              {{"Counties", "青羊区"}, {"CountiesStatus", nullptr}},
              {{"Counties", "锦江区"},
               {"CountiesStatus", {{{"Street", "别的街道"}}}}}}}};
}

class NetOnlineTest : public MonitorTest {
protected:
    std::shared_ptr<NetOnlineController> screen;
    // The argument is the number of requests that opening should cause: 2 when the tree is
    // accepted and page 1 follows, 1 when the tree is refused. The reference returned lives as
    // long as the screen held by the fixture.
    FilterListView& open(std::size_t requests) {
        screen = std::make_shared<NetOnlineController>();
        show(screen);
        EXPECT_TRUE(loaded(*screen->list(), requests));
        return *screen->list();
    }
    // Box 0 is the county, 1 the street, 2 the community and 3 the state, the same order as the
    // fields of the search text.
    CCComboBox& box(int i) { return *screen->list()->boxes()[static_cast<std::size_t>(i)]; }
    void routePage(int n, const json& rows) { server.route("GET", kPages + std::to_string(n) + "/", page(rows)); }
};

TEST_F(NetOnlineTest, TheTreeAsksWithTheAccountThenPageOneWithEveryFieldEmpty) {
    server.route("GET", kTree, peers::Reply::json(tree()));
    routePage(1, rows(10, "GetwayAddress", "GW-"));
    FilterListView& list = open(2);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, kTree);
    EXPECT_EQ(seen[0].query, "name=demo");
    EXPECT_EQ(seen[1].path, std::string(kPages) + "1/");
    // Three commas separate four empty fields. The account goes as "Name" here but as "name" in
    // the tree request, and the raw query is compared, so the difference in case counts.
    EXPECT_EQ(seen[1].query, "Name=demo&search=,,,");
    // The heading takes entry 0, so county i of the tree sits at entry i + 1. Equal names are not
    // merged: 锦江区 appears at 1 and at 3.
    EXPECT_EQ(box(0).getDataArray(), (std::vector<std::string>{"--全部区县--", "锦江区", "青羊区", "锦江区"}));
    // Streets are offered once a county is chosen; until then the box has its heading alone.
    EXPECT_EQ(box(1).getDataArray(), std::vector<std::string>{"--全部街道--"});
    EXPECT_EQ(box(3).getDataArray(), (std::vector<std::string>{"--全部--", "在线", "离线"}));

    // The empty page 2 keeps the rows and its number and ends the list: the
    // next pull-up asks nothing (page 3 would be past the end).
    routePage(2, json::array());
    t::pullFooter(list.tableView());
    ASSERT_TRUE(loaded(list, 3));
    EXPECT_EQ(t::toastText(), "没有更多数据");
    EXPECT_EQ(list.rows().size(), 10u);
    EXPECT_EQ(list.pageNo(), 2);
    clearToast();
    t::pullFooter(list.tableView());
    // Gives an unwanted request time to reach the server before the count is read.
    t::advance(1);
    EXPECT_EQ(server.requestCount(), 3u);

    // The rows are numbered from 1, so index 3 is the fourth row, GW-4, and that value must reach
    // both the history screen and its request.
    t::selectRow(list.tableView(), {0, 3});
    t::advance(0.5);
    auto* history = dynamic_cast<NetOnlineHistoryController*>(t::topViewController());
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->getWay(), "GW-4");
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 4; }));
    EXPECT_EQ(server.lastRequest()->path, "/port/management/networkOnlineDetail");
    EXPECT_EQ(server.lastRequest()->query, "No=GW-4");
    EXPECT_EQ(t::textOf(history->titleView()), "传输设备近一个月历史");
}

TEST_F(NetOnlineTest, TheAreaListsCascadeAndTheStateGoesAsALetter) {
    server.route("GET", kTree, peers::Reply::json(tree()));
    routePage(1, rows(1, "No", "U"));
    FilterListView& list = open(2);
    box(0).setComboBoxSelected(1);  // the first 锦江区: its own streets
    EXPECT_EQ(box(1).getDataArray(), (std::vector<std::string>{"--全部街道--", "春熙路街道", "书院街街道"}));
    // Choosing a county fills the streets but leaves the communities at their heading until a
    // street is chosen too.
    EXPECT_EQ(box(2).getDataArray(), std::vector<std::string>{"--全部社区--"});
    box(1).setComboBoxSelected(1);
    EXPECT_EQ(box(2).getDataArray(), (std::vector<std::string>{"--全部社区--", "和平社区", "章华社区"}));
    box(2).setComboBoxSelected(2);
    box(3).setComboBoxSelected(1);
    // The first three fields go as the text shown and the state as a letter: Y for 在线, N for 离线,
    // nothing for the heading.
    EXPECT_EQ(list.searchText(), "锦江区,春熙路街道,章华社区,Y");
    t::tap(list.toggleView()->toggleButton());
    t::advance(0.5);  // the panel and the keyboard come to rest
    t::writeShot(*nav->view(), "monitoring-gateways-filter", 2.0, testsupport::shotsDir());
    t::tap(list.toggleView()->toggleButton());
    box(3).setComboBoxSelected(2);
    // Going back to the street heading also drops the community chosen under it, so
    // "锦江区,春熙路街道,章华社区" becomes "锦江区,,". The state box stands outside the cascade and keeps its
    // choice.
    box(1).setComboBoxSelected(0);
    EXPECT_EQ(list.searchText(), "锦江区,,,N");

    box(0).setComboBoxSelected(2);  // 青羊区: no streets in the tree
    // A null street list is handled like an empty one: the heading remains.
    EXPECT_EQ(box(1).getDataArray(), std::vector<std::string>{"--全部街道--"});
    box(0).setComboBoxSelected(0);
    EXPECT_EQ(box(1).getDataArray(), std::vector<std::string>{"--全部街道--"});
    EXPECT_EQ(box(2).getDataArray(), std::vector<std::string>{"--全部社区--"});
    EXPECT_EQ(list.searchText(), ",,,N");
}

TEST_F(NetOnlineTest, ARefusedTreeAsksForNoPageAndPullingUpStillPages) {
    // A refusal by code and a body that is not JSON must end the same way.
    for (auto reply : {peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "无权限"}}), peers::Reply::text("x")}) {
        // Every pass opens a new screen, and both the wait and the path list count from zero.
        server.clearRequests();
        server.route("GET", kTree, reply);
        FilterListView& list = open(1);
        EXPECT_EQ(t::toastText(), "获取数据失败");
        EXPECT_FALSE(list.isCoditionSuccess());
        EXPECT_EQ(paths(), std::vector<std::string>{kTree});
        clearToast();
        // Takes this screen off the stack before the next pass pushes its own.
        nav->popViewController(false);
        t::pump();
    }
    // After the loop, screen is still the one of the last pass, whose tree failed. A pull-up on it
    // asks for page 2, although page 1 was never loaded.
    routePage(2, rows(1, "No", "U"));
    FilterListView& list = *screen->list();
    show(screen);
    t::pullFooter(list.tableView());
    ASSERT_TRUE(loaded(list, 2));
    EXPECT_EQ(server.lastRequest()->path, std::string(kPages) + "2/");

    // A tree without counties leaves the area lists alone; pages follow.
    server.route("GET", kTree, peers::Reply::json({{"returnCode", "0"}, {"returnStatus", json::array()}}));
    routePage(1, rows(1, "No", "U"));
    t::pullHeader(list.tableView());
    // The count runs on from the last pass: 1 for its refused tree, 2 with page 2, and 4 after the
    // pull-down, which asks for the tree again and then page 1.
    ASSERT_TRUE(loaded(list, 4));
    // The box still has its first heading, "--全部--"; "--全部区县--" comes with a tree that has
    // counties.
    EXPECT_EQ(box(0).getDataArray(), std::vector<std::string>{"--全部--"});
    EXPECT_EQ(server.lastRequest()->param("search"), ",,,");
}

}  // namespace
}  // namespace monitoringtest
