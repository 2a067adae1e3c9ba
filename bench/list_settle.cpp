// Settling a record whose answer was lost against a list of 9,999 rows (the
// user's service applications: the same type and applicant, other titles and
// times, one row plainly the record), against reading that list's reply text
// into JSON, which the form does on the same turn whatever it compares.
//
// And the window's longest turn (the loop thread's own CPU time, seconds;
// goal at most 0.1 s) while a service job report whose answer was lost is
// settled against a job listing 9,999 reports: the job screen opened on its
// kept note, "确定", both job lists read and compared, the report found there.
// Against a loopback platform server; the loop runs on its real clock.
#include "LoopTurns.h"
#include "RatioReporter.h"

#include "Common/TakenRecords.h"
#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "maintenance/DoFunctionsServiceViewController.h"
#include "maintenance/ServiceJobReportStore.h"
#include "office/OfficeSubmission.h"
#include "os/RunLoop.h"
#include "peers/PlatformServer.h"
#include "peers/ServiceJobReports.h"
#include "ui/NavigationController.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using nlohmann::json;

std::string sentText() {
    return json({{"SystemType", ""}, {"Type", "维修"}, {"Title", "B座三层渗水报修"}, {"Faultlocation", "B座"},
                 {"User", "demo"}, {"Contact", "张伟"}, {"Telno", "13800000001"}, {"Description", "渗水"},
                 {"Time", "2026-12-20"}, {"Priority", "一般"}, {"Applytime", "2026-12-12 10:30"},
                 {"Applyuser", "张伟"}, {"SystemName", ""}})
        .dump();
}

const std::string& replyText() {
    static const std::string text = [] {
        json rows = json::array();
        for (int i = 0; i < 9999; ++i) {
            char when[32];
            std::snprintf(when, sizeof when, "2026-%02d-%02d %02d:%02d", i % 12 + 1, i % 28 + 1, i % 24, i % 60);
            const bool it = i == 4321;
            rows.push_back({{"id", std::to_string(i)},
                            {"Num", "SQ" + std::to_string(i)},
                            {"ApplyType", "维修"},
                            {"Title", it ? std::string("B座三层渗水报修") : "A座" + std::to_string(i) + "层烟感报修"},
                            {"Applytime", it ? std::string("2026-12-12 10:30") : std::string(when)},
                            {"Applyuser", "张伟"},
                            {"Faultlocation", "B座"},
                            {"Description", "渗水"},
                            {"Applystatus", "待处理"}});
        }
        return json({{"returnCode", "0"}, {"returnStatus", rows}}).dump();
    }();
    return text;
}

void BM_SettleAgainstList(benchmark::State& state) {
    const auto config = OfficeSubmission::Config::serviceApply();
    const json rows = json::parse(replyText()).at("returnStatus");
    const std::string sent = sentText();
    OfficeSubmission::Before before;
    before.count = ListSettle::Count{};
    int held = 0;
    for (auto _ : state) {
        // What the list holds of it now (kept should it go again), and the verdict.
        auto now = OfficeSubmission::naming(config.lookup, rows, sent);
        auto found = OfficeSubmission::find(config.lookup, rows, sent, before);
        held += found.listed == OfficeSubmission::Listed::Held;
        benchmark::DoNotOptimize(now);
        benchmark::DoNotOptimize(found);
    }
    if (held == 0) state.SkipWithError("the record was not found");
}
BENCHMARK(BM_SettleAgainstList)->Unit(benchmark::kMillisecond);

void BM_ReadListReply(benchmark::State& state) {
    const std::string& text = replyText();
    for (auto _ : state) {
        json rows = json::parse(text);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ReadListReply)->Unit(benchmark::kMillisecond);

std::shared_ptr<peers::ServiceJobReports> jobReports;

void ServiceJobSettle9999Reports(benchmark::State& state) {
    using Screen = DoFunctionsServiceViewController;
    const std::string job = "FW20261201";
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    auto root = std::make_shared<ui::ViewController>();
    auto nav = std::make_shared<ui::NavigationController>(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    double longest = 0;
    int settled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const json records = json::array({{{"startTime", "2026/12/12 10:30"}, {"endTime", "2026/12/12 11:45"},
                                           {"Name", "张伟"}, {"XianChang", "否"}, {"TaskExplain", "更换电源板"}}});
        const std::string sent = Screen::jobReport(job, records, json::array(), "完成", "已修复");
        jobReports->clear();
        // Nothing taken from here before: each round settles as the first.
        std::filesystem::remove_all(TakenRecords::folder());
        json other = json::parse(sent);
        for (int i = 0; i < 9998; ++i) {
            char start[32];
            std::snprintf(start, sizeof start, "2025/%02d/%02d %02d:%02d", i % 12 + 1, i % 28 + 1, i % 24, i % 60);
            other["StartTime"] = start;
            jobReports->keepFromElsewhere(other);
        }
        jobReports->keepFromElsewhere(json::parse(sent));  // the lost one reached the server
        ServiceJobReportStore::Note note;
        note.report = sent;
        note.sentAt = "2026-12-12 11:50:00";
        note.stage = ServiceJobReportStore::Stage::Unsettled;
        ServiceJobReportStore("demo", job).save(note);
        auto screen = std::make_shared<Screen>();
        screen->setTaskNo(job);
        nav->pushViewController(screen, false);
        window->layoutIfNeeded();
        state.ResumeTiming();
        const double turn = benchturns::longestTurn([&] { screen->conmitte(); }, [&] {
            return screen->reportState() == Screen::ReportState::Editing && !os::RunLoop::main().runTurn();
        });
        if (turn < 0) {
            state.SkipWithError("the report was not settled");
            return;
        }
        longest = std::max(longest, turn);
        ++settled;
        nav->popToRootViewController(false);
    }
    state.counters["longest_turn_cpu_s"] = longest;
    state.counters["settled"] = settled;
}
BENCHMARK(ServiceJobSettle9999Reports)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    replyText();
    benchturns::LoopbackApp app("list_settle");
    if (!app.started()) return 1;
    jobReports = peers::ServiceJobReports::install(app.server, peers::demoDataDir());

    RatioReporter reporter;
    reporter.run(argc, argv, "--benchmark_min_time=0.2");
    app.server.stop();
    reporter.print("list_settle_9999_rows_vs_reading_the_reply", "BM_SettleAgainstList", "BM_ReadListReply", "<=", 1.5);
    reporter.print_counter("service_job_settle_9999_reports_longest_ui_turn_cpu_s", "ServiceJobSettle9999Reports",
                           "longest_turn_cpu_s", "<=", 0.1);
    return reporter.finish();
}
