// The execution of a check item: its points, the non-conformity panel, the
// record and its photos at the server, and the store.
#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "maintenance/MaintenanceFixture.h"
#include "maintenance/WorkItemUpload.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "ui/TextView.h"

#include <filesystem>

namespace maintenancetest {
namespace {

// Ω separates the points and Φ the fields of one point: its name, what to look at, then the
// choices. The first choice is the one shown at the start, so both points begin as 合格.
const char* const kTwoPoints = "外观Φ外壳无破损Φ合格Φ不合格Ω压力Φ压力表在绿区Φ合格Φ不合格";

// Opens the check screen on the order WH1 and drives it as a person would; what counts is then
// read from two sides, the requests the server recorded and the row in the store.
class CheckItemTest : public MaintenanceTest {
protected:
    std::shared_ptr<DoTaskListInfoViewController> screen;

    void SetUp() override {
        MaintenanceTest::SetUp();
        TaskDbHelper::createDB();
        // The row has to exist before the screen opens, as the tests read results back from it.
        // The single spaces are its result and handling before any work, and a run that ends in 合格
        // leaves the handling at " ".
        TaskDbHelper::insertData({"WH1", "WX0001", " ", " ", "待作业"});
    }
    DoTaskListInfoViewController& open(const std::string& content = kTwoPoints, int systemBujian = 0) {
        screen = openItem<DoTaskListInfoViewController>(partItem("WX0001", content), systemBujian);
        return *screen;
    }
    // A person's pick: another row than the one shown.
    void choose(std::size_t point, unsigned index) {
        auto& box = *screen->pointBoxes()[point];
        // Picking the row already shown is skipped, so the picks {0, 0} leave the boxes untouched
        // and the "unchanged" case really changes nothing.
        if (box.currentRow() != index) box.setComboBoxSelected(index);
    }
    bool submit() { return press(*screen, screen->scrollView(), "提交"); }
    bool photo(std::size_t index, const std::string& description = {}) {
        return addPhoto(*screen, screen->scrollView(), *screen->photoArea(), index, description);
    }
    // Makes the server accept the record and name an id in its answer, which the photo uploads may
    // then carry in their Serverid.
    void recordId(const std::string& id) {
        server.route("POST", "/jd/weihu/bujian/*/", peers::Reply::json({{"returnCode", "0"}, {"id", id}}));
    }
    // Parsing without exceptions turns a malformed body into a discarded value, so the comparison
    // fails instead of the parse throwing.
    static json body(const peers::RecordedRequest& r) { return json::parse(r.body, nullptr, false); }
    static json member(const json& body) { return body.at("Status2").at(0); }
};

// Each case opens a fresh screen, makes its picks, submits, and compares the whole record sent,
// the row stored and what the screen shows. The record and the store word the same result
// differently: 合格 is sent where 作业合格 is stored.
TEST_F(CheckItemTest, SubmissionsSendTheRecordAndKeepTheResult) {
    struct Case {
        std::string what;
        std::vector<unsigned> picks;  // per point: the choice picked (0 keeps the first)
        std::string handling;         // picked in the panel ("" : left)
        std::string note;
        json expected;  // members that differ from the unchanged record
        std::string workresult, dealmethod;
        std::string resultLabel;
    };
    // Going back to 合格 is not the same as never leaving it: the untouched record sends
    // TaskApproach 现场处理, the one picked back sends it empty, and the stored handling is " " in
    // both.
    const std::vector<Case> cases = {
        {"unchanged", {0, 0}, "", "", json::object(), "作业合格", " ", "作业结果：合格"},
        {"压力 不合格, handled on site", {0, 1}, "", "压力表损坏已更换",
         {{"TaskContent", "外观Φ合格Ω压力Φ不合格"}, {"TaskResults", "不合格"}, {"Remark", "压力表损坏已更换"}},
         "不合格", "现场处理", "作业结果：不合格"},
        {"压力 不合格, a service application", {0, 1}, "服务申请", "需更换压力表",
         {{"TaskContent", "外观Φ合格Ω压力Φ不合格"}, {"TaskResults", "不合格"}, {"TaskApproach", "服务申请"},
          {"Remark", "需更换压力表"}},
         "不合格", "服务申请", "作业结果：不合格"},
        {"压力 back to 合格", {0, 1, 0}, "", "", {{"TaskApproach", ""}}, "作业合格", " ", "作业结果：合格"},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        // The case before left this row as 已提交, so it is replaced by a new one that still waits
        // for work.
        TaskDbHelper::deleteData("WH1");
        TaskDbHelper::insertData({"WH1", "WX0001", " ", " ", "待作业"});
        open();
        ASSERT_EQ(screen->allCheckResultTitleArray(), (std::vector<std::string>{"外观", "压力"}));
        EXPECT_EQ(screen->checkResultArray(), (std::vector<std::string>{"合格", "合格"}));
        // Picks: point 1 gets the picks after the first in turn.
        for (std::size_t i = 0; i < c.picks.size(); ++i) choose(i < 2 ? i : 1, c.picks[i]);
        EXPECT_EQ(screen->resultLabel()->text(), c.resultLabel) << c.what;
        // The panel has to exist exactly when the result is 不合格; the handling box and the note
        // used below belong to that state.
        EXPECT_EQ(screen->panel() != nullptr, c.resultLabel == "作业结果：不合格") << c.what;
        // Index 1 is 服务申请; a case that leaves the box alone gets 现场处理.
        if (!c.handling.empty()) screen->handlingBox()->setComboBoxSelected(1);
        if (!c.note.empty()) screen->noteView()->setText(c.note);
        ASSERT_TRUE(submit()) << c.what;
        ASSERT_TRUE(settled()) << c.what;
        EXPECT_EQ(t::toastText(), "提交数据成功") << c.what;
        auto sent = records();
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].path, "/jd/weihu/bujian/WH1/");
        // The record of a run without changes. TaskContent keeps each point's name and chosen
        // result and drops the instruction and the other choices, so "压力Φ压力表在绿区Φ合格Φ不合格" is sent as
        // "压力Φ合格".
        json expected = {{"No", "WX0001"},         {"TaskContent", "外观Φ合格Ω压力Φ合格"},
                         {"TaskResults", "合格"},  {"Laidtime", "2026-12-12 10:30:00"},
                         {"TaskApproach", "现场处理"}, {"TaskExplain", ""},
                         {"Systemname", "通用"},  {"RequireFinishTime", ""},
                         {"TagType", ""},          {"EquipmentTag", ""},
                         {"Remark", ""},           {"EmplacedTime", ""},
                         {"EmplacedResult", ""},   {"ImageDescription", ""},
                         {"Imagetime", ""}};
        expected.update(c.expected);
        // Comparing the whole body also catches a member that is missing or was added.
        EXPECT_EQ(body(sent[0]), json({{"Status2", {expected}}})) << c.what;
        auto rows = stored();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].workresult, c.workresult) << c.what;
        EXPECT_EQ(rows[0].dealmethod, c.dealmethod) << c.what;
        EXPECT_EQ(rows[0].finishwork, "已提交") << c.what;
        EXPECT_EQ(nav->topViewController(), screen.get()) << c.what;  // the screen stays
        // The submitted screen is taken away and its toast cleared, since settled() in the next
        // case would otherwise accept the old toast.
        nav->popViewController(false);
        clearToast();
    }
}

// The parsed comparisons elsewhere ignore key order and spacing, so this test compares the raw
// bytes. The quotation marks stand in the instruction, which is not sent.
TEST_F(CheckItemTest, TheRecordIsOneCompactTextInTheKeysOrder) {
    open("外观Φ看\"引号\"Φ合格Φ不合格");
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].body,
              "{\"Status2\":[{\"No\":\"WX0001\",\"TaskContent\":\"外观Φ合格\",\"TaskResults\":\"合格\","
              "\"Laidtime\":\"2026-12-12 10:30:00\",\"TaskApproach\":\"现场处理\",\"TaskExplain\":\"\","
              "\"Systemname\":\"通用\",\"RequireFinishTime\":\"\",\"TagType\":\"\",\"EquipmentTag\":\"\","
              "\"Remark\":\"\",\"EmplacedTime\":\"\",\"EmplacedResult\":\"\",\"ImageDescription\":\"\","
              "\"Imagetime\":\"\"}]}");
}

TEST_F(CheckItemTest, PhotosFollowTheRecordInOrderUnderTheIdTheRecordNamed) {
    struct Case {
        std::string id;
        bool apply;
        std::string type, serverid;
    };
    // An id of "7" is passed over just like an empty one, while "58" goes in front of the item's
    // number as "58,WX0001". Type is "4", and becomes "1,4" in the case that picks a service
    // application.
    for (const auto& c : std::vector<Case>{{"7", false, "4", "WX0001"},
                                           {"", false, "4", "WX0001"},
                                           {"58", true, "1,4", "58,WX0001"},
                                           {"58", false, "4", "58,WX0001"}}) {
        server.clearRequests();
        recordId(c.id);
        open();
        if (c.apply) {
            // The handling box is reached through the panel, so the point must be 不合格 before the
            // box can be set.
            choose(1, 1);
            screen->handlingBox()->setComboBoxSelected(1);
        }
        ASSERT_TRUE(photo(0, "一"));
        ASSERT_TRUE(photo(1, "二"));
        ASSERT_TRUE(photo(2, "三"));
        ASSERT_TRUE(submit());
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "提交数据成功");
        auto infos = uploadInfos();
        ASSERT_EQ(infos.size(), 3u) << c.id;
        std::vector<std::string> order;
        for (const auto& info : infos) {
            order.push_back(info.value("ImageDescription", ""));
            EXPECT_EQ(info.value("Type", ""), c.type) << c.id;
            EXPECT_EQ(info.value("Serverid", ""), c.serverid) << c.id;
            EXPECT_EQ(info.value("Imagetime", ""), "2026-12-12 10:30:00");
        }
        EXPECT_EQ(order, (std::vector<std::string>{"一", "二", "三"}));
        // A photo leaves the area once it has been sent.
        EXPECT_TRUE(screen->photoArea()->slots().empty());
        // The record first, then each photo as its own body.
        auto all = server.requests();
        ASSERT_GE(all.size(), 4u);
        // Counting from the end allows for other requests before the run: the last four must be
        // the record and its three photos, so with exactly four the record is at index 0.
        EXPECT_EQ(all[all.size() - 4].path, "/jd/weihu/bujian/WH1/");
        EXPECT_GT(all.back().body.size(), 1000u);
        // The record already lists the descriptions of the photos that are still to follow, joined
        // by commas in slot order.
        EXPECT_EQ(member(body(records()[0]))["ImageDescription"], "一,二,三");
        nav->popViewController(false);
        clearToast();
    }
}

// The photos wait for the server to accept the record. After a refusal none is sent, the photo
// keeps its slot, and the toast is the general text rather than the server's returnMsg.
TEST_F(CheckItemTest, ARefusedRecordSendsNoPhotoAndLeavesTheItemOpen) {
    server.route("POST", "/jd/weihu/bujian/*/", peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "工单已关闭"}}));
    open();
    ASSERT_TRUE(photo(0, "一"));
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交数据失败");
    EXPECT_TRUE(photoUploads().empty());
    EXPECT_EQ(screen->photoArea()->slots().size(), 1u);
    // The state moves to 已提交 when the whole run has gone through, not when it starts.
    EXPECT_EQ(stored()[0].finishwork, "待作业");
    EXPECT_EQ(stored()[0].workresult, "作业合格");  // written when the run started
}

TEST_F(CheckItemTest, ARefusedSecondPhotoKeepsItAndTheThirdForTheNextRun) {
    recordId("58");
    open();
    ASSERT_TRUE(photo(0, "一"));
    ASSERT_TRUE(photo(1, "二"));
    ASSERT_TRUE(photo(2, "三"));
    // The first photo is accepted and leaves its slot, the second is refused, and the run stops
    // there without trying the third. Two slots remain, with 二 in front.
    images->refuseUpload(2);
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交数据失败");
    ASSERT_EQ(screen->photoArea()->slots().size(), 2u);
    EXPECT_EQ(screen->photoArea()->slots()[0]->desField()->text(), "二");
    EXPECT_EQ(stored()[0].finishwork, "待作业");
    // settled() waits for a toast, so the failure text must be gone before the second run.
    clearToast();

    server.clearRequests();
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交数据成功");
    auto all = server.requests();
    // One record and the two photos left over. The record is sent again and names just those two,
    // so the photo that had already arrived is not announced twice.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].path, "/jd/weihu/bujian/WH1/");
    EXPECT_EQ(member(body(all[0]))["ImageDescription"], "二,三");
    auto infos = uploadInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0]["ImageDescription"], "二");
    EXPECT_EQ(infos[1]["ImageDescription"], "三");
    EXPECT_EQ(infos[1]["Serverid"], "58,WX0001");
    EXPECT_EQ(stored()[0].finishwork, "已提交");
}

// The record joins the descriptions with commas, so a comma inside one would look like an
// additional photo. It is removed from both the record and the photo's own info: "左,右" arrives as
// "左右". Quotes, &, = and + have to survive the encoding of the upload's parameter.
TEST_F(CheckItemTest, DescriptionsArriveWholeAndACommaKeepsTheListsAligned) {
    open();
    ASSERT_TRUE(photo(0, "他说\"漏水\" & 渗=水+1"));
    ASSERT_TRUE(photo(1, "左,右"));
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    auto infos = uploadInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0]["ImageDescription"], "他说\"漏水\" & 渗=水+1");
    EXPECT_EQ(infos[1]["ImageDescription"], "左右");
    auto record = member(body(records()[0]));
    EXPECT_EQ(record["ImageDescription"], "他说\"漏水\" & 渗=水+1,左右");
    // The times are joined in the same way, one for each photo, so entry n of both lists belongs
    // to photo n.
    EXPECT_EQ(record["Imagetime"], "2026-12-12 10:30:00,2026-12-12 10:30:00");
}

TEST_F(CheckItemTest, AFourthPhotoIsRefusedUntilOneIsDeleted) {
    open();
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(photo(i));
    ASSERT_TRUE(press(*screen, screen->scrollView(), "拍照"));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(), "最多添加三张图片，请删除后再添加");
    t::tapAlertButton("确定");
    t::tap(screen->photoArea()->slots()[1]->delButton());
    EXPECT_EQ(screen->photoArea()->slots().size(), 2u);
    // The library holds four photos, so index 3 is one not used yet, and it fits because the
    // deletion freed a slot.
    EXPECT_TRUE(photo(3));
    // The check area and the buttons lie below the photos.
    EXPECT_GE(screen->checkArea()->frame().y(), screen->photoArea()->frame().maxY());
}

TEST_F(CheckItemTest, ShortCheckPointsShowEmptyFieldsAndLocationErrorsWriteOnlyWhenTurnedOn) {
    // Three points: one with a name alone, one whose fields are all empty, and one with a single
    // choice. The empty point keeps its place in the lists, which is why 压力 is at index 2.
    open("外观ΩΦΩ压力Φ看表Φ正常");
    EXPECT_EQ(screen->allCheckResultTitleArray(), (std::vector<std::string>{"外观", "", "压力"}));
    EXPECT_EQ(screen->pointBoxes()[2]->getDataArray(), std::vector<std::string>{"正常"});
    ASSERT_TRUE(press(*screen, screen->scrollView(), "位置报错"));
    EXPECT_TRUE(screen->weizhibaocuo());
    EXPECT_EQ(stored()[0].workresult, "位置报错");
    // The stored result is blanked behind the screen's back, so any write by the second tap would
    // show up in the row.
    TaskDbHelper::updateData("WX0001", "workresult", " ");
    ASSERT_TRUE(press(*screen, screen->scrollView(), "位置报错"));  // turns it off: no write
    EXPECT_FALSE(screen->weizhibaocuo());
    EXPECT_EQ(stored()[0].workresult, " ");
    EXPECT_NE(screen->panel(), nullptr);
    EXPECT_EQ(screen->field("TaskResults"), "不合格");
}

TEST_F(CheckItemTest, ASubmittedItemHasNoSubmitOrPhotoButton) {
    // The status comes from the item's own record; WX0003 has no row in the store.
    screen = openItem<DoTaskListInfoViewController>(partItem("WX0003", kTwoPoints, "已提交"));
    EXPECT_EQ(t::findByText("提交", screen->view().get()), nullptr);
    EXPECT_EQ(t::findByText("拍照", screen->view().get()), nullptr);
    auto* error = dynamic_cast<CCButton*>(t::findByText("位置报错", screen->view().get()));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->isEnabled());
}

TEST_F(CheckItemTest, ASystemItemShowsItsSystemFields) {
    json item = {{"No", "XT0001"}, {"Status", "待作业"}, {"Systemname", "火灾自动报警系统"}, {"SystemNumber", "S-01"},
                 {"GatewayAddress", "192.168.10.21"}, {"SystemAddress", "1-1"}, {"TaskContent", kTwoPoints}};
    // The 1 marks the item as a system rather than a part, which gives it its system number and
    // takes the location error button away.
    screen = openItem<DoTaskListInfoViewController>(item, 1);
    EXPECT_NE(t::findByText("系统编号:S-01", screen->view().get()), nullptr);
    EXPECT_EQ(t::findByText("位置报错", screen->view().get()), nullptr);
}

TEST_F(CheckItemTest, ThePictureWithTheNonConformityPanel) {
    open();
    ASSERT_TRUE(photo(0, "压力表"));
    choose(1, 1);
    screen->noteView()->setText("压力表指针低于绿区");
    ASSERT_NE(screen->panel(), nullptr);
    EXPECT_TRUE(t::isOnScreen(screen->handlingBox()));
    // Everything lies inside the scroll content.
    auto* submitButton = t::findByText("提交", screen->view().get());
    ASSERT_NE(submitButton, nullptr);
    // The button's frame is relative to its own parent, so it is converted to the scroll view's
    // coordinates first. Opening the panel must lengthen the content too, or the button could not
    // be scrolled to.
    EXPECT_LE(submitButton->convertRectToView(submitButton->bounds(), screen->scrollView()).maxY(),
              screen->scrollView()->contentSize().height);
    // A rough check that a real picture was written; file_size throws if there is no file at all.
    EXPECT_GT(std::filesystem::file_size(shot("maintenance-check-item")), 10000u);
    screen->scrollView()->setContentOffset({0, 200});
    t::pump();
    EXPECT_GT(std::filesystem::file_size(shot("maintenance-check-item-panel")), 10000u);
}

}  // namespace
}  // namespace maintenancetest
