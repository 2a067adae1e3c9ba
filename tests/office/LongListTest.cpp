#include <cstdio>

#include "kit/ListTable.h"
#include "testsupport/OffLoopHold.h"
#include "office/OfficeFixture.h"
#include "os/HttpConnection.h"

namespace officetest {
namespace {

// n service applications as the record list holds them (about 500 bytes a
// row: 8,006 rows make a reply just under the 4 MB of a whole list); the
// last one's title fills several lines of its column.
json longApplicationRows(int n) {
    json rows = json::array();
    for (int i = 0; i < n; ++i) {
        char when[32];
        std::snprintf(when, sizeof when, "2026-%02d-%02d %02d:%02d", i % 12 + 1, i % 28 + 1, i % 24, i % 60);
        const std::string title = i + 1 == n ? std::string("B座三层东侧走廊尽头配电间门口的感烟探测器误报需要更换")
                                             : "A座" + std::to_string(i) + "层烟感报修";
        rows.push_back({{"id", std::to_string(i)}, {"Num", "SQ" + std::to_string(20260000 + i)},
                        {"ApplyType", "维修"}, {"Title", title}, {"Applytime", when}, {"Applyuser", "张伟"},
                        {"Faultlocation", "B座"}, {"Description", std::string(300, 'x')},
                        {"Applystatus", "待处理"}});
    }
    return rows;
}

class LongListTest : public OfficeTest {};

// The record list of 8,006 applications: its reply is read off the loop,
// which keeps turning (its timers run, the list still waits) until the
// rows come back, all of them in one piece. Their heights are measured a
// slice a turn: the long last row stands at the plain height at first and
// at its own once the slices are done.
TEST_F(LongListTest, ALongRecordListIsReadOffTheLoopAndShownWhole) {
    const int n = 8006;
    const std::string text = json({{"returnCode", "0"}, {"returnStatus", longApplicationRows(n)}}).dump();
    ASSERT_LT(text.size(), ReplyEnvelope::kWholeList.maxBytes);
    server.route("GET", "/port/myoffice/applyHis", peers::Reply::text(text, "application/json"));
    open();
    testsupport::OffLoopHold hold;
    auto* seg = screen->segmentedControl();
    ASSERT_TRUE(t::tap(seg, {seg->frame().width() * 0.75, seg->frame().height() / 2}));
    ASSERT_NE(screen->recordView(), nullptr);
    auto& list = *screen->recordView();
    // In, and handed to the worker (which waits behind the hold).
    ASSERT_TRUE(waitFor([] { return os::HttpConnection::transfersRunning() == 0 && os::OffLoop::pending() >= 2; }));
    bool timerRan = false;
    os::RunLoop::main().after(0.5, [&] { timerRan = true; });
    t::advance(1.0);
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(list.allRows().empty());
    EXPECT_TRUE(list.header()->isRefreshing());

    hold.release();
    t::TurnByTurn turns;
    std::size_t first = 0;
    ASSERT_TRUE(t::turnUntil([&] {
        first = list.allRows().size();
        return first > 0;
    }));
    EXPECT_EQ(first, std::size_t(n));
    EXPECT_FALSE(list.header()->isRefreshing());
    auto* table = list.tableView();
    const ui::IndexPath last{0, n - 1};
    EXPECT_EQ(table->numberOfRowsInSection(0), n);
    EXPECT_EQ(table->rectForRowAtIndexPath(last).height(), ListTable::kRowHeight);
    int turnsTaken = 0;
    ASSERT_TRUE(t::turnUntil([&] {
        ++turnsTaken;
        return table->rectForRowAtIndexPath(last).height() > ListTable::kRowHeight;
    }));
    EXPECT_GT(turnsTaken, 10);
    EXPECT_GE(table->contentSize().height, table->rectForRowAtIndexPath(last).maxY());
}

}  // namespace
}  // namespace officetest
