/*
 * Checks the form controls: text fields with padding, radio buttons and their groups, segmented
 * controls, and a text field that moves its screen clear of the keyboard. Most tests compare
 * frames with numbers worked out from the control's size or from a TextLayout measurement.
 * Behaviour is driven by simulated taps and typing, with small recording delegates catching what
 * the controls report. The last test builds a whole form, renders it, and compares pixels at the
 * computed mark positions, so layout and drawing must agree.
 */
#include "controls/CCUITool.h"
#include "controls/CCLabel.h"
#include "controls/CCRadioButton.h"
#include "controls/CCRadioGroup.h"
#include "controls/CCSegmentedControl.h"
#include "controls/CCTextField.h"
#include "controls/SegementView.h"
#include "controls/TextField.h"
#include "testsupport/Paths.h"
#include "ui/Image.h"
#include "ui/Snapshot.h"
#include "ui/TextLayout.h"
#include "ui/ViewController.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using ui::Rect;
namespace t = ui::testing;

// Records each reported index in order. The test empties the list between steps, so a step sees
// only its own reports.
struct Checks : CCRadioGroupDelegate {
    std::vector<unsigned> indexes;
    void onCheckedChanged(CCRadioGroup*, unsigned index) override { indexes.push_back(index); }
};

TEST(TextFieldTest, PaddingInsetsTheText) {
    struct Case {
        double paddingX, paddingY;
        // The padding is taken off both sides: 8 and 3 give x 8, y 3, width 200 - 16 = 184 and
        // height 30 - 6 = 24. With a horizontal padding of 0 the text is still inset by 5, while a
        // vertical 0 means none.
        Rect text;  // of bounds (0, 0, 200, 30)
    };
    const Case cases[] = {
        {0, 0, Rect(5, 0, 190, 30)},
        {12, 0, Rect(12, 0, 176, 30)},
        {0, 4, Rect(5, 4, 190, 22)},
        {8, 3, Rect(8, 3, 184, 24)},
    };
    for (const auto& c : cases) {
        // The field sits at 10,10, but its text rects are in its own bounds, which start at 0,0.
        TextField f(Rect(10, 10, 200, 30));
        f.setPaddingX(c.paddingX);
        f.setPaddingY(c.paddingY);
        EXPECT_EQ(f.textRectForBounds(f.bounds()), c.text) << c.paddingX << "," << c.paddingY;
        // Text, editing and placeholder rects must be the same, or the text would jump when
        // editing begins.
        EXPECT_EQ(f.editingRectForBounds(f.bounds()), c.text) << c.paddingX << "," << c.paddingY;
        EXPECT_EQ(f.placeholderRectForBounds(f.bounds()), c.text);
    }
    TextField f(Rect(0, 0, 200, 30));
    EXPECT_EQ(f.font(), ui::Font::systemFontOfSize(15));
    ASSERT_TRUE(f.background());
    EXPECT_EQ(f.background()->capInsets(), (ui::EdgeInsets{3, 10, 5, 15}));
    // Compares the pixel surfaces and not the images, because the background carries cap insets of
    // its own on top of the named picture.
    EXPECT_EQ(f.background()->surface(), ui::Image::imageNamed("textfield_bg_gray")->surface());
    EXPECT_EQ(f.contentVerticalAlignment(), ui::TextField::VerticalAlignment::Center);
}

TEST(CCRadioGroupTest, LayoutsInARowAndInAColumn) {
    struct Case {
        const char* what;
        Rect frame;
        std::vector<std::string> titles;
        // 0 lays the buttons out in a row, 1 in a column.
        int orientation;
        std::vector<ui::Point> origins;
        // A row keeps the height it was given. A column sets its own: three buttons of 25 with
        // four gaps of 7 make 75 + 28 = 103, whatever the frame said.
        double groupHeight;
    };
    // In a row each button gets an equal share of the width: 300 / 3 = 100 and 320 / 2 = 160. In a
    // column each one starts 25 + 7 = 32 below the one before: 7, 39, 71.
    const Case cases[] = {
        {"three titles in a 300-point row", Rect(10, 10, 300, 30), {"一月", "半年", "一年"}, 0,
         {{0, 0}, {100, 0}, {200, 0}}, 30},
        {"two titles in a row", Rect(0, 0, 320, 30), {"是", "否"}, 0, {{0, 0}, {160, 0}}, 30},
        {"a column of 25-high buttons, evenly 7 apart", Rect(0, 0, 300, 10), {"火警", "故障", "联动"}, 1,
         {{3, 7}, {3, 39}, {3, 71}}, 103},
        {"no titles: no buttons, frame unchanged", Rect(5, 5, 300, 40), {}, 1, {}, 40},
    };
    for (const auto& c : cases) {
        CCRadioGroup group(c.frame, c.titles, c.orientation);
        ASSERT_EQ(group.count(), c.origins.size()) << c.what;
        for (std::size_t i = 0; i < c.origins.size(); ++i) {
            // Despite its name, this returns the button at the index whether or not it is checked,
            // and null for an index past the end.
            CCRadioButton* b = group.getCheckedRadioButton(static_cast<unsigned>(i));
            ASSERT_TRUE(b);
            EXPECT_EQ(b->frame().origin, c.origins[i]) << c.what << " " << i;
            EXPECT_EQ(b->frame().height(), 25) << c.what;
            // The tag is the button's index in its group.
            EXPECT_EQ(b->tag(), static_cast<int>(i));
            EXPECT_FALSE(b->isChecked());
        }
        EXPECT_EQ(group.frame().height(), c.groupHeight) << c.what;
        EXPECT_EQ(group.frame().origin, c.frame.origin) << c.what;
        EXPECT_EQ(group.getCheckedRadioButton(static_cast<unsigned>(c.titles.size())), nullptr);
    }
}

TEST(CCRadioGroupTest, ButtonSizeAndLayoutFollowTheTitle) {
    ui::Font font = CCUITool::getDefaultFont(14);
    t::TestWindow w;
    // A short title: one line, 25 high, title width + 30 wide, image at the left.
    auto shortOne = std::make_shared<CCRadioButton>(Rect(10, 10, 200, 0), "半年", 1, false);
    w->addSubview(shortOne);
    // The title is measured at 200 - 25 = 175, the width left beside the 25-point image.
    ui::Size s = ui::TextLayout::measure("半年", font, 175, 0);
    // The 30 added to the title is the 25-point image and a gap of 5. The height passed in was 0;
    // the image's 25 is the least the button takes.
    EXPECT_EQ(shortOne->frame(), Rect(10, 10, std::ceil(s.width) + 30, 25));
    // A long title wraps at width - 25 and the button grows with it.
    std::string longTitle = "建筑消防设施的维护保养和检测应由具备相应资质的单位进行";
    auto tall = std::make_shared<CCRadioButton>(Rect(10, 60, 160, 0), longTitle, 1, false);
    w->addSubview(tall);
    ui::Size l = ui::TextLayout::measure(longTitle, font, 135, 0);
    // Makes sure the title really wraps; otherwise the height check below would say nothing about
    // growing.
    EXPECT_GT(l.height, 40);
    EXPECT_EQ(tall->frame().height(), std::ceil(l.height));
    // At most 135 of text plus the same 30 for image and gap.
    EXPECT_LE(tall->frame().width(), 165);
    // Image right of the title with alignment 0.
    auto right = std::make_shared<CCRadioButton>(Rect(10, 200, 200, 0), "半年", 0, true);
    w->addSubview(right);
    // The image and label frames inside the buttons are read next, so the layout gets its turn
    // first.
    t::pump();
    EXPECT_EQ(shortOne->imageFrame(), Rect(0, 0, 25, 25));
    EXPECT_EQ(shortOne->label()->frame().x(), 30);
    // Beside a taller title the image is centred: a title 48 high would put it at (48 - 25) / 2 =
    // 11.5.
    EXPECT_EQ(tall->imageFrame().y(), (std::ceil(l.height) - 25) / 2);
    EXPECT_EQ(tall->label()->frame().y(), 0);
    // With the image on the right, the title starts at 0 and the image follows after the 5-point
    // gap.
    EXPECT_EQ(right->imageFrame(), Rect(std::ceil(s.width) + 5, 0, 25, 25));
    EXPECT_EQ(right->label()->frame().x(), 0);
    EXPECT_EQ(right->image(), ui::Image::imageNamed("radiobutton_checked"));
    EXPECT_EQ(shortOne->image(), ui::Image::imageNamed("radiobutton_normal"));
}

TEST(CCRadioGroupTest, ChecksAndReports) {
    t::TestWindow w;
    auto group = std::make_shared<CCRadioGroup>(Rect(10, 100, 300, 30), std::vector<std::string>{"一月", "半年", "一年"}, 0);
    w->addSubview(group);
    Checks checks;
    group->setDelegate(&checks);
    t::pump();
    // A fresh group answers index 0 although none of its buttons is checked. This index alone
    // therefore does not tell whether the user has chosen anything.
    EXPECT_EQ(group->checkedIndex(), 0u);
    EXPECT_EQ(group->checkIndexItem(), "一月");
    struct Step {
        const char* what;
        // Each step uses either tap or check; the other one is -1.
        int tap;    // button to tap, or -1
        int check;  // checkIndex, or -1
        std::vector<unsigned> reported;
        unsigned checked;
    };
    // The steps build on each other and must run in this order. The second tap on button 2 is
    // silent only because the first one checked it, and the last step leaves button 0 checked from
    // the step before.
    const Step steps[] = {
        {"tapping button 2 of a fresh group reports it", 2, -1, {2}, 2},
        {"tapping it again reports nothing", 2, -1, {}, 2},
        {"another button moves the check", 0, -1, {0}, 0},
        {"checkIndex from code: no report", -1, 1, {}, 1},
    };
    for (const auto& s : steps) {
        checks.indexes.clear();
        if (s.tap >= 0)
            ASSERT_TRUE(t::tap(group->getCheckedRadioButton(static_cast<unsigned>(s.tap)))) << s.what;
        else
            group->checkIndex(static_cast<unsigned>(s.check));
        EXPECT_EQ(checks.indexes, s.reported) << s.what;
        EXPECT_EQ(group->checkedIndex(), s.checked) << s.what;
        CCRadioButton* b = group->getCheckedRadioButton(s.checked);
        EXPECT_TRUE(b->isChecked()) << s.what;
        EXPECT_EQ(b->label()->textColor(), ui::Color::redColor()) << s.what << ": shown red";
    }
    // checkIndex does not uncheck the others (screens call it on a fresh group).
    EXPECT_TRUE(group->getCheckedRadioButton(0)->isChecked());
    // Button 2 lost its check to the tap on button 0, since a tap, unlike checkIndex, clears the
    // earlier choice.
    EXPECT_FALSE(group->getCheckedRadioButton(2)->isChecked());
    EXPECT_EQ(group->getCheckedRadioButton(2)->label()->textColor(), ui::Color::blackColor());

    // resetArray: new buttons, none checked, the index kept.
    group->resetArray({"是", "否", "不确定", "其他"});
    EXPECT_EQ(group->count(), 4u);
    EXPECT_EQ(group->subviews().size(), 4u);
    // The index 1 survives from the last step above, so checkIndexItem now answers with the second
    // of the new titles.
    EXPECT_EQ(group->checkedIndex(), 1u);
    for (unsigned i = 0; i < 4; ++i) EXPECT_FALSE(group->getCheckedRadioButton(i)->isChecked());
    EXPECT_EQ(group->checkIndexItem(), "否");
    checks.indexes.clear();
    group->checkIndex(3);
    EXPECT_TRUE(group->getCheckedRadioButton(3)->isChecked());
    EXPECT_TRUE(checks.indexes.empty());
    group->resetArray({"是", "否"});
    // checkIndex(3) was valid for four titles; with two left, the group has no title to give and
    // returns nothing.
    EXPECT_EQ(group->checkIndexItem(), std::nullopt) << "the kept index is past the titles";
    group->checkIndex(7);
    EXPECT_EQ(group->checkedIndex(), 3u) << "an index past the buttons is ignored";
}

TEST(CCSegmentedControlTest, ThemedAndDormantVariants) {
    CCSegmentedControl themed(Rect(60, 4, 250, 36), {"在线作业", "离线作业", "历史作业"});
    // A themed control starts with its first segment selected, while the plain SegementView below
    // starts with none.
    EXPECT_EQ(themed.selectedSegmentIndex(), 0);
    EXPECT_EQ(themed.tintColor(), ui::Color::lightGrayColor());
    EXPECT_EQ(themed.numberOfSegments(), 3);
    auto fromTool = CCUITool::getThemeSegmented({"a", "b"}, false);
    // The tool hands back a base pointer, so the cast checks which class it really made.
    EXPECT_NE(dynamic_cast<CCSegmentedControl*>(fromTool.get()), nullptr);
    EXPECT_EQ(fromTool->selectedSegmentIndex(), 0);

    SegementView plain(Rect(0, 0, 200, 30), {"一", "二"});
    EXPECT_EQ(plain.selectedSegmentIndex(), ui::SegmentedControl::NoSegment);
    EXPECT_EQ(plain.numberOfSegments(), 2);
    SegementView empty(Rect(0, 0, 200, 30));
    // Returns the view itself and adds one button to it at the given frame. A null image is
    // accepted.
    EXPECT_EQ(empty.initButton(Rect(10, 5, 50, 20), nullptr, "x"), &empty);
    ASSERT_EQ(empty.subviews().size(), 1u);
    EXPECT_EQ(empty.subviews()[0]->frame(), Rect(10, 5, 50, 20));
    // The button's first child is a 20 by 20 square at its left edge.
    EXPECT_EQ(empty.subviews()[0]->subviews()[0]->frame(), Rect(0, 0, 20, 20));
}

// Stands in for the screen's own delegate and counts the calls that reach it. allowChange lets the
// test refuse a change halfway through.
struct Forwarded : ui::TextFieldDelegate {
    int begins = 0, returns = 0;
    bool allowChange = true;
    void textFieldDidBeginEditing(ui::TextField*) override { ++begins; }
    bool textFieldShouldReturn(ui::TextField*) override {
        ++returns;
        return true;
    }
    bool textFieldShouldChangeCharactersInRange(ui::TextField*, ui::Range, const std::string&) override {
        return allowChange;
    }
};

class FormScreen : public ui::ViewController {
public:
    std::shared_ptr<CCTextField> low;
    void loadView() override {
        auto v = std::make_shared<ui::View>(Rect(0, 0, 320, 480));
        setView(v);
        // The field sits inside a box and not directly in the screen's view. Its own y is only
        // 100; its place in the window is 300 + 100 = 400, so the field has to convert its
        // position before it can compare it with the keyboard.
        auto box = std::make_shared<ui::View>(Rect(0, 300, 320, 150));
        v->addSubview(box);
        low = std::make_shared<CCTextField>(Rect(20, 100, 280, 30));
        box->addSubview(low);
    }
};

TEST(CCTextFieldTest, MovesItsScreenAboveTheKeyboardAndForwards) {
    t::TestWindow w;
    auto screen = std::make_shared<FormScreen>();
    // low stays null until loadView has run, so the screen must be installed before the field is
    // used.
    w->setRootViewController(screen);
    t::pump();
    Forwarded target;
    screen->low->setDelegate(&target);
    // The getter returns the outside target, even though the field also reacts to editing itself
    // to move the screen.
    EXPECT_EQ(screen->low->delegate(), &target);
    ASSERT_TRUE(t::typeText(screen->low.get(), "ab"));
    // Half a second lets the move finish before the frame is read.
    t::advance(0.5);
    // field at y 400 in the window: c = 400 + 40 - (480 - 216) = 176
    EXPECT_EQ(screen->low->controller(), screen.get());
    // Moved up by 176, the field covers y 224 to 254, which leaves 10 points above the keyboard's
    // top at 480 - 216 = 264.
    EXPECT_EQ(screen->view()->frame(), Rect(0, -176, 320, 480));
    EXPECT_EQ(target.begins, 1);
    EXPECT_EQ(screen->low->text(), "ab");
    // From here the target refuses each change, so "c" must not arrive: its answer is passed on,
    // not just its notice.
    target.allowChange = false;
    t::typeText(screen->low.get(), "c");
    EXPECT_EQ(screen->low->text(), "ab") << "the target refused";
    t::pressReturn();
    t::advance(0.5);
    EXPECT_EQ(target.returns, 1);
    EXPECT_FALSE(screen->low->isEditing());
    // Ending the edit brings the view back to where it started.
    EXPECT_EQ(screen->view()->frame(), Rect(0, 0, 320, 480));
}

TEST(CCRadioGroupTest, FormShot) {
    t::TestWindow w;
    w->setBackgroundColor(CCUITool::getToggleSubViewDefaultColor());
    auto seg = CCUITool::getThemeSegmented({"在线作业", "离线作业", "历史作业"}, true);
    w->addSubview(seg);
    auto caption = std::make_shared<CCLabel>(Rect(10, 55, 80, 30));
    caption->setText("时间段：");
    w->addSubview(caption);
    auto period = std::make_shared<CCRadioGroup>(Rect(80, 57, 230, 30), std::vector<std::string>{"一月", "半年", "一年"}, 0);
    period->checkIndex(1);
    w->addSubview(period);
    auto caption2 = std::make_shared<CCLabel>(Rect(10, 100, 80, 30));
    caption2->setText("类  别：");
    w->addSubview(caption2);
    // Given a height of 0, the column grows to hold its buttons, one of which has a long title.
    // The field below is therefore placed from the group's resulting maxY and not from a fixed
    // number.
    auto kinds = std::make_shared<CCRadioGroup>(
        Rect(80, 95, 230, 0), std::vector<std::string>{"火警", "故障", "建筑消防设施的维护保养和检测报告"}, 1);
    kinds->checkIndex(0);
    w->addSubview(kinds);
    auto field = std::make_shared<TextField>(Rect(10, kinds->frame().maxY() + 12, 300, 32));
    field->setPlaceholder("请输入单位名称");
    field->setPaddingX(10);
    w->addSubview(field);
    // Settles all frames first, since both the picture and the mark positions below depend on
    // them.
    w->layoutIfNeeded();

    // The radio marks: each drawn at its button's image frame, inside the
    // window and clear of its title, the checked one's picture on the
    // checked button only.
    auto shot = ui::Snapshot::image(w.window(), 2.0);
    ASSERT_TRUE(shot);
    auto checkedMark = ui::Image::imageNamed("radiobutton_checked");
    auto normalMark = ui::Image::imageNamed("radiobutton_normal");
    ASSERT_TRUE(checkedMark && normalMark);
    // A mark's centre as it shows over the window's background.
    const ui::Color bg = CCUITool::getToggleSubViewDefaultColor();
    // Blends the picture's middle pixel over the background: colour * a + background * (1 - a). A
    // red of 1 with alpha 0.25 over 0.8 gives 0.25 + 0.6 = 0.85.
    auto centreOf = [&](const ui::Image& img) {
        ui::Color c = img.pixel(img.pixelWidth() / 2, img.pixelHeight() / 2);
        double a = c.alpha();
        return ui::Color(c.red() * a + bg.red() * (1 - a), c.green() * a + bg.green() * (1 - a),
                         c.blue() * a + bg.blue() * (1 - a), 1);
    };
    // Allows 0.08 per channel, about 20 steps of 255, for differences from scaling and blending.
    auto close = [](ui::Color a, ui::Color b) {
        return std::fabs(a.red() - b.red()) < 0.08 && std::fabs(a.green() - b.green()) < 0.08 &&
               std::fabs(a.blue() - b.blue()) < 0.08;
    };
    // If both marks looked alike at the centre, the comparison in the loop would also accept the
    // wrong picture.
    ASSERT_FALSE(close(centreOf(*checkedMark), centreOf(*normalMark))) << "the two marks must differ at their centre";
    struct Group {
        CCRadioGroup* group;
        unsigned checked;
    } groups[] = {{period.get(), 1}, {kinds.get(), 0}};
    for (const auto& g : groups) {
        ASSERT_EQ(g.group->count(), 3u);
        for (unsigned i = 0; i < 3; ++i) {
            CCRadioButton* b = g.group->getCheckedRadioButton(i);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->isChecked(), i == g.checked);
            // A null target view means window coordinates, the same space the snapshot is drawn
            // in.
            ui::Rect mark = b->convertRectToView(b->imageFrame(), nullptr);
            ui::Rect title = b->label()->convertRectToView(b->label()->bounds(), nullptr);
            EXPECT_NEAR(mark.width(), 25, 1e-6);
            EXPECT_TRUE(mark.x() >= 0 && mark.y() >= 0 && mark.maxX() <= w->bounds().width() &&
                        mark.maxY() <= w->bounds().height())
                << i;
            // Overlap would mean that the picture is drawn over its own title.
            EXPECT_FALSE(mark.intersects(title)) << i;
            // The snapshot has two pixels per point, so a mark centred at x 92.5 is read at pixel
            // 185.
            ui::Color centre = shot->pixel(static_cast<int>(2 * mark.midX()), static_cast<int>(2 * mark.midY()));
            EXPECT_TRUE(close(centre, centreOf(i == g.checked ? *checkedMark : *normalMark))) << i;
        }
    }
    // An empty result means that no picture was written, which fails the test.
    ASSERT_FALSE(t::writeShot(w.window(), "ccradiogroup-form", 2.0, testsupport::shotsDir()).empty());
}

}  // namespace
