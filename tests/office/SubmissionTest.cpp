/*
 * Drives the application form from filled fields to what the peer server receives, then checks the
 * toast, the recorded requests and the state the form is left in. One press sends the record first
 * and its photos after it, each upload carrying the id from the record's reply, so a failure at
 * either step leaves a different state behind. The cases cover those states, the exact payloads,
 * the checks made before sending and the screen's own behaviour around photos, segments and
 * keyboard. The request log and the last toast outlive a press, so a test that presses more than
 * once clears them where it wants to judge one press alone.
 */
#include <filesystem>
#include "office/HostileReplies.h"
#include "Model/OfficeUnsettledStore.h"
#include "Model/ScreenSession.h"
#include "office/OfficeFixture.h"
#include "ui/SegmentedControl.h"

namespace officetest {
namespace {

// Keeps upload order, so comparing the result checks both which photos went out and in what
// sequence. An info without the key shows up as "?" and fails the comparison instead of vanishing
// from it.
std::vector<std::string> descriptions(const std::vector<json>& infos) {
    std::vector<std::string> out;
    for (const auto& i : infos) out.push_back(i.value("ImageDescription", "?"));
    return out;
}

// Photos go one after another and the first refusal ends the press. 一号 is accepted and leaves the
// form, 二号 is refused and stays, 三号 is not tried. The next press has to resume with those two
// under the id already given, without creating a second record.
TEST_F(OfficeTest, ASecondPhotoRefusedLeavesTheRestForTheNextPressWithTheSameRecordId) {
    open();
    fill();
    ASSERT_TRUE(addPhoto(0, "一号"));
    ASSERT_TRUE(addPhoto(1, "二号"));
    ASSERT_TRUE(addPhoto(2, "三号"));
    images->refuseUpload(2);
    submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交失败");
    EXPECT_EQ(to("/port/myoffice/applyOnline").size(), 1u);
    // The refused upload reached the server too, so the log holds two infos although only one
    // photo was taken.
    EXPECT_EQ(descriptions(uploadInfos()), (std::vector<std::string>{"一号", "二号"}));
    ASSERT_EQ(form().photoArea()->slots().size(), 2u);
    EXPECT_EQ(form().photoArea()->slots()[0]->desField()->text(), "二号");
    EXPECT_EQ(form().photoArea()->slots()[0]->frame().y(), 0);  // moved up into the first place
    // The record itself counts as delivered; this state is what lets the second press skip
    // applyOnline.
    EXPECT_TRUE(form().submission().isCommitDataFinish());
    EXPECT_EQ(form().applyTitleField()->text(), "喷淋泄漏");

    clearToast();
    // Without this the first press's record and uploads would still be in the log, and the checks
    // below could not tell the two presses apart.
    server.clearRequests();
    submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_TRUE(to("/port/myoffice/applyOnline").empty());
    auto infos = uploadInfos();
    EXPECT_EQ(descriptions(infos), (std::vector<std::string>{"二号", "三号"}));
    for (const auto& i : infos) EXPECT_EQ(i.value("Serverid", ""), "20261204");
    // Done: an empty form that sends a new record next time.
    EXPECT_TRUE(form().photoArea()->slots().empty());
    EXPECT_EQ(form().applyTitleField()->text(), "");
    EXPECT_EQ(form().descField()->text(), "");
    EXPECT_EQ(form().timeLink()->getLinkText(), "选择时间");
    EXPECT_FALSE(form().submission().isCommitDataFinish());
}

// 重置 has to drop the id held for a half-sent application. If it survived, the photo of the second
// application would be attached to record 77.
TEST_F(OfficeTest, AResetAfterAFailedPhotoSendsANewRecordAndItsNewId) {
    // Counts the records created: the first reply gives "77", later ones " 78 ". The blanks are
    // deliberate, as the upload is expected to carry the trimmed "78".
    int records = 0;
    server.route("GET", "/port/myoffice/applyOnline", [&](const peers::RecordedRequest&) {
        return peers::Reply::json({{"returnCode", "0"}, {"id", ++records == 1 ? "77" : " 78 "}});
    });
    server.route("POST", "/port/ImageUpload", peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "图片保存失败"}}));
    open();
    fill();
    ASSERT_TRUE(addPhoto(0));
    submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交失败");
    EXPECT_EQ(form().submission().commitID(), "77");

    press("重置");
    EXPECT_TRUE(form().photoArea()->slots().empty());
    EXPECT_FALSE(form().submission().isCommitDataFinish());
    clearToast();
    images = peers::ImageRoutes::install(server);  // uploads accepted again
    fill();
    ASSERT_TRUE(addPhoto(1));
    submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_EQ(to("/port/myoffice/applyOnline").size(), 2u);
    // The log was not cleared between the presses, so the first info is the refused upload for
    // record 77 and the second the accepted one for 78.
    auto infos = uploadInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].value("Serverid", ""), "77");
    EXPECT_EQ(infos[1].value("Serverid", ""), "78");
}

TEST_F(OfficeTest, AStalledPhotoKeepsTheOverlayUntilItsAnswerAndCountsAsSentWhenItCompletes) {
    open();
    fill();
    ASSERT_TRUE(addPhoto(0));
    server.route("POST", "/port/ImageUpload", peers::Reply::stall(peers::Reply::json({{"returnCode", "0"}})));
    submit();
    // The photo goes only after the record's reply, so wait until it has reached the server. From
    // then on the overlay and the remaining slot show how an unanswered upload is treated.
    ASSERT_TRUE(waitFor([&] { return to("/port/ImageUpload").size() == 1; }));
    settle();
    EXPECT_TRUE(busy());
    EXPECT_EQ(form().photoArea()->slots().size(), 1u);
    server.release();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_TRUE(form().photoArea()->slots().empty());
}

TEST_F(OfficeTest, RecordOutcomes) {
    // Refused leaves the form filled and editable, Unknown leaves it filled but locked, Done
    // empties it and leaves it editable.
    enum Then { Refused, Unknown, Done };
    struct Case {
        const char* name;
        peers::Reply reply;
        std::string toast;
        Then then;
    };
    // Only the string "0" means accepted: the number 0 or a missing code leaves the outcome
    // unknown, even with an id beside it. The flag given to unknownToast differs between a dropped
    // connection (false) and an answer that came but could not be understood (true).
    const std::vector<Case> cases = {
        {"dropped", peers::Reply::drop(), OfficeSubmission::unknownToast(false), Unknown},
        {"refused with a message", peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "标题重复"}}), "标题重复", Refused},
        {"refused without one", peers::Reply::json({{"returnCode", "1"}}), "提交数据失败", Refused},
        {"not JSON", peers::Reply::text("<html>ok</html>", "text/html"), OfficeSubmission::unknownToast(true), Unknown},
        {"nested past the limit", hostile::nested("x"), OfficeSubmission::unknownToast(true), Unknown},
        {"a code that is the number 0", peers::Reply::json({{"returnCode", 0}, {"id", "5"}}),
         OfficeSubmission::unknownToast(true), Unknown},
        {"no code at all", peers::Reply::json({{"id", "5"}}), OfficeSubmission::unknownToast(true), Unknown},
        // Taken: without photos the id is not needed.
        {"accepted without an id", peers::Reply::json({{"returnCode", "0"}}), "提交成功", Done},
        {"an id of blanks", peers::Reply::json({{"returnCode", "0"}, {"id", "  "}}), "提交成功", Done},
        {"accepted without photos", peers::Reply::json({{"returnCode", "0"}, {"id", "5"}}), "提交成功", Done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen each time, with nothing kept: an unsettled form stays locked.
        std::filesystem::remove(OfficeUnsettledStore::notePath());
        open();
        server.route("GET", "/port/myoffice/applyOnline", c.reply);
        server.clearRequests();
        fill("标题", "描述");
        submit();
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), c.toast);
        EXPECT_TRUE(to("/port/ImageUpload").empty());
        // False for every outcome: after a failure no record is confirmed, and after a success the
        // emptied form is already set for a new one.
        EXPECT_FALSE(form().submission().isCommitDataFinish());
        EXPECT_EQ(form().submission().recordUnsettled(), c.then == Unknown);
        // A failure keeps the form as filled, locked while the server may hold it; success empties it.
        EXPECT_EQ(form().applyTitleField()->text(), c.then == Done ? "" : "标题");
        EXPECT_EQ(form().applyTitleField()->isUserInteractionEnabled(), c.then != Unknown);
        // Neighbouring rows expect the same text, such as three times 提交成功, so a toast left over
        // from one row could pass for the next row's.
        clearToast();
    }
}

// Taken ("0") without an id its photos could go with: the server holds the
// application, so it never goes again; the photo stays on the locked form.
TEST_F(OfficeTest, ARecordTakenWithoutAnIdIsHeldAndItsPhotosStay) {
    server.route("GET", "/port/myoffice/applyOnline", peers::Reply::json({{"returnCode", "0"}, {"returnMsg", ""}}));
    open();
    fill();
    ASSERT_TRUE(addPhoto(0, "一号"));
    // The log is kept across both presses, so a count of one after the second press proves that it
    // repeated the message without sending the application again.
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        submit();
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), OfficeSubmission::kNoId);
        EXPECT_EQ(t::visibleAlert(), nullptr);
        EXPECT_FALSE(form().submission().recordUnsettled());
        EXPECT_EQ(form().submission().note(), OfficeSubmission::kNoIdNote);
        EXPECT_EQ(form().photoArea()->slots().size(), 1u);
        EXPECT_FALSE(form().applyTitleField()->isUserInteractionEnabled());
        EXPECT_EQ(to("/port/myoffice/applyOnline").size(), 1u);
        EXPECT_TRUE(to("/port/ImageUpload").empty());
        clearToast();
    }
    // Nothing is kept to settle, nor a photo that could go: it is not unsettled.
    EXPECT_FALSE(OfficeUnsettledStore(ScreenSession::account(), "apply").load());
    // 重置 gives the form back for a new application.
    press("重置");
    EXPECT_EQ(form().applyTitleField()->text(), "");
    EXPECT_TRUE(form().applyTitleField()->isUserInteractionEnabled());
}

// The texts hold characters that JSON escapes (quote, backslash, line break) and characters that
// have a meaning in a URL (&, =, +, #). They must come back unchanged after both layers of
// encoding.
TEST_F(OfficeTest, WhatReachesThePeerIsTheFormsTextsWhole) {
    open();
    form().applyTitleField()->setText("A \"引\" \\ & + # 行\n尾");
    form().positionField()->setText("B座");
    form().descField()->setText("x=1&y=2+3#4");
    pickDate();
    ASSERT_TRUE(addPhoto(0, "门口 A&B+C,D"));
    submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    auto records = to("/port/myoffice/applyOnline");
    ASSERT_EQ(records.size(), 1u);
    // A bare & in the title or description would split the query and show up here as a second
    // parameter.
    EXPECT_EQ(records[0].params.size(), 1u) << records[0].target;
    EXPECT_EQ(records[0].param("Putstatusre"),
              R"({"SystemType":"火灾自动报警系统","Type":"维修","Title":"A \"引\" \\ & + # 行\n尾",)"
              R"("Faultlocation":"B座","User":"demo","Contact":"张伟","Telno":"13800000001",)"
              R"("Description":"x=1&y=2+3#4","Time":"2026-12-20","Priority":"一般","Applytime":"2026-12-12 10:30",)"
              R"("Applyuser":"张伟","ImageDescription":"","Imagetime":"","SystemName":"点型感烟探测器"})");
    auto uploads = to("/port/ImageUpload");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].params.size(), 1u) << uploads[0].target;
    // The list separator typed in a description would split the server's photo list.
    EXPECT_EQ(uploads[0].param("info"),
              R"({"ImageDescription":"门口 A&B+C，D","Imagetime":"2026-12-12 10:30","Type":"1","Serverid":"20261204"})");
    // FF D8 is the marker that opens a JPEG. A multipart body would begin with its boundary
    // instead, so this shows that the picture is sent raw and its info travels in the query.
    EXPECT_EQ(uploads[0].body.substr(0, 2), std::string("\xFF\xD8"));  // the JPEG alone
}

// The checks run in the order title, fault location, description, date, and the first gap decides
// the toast. The location is asked for only with 维修, which is why the 技术指导 row, also without one,
// gets as far as the description.
TEST_F(OfficeTest, FormChecksStopAtTheFirstMissingEntry) {
    struct Case {
        const char* type;
        const char* title;
        const char* position;
        const char* description;
        bool date;
        const char* toast;  // nullptr: sent
    };
    // One form serves all rows. The texts are set anew for each, but a date is only ever picked,
    // not taken back, so the rows that go without one stand before the row that picks it.
    const std::vector<Case> cases = {
        {"维修", "", "", "", false, "请填写申请标题"},
        {"维修", "标题", "", "", false, "请填写故障部位"},
        {"技术指导", "标题", "", "", false, "请填写申请描述"},
        {"维修", "标题", "部位", "描述", false, "请选择完成时间"},
        {"验收", "标题", "", "描述", true, nullptr},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.title + "/" + c.position + "/" + c.description);
        server.clearRequests();
        auto& types = OnlineApplyView::kApplyTypes;
        // The combo box is set by index, so the row's type must match an entry of kApplyTypes; an
        // unknown text would give an index one past the last.
        form().applyTypeCombox()->setComboBoxSelected(
            unsigned(std::find(types.begin(), types.end(), c.type) - types.begin()));
        EXPECT_EQ(form().repairBlock()->isHidden(), std::string(c.type) != "维修");
        form().applyTitleField()->setText(c.title);
        form().positionField()->setText(c.position);
        form().descField()->setText(c.description);
        if (c.date) pickDate();
        submit();
        if (c.toast) {
            EXPECT_EQ(t::toastText(), c.toast);
            // Gives a request sent by mistake the chance to arrive before the log is checked for
            // being empty.
            settle();
            EXPECT_TRUE(to("/port/myoffice/applyOnline").empty());
        } else {
            ASSERT_TRUE(settled());
            auto sent = json::parse(to("/port/myoffice/applyOnline").at(0).param("Putstatusre"));
            // Outside a repair the repair block's entries go out empty.
            EXPECT_EQ(sent["Type"], "验收");
            EXPECT_EQ(sent["SystemType"], "");
            EXPECT_EQ(sent["Faultlocation"], "");
            EXPECT_EQ(sent["SystemName"], "");
        }
        clearToast();
    }
}

// Ω separates the groups; within a group Φ separates the type from its devices and the devices
// from each other. So 报警ΦA1ΦA2 gives the type 报警 with A1 and A2, and 排烟 alone gives a type with no
// devices. A trailing Ω adds no empty group.
TEST(SystemTypes, TextGivesTypesAndTheirDevices) {
    struct Case {
        std::string text;
        std::vector<std::string> types;
        std::vector<std::vector<std::string>> devices;
    };
    const std::vector<Case> cases = {
        {"报警ΦA1ΦA2Ω排烟Ω喷淋ΦC1", {"报警", "排烟", "喷淋"}, {{"A1", "A2"}, {}, {"C1"}}},
        {"", {}, {}},
        {"报警ΦA1Ω", {"报警"}, {{"A1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> types;
        std::vector<std::vector<std::string>> devices;
        // The two outputs run in parallel: devices[i] belongs to types[i]. A type without devices
        // therefore still needs its empty list, or 喷淋's C1 would slide under 排烟.
        OnlineApplyView::parseSystemTypes(c.text, types, devices);
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(devices, c.devices);
    }
}

TEST_F(OfficeTest, ChoosingASystemTypeOffersItsDevicesAndNoneForAnEmptyGroup) {
    open();
    EXPECT_EQ(form().sysTypeCombox()->getDataArray(),
              (std::vector<std::string>{"火灾自动报警系统", "防排烟系统", "自动喷水灭火系统"}));
    EXPECT_EQ(form().equipCombox()->getComboBoxSelectedItem(), "点型感烟探测器");
    form().sysTypeCombox()->setComboBoxSelected(1);
    // The second type has no devices, so the selection has to become empty; a detector left over
    // from the first type would otherwise be sent with the wrong system.
    EXPECT_EQ(form().equipCombox()->getComboBoxSelectedItem(), "");
    form().sysTypeCombox()->setComboBoxSelected(2);
    EXPECT_EQ(form().equipCombox()->getDataArray(), (std::vector<std::string>{"湿式报警阀", "水流指示器"}));
}

TEST_F(OfficeTest, SwitchingSegmentsKeepsFieldsAndPhotos) {
    server.route("GET", "/port/myoffice/applyHis", page(json::array()));
    open();
    fill("留着", "也留着");
    ASSERT_TRUE(addPhoto(0, "照片"));
    auto* seg = screen->segmentedControl();
    // Three quarters of the width is the middle of the right-hand of two segments, a quarter the
    // middle of the left-hand one.
    ASSERT_TRUE(t::tap(seg, {seg->frame().width() * 0.75, seg->frame().height() / 2}));
    ASSERT_EQ(screen->shownIndex(), 1);
    EXPECT_FALSE(t::isOnScreen(form().applyTitleField()));
    ASSERT_TRUE(t::tap(seg, {seg->frame().width() * 0.25, seg->frame().height() / 2}));
    EXPECT_TRUE(t::isOnScreen(form().applyTitleField()));
    EXPECT_EQ(form().applyTitleField()->text(), "留着");
    EXPECT_EQ(form().descField()->text(), "也留着");
    ASSERT_EQ(form().photoArea()->slots().size(), 1u);
    EXPECT_EQ(form().photoArea()->slots()[0]->desField()->text(), "照片");
}

// The limit is checked before the choice of picture source, so no action sheet appears. Deleting
// the middle of three photos moves p2 from index 2 to index 1 and lifts the rows below by one
// slot.
TEST_F(OfficeTest, AFourthPhotoIsRefusedAndADeletedOneLeavesNoGap) {
    open();
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(addPhoto(i, "p" + std::to_string(i)));
    double rowsY = form().rowsBelowPhotos()->frame().y();
    // The rows start 5 below the last slot: with three photos that is the area's top plus three
    // pitches plus 5.
    EXPECT_DOUBLE_EQ(rowsY, form().photoArea()->frame().y() + 3 * PhotoArea::kSlotPitch + 5);
    t::tap(t::findByText("拍照", screen->view().get()));
    EXPECT_EQ(t::toastText(), "最多添加3张图片");
    EXPECT_EQ(t::visibleActionSheet(), nullptr);
    ASSERT_TRUE(t::tap(form().photoArea()->slots()[1]->delButton()));
    ASSERT_EQ(form().photoArea()->slots().size(), 2u);
    EXPECT_EQ(form().photoArea()->slots()[1]->desField()->text(), "p2");
    EXPECT_EQ(form().photoArea()->slots()[1]->frame().y(), PhotoArea::kSlotPitch);
    EXPECT_DOUBLE_EQ(form().rowsBelowPhotos()->frame().y(), rowsY - PhotoArea::kSlotPitch);
    EXPECT_EQ(form().photoArea()->slots()[0]->timeLabel()->text(), "2026-12-12 10:30");
}

}  // namespace
}  // namespace officetest

namespace officetest {
namespace {

TEST_F(OfficeTest, ACompleteSubmissionReloadsTheApplicationList) {
    server.route("GET", "/port/myoffice/applyHis", page(rows(1, "Num", "SQ")));
    openList();
    auto* seg = screen->segmentedControl();
    ASSERT_TRUE(t::tap(seg, {seg->frame().width() * 0.25, seg->frame().height() / 2}));
    // Opening the list already read it once; clearing the log keeps that read out of the count
    // below.
    server.clearRequests();
    fill();
    submit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    // The form's own read of the list before the send (one page), then the reload.
    EXPECT_TRUE(waitFor([&] { return to("/port/myoffice/applyHis").size() == 2; }));
}

// The screen rises by just as much as the field's lower edge, taken as 40 below its top, reaches
// under the keyboard's upper edge. With a view 568 high that edge lies at 568 - 216 = 352; a field
// at 400 ends at 440, so the view moves to y = -88.
TEST_F(OfficeTest, AFieldUnderTheKeyboardLiftsTheScreenUntilItsEditingEnds) {
    open();
    ui::Rect before = screen->view()->frame();
    auto* phone = form().phoneField();
    // Scrolled without animation, so that the position read next is the field's final one.
    form().scrollView()->scrollRectToVisible(phone->convertRectToView(phone->bounds(), form().scrollView()), false);
    t::pump();
    double top = phone->convertRectToView(phone->bounds(), nullptr).y();
    // A precondition of the test: for a field clear of the keyboard the expected offset below
    // would come out as zero or a downward move.
    ASSERT_GT(top + 40, before.height() - 216);  // the keyboard would cover it
    ASSERT_TRUE(t::tap(phone));
    t::advance(0.5);
    EXPECT_DOUBLE_EQ(screen->view()->frame().y(), -(top + 40 - (before.height() - 216)));
    t::pressReturn();
    t::advance(0.5);
    EXPECT_EQ(screen->view()->frame(), before);
}

}  // namespace
}  // namespace officetest
