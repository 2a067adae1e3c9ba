// The segment host's three page modes, counted at the platform server peer;
// each page is a whole list in a plain view, as a tab view holds one.
#include "testsupport/ServerPathsCheck.h"
#include "kit/SegmentContainerController.h"
#include "kit/WholeList.h"
#include "monitoring/MonitorFixture.h"
#include "ui/SegmentedControl.h"

namespace monitoringtest {
namespace {

// The page owns its list, so a page that is destroyed takes its rows with it, and a page made anew
// starts with an empty list.
class ListPage : public ui::View {
public:
    ListPage(const ui::Rect& frame, const std::string& path) : ui::View(frame), list({{"名称", 320, "name"}}, path) {
        list.attach(*this);
    }
    WholeList list;
};

class ThreeModes : public SegmentContainerController {
public:
    ThreeModes() : SegmentContainerController({segment("保留", Mode::Kept, "port/seg/kept"),
                                               segment("刷新", Mode::Reloaded, "port/seg/reloaded"),
                                               segment("新建", Mode::Renewed, "port/seg/renewed")}) {}
    // Null both when the host holds no page for the segment and when the page is of another class.
    ListPage* page(int i) const { return dynamic_cast<ListPage*>(pageView(i)); }
    // The index is set before the event is sent, so the handler finds the new segment already
    // selected.
    void choose(int i) {
        segmentedControl()->setSelectedSegmentIndex(i);
        segmentedControl()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    }

private:
    // Static, because it runs while the base class is still being constructed. The path is
    // captured by value since the factory is called later, when the parameter is gone. The load
    // step may cast without a check because its page comes from the factory beside it.
    static Segment segment(std::string title, Mode mode, std::string path) {
        return {std::move(title), mode,
                [path](const ui::Rect& frame) { return std::make_shared<ListPage>(frame, path); },
                [](ui::View& page) { static_cast<ListPage&>(page).list.load(); }};
    }
};

class SegmentContainerTest : public MonitorTest {
protected:
    testsupport::MadeUpPaths madeUpPaths;  // the helpers' own tests use paths of their own
    void SetUp() override {
        MonitorTest::SetUp();
        for (const char* p : {"kept", "reloaded", "renewed"})
            server.route("GET", std::string("/port/seg/") + p, page(rows(2, "name", p)));
    }
    // Counts requests received, so one whose reply is stalled is included.
    std::size_t asked(const char* p) { return server.requestsTo(std::string("/port/seg/") + p).size(); }
};

TEST_F(SegmentContainerTest, KeptPagesAskOnceReloadedPagesAskAgainRenewedPagesStartEmpty) {
    auto screen = std::make_shared<ThreeModes>();
    show(screen);
    // The number given to requestsArrive is a running total: 4 further down is one for kept, one
    // for renewed and two for reloaded.
    ASSERT_TRUE(requestsArrive(1));
    EXPECT_EQ(screen->page(1), nullptr);  // made on first choice
    ListPage* kept = screen->page(0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->list.allRows().size(), 2u);

    screen->choose(1);
    ASSERT_TRUE(requestsArrive(2));
    ListPage* reloaded = screen->page(1);
    screen->choose(2);
    ASSERT_TRUE(requestsArrive(3));
    ListPage* renewed = screen->page(2);
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(renewed->list.allRows().size(), 2u);
    EXPECT_EQ(renewed->superview(), screen->view().get());
    // Off the screen but still held by the host, which is why the raw pointer can be used again at
    // the end.
    EXPECT_EQ(kept->superview(), nullptr);

    // The renewed page's next reply hangs, so what a new page starts with shows.
    server.route("GET", "/port/seg/renewed", peers::Reply::stall(page(rows(1, "name", "late"))));
    screen->choose(0);
    // Gives a wrong second request from the kept page time to arrive; the count at the end would
    // show it.
    settle();
    EXPECT_EQ(screen->page(2), nullptr);  // dropped when another segment is chosen
    screen->choose(1);
    ASSERT_TRUE(requestsArrive(4));
    EXPECT_EQ(screen->page(1), reloaded);
    screen->choose(2);
    // Waits for the request alone, as its reply is held back. The page is then looked up again,
    // because the earlier renewed pointer belongs to the dropped page.
    ASSERT_TRUE(t::pumpUntil([&] { return asked("renewed") == 2; }));
    ASSERT_NE(screen->page(2), nullptr);
    EXPECT_TRUE(screen->page(2)->list.allRows().empty());
    EXPECT_TRUE(screen->page(2)->list.header()->isRefreshing());

    EXPECT_EQ(asked("kept"), 1u);
    EXPECT_EQ(asked("reloaded"), 2u);
    EXPECT_EQ(asked("renewed"), 2u);
    EXPECT_EQ(screen->page(0), kept);
    EXPECT_EQ(kept->list.allRows().size(), 2u);
    // Lets the held reply go once the counts have been checked.
    server.release();
}

}  // namespace
}  // namespace monitoringtest
