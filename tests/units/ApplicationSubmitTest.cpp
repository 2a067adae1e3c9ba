// Sending a unit application and its photos, as the peer receives them.
#include "Common/AddLoadView.h"
#include "kit/CCTabBarController.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/NavigationController.h"
#include "Common/HttpNetWork.h"
#include "Model/ScreenSession.h"
#include "kit/ServerReply.h"
#include "os/FileManager.h"
#include "testsupport/ToastClear.h"
#include "units/ApplicationPhotoStore.h"
#include "ui/AlertView.h"
#include "units/ApplicationsFixture.h"

namespace unitstest {
namespace {

// The form where the menu's 辖区管理 opens it: the tab "单位申请" beside the unit list.
class AreaApplicationsTest : public ApplicationsTest {
protected:
    std::shared_ptr<CCTabBarController> tabs;
    std::vector<ui::Button*> tabButtons;

    ApplicationAddView& openFormInArea() {
        auto units = std::make_shared<ui::ViewController>();
        screen = std::make_shared<ModifyApplicationController>();
        tabs = std::make_shared<CCTabBarController>(
            std::vector<std::shared_ptr<ui::ViewController>>{units, screen},
            std::vector<std::string>{"area_networkunit_normal.jpg", "area_modifyapplication_normal.png"},
            std::vector<std::string>{"area_networkunit_selected.jpg", "area_modifyapplication_selected.png"},
            std::nullopt);
        nav->pushViewController(tabs, false);
        t::pump();
        tabButtons.clear();
        for (const auto& v : tabs->tabStrip()->subviews())
            if (auto* b = dynamic_cast<ui::Button*>(v.get())) tabButtons.push_back(b);
        EXPECT_EQ(tabButtons.size(), 2u);
        if (tabButtons.size() == 2) EXPECT_TRUE(t::tap(tabButtons[1]));
        t::advance(1.0);
        EXPECT_NE(screen->addView(), nullptr);
        EXPECT_TRUE(waitFor([&] { return form().isObtainDataSuccess(); }));
        settle();
        return form();
    }
    // 返回 on the application screen.
    bool back() {
        bool landed = t::tap(screen->backButton());
        t::advance(1.0);
        return landed;
    }
    void leave() {
        if (nav->topViewController() == tabs.get()) nav->popViewController(false);
        tabs.reset();
        screen.reset();
        t::pump();
    }
};

TEST_F(ApplicationsTest, AChangeArrivesWithEveryKeyItsUnitItsTypeIdItsPositionAndItsBuilding) {
    openForm(unitRecord());
    form().remarkField()->setText("联系人变更");
    ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");
    ASSERT_EQ(commits().size(), 1u);
    EXPECT_EQ(commits()[0].method, "POST");
    EXPECT_EQ(commits()[0].path, "/port/requestschanged/demo/AddCommit");
    json info = infoOf(commits()[0]);
    ASSERT_TRUE(info.is_object());
    std::vector<std::string> keys;
    for (const auto& [k, v] : info.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"IDcode", "Jiedao", "beizhu", "fLatitude", "fLongitude", "id", "quxian",
                                              "shequ", "siteid", "sitename", "touchno", "type", "unitaddress",
                                              "unitcontact", "unitname", "unittype"}));
    EXPECT_EQ(info["type"], "2");
    EXPECT_EQ(info["id"], "ID-9001");
    EXPECT_EQ(info["unittype"], "2");  // 重点单位, second name, second id
    EXPECT_EQ(info["fLatitude"], "30.670000");
    EXPECT_EQ(info["fLongitude"], "104.060000");
    EXPECT_EQ(info["sitename"], "A座");
    EXPECT_EQ(info["siteid"], "B01");
    EXPECT_EQ(info["IDcode"], "ZQ-UNIT-0001");
    EXPECT_EQ(info["beizhu"], "联系人变更");
    // The site plan is the body, a JPEG.
    ASSERT_EQ(peer->applications().size(), 1u);
    const std::string plan = peer->applications()[0].sitePlan;
    ASSERT_GT(plan.size(), 100u);
    EXPECT_EQ(plan.substr(0, 2), "\xFF\xD8");
    EXPECT_TRUE(uploads().empty());
    // Complete: the form is empty again, the record kept.
    EXPECT_EQ(form().nameField()->text(), "");
    EXPECT_EQ(form().sitePlanSlot(), nullptr);
    EXPECT_FALSE(form().isCommitDataSuccess());
}

// The change names its unit by the record's id as the one id rule reads it:
// trimmed, a whole number as its digits, anything else as no id.
TEST_F(ApplicationsTest, AChangeNamesItsUnitByTheRecordsIdReadAsAnId) {
    const std::vector<std::pair<json, std::string>> cases = {
        {"ID-9001", "ID-9001"}, {"\u3000 ID-9001\t", "ID-9001"}, {9001, "9001"},
        {true, ""},             {"  ", ""},                          {0, ""}};
    for (const auto& [id, expected] : cases) {
        SCOPED_TRACE(id.dump());
        json record = unitRecord();
        record["id"] = id;
        openForm(record);
        ASSERT_TRUE(submit());
        ASSERT_TRUE(sent());
        ASSERT_FALSE(commits().empty());
        EXPECT_EQ(infoOf(commits().back())["id"], expected);
        clearToast();
    }
}

TEST_F(ApplicationsTest, ANewUnitWithoutASitePlanGoesWithAnEmptyBodyAgainAfterAnEarlierApplication) {
    openForm();
    for (int round = 0; round < 2; ++round) {
        fill("锦江宾馆" + std::to_string(round));
        ASSERT_TRUE(submit());
        ASSERT_TRUE(sent());
        EXPECT_EQ(t::toastText(), "提交成功");
        clearToast();
    }
    ASSERT_EQ(commits().size(), 2u);
    for (const auto& c : commits()) {
        json info = infoOf(c);
        EXPECT_EQ(info["type"], "1");
        EXPECT_EQ(info["id"], "");
        EXPECT_EQ(info["siteid"], "");
        EXPECT_EQ(info["unittype"], "1");
        EXPECT_TRUE(c.body.empty());
    }
    EXPECT_EQ(infoOf(commits()[1])["unitname"], "锦江宾馆1");
}

TEST_F(ApplicationsTest, AwkwardTextsArriveWhole) {
    openForm();
    const std::string values[] = {"A&B=C",       "#3号楼",         "1+1 栋",       "\"滨江\"大厦's",
                                  "第一行\n第二行", "100% 达标?x=1", "锦江区/红星路\\10号"};
    for (const auto& value : values) {
        fill(value);
        form().remarkField()->setText(value);
        form().unitTag()->setText(value);
        ASSERT_TRUE(submit());
        ASSERT_TRUE(sent());
        ASSERT_EQ(t::toastText(), "提交成功") << value;
        clearToast();
    }
    auto sentApps = peer->applications();
    ASSERT_EQ(sentApps.size(), std::size(values));
    for (std::size_t i = 0; i < sentApps.size(); ++i) {
        EXPECT_EQ(sentApps[i].info["unitname"], values[i]);
        EXPECT_EQ(sentApps[i].info["beizhu"], values[i]);
        EXPECT_EQ(sentApps[i].info["IDcode"], values[i]);
    }
}

TEST_F(ApplicationsTest, PhotosFollowInTheOrderAddedTiedToTheRepliedIdWithTheirDescriptionsWhole) {
    openForm();
    fill();
    const std::vector<std::string> descriptions{"正门 & 招牌", "#2 消防通道", "\"东侧\" 1+1\n外墙"};
    for (std::size_t i = 0; i < descriptions.size(); ++i)
        ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, i, descriptions[i]));
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");
    ASSERT_EQ(peer->applications().size(), 1u);
    const auto app = peer->applications()[0];
    ASSERT_EQ(uploads().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        json info = infoOf(uploads()[i]);
        EXPECT_EQ(info["Type"], "8");
        EXPECT_EQ(info["Serverid"], app.id);
        EXPECT_EQ(info["Imagetime"], "2026-12-12 10:30:00");
    }
    ASSERT_EQ(app.photos.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(app.photos[i].description, descriptions[i]);
        EXPECT_EQ(app.photos[i].jpeg.substr(0, 2), "\xFF\xD8");
    }
    EXPECT_TRUE(form().waiArray().empty());
}

TEST_F(ApplicationsTest, ARefusedSecondPhotoStopsAndTheNextSubmitSendsOnlyThePhotosLeft) {
    openForm();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, i + 1, "照片" + std::to_string(i + 1)));
    peer->images().refuseUpload(2);
    ASSERT_TRUE(submit());
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), ApplicationAddView::photosToGoMessage(2));
    ASSERT_EQ(form().waiArray().size(), 2u);
    // The site plan went with the application: it shows, read-only, with the rest.
    ASSERT_NE(form().sitePlanSlot(), nullptr);
    EXPECT_TRUE(form().sitePlanSlot()->isLocked());
    EXPECT_TRUE(form().isCommitDataSuccess());
    clearToast();

    // The entries take no change: only the two photos left go, with the same id.
    EXPECT_FALSE(t::typeText(form().nameField(), "改过的名称"));
    ASSERT_TRUE(press("提交"));
    EXPECT_EQ(t::visibleAlert()->message(), "确定提交吗？（包含2张图片）");
    ASSERT_TRUE(t::tapAlertButton("确定"));
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_EQ(commits().size(), 1u);
    // Photo 1, photo 2 refused, then photos 2 and 3 with the same id.
    std::vector<std::string> sentDescriptions;
    for (const auto& upload : uploads()) {
        json info = infoOf(upload);
        EXPECT_EQ(info["Serverid"], peer->applications()[0].id);
        sentDescriptions.push_back(info["ImageDescription"]);
    }
    EXPECT_EQ(sentDescriptions, (std::vector<std::string>{"照片1", "照片2", "照片2", "照片3"}));
    // The peer keeps the accepted ones: photo 1, then 2 and 3 on the second try.
    std::vector<std::string> kept;
    auto apps = peer->applications();
    for (const auto& p : apps[0].photos) kept.push_back(p.description);
    EXPECT_EQ(kept, (std::vector<std::string>{"照片1", "照片2", "照片3"}));
    EXPECT_EQ(peer->applications()[0].info["unitname"], "锦江宾馆");
}

// A toast over "提交" of a form scrolled to its end makes room below the
// form while it shows. The room goes with the toast: after 提交成功 (sent
// again while the toast of the failure still shows), or 重置, the form ends
// at its last row again, with no blank past its end.
TEST_F(AreaApplicationsTest, TheRoomMadeForAToastGoesWithItAndTheFormEndsAtItsLastRowAgain) {
    openFormInArea();
    auto* scroll = form().scrollView();
    auto commitButton = [&] { return t::findByText("提交", form().scrollView()); };
    auto atEnd = [&] {
        scroll->setContentOffset({0, scroll->maximumContentOffset().y});
        t::pump();
    };
    // The offset lies within the content, and no room stays below it.
    auto withinContent = [&] {
        double y = scroll->contentOffset().y;
        double most = std::max(0.0, scroll->contentSize().height - scroll->frame().height());
        return scroll->contentInset().bottom == 0 && y >= 0 && y <= most;
    };

    // 提交成功: the second photo is refused with the form at its end; 提交 again at once.
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
    for (std::size_t i = 1; i <= 3; ++i) ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, i));
    peer->images().refuseUpload(2);
    atEnd();
    ASSERT_TRUE(t::tap(commitButton()));
    ASSERT_TRUE(t::tapAlertButton("确定"));
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), ApplicationAddView::photosToGoMessage(2));
    EXPECT_GT(scroll->contentInset().bottom, 0);  // room made: "提交" stands above the toast
    EXPECT_FALSE(testsupport::underToast(commitButton()));
    ASSERT_TRUE(t::tap(commitButton()));
    ASSERT_TRUE(t::tapAlertButton("确定"));
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_DOUBLE_EQ(scroll->contentSize().height, ApplicationAddView::kContentHeight);
    EXPECT_LE(scroll->contentOffset().y, scroll->maximumContentOffset().y);
    clearToast();
    EXPECT_TRUE(withinContent()) << scroll->contentOffset().y << " inset " << scroll->contentInset().bottom;
    // The form's last row, "提交" and "重置", ends the view: nothing blank below it.
    double end = form().remarkBlock()->convertRectToView(form().remarkBlock()->bounds(), scroll).maxY();
    EXPECT_GE(end, scroll->contentOffset().y + scroll->frame().height() - 30);
    EXPECT_FALSE(shot("units-application-after-submit").empty());

    // 重置: the application is refused with the form at its end; reset while the toast shows.
    server.route("POST", "/port/requestschanged/*/AddCommit",
                 peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "该单位已有待处理的申请"}}));
    fill();
    for (std::size_t i = 1; i <= 3; ++i) ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, i));
    atEnd();
    ASSERT_TRUE(t::tap(commitButton()));
    ASSERT_TRUE(t::tapAlertButton("确定"));
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "该单位已有待处理的申请");
    EXPECT_GT(scroll->contentInset().bottom, 0);
    ASSERT_TRUE(t::tap(t::findByText("重置", form().scrollView())));
    EXPECT_TRUE(form().waiArray().empty());
    EXPECT_LE(scroll->contentOffset().y, scroll->maximumContentOffset().y);
    clearToast();
    EXPECT_TRUE(withinContent()) << scroll->contentOffset().y << " inset " << scroll->contentInset().bottom;
}

TEST_F(ApplicationsTest, ARefusalOrAReplyWithoutIdShowsAMessageSendsNothingMoreAndKeepsTheForm) {
    struct Case {
        const char* name;
        peers::Reply reply;
        std::string toast;
        bool unsettled = false;  // no answer that could be read: the server may have filed it
    };
    const Case cases[] = {
        {"refused", peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "该单位已有待处理的申请"}}),
         "该单位已有待处理的申请"},
        {"no id", peers::Reply::json({{"returnCode", "0"}, {"returnMsg", ""}}), "提交失败"},
        {"no id, a message", peers::Reply::json({{"returnCode", "0"}, {"returnMsg", "申请编号生成失败"}}),
         "申请编号生成失败"},
        {"empty id", peers::Reply::json({{"returnCode", "0"}, {"id", ""}}), "提交失败"},
        // Ids of another kind name no application: its photos would go to no owner.
        {"an id of blanks", peers::Reply::json({{"returnCode", "0"}, {"id", "   "}}), "提交失败"},
        {"an id that is true", peers::Reply::json({{"returnCode", "0"}, {"id", true}}), "提交失败"},
        {"an id 0", peers::Reply::json({{"returnCode", "0"}, {"id", 0}}), "提交失败"},
        {"an id that is an object", peers::Reply::json({{"returnCode", "0"}, {"id", {{"v", "5"}}}}), "提交失败"},
        // JSON that is no reply envelope says no more than a page: the server
        // may have filed it. The person reads that an answer came and could
        // not be read, or that none came.
        {"JSON without returnCode", peers::Reply::json({{"id", "5"}, {"returnMsg", "成功"}}),
         ApplicationAddView::outcomeUnknown(true), true},
        {"not JSON", peers::Reply::text("<html><body>OK</body></html>", "text/html"),
         ApplicationAddView::outcomeUnknown(true), true},
        {"JSON cut short", peers::Reply::text(R"({"returnCode":"0","id":"5)", "application/json"),
         ApplicationAddView::outcomeUnknown(true), true},
        {"server error", peers::Reply::text("Internal Server Error", "text/plain", 500),
         ApplicationAddView::outcomeUnknown(true), true},
        {"dropped", peers::Reply::drop(), ApplicationAddView::outcomeUnknown(false), true},
        {"cut mid-reply", peers::Reply::cutOff(R"({"returnCode":"0","id":"5"})"), ApplicationAddView::outcomeUnknown(false),
         true},
    };
    openForm();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1));
    for (const auto& c : cases) {
        server.route("POST", "/port/requestschanged/*/AddCommit", c.reply);
        clearToast();
        server.clearRequests();
        ASSERT_TRUE(submit()) << c.name;
        ASSERT_TRUE(sent()) << c.name;
        EXPECT_EQ(t::toastText(), c.toast) << c.name;
        EXPECT_EQ(commits().size(), 1u) << c.name;
        EXPECT_TRUE(uploads().empty()) << c.name;
        EXPECT_FALSE(form().isCommitDataSuccess()) << c.name;
        EXPECT_NE(form().sitePlanSlot(), nullptr) << c.name;
        EXPECT_EQ(form().waiArray().size(), 1u) << c.name;
        EXPECT_EQ(form().nameField()->text(), "锦江宾馆") << c.name;
        EXPECT_EQ(form().outcomeUnknown(), c.unsettled) << c.name;
        EXPECT_EQ(!form().outcomeNote()->isHidden(), c.unsettled) << c.name;
    }
}

// While a request of the form is out the busy cover holds the window:
// "提交", "重置" and 返回 take no tap, and the form's own checks refuse a
// second submit all the same.
TEST_F(ApplicationsTest, ASecondSubmitWhileTheApplicationIsOnItsWayIsRefused) {
    server.route("POST", "/port/requestschanged/*/AddCommit",
                 peers::Reply::stall(peers::Reply::json({{"returnCode", "0"}, {"id", "8800"}})));
    openForm();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 0));
    ASSERT_TRUE(submit());
    ASSERT_TRUE(waitFor([&] { return commits().size() == 1; }));
    clearToast();
    ASSERT_NE(AddLoadView::sharedInstance()->superview(), nullptr);
    EXPECT_EQ(AddLoadView::sharedInstance()->message().text(), ApplicationAddView::kSendingCover);
    EXPECT_FALSE(press("提交"));
    EXPECT_FALSE(press("重置"));
    EXPECT_EQ(t::visibleAlert(), nullptr);
    form().clickAction(t::findByText("提交", form().scrollView()));
    EXPECT_EQ(t::toastText(), "正在提交，请稍候");
    EXPECT_EQ(t::visibleAlert(), nullptr);
    form().clickAction(t::findByText("重置", form().scrollView()));
    EXPECT_EQ(form().waiArray().size(), 1u);
    server.release();
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_EQ(AddLoadView::sharedInstance()->superview(), nullptr);
    EXPECT_EQ(commits().size(), 1u);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(infoOf(uploads()[0])["Serverid"], "8800");
}

// 返回 while a photo is on its way waits for its answer: the form that sent
// the draft is the one the answers come to, so a form opened again sends
// nothing more (each photo once at the server), and a new application begun
// afterwards is a draft of its own that no answer of the first one clears:
// it is on the device (what a kill leaves) and the form opened again shows it.
TEST_F(AreaApplicationsTest, LeavingWhileAPhotoIsOnItsWayWaitsForItsAnswerAndEachPhotoGoesOnce) {
    // The server takes the first photo, and holds its answer until released.
    peer->images().holdUpload(1);
    openFormInArea();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 0));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 1, "正门"));
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 2, "侧门"));
    ASSERT_TRUE(submit());
    ASSERT_TRUE(waitFor([&] { return uploads().size() == 1; }));
    settle();
    ASSERT_TRUE(form().isSending());

    // 返回, the other tab and the form's fields sit under the cover; 返回
    // pressed all the same waits.
    EXPECT_FALSE(back());
    EXPECT_FALSE(t::tap(tabButtons[0]));
    EXPECT_FALSE(t::typeText(form().nameField(), "新单位"));
    screen->clickAction(screen->backButton());
    t::advance(1.0);
    EXPECT_EQ(nav->topViewController(), tabs.get());
    EXPECT_EQ(tabs->selectedViewController(), screen.get());
    EXPECT_FALSE(shot("units-application-photo-on-its-way").empty());

    server.release();
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");
    clearToast();
    // Now 返回 leaves, and the form opened again is empty and sends nothing.
    ASSERT_TRUE(back());
    EXPECT_NE(nav->topViewController(), tabs.get());
    leave();
    openFormInArea();
    settle();
    EXPECT_FALSE(form().isSending());
    EXPECT_TRUE(form().waiArray().empty());
    EXPECT_EQ(form().nameField()->text(), "");

    auto applications = peer->applications();
    ASSERT_EQ(applications.size(), 1u);
    EXPECT_EQ(peer->commitRequests(), 1);
    EXPECT_EQ(applications[0].photoRequests, 2);
    ASSERT_EQ(applications[0].photos.size(), 2u);
    EXPECT_EQ(applications[0].photos[0].description, "正门");
    EXPECT_EQ(applications[0].photos[1].description, "侧门");
    EXPECT_EQ(uploads().size(), 2u);

    // A new application: its name typed, its site plan picked.
    ASSERT_TRUE(press(form().nameField()));
    ASSERT_TRUE(t::typeText(form().nameField(), "新开商铺"));
    screen->view()->endEditing(true);
    ASSERT_TRUE(addPhoto(ApplicationAddView::SitePlanLink, 3));
    t::advance(HttpNetWork::kImageTimeout + 1);  // long past any answer of the first
    settle();
    ApplicationPhotoStore::Note kept = ApplicationPhotoStore(ScreenSession::account(), "new").load();
    EXPECT_EQ(ServerReply::text(kept.texts, "name"), "新开商铺");
    ASSERT_TRUE(kept.sitePlan);
    EXPECT_TRUE(os::FileManager::fileExists(kept.sitePlan->path));
    EXPECT_TRUE(kept.id.empty());
    leave();
    openFormInArea();
    EXPECT_EQ(form().nameField()->text(), "新开商铺");
    ASSERT_NE(form().sitePlanSlot(), nullptr);
    EXPECT_FALSE(form().isCommitDataSuccess());
    EXPECT_EQ(peer->commitRequests(), 1);
    EXPECT_EQ(uploads().size(), 2u);
}

}  // namespace
}  // namespace unitstest
