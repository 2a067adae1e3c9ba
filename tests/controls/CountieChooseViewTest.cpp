// The area picker over the drop-down lists, driven as a person would.
#include "controls/CountieChooseView.h"
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "controls/CCComboBox.h"
#include "controls/CountieChooseViewDelegate.h"
#include "testsupport/Paths.h"
#include "ui/Control.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"
#include "ui/testing/TestWindow.h"

namespace {

namespace t = ui::testing;
using nlohmann::json;

// Records each reported choice; an empty vector after closing means that nothing was reported.
struct Choices : CountieChooseViewDelegate {
    std::vector<std::string> texts;
    void countieChooseView(CountieChooseView*, const std::string& selected) override { texts.push_back(selected); }
};

// Builds one street node. The list starts as an explicit array, so a street without communities
// holds [] and not null.
json street(const std::string& name, std::vector<std::string> communities) {
    json list = json::array();
    for (auto& c : communities) list.push_back({{"Community", c}});
    return {{"Street", name}, {"StreetStatus", list}};
}

// Builds one county node around its streets; an empty vector becomes an empty array.
json county(const std::string& name, std::vector<json> streets) {
    return {{"Counties", name}, {"CountiesStatus", streets}};
}

class CountieChooseViewTest : public ::testing::Test {
protected:
    // Opens the box's list and taps its row.
    void pick(CCComboBox* box, int row) {
        // An ASSERT in this helper leaves only the helper, not the test that called it; the
        // failure is still recorded.
        ASSERT_TRUE(t::tap(box));
        t::advance(0.4);
        ASSERT_NE(box->tableView(), nullptr);
        ASSERT_TRUE(t::selectRow(box->tableView(), ui::IndexPath{0, row}));
        t::advance(0.3);
    }
    // Gives the three shown texts as county, street, community, the same order as in the report.
    static std::vector<std::string> texts(const CountieChooseView& p) {
        return {p.countieBox()->getComboBoxSelectedItem(), p.streetBox()->getComboBoxSelectedItem(),
                p.communityBox()->getComboBoxSelectedItem()};
    }

    t::TestWindow window;
};

TEST_F(CountieChooseViewTest, ItOpensOnTheFirstCountyStreetAndCommunityAndReportsThem) {
    auto picker = CountieChooseView::initWithData(json::array({county("A", {street("S1", {"C1", "C2"})})}));
    Choices choices;
    picker->setDelegate(&choices);
    EXPECT_FALSE(picker->isShown());
    picker->fadeIn();
    t::advance(0.4);
    EXPECT_TRUE(picker->isShown());
    // Centred in the 320 by 480 window: (320 - 280) / 2 = 20 across and (480 - 155) / 2 = 162.5
    // down.
    EXPECT_EQ(picker->contentView()->frame(), ui::Rect(20, (480 - 155) / 2.0, 280, 155));
    EXPECT_EQ(picker->overlayView()->frame(), ui::Rect(0, 0, 320, 480));
    EXPECT_EQ(texts(*picker), (std::vector<std::string>{"A", "S1", "C1"}));
    t::writeShot(window.window(), "area_picker", 2.0, testsupport::shotsDir());
    t::tap(t::findByText("确定"));
    // Checked before the loop advances: the report comes with the tap itself, not at the end of
    // the fade.
    EXPECT_EQ(choices.texts, std::vector<std::string>{"A,S1,C1"});
    t::advance(0.3);
    EXPECT_FALSE(picker->isShown());
}

// Walks through a tree with a street without communities, a county without streets and two
// counties of the same name. Each check builds on the picks before it, so their order matters.
TEST_F(CountieChooseViewTest, TheListsFollowEachOtherAndEmptyListsKeepTheirText) {
    auto tree = json::array({county("A", {street("S1", {"C1", "C2"}), street("S2", {"C3"})}),
                             county("B", {street("T1", {})}), county("C", {}),
                             county("A", {street("X9", {"Z9"})})});
    auto picker = CountieChooseView::initWithData(tree);
    picker->fadeIn();
    t::advance(0.4);
    EXPECT_EQ(picker->countieBox()->getDataArray(), (std::vector<std::string>{"A", "B", "C", "A"}));
    // Choosing S2 replaces the community list, and its first entry, C3, is shown.
    pick(picker->streetBox(), 1);
    EXPECT_EQ(texts(*picker), (std::vector<std::string>{"A", "S2", "C3"}));
    pick(picker->communityBox(), 0);
    pick(picker->countieBox(), 1);  // B: its first street has no communities
    // T1 brings no community to show, so the community box keeps C3 from the county before.
    EXPECT_EQ(texts(*picker), (std::vector<std::string>{"B", "T1", "C3"}));
    pick(picker->countieBox(), 2);  // C: no streets at all
    // With no streets, both lower boxes keep their old texts, T1 and C3, though neither belongs to
    // C.
    EXPECT_EQ(texts(*picker), (std::vector<std::string>{"C", "T1", "C3"}));
    pick(picker->countieBox(), 3);  // the second "A": the first one's streets
    // The county is looked up by its name, so row 3 leads to the first A with S1 and S2, never to
    // X9.
    EXPECT_EQ(texts(*picker), (std::vector<std::string>{"A", "S1", "C1"}));
    EXPECT_EQ(picker->streetBox()->getDataArray(), (std::vector<std::string>{"S1", "S2"}));
    pick(picker->streetBox(), 1);
    pick(picker->countieBox(), 3);  // the one already shown: no pick, nothing changes
    // Had the repeated pick counted, the street would have gone back to S1 and the community to
    // C1.
    EXPECT_EQ(texts(*picker), (std::vector<std::string>{"A", "S2", "C3"}));
}

// Tries an empty array, null, an object where an array belongs, and an array whose entries are not
// objects. Each must open, close and report once.
TEST_F(CountieChooseViewTest, AnEmptyTreeReportsAnEmptyCounty) {
    for (const json& tree : {json::array(), json(nullptr), json::object(), json::array({42, "x", json::array()})}) {
        auto picker = CountieChooseView::initWithData(tree);
        Choices choices;
        picker->setDelegate(&choices);
        picker->fadeIn();
        t::advance(0.4);
        t::tap(t::findByText("确定"));
        t::advance(0.3);
        ASSERT_EQ(choices.texts.size(), 1u) << tree.dump();
        // The county is empty, while street and community show their default text; the commas
        // stay, so the report still has three parts.
        EXPECT_EQ(choices.texts[0], ",全部,全部");
        EXPECT_EQ(choices.texts[0].find("null"), std::string::npos);
    }
}

TEST_F(CountieChooseViewTest, TheBackdropAndCancelCloseWithoutAReportAndChoicesStay) {
    auto picker = CountieChooseView::initWithData(json::array({county("A", {street("S1", {"C1"})}),
                                                               county("B", {street("T1", {"D1"})})}));
    Choices choices;
    picker->setDelegate(&choices);
    picker->fadeIn();
    t::advance(0.4);
    pick(picker->countieBox(), 1);
    // The point (5, 5) lies outside the content, which begins at (20, 162.5), so the tap lands on
    // the overlay.
    t::tapAt({5, 5});  // the backdrop
    t::advance(0.3);
    EXPECT_FALSE(picker->isShown());
    picker->fadeIn();
    t::advance(0.4);
    // The same picker is shown again and still has B, picked before the backdrop closed it.
    EXPECT_EQ(texts(*picker), (std::vector<std::string>{"B", "T1", "D1"}));
    t::tap(t::findByText("取消"));
    t::advance(0.3);
    EXPECT_FALSE(picker->isShown());
    EXPECT_TRUE(choices.texts.empty());
    // Without a delegate "确定" just closes.
    picker->setDelegate(nullptr);
    picker->fadeIn();
    t::advance(0.4);
    t::tap(t::findByText("确定"));
    t::advance(0.3);
    EXPECT_FALSE(picker->isShown());
}

}  // namespace
