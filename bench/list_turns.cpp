// The window's longest turn while a long list comes in, by the loop
// thread's own CPU time (seconds; the goal is at most 0.1 s, a turn a person
// does not notice): the service application records opening with 8,006 rows
// (a reply of just under 4 MB, the whole list's cap), and a service
// application whose answer was lost settled against a list of 9,999 rows
// (the list read before it went, the record lost, then the list read again
// and the record found on it). Against a loopback platform server; the
// loop runs on its real clock.
#include "LoopTurns.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <time.h>

#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "office/ApplyRecordView.h"
#include "office/OfficeSubmission.h"
#include "os/RunLoop.h"
#include "peers/PlatformServer.h"
#include "peers/ServiceApplications.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {

using nlohmann::json;

peers::PlatformServer* server = nullptr;
std::shared_ptr<peers::ServiceApplications> applications;
std::atomic<bool> openingList{false};  // which list the server answers with

json filler(int i, int days) {
    char when[32];
    std::snprintf(when, sizeof when, "2026-%02d-%02d %02d:%02d", i % 11 + 1, i % 28 + 1, i % 24, i % 60);
    return {{"id", std::to_string(500000 + i)}, {"Num", "SQ" + std::to_string(20250000 + i)}, {"ApplyType", "维修"},
            {"Title", "A座" + std::to_string(i) + "层烟感报修"}, {"Applytime", when}, {"Applyuser", "张伟"},
            {"Faultlocation", "B座"}, {"Description", std::string(std::size_t(days), 'x')},
            {"Applystatus", "待处理"}};
}

// The list as the server holds it: what was sent (newest first), then rows
// of others up to n.
json listOf(int n, int descriptionBytes) {
    json rows = applications->applications();
    for (int i = 0; int(rows.size()) < n; ++i) rows.push_back(filler(i, descriptionBytes));
    return json({{"returnCode", "0"}, {"returnStatus", rows}});
}

void OpenRecordList8006(benchmark::State& state) {
    openingList = true;
    double longest = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
        auto root = std::make_shared<ui::ViewController>();
        window->setRootViewController(std::make_shared<ui::NavigationController>(root));
        window->makeKeyAndVisible();
        std::shared_ptr<ApplyRecordView> list;
        const double turn = benchturns::longestTurn(
            [&] {
                list = std::make_shared<ApplyRecordView>(ui::Rect(0, 0, 320, 400));
                root->view()->addSubview(list);
                window->layoutIfNeeded();
            },
            [&] {
                window->layoutIfNeeded();
                return list->allRows().size() >= 8006 && !os::RunLoop::main().runTurn();
            });
        if (turn < 0) {
            state.SkipWithError("the list did not come");
            return;
        }
        longest = std::max(longest, turn);
        shown = list->allRows().size();
        list->removeFromSuperview();
    }
    state.counters["longest_turn_cpu_s"] = longest;
    state.counters["rows"] = double(shown);
}

void SettleAgainst9999Rows(benchmark::State& state) {
    openingList = false;
    double longest = 0;
    int settled = 0;
    int round = 0;
    for (auto _ : state) {
        auto submission = OfficeSubmission::create(OfficeSubmission::Config::serviceApply());
        const std::string title = "B座三层渗水报修" + std::to_string(++round);
        submission->recordText = [title] {
            return json({{"SystemType", ""}, {"Type", "维修"}, {"Title", title}, {"Faultlocation", "B座"},
                         {"User", "demo"}, {"Contact", "张伟"}, {"Telno", "13800000001"}, {"Description", "渗水"},
                         {"Time", "2026-12-20"}, {"Priority", "一般"}, {"Applytime", "2026-12-12 10:30"},
                         {"Applyuser", "张伟"}, {"SystemName", ""}})
                .dump();
        };
        bool done = false;
        submission->done = [&] { done = true; };
        applications->answerNext(peers::Reply::drop());
        // Sent, its answer lost (the list read before it went).
        double turn = benchturns::longestTurn([&] { submission->commitData(); },
                                  [&] { return submission->recordUnsettled() && !os::RunLoop::main().runTurn(); });
        if (turn < 0) {
            state.SkipWithError("the record did not go");
            return;
        }
        longest = std::max(longest, turn);
        // Settled against the list, which now holds it.
        turn = benchturns::longestTurn([&] { submission->commitData(); }, [&] { return done; });
        if (turn < 0) {
            state.SkipWithError("the record was not settled");
            return;
        }
        longest = std::max(longest, turn);
        settled += !submission->recordUnsettled();
        submission->cancel();
    }
    state.counters["longest_turn_cpu_s"] = longest;
    state.counters["settled"] = settled;
}

BENCHMARK(OpenRecordList8006)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SettleAgainst9999Rows)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchturns::LoopbackApp app("list_turns");
    if (!app.started()) return 1;
    peers::PlatformServer& peer = app.server;
    server = &peer;
    applications = peers::ServiceApplications::install(peer, peers::demoDataDir());
    // The record list: what was sent, among others. The settle reads it
    // whole; the record list is opened with rows of about 500 bytes.
    peer.route("GET", "/port/myoffice/applyHis", [](const peers::RecordedRequest&) {
        static const std::string big = [] {
            json rows = json::array();
            for (int i = 0; i < 8006; ++i) rows.push_back(filler(i, 300));
            return json({{"returnCode", "0"}, {"returnStatus", rows}}).dump();
        }();
        return openingList ? peers::Reply::text(big, "application/json") : peers::Reply::json(listOf(9999, 0));
    });
    RatioReporter reporter;
    reporter.run(argc, argv);
    peer.stop();
    reporter.print_counter("record_list_8006_rows_longest_ui_turn_cpu_s", "OpenRecordList8006", "longest_turn_cpu_s",
                           "<=", 0.1);
    reporter.print_counter("list_settle_9999_rows_longest_ui_turn_cpu_s", "SettleAgainst9999Rows",
                           "longest_turn_cpu_s", "<=", 0.1);
    return reporter.finish();
}
