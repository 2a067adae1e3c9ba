// Sending a unit application and its photos, as the peer receives them.
#include "Common/AddLoadView.h"
#include "ui/AlertView.h"
#include "units/ApplicationsFixture.h"

namespace unitstest {
namespace {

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

TEST_F(ApplicationsTest, ARefusalOrAReplyWithoutIdShowsAMessageSendsNothingMoreAndKeepsTheForm) {
    struct Case {
        const char* name;
        peers::Reply reply;
        const char* toast;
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
        // JSON that is no reply envelope says no more than a page: the server may have filed it.
        {"JSON without returnCode", peers::Reply::json({{"id", "5"}, {"returnMsg", "成功"}}),
         ApplicationAddView::kOutcomeUnknown, true},
        {"not JSON", peers::Reply::text("<html><body>OK</body></html>", "text/html"), ApplicationAddView::kOutcomeUnknown,
         true},
        {"dropped", peers::Reply::drop(), ApplicationAddView::kOutcomeUnknown, true},
        {"server error", peers::Reply::text("Internal Server Error", "text/plain", 500),
         ApplicationAddView::kOutcomeUnknown, true},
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

TEST_F(ApplicationsTest, ASecondSubmitWhileTheApplicationIsOnItsWayIsRefused) {
    server.route("POST", "/port/requestschanged/*/AddCommit",
                 peers::Reply::stall(peers::Reply::json({{"returnCode", "0"}, {"id", "8800"}})));
    openForm();
    fill();
    ASSERT_TRUE(addPhoto(ApplicationAddView::AppearanceLink, 0));
    ASSERT_TRUE(submit());
    ASSERT_TRUE(waitFor([&] { return commits().size() == 1; }));
    clearToast();
    ASSERT_TRUE(press("提交"));
    EXPECT_EQ(t::toastText(), "正在提交，请稍候");
    EXPECT_EQ(t::visibleAlert(), nullptr);
    ASSERT_TRUE(press("重置"));
    EXPECT_EQ(form().waiArray().size(), 1u);
    server.release();
    ASSERT_TRUE(sent());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_EQ(commits().size(), 1u);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(infoOf(uploads()[0])["Serverid"], "8800");
}

}  // namespace
}  // namespace unitstest
