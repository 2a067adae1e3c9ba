/*
 * Shows a scrolling dialog and a date sheet in test windows and checks their layout, what is
 * removed on closing and what the delegate receives. The dialog puts itself on the window when
 * given a view and is closed through its backdrop or by `hide`, with the test clock advanced to
 * let the fades finish. The date sheet is placed by its caller, and a tap on either of its buttons
 * takes it out of its host. Checks are made both right after a closing tap and after the clock has
 * moved, because the dialog's view goes earlier than the dialog.
 */
#include "controls/CCDatePickerView.h"
#include "controls/CCDialogView.h"
#include "controls/CCLabel.h"
#include "testsupport/Paths.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using ui::Rect;
namespace t = ui::testing;

// Builds sample content for the picture. Margins are 10 points at each side, the title ends at y
// 40 and the body starts at 45. The body's frame has height 0 and is not set again here, so its
// final height is up to the label.
std::shared_ptr<ui::View> card(const Rect& frame) {
    auto v = std::make_shared<ui::View>(frame);
    v->setBackgroundColor(ui::Color::whiteColor());
    v->layer().setCornerRadius(6);
    auto title = std::make_shared<CCLabel>(Rect(10, 10, frame.width() - 20, 30));
    title->setText("巡查任务说明");
    title->setFont(ui::Font("Arial", 17));
    v->addSubview(title);
    auto body = std::make_shared<CCLabel>(Rect(10, 45, frame.width() - 20, 0), 0);
    body->setText("请于本月底前完成辖区内重点单位的消防设施巡查，并上传现场照片。发现隐患的，应当场责令整改。");
    v->addSubview(body);
    return v;
}

TEST(CCDialogViewTest, ContentSizeShowAndHide) {
    struct Case {
        const char* what;
        Rect view;
        ui::Size content;
        bool horizontal;
    };
    // The content is as wide as the wider of view and dialog and as high as the view: a 200-point
    // view in the 280-point dialog gives 280, a 500-point one gives 500. A height of 200 stays 200
    // although the dialog is 360 high.
    const Case cases[] = {
        {"narrower: only vertical", Rect(0, 0, 200, 600), {280, 600}, false},
        {"wider: also horizontal", Rect(0, 0, 500, 200), {500, 200}, true},
    };
    for (const auto& c : cases) {
        t::TestWindow w;
        // Only the window is set up beforehand. The dialog is not added to it by the test, so the
        // subviews checked below were put there by `showWithSubview`.
        CCDialogView dialog(Rect(20, 60, 280, 360));
        auto view = std::make_shared<ui::View>(c.view);
        dialog.showWithSubview(view);
        EXPECT_EQ(dialog.scrollView()->contentSize(), c.content) << c.what;
        EXPECT_EQ(dialog.scrollView()->contentSize().width > dialog.scrollView()->frame().width(), c.horizontal);
        EXPECT_EQ(view->superview(), dialog.scrollView());
        const auto& top = w->subviews();
        // Without at least two subviews, `top.size() - 2` would wrap around or miss the backdrop,
        // so the test stops here first.
        ASSERT_GE(top.size(), 2u);
        EXPECT_EQ(top.back().get(), dialog.scrollView()) << c.what;
        EXPECT_EQ(top[top.size() - 2].get(), dialog.overlayView()) << c.what;
        EXPECT_EQ(dialog.overlayView()->frame(), Rect(0, 0, 320, 480));
        EXPECT_EQ(dialog.scrollView()->frame(), Rect(20, 60, 280, 360));
        t::advance(0.4);
        EXPECT_EQ(dialog.scrollView()->presentationAlpha(), 1);
        // The backdrop closes it; the view goes before the fade-out ends.
        ASSERT_TRUE(t::tapAt({5, 470}));
        // Read before the clock moves: the view is already detached while the dialog still counts
        // as shown. Only after 0.2 seconds are the dialog and its backdrop gone.
        EXPECT_EQ(view->superview(), nullptr) << c.what;
        EXPECT_EQ(dialog.subView(), nullptr);
        EXPECT_TRUE(dialog.isShown()) << c.what << ": still fading out";
        t::advance(0.2);
        EXPECT_FALSE(dialog.isShown()) << c.what;
        EXPECT_EQ(dialog.overlayView()->superview(), nullptr);
        // The horizontal scale must be back at 1 once the dialog is hidden.
        EXPECT_EQ(dialog.scrollView()->transform().a, 1);
    }
    // Shown again with another view after hide.
    t::TestWindow w;
    CCDialogView dialog(Rect(20, 60, 280, 200));
    dialog.showWithSubview(std::make_shared<ui::View>(Rect(0, 0, 100, 100)));
    dialog.hide();
    // Lets the first closing finish, so that the second view is shown by a dialog that has fully
    // gone.
    t::advance(0.2);
    auto second = card(Rect(0, 0, 280, 160));
    dialog.showWithSubview(second);
    t::advance(0.4);
    EXPECT_TRUE(dialog.isShown());
    EXPECT_EQ(dialog.subView(), second.get());
    w->setBackgroundColor(ui::Color::whiteColor());
    t::writeShot(w.window(), "ccdialogview", 2.0, testsupport::shotsDir());
}

// Stores the tag and not the picker, because the sheet has been released by the time the test
// compares the list.
struct Dates : CCDatePickerDelegate {
    std::vector<int> tags;
    void datePicker(ui::DatePicker* picker) override { tags.push_back(picker->tag()); }
};

TEST(CCDatePickerViewTest, SetAndCancel) {
    struct Case {
        const char* what;
        const char* button;
        bool withDelegate;
        std::vector<int> told;
    };
    const Case cases[] = {
        {"设置 hands over the picker with its tag", "设置", true, {7}},
        {"取消 only closes", "取消", true, {}},
        {"设置 without a delegate only closes", "设置", false, {}},
    };
    for (const auto& c : cases) {
        t::TestWindow w;
        auto host = std::make_shared<ui::View>(Rect(0, 0, 320, 480));
        w->addSubview(host);
        Dates dates;
        auto sheet = std::make_shared<CCDatePickerView>();
        if (c.withDelegate) sheet->setDelegate(&dates);
        sheet->setTag(3);
        // The second call replaces the first, and both go to the picker: it ends up with 7, while
        // the sheet's own tag remains 0.
        sheet->setTag(7);
        EXPECT_EQ(sheet->tag(), 0) << "the sheet's own tag stays";
        EXPECT_EQ(sheet->datePicker()->tag(), 7);
        ui::Rect f = sheet->frame();
        // Puts the sheet at the bottom of the 480-point window: with a height of 263.5 it starts
        // at y 216.5.
        sheet->setFrame(Rect(0, 480 - f.height(), f.width(), f.height()));
        host->addSubview(sheet);
        std::weak_ptr<ui::View> weak = sheet;
        // Drops the test's own reference, leaving the host as the owner. Otherwise `weak` could
        // not expire when the button takes the sheet out of the host.
        sheet.reset();
        ASSERT_TRUE(t::tap(t::findByText(c.button))) << c.what;
        EXPECT_EQ(dates.tags, c.told) << c.what;
        EXPECT_TRUE(weak.expired()) << c.what << ": removed and let go";
        EXPECT_TRUE(host->subviews().empty());
    }
}

TEST(CCDatePickerViewTest, LayoutAndModes) {
    CCDatePickerView sheet;
    EXPECT_EQ(sheet.datePicker()->datePickerMode(), ui::DatePicker::Mode::Date) << "dates without times";
    EXPECT_EQ(sheet.datePicker()->frame(), Rect(0, 0, 320, 216));
    // Two buttons of 145 with three gaps of 10 fill the 320 points. They start 5 points below the
    // 216-point picker, and 5 more below them make up the total height of 263.5.
    EXPECT_EQ(sheet.setButton()->frame(), Rect(10, 221, 145, 37.5));
    EXPECT_EQ(sheet.cancelButton()->frame(), Rect(165, 221, 145, 37.5));
    EXPECT_EQ(sheet.setButton()->tag(), 1);
    EXPECT_EQ(sheet.cancelButton()->tag(), 2);
    EXPECT_EQ(sheet.frame().height(), 216 + 37.5 + 10);
    EXPECT_EQ(t::textOf(sheet.setButton()), "设置");
    EXPECT_EQ(t::textOf(sheet.cancelButton()), "取消");
    CCDatePickerView withTime(2);
    EXPECT_EQ(withTime.datePicker()->datePickerMode(), ui::DatePicker::Mode::DateAndTime);
    EXPECT_EQ(withTime.datePicker()->selectedTexts().size(), 3u);
    // A number as far out as 42 must still give a working sheet, in CountDownTimer mode.
    CCDatePickerView odd(42);
    EXPECT_EQ(odd.datePicker()->datePickerMode(), ui::DatePicker::Mode::CountDownTimer);

    t::TestWindow w;
    w->setBackgroundColor(ui::Color::whiteColor());
    auto label = std::make_shared<CCLabel>(Rect(10, 80, 300, 30));
    label->setText("开始日期：");
    w->addSubview(label);
    auto shown = std::make_shared<CCDatePickerView>(1);
    // A fixed moment keeps the picture from changing with the clock of the run.
    shown->datePicker()->setDate(std::chrono::system_clock::from_time_t(1765500000));
    ui::Rect f = shown->frame();
    shown->setFrame(Rect(0, 480 - f.height(), f.width(), f.height()));
    w->addSubview(shown);
    t::writeShot(w.window(), "ccdatepickerview", 2.0, testsupport::shotsDir());
}

}  // namespace
