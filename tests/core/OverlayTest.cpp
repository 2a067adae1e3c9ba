// The toast, the busy overlay and the login-wait overlay under the manual clock.
#include "CoreFixture.h"
#include "Common/AddLoadView.h"
#include "Common/LoadingView.h"
#include "Common/MessageView.h"
#include "testsupport/Paths.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace {

class OverlayTest : public coretest::CoreTest {
protected:
    OverlayTest() : app(launch()) {}
    MessageViewController& overlays() { return MessageViewController::sharedInstance(); }
    bool veilShown() { return overlays().filterView()->superview() == app.window().get(); }
    bool busyShown() { return AddLoadView::sharedInstance()->superview() == app.window().get(); }
    bool waitShown() { return overlays().loadView()->superview() == app.window().get(); }
    AppDelegate& app;
};

TEST_F(OverlayTest, EachToastStaysItsOwnThreeSeconds) {
    app.showMessage("第一条");
    EXPECT_EQ(ui::testing::toastText(), "第一条");
    auto& toast = *overlays().messageView();
    EXPECT_DOUBLE_EQ(toast.alpha(), 1);
    EXPECT_LT(toast.presentationAlpha(), 0.1);  // fading in
    ui::testing::advance(0.6);
    EXPECT_DOUBLE_EQ(toast.presentationAlpha(), 1);

    ui::testing::advance(1.4);  // t = 2
    app.showMessage("第二条");
    ui::testing::advance(1.1);  // t = 3.1: the first call's three seconds are over
    EXPECT_EQ(ui::testing::toastText(), "第二条");
    ui::testing::advance(1.8);  // t = 4.9
    EXPECT_EQ(ui::testing::toastText(), "第二条");
    ui::testing::advance(0.2);  // t = 5.1
    EXPECT_EQ(ui::testing::toastText(), "");
    EXPECT_EQ(toast.superview(), nullptr);
    EXPECT_DOUBLE_EQ(toast.alpha(), 0);

    // An empty text shows the dark box alone for three seconds.
    app.showMessage("");
    EXPECT_EQ(toast.superview(), app.window().get());
    ui::testing::advance(3.05);
    EXPECT_EQ(toast.superview(), nullptr);
}

TEST_F(OverlayTest, ALongToastStaysOnOneLineInsideItsBox) {
    app.showMessage("这是一条非常长的提示信息，超过了提示框的宽度");
    ui::testing::advance(0.6);
    auto& label = overlays().messageView()->message();
    EXPECT_EQ(label.numberOfLines(), 1);
    EXPECT_DOUBLE_EQ(label.frame().size.width, 150);
    EXPECT_DOUBLE_EQ(overlays().messageView()->frame().origin.y, 480 - 80);
    ui::testing::writeShot(*app.window(), "core_toast_long", 2.0, testsupport::shotsDir());
}

TEST_F(OverlayTest, TheVeilGoesWithTheLastBusyOverlay) {
    app.startLoadView("加载中...");
    app.startLoadView("登陆中...");
    EXPECT_TRUE(veilShown());
    EXPECT_TRUE(busyShown());
    EXPECT_EQ(AddLoadView::sharedInstance()->message().text(), "登陆中...");
    EXPECT_TRUE(AddLoadView::sharedInstance()->dialog().isAnimating());
    int boxes = 0;
    for (auto& v : app.window()->subviews()) boxes += v.get() == AddLoadView::sharedInstance().get();
    EXPECT_EQ(boxes, 1);

    app.startLoad();
    EXPECT_TRUE(waitShown());
    EXPECT_EQ(overlays().loadView()->message().text(), "正在登录，请稍后...");
    app.stopLoadView();  // one stop ends both starts of the busy box ...
    EXPECT_FALSE(busyShown());
    EXPECT_FALSE(AddLoadView::sharedInstance()->dialog().isAnimating());
    EXPECT_TRUE(veilShown());  // ... while the login-wait box keeps its veil
    EXPECT_TRUE(waitShown());
    app.stopLoad();
    EXPECT_FALSE(veilShown());
    EXPECT_FALSE(waitShown());

    // Stops without a start change nothing.
    auto before = app.window()->subviews().size();
    app.stopLoadView();
    app.stopLoad();
    EXPECT_EQ(app.window()->subviews().size(), before);
}

TEST_F(OverlayTest, WhileTheVeilIsShownTapsDoNotReachTheScreen) {
    auto* login = dynamic_cast<LoginController*>(ui::testing::topViewController());
    ASSERT_NE(login, nullptr);
    app.startLoadView("登陆中...");
    ui::testing::tap(login->isRemberPWD());
    EXPECT_FALSE(login->isRemberPWD()->isSelected());
    app.stopLoadView();
    ui::testing::tap(login->isRemberPWD());
    EXPECT_TRUE(login->isRemberPWD()->isSelected());
}

TEST_F(OverlayTest, TheBoxesSitWhereTheyBelong) {
    auto& box = *AddLoadView::sharedInstance();
    EXPECT_EQ(box.frame(), ui::Rect(85, 200, 150, 80));
    EXPECT_EQ(box.dialog().frame(), ui::Rect(59, 14, 32, 32));
    EXPECT_EQ(box.message().frame(), ui::Rect(0, 30, 150, 50));
    EXPECT_EQ(overlays().loadView()->frame(), ui::Rect(85, 200, 150, 80));
    EXPECT_EQ(overlays().messageView()->frame(), ui::Rect(85, 400, 150, 30));
    EXPECT_EQ(overlays().messageView()->message().frame(), ui::Rect(0, 2.5, 150, 25));
    EXPECT_EQ(overlays().filterView()->frame(), ui::Rect(0, 0, 320, 480));
    EXPECT_DOUBLE_EQ(overlays().filterView()->alpha(), 0.3);
    app.startLoadView("登陆中...");
    ui::testing::writeShot(*app.window(), "core_busy", 2.0, testsupport::shotsDir());
}

}  // namespace
