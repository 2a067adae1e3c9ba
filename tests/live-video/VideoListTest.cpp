// The camera list: the server's cameras, the unit-name filter, the
// "Channel" split and a tap that opens the shown row's camera.
#include "controls/TextField.h"
#include "live-video/PlayerFixture.h"
#include "ui/RefreshHeaderView.h"
#include "video/CameraChannels.h"
#include "video/VideoListController.h"
#include "testsupport/Paths.h"

namespace livevideotest {
namespace {

// Each comma-separated entry is a number, a bar and a name. An entry without a bar, or whose
// number is empty, not numeric or too large, is dropped together with its name, so the two lists
// stay aligned by index: "|无号,3|后院" gives just "3" and 后院. A leading zero goes ("04" becomes "4"),
// while an empty name is kept ("5|" gives "5" and "").
TEST(VideoListChannelsTest, ChannelTexts) {
    struct Case {
        std::string text;
        std::vector<std::string> numbers, names;
    };
    const Case cases[] = {
        {"1|大门,2|仓库", {"1", "2"}, {"大门", "仓库"}},
        {"", {}, {}},
        {"大门", {}, {}},
        {"1|大门,仓库", {"1"}, {"大门"}},
        {"|无号,3|后院", {"3"}, {"后院"}},
        {"x|坏号,04|四号", {"4"}, {"四号"}},
        {",,", {}, {}},
        {"5|", {"5"}, {""}},
        {"99999999999|太大", {}, {}},
    };
    for (const auto& c : cases) {
        auto got = CameraChannels::split(c.text);
        EXPECT_EQ(got.numbers, c.numbers) << c.text;
        EXPECT_EQ(got.names, c.names) << c.text;
    }
}

class VideoListTest : public PlayerTest {
protected:
    std::shared_ptr<VideoListController> list;

    // The address is the fixture's own relay, so opening a row connects to the test's peer; the
    // tests that use this call startPeers() first.
    json cameraRow(const std::string& unit, const std::string& sn, const std::string& channel) {
        return {{"Unitname", unit}, {"Installationlocation", "一层大厅"}, {"Channelnumber", "2"},
                {"Ip", "127.0.0.1"}, {"Port", std::to_string(relay.port())}, {"SN", sn}, {"Channel", channel}};
    }
    void openList(const json& rows) {
        server.route("GET", "/port/videocamera", page(rows));
        list = std::make_shared<VideoListController>();
        show(list);
        // An idle header alone could also mean that loading has not begun, so a request must have
        // arrived as well.
        ASSERT_TRUE(waitFor([&] { return server.requestCount() >= 1 && !list->header()->isRefreshing(); }));
    }
};

TEST_F(VideoListTest, FilterThenTapOpensTheShownRowsCamera) {
    startPeers();
    openList(json::array({cameraRow("滨江大厦", "ZQ0009", "1|大门,2|仓库"),
                          cameraRow("锦城广场", "ZQ0001", "1|东门,2|西门")}));
    EXPECT_EQ(server.lastRequest()->param("name"), "demo");
    EXPECT_EQ(list->shownRows().size(), 2u);
    t::writeShot(*t::keyWindow(), "live_camera_list", 2.0, testsupport::shotsDir());

    t::typeText(list->textField(), "锦城");
    t::tap(t::findByText("查询", list->view().get()));
    ASSERT_EQ(list->shownRows().size(), 1u);
    // Row 0 is now 锦城广场, the second camera the server sent, so a tap looked up in the unfiltered
    // list would open ZQ0009 instead.
    t::selectRow(list->tableView(), ui::IndexPath{0, 0});
    t::pump();
    auto* top = dynamic_cast<ZQPlayerView*>(nav->topViewController());
    ASSERT_TRUE(top);
    // The list built this player itself, so the fixture's screen and link are taken from the top
    // of the stack.
    screen = std::static_pointer_cast<ZQPlayerView>(top->shared_from_this());
    link = screen->connection();
    EXPECT_EQ(screen->channelName(), (std::vector<std::string>{"东门", "西门"}));
    EXPECT_EQ(screen->chanelInteger(), (std::vector<std::string>{"1", "2"}));
    // The last entry is "1" although the row's Channelnumber is "2".
    EXPECT_EQ(screen->cameraContentsArray(),
              (std::vector<std::string>{"127.0.0.1", std::to_string(relay.port()), "ZQ0001", "guest", "", "1"}));
    ASSERT_TRUE(relay.waitRequests(1));
    EXPECT_EQ(relay.requests()[0].sn, "ZQ0001");

    // An empty keyword shows every camera again.
    leave();
    list->textField()->setText("");
    list->clickAction(t::findByText("查询", list->view().get()));
    EXPECT_EQ(list->shownRows().size(), 2u);
}

TEST_F(VideoListTest, ACameraWithoutAUsableChannelIsNotOpened) {
    startPeers();
    // "大门" has no bar and splits into no channel at all, so the tap must leave the list on top and
    // say why.
    openList(json::array({cameraRow("滨江大厦", "ZQ0009", "大门")}));
    t::selectRow(list->tableView(), ui::IndexPath{0, 0});
    t::pump();
    EXPECT_EQ(nav->topViewController(), list.get());
    EXPECT_EQ(t::toastText(), "该摄像头没有可用通道");
}

TEST_F(VideoListTest, EmptyAndMissingListsToast) {
    openList(json::array());
    EXPECT_EQ(t::toastText(), "暂无相关数据");
    // Without this the first toast could still be up when the second is read.
    clearToast();
    // A reply that succeeds but carries no list counts as a failed load, unlike the empty list
    // above.
    server.route("GET", "/port/videocamera", peers::Reply::json({{"returnCode", "0"}}));
    t::pullHeader(list->tableView());
    ASSERT_TRUE(waitFor([&] { return server.requestCount() >= 2 && !list->header()->isRefreshing(); }));
    EXPECT_EQ(t::toastText(), "获取数据失败");
}

}  // namespace
}  // namespace livevideotest
