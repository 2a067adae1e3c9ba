#pragma once
#include <string>

#include "monitoring/MonitorFixture.h"
#include "training/InfoListView.h"

namespace trainingtest {

namespace t = ui::testing;
using nlohmann::json;

// A scripted reply and the toast it gives ("": none).
struct Failure {
    const char* name;
    peers::Reply reply;
    const char* toast;
};

// The app logged in as "demo" against a scripted platform server (the
// monitoring screens' fixture), with the information lists' waits.
class TrainingTest : public monitoringtest::MonitorTest {
protected:
    // The server saw n requests and the list's spinners have come to rest.
    bool loaded(InfoListView& list, std::size_t n) {
        bool ok = t::pumpUntil([&] { return server.requestCount() >= n; });
        return t::pumpUntil([&] { return !list.header()->isRefreshing() && !list.footer()->isRefreshing(); }) && ok;
    }
    // The toast shown now ("" when none), cleared afterwards.
    std::string takeToast() {
        std::string text = t::toastText();
        clearToast();
        return text;
    }
    static json articles(int n, const std::string& prefix, int first = 1) {
        json out = json::array();
        for (int i = 0; i < n; ++i)
            out.push_back({{"Title", prefix + std::to_string(first + i)}, {"Source", "支队"},
                           {"Created", "2026-12-01 08:00:00"}, {"thumbnail_pic", nullptr}, {"Text", "<p>x</p>"}});
        return out;
    }
};

}  // namespace trainingtest
