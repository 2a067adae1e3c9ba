/*
 * Drives the list of service applications and the detail screen opened from it, with the server's
 * answers scripted by the fixture. Five sample rows are served as the list; a test either opens
 * the list and taps a row, or hands a row straight to a detail screen. Evaluations go out as JSON
 * text in the "Status" parameter, which the tests read back from the requests the server recorded.
 * Toasts and recorded requests outlive a single step, so they are cleared before a step that waits
 * for or counts new ones.
 */
#include "Common/SettleTexts.h"
#include "ui/AlertView.h"
#include "testsupport/Paths.h"
#include "office/OfficeSubmission.h"
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCRadioGroup.h"
#include "controls/CCToggleView.h"
#include "office/ApplyRecordView.h"
#include "office/OfficeFixture.h"
#include "office/RecordDetailController.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/ScrollView.h"
#include "ui/SegmentedControl.h"
#include "ui/TableView.h"

namespace officetest {
namespace {

// Builds the plain row that the samples vary: no photos and no proposed measure. The "<br>" marks
// in ProcessingRecords are what the detail turns into line breaks.
json application(const std::string& num, const std::string& type, const std::string& state) {
    return {{"Num", num},           {"ApplyType", type},      {"Title", type + "申请" + num},
            {"Applytime", "2026-12-01 09:30"}, {"Applyuser", "张伟"}, {"Applystatus", state},
            {"Faultlocation", "B座负一层"}, {"SystemType", "自动喷水灭火系统"}, {"DeviceName", "湿式报警阀"},
            {"Description", "渗水"},   {"Priority", "紧急"},     {"Time", "2026-12-05"},
            {"Contact", "张伟"},       {"Address", "滨江路88号"}, {"Telno", "13800000001"},
            {"Imageurl", ""},          {"Imageramker", ""},      {"Imagetime", ""},
            {"ProcessingRecords", "派工<br>到场<br>完成"},     {"Proposedmeasures", ""}};
}

// Each row brings out one difference: SQ1 has three photos and three remarks but two times, SQ4
// proposes a measure, and SQ5's state contains 待评价 without being equal to it. The "{{server}}"
// marks are filled in by SetUp for the served list only; a test calling this directly gets them as
// they stand.
json applications() {
    json a = application("SQ1", "维修", "待调度");
    a["Imageurl"] = "{{server}}/img/photo.jpg,{{server}}/img/plan.jpg,{{server}}/img/missing.jpg";
    a["Imageramker"] = "阀门,压力表,管道";
    a["Imagetime"] = "2026-12-01 09:00,2026-12-01 09:05";
    json b = application("SQ2", "技术指导", "待作业");
    json c = application("SQ3", "调试", "待受理");
    json d = application("SQ4", "维修", "待评价");
    d["Proposedmeasures"] = "建议停用系统";
    json e = application("SQ5", "验收", "已完成，待评价");
    return json::array({a, b, c, d, e});
}

class RecordsTest : public OfficeTest {
protected:
    void SetUp() override {
        OfficeTest::SetUp();
        json rows = applications();
        for (auto& r : rows) {
            std::string urls = r["Imageurl"];
            // Replaces the ten characters of "{{server}}" until none is left. The search starts
            // over each round, and it ends because the address put in does not contain the mark.
            for (std::size_t at; (at = urls.find("{{server}}")) != std::string::npos;)
                urls.replace(at, 10, "http://" + server.hostPort());
            r["Imageurl"] = urls;
        }
        server.route("GET", "/port/myoffice/applyHis", page(rows), {{"name", "demo"}});
        server.route("GET", "/port/myoffice/applyHisPut", peers::Reply::json({{"returnCode", "0"}}));
    }

    // Opens a detail without going through the list, so the row need not be one the server knows.
    // The row is set before the screen shows, and the half second lets the transition run.
    std::shared_ptr<RecordDetailController> openDetail(const json& record) {
        auto detail = std::make_shared<RecordDetailController>();
        detail->setDict(record);
        show(detail);
        t::advance(0.5);
        return detail;
    }
    static std::vector<std::string> nums(const json& rows) { return values(rows, "Num"); }
};

TEST_F(RecordsTest, TheStateFilterKeepsRowsContainingTheStateAndATapOpensThatRow) {
    auto& list = openList();
    EXPECT_EQ(nums(list.shownRows()), (std::vector<std::string>{"SQ1", "SQ2", "SQ3", "SQ4", "SQ5"}));
    list.comboBox()->setComboBoxSelected(4);  // 待评价
    EXPECT_EQ(nums(list.shownRows()), (std::vector<std::string>{"SQ4", "SQ5"}));
    EXPECT_EQ(list.tableView()->numberOfRowsInSection(0), 2);
    // The path counts in the filtered rows: row 1 is SQ5 here, whereas in the whole list it would
    // be SQ2.
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 1}));
    t::advance(0.5);
    auto* detail = dynamic_cast<RecordDetailController*>(nav->topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->dict().value("Num", ""), "SQ5");
    ASSERT_TRUE(t::tap(detail->backButton()));
    t::advance(0.5);

    // A reload shows the whole new list under "--全部--".
    server.clearRequests();
    t::pullHeader(list.tableView());
    // The server records the request before the list has taken in the answer, so the end of the
    // refresh is awaited as well.
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1 && !list.header()->isRefreshing(); }));
    EXPECT_EQ(list.comboBox()->getComboBoxSelectedItem(), "--全部--");
    EXPECT_EQ(nums(list.shownRows()).size(), 5u);
}

TEST_F(RecordsTest, TheDetailShowsTheRowsPhotosPanelsAndFormTheRecordCalls) {
    // One row of applications() by index, and what its detail must hold: the number of captions
    // and photos, whether the submit button exists, and whether there is a confirmation panel.
    struct Case {
        std::size_t row;
        std::size_t detailRows;
        std::size_t photos;
        bool evaluation;
        bool confirmation;
    };
    const std::vector<Case> cases = {
        {0, 9, 3, false, false},  // 维修 with three photos
        {1, 6, 0, false, false},
        {3, 9, 0, true, true},    // waiting, with a proposed shut-down
        {4, 6, 0, false, false},  // a state that only contains 待评价
    };
    json rows = applications();
    for (const auto& c : cases) {
        SCOPED_TRACE(rows[c.row]["Num"].get<std::string>());
        auto detail = openDetail(rows[c.row]);
        EXPECT_EQ(detail->centerCaptions().size(), c.detailRows);
        EXPECT_EQ(detail->photos().size(), c.photos);
        EXPECT_EQ(t::findByText("提交", detail->commentView()) != nullptr, c.evaluation);
        EXPECT_EQ(detail->toggleBBottom() != nullptr, c.confirmation);
        EXPECT_TRUE(detail->toggleCenter()->isSubViewHidden());
        EXPECT_EQ(t::textOf(detail->recordsLabel()), "派工\n到场\n完成");
        // Popped without animation, so that the next case opens its detail from the same stack.
        nav->popViewController(false);
        t::pump();
    }
}

// Addresses, remarks and times are matched by position, so a short list of times leaves a gap at
// its end and does not shift the remarks.
TEST_F(RecordsTest, ThreePhotosWithTwoTimesLeaveTheThirdTimeEmpty) {
    auto detail = openDetail(applications()[0]);
    ASSERT_EQ(detail->photos().size(), 3u);
    EXPECT_EQ(detail->photos()[0]->timeLabel()->text(), "2026-12-01 09:00");
    EXPECT_EQ(detail->photos()[1]->desLabel()->text(), "压力表");
    EXPECT_EQ(detail->photos()[2]->timeLabel()->text(), "");
    EXPECT_EQ(detail->photos()[2]->desLabel()->text(), "管道");
    EXPECT_DOUBLE_EQ(detail->photos()[1]->frame().y() - detail->photos()[0]->frame().y(), 70);
}

TEST_F(RecordsTest, OpeningTheDetailsPanelMovesTheLaterPanelsDown) {
    // Row 3 (SQ4) has the records, confirmation and evaluation sections together; on a row without
    // a confirmation, toggleBBottom() is null and could not be measured.
    auto detail = openDetail(applications()[3]);
    double records = detail->toggleBottom()->frame().y();
    double confirm = detail->toggleBBottom()->frame().y();
    double comment = detail->commentView()->frame().y();
    double opened = detail->detailView()->frame().height();
    // With a height of zero the comparisons below would hold even if nothing moved.
    ASSERT_GT(opened, 0);
    ASSERT_TRUE(t::tap(detail->toggleCenter()->toggleButton()));
    EXPECT_FALSE(detail->toggleCenter()->isSubViewHidden());
    EXPECT_DOUBLE_EQ(detail->toggleBottom()->frame().y(), records + opened);
    EXPECT_DOUBLE_EQ(detail->toggleBBottom()->frame().y(), confirm + opened);
    EXPECT_DOUBLE_EQ(detail->commentView()->frame().y(), comment + opened);
    EXPECT_DOUBLE_EQ(detail->scrollView()->contentSize().height, detail->commentView()->frame().maxY() + 10);
    ASSERT_TRUE(t::tap(detail->toggleCenter()->toggleButton()));
    EXPECT_DOUBLE_EQ(detail->commentView()->frame().y(), comment);
}

TEST_F(RecordsTest, AnUntouchedEvaluationSendsTheFirstChoicesAndTheNumberThenClosesAndReloadsTheList) {
    auto& list = openList();
    list.comboBox()->setComboBoxSelected(4);
    // Under the filter the first row is SQ4, the number expected at the end of the sent text.
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 0}));
    t::advance(0.5);
    auto* detail = dynamic_cast<RecordDetailController*>(nav->topViewController());
    ASSERT_NE(detail, nullptr);
    server.clearRequests();
    ASSERT_TRUE(t::tap(t::findByText("提交", detail->commentView())));
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    auto sent = to("/port/myoffice/applyHisPut");
    ASSERT_EQ(sent.size(), 1u);
    // Compared as text, so the order of the members matters as well as their values.
    EXPECT_EQ(sent[0].param("Status"),
              R"({"Confirm":"故障未排除","Measure":"","Efficiency":"满意","Attitude":"好","Complex":"满意",)"
              R"("Result":"完成","Remark":"","Num":"SQ4"})");
    t::advance(0.5);
    EXPECT_EQ(nav->topViewController(), screen.get());
    // The list read before the evaluation went, then the reload, which shows
    // no header, so its end is the whole list shown again.
    ASSERT_TRUE(waitFor([&] { return to("/port/myoffice/applyHis").size() == 2 && list.shownRows().size() == 5u; }))
        << list.shownRows().size() << " rows shown";
}

TEST_F(RecordsTest, AConfirmedShutDownGoesOutWithItsMeasure) {
    auto detail = openDetail(applications()[3]);
    ASSERT_TRUE(t::tap(detail->toggleBBottom()->toggleButton()));
    // Button 2 is the choice that goes out as 停用系统; the quotes in the measure typed next must come
    // out escaped.
    ASSERT_TRUE(t::tap(detail->radioGroup()->getCheckedRadioButton(2)));
    detail->cuoshiField()->setText("关闭阀门\"A\"");
    detail->descField()->setText("及时");
    detail->jieguo()->setComboBoxSelected(1);
    // Reads the text that would be sent; nothing is submitted in this test.
    EXPECT_EQ(detail->evaluationText(),
              R"({"Confirm":"停用系统","Measure":"关闭阀门\"A\"","Efficiency":"满意","Attitude":"好","Complex":"满意",)"
              R"("Result":"未完成","Remark":"及时","Num":"SQ4"})");
}

TEST_F(RecordsTest, ARefusedEvaluationKeepsTheScreenAndItsChoices) {
    struct Case {
        peers::Reply reply;
        std::string toast;
    };
    // A refusal gives the choices back; an answer that is none (or not read)
    // keeps them locked, and the next press looks on the list first (SQ6 is
    // not on it) before the evaluation goes again.
    const std::vector<Case> cases = {
        {peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "已评价"}}), "提交数据失败"},
        {peers::Reply::text("oops"), OfficeSubmission::unknownToast(true)},
        {peers::Reply::drop(), OfficeSubmission::unknownToast(false)},
    };
    auto detail = openDetail(application("SQ6", "验收", "待评价"));
    // Choice 2 is 差, not the default 好, so a form that fell back to its defaults would be noticed.
    detail->taidu()->setComboBoxSelected(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast);
        server.route("GET", "/port/myoffice/applyHisPut", c.reply);
        // Read before the tap, since the press itself can change whether the record is unsettled.
        const bool wasUnsettled = detail->submission().recordUnsettled();
        ASSERT_TRUE(t::tap(t::findByText("提交", detail->commentView())));
        // The list lacks the lost one: it goes again on the user's word.
        if (wasUnsettled) {
            settle();
            ASSERT_NE(t::visibleAlert(), nullptr);
            EXPECT_EQ(t::visibleAlert()->message(), SettleTexts::kListLacks);
            ASSERT_TRUE(t::tapAlertButton(SettleTexts::kSendAnyway));
        }
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), c.toast);
        EXPECT_EQ(nav->topViewController(), detail.get());
        EXPECT_EQ(detail->taidu()->getComboBoxSelectedItem(), "差");
        // Only the plain refusal unlocks the choice; after the other two answers it stays locked.
        EXPECT_EQ(detail->taidu()->isUserInteractionEnabled(), c.toast == "提交数据失败");
        if (c.reply.action == peers::Reply::Action::Drop) {
            // With the toast gone, the note must be on the screen by itself.
            clearToast();
            EXPECT_TRUE(t::isOnScreen(t::findByText(OfficeSubmission::kUnknownNote)));
            t::writeShot(*t::keyWindow(), "office-evaluation-unsettled", 2.0, testsupport::shotsDir());
        }
        // Without a confirmation section its two members go out empty.
        EXPECT_EQ(json::parse(server.lastRequest()->param("Status"))["Confirm"], "");
        EXPECT_EQ(json::parse(server.lastRequest()->param("Status"))["Attitude"], "差");
        // settled() accepts whatever toast is showing, so one left over could end the next case's
        // wait too early.
        clearToast();
    }
}

// The segment that reads as chosen (white, where the others lie in the grey
// tint) is the one whose page shows: after each tap, and after the screen was
// left for another and shown again.
TEST_F(RecordsTest, TheSegmentThatReadsAsChosenIsTheOneWhosePageShows) {
    openList();
    auto* seg = screen->segmentedControl();
    auto white = [](const ui::Color& c) { return c.red() > 0.95 && c.green() > 0.95 && c.blue() > 0.95; };
    // Compares the control's index, the screen's index, the attached page and the drawn pixels, so
    // that a disagreement between any two shows. An ASSERT that fails in here leaves this lambda
    // only, and the test goes on.
    auto check = [&](int expected, const char* when) {
        SCOPED_TRACE(when);
        t::pump();
        EXPECT_EQ(seg->selectedSegmentIndex(), expected);
        EXPECT_EQ(screen->shownIndex(), expected);
        ui::View* page = screen->pageView(expected);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->superview(), screen->view().get());
        EXPECT_TRUE(t::isOnScreen(page));
        // The other page may not exist yet; if it does, it must be detached, not merely covered.
        if (ui::View* other = screen->pageView(1 - expected)) EXPECT_EQ(other->superview(), nullptr);
        ASSERT_TRUE(t::isOnScreen(seg));
        auto shot = app_->window()->snapshot(1.0);
        // Converted to window coordinates to match the window's snapshot, which at scale 1.0 has
        // one pixel to a point.
        const ui::Rect r = seg->convertRectToView(seg->bounds(), nullptr);
        // Samples six points in from each half's left edge: for a control 200 wide at x = 10, that
        // is x = 16 and x = 116.
        for (int i = 0; i < 2; ++i) {
            // Beside the title, inside the segment.
            const ui::Color c = shot->pixel(static_cast<int>(r.x() + r.width() * i / 2 + 6), static_cast<int>(r.midY()));
            EXPECT_EQ(white(c), i == expected) << "segment " << i;
        }
    };
    check(1, "the records tapped");
    // A quarter and three quarters of the width are the middles of the two segments.
    t::tap(seg, {seg->frame().width() * 0.25, seg->frame().height() / 2});
    check(0, "the form tapped");
    t::tap(seg, {seg->frame().width() * 0.75, seg->frame().height() / 2});
    check(1, "the records tapped again");
    t::selectRow(screen->recordView()->tableView(), {0, 0});
    t::advance(0.6);
    // Makes sure a record really covers the screen; otherwise the pop below would not test a
    // return.
    ASSERT_NE(nav->topViewController(), screen.get());
    nav->popViewController(false);
    check(1, "back from a record");
    t::tap(seg, {seg->frame().width() * 0.25, seg->frame().height() / 2});
    // The same round trip with the form chosen, using an empty screen because the form has no row
    // to open.
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    t::pump();
    nav->popViewController(false);
    check(0, "back from another screen on the form");
}

}  // namespace
}  // namespace officetest
