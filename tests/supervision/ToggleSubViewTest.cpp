#include <gtest/gtest.h>

#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "supervision/SuperiseChecklist.h"
#include "supervision/ToggleSubView.h"
#include "testsupport/TestHome.h"
#include "ui/AlertView.h"
#include "ui/testing/Driver.h"

namespace {

namespace t = ui::testing;

// The rows the form builds for a checklist, read back as the form encodes them.
TEST(ToggleSubView, RowsShowTheChecklistAndEncodeWhatTheyShow) {
    testsupport::TestHome home;
    const std::string work = "AΦqΨhintΨrΨxΨyΦpΨhΨdΦsΨhΨΨuΨv";
    auto list = SuperiseChecklist::read(work, "yΦseenΦzΦ");
    std::vector<std::shared_ptr<ToggleSubView>> rows;
    for (const auto& item : list.groups[0].items)
        rows.push_back(std::make_shared<ToggleSubView>(ui::Rect(5, 0, 310, 0), item.title, item.hint, item.options,
                                                       item.answer(), item.remark));
    // Stored answer shown; an item without options shows none; an unknown answer shows option 0.
    EXPECT_EQ(rows[0]->answer(), "y");
    EXPECT_EQ(rows[0]->textField()->text(), "seen");
    EXPECT_EQ(rows[1]->answer(), "");
    EXPECT_EQ(rows[1]->combox()->getDataArray().size(), 0u);
    EXPECT_EQ(rows[2]->answer(), "u");
    // A blank description is stored as "无"; typed separators cannot shift answers.
    rows[1]->textField()->setText("   ");
    rows[2]->textField()->setText("a Φ b");
    EXPECT_EQ(rows[1]->remark(), "无");
    EXPECT_EQ(rows[2]->remark(), "a φ b");

    // The row's height ends 5 points under its description field; x, y and width are kept.
    const auto& f = rows[0]->frame();
    EXPECT_EQ(f.origin.x, 5);
    EXPECT_EQ(f.width(), 310);
    EXPECT_EQ(f.height(), rows[0]->textField()->frame().origin.y + 25 + 5);
    EXPECT_EQ(rows[0]->textField()->frame().width(), 310 - 55);

    // "提示" shows the hint in one alert, made once.
    auto* hint = t::findByText("提示", rows[0].get());
    ASSERT_NE(hint, nullptr);
    rows[0]->click(hint);
    ui::AlertView* alert = rows[0]->hintAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "hint");
    rows[0]->click(hint);
    EXPECT_EQ(rows[0]->hintAlert(), alert);
}

}  // namespace
