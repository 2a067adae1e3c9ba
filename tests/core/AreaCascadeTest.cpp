// The area cascade over the platform's area rows and area tree, and the
// three drop-downs that follow it.
#include "controls/AreaCascade.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "controls/CCComboBox.h"
#include "kit/AreaBoxes.h"
#include "ui/testing/TestWindow.h"

namespace {

using nlohmann::json;
using Names = std::vector<std::string>;

// Two counties that both have a street named "和平街", in area rows whose
// keys come in either case, one row per community.
json rows() {
    // Order matters here, because lists keep names in the order they first appear: 西区 lists 西一社区
    // before 东一社区. 东一社区 occurs under both counties, so dropping repeats by community name alone
    // would lose one. The bare string at the end checks that an element that is no object is
    // passed over.
    return json::array({
        {{"Countie", "东区"}, {"Streets", "和平街"}, {"Community", "东一社区"}},
        {{"Countie", "东区"}, {"Streets", "和平街"}, {"Community", "东二社区"}},
        {{"countie", "西区"}, {"street", "和平街"}, {"community", "西一社区"}},
        {{"Countie", "东区"}, {"Streets", "解放路"}, {"Community", "解放社区"}},
        {{"COUNTIE", "西区"}, {"STREETS", "和平街"}, {"COMMUNITY", "东一社区"}},
        {{"Countie", "东区"}, {"Streets", "和平街"}, {"Community", "东一社区"}},  // repeated
        "not a row",
    });
}

// The same area as rows(), but nested and under other keys. Names stand in the order in which
// rows() first mentions them, so one set of expectations fits both; a change to one fixture needs
// the same change in the other.
json tree() {
    auto street = [](const char* name, Names communities) {
        json list = json::array();
        for (auto& c : communities) list.push_back({{"Community", c}});
        return json{{"Street", name}, {"StreetStatus", list}};
    };
    return json::array({
        {{"Counties", "东区"}, {"CountiesStatus", {street("和平街", {"东一社区", "东二社区"}), street("解放路", {"解放社区"})}}},
        {{"Counties", "西区"}, {"CountiesStatus", {street("和平街", {"西一社区", "东一社区"})}}},
    });
}

TEST(AreaCascade, RowsAndTreeGiveOneAreaAndAStreetNameKeepsItsCountysCommunities) {
    for (const auto& area : {AreaCascade::fromRows(rows()), AreaCascade::fromTree(tree())}) {
        EXPECT_EQ(area.counties(), (Names{"东区", "西区"}));
        EXPECT_EQ(area.streets("东区"), (Names{"和平街", "解放路"}));
        EXPECT_EQ(area.streets("西区"), (Names{"和平街"}));
        EXPECT_EQ(area.communities("东区", "和平街"), (Names{"东一社区", "东二社区"}));
        EXPECT_EQ(area.communities("西区", "和平街"), (Names{"西一社区", "东一社区"}));
        // 解放路 exists only under 东区, so asking for it under 西区 gives an empty list, as does the
        // unknown county 北区 below.
        EXPECT_EQ(area.communities("西区", "解放路"), Names{});
        EXPECT_EQ(area.streets("北区"), Names{});
    }
    // Input of the wrong shape, here an object and a string where an array is expected, gives an
    // empty cascade.
    EXPECT_TRUE(AreaCascade::fromRows(json::object()).empty());
    EXPECT_TRUE(AreaCascade::fromTree("garbage").empty());
}

class AreaBoxesTest : public ::testing::Test {
protected:
    ui::testing::TestWindow window;
    std::shared_ptr<CCComboBox> county = std::make_shared<CCComboBox>(ui::Rect(0, 0, 100, 25));
    std::shared_ptr<CCComboBox> street = std::make_shared<CCComboBox>(ui::Rect(0, 30, 100, 25));
    std::shared_ptr<CCComboBox> community = std::make_shared<CCComboBox>(ui::Rect(0, 60, 100, 25));
    // Must stay below the three combo boxes: members are initialized in declaration order, and
    // this initializer dereferences them.
    AreaBoxes boxes{*county, *street, *community, {"全部", "全部", "全部"}};
    std::vector<CCComboBox*> told;

    void SetUp() override {
        // Set before setArea, so a pick made while the lists are first filled would be recorded
        // too; a test that compares told clears it first.
        boxes.chosen = [this](CCComboBox* box, unsigned) { told.push_back(box); };
        boxes.setArea(AreaCascade::fromRows(rows()));
    }
    // The visible texts, which include 全部, whereas boxes.county() and its siblings give an empty
    // string for that item.
    Names shown() const {
        return {county->getComboBoxSelectedItem(), street->getComboBoxSelectedItem(),
                community->getComboBoxSelectedItem()};
    }
};

TEST_F(AreaBoxesTest, ChoicesCascadeAndAllEmptiesTheListsBelow) {
    EXPECT_EQ(county->getDataArray(), (Names{"全部", "东区", "西区"}));
    EXPECT_EQ(street->getDataArray(), Names{"全部"});
    EXPECT_EQ(community->getDataArray(), Names{"全部"});
    EXPECT_EQ(boxes.county(), "");

    // Item 0 is 全部 and 东区 is item 1, so item 2 is 西区.
    county->setComboBoxSelected(2);
    EXPECT_EQ(street->getDataArray(), (Names{"全部", "和平街"}));
    street->setComboBoxSelected(1);
    EXPECT_EQ(community->getDataArray(), (Names{"全部", "西一社区", "东一社区"}));
    community->setComboBoxSelected(1);
    EXPECT_EQ(boxes.street(), "和平街");
    EXPECT_EQ(boxes.community(), "西一社区");

    // The screen hears of every pick, the cascade's own after the one that caused it.
    told.clear();
    county->setComboBoxSelected(0);
    // Innermost first: the community's reset is reported, then the street's, and the county's own
    // pick last.
    EXPECT_EQ(told, (std::vector<CCComboBox*>{community.get(), street.get(), county.get()}));
    EXPECT_EQ(shown(), (Names{"全部", "全部", "全部"}));
    EXPECT_EQ(street->getDataArray(), Names{"全部"});
    EXPECT_EQ(community->getDataArray(), Names{"全部"});
    EXPECT_EQ(boxes.county() + boxes.street() + boxes.community(), "");
}

TEST_F(AreaBoxesTest, PreselectionByNamesAndUnknownNamesLeaveItemZero) {
    struct Case {
        const char* county;
        const char* street;
        const char* community;
        Names shown;
    };
    const std::vector<Case> cases = {
        {"东区", "和平街", "东二社区", {"东区", "和平街", "东二社区"}},
        {"西区", "和平街", "东一社区", {"西区", "和平街", "东一社区"}},
        {"西区", "和平街", "东二社区", {"西区", "和平街", "全部"}},  // another county's community
        {"西区", "解放路", "解放社区", {"西区", "全部", "全部"}},
        {"北区", "和平街", "东一社区", {"全部", "全部", "全部"}},
        {"", "", "", {"全部", "全部", "全部"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.county) + "/" + c.street + "/" + c.community);
        // Going back to item 0 also empties the two lists below, so no case starts from the
        // previous one's choice.
        county->setComboBoxSelected(0);
        boxes.preselect(c.county, c.street, c.community);
        EXPECT_EQ(shown(), c.shown);
    }
}

// With no labels, item 0 is a real name, so setArea alone fills all three lists: 东区, then its
// first street 和平街, then that street's communities.
TEST(AreaBoxesWithoutAll, ListsHoldOnlyTheNamesAndFollowTheFirstItem) {
    ui::testing::TestWindow window;
    CCComboBox county(ui::Rect(0, 0, 100, 25)), street(ui::Rect(0, 30, 100, 25)), community(ui::Rect(0, 60, 100, 25));
    AreaBoxes boxes(county, street, community, {});
    boxes.setArea(AreaCascade::fromTree(tree()));
    EXPECT_EQ(county.getDataArray(), (Names{"东区", "西区"}));
    EXPECT_EQ(street.getDataArray(), (Names{"和平街", "解放路"}));
    EXPECT_EQ(community.getDataArray(), (Names{"东一社区", "东二社区"}));
    // 东一社区 is item 0 under 东区 but item 1 under 西区, so the name has to be looked up in the refilled
    // list.
    boxes.preselect("西区", "和平街", "东一社区");
    EXPECT_EQ(community.getDataArray(), (Names{"西一社区", "东一社区"}));
    EXPECT_EQ(boxes.community(), "东一社区");
}

}  // namespace
