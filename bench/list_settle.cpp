// Settling a record whose answer was lost against a list of 9,999 rows (the
// user's service applications: the same type and applicant, other titles and
// times, one row plainly the record), against reading that list's reply text
// into JSON, which the form does on the same turn whatever it compares.
#include "RatioReporter.h"

#include "office/OfficeSubmission.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    replyText();
    RatioReporter reporter;
    reporter.run(argc, argv, "--benchmark_min_time=0.2");
    reporter.print("list_settle_9999_rows_vs_reading_the_reply", "BM_SettleAgainstList", "BM_ReadListReply", "<=", 1.5);
    return reporter.finish();
}
