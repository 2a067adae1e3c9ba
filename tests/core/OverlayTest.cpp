// The toast, the busy overlay and the login-wait overlay under the manual clock.
#include <cmath>

#include "CoreFixture.h"
#include "Common/AddLoadView.h"
#include "Common/LoadingView.h"
#include "Common/MessageView.h"
#include "Model/ScreenSession.h"
#include "testsupport/Paths.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TextLayout.h"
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

// A toast shows its whole text: a long one wraps inside its box, which grows
// upward from where a one-line toast ends; a short one after it is one line again.
TEST_F(OverlayTest, ALongToastWrapsAndShowsItsWholeText) {
    auto& toast = *overlays().messageView();
    auto& label = toast.message();
    struct Case {
        const char* text;
        int lines;
    } cases[] = {
        {"图片提交失败，已保存到本地，请稍后重新提交", 3},
        {"这是一条非常长的提示信息，超过了提示框的宽度", 3},
        {"网络连接错误", 1},
        {"Network is unreachable: the photo waits on the device", 4},
    };
    const double line = ui::TextLayout::measure("网络", label.font(), 0, 1).height;
    for (const auto& c : cases) {
        app.showMessage(c.text);
        ui::testing::advance(0.6);
        EXPECT_EQ(ui::testing::toastText(), c.text);
        // Every line of the text fits the label: nothing is cut.
        ui::Size whole = ui::TextLayout::measure(c.text, label.font(), label.frame().width(), 0);
        EXPECT_LE(whole.height, label.frame().height() + 0.01) << c.text;
        EXPECT_LE(whole.width, label.frame().width()) << c.text;
        EXPECT_EQ(static_cast<int>(std::lround(whole.height / line)), c.lines) << c.text;
        EXPECT_EQ(label.numberOfLines(), c.lines == 1 ? 1 : 0) << c.text;
        // The label lies inside the box, the box's bottom where a one-line toast's is.
        EXPECT_GE(label.frame().y(), 0) << c.text;
        EXPECT_LE(label.frame().maxY(), toast.frame().height()) << c.text;
        EXPECT_DOUBLE_EQ(toast.frame().maxY(), 480 - 50) << c.text;
        EXPECT_DOUBLE_EQ(toast.frame().width(), 150) << c.text;
        if (c.lines == 1) EXPECT_EQ(toast.frame(), ui::Rect(85, 400, 150, 30)) << c.text;
        if (&c == &cases[0]) ui::testing::writeShot(*app.window(), "core_toast_long", 2.0, testsupport::shotsDir());
    }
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

// Screens, controls and the kit reach the overlays through the session, which
// the app delegate fills: they show while the delegate lives, and after it is
// gone they show nothing and reach no freed delegate. A new delegate starts
// with fresh flags.
TEST_F(OverlayTest, TheSessionReachesTheOverlaysOfTheDelegateOfThisProcess) {
    ScreenSession::toast("会话提示");
    EXPECT_EQ(ui::testing::toastText(), "会话提示");
    ScreenSession::startBusy("加载中...");
    EXPECT_TRUE(busyShown());
    ScreenSession::stopBusy();
    EXPECT_FALSE(busyShown());
    ScreenSession::startLoginWait();
    EXPECT_TRUE(waitShown());
    ScreenSession::stopLoginWait();
    EXPECT_FALSE(waitShown());
    ScreenSession::setPlayView(true);
    ScreenSession::setSystemBujian(1);
    EXPECT_TRUE(app.isPlayView());
    EXPECT_EQ(app.system_bujian(), 1);
    ui::testing::advance(3.1);

    AppDelegate::destroy();
    ScreenSession::toast("无人接收");
    ScreenSession::startBusy("无人接收");
    ScreenSession::startLoginWait();
    EXPECT_EQ(ui::testing::toastText(), "");
    EXPECT_EQ(AddLoadView::sharedInstance()->superview(), nullptr);
    EXPECT_EQ(overlays().loadView()->superview(), nullptr);

    AppDelegate& again = relaunch();
    EXPECT_FALSE(again.isPlayView());
    EXPECT_EQ(again.system_bujian(), 0);
    ScreenSession::toast("新的提示");
    EXPECT_EQ(ui::testing::toastText(), "新的提示");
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
