// Broken and hostile replies through the office lists of both kinds (paged and
// sent whole): the list says it failed and keeps what it showed, odd values
// show as empty, and the list works again with the next good reply. Also the
// stored demo records and their picture addresses.
#include "NotificationFixture.h"
#include "controls/CCComboBox.h"
#include "controls/CCSimpleTableViewCellContent.h"
#include "office/ApplyRecordView.h"
#include "office/HostileReplies.h"
#include "office/NotificationDetailController.h"
#include "office/OfficeFixture.h"
#include "peers/JsonGet.h"
#include "peers/SentOfficeRecords.h"
#include "peers/ServiceApplications.h"
#include "ui/Snapshot.h"
#include "ui/TableViewCell.h"

namespace officetest {
namespace {

// The texts a list's row shows, column by column.
std::vector<std::string> shown(ui::TableView& table, int row, std::size_t columns) {
    std::vector<std::string> out;
    auto* cell = table.cellForRowAtIndexPath({0, row});
    // The text cells are the first subview of the cell's content view. The cast yields null for
    // another kind of view, and a missing cell or an empty content view gives null too, so nothing
    // is dereferenced blindly.
    auto* content = cell && !cell->contentView().subviews().empty()
                        ? dynamic_cast<CCSimpleTableViewCellContent*>(cell->contentView().subviews().front().get())
                        : nullptr;
    // A one-element marker can't equal the two or four texts the tests expect, so a missing row
    // shows up as a readable mismatch.
    if (!content) return {"<no row>"};
    for (std::size_t i = 0; i < columns; ++i) out.push_back(content->columnText(i));
    return out;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class HostileListTest : public NotificationTest {};

TEST_F(HostileListTest, APagedListTellsOfAnUnreadablePageKeepsItsRowsAndShowsOddValuesEmpty) {
    open();
    segment(1);
    NoticedNotificationView& list = *screen->noticedView();
    ASSERT_TRUE(idle(list));
    // The rows must be there first: on an empty list, "keeps its rows" would hold trivially.
    ASSERT_EQ(list.rows().size(), 10u);
    // Held by value, so a later change to the list can't reach the rows it is compared with.
    const json before = list.rows();
    for (const auto& c : hostile::unreadablePages()) {
        SCOPED_TRACE(c.name);
        // The wait below ends at any toast, and every case expects the same text, so one left from
        // the previous case would end it at once.
        clearToast();
        server.route("GET", "/port/myoffice/notificationRecord", c.reply);
        t::pullHeader(list.tableView());
        // A failed load leaves the row count as it was, so the toast is what tells that the reply
        // has been dealt with.
        ASSERT_TRUE(waitFor([&] { return !t::toastText().empty(); }));
        ASSERT_TRUE(idle(list));
        EXPECT_EQ(t::toastText(), "获取数据失败");
        EXPECT_EQ(list.rows(), before);
    }

    clearToast();
    server.route("GET", "/port/myoffice/notificationRecord", page(hostile::oddRecords({"title", "createdt"})));
    t::pullHeader(list.tableView());
    // The list goes from 10 rows to the 3 odd ones, so the count can't be met by the old page.
    ASSERT_TRUE(waitFor([&] { return list.rows().size() == hostile::kOddShown.size(); }));
    ASSERT_TRUE(idle(list));
    EXPECT_EQ(t::toastText(), "");
    for (int i = 0; i < static_cast<int>(hostile::kOddShown.size()); ++i) {
        SCOPED_TRACE(i);
        const std::string text = hostile::kOddShown[static_cast<std::size_t>(i)];
        // Both columns come from the same odd value: rows 0 (the deep list) and 1 (the object)
        // give two empty texts, row 2 gives "1e+300" twice.
        EXPECT_EQ(shown(*list.tableView(), i, 2), (std::vector<std::string>{text, text}));
    }
    // The rows draw, and a tap opens the detail, whose lines show the odd values as empty.
    EXPECT_NE(ui::Snapshot::image(*list.tableView()), nullptr);
    // Row 0 is the record whose title and createdt are lists nested 200 deep.
    ASSERT_TRUE(t::selectRow(list.tableView(), {0, 0}));
    t::advance(0.6);
    auto* detail = dynamic_cast<NotificationDetailController*>(nav->topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_NE(t::findByText("通知时间：", detail->view().get()), nullptr);
}

TEST_F(OfficeTest, TheApplicationListTellsOfAnUnreadableReplyAndKeepsItsRows) {
    // Routed before the list opens, so that its first load brings the rows the failures must leave
    // alone.
    server.route("GET", "/port/myoffice/applyHis", page(rows(3, "Num", "SQ")));
    ApplyRecordView& list = openList();
    const json before = list.allRows();
    for (const auto& c : hostile::unreadablePages()) {
        SCOPED_TRACE(c.name);
        clearToast();
        server.route("GET", "/port/myoffice/applyHis", c.reply);
        t::pullHeader(list.tableView());
        // Waits for the header as well as the toast, so the next case's pull doesn't start while
        // this refresh is still running.
        ASSERT_TRUE(waitFor([&] { return !t::toastText().empty() && !list.header()->isRefreshing(); }));
        EXPECT_EQ(t::toastText(), "获取数据失败");
        EXPECT_EQ(list.allRows(), before);
    }
    clearToast();
    server.route("GET", "/port/myoffice/applyHis",
                 page(hostile::oddRecords({"Num", "Title", "Applytime", "Applystatus"})));
    t::pullHeader(list.tableView());
    // The rows loaded at the start were asked for as three too, so the count alone could already
    // hold; the end of the refresh is needed with it.
    ASSERT_TRUE(waitFor([&] { return list.allRows().size() == hostile::kOddShown.size() && !list.header()->isRefreshing(); }));
    for (int i = 0; i < static_cast<int>(hostile::kOddShown.size()); ++i) {
        SCOPED_TRACE(i);
        const std::string text = hostile::kOddShown[static_cast<std::size_t>(i)];
        EXPECT_EQ(shown(*list.tableView(), i, 4), std::vector<std::string>(4, text));
    }
    EXPECT_NE(ui::Snapshot::image(*list.tableView()), nullptr);
    // Every state filter still works over them.
    list.comboBox()->setComboBoxSelected(4);
    // All three odd records are still loaded, but an Applystatus that is a list, an object or
    // 1e300 matches no chosen state.
    EXPECT_TRUE(list.shownRows().empty());
}

TEST_F(OfficeTest, SystemTypesOfAnotherShapeAreAFailedLoadAndKeepTheTypes) {
    OnlineApplyView& view = open();
    // Both lists are copied before the first bad reply, as the view's own may change under the
    // test.
    const auto types = view.allTypeArray();
    const auto offered = view.sysTypeCombox()->getDataArray();
    ASSERT_FALSE(types.empty());
    const char* const path = "/port/myoffice/applyOnline/Systemtype";
    // nlohmann reads a braced list as an object only if each element is a pair starting with a
    // string: {"报警", "排烟"} becomes an array of two strings, {{"报警", "A1"}} an object with one
    // member.
    const std::pair<const char*, peers::Reply> cases[] = {
        {"types that are a list", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", {"报警", "排烟"}}})},
        {"types that are an object", peers::Reply::json({{"returnCode", "0"}, {"returnStatus", {{"报警", "A1"}}}})},
        {"no code", peers::Reply::json({{"returnStatus", "报警ΦA1"}})},
        {"an error page", hostile::html()},
    };
    for (const auto& [what, reply] : cases) {
        SCOPED_TRACE(what);
        clearToast();
        server.route("GET", path, reply);
        t::pullHeader(view.scrollView());
        ASSERT_TRUE(waitFor([&] { return !t::toastText().empty() && !view.header()->isRefreshing(); }));
        EXPECT_EQ(t::toastText(), "获取数据失败");
        EXPECT_EQ(view.allTypeArray(), types);
        // The combo box's data is checked apart from the view's array, since a failed load could
        // upset one without the other.
        EXPECT_EQ(view.sysTypeCombox()->getDataArray(), offered);
    }
}

TEST_F(OfficeTest, TheApplicationListGivesUpAfterTwentyFiveSeconds) {
    // The reply is held back until release() at the end, so only the list's own time limit can end
    // the refresh.
    server.route("GET", "/port/myoffice/applyHis", peers::Reply::stall(page(rows(3, "Num", "SQ"))));
    open();
    auto* seg = screen->segmentedControl();
    // Three quarters of the width is the middle of the control's right half.
    ASSERT_TRUE(t::tap(seg, {seg->frame().width() * 0.75, seg->frame().height() / 2}));
    ASSERT_NE(screen->recordView(), nullptr);
    ApplyRecordView& list = *screen->recordView();
    // The request must have reached the server before the clock is moved on, so that the limit is
    // already running.
    ASSERT_TRUE(waitFor([&] { return to("/port/myoffice/applyHis").size() == 1; }));
    clearToast();  // 3.5 s of the 25 pass here
    // Moves on 21.3 s, which with the 3.5 s makes 24.8: just short of the limit, so the list must
    // still be refreshing and silent.
    t::advance(25 - 3.5 - 0.2);
    EXPECT_TRUE(list.header()->isRefreshing());
    EXPECT_EQ(t::toastText(), "");
    // Now 25.1 s in all, just past the limit.
    t::advance(0.3);
    ASSERT_TRUE(waitFor([&] { return !list.header()->isRefreshing(); }));
    // A timeout has its own text, unlike the "获取数据失败" of a reply that came but couldn't be read.
    EXPECT_EQ(t::toastText(), "网络连接错误");
    server.release();
}

// Every string in a value, nested ones included.
void strings(const json& value, std::vector<std::string>& out) {
    if (value.is_string()) out.push_back(value.get<std::string>());
    // Covers arrays and objects; iterating an object visits its values, so keys are not collected.
    // Numbers, booleans and null add nothing.
    if (value.is_structured())
        for (const auto& v : value) strings(v, out);
}

TEST(DemoOfficeRecords, StoredRecordsNameTheirPicturesByTheServersOwnAddress) {
    peers::PlatformServer server;
    ASSERT_GT(server.loadData(peers::demoDataDir()), 0u);
    // As the demo does: the server listens first, or the peers come before it does.
    auto applications = peers::ServiceApplications::install(server, peers::demoDataDir());
    auto records = peers::SentOfficeRecords::install(server, peers::demoDataDir());
    ASSERT_TRUE(server.start());
    std::string base = server.baseUrl();
    // Drops the trailing slash, so that base + "/img/" has a single one and the later substr
    // leaves a path that starts with it.
    base.pop_back();
    for (const char* path : {"/port/myoffice/applyHis", "/port/complaint/demo/Record/", "/port/AttendanceGet"}) {
        SCOPED_TRACE(path);
        json reply = peerstest::get(server, path, {{"name", "demo"}});
        ASSERT_TRUE(reply.is_object());
        std::vector<std::string> texts;
        strings(reply["returnStatus"], texts);
        int pictures = 0;
        for (const auto& text : texts) {
            EXPECT_EQ(text.find(peers::PlatformServer::kServerMark), std::string::npos) << text;
            // The mark may be anywhere in the text, but rfind from position 0 accepts the address
            // only at the very start.
            if (text.find("/img/") != std::string::npos) {
                ++pictures;
                EXPECT_EQ(text.rfind(base + "/img/", 0), 0u) << text;
            }
        }
        // Without a picture the checks in the loop would pass unseen.
        EXPECT_GT(pictures, 0);
        // And the pictures are there.
        auto picture = texts.begin();
        while (picture != texts.end() && picture->rfind(base + "/img/", 0) != 0) ++picture;
        // Stops here if none was found, as the iterator is dereferenced next.
        ASSERT_NE(picture, texts.end());
        std::string first = picture->substr(base.size());
        // The search goes byte by byte, and \xCE is the first UTF-8 byte of "Φ":
        // "/img/a.jpgΦ/img/b.jpg" is cut to "/img/a.jpg". With no separator find_first_of gives
        // npos and the whole text stays.
        first = first.substr(0, first.find_first_of(",\xCE"));  // the first of a list ("," or "Φ")
        httplib::Client c("127.0.0.1", server.port());
        auto res = c.Get(first);
        // The result is empty when no response came, so it is checked before its status is read.
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << first;
    }
}

}  // namespace
}  // namespace officetest
