#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Common/BNetworkHelper.h"
#include "Common/NetworkHelper.h"
#include "Common/NetworkHelperDelegate.h"
#include "Common/ReplyEnvelope.h"
#include "os/OffLoop.h"
#include "peers/PlatformServer.h"
#include "testsupport/OffLoopHold.h"
#include "testsupport/ServerPathsCheck.h"
#include "testsupport/TestHome.h"
#include "ui/testing/Driver.h"

namespace {

namespace t = ui::testing;
using nlohmann::json;

struct OffLoopReports : NetworkHelperDelegate {
    std::vector<std::pair<std::size_t, bool>> got;  // rows, success
    void receiveData(const json& data, bool isSuccess, bool, const std::string&) override {
        const auto it = data.is_object() ? data.find("returnStatus") : data.end();
        got.push_back({it != data.end() && it->is_array() ? it->size() : 0, isSuccess});
    }
};

// A reply of n rows (about 100 bytes each).
json offLoopRows(int n) {
    json rows = json::array();
    for (int i = 0; i < n; ++i) rows.push_back({{"id", std::to_string(i)}, {"Title", std::string(80, 'r')}});
    return json({{"returnCode", "0"}, {"returnStatus", rows}});
}

class ReplyOffLoopTest : public testsupport::HomeTest {
protected:
    testsupport::MadeUpPaths madeUpPaths;  // the helpers' own paths
    ReplyOffLoopTest() {
        server.route("GET", "/long", peers::Reply::json(offLoopRows(3000)));
        server.route("GET", "/short", peers::Reply::json(offLoopRows(3)));
        EXPECT_TRUE(server.start());
    }
    ~ReplyOffLoopTest() override { server.stop(); }
    std::string url(const char* path) const { return server.baseUrl() + std::string(path).substr(1); }
    peers::PlatformServer server;
};

// A long reply is read off the loop and reported once, whole; a cancel while
// it is read reports nothing, and a newer request's report is the only one
// (the older's late result is dropped). A short one is read where it comes.
TEST_F(ReplyOffLoopTest, ALongReplyIsReadAsideAndReportedOnceByItsOwnRequestOnly) {
    ASSERT_GE(offLoopRows(3000).dump().size(), ReplyEnvelope::kReadAsideBytes);
    OffLoopReports reports;
    auto helper = NetworkHelper::create();
    helper->setDelegate(&reports);
    helper->setReplyLimits(ReplyEnvelope::kWholeList);

    struct Case {
        const char* name;
        int action;  // 0: nothing, 1: cancel, 2: a newer short request
        std::vector<std::pair<std::size_t, bool>> reported;
    };
    const Case cases[] = {{"left alone", 0, {{3000, true}}}, {"cancelled", 1, {}}, {"replaced", 2, {{3, true}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.got.clear();
        helper->setDelegate(&reports);
        auto hold = std::make_unique<testsupport::OffLoopHold>();
        const auto handed = os::OffLoop::handedOff();
        helper->obtainDataWithUrl(url("/long"));
        ASSERT_TRUE(t::pumpUntil([&] { return os::OffLoop::handedOff() > handed; }));
        // In, and waiting for the worker: the loop turns, nothing is reported.
        t::advance(1.0);
        EXPECT_TRUE(reports.got.empty());
        if (c.action == 1) helper->cancel();
        if (c.action == 2) {
            helper->obtainDataWithUrl(url("/short"));
            ASSERT_TRUE(t::pumpUntil([&] { return !reports.got.empty(); }));
        }
        hold->release();
        ASSERT_TRUE(t::settleReplies(10));
        EXPECT_EQ(reports.got, c.reported);
    }

    // The block helper's read: the same whole reply, after the loop turned.
    auto block = BNetworkHelper::create();
    auto hold = std::make_unique<testsupport::OffLoopHold>();
    std::optional<json> read;
    int calls = 0;
    block->readWithUrl(url("/long"), {}, 40, [&](const std::optional<std::string>&, std::optional<json> reply, bool ok,
                                                 const std::string&) {
        ++calls;
        if (ok) read = std::move(reply);
    });
    ASSERT_TRUE(t::pumpUntil([] { return os::OffLoop::pending() >= 2; }));
    t::advance(1.0);
    EXPECT_EQ(calls, 0);
    hold->release();
    ASSERT_TRUE(t::settleReplies(10));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(read && read->is_object());
    EXPECT_EQ(read->at("returnStatus").size(), 3000u);
}

}  // namespace
