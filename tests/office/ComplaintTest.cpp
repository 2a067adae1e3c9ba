/*
 * Drives the online complaint screens the way a user would, with taps, typed text and alert
 * buttons, against a server whose replies each test can replace. A complaint goes out in two
 * stages: the record goes to /port/complaint/Commit, then each photo is uploaded carrying the id
 * from the record's reply. Most of the form tests turn on that order, on what stays on the form
 * when a stage fails, and on what the next press sends. The other tests load the user's records,
 * filter them and open their details. Tests call open() or openList() first, because the helpers
 * reach the views through the controller held in the fixture.
 */
#include "controls/CCUITool.h"
#include "kit/CCTabBarController.h"
#include "controls/CCComboBox.h"
#include "controls/CCDatePickerView.h"
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCLabel.h"
#include "controls/CCTableView.h"
#include "controls/CCToggleView.h"
#include "controls/TextField.h"
#include "Common/SettleTexts.h"
#include "office/ComplaintDetailView.h"
#include "office/HostileReplies.h"
#include "testsupport/Paths.h"
#include "office/ComplaintRecordView.h"
#include "office/MyWorkDetailController.h"
#include "office/OfficeSubmission.h"
#include "office/OnlineComplaintController.h"
#include "office/OnlineComplaintView.h"
#include "office/PagesFixture.h"
#include "office/StatusAcceptView.h"
#include "ui/AlertView.h"
#include "ui/DatePicker.h"
#include "ui/NavigationController.h"
#include "ui/SegmentedControl.h"

#include "ui/Keyboard.h"

namespace officetest {
namespace {

// Adds the steps of the complaint screen to the shared pages fixture. The helpers that press
// buttons do not wait for the server, so a test calls settled() or settle() before it looks at the
// outcome.
class ComplaintTest : public PagesTest {
protected:
    // Set by open(), or by a test that builds its own tab group. It is null before that, and
    // form() and segment() go through it, so neither may be called earlier.
    std::shared_ptr<OnlineComplaintController> screen;

    OnlineComplaintView& open() {
        screen = std::make_shared<OnlineComplaintController>();
        show(screen);
        EXPECT_NE(screen->onlineView(), nullptr);
        return form();
    }
    // Asks the controller anew on each call, since a switch of segment can replace the form. A
    // reference kept across segment() may point to a view that is gone.
    OnlineComplaintView& form() { return *screen->onlineView(); }
    void segment(int index) {
        auto* seg = screen->segmentedControl();
        // Taps the middle of the left or right half: on a control 200 wide, index 0 is hit at x =
        // 50 and index 1 at x = 150.
        t::tap(seg, {seg->frame().width() * (index == 0 ? 0.25 : 0.75), seg->frame().height() / 2});
        t::pump();
    }
    ComplaintRecordView& openList() {
        // Builds a new screen each time, so a test that already has one open switches with
        // segment(1) instead, or it would lose its form.
        open();
        segment(1);
        EXPECT_NE(screen->recordView(), nullptr);
        auto& list = *screen->recordView();
        // Loaded: the footer is gone (every record came) or idle again (a failure).
        EXPECT_TRUE(waitFor([&] {
            return !list.tableView()->tableFooterView() || list.tableView()->ccState() == CCTableView::Idle;
        }));
        return list;
    }
    // Goes through the picker as a user does: the link opens it, the date is set, and its button
    // takes the date over. The day chosen here is the "FinishTime" expected in the sent record.
    void pickDate() {
        t::tap(form().setTimeLabel());
        form().datePickerView()->datePicker()->setDate(*os::DateFormat::parse("2026-12-20", "yyyy-MM-dd"));
        t::tap(form().datePickerView()->setButton());
    }
    // Fills what the checks ask for except the phone, which a newly opened form already holds.
    // Only the title can vary; the tests that compare whole records or titles rely on the other
    // fixed texts.
    void fill(const std::string& title = "维保人员未到场") {
        form().titleField()->setText(title);
        form().objectField()->setText("维保单位");
        form().probField()->setText("巡检缺席");
        form().remarkField()->setText("催促两次");
        pickDate();
    }
    bool addPhoto(std::size_t index, const std::string& description = {}) {
        return PagesTest::addPhoto(form().scrollView(), *form().photoArea(), index, description);
    }
    // "提交", then "确定" on the confirmation.
    bool submit() {
        // Pressing the button is only half of it: nothing is sent until the confirmation is
        // answered. False means a button could not be pressed, and a true result says nothing
        // about the server's answer.
        if (!press("提交", form().scrollView())) return false;
        return t::tapAlertButton("确定");
    }
    // The decoded "info" of each record request.
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        // Counts from the start of the test or from the last server.clearRequests(), so a test
        // that clears in between sees only the later presses.
        for (const auto& r : to("/port/complaint/Commit")) out.push_back(r.param("info"));
        return out;
    }
};

TEST_F(ComplaintTest, ReturnOrATouchOutsideTheFieldsPutsTheKeyboardAway) {
    open();
    auto& keyboard = ui::Keyboard::shared();
    ASSERT_TRUE(t::typeText(form().titleField(), "消防通道"));
    ASSERT_TRUE(keyboard.isVisible());
    // The first way out is the return key, the second a tap on a caption, which is no field. Each
    // starts from a visible keyboard, so that the hidden state afterwards is the result of that
    // step.
    t::pressReturn();
    EXPECT_FALSE(keyboard.isVisible());
    ASSERT_TRUE(t::typeText(form().objectField(), "物业"));
    ASSERT_TRUE(keyboard.isVisible());
    ui::View* caption = t::findByText("投诉标题：", form().scrollView());
    ASSERT_NE(caption, nullptr);
    t::tap(caption);
    EXPECT_FALSE(keyboard.isVisible());
    EXPECT_FALSE(form().objectField()->isEditing());
    EXPECT_EQ(form().objectField()->text(), "物业");
}

TEST_F(ComplaintTest, TheChecksStopAtTheFirstMissingFieldWithoutAConfirmation) {
    open();
    // Each row leaves out exactly one thing and fills the rest, so the toast can only come from
    // the check of that field. The last row, for example, has everything but the phone.
    struct Case {
        const char *title, *object, *problem;
        bool date;
        const char *phone, *toast;
    } cases[] = {
        {"", "对象", "问题", true, "1380", "投诉标题不能为空"},
        {"标题", "", "问题", true, "1380", "投诉对象不能为空"},
        {"标题", "对象", "", true, "1380", "投诉问题不能为空"},
        {"标题", "对象", "问题", false, "1380", "请设置完成时间"},
        {"标题", "对象", "问题", true, "", "联系电话不能为空"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast);
        // Without the reset the date picked in an earlier row would still be there, and the row
        // without a date would pass the check it is meant to fail.
        form().reset();
        form().titleField()->setText(c.title);
        form().objectField()->setText(c.object);
        form().probField()->setText(c.problem);
        if (c.date) pickDate();
        // Set even when empty, because reset() puts a phone number in the field and the last row
        // needs it blank.
        form().phoneField()->setText(c.phone);
        clearToast();
        ASSERT_TRUE(press("提交", form().scrollView()));
        EXPECT_EQ(t::toastText(), c.toast);
        // A failed check must end at its toast. An alert here would mean the confirmation was
        // offered for an incomplete complaint.
        EXPECT_EQ(t::visibleAlert(), nullptr);
    }
    EXPECT_TRUE(to("/port/complaint/Commit").empty());
}

TEST_F(ComplaintTest, TheConfirmationCountsThePhotosAndItsCancelSendsNothing) {
    open();
    fill();
    ASSERT_TRUE(press("提交", form().scrollView()));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->title(), "温馨提示");
    EXPECT_EQ(t::visibleAlert()->message(), "确定提交（包含0张图片）？");
    // Cancelling leaves the form as it was, so the photos added next join the same complaint and
    // the count goes from 0 to 2.
    ASSERT_TRUE(t::tapAlertButton("取消"));
    ASSERT_TRUE(addPhoto(0));
    ASSERT_TRUE(addPhoto(1));
    ASSERT_TRUE(press("提交", form().scrollView()));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(), "确定提交（包含2张图片）？");
    ASSERT_TRUE(t::tapAlertButton("取消"));
    // Gives a request started in spite of the cancel the time to arrive. Checked at once, the
    // empty list would prove little.
    settle();
    EXPECT_TRUE(to("/port/complaint/Commit").empty());
    EXPECT_FALSE(busy());
}

TEST_F(ComplaintTest, TheRecordArrivesWholeAndItsPhotoCarriesTheIdWithItsBlank) {
    open();
    // The quotes test the JSON escaping; & + and = would split or change the request parameter if
    // they were not encoded.
    fill("门\"禁\"&报警+联动=失效");
    ASSERT_TRUE(addPhoto(0, "签到Φ表"));
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    ASSERT_EQ(records().size(), 1u);
    // Compared as text, not as parsed JSON, so the order of the keys and the escaping count too.
    // "Imagetime" and "ImageDescription" are empty although a photo is attached: those values
    // travel with the photo's own upload.
    EXPECT_EQ(records()[0],
              R"({"Problem":"巡检缺席","Time":"2026-12-12 10:30","Imagetime":"","Type":"服务投诉","Contact":"demo",)"
              R"("Remarks":"催促两次","ComplaintClass":"维保单位","ImageDescription":"","Telno":"13800000001",)"
              R"("Title":"门\"禁\"&报警+联动=失效","FinishTime":"2026-12-20","ReceivingUnit":"成都市消防监督中心"})");
    EXPECT_TRUE(json::accept(records()[0]));
    auto infos = uploadInfos();
    // The description was entered as "签到Φ表" and arrives as "签到表". The id keeps its inner blank, "C
    // 77", since the server must find the record by exactly that text.
    ASSERT_EQ(infos.size(), 1u);
    // The separator of the server's photo lists cannot come from a description.
    EXPECT_EQ(infos[0], json({{"ImageDescription", "签到表"}, {"Imagetime", "2026-12-12 10:30"}, {"Type", "2"},
                              {"Serverid", "C 77"}}));
    // Done: an empty form that sends a new record next time.
    EXPECT_TRUE(form().photoArea()->slots().empty());
    EXPECT_EQ(form().titleField()->text(), "");
    EXPECT_EQ(form().setTimeLabel()->getLinkText(), "设置日期");
    EXPECT_FALSE(form().isCommitDataFinish());
}

TEST_F(ComplaintTest, ARefusedSecondPhotoStaysAndTheNextPressSendsOnlyIt) {
    open();
    fill();
    ASSERT_TRUE(addPhoto(0, "一号"));
    ASSERT_TRUE(addPhoto(1, "二号"));
    // The first upload succeeds and the second is refused, so the complaint ends half sent: the
    // record and "一号" are with the server, "二号" is not.
    images->refuseUpload(2);
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交失败");
    ASSERT_EQ(form().photoArea()->slots().size(), 1u);
    EXPECT_EQ(form().photoArea()->slots()[0]->desField()->text(), "二号");
    // The remaining photo moves up to the top of the area, into the place of the one that was
    // sent.
    EXPECT_EQ(form().photoArea()->slots()[0]->frame().y(), 0);
    // Marks that the record itself has been taken and only photos are left. This is what keeps the
    // next press from sending the complaint a second time.
    EXPECT_TRUE(form().isCommitDataFinish());
    EXPECT_EQ(form().titleField()->text(), "维保人员未到场");

    clearToast();
    // Forgets the first press, so the checks below count only what the second one sends: no
    // record, one photo, and the id the first reply gave.
    server.clearRequests();
    ASSERT_TRUE(press("提交", form().scrollView()));
    EXPECT_EQ(t::visibleAlert()->message(), "确定提交（包含1张图片）？");
    ASSERT_TRUE(t::tapAlertButton("确定"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_TRUE(records().empty());
    auto infos = uploadInfos();
    EXPECT_EQ(field(infos, "ImageDescription"), (std::vector<std::string>{"二号"}));
    EXPECT_EQ(field(infos, "Serverid"), (std::vector<std::string>{"C 77"}));
}

// A refusal gives the form back; any other answer that is not a taking with
// an id leaves the complaint unsettled and the form locked; the next press
// looks for it on the user's list (empty here) and sends it again, as it went.
TEST_F(ComplaintTest, AFailedRecordKeepsTheFormAndSendsNoPhoto) {
    // The order of the rows matters, as each one starts from the form the last one left. A refusal
    // leaves it open and filled, an unreadable or lost answer leaves it locked and unsettled, and
    // a reply without a usable id leaves it held until the reset at the end of the loop.
    struct Case {
        const char* what;
        peers::Reply reply;
    } cases[] = {
        {"refused", peers::Reply::json({{"returnCode", "1"}, {"returnMsg", "标题重复"}})},
        {"not JSON", peers::Reply::text("<html>busy</html>", "text/html")},
        {"dropped", peers::Reply::drop()},
        {"nested past the limit", hostile::nested("x")},
        {"accepted without an id", peers::Reply::json({{"returnCode", "0"}})},
        {"an id that is an object", peers::Reply::json({{"returnCode", "0"}, {"id", {{"C", 78}}}})},
        // Ids that name no record: blank after Unicode white space, or no text nor whole number above 0.
        {"an id of spaces", peers::Reply::json({{"returnCode", "0"}, {"id", "   "}})},
        {"an id of a tab", peers::Reply::json({{"returnCode", "0"}, {"id", "\t"}})},
        {"an id of line breaks", peers::Reply::json({{"returnCode", "0"}, {"id", "\r\n\u2028"}})},
        {"an id of a full-width space", peers::Reply::json({{"returnCode", "0"}, {"id", "\u3000"}})},
        {"an id of a no-break space", peers::Reply::json({{"returnCode", "0"}, {"id", "\u00a0 "}})},
        {"an id of <null>", peers::Reply::json({{"returnCode", "0"}, {"id", "<null>"}})},
        {"an id that is true", peers::Reply::text(R"({"returnCode":"0","id":true})", "application/json")},
        {"an id that is -0", peers::Reply::text(R"({"returnCode":"0","id":-0})", "application/json")},
        {"an id that is 0", peers::Reply::text(R"({"returnCode":"0","id":0})", "application/json")},
        {"an id that is a fraction", peers::Reply::text(R"({"returnCode":"0","id":7.5})", "application/json")},
        // Texts that spell zero, null or undefined, or hold only format characters, name no record either.
        {"an id of \"0\"", peers::Reply::json({{"returnCode", "0"}, {"id", "0"}})},
        {"an id of \"-0\"", peers::Reply::json({{"returnCode", "0"}, {"id", "-0"}})},
        {"an id of \"null\"", peers::Reply::json({{"returnCode", "0"}, {"id", "null"}})},
        {"an id of \"undefined\"", peers::Reply::json({{"returnCode", "0"}, {"id", "undefined"}})},
        {"an id of a zero-width space", peers::Reply::json({{"returnCode", "0"}, {"id", "\u200b"}})},
        {"an id of a byte-order mark", peers::Reply::json({{"returnCode", "0"}, {"id", "\ufeff"}})},
        {"an id of 0 in format characters", peers::Reply::json({{"returnCode", "0"}, {"id", "\ufeff 0\u200b"}})},
        {"an id given twice", peers::Reply::text(R"({"returnCode":"0","id":"C 78","id":"0"})", "application/json")},
    };
    // An empty list for the user, so the search for an unsettled complaint finds nothing and the
    // question whether to send it again must follow.
    server.route("GET", "/port/complaint/*/Record/", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", json::array()}}));
    open();
    fill();
    ASSERT_TRUE(addPhoto(0));
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.route("GET", "/port/complaint/Commit", c.reply);
        clearToast();
        // Read before the press, because the press itself can change the state. "dropped" starts
        // unsettled since "not JSON" came before it, while "not JSON" follows a refusal and starts
        // settled.
        const bool wasUnsettled = form().submission().recordUnsettled();
        ASSERT_TRUE(submit());
        // After a lost answer the list (empty) lacks it: it goes again only on the user's word.
        if (wasUnsettled) {
            settle();
            ASSERT_NE(t::visibleAlert(), nullptr);
            // What the list lacks, then the photo 视为已送达 would give up.
            const std::string asked = t::visibleAlert()->message(), lacks = SettleTexts::kListLacks;
            EXPECT_EQ(asked.substr(0, lacks.size()), lacks);
            EXPECT_NE(asked.find("1张图片将不再上传"), std::string::npos) << asked;
            ASSERT_TRUE(t::tapAlertButton(SettleTexts::kSendAnyway));
        }
        ASSERT_TRUE(settled());
        const std::string what = c.what;
        const bool refused = what == "refused";
        // Two "id"s make no reply that can be read.
        const bool unknown = what == "not JSON" || what == "dropped" || what == "nested past the limit" ||
                             what == "an id given twice";
        // The text for an unknown outcome depends on whether an answer came at all: the argument
        // is false for "dropped" and true for the replies that came but could not be read.
        EXPECT_EQ(t::toastText(), refused   ? std::string("提交数据失败")
                                  : unknown ? OfficeSubmission::unknownToast(what != "dropped")
                                            : std::string(OfficeSubmission::kNoId));
        EXPECT_EQ(form().submission().recordUnsettled(), unknown);
        // Only a refusal lets the user edit again. With an unknown outcome a changed form would no
        // longer match the complaint that may already be on the server.
        EXPECT_EQ(form().titleField()->isUserInteractionEnabled(), refused);
        // Taken without an id a photo could go with: held, never sent again.
        EXPECT_EQ(form().isCommitDataFinish(), !refused && !unknown);
        EXPECT_EQ(form().photoArea()->slots().size(), 1u);
        EXPECT_EQ(form().titleField()->text(), "维保人员未到场");
        if (what == "dropped") {
            clearToast();
            auto* note = t::findByText(OfficeSubmission::kUnknownNote);
            ASSERT_NE(note, nullptr);
            EXPECT_TRUE(t::isOnScreen(note));
            t::writeShot(*t::keyWindow(), "office-complaint-unsettled", 2.0, testsupport::shotsDir());
        }
        // One record a press.
        ASSERT_EQ(records().size(), ++sent);
        if (!refused && !unknown) {
            // A new complaint on the form given back.
            ASSERT_TRUE(press("重置", form().scrollView()));
            fill();
            ASSERT_TRUE(addPhoto(0));
        }
    }
    // Holds for all rows together: no photo may leave before there is an id to send it with, not
    // even where the record was taken.
    EXPECT_TRUE(to("/port/ImageUpload").empty());
}

// Once its "outcome unknown" note went, the form is back at its top: the
// header and "拍照" are whole in sight for the next complaint (on a short
// screen, where the note made the form scroll).
TEST_F(ComplaintTest, TheFormScrollsBackOnceItsNoteWent) {
    open();
    ui::ScrollView& scroll = *form().scrollView();
    ui::Rect f = scroll.frame();
    // Cuts the visible height to 380 so that the note does not fit and the form has to scroll to
    // show it. On a taller form there might be nothing to scroll back from.
    scroll.setFrame(ui::Rect(f.x(), f.y(), f.width(), 380));
    fill("滚动回到顶部");
    server.route("GET", "/port/complaint/Commit", peers::Reply::drop());
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    ASSERT_TRUE(form().submission().recordUnsettled());
    EXPECT_GT(scroll.contentOffset().y, scroll.minimumContentOffset().y);  // the note in sight
    clearToast();
    // The second press gets a proper id, but first the user's list is searched. It holds no
    // complaint with this title, hence the wait for the question before the record goes again.
    server.route("GET", "/port/complaint/Commit", peers::Reply::json({{"returnCode", "0"}, {"id", "C 9"}}));
    ASSERT_TRUE(submit());
    ASSERT_TRUE(waitFor([] { return t::visibleAlert() != nullptr; }));
    ASSERT_TRUE(t::tapAlertButton(SettleTexts::kSendAnyway));
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_FALSE(form().submission().locked());
    EXPECT_EQ(scroll.contentOffset().y, scroll.minimumContentOffset().y);
    ui::View* photo = t::findByText("拍照", &scroll);
    ASSERT_NE(photo, nullptr);
    // Measured in the scroll view's own coordinates: the top of "拍照" must not lie above the top of
    // the visible part.
    EXPECT_GE(photo->convertRectToView(photo->bounds(), &scroll).y(), scroll.bounds().y());
}

// Opened again locked, in its tab group as the app shows it, the form is at
// its top; its outcome-unknown note lies whole inside the content, so that
// scrolled to its end its last line is above the tab bar.
TEST_F(ComplaintTest, AFormOpenedLockedIsAtItsTopAndItsNoteEndsAboveTheTabBar) {
    std::shared_ptr<CCTabBarController> tabs;
    // Builds a new controller and tab group on each call, so the second opening shares no view
    // with the first and shows only what was kept elsewhere.
    auto openInTabs = [&] {
        screen = std::make_shared<OnlineComplaintController>();
        tabs = std::make_shared<CCTabBarController>(std::vector<std::shared_ptr<ui::ViewController>>{screen},
                                                    std::vector<std::string>{"tab_1.jpg"},
                                                    std::vector<std::string>{"tab_2.jpg"}, std::nullopt);
        show(tabs);
        t::advance(0.5);
    };
    openInTabs();
    fill("打开时在顶部");
    // A lost answer is the simplest way to a locked form, since nobody can tell whether the record
    // arrived.
    server.route("GET", "/port/complaint/Commit", peers::Reply::drop());
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    ASSERT_TRUE(form().submission().recordUnsettled());
    clearToast();
    nav->popViewController(false);
    // Both pointers have to go, because the tab group was built around the screen. After this the
    // fixture holds no part of the old form.
    screen.reset();
    tabs.reset();
    t::pump();

    openInTabs();
    // The new controller knows of the unsettled complaint although the old one was let go, so that
    // state outlives the screen.
    ASSERT_TRUE(form().submission().recordUnsettled());
    ui::ScrollView& scroll = *form().scrollView();
    EXPECT_EQ(scroll.contentOffset().y, scroll.minimumContentOffset().y);
    ui::View* note = t::findByText(OfficeSubmission::kUnknownNote, &scroll);
    ASSERT_NE(note, nullptr);
    // The end of the note has to be part of the content. Below it, no amount of scrolling would
    // bring the last line into view.
    EXPECT_LE(note->convertRectToView(note->bounds(), &scroll).maxY(), scroll.contentSize().height);
    scroll.setContentOffset(scroll.maximumContentOffset(), false);
    t::pump();
    ui::ImageView* strip = tabs->tabStrip();
    // The note and the tab strip sit in different parent views, so both are converted to the same
    // coordinates before their edges are compared.
    EXPECT_LE(note->convertRectToView(note->bounds(), nullptr).maxY(), strip->convertRectToView(strip->bounds(), nullptr).y());
}

TEST_F(ComplaintTest, AnIdIsTrimmedOfUnicodeWhiteSpaceAndAWholeNumberIsItsDecimalText) {
    // The white space and format characters around an id are dropped, but the blank inside "C 77"
    // stays. The number 78 is uploaded as the text "78".
    struct Case {
        const char* what;
        peers::Reply reply;
        const char* serverid;
    } cases[] = {
        {"a text in white space", peers::Reply::json({{"returnCode", "0"}, {"id", "\u3000\u00a0C 77\t\n"}}), "C 77"},
        {"a whole number", peers::Reply::text(R"({"returnCode":"0","id":78})", "application/json"), "78"},
        {"a text in format characters", peers::Reply::json({{"returnCode", "0"}, {"id", "\ufeff\u200bC 79\u200e"}}), "C 79"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.route("GET", "/port/complaint/Commit", c.reply);
        // Clears the photo of the row before, so that the single upload expected below belongs to
        // this row. The form needs no reset, because a successful send empties it.
        server.clearRequests();
        clearToast();
        fill();
        ASSERT_TRUE(addPhoto(0));
        ASSERT_TRUE(submit());
        ASSERT_TRUE(settled());
        EXPECT_EQ(t::toastText(), "提交成功");
        ASSERT_EQ(uploadInfos().size(), 1u);
        EXPECT_EQ(uploadInfos()[0].value("Serverid", ""), c.serverid);
    }
}

TEST_F(ComplaintTest, ResetFillsTheRecordPhoneInPlaceOfTheLoginPhone) {
    open();
    EXPECT_EQ(form().phoneField()->text(), "13800000001");
    EXPECT_EQ(form().recvUnitLabel()->text(), "成都市消防监督中心");
    EXPECT_EQ(form().complaintLabel()->text(), "张伟");
    fill();
    // Moves the type away from its first choice, so that finding "服务投诉" after the reset shows the
    // box was set back and not merely left alone.
    form().typeBox()->setComboBoxSelected(1);
    ASSERT_TRUE(addPhoto(0));
    ASSERT_TRUE(press("重置", form().scrollView()));
    // The form opened with 13800000001, and the reset puts 13900000009 in its place. The two
    // numbers tell a reset form from a newly made one.
    EXPECT_EQ(form().phoneField()->text(), "13900000009");
    EXPECT_EQ(form().typeBox()->getComboBoxSelectedItem(), "服务投诉");
    for (auto* f : {form().titleField(), form().objectField(), form().probField(), form().remarkField()})
        EXPECT_EQ(f->text(), "");
    EXPECT_TRUE(form().photoArea()->slots().empty());
    EXPECT_EQ(form().setTimeLabel()->getLinkText(), "设置日期");
}

TEST_F(ComplaintTest, ASwitchGivesAnEmptyFormButKeepsOneWhosePhotosArePending) {
    open();
    fill();
    segment(1);
    segment(0);
    EXPECT_EQ(form().titleField()->text(), "");
    // The login phone shows that the switch made a new form; a mere reset would have left the
    // other number here.
    EXPECT_EQ(form().phoneField()->text(), "13800000001");

    fill();
    ASSERT_TRUE(addPhoto(0, "一号"));
    ASSERT_TRUE(addPhoto(1, "二号"));
    // Refusing the first upload stops the sending there: "二号" is not tried in this press, and both
    // photos stay on the form.
    images->refuseUpload(1);
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    ASSERT_EQ(t::toastText(), "提交失败");
    // Held weakly so that the test itself does not keep the form alive; the check for its release
    // at the end depends on that.
    std::weak_ptr<ui::View> pending = form().shared_from_this();
    segment(1);
    segment(0);
    // If the old form had been released, lock() would give null and the comparison would fail,
    // even if a new form happened to lie at the same address.
    EXPECT_EQ(&form(), pending.lock().get());
    EXPECT_EQ(form().photoArea()->slots().size(), 2u);
    clearToast();
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_EQ(records().size(), 1u);
    // "一号" appears twice, once refused and once sent again, followed by "二号". The record count
    // above stays at one because the retry covers photos only.
    EXPECT_EQ(field(uploadInfos(), "ImageDescription"), (std::vector<std::string>{"一号", "一号", "二号"}));
    // Sent: the next switch makes a new form again.
    segment(1);
    segment(0);
    EXPECT_TRUE(pending.expired());
    EXPECT_EQ(form().photoArea()->slots().size(), 0u);
}

// --- records and detail ---

TEST_F(ComplaintTest, TheTypesComeInFirstSeenOrderAndTheQueryFiltersOnTheDevice) {
    auto& list = openList();
    ASSERT_EQ(list.allRows().size(), 3u);
    EXPECT_EQ(list.typeBox()->getDataArray(),
              (std::vector<std::string>{"--全部类型--", "服务投诉", "消防安全违法投诉"}));
    EXPECT_EQ(list.tableView()->footerView()->superview(), nullptr);  // one reply holds every record
    // Unfolds the query panel first, since the type and status boxes and the "查询" button are used
    // from here on.
    t::tap(list.toggleView()->toggleButton());
    t::pump();
    // The numbers are positions in the two boxes, with 0 for no filter, and both filters must
    // match. Type 2 alone gives TS1125 and status 2 alone gives TS1110, so the pair 2/2 gives
    // nothing.
    struct Case {
        unsigned type, status;
        std::vector<std::string> nums;
    } cases[] = {
        {0, 0, {"TS1201", "TS1125", "TS1110"}},
        {1, 0, {"TS1201", "TS1110"}},
        {2, 0, {"TS1125"}},
        {0, 2, {"TS1110"}},
        {1, 1, {"TS1201"}},
        {2, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.status));
        list.typeBox()->setComboBoxSelected(c.type);
        list.statusBox()->setComboBoxSelected(c.status);
        // The choice takes effect only with "查询". All three rows are still shown here because the
        // row before ended with an unfiltered query.
        EXPECT_EQ(list.shownRows().size(), 3u) << "a choice alone changes nothing";
        ASSERT_TRUE(press("查询", &list));
        EXPECT_EQ(values(list.shownRows(), "Num"), c.nums);
        EXPECT_EQ(list.tableView()->numberOfRowsInSection(0), int(c.nums.size()));
        // Back to all for the next case.
        list.typeBox()->setComboBoxSelected(0);
        list.statusBox()->setComboBoxSelected(0);
        ASSERT_TRUE(press("查询", &list));
    }
}

TEST_F(ComplaintTest, TheDetailShowsTheSectionsOfItsState) {
    // The demo's records, the first one's time list one short of its photos.
    json rows = demoListRows(server, "office-complaints.json", "/port/complaint/*/Record/");
    ASSERT_FALSE(rows.empty());
    // Φ separates the entries, so this record has two times for its three photos. The times are
    // matched to the photos by position, which leaves the third one blank.
    rows[0]["ImageTime"] = "2026-12-01 09:10Φ2026-12-01 09:12";
    server.route("GET", "/port/complaint/*/Record/", peers::Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"returnStatus", rows}}));
    auto& list = openList();
    struct Case {
        const char* status;
        std::size_t photos, visits;
        bool result;
    } cases[] = {
        {"待受理", 3, 0, false},
        {"受理中", 1, 2, false},
        {"已受理", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        int row = -1;
        for (std::size_t i = 0; i < list.shownRows().size(); ++i)
            if (list.shownRows()[i].value("Complaintsstatus", "") == c.status) row = int(i);
        // Stops the test if the demo data has no record in this state; the row index -1 must not
        // reach the table.
        ASSERT_GE(row, 0);
        ASSERT_TRUE(t::selectRow(list.tableView(), {0, row}));
        // Lets the move to the detail screen finish before the top controller is looked at.
        t::advance(0.5);
        auto* detail = dynamic_cast<MyWorkDetailController*>(nav->topViewController());
        ASSERT_NE(detail, nullptr);
        auto* view = detail->complaintView();
        ASSERT_NE(view, nullptr);
        EXPECT_NE(t::findByText("投诉记录详情"), nullptr);
        EXPECT_NE(t::findByText(list.shownRows()[row].value("Title", ""), view), nullptr);
        EXPECT_NE(t::findByText("受理状态：", view), nullptr);
        EXPECT_EQ(view->photos().size(), c.photos);
        EXPECT_EQ(view->visits().size(), c.visits);
        EXPECT_EQ(view->visitBar() != nullptr, c.visits > 0);
        for (std::size_t v = 0; v < view->visits().size(); ++v) {
            EXPECT_EQ(view->visits()[v]->frame().height(), 40);
            // The visits are stacked right under their bar, each 40 high: the first starts at the
            // bar's lower edge, the second 40 below that.
            EXPECT_EQ(view->visits()[v]->frame().y(), view->visitBar()->frame().maxY() + 40.0 * double(v));
        }
        // A negative resultTop() stands for no result section, so the sign alone tells whether the
        // complaint has been accepted.
        EXPECT_EQ(view->resultTop() >= 0, c.result);
        EXPECT_EQ(t::findByText("受  理  人：", view) != nullptr, c.result);
        EXPECT_EQ(t::findByText("受理说明：", view) != nullptr, c.result);
        if (c.visits) {
            EXPECT_NE(t::findByText("复查时仍有少量纸箱", view), nullptr);
        }
        if (c.result) {
            EXPECT_NE(t::findByText("维保单位已补交费用明细，投诉人认可", view), nullptr);
        }
        if (c.photos == 3) {
            // Three addresses and two times: the third photo has none.
            EXPECT_EQ(view->photos()[1]->timeLabel()->text(), "2026-12-01 09:12");
            EXPECT_EQ(view->photos()[2]->timeLabel()->text(), "");
            EXPECT_EQ(view->photos()[2]->desLabel()->text(), "平面图");
            EXPECT_EQ(view->photos()[1]->frame().y() - view->photos()[0]->frame().y(), 65);
        }
        EXPECT_GE(view->scrollView()->contentSize().height, view->resultTop());
        // Goes back to the list without animation, so that the next row can be selected there.
        nav->popViewController(false);
        t::pump();
    }
}

// An accepted complaint's result rows keep the rows' pitch: straight on
// below 受理状态 as the rows above it follow each other, and as far below
// the visits as the visits sit below 受理状态.
TEST_F(ComplaintTest, TheResultRowsKeepThePitchOfTheRowsAboveThem) {
    // Starts as a JSON null and becomes an object only if an accepted record is found, which the
    // check after the loop makes sure of.
    json accepted;
    for (const auto& row : demoListRows(server, "office-complaints.json", "/port/complaint/*/Record/"))
        if (row.value("Complaintsstatus", "") == "已受理") accepted = row;
    ASSERT_TRUE(accepted.is_object());
    ASSERT_TRUE(ComplaintDetailView::visits(accepted).empty());
    json visited = accepted;
    // Adds one visit to a copy of the accepted record, so the two layouts differ in nothing but
    // the visits.
    visited["dealRecord"] = json::array({{{"visitCase", "投诉人认可"}, {"recordPerson", "赵敏"}, {"recordDate", "2026-11-13"}}});
    for (const json& record : {accepted, visited}) {
        const bool visits = !ComplaintDetailView::visits(record).empty();
        SCOPED_TRACE(visits ? "with visits" : "without visits");
        auto detail = std::make_shared<MyWorkDetailController>();
        detail->setMDict(record);
        show(detail);
        auto* view = detail->complaintView();
        ASSERT_NE(view, nullptr);
        // Uses EXPECT because a gtest ASSERT cannot stand in a lambda that returns a value. A
        // missing caption is reported and gives an empty rectangle, so no null label is read.
        auto top = [&](const char* caption) {
            ui::View* label = t::findByText(caption, view);
            EXPECT_NE(label, nullptr) << caption;
            return label ? label->frame() : ui::Rect();
        };
        ui::Rect finished = top("完成时间："), status = top("受理状态："), accepter = top("受  理  人：");
        EXPECT_EQ(accepter.y(), view->resultTop());
        if (!visits) {
            // Without visits the three captions are evenly spaced. If 完成时间 were at 100 and 受理状态 at
            // 130, 受理人 would have to be at 160.
            EXPECT_EQ(accepter.y() - status.y(), status.y() - finished.y());
        } else {
            ASSERT_EQ(view->visits().size(), 1u);
            // With visits the gaps are compared, not the row tops: the space between the last
            // visit and the result equals the space between 受理状态 and the visit bar.
            EXPECT_EQ(accepter.y() - view->visits().back()->frame().maxY(), view->visitBar()->frame().y() - status.maxY());
        }
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(ComplaintTest, ListsThatAreNoListsShowNothingAndDoNotFail) {
    server.route("GET", "/port/complaint/*/Record/",
                 peers::Reply::json({{"returnCode", "0"}, {"returnStatus", "无"}}));
    auto& list = openList();
    EXPECT_TRUE(list.allRows().empty());
    EXPECT_EQ(t::toastText(), "暂无相关数据");
    EXPECT_EQ(list.typeBox()->getDataArray(), (std::vector<std::string>{"--全部类型--"}));

    json record = {{"Num", "TS1"}, {"Complaintsstatus", "受理中"}, {"dealRecord", "无"}, {"ImageUrl", ""}};
    // Three wrong shapes for the visits: a text, an object in place of an array, and an array
    // whose items are no objects. Each must give a detail without visits and without their bar.
    for (const json& deals : {json("无"), json({{"visitCase", "x"}}), json::array({"x", 3})}) {
        record["dealRecord"] = deals;
        auto detail = std::make_shared<MyWorkDetailController>();
        detail->setMDict(record);
        show(detail);
        ASSERT_NE(detail->complaintView(), nullptr);
        EXPECT_TRUE(detail->complaintView()->visits().empty());
        EXPECT_EQ(detail->complaintView()->visitBar(), nullptr);
        nav->popViewController(false);
        t::pump();
    }
}

TEST_F(ComplaintTest, AFailedLoadLeavesTheFooterIdleAndATapLoadsAgain) {
    server.route("GET", "/port/complaint/*/Record/", peers::Reply::drop());
    auto& list = openList();
    // Idle means the footer can be used again. Left in its loading state it would not take the tap
    // below, and the list could not be loaded any more.
    EXPECT_EQ(list.tableView()->ccState(), CCTableView::Idle);
    EXPECT_EQ(list.tableView()->footerButton()->titleForState(ui::ControlState::Normal), "点击或滑动获取数据");
    EXPECT_EQ(t::toastText(), "网络链接错误");
    EXPECT_TRUE(list.allRows().empty());

    server.route("GET", "/port/complaint/*/Record/", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", json::array({{{"Num", "TS9"}, {"Type", "服务投诉"}}})}}));
    ASSERT_TRUE(t::tap(list.tableView()->footerButton()));
    ASSERT_TRUE(waitFor([&] { return !list.allRows().empty(); }));
    EXPECT_EQ(values(list.shownRows(), "Num"), (std::vector<std::string>{"TS9"}));
    // One request for the failed load and one for the tap, so the list does not repeat a failed
    // load by itself.
    EXPECT_EQ(to("/port/complaint/demo/Record/").size(), 2u);
}

TEST_F(ComplaintTest, Pictures) {
    open();
    fill();
    ASSERT_TRUE(addPhoto(0, "签到表"));
    // Back to the top, since adding the photo and pressing buttons may have scrolled the form and
    // the picture should show it from its beginning.
    form().scrollView()->setContentOffset({0, 0});
    t::pump();
    // The form with its photo: the buttons lie inside the scroll content, under the photo.
    ui::View* commit = t::findByText("提交", form().scrollView());
    ASSERT_NE(commit, nullptr);
    // If the content height did not grow with the photo area, the button would lie below the reach
    // of scrolling.
    EXPECT_LE(commit->convertRectToView(commit->bounds(), form().scrollView()).maxY(),
              form().scrollView()->contentSize().height);
    EXPECT_GE(form().lowerPanel()->frame().y(), form().photoArea()->frame().maxY());
    EXPECT_FALSE(shot("office-complaint-form").empty());

    // Switches within the open screen; openList() would replace it with a new one.
    segment(1);
    auto& list = *screen->recordView();
    ASSERT_TRUE(waitFor([&] { return !list.allRows().empty(); }));
    // The second record of the demo list is the one with two visits, which the size check below
    // relies on.
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 1}));
    t::advance(0.5);
    auto* detail = dynamic_cast<MyWorkDetailController*>(nav->topViewController());
    ASSERT_NE(detail, nullptr);
    settle();
    // The visits sit under the lower rows and inside the content.
    auto* view = detail->complaintView();
    ASSERT_EQ(view->visits().size(), 2u);
    EXPECT_LE(view->visits().back()->frame().maxY(), view->scrollView()->contentSize().height);
    // Scrolled to its end: the visits under the complaint's rows.
    auto* scroll = view->scrollView();
    // The offset that shows the end is the content height less the visible height. The lower bound
    // of 0 covers content shorter than the view, where the difference would be negative.
    scroll->setContentOffset({0, std::max(0.0, scroll->contentSize().height - scroll->frame().height())});
    t::pump();
    EXPECT_NE(t::findByText("回访情况", view), nullptr);
    EXPECT_FALSE(shot("office-complaint-detail").empty());
}

}  // namespace
}  // namespace officetest
