// The demo data set answers every monitoring screen: options, several pages,
// records and histories, with floor-plan pictures served by the same server.
#include "controls/CommonLocalLocaionController.h"
#include "monitoring/AlarmBroadcastController.h"
#include "monitoring/EquipmentRunController.h"
#include "monitoring/FaultMonitorViewController.h"
#include "monitoring/FireDisastorController.h"
#include "monitoring/FireMonitorInfoController.h"
#include "monitoring/FireMonitorViewController.h"
#include "monitoring/MonitorFixture.h"
#include "monitoring/NetOnlineController.h"
#include "kit/RecordScreenController.h"
#include "os/HttpConnection.h"
#include "ui/SegmentedControl.h"

namespace monitoringtest {
namespace {

// Runs the monitoring screens against the demo data directory instead of replies scripted in each
// test. SetUp loads that directory into the fixture's server once the base set-up is done.
// pageThrough then takes a list from its first load to its ending page, opens the first row's
// record and pops back, so the next list can be driven from the same navigation state. The second
// test leaves paging aside and follows a record's picture address back to the server that named
// it.
class DemoDataTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        std::vector<std::string> errors;
        server.loadData(peers::demoDataDir(), &errors);
        // The message is evaluated only when the expectation fails, and then errors holds an
        // entry, so front() is not called on an empty vector.
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    // Pages down to the end; returns the rows and checks the first one's record.
    std::size_t pageThrough(FilterListView& list) {
        EXPECT_TRUE(loaded(list, server.requestCount()));
        // A row's texts are centred in the row itself, two-line numbers too.
        t::pump();
        auto cells = list.tableView()->visibleCells();
        // With no visible cell the loop below would check nothing and still pass.
        EXPECT_FALSE(cells.empty());
        for (auto* cell : cells)
            if (!cell->contentView().subviews().empty())
                EXPECT_EQ(cell->contentView().subviews().front()->frame().height(), cell->frame().height());
        // Down to the empty page that ends the list, which then asks no more.
        for (int i = 0; i < 5 && !list.pages().ended(); ++i) {
            std::size_t before = server.requestCount();
            t::pullFooter(list.tableView());
            EXPECT_TRUE(loaded(list, before + 1));
        }
        EXPECT_TRUE(list.pages().ended());
        t::selectRow(list.tableView(), {0, 0});
        t::advance(0.5);
        auto* record = dynamic_cast<RecordScreenController*>(t::topViewController());
        // ASSERT macros need a void function, so a wrong top screen is recorded here and the null
        // pointer is guarded against below.
        EXPECT_NE(record, nullptr);
        if (record) {
            EXPECT_TRUE(waitFor([&] { return !record->record().is_null(); }));
        }
        nav->popViewController(false);
        t::pump();
        return list.rows().size();
    }
};

TEST_F(DemoDataTest, EverySegmentedListHasSeveralPagesAndRecords) {
    auto fire = std::make_shared<FireMonitorViewController>();
    show(fire);
    EXPECT_GT(pageThrough(*fire->page(0)), 20u);
    fire->segmentedControl()->setSelectedSegmentIndex(1);
    fire->valueChanged(fire->segmentedControl());
    EXPECT_GT(pageThrough(*fire->page(1)), 10u);
    // Read after the switch to segment 1. The five entries are the leading "--全部--" plus four
    // options.
    EXPECT_EQ(fire->page(0)->boxes()[0]->getDataArray().size(), 5u);

    auto faults = std::make_shared<FaultMonitorViewController>();
    show(faults);
    EXPECT_GT(pageThrough(*faults->page(0)), 10u);

    auto equipment = std::make_shared<EquipmentRunController>();
    show(equipment);
    EXPECT_GT(pageThrough(*equipment->page(0)), 10u);
    equipment->segmentedControl()->setSelectedSegmentIndex(1);
    equipment->valueChanged(equipment->segmentedControl());
    EXPECT_GT(pageThrough(*equipment->page(1)), 10u);

    auto gateways = std::make_shared<NetOnlineController>();
    show(gateways);
    EXPECT_TRUE(loaded(*gateways->list(), server.requestCount()));
    EXPECT_GT(gateways->list()->rows().size(), 5u);
    EXPECT_EQ(gateways->list()->boxes()[0]->getDataArray().size(), 3u);
}

TEST_F(DemoDataTest, WholeListsAndTheFloorPlanPictureOfARecord) {
    auto broadcasts = std::make_shared<AlarmBroadcastController>();
    show(broadcasts);
    EXPECT_TRUE(waitFor([&] { return !broadcasts->shownRows().empty(); }));
    auto disasters = std::make_shared<FireDisastorController>();
    show(disasters);
    EXPECT_TRUE(waitFor([&] { return disasters->allRows().size() > 5; }));

    // The record's picture address names this server; the picture is there.
    auto fire = std::make_shared<FireMonitorViewController>();
    show(fire);
    ASSERT_TRUE(loaded(*fire->page(0), server.requestCount()));
    t::selectRow(fire->page(0)->tableView(), {0, 0});
    t::advance(0.5);
    auto* record = dynamic_cast<FireMonitorInfoController*>(t::topViewController());
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(waitFor([&] { return !record->record().is_null(); }));
    std::string url = record->record().value("pmturl", "");
    // rfind with position 0 can match at the very start only, which makes this a prefix test. An
    // absent address gives "" and fails it.
    EXPECT_EQ(url.rfind(server.baseUrl() + "img/monitoring/", 0), 0u) << url;
    std::optional<os::HttpResponse> picture;
    // The callback writes picture by reference. picture is declared before conn, so it is
    // destroyed after it.
    auto conn = os::HttpConnection::get(url, 5, [&](const os::HttpResponse& r) { picture = r; });
    ASSERT_TRUE(waitFor([&] { return picture.has_value(); }));
    EXPECT_EQ(picture->status, 200);
    // A PNG body starts with one non-letter byte and then the letters "PNG", hence offset 1.
    EXPECT_EQ(picture->body.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace monitoringtest
