#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "Model/StaticModel.h"
#include "Model/UserModel.h"
#include "office/AttendanceController.h"
#include "kit/CCTabBarController.h"
#include "shell/MainController.h"
#include "shell/PushStoreNotice.h"
#include "shell/PushViewController.h"
#include "testsupport/Paths.h"
#include "ui/Control.h"
#include "ui/NavigationController.h"
#include "ui/testing/Driver.h"

namespace coretest {
namespace {

namespace t = ui::testing;

class PushStoreNoticeTest : public CoreTest {
protected:
    void SetUp() override {
        launch();
        auto user = std::make_shared<UserModel>();
        user->setName("张伟");
        StaticModel::setUserModel(user);
    }
    ui::Window& window() { return *app_->window(); }
    ui::NavigationController& nav() {
        return *dynamic_cast<ui::NavigationController*>(window().rootViewController().get());
    }
    void open(std::shared_ptr<ui::ViewController> screen) {
        nav().pushViewController(std::move(screen), false);
        t::pump();
    }
    // The window frames of the controls the top screen shows.
    std::vector<ui::Rect> controls() {
        std::vector<ui::Rect> out;
        for (auto* c : t::findAllByClass<ui::Control>(nav().topViewController()->view().get()))
            if (t::isOnScreen(c)) out.push_back(c->convertRectToView(c->bounds(), nullptr));
        return out;
    }
    ui::Rect windowFrame(ui::View* v) { return v->convertRectToView(v->bounds(), nullptr); }
};

// The standing strip covers no control: while it shows, the screen under it
// moves down by its height (the form's top row, 拍照 among it, stays
// whole), on a screen with the bar and on one without; on the
// inbox, which says it in its own note, the strip hides and takes no room;
// once it goes every screen has its room back. A screen whose bottom row
// keeps to its foot (the home screen, the tab strip) keeps it whole inside
// the window.
TEST_F(PushStoreNoticeTest, TheStripCoversNoControlTheScreenMovesDownUnderIt) {
    const std::string text = PushStoreNotice::shortText(true, false, 3);
    struct Case {
        const char* name;
        const char* shot;
        std::function<void()> open;
        bool movesWhole = true;  // every control moves down by the strip's height
    };
    const Case cases[] = {
        {"login (no bar)", "login", [] {}},
        {"home (no bar, a bottom row)", "home", [&] { open(std::make_shared<MainController>()); }, false},
        {"tabs (a strip of tab buttons at the foot)", "tabs",
         [&] {
             open(std::make_shared<CCTabBarController>(
                 std::vector<std::shared_ptr<ui::ViewController>>{std::make_shared<ui::ViewController>(),
                                                                  std::make_shared<ui::ViewController>()},
                 std::vector<std::string>{"weihuguanli_putong.jpg", "zhinengfuwu_putong.jpg"},
                 std::vector<std::string>{"weihuguanli_anxia.jpg", "zhinengfuwu_anxia.jpg"}, std::nullopt));
         },
         false},
        {"attendance form", "form", [&] { open(std::make_shared<AttendanceController>()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        const std::vector<ui::Rect> before = controls();
        ASSERT_FALSE(before.empty());
        PushStoreNotice::show(window(), text);
        t::pump();
        PushStoreNotice* strip = PushStoreNotice::shownIn(window());
        ASSERT_NE(strip, nullptr);
        ASSERT_FALSE(strip->isHidden());
        const ui::Rect stripFrame = windowFrame(strip);
        EXPECT_EQ(stripFrame.height(), PushStoreNotice::kHeight);
        const std::vector<ui::Rect> after = controls();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_FALSE(after[i].intersects(stripFrame)) << i << ": " << after[i].y() << " under " << stripFrame.y();
            EXPECT_LE(after[i].maxY(), window().bounds().height()) << i << ": below the window";
            if (c.movesWhole) EXPECT_DOUBLE_EQ(after[i].y(), before[i].y() + PushStoreNotice::kHeight) << i;
        }
        t::writeShot(window(), std::string("core_push_store_strip_") + c.shot, 2.0,
                     testsupport::shotsDir());
        PushStoreNotice::show(window(), "");
        t::pump();
        EXPECT_EQ(PushStoreNotice::shownIn(window()), nullptr);
        const std::vector<ui::Rect> back = controls();
        ASSERT_EQ(back.size(), before.size());
        for (std::size_t i = 0; i < back.size(); ++i) EXPECT_DOUBLE_EQ(back[i].y(), before[i].y()) << i;
    }

    // The form's 拍照 lies whole under the strip.
    PushStoreNotice::show(window(), text);
    t::pump();
    auto* photo = t::findByText("拍照", nav().topViewController()->view().get());
    ASSERT_NE(photo, nullptr);
    EXPECT_GE(windowFrame(photo).y(), windowFrame(PushStoreNotice::shownIn(window())).maxY());

    // The inbox: the strip hides and the rows start right under the bar.
    open(std::make_shared<PushViewController>());
    EXPECT_TRUE(PushStoreNotice::shownIn(window())->isHidden());
    EXPECT_EQ(nav().contentTopInset(), 0);
    EXPECT_EQ(windowFrame(nav().topViewController()->view().get()).y(), ui::NavigationBar::kHeight);
    nav().popViewController(false);
    t::pump();
    EXPECT_FALSE(PushStoreNotice::shownIn(window())->isHidden());
    EXPECT_EQ(windowFrame(nav().topViewController()->view().get()).y(),
              ui::NavigationBar::kHeight + PushStoreNotice::kHeight);
}

}  // namespace
}  // namespace coretest
