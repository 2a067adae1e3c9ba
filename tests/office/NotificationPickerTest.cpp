// The recipient unit picker: the search each action sends, the area
// cascade at the peer, the choice marks and the choice handed back.
#include <filesystem>

#include "NotificationFixture.h"
#include "controls/CommonZBarController.h"
#include "os/CameraReader.h"
#include "peers/ScanFixtures.h"
#include "ui/Button.h"
#include "ui/RefreshFooterView.h"

namespace officetest {
namespace {

// Drives the picker by its combo boxes, buttons and rows, and checks the search text that reaches
// the server.
class PickerTest : public NotificationTest {
protected:
    std::shared_ptr<NotificationChooseController> picker;

    // Units chosen earlier are handed over before the picker is shown; by default there are none.
    // Returns when the first page is in.
    NotificationChooseView& openPicker(json chosen = json::array()) {
        picker = std::make_shared<NotificationChooseController>();
        picker->setChoosedArray(std::move(chosen));
        show(picker);
        auto* list = picker->chooseView();
        EXPECT_NE(list, nullptr);
        EXPECT_TRUE(idle(*list));
        return *list;
    }
    // Leaves an open panel alone, as tapping the toggle again would hide it.
    static void openPanel(FilterListView& list) {
        if (list.toggleView()->isSubViewHidden()) t::tap(list.toggleView()->toggleButton());
        t::advance(0.4);
    }
    // Picks an item by its text, so a test does not depend on positions; an item that is not in
    // the box fails with its name.
    static void choose(CCComboBox& box, const std::string& item) {
        const auto& items = box.getDataArray();
        auto it = std::find(items.begin(), items.end(), item);
        ASSERT_NE(it, items.end()) << item;
        box.setComboBoxSelected(static_cast<unsigned>(it - items.begin()));
    }
    void query(NotificationChooseView& list) {
        // The count is taken before the tap and waited on after it. Calling idle() straight away
        // could succeed before the search has even left.
        std::size_t n = server.requestCount();
        openPanel(list);
        ASSERT_TRUE(t::tap(t::findByText("查询", &list)));
        ASSERT_TRUE(waitFor([&] { return server.requestCount() > n; }));
        ASSERT_TRUE(idle(list));
    }
    static std::vector<std::string> status(const NotificationChooseView& list) {
        std::vector<std::string> out;
        // A row without a status counts as not chosen; a chosen row carries "取消".
        for (const auto& r : list.rows()) out.push_back(r.value("status", "未选择"));
        return out;
    }
};

TEST_F(PickerTest, EachActionSendsItsSearchAndAScanResetsTheArea) {
    std::string codes = home.tmp() + "/codes";
    std::filesystem::create_directories(codes);
    // The camera reader gets its pictures from this folder, so the scan step reads this code
    // without a camera.
    ASSERT_TRUE(peers::ScanFixtures::writeQr(codes + "/unit.png", "ZQ-UNIT-0002"));
    os::CameraReader::setSourceDirectory(codes);
    NotificationChooseView& list = openPicker();
    EXPECT_EQ(server.lastRequest()->path, "/port/management/NetworkingUnits/1/");
    EXPECT_EQ(server.lastRequest()->param("name"), "demo");
    auto& county = *list.boxes()[0];
    auto& street = *list.boxes()[1];
    EXPECT_EQ(county.getDataArray(), (std::vector<std::string>{"--全部区县--", "锦江区", "青羊区", "武侯区"}));

    struct Step {
        std::string what;
        std::function<void()> act;  // then "查询", unless it loads by itself
        bool loads;
        std::string search;
    };
    // The search has five fields: county, street, community, keyword, and 0 for a typed or 1 for a
    // scanned keyword. The steps build on each other: the keyword step still carries the area from
    // the two before it, while the scan empties the area.
    const Step steps[] = {
        {"county", [&] { choose(county, "锦江区"); }, false, "锦江区,,,,"},
        {"street", [&] { choose(street, "春熙路街道"); }, false, "锦江区,春熙路街道,,,"},
        {"keyword", [&] { t::typeText(list.keyWords(), "天府"); }, false, "锦江区,春熙路街道,,天府,0"},
        {"scan",
         [&] {
             openPanel(list);
             ASSERT_TRUE(t::tap(t::findByText("扫描", &list)));
             // The scanner has closed by itself once the picker is on top again, which means that
             // the code was read.
             ASSERT_TRUE(t::advanceUntil([&] { return nav->topViewController() == picker.get(); }, 10));
         },
         true, ",,,ZQ-UNIT-0002,1"},
        {"keyword with a comma",
         [&] {
             // Clears the scanned text first, or the typed keyword would be added to it. Its comma
             // arrives as the full-width "，", since a plain one would split the keyword into two
             // fields.
             list.keyWords()->setText("");
             t::tap(list.keyWords());
             t::typeText(list.keyWords(), "滨江,大厦");
         },
         false, ",,,滨江，大厦,0"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Counted before the action, because the scan sends its search without a tap on "查询".
        std::size_t n = server.requestCount();
        s.act();
        if (s.loads) {
            ASSERT_TRUE(waitFor([&] { return server.requestCount() > n; }));
            ASSERT_TRUE(idle(list));
        } else {
            query(list);
        }
        EXPECT_EQ(server.lastRequest()->path, "/port/management/NetworkingUnits/1/");
        EXPECT_EQ(lastSearch(), s.search);
    }
    // The boxes show the reset as well, so what the user sees agrees with the search sent.
    EXPECT_EQ(county.getComboBoxSelectedItem(), "--全部区县--");
    EXPECT_EQ(street.getComboBoxSelectedItem(), "--全部街道--");
    EXPECT_EQ(list.rows().size(), 0u);  // no unit has the comma in its name
}

TEST_F(PickerTest, TheCommunityListAndTheSearchFollowTheChosenCountyAtThePeer) {
    NotificationChooseView& list = openPicker();
    auto& county = *list.boxes()[0];
    auto& street = *list.boxes()[1];
    auto& community = *list.boxes()[2];
    // Both counties have a "红星路街道"; each lists and finds only its own communities.
    struct Case {
        std::string county;
        std::vector<std::string> communities;
    };
    // The street name alone is ambiguous, so the community list has to depend on county and street
    // together.
    const Case cases[] = {{"锦江区", {"--全部社区--", "红星社区", "东风社区"}},
                          {"青羊区", {"--全部社区--", "草市社区", "西御社区"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.county);
        choose(county, c.county);
        choose(street, "红星路街道");
        EXPECT_EQ(community.getDataArray(), c.communities);
        // Item 0 is "--全部社区--", so item 1 is the first real community.
        choose(community, c.communities[1]);
        query(list);
        EXPECT_EQ(lastSearch(), c.county + ",红星路街道," + c.communities[1] + ",,");
        // Without this check an empty result would pass the loop below unnoticed.
        ASSERT_FALSE(list.rows().empty());
        for (const auto& row : list.rows()) EXPECT_EQ(row.value("Community", ""), c.communities[1]);
    }
    openPanel(list);
    t::pump();
    shot("office-notify-picker-panel");
}

TEST_F(PickerTest, ChosenUnitsAreMarkedAsTheirPagesLoadAndAllCanBeChosenOrDropped) {
    OnlineNotificationView& form = openForm();
    // Two units of page 1 and one of page 2, chosen before.
    const json before = json::array({{{"Unitname", "锦城广场"}, {"No", "U0002"}},
                                     {{"Unitname", "锦江宾馆"}, {"No", "U0012"}},
                                     {{"Unitname", "滨江大厦"}, {"No", "U0001"}}});
    // Gives the form its earlier choice; the link then opens the picker with these three units.
    form.notifyOnline(before);
    kind(form, "自定义");
    ASSERT_TRUE(t::tap(form.linkLabel()));
    t::advance(0.6);
    auto* chooser = dynamic_cast<NotificationChooseController*>(nav->topViewController());
    ASSERT_NE(chooser, nullptr);
    NotificationChooseView& list = *chooser->chooseView();
    ASSERT_TRUE(idle(list));
    // The count covers all three units, although the third is not among the rows loaded so far.
    EXPECT_EQ(list.choosedBtn()->currentTitle(), "已选择数：3");
    ASSERT_EQ(list.rows().size(), 10u);
    auto marks = status(list);
    EXPECT_EQ(marks[0], "取消");
    EXPECT_EQ(marks[1], "取消");
    // Exactly two marks, so no other row of page 1 is marked by mistake.
    EXPECT_EQ(std::count(marks.begin(), marks.end(), "取消"), 2);

    t::pullFooter(list.tableView());
    ASSERT_TRUE(waitFor([&] { return server.lastRequest()->path == "/port/management/NetworkingUnits/2/"; }));
    ASSERT_TRUE(idle(list));
    ASSERT_EQ(list.rows().size(), 20u);
    // Rows 0 to 9 are page 1, so row 11 is the second row of page 2. It gets its mark as the page
    // arrives.
    EXPECT_EQ(status(list)[11], "取消");  // 锦江宾馆
    EXPECT_EQ(list.rows()[11].value("Unitname", ""), "锦江宾馆");

    // A tap drops a chosen unit and chooses another.
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 0}));
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 3}));
    EXPECT_EQ(status(list)[0], "未选择");
    // One dropped and one added: 3 - 1 + 1 = 3.
    EXPECT_EQ(list.choosedBtn()->currentTitle(), "已选择数：3");
    // A new choice goes to the end of the list.
    EXPECT_EQ(list.choosedArray().back().value("Unitname", ""), list.rows()[3].value("Unitname", ""));

    ASSERT_TRUE(t::tap(t::findByText("全部取消", &list)));
    EXPECT_EQ(list.choosedBtn()->currentTitle(), "已选择数：0");
    marks = status(list);
    EXPECT_EQ(std::count(marks.begin(), marks.end(), "取消"), 0);
    ASSERT_TRUE(t::tap(t::findByText("全部选择", &list)));
    // Choosing all takes the rows loaded so far, here two pages of 10.
    EXPECT_EQ(list.choosedBtn()->currentTitle(), "已选择数：20");
    ASSERT_EQ(list.choosedArray().size(), 20u);
    // The choice keeps the order of the rows.
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(list.choosedArray()[i]["Unitname"], list.rows()[i]["Unitname"]);

    // Going back is what hands the choice to the form: its link and its own array both show the 20
    // units.
    ASSERT_TRUE(t::tap(chooser->backButton()));
    t::advance(0.6);
    EXPECT_EQ(nav->topViewController(), tabs.get());
    EXPECT_EQ(form.linkLabel()->getLinkText(), "添加单位（已添加数：20）");
    EXPECT_EQ(form.allChoosedArray().size(), 20u);
}

TEST_F(PickerTest, APageLeftForTheScannerStopsItsSpinnerAndAnEmptyPageEndsTheList) {
    std::string empty = home.tmp() + "/no-codes";  // the scanner reads nothing
    std::filesystem::create_directories(empty);
    os::CameraReader::setSourceDirectory(empty);
    // Page 1 hangs, so the spinner is still turning when the scanner opens.
    server.route("GET", "/port/management/NetworkingUnits/1/", peers::Reply::stall());
    // Built by hand, as openPicker() waits for the list to come to rest and the stalled page would
    // not let it.
    picker = std::make_shared<NotificationChooseController>();
    show(picker);
    NotificationChooseView& list = *picker->chooseView();
    ASSERT_TRUE(waitFor([&] { return server.requestCount() >= 1; }));
    EXPECT_TRUE(list.header()->isRefreshing());
    openPanel(list);
    ASSERT_TRUE(t::tap(t::findByText("扫描", &list)));
    t::advance(0.6);
    ASSERT_NE(dynamic_cast<CommonZBarController*>(nav->topViewController()), nullptr);
    // The page was left while loading, so its spinner has to stop even though no answer came.
    EXPECT_FALSE(list.header()->isRefreshing());
    server.release();
    nav->popViewController(false);
    t::advance(0.5);

    // The list can be pulled again; an empty page keeps its number and ends the list.
    server.loadData(peers::demoDataDir());
    t::pullHeader(list.tableView());
    ASSERT_TRUE(waitFor([&] { return list.rows().size() == 10; }));
    ASSERT_TRUE(idle(list));
    server.route("GET", "/port/management/NetworkingUnits/2/", page(json::array()));
    clearToast();
    t::pullFooter(list.tableView());
    ASSERT_TRUE(waitFor([&] { return server.lastRequest()->path.find("/2/") != std::string::npos; }));
    ASSERT_TRUE(idle(list));
    // The empty page 2 was asked for and counts as the current page; the number does not fall back
    // to 1.
    EXPECT_EQ(list.pageNo(), 2);
    std::size_t n = server.requestCount();
    t::pullFooter(list.tableView());
    t::advance(1);
    // No request for page 3 leaves, and the page number stays where it was.
    EXPECT_EQ(server.requestCount(), n);
    EXPECT_EQ(list.pageNo(), 2);
}

}  // namespace
}  // namespace officetest
