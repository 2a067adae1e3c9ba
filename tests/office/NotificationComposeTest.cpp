#include "Common/SettleTexts.h"
#include "office/OfficeSubmission.h"
// The notification screen's pages by the user's rights, and the compose
// form: its checks, the record it sends for each kind of recipient, the
// role list and the unit choice handed back by the picker.
#include "NotificationFixture.h"
#include "os/NotificationCenter.h"
#include "ui/Keyboard.h"
#include "peers/SentOfficeRecords.h"
#include "ui/MultiSelectPickerView.h"
#include "ui/Screen.h"

namespace officetest {
namespace {

TEST_F(NotificationTest, TheRightsAndWhereItOpenedDecideThePagesAndTheirHeight) {
    const double h = ui::Screen::mainBounds().height();
    struct Case {
        std::optional<std::string> rights;
        bool push;
        bool threePages;
        double height;
    };
    const Case cases[] = {
        {"1, 1", false, true, h - 93},     {"1,1", false, false, h - 93},  {"1, 0", false, false, h - 93},
        {"1, 1, 1", false, false, h - 93}, {"", false, false, h - 93},     {std::nullopt, false, false, h - 93},
        {"1, 1", true, false, h - 44},  // the push inbox: no tab strip
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rights.value_or("<missing>") + (c.push ? " from the inbox" : " from the menu"));
        setRights(c.rights);
        server.clearRequests();
        open(c.push);
        ASSERT_TRUE(waitFor([&] { return server.requestCount() >= 1; }));
        settle();
        EXPECT_EQ(screen->isThreePageMode(), c.threePages);
        if (c.threePages) {
            ASSERT_NE(screen->segmentedControl(), nullptr);
            EXPECT_EQ(screen->segmentedControl()->numberOfSegments(), 3);
            EXPECT_EQ(screen->segmentedControl()->titleForSegmentAtIndex(0), "在线通知");
            ASSERT_NE(screen->onlineView(), nullptr);
            EXPECT_EQ(screen->onlineView()->frame().height(), c.height);
            EXPECT_EQ(server.lastRequest()->path, "/port/myoffice/OnlineNotification/RoleTypes");
        } else {
            EXPECT_EQ(screen->segmentedControl(), nullptr);
            EXPECT_EQ(t::textOf(screen->titleView()), "接收通知");
            ASSERT_NE(screen->receiveView(), nullptr);
            EXPECT_EQ(screen->receiveView()->frame().height(), c.height);
            EXPECT_EQ(server.lastRequest()->path, "/port/myoffice/BenotificationRecord");
        }
        // Rights changed afterwards leave the loaded screen as it is.
        setRights("1, 1");
        EXPECT_EQ(screen->isThreePageMode(), c.threePages);
        nav->popToRootViewController(false);
        t::advance(0.5);
    }
}

TEST_F(NotificationTest, SwitchingPagesKeepsTheTypedTextAndSendsNothing) {
    OnlineNotificationView& form = openForm();
    t::typeText(form.titleField(), "消防检查");
    form.endEditing(true);
    segment(1);
    ASSERT_NE(screen->noticedView(), nullptr);
    ASSERT_TRUE(idle(*screen->noticedView()));
    segment(0);
    EXPECT_EQ(screen->onlineView(), &form);
    EXPECT_EQ(form.titleField()->text(), "消防检查");
    EXPECT_TRUE(form.isDescendantOfView(screen->view().get()));
    EXPECT_TRUE(to("/port/myoffice/OnlineNotification").empty());
    EXPECT_EQ(to("/port/myoffice/OnlineNotification/RoleTypes").size(), 1u);  // not asked again
}

TEST_F(NotificationTest, ReturnATapOnTheFormOrSendingPutTheKeyboardAwayWhichTakesItsOwnTouches) {
    OnlineNotificationView& form = openForm();
    auto& keyboard = ui::Keyboard::shared();
    // The keyboard covers the recipients and the buttons while it is up.
    ui::View* submit = t::findByText("提交", &form);
    ASSERT_NE(submit, nullptr);
    ASSERT_TRUE(t::typeText(form.titleField(), "消防检查"));
    ASSERT_TRUE(keyboard.isVisible());
    EXPECT_TRUE(keyboard.frame().intersects(submit->convertRectToView(submit->bounds(), nullptr)));
    t::writeShot(*t::keyWindow(), "office_notify_keyboard", 2.0, testsupport::shotsDir());

    // Return in the title.
    t::pressReturn();
    EXPECT_FALSE(form.titleField()->isEditing());
    EXPECT_FALSE(keyboard.isVisible());

    // A tap on the form outside its fields; a tap into the text still edits it.
    ASSERT_TRUE(t::typeText(form.textView(), "请各单位自查"));
    EXPECT_TRUE(form.textView()->isFirstResponder());
    ASSERT_TRUE(t::tap(form.textView()));
    EXPECT_TRUE(form.textView()->isFirstResponder());
    ui::View* heading = t::findByText("请填写您的通知信息", &form);
    ASSERT_NE(heading, nullptr);
    t::tap(heading);
    EXPECT_FALSE(form.textView()->isFirstResponder());
    EXPECT_FALSE(keyboard.isVisible());
    ui::View* caption = t::findByText("通知内容：", &form);
    ASSERT_TRUE(t::typeText(form.titleField(), "！"));
    t::tap(caption);
    EXPECT_FALSE(keyboard.isVisible());

    // Touches on the keyboard stay there: the tab strip under it is not hit.
    ASSERT_TRUE(t::typeText(form.textView(), "。"));
    ui::Rect k = keyboard.frame();
    for (double x : {20.0, 100.0, 160.0, 240.0, 300.0}) t::tapAt({x, k.maxY() - 6});
    t::advance(0.5);
    EXPECT_EQ(t::topViewController(), screen.get());
    EXPECT_TRUE(keyboard.isVisible());
    EXPECT_EQ(form.textView()->text().rfind("请各单位自查。", 0), 0u);
    // Sending puts it away before the reply's message.
    form.endEditing(true);
    ASSERT_TRUE(t::typeText(form.titleField(), "x"));
    form.clickAction(submit);
    EXPECT_FALSE(keyboard.isVisible());
    ASSERT_TRUE(waitFor([&] { return !busy(); }));
    EXPECT_EQ(t::toastText(), "提交成功");
}

TEST_F(NotificationTest, MissingInputIsRefusedInOrderAndNothingIsSent) {
    OnlineNotificationView& form = openForm();
    struct Case {
        std::string title, text, kind, toast;
    };
    const Case cases[] = {
        {"", "", "全部", "通知标题不能为空"},
        {"", "内容", "主管部门人员", "通知标题不能为空"},
        {" ", "", "全部", "通知内容不能为空"},  // blanks are a title
        {"标题", "内容", "主管部门人员", "请添加人员"},
        {"标题", "内容", "自定义", "请添加单位"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast);
        clearToast();
        form.titleField()->setText(c.title);
        form.textView()->setText(c.text);
        kind(form, c.kind);
        ASSERT_TRUE(t::tap(t::findByText("提交", &form)));
        EXPECT_EQ(t::toastText(), c.toast);
        EXPECT_FALSE(busy());
    }
    settle();
    EXPECT_TRUE(to("/port/myoffice/OnlineNotification").empty());
}

TEST_F(NotificationTest, EachKindSendsItsRecordTextAndASentFormStartsOverKeepingTheChoices) {
    OnlineNotificationView& form = openForm();
    EXPECT_EQ(form.allRoles(), (std::vector<std::string>{"中心领导", "值班员", "巡查员"}));
    const std::string title = "关于\"冬季\"检查&整改";
    auto send = [&](const std::string& text) {
        clearToast();
        form.titleField()->setText(title);
        form.textView()->setText(text);
        std::size_t before = to("/port/myoffice/OnlineNotification").size();
        ASSERT_TRUE(t::tap(t::findByText("提交", &form)));
        // (The reply may already have been handled while the tap ran.)
        ASSERT_TRUE(waitFor([&] { return !busy(); }));
        EXPECT_EQ(t::toastText(), "提交成功");
        ASSERT_EQ(to("/port/myoffice/OnlineNotification").size(), before + 1);
    };
    auto sent = [&] { return to("/port/myoffice/OnlineNotification").back().param("PutData"); };
    const std::string head = R"({"name":"demo","title":"关于\"冬季\"检查&整改",)";

    // Everyone.
    send("全体注意");
    EXPECT_EQ(sent(), head + R"("content":"全体注意","type":"全部","rolenames":"","orgnames":""})");
    EXPECT_EQ(form.titleField()->text(), "");
    EXPECT_EQ(form.textView()->text(), "");

    // Two roles from the multi-select picker.
    kind(form, "主管部门人员");
    EXPECT_EQ(form.linkLabel()->getLinkText(), "添加人员");
    ASSERT_TRUE(t::tap(form.linkLabel()));
    auto* picker = form.rolePicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->entries(), form.allRoles());
    ASSERT_TRUE(t::pickEntry(picker, "巡查员"));
    ASSERT_TRUE(t::pickEntry(picker, "中心领导"));
    ASSERT_TRUE(t::confirmPicker(picker));
    t::advance(0.5);
    EXPECT_EQ(form.linkLabel()->getLinkText(), "添加人员（已添加：中心领导,巡查员）");  // entry order
    form.titleField()->setText(title);
    form.textView()->setText("值班安排");
    clearToast();
    shot("office-notify-compose-roles");
    send("值班安排");
    EXPECT_EQ(sent(), head + R"("content":"值班安排","type":"主管部门人员","rolenames":"中心领导,巡查员","orgnames":""})");
    EXPECT_EQ(form.comboBox()->getComboBoxSelectedItem(), "全部");
    EXPECT_EQ(form.linkLabel()->frame().size.width, 0);

    // Three units from the picker, handed back by its back button.
    kind(form, "自定义");
    EXPECT_EQ(form.linkLabel()->getLinkText(), "添加单位（已添加数：0）");
    ASSERT_TRUE(t::tap(form.linkLabel()));
    t::advance(0.6);
    auto* chooser = dynamic_cast<NotificationChooseController*>(nav->topViewController());
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(idle(*chooser->chooseView()));
    for (int row : {0, 2, 1}) ASSERT_TRUE(t::selectRow(chooser->chooseView()->tableView(), {0, row}));
    ASSERT_TRUE(t::tap(chooser->backButton()));
    t::advance(0.6);
    EXPECT_EQ(form.linkLabel()->getLinkText(), "添加单位（已添加数：3）");
    send("迎检准备");
    EXPECT_EQ(sent(), head + R"("content":"迎检准备","type":"自定义","rolenames":"","orgnames":"滨江大厦,天府软件园,锦城广场"})");
    // The record text reads back as the fields were typed.
    EXPECT_EQ(json::parse(sent())["title"], title);

    // The choices outlive the sends.
    EXPECT_EQ(form.comboBox()->getComboBoxSelectedItem(), "全部");
    kind(form, "自定义");
    EXPECT_EQ(form.linkLabel()->getLinkText(), "添加单位（已添加数：3）");
    kind(form, "主管部门人员");
    EXPECT_EQ(form.linkLabel()->getLinkText(), "添加人员（已添加：中心领导,巡查员）");
}

// A refusal gives the form back; a lost or unreadable answer keeps it as
// typed and locked, and the next press looks on the sent list (empty here)
// before the notification goes again.
TEST_F(NotificationTest, ARefusedOrLostSendKeepsTheFormAsTyped) {
    server.route("GET", "/port/myoffice/notificationRecord",
                 peers::Reply::json({{"returnCode", "0"}, {"returnStatus", json::array()}}));
    OnlineNotificationView& form = openForm();
    struct Case {
        peers::Reply reply;
        std::string toast;
    };
    const Case cases[] = {{peers::Reply::json({{"returnCode", "1"}}), "提交失败"},
                          {peers::Reply::text("<html>"), OfficeSubmission::unknownToast(true)},
                          {peers::Reply::drop(), OfficeSubmission::unknownToast(false)}};
    std::size_t n = 0;
    for (const auto& c : cases) {
        clearToast();
        server.route("GET", "/port/myoffice/OnlineNotification", c.reply);
        if (form.titleField()->isUserInteractionEnabled()) {
            form.titleField()->setText("标题");
            form.textView()->setText("内容");
        }
        const bool wasUnsettled = form.submission().recordUnsettled();
        ASSERT_TRUE(t::tap(t::findByText("提交", &form)));
        // The list (empty) lacks the lost one: it goes again on the user's word.
        if (wasUnsettled) {
            settle();
            ASSERT_TRUE(t::tapAlertButton(SettleTexts::kSendAnyway));
        }
        ASSERT_TRUE(waitFor([&] { return !busy(); }));
        EXPECT_EQ(t::toastText(), c.toast);
        EXPECT_EQ(form.titleField()->text(), "标题");
        EXPECT_EQ(form.textView()->text(), "内容");
        EXPECT_EQ(form.titleField()->isUserInteractionEnabled(), c.toast == "提交失败");
        EXPECT_EQ(to("/port/myoffice/OnlineNotification").size(), ++n);
    }
    // The list was looked at before each new notification went (what it
    // held then is not the new one), and once before the second send of the lost one.
    EXPECT_EQ(to("/port/myoffice/notificationRecord").size(), 3u);
}

TEST_F(NotificationTest, TheRoleReplyFillsTheRolesOrLeavesTheOldOnes) {
    OnlineNotificationView& form = openForm();
    const char* const path = "/port/myoffice/OnlineNotification/RoleTypes";
    struct Case {
        peers::Reply reply;
        std::vector<std::string> roles;
        std::string toast;  // "*": the request helper's message
    };
    const std::vector<std::string> ab{"a", "b"};
    const Case cases[] = {
        {peers::Reply::json({{"returnCode", "0"}, {"returnStatus", "a,b"}}), ab, ""},
        {peers::Reply::json({{"returnCode", "1"}, {"returnStatus", "x,y"}}), ab, "获取角色失败"},
        // Success, but no text of roles: a list, an object.
        {peers::Reply::json({{"returnCode", "0"}, {"returnStatus", {"x", "y"}}}), ab, "获取角色失败"},
        {peers::Reply::json({{"returnCode", "0"}, {"returnStatus", {{"x", "y"}}}}), ab, "获取角色失败"},
        {peers::Reply::text("<html>"), ab, "获取角色失败"},
        {peers::Reply::drop(), ab, "*"},
        {peers::Reply::json({{"returnCode", "0"}, {"returnStatus", ""}}), {""}, ""},
        {peers::Reply::json({{"returnCode", "0"}}), {}, "暂无相关数据"},
    };
    std::size_t n = to(path).size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.body.empty() ? "dropped" : c.reply.body);
        clearToast();
        server.route("GET", path, c.reply);
        t::pullHeader(form.scrollView());
        ASSERT_TRUE(waitFor([&] { return to(path).size() == n + 1 && !form.header()->isRefreshing(); }));
        ++n;
        EXPECT_EQ(to(path).back().param("name"), "demo");
        EXPECT_EQ(form.allRoles(), c.roles);
        if (c.toast == "*") {
            EXPECT_FALSE(t::toastText().empty());
            EXPECT_NE(t::toastText(), "获取角色失败");
        } else {
            EXPECT_EQ(t::toastText(), c.toast);
        }
    }
}

TEST_F(NotificationTest, TheFormStopsListeningForUnitsWhenItGoes) {
    OnlineNotificationView& form = openForm();
    kind(form, "自定义");
    os::NotificationCenter::defaultCenter().postNotification(NotificationChooseController::kChosenNotification,
                                                             json::array({{{"Unitname", "滨江大厦"}}}));
    EXPECT_EQ(form.linkLabel()->getLinkText(), "添加单位（已添加数：1）");
    // Not an array: ignored.
    os::NotificationCenter::defaultCenter().postNotification(NotificationChooseController::kChosenNotification, "x");
    EXPECT_EQ(form.allChoosedArray().size(), 1u);
    std::weak_ptr<ui::View> gone = form.shared_from_this();
    nav->popToRootViewController(false);
    t::advance(0.5);
    tabs.reset();
    screen.reset();
    t::advance(0.5);
    ASSERT_TRUE(gone.expired());
    os::NotificationCenter::defaultCenter().postNotification(NotificationChooseController::kChosenNotification,
                                                             json::array());
}

// What the user was told is sent shows in 已发通知, first, even when that
// list was loaded before the sending; the demo's own notifications follow.
TEST_F(NotificationTest, ASentNotificationLeadsTheSentList) {
    peers::SentOfficeRecords::install(server, peers::demoDataDir());
    OnlineNotificationView& form = openForm();
    segment(1);
    auto* sentList = screen->noticedView();
    ASSERT_NE(sentList, nullptr);
    ASSERT_TRUE(idle(*sentList));
    ASSERT_FALSE(sentList->rows().empty());
    const std::string demoFirst = sentList->rows()[0].value("title", "");

    segment(0);
    form.titleField()->setText("消防通道清理通知");
    form.textView()->setText("请于本周内清理楼梯间堆放物。");
    clearToast();
    ASSERT_TRUE(t::tap(t::findByText("提交", &form)));
    ASSERT_TRUE(waitFor([&] { return !busy(); }));
    ASSERT_EQ(t::toastText(), "提交成功");

    segment(1);
    ASSERT_EQ(screen->noticedView(), sentList);
    ASSERT_TRUE(idle(*sentList));
    ASSERT_GE(sentList->rows().size(), 2u);
    EXPECT_EQ(sentList->rows()[0].value("title", ""), "消防通道清理通知");
    EXPECT_EQ(sentList->rows()[0].value("content", ""), "请于本周内清理楼梯间堆放物。");
    EXPECT_EQ(sentList->rows()[1].value("title", ""), demoFirst);
    shot("office-notify-sent-list");
}

// A notification sent at 23:59:50 whose answer was lost, checked after
// midnight: the server's list of today no longer holds it, its week's does;
// the look covers the send's day, finds it, and nothing goes twice.
TEST_F(NotificationTest, ANotificationSentBeforeMidnightIsFoundOnTheListAfterIt) {
    auto records = peers::SentOfficeRecords::install(server, peers::demoDataDir());
    auto clockAt = [](const char* at) {
        const auto t = *os::DateFormat::parse(at, os::DateFormat::kDateTime);
        os::DateFormat::setClock([t] { return t; });
    };
    clockAt("2026-12-12 23:59:50");
    records->setNow("2026-12-12 23:59");
    OnlineNotificationView& form = openForm();
    form.titleField()->setText("午夜前发出的通知");
    form.textView()->setText("请各单位连夜排查。");
    records->answerNext(peers::Reply::drop());
    clearToast();
    ASSERT_TRUE(t::tap(t::findByText("提交", &form)));
    ASSERT_TRUE(waitFor([&] { return !busy(); }));
    EXPECT_EQ(t::toastText(), OfficeSubmission::unknownToast(false));
    ASSERT_EQ(records->notifications().size(), 1u);

    clockAt("2026-12-13 00:00:30");
    records->setNow("2026-12-13 00:00");
    clearToast();
    ASSERT_TRUE(t::tap(t::findByText("提交", &form)));
    ASSERT_TRUE(waitFor([&] { return !busy(); }));
    EXPECT_EQ(t::visibleAlert(), nullptr);
    EXPECT_EQ(t::toastText(), "提交成功");
    EXPECT_EQ(records->notifications().size(), 1u);
    EXPECT_EQ(to("/port/myoffice/OnlineNotification").size(), 1u);
    // Today's list of the server's new day lacks it; its week's holds it.
    auto looks = to("/port/myoffice/notificationRecord");
    ASSERT_FALSE(looks.empty());
    EXPECT_EQ(looks.back().param("search"), "1");
    os::DateFormat::setClock(nullptr);
}

}  // namespace
}  // namespace officetest
