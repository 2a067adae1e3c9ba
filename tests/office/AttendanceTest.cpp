/*
 * Drives the check-in screen through its two segments, the form and the list of past records,
 * against a scripted server. A press on 提交 sends the record first, and the photos follow under the
 * id from its reply; most of the cases concern what the form keeps, locks or refuses to send again
 * when one of those steps goes wrong. Time comes from a pinned clock moved by the run loop and
 * position from user defaults plus a notification, so both can be compared exactly. Replies arrive
 * through the loop, so a test waits or settles before it reads results.
 */
#include <mutex>

#include "controls/CCImageView.h"
#include "controls/CCImagePickerViewNet.h"
#include "controls/CCLabel.h"
#include "controls/TextField.h"
#include "office/AttendanceController.h"
#include "office/AttendanceDetailController.h"
#include "office/AttendanceRecord.h"
#include "office/AttendanceView.h"
#include "office/HostileReplies.h"
#include "office/OfficeSubmission.h"
#include "testsupport/Paths.h"
#include "office/PagesFixture.h"
#include "os/NotificationCenter.h"
#include "os/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "ui/AlertView.h"
#include "ui/NavigationController.h"
#include "ui/RefreshHeaderView.h"
#include "ui/SegmentedControl.h"
#include "ui/TableView.h"
#include "ui/TextView.h"

#include "ui/Keyboard.h"
#include "Common/SettleTexts.h"

namespace officetest {
namespace {

// Holds the screen under test and shortcuts for its two segments. The helpers read the current
// screen on every call, so they go on working after a test has opened another one.
class AttendanceTest : public PagesTest {
protected:
    std::shared_ptr<AttendanceController> screen;

    // A further call makes a new screen and pushes it on top of the old one; references to the
    // earlier form should not be used after that.
    AttendanceView& open() {
        screen = std::make_shared<AttendanceController>();
        show(screen);
        EXPECT_NE(screen->attendance(), nullptr);
        return form();
    }
    // Needs an opened screen, as it goes straight through the screen pointer.
    AttendanceView& form() { return *screen->attendance(); }
    void segment(int index) {
        auto* seg = screen->segmentedControl();
        // A real tap in the middle of the wanted half: a quarter of the width for the form, three
        // quarters for the list.
        t::tap(seg, {seg->frame().width() * (index == 0 ? 0.25 : 0.75), seg->frame().height() / 2});
        t::pump();
    }
    AttendanceRecord& openList() {
        // The list loads again at each switch, so the requests seen so far are counted first and
        // the wait asks for one more. A fixed number would already be met on a second visit.
        if (!screen) open();
        auto loads = to("/port/AttendanceGet").size();
        segment(1);
        EXPECT_NE(screen->attendanceR(), nullptr);
        auto& list = *screen->attendanceR();
        EXPECT_TRUE(waitFor([&] { return to("/port/AttendanceGet").size() > loads; }));
        settle();
        // The header at rest means the reply has been taken in and the rows can be read.
        EXPECT_TRUE(waitFor([&] { return !list.header()->isRefreshing(); }));
        return list;
    }
    bool addPhoto(std::size_t index, const std::string& description = {}) {
        return PagesTest::addPhoto(form().scrollView(), *form().photoArea(), index, description);
    }
    bool submit() { return press("提交", form().scrollView()); }
    // The check-ins the server received, in order, each as the JSON text of its Status parameter.
    // Its size tells whether a press sent a record at all.
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        for (const auto& r : to("/port/AttendancePut")) out.push_back(r.param("Status"));
        return out;
    }
    static void movePosition(double longitude, double latitude) {
        os::UserDefaults::standard().setDouble(longitude, "longitude");
        os::UserDefaults::standard().setDouble(latitude, "latitude");
        // Posted after both values are stored: the notification carries no position, so whoever
        // hears it has to read the defaults.
        os::NotificationCenter::defaultCenter().postNotification(AppDelegate::kLocationChangedNotification);
    }
};

TEST_F(AttendanceTest, TheClockShowsAtOnceThenTicksFromFiveSecondsOnThroughMidnight) {
    pinClock("2026-12-31 23:59:58");
    open();
    auto& loop = os::RunLoop::main();
    EXPECT_EQ(form().dateLabel()->text(), "2026-12-31");
    EXPECT_EQ(form().timeLabel()->text(), "23:59:58");
    // Still short of the fifth second, so the labels keep the time at which the form opened.
    loop.advance(4.9);
    EXPECT_EQ(form().timeLabel()->text(), "23:59:58");
    // The small extra puts the loop just past 5 s, so that rounding in the sum of steps cannot
    // leave the tick undone. 23:59:58 plus five seconds is 00:00:03 on the next day, and the date
    // label must turn with it.
    loop.advance(0.1 + 1e-6);
    EXPECT_EQ(form().dateLabel()->text(), "2027-01-01");
    EXPECT_EQ(form().timeLabel()->text(), "00:00:03");
    // From here a tick comes once a second. The loop stands at 5.9 s, and the 0.1 that follows
    // crosses 6 s and shows 00:00:04.
    loop.advance(0.9);
    EXPECT_EQ(form().timeLabel()->text(), "00:00:03");
    for (const char* next : {"00:00:04", "00:00:05", "00:00:06"}) {
        loop.advance(0.1);
        EXPECT_EQ(form().timeLabel()->text(), next);
        loop.advance(0.9);
    }
    EXPECT_EQ(form().dateLabel()->text(), "2027-01-01");
}

TEST_F(AttendanceTest, LeavingTheScreenStopsTheClock) {
    open();
    os::RunLoop::main().advance(6);  // ticking every second now
    // Read after the first tick, so it names the timer that is running when the form is left.
    auto timer = form().clockTimer();
    EXPECT_TRUE(os::RunLoop::main().isScheduled(timer));
    // A weak reference does not keep the form alive. If the timer or the notification centre held
    // it strongly, it would not expire below.
    std::weak_ptr<ui::View> page = form().shared_from_this();
    ASSERT_TRUE(press("取消", form().scrollView()));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(), "是否退出当前任务？");
    ASSERT_TRUE(t::tapAlertButton("确定"));
    t::advance(0.6);
    EXPECT_NE(nav->topViewController(), screen.get());
    // The test's own reference has to go first, or the form would still be alive for that reason
    // alone.
    screen.reset();
    t::pump();
    EXPECT_TRUE(page.expired());
    EXPECT_FALSE(os::RunLoop::main().isScheduled(timer));
    os::RunLoop::main().advance(10);  // nothing left to run, nothing to crash
    movePosition(1, 2);               // nor does the position reach the gone form
}

TEST_F(AttendanceTest, ThePositionFollowsTheNotificationAndWhatIsShownIsSent) {
    open();
    EXPECT_EQ(form().longitudeLabel()->text(), "0.000000");
    EXPECT_EQ(form().latitudeLabel()->text(), "0.000000");
    // Seven decimals go in and six are shown, rounded: 104.0665412 becomes 104.066541 and
    // 30.5722689 becomes 30.572269.
    movePosition(104.0665412, 30.5722689);
    EXPECT_EQ(form().longitudeLabel()->text(), "104.066541");
    EXPECT_EQ(form().latitudeLabel()->text(), "30.572269");
    form().textView()->setText("值班签到");
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    ASSERT_EQ(records().size(), 1u);
    // Compared as text, not as parsed JSON, so the order of the keys and the position sent as
    // quoted text are checked too.
    EXPECT_EQ(records()[0], R"({"fLatitude":"30.572269","fLongitude":"104.066541","Description":"值班签到",)"
                            R"("Date":"2026-12-12","Time":"10:30:00","Username":"demo"})");
    // Done: the description is emptied; the clock and the position run on.
    EXPECT_EQ(form().textView()->text(), "");
    // False means that no sent record is waiting for its photos, so the next press would start a
    // new check-in.
    EXPECT_FALSE(form().submission().isCommitDataFinish());
    EXPECT_EQ(form().longitudeLabel()->text(), "104.066541");
}

TEST_F(AttendanceTest, PhotosGoUpWithTheIdWithoutBlanksADayAndAFullWidthComma) {
    open();
    form().textView()->setText("巡检\"B座\",负一层");
    ASSERT_TRUE(addPhoto(0, "水泵房,报警阀"));
    ASSERT_TRUE(addPhoto(1));
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    ASSERT_EQ(records().size(), 1u);
    // Quotes and the plain comma in the record's own description arrive unchanged. The comma is
    // replaced in the descriptions of photos, as the next check shows.
    EXPECT_EQ(json::parse(records()[0]).value("Description", ""), "巡检\"B座\",负一层");
    auto infos = uploadInfos();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0], json({{"ImageDescription", "水泵房，报警阀"}, {"Imagetime", "2026-12-12"}, {"Type", "10"},
                              {"Serverid", "501"}}));
    // The fallback "?" tells a missing key from an empty description: a photo without one must
    // still send the key.
    EXPECT_EQ(infos[1].value("ImageDescription", "?"), "");
    EXPECT_EQ(infos[1].value("Serverid", ""), "501");
}

TEST_F(AttendanceTest, AFirstPhotoRefusedKeepsBothForTheNextPressUnderTheSameId) {
    open();
    form().textView()->setText("月度巡检");
    ASSERT_TRUE(addPhoto(0, "一号"));
    ASSERT_TRUE(addPhoto(1, "二号"));
    // Refuses the first upload, after the record itself has been accepted.
    images->refuseUpload(1);
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交失败");
    // Both photos stay, not just the refused one, so the next press can send them in their order.
    EXPECT_EQ(form().photoArea()->slots().size(), 2u);
    // True marks the record as taken; this is what makes the next press skip it and send the
    // photos alone.
    EXPECT_TRUE(form().submission().isCommitDataFinish());
    EXPECT_EQ(form().textView()->text(), "月度巡检");

    clearToast();
    // With the first round cleared, the empty record list below proves that the check-in was not
    // sent twice.
    server.clearRequests();
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_TRUE(records().empty());
    auto infos = uploadInfos();
    EXPECT_EQ(field(infos, "ImageDescription"), (std::vector<std::string>{"一号", "二号"}));
    // The id comes from the first press, since no new record was sent that could have returned
    // one.
    EXPECT_EQ(field(infos, "Serverid"), (std::vector<std::string>{"501", "501"}));
    EXPECT_TRUE(form().photoArea()->slots().empty());
}

// Taken ("0") without an id its photo could go with: the server holds the
// check-in, so it never goes again; the form says the photo could not go.
TEST_F(AttendanceTest, ACheckInTakenWithoutAnIdIsHeldAndNeverSentAgain) {
    // All three replies say "0", so the check-in counts as taken. They differ in how the id is
    // unusable: missing, missing beside a message, or a list where one value is expected.
    const std::vector<std::pair<const char*, peers::Reply>> cases = {
        {"no id", peers::Reply::json({{"returnCode", "0"}, {"returnMsg", ""}})},
        {"no id, but a message", peers::Reply::json({{"returnCode", "0"}, {"returnMsg", "签到未保存"}})},
        {"an id that is a list", peers::Reply::json({{"returnCode", "0"}, {"id", json::array({" 5 "})}})},
    };
    for (const auto& [what, reply] : cases) {
        SCOPED_TRACE(what);
        open();  // the form has no 重置: a new screen for each
        // The record count below must start from zero for each screen.
        server.clearRequests();
        form().textView()->setText("月度巡检");
        ASSERT_TRUE(addPhoto(0, "一号"));
        server.route("GET", "/port/AttendancePut", reply);
        // The first press sends the record and finds no id. The second must end with the same
        // message while the count of records stays at 1.
        for (int press = 0; press < 2; ++press) {
            // Clears the message of the press before, so that the text checked was raised by this
            // one.
            clearToast();
            ASSERT_TRUE(submit());
            ASSERT_TRUE(settled());
            EXPECT_EQ(t::toastText(), OfficeSubmission::kNoId);
            EXPECT_EQ(t::visibleAlert(), nullptr);
            // Not unsettled: an answer did come. That state is for a record whose reply was lost.
            EXPECT_FALSE(form().submission().recordUnsettled());
            // The text is locked because the server already holds it; an edit could no longer
            // reach the record.
            EXPECT_FALSE(form().textView()->isUserInteractionEnabled());
            EXPECT_EQ(form().photoArea()->slots().size(), 1u);
            EXPECT_EQ(records().size(), 1u);
            EXPECT_TRUE(to("/port/ImageUpload").empty());
        }
        if (std::string(what) == "no id") {
            clearToast();
            auto* note = t::findByText(OfficeSubmission::kNoIdNoteCancel);
            ASSERT_NE(note, nullptr);
            // The note must be in view without scrolling, since it explains why the photo stays
            // behind.
            EXPECT_TRUE(t::isOnScreen(note));
            t::writeShot(*t::keyWindow(), "office-attendance-no-id", 2.0, testsupport::shotsDir());
        }
    }
}

// A check-in whose answer was lost, found on a list whose rows carry no id:
// the server holds it, but its photo has no record to go with. Leaving, by
// 返回 or by the form's 取消, names the photo it gives up and asks first.
TEST_F(AttendanceTest, LeavingACheckInTakenWithoutAnIdNamesThePhotoItGivesUp) {
    open();
    form().textView()->setText("月度巡检");
    // The expected wording is built while the photo is still in the form, as its time is read from
    // the slot.
    ASSERT_TRUE(addPhoto(0, "一号"));
    const std::string names = "第1张（说明“一号”，时间“" +
                              form().photoArea()->timeOf(*form().photoArea()->slots().front()) + "”）";
    // Never answered; the list shows it only after the send, without an id.
    struct Sent {
        std::mutex mu;
        std::string text;
    };
    // Shared by both route handlers, which stay with the server after this function has returned.
    // One writes the text and the other reads it, so both take the lock.
    auto sent = std::make_shared<Sent>();
    server.route("GET", "/port/AttendancePut", [sent](const peers::RecordedRequest& r) {
        std::lock_guard lock(sent->mu);
        sent->text = r.param("Status");
        // The record is noted before the connection is dropped: the server has it, but the form
        // gets no answer.
        return peers::Reply::drop();
    });
    server.route("GET", "/port/AttendanceGet", [sent](const peers::RecordedRequest&) {
        std::lock_guard lock(sent->mu);
        json rows = json::array();
        // Empty until something was sent; afterwards the row is the sent text itself, which has no
        // id in it.
        if (!sent->text.empty()) rows.push_back(json::parse(sent->text));
        return peers::Reply::json({{"returnCode", "0"}, {"returnStatus", rows}});
    });
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    // Without an answer the form cannot know whether the check-in was taken, so it is held as
    // unsettled.
    ASSERT_TRUE(form().submission().recordUnsettled());
    clearToast();
    // This press looks for the record in the list instead of sending it again. A match settles it,
    // but without an id the photo cannot follow, and the server has still seen one record.
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    EXPECT_EQ(t::toastText(), OfficeSubmission::kNoId);
    EXPECT_FALSE(form().submission().recordUnsettled());
    EXPECT_EQ(records().size(), 1u);
    clearToast();

    // 返回: asked, naming the photo; 取消 stays.
    ASSERT_TRUE(t::tap(screen->backButton()));
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(), SettleTexts::leaveGivesUpPhotos(1, names));
    t::writeShot(*t::keyWindow(), "office-attendance-leave-no-id", 2.0, testsupport::shotsDir());
    ASSERT_TRUE(t::tapAlertButton(SettleTexts::kCancel));
    settle();
    // Declining leaves both the screen and the photo as they were.
    EXPECT_EQ(nav->topViewController(), screen.get());
    EXPECT_EQ(form().photoArea()->slots().size(), 1u);
    // The form's 取消, then 确定: the same question before the photo goes.
    ASSERT_TRUE(press("取消", form().scrollView()));
    ASSERT_TRUE(t::tapAlertButton("确定"));
    // 确定 on the first question does not leave yet; the one about the photos comes after it.
    ASSERT_NE(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::visibleAlert()->message(), SettleTexts::leaveGivesUpPhotos(1, names));
    ASSERT_TRUE(t::tapAlertButton(SettleTexts::kGiveUpPhotos));
    ASSERT_TRUE(waitFor([&] { return nav->topViewController() != screen.get(); }));
    EXPECT_EQ(records().size(), 1u);
}

// A check-in whose answer was lost keeps the time and place it went with:
// the position no longer follows the device while the form is locked, and
// the form opened again later, elsewhere, shows what went.
TEST_F(AttendanceTest, ALockedCheckInShowsTheTimeAndPlaceItWentWith) {
    movePosition(104.066541, 30.572269);
    open();
    form().textView()->setText("巡检");
    server.route("GET", "/port/AttendancePut", peers::Reply::drop());
    ASSERT_TRUE(submit());
    ASSERT_TRUE(settled());
    ASSERT_TRUE(form().submission().recordUnsettled());
    // Kept as copies, because the form they are read from is gone before the last comparison.
    const std::string date = form().dateLabel()->text(), time = form().timeLabel()->text();
    EXPECT_EQ(time, "10:30:00");
    // Asks for the form anew on every call, so the same checks serve the screen opened later.
    auto shownAsWent = [&] {
        EXPECT_EQ(form().textView()->text(), "巡检");
        EXPECT_EQ(form().dateLabel()->text(), date);
        EXPECT_EQ(form().timeLabel()->text(), time);
        EXPECT_EQ(form().longitudeLabel()->text(), "104.066541");
        EXPECT_EQ(form().latitudeLabel()->text(), "30.572269");
    };
    movePosition(116.397128, 39.916527);
    // Six seconds take the loop past the first tick at five, so a clock that was still running
    // would show here.
    os::RunLoop::main().advance(6);
    shownAsWent();

    ASSERT_TRUE(t::tap(screen->backButton()));
    ASSERT_TRUE(t::tapAlertButton(SettleTexts::kLeave));
    ASSERT_TRUE(waitFor([&] { return nav->topViewController() != screen.get(); }));
    // Drops the old screen completely. What the new form shows must then come from what was stored
    // and not from the old view.
    screen.reset();
    t::pump();
    // A different time from the 10:30:00 that was sent, so a form filled from the clock would
    // fail.
    pinClock("2026-12-12 11:45:00");
    open();
    // The unsettled state has to come back with the texts; otherwise the form would open unlocked
    // and could send a second check-in.
    ASSERT_TRUE(form().submission().recordUnsettled());
    shownAsWent();
    movePosition(121.473701, 31.230416);
    os::RunLoop::main().advance(6);
    shownAsWent();
}

TEST_F(AttendanceTest, AnEmptyDescriptionSendsNothingAndALineFeedClosesTheKeyboard) {
    open();
    ASSERT_TRUE(submit());
    EXPECT_EQ(t::toastText(), "请填写考勤描述");
    // Gives a request sent by mistake the time to arrive; checking at once would pass for the
    // wrong reason.
    settle();
    EXPECT_TRUE(to("/port/AttendancePut").empty());
    EXPECT_FALSE(busy());

    // The line feed acts as the closing key and is not put into the text, so the description stays
    // empty.
    ASSERT_TRUE(t::typeText(form().textView(), "\n"));
    EXPECT_FALSE(form().textView()->isFirstResponder());
    EXPECT_EQ(form().textView()->text(), "");
    ASSERT_TRUE(t::typeText(form().textView(), "签到\n"));
    EXPECT_EQ(form().textView()->text(), "签到");
    EXPECT_FALSE(form().textView()->isFirstResponder());
}

TEST_F(AttendanceTest, SubmittingPutsTheKeyboardAwayBeforeTheSuccessMessage) {
    open();
    ASSERT_TRUE(t::typeText(form().textView(), "值班签到"));
    ASSERT_TRUE(ui::Keyboard::shared().isVisible());
    // Starts as true, so the check below passes only if the wait has really sampled the keyboard.
    bool upAtToast = true;
    ASSERT_TRUE(submit());
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
    ASSERT_TRUE(waitFor([&] {
        // Sampled in the same pass as the toast, so the last value kept is the one at the moment
        // the message was first seen.
        upAtToast = ui::Keyboard::shared().isVisible();
        return !t::toastText().empty();
    }));
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_FALSE(upAtToast);
    EXPECT_FALSE(form().textView()->isFirstResponder());
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(AttendanceTest, TheFormIsKeptAndTheRecordsReloadAtEverySwitch) {
    open();
    form().textView()->setText("值班签到");
    ASSERT_TRUE(addPhoto(0));
    // The address is kept because equal texts alone would not tell a kept form from one rebuilt
    // with the same contents.
    auto* kept = &form();
    auto& list = openList();
    EXPECT_EQ(list.allRows().size(), 4u);
    segment(0);
    EXPECT_EQ(&form(), kept);
    EXPECT_EQ(form().textView()->text(), "值班签到");
    EXPECT_EQ(form().photoArea()->slots().size(), 1u);
    openList();
    // The list view is kept as well; what is new at a switch is its data, hence two loads for two
    // visits.
    EXPECT_EQ(screen->attendanceR(), &list);
    EXPECT_EQ(to("/port/AttendanceGet").size(), 2u);
    EXPECT_EQ(to("/port/AttendanceGet")[0].param("name"), "demo");
}

TEST_F(AttendanceTest, TheDateKeywordFiltersUntilTheNextLoad) {
    auto& list = openList();
    ASSERT_EQ(list.allRows().size(), 4u);
    list.textField()->setText("2026-11");
    ASSERT_TRUE(press("查询", &list));
    // The keyword matches a part of the date, and the matches keep the order of the list.
    EXPECT_EQ(values(list.shownRows(), "Date"), (std::vector<std::string>{"2026-11-28", "2026-11-03"}));
    list.textField()->setText("");
    ASSERT_TRUE(press("查询", &list));
    EXPECT_EQ(list.shownRows().size(), 4u);

    list.textField()->setText("2026-12-1");
    ASSERT_TRUE(press("查询", &list));
    // "2026-12-1" is no full date but still finds rows, here two of the four, as it is compared as
    // text.
    EXPECT_EQ(list.shownRows().size(), 2u);
    t::pullHeader(list.tableView());
    ASSERT_TRUE(waitFor([&] { return to("/port/AttendanceGet").size() == 2 && !list.header()->isRefreshing(); }));
    // A load shows all rows again while the keyword stays in its field; it takes effect at the
    // next press of 查询.
    EXPECT_EQ(list.shownRows().size(), 4u);
    EXPECT_EQ(list.textField()->text(), "2026-12-1");
}

TEST_F(AttendanceTest, RowsUnderAnythingButTheEnvelopesSuccessAreNotShown) {
    auto& list = openList();
    // A copy, so that the comparison after each refused load is with the rows as they first were.
    const json before = list.allRows();
    ASSERT_EQ(before.size(), 4u);
    const json rows = json::array({{{"Date", "2026-12-01"}, {"Time", "08:00:00"}}});
    // Success is the text "0" alone. The three codes are another text, the number 0, and null,
    // which stands for a reply without the key.
    for (const json& code : {json("1"), json(0), json()}) {
        SCOPED_TRACE(code.dump());
        json reply = {{"returnMsg", "部分数据"}, {"returnStatus", rows}};
        if (!code.is_null()) reply["returnCode"] = code;
        server.route("GET", "/port/AttendanceGet", peers::Reply::json(reply));
        // Must come before the pull: the wait ends at any message, and one left from the pass
        // before would end it too early.
        clearToast();
        t::pullHeader(list.tableView());
        ASSERT_TRUE(waitFor([&] { return !t::toastText().empty() && !list.header()->isRefreshing(); }));
        EXPECT_EQ(t::toastText(), "获取数据失败");
        // The reply does carry a row, yet neither the full list nor the shown one may take it
        // over.
        EXPECT_EQ(list.allRows(), before);
        EXPECT_EQ(list.shownRows().size(), 4u);
    }
}

TEST_F(AttendanceTest, TheDetailShowsEveryPhotoWithWhatItsListsHold) {
    // The demo's first record, its time list one short of its photos.
    json rows = demoListRows(server, "office-attendance.json", "/port/AttendanceGet");
    ASSERT_FALSE(rows.empty());
    // One time for two photos: the lists of a record are matched by position, so the second photo
    // has no time of its own.
    rows[0]["PicTime"] = "2026-12-11";
    server.route("GET", "/port/AttendanceGet", peers::Reply::json({{"returnCode", "0"}, {"returnMsg", ""}, {"returnStatus", rows}}));
    auto& list = openList();
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 0}));
    t::advance(0.5);
    auto* detail = dynamic_cast<AttendanceDetailController*>(nav->topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_NE(t::findByText("考勤记录详情"), nullptr);
    EXPECT_EQ(detail->longitudeLabel()->text(), "经度 104.066541");
    EXPECT_EQ(detail->latitudeLabel()->text(), "纬度 30.572269");
    EXPECT_EQ(detail->textView()->text(), "滨江大厦消防控制室值班签到");
    EXPECT_FALSE(detail->textView()->isEditable());
    // Two addresses, one time.
    ASSERT_EQ(detail->photos().size(), 2u);
    EXPECT_EQ(detail->photos()[0]->timeLabel()->text(), "2026-12-11");
    // The missing entry is left blank instead of repeating the first time, and the photo still has
    // its own description.
    EXPECT_EQ(detail->photos()[1]->timeLabel()->text(), "");
    EXPECT_EQ(detail->photos()[1]->desLabel()->text(), "手动报警按钮");
    EXPECT_EQ(detail->photos()[1]->frame().y() - detail->photos()[0]->frame().y(), 70);
    // The scroll area ends 10 below the last photo, so its height follows the number of slots.
    EXPECT_EQ(detail->scrollView()->contentSize().height, detail->photos()[1]->frame().maxY() + 10);
    nav->popViewController(false);
    t::pump();
    // A record without photos has no slots.
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 1}));
    t::advance(0.5);
    // Fetched again, because the pointer from before belongs to the screen that was popped.
    detail = dynamic_cast<AttendanceDetailController*>(nav->topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->photos().empty());
}

TEST_F(AttendanceTest, ARecordListingMorePhotosThanAScreenLoadsShowsTheFirstOnly) {
    // Each listed photo is a slot and a download: a record cannot make a screen start thousands.
    std::string urls;
    // The addresses are joined by commas, as the record lists them, and the number at the end
    // makes each one different, so that they cannot be counted as a single download.
    for (int i = 0; i < 300; ++i) urls += (i ? "," : "") + server.baseUrl() + "img/photo.jpg?n=" + std::to_string(i);
    server.route("GET", "/port/AttendanceGet",
                 peers::Reply::json({{"returnCode", "0"},
                                     {"returnStatus", json::array({{{"Date", "2026-12-01"}, {"PicUrl", urls}}})}}));
    auto& list = openList();
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 0}));
    t::advance(0.5);
    auto* detail = dynamic_cast<AttendanceDetailController*>(nav->topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->photos().size(), CCImageView::kMaxPerScreen);
    settle();
    // An upper bound, not an exact number: what matters is that the 300 addresses do not turn into
    // 300 requests. Settling first lets late ones be counted.
    EXPECT_LE(to("/img/photo.jpg").size(), CCImageView::kMaxPerScreen);
}

TEST_F(AttendanceTest, Pictures) {
    movePosition(104.066541, 30.572269);
    open();
    form().textView()->setText("滨江大厦消防控制室值班签到");
    ASSERT_TRUE(addPhoto(0, "控制室"));
    // Back to the top, so that the picture starts with the first fields wherever adding the photo
    // left the view.
    form().scrollView()->setContentOffset({0, 0});
    t::pump();
    ui::View* commit = t::findByText("提交", form().scrollView());
    ASSERT_NE(commit, nullptr);
    // The buttons have to move down as photos are added: below the photo area, yet inside the
    // content, or they could not be scrolled to.
    EXPECT_GE(form().buttonBar()->frame().y(), form().photoArea()->frame().maxY());
    EXPECT_LE(form().buttonBar()->frame().maxY(), form().scrollView()->contentSize().height);
    EXPECT_FALSE(shot("office-attendance-form").empty());

    auto& list = openList();
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 0}));
    t::advance(0.5);
    settle();
    ASSERT_NE(dynamic_cast<AttendanceDetailController*>(nav->topViewController()), nullptr);
    EXPECT_FALSE(shot("office-attendance-detail").empty());
}

}  // namespace
}  // namespace officetest
