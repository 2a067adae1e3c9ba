// The pages of features still under development.
#include <functional>

#include "PushFixture.h"
#include "controls/CCLabel.h"
#include "shell/ManagementController.h"
#include "shell/MonitorController.h"
#include "shell/OnlineAcceptController.h"
#include "shell/OnlineReservationController.h"
#include "shell/PushViewController.h"
#include "shell/ServiceController.h"
#include "maintenance/MaintenanceViewController.h"
#include "ui/Button.h"

namespace {

namespace t = ui::testing;

class PlaceholderTest : public pushtest::PushTest {
protected:
    // A plain launch, not launchConnected(): the observer that raises handled is never added, so
    // deliver() would wait in vain in these tests.
    PlaceholderTest() { launch(); }
};

TEST_F(PlaceholderTest, EveryPageIsAnEmptyScreenUnderDevelopmentWithABackButton) {
    // Factories rather than ready pages, so each controller is made in its own pass, after the one
    // before it was popped.
    const std::vector<std::function<std::shared_ptr<PendingScreenController>()>> pages = {
        [] { return std::make_shared<OnlineReservationController>(); },
        [] { return std::make_shared<OnlineAcceptController>(); },
        [] { return std::make_shared<MonitorController>(); },
        [] { return std::make_shared<ServiceController>(); },
        [] { return std::make_shared<ManagementController>(); },
    };
    for (const auto& make : pages) {
        auto page = make();
        EXPECT_TRUE(page->hidesBottomBarWhenPushed());
        nav().pushViewController(page, true);
        // The push is animated; the clock has to move on before the label's place and the tap are
        // checked.
        t::advance(0.5);
        // A failed ASSERT leaves the whole test, so the pages after this one go untried.
        ASSERT_NE(page->titleLabel(), nullptr);
        EXPECT_EQ(page->titleLabel()->text(), "开发中...");
        EXPECT_TRUE(t::isOnScreen(page->titleLabel()));
        EXPECT_EQ(page->backButton()->tag(), 0);
        ASSERT_TRUE(t::tap(page->backButton()));
        t::advance(0.5);
        // One controller left is the root alone, so the next page is pushed onto the same stack.
        EXPECT_EQ(nav().viewControllers().size(), 1u);
    }
}

TEST_F(PlaceholderTest, AMaintenanceMessageOpensTheWorkOrdersWhoseBackButtonReturnsToTheInbox) {
    // Written straight to the store, before the inbox is made, so that row {0, 0} exists to be
    // selected.
    PushOffline().insert("9", "2", "维保", "一号楼", "t");
    auto inbox = std::make_shared<PushViewController>();
    nav().pushViewController(inbox, true);
    t::advance(0.8);
    ASSERT_TRUE(t::selectRow(inbox->tableView(), {0, 0}));
    t::advance(0.5);
    // The cast gives null for a controller of another type, so the check below also proves which
    // screen opened.
    auto* page = dynamic_cast<MaintenanceViewController*>(nav().topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_NE(t::findByText("在线作业"), nullptr);
    EXPECT_EQ(t::findByText("推送列表"), nullptr);
    ASSERT_TRUE(t::tap(page->backButton()));
    t::advance(0.5);
    // Compares the object itself: a second inbox, newly made, would fail here.
    EXPECT_EQ(nav().topViewController(), inbox.get());
    EXPECT_NE(t::findByText("推送列表"), nullptr);
}

}  // namespace
