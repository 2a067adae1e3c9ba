// The multi-select picker: rows checked and unchecked by taps, the choice
// handed over with its positions on "确定", nothing on "取消".
#include "ui/Image.h"
#include "ui/MultiSelectPickerView.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"
#include "testsupport/Paths.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace ui;
namespace t = ui::testing;

struct Chosen : MultiSelectPickerViewDelegate {
    int calls = 0;
    std::vector<std::string> entries;
    std::vector<int> positions;
    void multiSelectPickerViewDidChoose(MultiSelectPickerView*, const std::vector<std::string>& e,
                                        const std::vector<int>& p) override {
        ++calls;
        entries = e;
        positions = p;
    }
};

std::shared_ptr<MultiSelectPickerView> showPicker(Chosen& d, std::vector<std::string> entries) {
    // As the statistics screens make it: 320 × 304, its top 280 points above the bottom.
    auto picker = std::make_shared<MultiSelectPickerView>(Rect(0, 480 - 280, 320, 304), std::move(entries));
    picker->setDelegate(&d);
    picker->show();
    t::pump();
    return picker;
}

TEST(UiMultiSelectPicker, ConfirmHandsTheCheckedEntriesAndPositionsInEntryOrder) {
    // Two entries of one text: only positions tell them apart.
    const std::vector<std::string> entries = {"张三", "李四", "王五", "张三", "赵六"};
    struct Case {
        std::vector<int> taps;  // rows tapped, in this order
        std::vector<int> positions;
        std::vector<std::string> chosen;
    } cases[] = {
        {{}, {}, {}},
        {{2}, {2}, {"王五"}},
        {{4, 0, 3}, {0, 3, 4}, {"张三", "张三", "赵六"}},  // entry order, not tap order
        {{1, 1}, {}, {}},                                  // a second tap unchecks
        {{3, 1, 3, 0}, {0, 1}, {"张三", "李四"}},
    };
    for (const auto& c : cases) {
        t::TestWindow w;
        Chosen d;
        auto picker = showPicker(d, entries);
        ASSERT_EQ(picker->superview(), &w.window());
        ASSERT_EQ(picker->tableView()->numberOfRowsInSection(0), 5);
        for (int row : c.taps) ASSERT_TRUE(t::pickEntry(picker.get(), row));
        // The check marks a person sees follow the taps.
        for (int i = 0; i < 5; ++i) {
            auto* cell = picker->tableView()->cellForRowAtIndexPath({0, i});
            ASSERT_NE(cell, nullptr);
            bool want = std::find(c.positions.begin(), c.positions.end(), i) != c.positions.end();
            EXPECT_EQ(cell->accessoryType() == TableViewCell::AccessoryType::Checkmark, want) << i;
        }
        ASSERT_TRUE(t::confirmPicker(picker.get()));
        EXPECT_EQ(d.calls, 1);
        EXPECT_EQ(d.positions, c.positions);
        EXPECT_EQ(d.entries, c.chosen);
        EXPECT_EQ(picker->superview(), nullptr);  // gone from the window
    }
}

TEST(UiMultiSelectPicker, CancelHandsNothingAndAnEmptyPickerStillConfirms) {
    t::TestWindow w;
    Chosen d;
    auto picker = showPicker(d, {"甲", "乙", "丙"});
    ASSERT_TRUE(t::pickEntry(picker.get(), "乙"));
    EXPECT_TRUE(picker->isChecked(1));
    ASSERT_TRUE(t::cancelPicker(picker.get()));
    EXPECT_EQ(d.calls, 0);
    EXPECT_EQ(picker->superview(), nullptr);
    EXPECT_FALSE(t::pickEntry(picker.get(), "丁"));

    Chosen none;
    auto empty = showPicker(none, {});  // the list before its load
    EXPECT_EQ(empty->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_FALSE(t::pickEntry(empty.get(), 0));
    ASSERT_TRUE(t::confirmPicker(empty.get()));
    EXPECT_EQ(none.calls, 1);
    EXPECT_TRUE(none.positions.empty());
}

TEST(UiMultiSelectPicker, PictureShowsTheBarAndTheCheckedRowsOverTheScreen) {
    t::TestWindow w;
    w->setBackgroundColor(Color::fromRGB255(200, 230, 255));
    Chosen d;
    auto picker = showPicker(d, {"消防监督员一", "消防监督员二", "消防监督员三", "消防监督员四"});
    t::pickEntry(picker.get(), 1);
    t::pickEntry(picker.get(), 3);
    EXPECT_FALSE(t::writeShot(w.window(), "ui_multi_select_picker", 2.0, testsupport::shotsDir()).empty());
    auto shot = w->snapshot(2.0);
    ASSERT_TRUE(shot);
    // The screen above the picker keeps its colour; the picker is drawn over its lower part.
    Color above = shot->pixel(20, 100), below = shot->pixel(20, 2 * (200 + 44 + 20));
    EXPECT_NEAR(above.blue(), 1.0, 0.02);
    EXPECT_LT(above.red(), 0.85);
    EXPECT_GT(below.red(), 0.9);  // white rows
    auto texts = t::visibleTexts(picker.get());
    for (const char* s : {"取消", "确定", "消防监督员一", "消防监督员四"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), s), texts.end()) << s;
}

}  // namespace
