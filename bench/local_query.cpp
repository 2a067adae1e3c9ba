// CCLocalQuery over 100,000 downloaded records with three conditions (an
// exact state, a unit name part and a date range), against a hand-written
// linear filter of the same three conditions in the same run.
#include "RatioReporter.h"

#include "Common/CCLocalQuery.h"
#include "Common/CCMutableDDictionary.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Builds the rows on the first call and returns the same array afterwards, so both benchmarks
// filter identical data. The first call pays for all 100,000 inserts, which is why main makes it
// before anything is timed.
const json& records() {
    static const json rows = [] {
        const char* units[] = {"天河消防站", "南山中队", "东莞松山湖", "佛山禅城", "珠海香洲", "天河二中队"};
        const char* states[] = {"已处理", "未处理", "误报", "处理中"};
        const char* types[] = {"商场", "学校", "医院", "工厂", "仓库"};
        json a = json::array();
        for (int i = 0; i < 100000; ++i) {
            char date[32];
            // The day stays within 1 to 28, so it exists in every month. The zero padding is what
            // lets dates be compared as plain strings.
            std::snprintf(date, sizeof date, "2014-%02d-%02d 10:%02d:00", (i / 7) % 12 + 1, i % 28 + 1, i % 60);
            a.push_back({{"id", std::to_string(i)},
                         {"unit", units[i % 6]},
                         {"state", states[i % 4]},
                         {"type", types[i % 5]},
                         {"time", date},
                         {"address", "广州市天河区体育西路" + std::to_string(i % 500) + "号"},
                         {"person", "张三"},
                         {"phone", "1380013" + std::to_string(1000 + i % 9000)}});
        }
        return a;
    }();
    return rows;
}

// The table holds one entry per condition: the value, how it is matched, then the field. The
// "rows" counter should equal the other benchmark's: state 0 needs i % 4 == 0, which leaves only i
// % 12 == 0 among the 天河 units, and the months March to September keep 24, 36, 48 and 60 of each
// 84, 4762 rows in all.
void BM_LocalQuery(benchmark::State& state) {
    const json& rows = records();
    CCLocalQuery query;
    CCMutableDDictionary table;
    table.setValue("已处理", "exact", "state");
    table.setValue("天河", "normal", "unit");
    table.setValue("2014-03-01Φ2014-10-01", "between", "time");
    std::size_t n = 0;
    for (auto _ : state) {
        json out = query.LocalQuery(rows, table);
        n = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["rows"] = static_cast<double>(n);
}
BENCHMARK(BM_LocalQuery)->Unit(benchmark::kMillisecond);

void BM_HandWrittenFilter(benchmark::State& state) {
    const json& rows = records();
    const std::string exact = "已处理", part = "天河", low = "2014-03-01", high = "2014-10-01";
    std::size_t n = 0;
    for (auto _ : state) {
        json out = json::array();
        for (const auto& r : rows) {
            auto s = r.find("state"), u = r.find("unit"), t = r.find("time");
            if (s == r.end() || u == r.end() || t == r.end()) continue;
            const auto& st = s->get_ref<const std::string&>();
            const auto& un = u->get_ref<const std::string&>();
            const auto& tm = t->get_ref<const std::string&>();
            // The upper bound is exclusive: "2014-10-01 10:05:00" is longer than "2014-10-01" and
            // so sorts after it. push_back copies the whole record, so the time includes building
            // the result.
            if (st == exact && un.find(part) != std::string::npos && tm >= low && tm < high) out.push_back(r);
        }
        n = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["rows"] = static_cast<double>(n);
}
BENCHMARK(BM_HandWrittenFilter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    records();
    RatioReporter reporter;
    reporter.run(argc, argv, "--benchmark_min_time=0.2");
    reporter.print("local_query_vs_hand_written_filter", "BM_LocalQuery", "BM_HandWrittenFilter", "<=", 1.5);
    return reporter.finish();
}
