/*
 * Opens a drop-down box with simulated taps and checks where its list appears, how tall it is,
 * which title the box shows and what its delegate hears. The list and its backdrop hang on the
 * window and not on the box, so their frames are checked in window coordinates. Control runs from
 * a tap on the face, through an advance of the test clock, to the open list; a closing is likewise
 * followed by an advance before the state is read. The reporting test keeps one box through a
 * table of steps, so the order of its rows matters.
 */
#include "controls/CCComboBox.h"
#include "testsupport/Paths.h"
#include "ui/ScrollView.h"
#include "ui/TableViewCell.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using ui::Rect;
namespace t = ui::testing;

// Keeps the box along with the index, in call order, so a test can check the sender and the number
// of reports as well as the choice.
struct Picks : CCComboBoxDelegate {
    std::vector<std::pair<CCComboBox*, unsigned>> calls;
    void selected(CCComboBox* box, unsigned index) override { calls.emplace_back(box, index); }
};

// Titles count from 1 while indexes count from 0, so index 0 reads "中心 1".
std::vector<std::string> items(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("中心 " + std::to_string(i + 1));
    return out;
}

// Taps the face, lets the list appear; the list (or nullptr when nothing opened).
ui::TableView* open(CCComboBox& box) {
    t::tap(box.button());
    t::advance(0.4);
    // `isOpen()` decides the result, so a tap that opens nothing, as with an empty list, gives
    // null and callers can assert on it.
    return box.isOpen() ? box.tableView() : nullptr;
}

TEST(CCComboBoxTest, PopupHeightFollowsItemsAndMaxLines) {
    struct Case {
        const char* what;
        int count;
        int maxLines;  // -1: never set
        double height;
        bool scrolls;
    };
    // A row is 30 points high, and the height is 30 times the smaller of the item count and the
    // line limit: 10 items with the default of 6 give 180, 3 items with a limit of 2 give 60. The
    // list scrolls when its content is taller, as 300 is against 180.
    const Case cases[] = {
        {"3 items, default of 6", 3, -1, 90, false},
        {"10 items, default of 6", 10, -1, 180, true},
        {"6 items fill the default", 6, -1, 180, false},
        {"3 items at most 2 lines", 3, 2, 60, true},
        {"1 item", 1, 4, 30, false},
        {"max lines 0 restores the default at the tap", 8, 0, 180, true},
    };
    for (const auto& c : cases) {
        t::TestWindow w;
        auto box = std::make_shared<CCComboBox>(Rect(20, 40, 200, 30));
        w->addSubview(box);
        box->setDataArray(items(c.count));
        // For -1 the setter is not called, which tests the built-in default; 0 is passed on,
        // because it is a case of its own.
        if (c.maxLines >= 0) box->setComboBoxShowMaxLine(static_cast<unsigned>(c.maxLines));
        ui::TableView* list = open(*box);
        ASSERT_TRUE(list) << c.what;
        // The face ends at y 40 + 30 = 70 and the list starts one point lower, at 71, with the
        // face's x and width.
        EXPECT_EQ(list->frame(), Rect(20, 71, 200, c.height)) << c.what;
        EXPECT_EQ(list->superview(), &w.window()) << c.what;
        EXPECT_EQ(box->overlayView()->frame(), Rect(0, 0, 320, 480)) << c.what;
        EXPECT_EQ(list->contentSize().height, c.count * 30) << c.what;
        EXPECT_EQ(list->contentSize().height > list->frame().height(), c.scrolls) << c.what;
        EXPECT_EQ(list->visibleCells().front()->textLabel().text(), "中心 1") << c.what;
        // The list lies above its backdrop.
        const auto& top = w->subviews();
        EXPECT_EQ(top.back().get(), list) << c.what;
        EXPECT_EQ(top[top.size() - 2].get(), box->overlayView()) << c.what;
    }
}

TEST(CCComboBoxTest, MaxLinesZeroShrinksAnOpenListUntilTheNextTap) {
    t::TestWindow w;
    auto box = std::make_shared<CCComboBox>(Rect(10, 10, 150, 30));
    w->addSubview(box);
    box->setDataArray(items(3));
    ASSERT_TRUE(open(*box));
    // Zero acts on the open list at once and shrinks it to nothing, but the box still counts as
    // open. It has to be closed through the backdrop before the next tap on the face brings back
    // the default limit, giving 3 x 30 = 90.
    box->setComboBoxShowMaxLine(0);
    EXPECT_EQ(box->tableView()->frame().height(), 0);
    t::tap(box->overlayView());
    t::advance(0.2);
    EXPECT_FALSE(box->isOpen());
    ASSERT_TRUE(open(*box));
    EXPECT_EQ(box->tableView()->frame().height(), 90);
    // A new list while open: the height follows it.
    box->setDataArray(items(9));
    // Nine items are held to six rows, 180 points; the two items set next need only 60.
    EXPECT_EQ(box->tableView()->frame().height(), 180);
    box->setDataArray(items(2));
    EXPECT_EQ(box->tableView()->frame().height(), 60);
}

TEST(CCComboBoxTest, WhatIsReportedAndWhatIsNot) {
    t::TestWindow w;
    auto box = std::make_shared<CCComboBox>(Rect(20, 40, 200, 30));
    w->addSubview(box);
    Picks picks;
    box->setDelegate(&picks);
    EXPECT_EQ(box->getComboBoxSelectedItem(), "") << "a new box shows nothing";

    box->setDataArray({"全部", "东区", "西区"});
    EXPECT_EQ(box->getComboBoxSelectedItem(), "全部");
    box->setDataArray({"全部", "东区", "西区", "南区"});
    // Each of the two `setDataArray` calls reports once. The ASSERT also protects the access to
    // `calls[1]` below.
    ASSERT_EQ(picks.calls.size(), 2u) << "a new list reports index 0 even when the title already showed it";
    EXPECT_EQ(picks.calls[1], std::make_pair(box.get(), 0u));
    picks.calls.clear();

    struct Step {
        const char* what;
        int pick;  // a row of the opened list, or -1
        int select;  // setComboBoxSelected index, or -1
        bool tell;
        std::vector<unsigned> reported;
        std::string title;
    };
    // Each step starts from the choice the one before it left. With four items the valid indexes
    // are 0 to 3, so 4 is the first one ignored. The silent change to 1 still counts as the
    // current choice, which is why picking row 1 afterwards reports nothing.
    const Step steps[] = {
        {"picking the current row reports nothing", 0, -1, true, {}, "全部"},
        {"picking another row reports it once", 2, -1, true, {2}, "西区"},
        {"again the same row: nothing", 2, -1, true, {}, "西区"},
        {"from code, told", -1, 3, true, {3}, "南区"},
        {"from code, not told", -1, 1, false, {}, "东区"},
        {"an index at the count is ignored", -1, 4, true, {}, "东区"},
        {"a huge index is ignored", -1, 1000, true, {}, "东区"},
        {"picking after a silent change compares with it", 1, -1, true, {}, "东区"},
        {"and another row reports", 0, -1, true, {0}, "全部"},
    };
    for (const auto& s : steps) {
        // Cleared for each step, so `reported` lists only what that step caused.
        picks.calls.clear();
        // A row uses either `pick` or `select`. The field left at -1 must not be used, since the
        // cast to unsigned would turn it into a huge index.
        if (s.pick >= 0) {
            ui::TableView* list = open(*box);
            ASSERT_TRUE(list) << s.what;
            EXPECT_TRUE(t::selectRow(list, ui::IndexPath{0, s.pick})) << s.what;
            t::advance(0.2);
            EXPECT_FALSE(box->isOpen()) << s.what << ": a pick closes the list";
            EXPECT_EQ(box->overlayView()->superview(), nullptr) << s.what;
        } else {
            box->setComboBoxSelected(static_cast<unsigned>(s.select), s.tell);
        }
        std::vector<unsigned> got;
        for (const auto& [b, i] : picks.calls) got.push_back(i);
        EXPECT_EQ(got, s.reported) << s.what;
        EXPECT_EQ(box->getComboBoxSelectedItem(), s.title) << s.what;
    }

    // The backdrop closes the list without a pick.
    picks.calls.clear();
    ASSERT_TRUE(open(*box));
    // With four items the list covers x 20 to 220 and y 71 to 191, so this point is outside it and
    // hits the backdrop.
    t::tapAt({300, 460});
    t::advance(0.2);
    EXPECT_FALSE(box->isOpen());
    EXPECT_TRUE(picks.calls.empty());
    EXPECT_EQ(box->getComboBoxSelectedItem(), "全部");

    // An empty list leaves title, choice and delegate; a tap opens nothing.
    box->setDataArray({});
    EXPECT_TRUE(box->getDataArray().empty());
    EXPECT_EQ(box->getComboBoxSelectedItem(), "全部");
    EXPECT_EQ(box->delegate(), &picks);
    EXPECT_FALSE(open(*box));
    EXPECT_TRUE(picks.calls.empty());
    // Index 0 equals the count of an empty list, so it is out of range here and ignored, as index
    // 4 was with four items.
    box->setComboBoxSelected(0);
    EXPECT_TRUE(picks.calls.empty());
}

TEST(CCComboBoxTest, PopupOpensUnderTheFaceInsideScrolledViews) {
    t::TestWindow w;
    auto scroll = std::make_shared<ui::ScrollView>(Rect(0, 64, 320, 300));
    scroll->setContentSize({320, 900});
    w->addSubview(scroll);
    auto panel = std::make_shared<ui::View>(Rect(10, 200, 300, 100));
    scroll->addSubview(panel);
    auto box = std::make_shared<CCComboBox>(Rect(90, 20, 180, 30));
    panel->addSubview(box);
    box->setDataArray(items(4));
    scroll->setContentOffset({0, 120});
    ui::TableView* list = open(*box);
    ASSERT_TRUE(list);
    // face in the window: x 10 + 90, y 64 + 200 + 20 - 120, list 31 below it
    EXPECT_EQ(list->frame(), Rect(100, 195, 180, 120));
    // The list is closed before scrolling, so the next `open` starts from a closed box and has to
    // work out the position anew.
    t::tap(box->overlayView());
    t::advance(0.2);
    scroll->setContentOffset({0, 0});
    list = open(*box);
    ASSERT_TRUE(list);
    // With the offset back at 0 the face is at 64 + 200 + 20 = 284, and the list 31 below it, at
    // 315.
    EXPECT_EQ(list->frame().y(), 315) << "recomputed at each tap";
}

TEST(CCComboBoxTest, FaceAndOpenListShot) {
    t::TestWindow w;
    w->setBackgroundColor(ui::Color::fromRGB255(255, 252, 234));
    auto box = std::make_shared<CCComboBox>(Rect(90, 60, 200, 30));
    w->addSubview(box);
    EXPECT_EQ(box->button()->frame(), Rect(0, 0, 200, 30));
    EXPECT_EQ(box->button()->titleLabel().font(), ui::Font("Arial", 14));
    EXPECT_EQ(box->button()->titleColorForState(ui::ControlState::Highlighted), ui::Color::blackColor());
    // The right inset depends on the width: 200 / 18 is about 11.1 points.
    EXPECT_EQ(box->button()->contentEdgeInsets(), (ui::EdgeInsets{0, 10, 0, 200.0 / 18}));
    EXPECT_EQ(box->button()->contentHorizontalAlignment(), ui::Button::HorizontalAlignment::Left);
    box->setDataArray({"全部", "广州市消防支队", "天河区大队", "越秀区大队", "海珠区大队", "白云区大队", "番禺区大队"});
    auto second = std::make_shared<CCComboBox>(Rect(90, 100, 200, 30));
    second->setDataArray({"火警", "故障"});
    w->addSubview(second);
    // Taken before opening: the open list reaches from y 91 to 271 and would cover the second box
    // at 100 to 130.
    t::writeShot(w.window(), "cccombobox-closed", 2.0, testsupport::shotsDir());
    ASSERT_TRUE(open(*box));
    t::writeShot(w.window(), "cccombobox-open", 2.0, testsupport::shotsDir());
}

}  // namespace
