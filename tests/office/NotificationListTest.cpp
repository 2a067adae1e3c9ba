// The sent and received notification lists (period, paging, the read mark)
// and the notification detail.
#include <mutex>
#include <set>

#include "NotificationFixture.h"
#include "testsupport/AfterActing.h"
#include "controls/CCRadioGroup.h"
#include "office/NotificationDetailController.h"
#include "ui/Application.h"
#include "ui/RefreshFooterView.h"
#include "ui/TextLayout.h"

namespace officetest {
namespace {

// List pages and read marks go to the same path, so the helpers here tell them apart by the "id"
// parameter that a mark carries.
class ListTest : public NotificationTest {
protected:
    // Opens the screen in its pushed form, without the tab bar, and returns once the first page is
    // in, so a test can index rows straight away.
    ReceiveNotificationView& openReceived() {
        open(true);
        auto* list = screen->receiveView();
        EXPECT_NE(list, nullptr);
        EXPECT_TRUE(idle(*list));
        return *list;
    }
    // The read states in row order. A row without the key gives "", which differs from both "未读"
    // and "已读".
    static std::vector<std::string> states(const FilterListView& list) {
        std::vector<std::string> out;
        for (const auto& r : list.rows()) out.push_back(r.value("readstate", ""));
        return out;
    }
    // The read marks the server has received, in the order of arrival. Page loads of the received
    // list carry no id and are left out.
    std::vector<peers::RecordedRequest> marks() const {
        std::vector<peers::RecordedRequest> out;
        for (const auto& r : to("/port/myoffice/BenotificationRecord"))
            if (r.hasParam("id")) out.push_back(r);
        return out;
    }
    // Taps a row, then comes back from the detail it opened.
    void openAndReturn(FilterListView& list, int row) {
        ASSERT_TRUE(t::selectRow(list.tableView(), {0, row}));
        t::advance(0.6);
        // A failed ASSERT leaves this helper but not the calling test, which then goes on with its
        // next line.
        ASSERT_NE(dynamic_cast<NotificationDetailController*>(nav->topViewController()), nullptr);
        settle();
        nav->popViewController(false);
        t::advance(0.5);
    }
};

TEST_F(ListTest, PeriodsReloadPageOneAndPullUpsStopAfterTheLastPage) {
    open();
    segment(1);
    NoticedNotificationView& list = *screen->noticedView();
    ASSERT_TRUE(idle(list));
    // The rights request runs beside it and may reach the server last.
    auto records = to("/port/myoffice/notificationRecord");
    // Counted by path, as the last request may be the one for the rights.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].query, "name=demo&page=1&search=2");
    EXPECT_EQ(list.rows().size(), 10u);
    // The month (search=2) is what the list loads by default, yet its radio button is not shown as
    // checked.
    EXPECT_FALSE(list.radioGroup()->getCheckedRadioButton(2)->isChecked());

    auto tapPeriod = [&](const std::string& period) {
        // The button toggles the panel, so it is tapped just when the panel is hidden; a second
        // tap would close it over the radio buttons.
        if (list.toggleView()->isSubViewHidden()) t::tap(list.toggleView()->toggleButton());
        t::advance(0.4);
        auto& periods = NotificationListView::kPeriods;
        // The radio buttons stand in the order of kPeriods, so the position of the name is also
        // the index of its button.
        auto index = std::find(periods.begin(), periods.end(), period) - periods.begin();
        ASSERT_TRUE(t::tap(list.radioGroup()->getCheckedRadioButton(static_cast<unsigned>(index))));
        settle();
        ASSERT_TRUE(idle(list));
    };
    struct Case {
        std::string period;
        std::string search;  // "": nothing sent
        std::size_t rows;
    };
    // The second "今天" taps the period already chosen: no request leaves and the 2 rows stay. "一月"
    // comes last, so the pull-ups below start from 10 rows of the month.
    const Case cases[] = {{"今天", "0", 2}, {"今天", "", 2}, {"一周", "1", 5}, {"一月", "2", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        // Taken before the tap, so that the checks below see exactly what the tap sent.
        std::size_t n = server.requestCount();
        tapPeriod(c.period);
        if (c.search.empty()) {
            EXPECT_EQ(server.requestCount(), n);
        } else {
            ASSERT_EQ(server.requestCount(), n + 1);
            EXPECT_EQ(server.lastRequest()->param("page"), "1");
            EXPECT_EQ(server.lastRequest()->param("search"), c.search);
        }
        EXPECT_EQ(list.rows().size(), c.rows);
    }

    struct Pull {
        std::string page, toast;
        std::size_t rows;
    };
    // Page 2 adds 2 rows to the 10 of page 1. Page 3 is empty: it brings the toast and leaves the
    // 12 rows alone.
    const Pull pulls[] = {{"2", "", 12}, {"3", "没有更多数据", 12}};
    for (const auto& p : pulls) {
        clearToast();
        t::pullFooter(list.tableView());
        // Waits for the request itself first; the spinners may still be at rest just after the
        // pull, and idle() alone could then return too early.
        ASSERT_TRUE(waitFor([&] { return server.lastRequest()->param("page") == p.page; }));
        ASSERT_TRUE(idle(list));
        // Further pages keep the period that was chosen last.
        EXPECT_EQ(server.lastRequest()->param("search"), "2");
        EXPECT_EQ(t::toastText(), p.toast);
        EXPECT_EQ(list.rows().size(), p.rows);
    }
    // Page 3 came empty: no pull asks for page 4.
    std::size_t n = server.requestCount();
    clearToast();
    t::pullFooter(list.tableView());
    t::advance(1);
    EXPECT_EQ(server.requestCount(), n);
    EXPECT_EQ(list.rows().size(), 12u);
}

// Two loads overlap here: the month's page 1 hangs while today's page 1 is asked for and answered.
// The late answer must not touch the rows, nor the period of the next page.
TEST_F(ListTest, APeriodChosenWhileTheFirstPageLoadsReplacesThatLoad) {
    // The month's first page hangs; the rest of the demo answers.
    server.route("GET", "/port/myoffice/notificationRecord",
                 peers::Reply::stall(page(rows(10, "title", "MONTH"))), {{"search", "2"}, {"page", "1"}});
    open();
    segment(1);
    NoticedNotificationView& list = *screen->noticedView();
    ASSERT_TRUE(waitFor([&] { return to("/port/myoffice/notificationRecord").size() == 1; }));
    // Makes sure that the month's load is still under way when the period changes; otherwise the
    // test would show nothing about overlapping loads.
    ASSERT_TRUE(list.header()->isRefreshing());
    t::tap(list.toggleView()->toggleButton());
    t::advance(0.4);
    ASSERT_TRUE(t::tap(list.radioGroup()->getCheckedRadioButton(0)));  // 今天
    // The new period is asked for at once, without waiting for the request that hangs.
    ASSERT_TRUE(waitFor([&] { return to("/port/myoffice/notificationRecord").size() == 2; }));
    EXPECT_EQ(to("/port/myoffice/notificationRecord")[1].query, "name=demo&page=1&search=0");
    ASSERT_TRUE(idle(list));
    // Lets the month's answer go out now, after today's rows are in. Its 10 "MONTH" rows would
    // show up in the checks below if they were taken.
    server.release();
    settle();
    ASSERT_EQ(list.rows().size(), 2u);
    for (const auto& title : values(list.rows(), "title")) EXPECT_EQ(title.find("MONTH"), std::string::npos);
    // The next page is today's too.
    t::pullFooter(list.tableView());
    ASSERT_TRUE(waitFor([&] { return to("/port/myoffice/notificationRecord").size() == 3; }));
    ASSERT_TRUE(idle(list));
    EXPECT_EQ(to("/port/myoffice/notificationRecord")[2].query, "name=demo&page=2&search=0");
    // Today has 2 rows in all, so its page 2 adds none.
    EXPECT_EQ(list.rows().size(), 2u);
}

TEST_F(ListTest, NotificationsWithoutAnIdGetNoReadMark) {
    // Rows 0 and 1 have no id key, row 2 has an empty id and row 3 has "N09", so both ways of
    // lacking an id are covered.
    json rows = json::array();
    for (const char* title : {"甲", "乙"}) rows.push_back({{"title", title}, {"createdt", "2026-12-12"}, {"readstate", "未读"}});
    rows.push_back({{"id", ""}, {"title", "丙"}, {"createdt", "2026-12-12"}, {"readstate", "未读"}});
    rows.push_back({{"id", "N09"}, {"title", "丁"}, {"createdt", "2026-12-12"}, {"readstate", "未读"}});
    server.route("GET", "/port/myoffice/BenotificationRecord", page(rows));
    // Agrees to a mark with an empty id. Were one sent, it would succeed and turn a row to "已读",
    // so the states below would show it as well as the request count.
    server.route("GET", "/port/myoffice/BenotificationRecord", peers::Reply::json({{"returnCode", "0"}}),
                 {{"id", ""}});
    ReceiveNotificationView& list = openReceived();
    ASSERT_EQ(list.rows().size(), 4u);
    // Row 0 stands for the missing key and row 2 for the empty id.
    openAndReturn(list, 0);
    openAndReturn(list, 2);
    settle();
    EXPECT_TRUE(marks().empty());
    EXPECT_EQ(states(list), (std::vector<std::string>{"未读", "未读", "未读", "未读"}));
    // One with an id is marked alone.
    server.route("GET", "/port/myoffice/BenotificationRecord", peers::Reply::json({{"returnCode", "0"}}),
                 {{"id", "N09"}});
    openAndReturn(list, 3);
    ASSERT_TRUE(waitFor([&] { return states(list)[3] == "已读"; }));
    // The rows without an id stay unread: the mark for "N09" must not spill over to them.
    EXPECT_EQ(states(list), (std::vector<std::string>{"未读", "未读", "未读", "已读"}));
}

TEST_F(ListTest, TheAttachmentLinkOpensOnlyWebAddresses) {
    struct Case {
        std::string address;
        bool opened;
    };
    const Case cases[] = {
        {"https://127.0.0.1/files/a.pdf", true},
        {" HTTP://127.0.0.1/files/a.pdf ", true},
        {"file:///etc/passwd", false},
        {"tel:110", false},
        {"javascript:alert(1)", false},
        {"ftp://127.0.0.1/a.pdf", false},
        {"http://", false},
        {"127.0.0.1/files/a.pdf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        clearToast();
        // Forgets the addresses opened by the case before, so the count below is 0 or 1 for this
        // case alone.
        ui::Application::shared().reset();
        auto detail = std::make_shared<NotificationDetailController>();
        detail->setDict({{"title", "附件"}, {"attachurl", c.address}});
        detail->setNotificatyType(1);
        show(detail);
        t::advance(0.5);
        ASSERT_TRUE(t::tap(detail->linkLabel()));
        // A refused address opens nothing and brings the toast; an accepted one opens without a
        // toast.
        EXPECT_EQ(ui::Application::shared().openedURLs().size(), c.opened ? 1u : 0u);
        EXPECT_EQ(t::toastText(), c.opened ? "" : NotificationDetailController::kNotWebToast);
        nav->popViewController(false);
        t::advance(0.5);
    }
}

TEST_F(ListTest, OpeningAnUnreadNotificationMarksItReadOnceTheServerAgrees) {
    ReceiveNotificationView& list = openReceived();
    // The received list starts with the month too, like the sent one.
    EXPECT_EQ(server.lastRequest()->query, "name=demo&page=1&search=2");
    ASSERT_EQ(states(list)[0], "未读");
    ASSERT_EQ(states(list)[2], "已读");
    t::pump();
    shot("office-notify-received");

    // Unread: the detail opens at once and the row reads "已读" on return.
    openAndReturn(list, 0);
    // One tap, one mark, and it names the user and the id of the tapped row.
    ASSERT_EQ(marks().size(), 1u);
    EXPECT_EQ(marks()[0].query, "name=demo&id=N01");
    EXPECT_EQ(states(list)[0], "已读");
    // Read: no mark.
    openAndReturn(list, 2);
    EXPECT_EQ(marks().size(), 1u);
    // Refused: still unread, and the next tap asks again.
    server.route("GET", "/port/myoffice/BenotificationRecord", peers::Reply::json({{"returnCode", "1"}}), {{"id", "N02"}});
    openAndReturn(list, 1);
    EXPECT_EQ(marks().size(), 2u);
    EXPECT_EQ(states(list)[1], "未读");
    // A refusal is silent: the user sees no toast, just a row that is still unread.
    EXPECT_TRUE(t::toastText().empty());
    openAndReturn(list, 1);
    // N01 was marked once and N02 asked for twice, which makes 3.
    EXPECT_EQ(marks().size(), 3u);
}

TEST_F(ListTest, TheSentListMarksNothing) {
    open();
    segment(1);
    ASSERT_TRUE(idle(*screen->noticedView()));
    // Marks would go to the path of the received list, so one sent by mistake from here would be
    // caught by marks().
    openAndReturn(*screen->noticedView(), 0);
    EXPECT_TRUE(marks().empty());
}

TEST_F(ListTest, AMarkAnsweredAfterAReloadMarksOnlyTheNotificationItWasSentFor) {
    ReceiveNotificationView& list = openReceived();
    // Holds back the answer to N04's mark until release(), so that the list can be reloaded in
    // between.
    server.route("GET", "/port/myoffice/BenotificationRecord",
                 peers::Reply::stall(peers::Reply::json({{"returnCode", "0"}})), {{"id", "N04"}});
    openAndReturn(list, 3);
    ASSERT_TRUE(waitFor([&] { return marks().size() == 1; }));
    // The list comes back in another order: N04 first, another unread one where it was.
    json rows = json::array();
    // N04 moves from row 3 to row 0 and X4 takes its old place. A mark applied by row number would
    // hit X4; one applied by id finds N04.
    for (const char* id : {"N04", "X2", "X3", "X4"})
        rows.push_back({{"id", id}, {"title", id}, {"createdt", "2026-12-12"}, {"readstate", "未读"}});
    server.route("GET", "/port/myoffice/BenotificationRecord", page(rows));
    t::pullHeader(list.tableView());
    // The new page has 4 rows and the old one 10, so the size tells that the reload is in.
    ASSERT_TRUE(waitFor([&] { return list.rows().size() == 4; }));
    ASSERT_TRUE(idle(list));
    server.release();
    settle();
    EXPECT_EQ(states(list), (std::vector<std::string>{"已读", "未读", "未读", "未读"}));
}

TEST_F(ListTest, AMarkDuringAStalledPageLetsThePageFinish) {
    ReceiveNotificationView& list = openReceived();
    // A copy, as the handler below needs the rows after the list itself may have changed.
    const json rows = list.rows();
    server.route("GET", "/port/myoffice/BenotificationRecord", [rows](const peers::RecordedRequest& r) {
        // Page loads hang and marks are answered at once, so the mark finishes while the page is
        // still out.
        return r.hasParam("page") ? peers::Reply::stall(peers::Reply::json({{"returnCode", "0"}, {"returnStatus", rows}}))
                                  : peers::Reply::json({{"returnCode", "0"}});
    });
    std::size_t n = server.requestCount();
    t::pullHeader(list.tableView());
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == n + 1; }));
    EXPECT_TRUE(list.header()->isRefreshing());
    openAndReturn(list, 0);
    ASSERT_TRUE(waitFor([&] { return states(list)[0] == "已读"; }));
    // The answer to the mark must not end the page's refresh, as the two requests are independent
    // of each other.
    EXPECT_TRUE(list.header()->isRefreshing());
    server.release();
    ASSERT_TRUE(waitFor([&] { return !list.header()->isRefreshing(); }));
    // The page held back is still taken in after the mark: its 10 rows are there once the spinner
    // rests.
    EXPECT_EQ(list.rows().size(), 10u);
}

TEST_F(ListTest, TheDetailShowsTheSenderOrTheRecipientsAndOpensTheAttachment) {
    struct Case {
        int type;
        json attachurl;  // "<missing>": no key
        std::vector<std::string> lines;
        std::string link, toast, opened;
    };
    const std::string address = "http://127.0.0.1/files/通知 1.pdf";
    // Type 0 shows the recipients, type 1 the sender and the sender's unit. An empty, a null and a
    // missing address all read "无附件", and tapping them brings a toast instead of opening anything.
    const Case cases[] = {
        {0, "", {"接  收  人：主管部门人员", "中心领导,值班员"}, "无附件", "暂无附件", ""},
        {1, nullptr, {"通  知  人：李主任", "通知单位：演示监控中心"}, "无附件", "暂无附件", ""},
        {1, "<missing>", {"通  知  人：李主任"}, "无附件", "暂无附件", ""},
        {1, address, {"通知单位：演示监控中心"}, address, "", "http://127.0.0.1/files/%E9%80%9A%E7%9F%A5%201.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link + " type " + std::to_string(c.type));
        clearToast();
        ui::Application::shared().reset();
        json record = {{"title", "维保记录上报"}, {"content", "请于本周五前上报维保记录。"}, {"createdt", "2026-12-12 09:30"},
                       {"type", "主管部门人员"}, {"rolenames", "中心领导,值班员"}, {"realname", "李主任"},
                       {"mastername", "演示监控中心"}};
        // The key is left out altogether for "<missing>", which is a different input from a null
        // value.
        if (c.attachurl != "<missing>") record["attachurl"] = c.attachurl;
        auto detail = std::make_shared<NotificationDetailController>();
        detail->setDict(record);
        detail->setNotificatyType(c.type);
        show(detail);
        t::advance(0.5);
        EXPECT_NE(t::findByText("维保记录上报", detail->view().get()), nullptr);
        EXPECT_NE(t::findByText("通知内容：请于本周五前上报维保记录。", detail->view().get()), nullptr);
        for (const auto& line : c.lines) EXPECT_NE(t::findByText(line, detail->view().get()), nullptr) << line;
        // The label shows the address as it was given; the address opened has the Chinese
        // characters and the space percent-encoded.
        EXPECT_EQ(detail->linkLabel()->getLinkText(), c.link);
        ASSERT_TRUE(t::tap(detail->linkLabel()));
        EXPECT_EQ(t::toastText(), c.toast);
        if (c.opened.empty())
            EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
        else
            EXPECT_EQ(ui::Application::shared().openedURLs(), std::vector<std::string>{c.opened});
        // Everything fits the width, and the page scrolls to the link.
        EXPECT_LE(detail->linkLabel()->frame().maxX(), detail->view()->bounds().width());
        // The content must reach at least 20 below the link, so that it can be scrolled fully into
        // view.
        EXPECT_GE(detail->scrollView()->contentSize().height, detail->linkLabel()->frame().maxY() + 20);
        if (c.type == 1 && !c.opened.empty()) shot("office-notify-detail");
        nav->popViewController(false);
        t::advance(0.5);
    }
}

TEST_F(ListTest, ALongDetailTitleWrapsWholeAndPushesTheLinesDown) {
    const std::string longTitle = "关于开展冬季消防安全大检查并于本月二十日前上报各单位消防设施维保记录及整改情况的通知";
    for (const std::string& title : {std::string("维保记录上报"), longTitle}) {
        SCOPED_TRACE(title);
        auto detail = std::make_shared<NotificationDetailController>();
        detail->setDict({{"title", title}, {"content", "请按时上报。"}, {"createdt", "2026-12-12 09:30"}, {"attachurl", ""}});
        detail->setNotificatyType(1);
        show(detail);
        t::advance(0.5);
        auto* label = dynamic_cast<ui::Label*>(t::findByText(title, detail->view().get()));
        ASSERT_NE(label, nullptr);
        const double width = detail->view()->bounds().width();
        // The height the whole title takes when wrapped at the full width of the page; a label
        // lower than this would cut lines off.
        const double needed = ui::TextLayout::measure(title, label->font(), width, 0, ui::LineBreakMode::WordWrap, 0).height;
        EXPECT_GE(label->frame().height(), needed);
        // Checks both ways: the short title stays within 45 and the long one grows past it.
        EXPECT_EQ(label->frame().height() > 45, title == longTitle);
        auto* content = t::findByText("通知内容：请按时上报。", detail->view().get());
        ASSERT_NE(content, nullptr);
        // The content line follows the real bottom of the title by at least 10, so a taller title
        // moves it down instead of covering it.
        EXPECT_GE(content->frame().minY(), label->frame().maxY() + 10);
        if (title == longTitle) shot("office-notify-detail-long-title");
        nav->popViewController(false);
        t::advance(0.5);
    }
}

// A read mark whose answer goes wrong after the server marked it: marked
// once, nothing shown, not sent again by itself, and the row shows what the
// server's list says afterwards.
class ReadMarkKeptConnectionTest : public ListTest {
protected:
    // Set in the constructor because gtest runs it before SetUp(), so the flag already holds when
    // the fixture is set up.
    ReadMarkKeptConnectionTest() { serverKeepsConnections = true; }
};

TEST_F(ReadMarkKeptConnectionTest, AMarkWhoseAnswerGoesWrongIsHeldOnceAndTheRowShowsTheServersList) {
    struct Held {
        std::mutex mu;
        // A multiset, as a plain set would swallow a second mark for the same id and hide a
        // resend.
        std::multiset<std::string> marked;
    };
    // Shared with the route's handler, which holds its own reference. Both sides take the mutex
    // before they touch the marks.
    auto held = std::make_shared<Held>();
    server.route("GET", "/port/myoffice/BenotificationRecord", [held](const peers::RecordedRequest& r) {
        std::lock_guard lock(held->mu);
        if (r.hasParam("id")) {
            held->marked.insert(r.param("id"));
            return peers::Reply::json({{"returnCode", "0"}, {"returnMsg", ""}});
        }
        json rows = json::array();
        for (int i = 1; i <= 6; ++i) {
            const std::string id = "M" + std::to_string(i);
            // The read state comes from the marks the server really took, so a reloaded list shows
            // the server's view and not the client's guess.
            rows.push_back({{"id", id}, {"title", "通知" + id}, {"createdt", "2026-12-12"},
                            {"readstate", held->marked.count(id) ? "已读" : "未读"}});
        }
        return peers::Reply::json({{"returnCode", "0"}, {"returnStatus", rows}});
    });
    ReceiveNotificationView& list = openReceived();
    ASSERT_EQ(list.rows().size(), 6u);
    int row = 0;
    for (const auto& mode : testsupport::afterActing()) {
        SCOPED_TRACE(mode.name);
        // Each mode gets a fresh row and id: row 0 is M1, row 1 is M2 and so on, so earlier marks
        // cannot blur the result.
        const std::string id = "M" + std::to_string(row + 1);
        mode.arm(server, "/port/myoffice/BenotificationRecord");
        openAndReturn(list, row);
        // The answer went wrong, yet the server took the mark, so the row must end up read.
        ASSERT_TRUE(waitFor([&] { return states(list)[std::size_t(row)] == "已读"; }));
        // Half a minute gives a resend time to show itself before the marks are counted.
        t::advance(30.0);
        settle();
        EXPECT_EQ(marks().size(), std::size_t(row + 1));
        {
            // Locked in a block of its own, so the mutex is free again before the clock moves on
            // and the handler needs it.
            std::lock_guard lock(held->mu);
            EXPECT_EQ(held->marked.count(id), 1u);
        }
        EXPECT_TRUE(t::toastText().empty());
        ++row;
    }
    // A mark the server never took (the connection cut before it did): the row stays unread.
    server.route("GET", "/port/myoffice/BenotificationRecord", peers::Reply::drop(), {{"id", "M6"}});
    openAndReturn(list, 5);
    settle();
    t::advance(30.0);
    settle();
    EXPECT_EQ(states(list)[5], "未读");
    // Five modes used M1 to M5 and this mark is the sixth. A further mode would take row 5 itself,
    // so the 6 rows, this id and this total would have to change with it.
    EXPECT_EQ(marks().size(), 6u);
}

}  // namespace
}  // namespace officetest
