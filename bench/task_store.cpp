// The task store's merge of 2,000 server tasks into a store of 2,000 (half of
// them listed again, some holding unsent results), against one bare SQLite
// transaction inserting 2,000 rows of the same 34 columns, in the same run.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Model/DatabaseHelper.h"
#include "os/AppHome.h"
#include "supervision/SuperviseOffline.h"

namespace {

constexpr int kRows = 2000;

SuperiseTask makeTask(int i, const char* status) {
    SuperiseTask::Fields f;
    for (const char* key : DatabaseHelper::kSuperiseColumns) f[key] = std::string(key) + " " + std::to_string(i);
    f["TaskId"] = "T" + std::to_string(i);
    f["Lasttime"] = "2026-12-" + std::to_string(10 + i % 20);
    f["InspectionResults"] = i % 4 ? "待检查" : "责令限期改正";
    f["Status"] = status;
    return SuperiseTask(std::move(f));
}

// The server's list: tasks 1000..2999 (1000..1999 overlap the store).
const std::vector<SuperiseTask>& serverList() {
    static const std::vector<SuperiseTask> list = [] {
        std::vector<SuperiseTask> v;
        for (int i = kRows / 2; i < kRows / 2 + kRows; ++i) v.push_back(makeTask(i, ""));
        return v;
    }();
    return list;
}

std::string seedFile;

void prepare() {
    std::string home = std::filesystem::temp_directory_path() / ("task_store_bench_" + std::to_string(getpid()));
    setenv("ZQ_APP_HOME", home.c_str(), 1);
    SuperviseOffline store;
    store.setUserName("alice");
    std::vector<SuperiseTask> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back(makeTask(i, i % 10 == 0 ? SuperiseTask::kPending : ""));
    store.insertOrUpdate(rows);
    seedFile = home + "/seed.sqlite";
    std::filesystem::copy_file(DatabaseHelper::getDBPath(), seedFile, std::filesystem::copy_options::overwrite_existing);
}

void restore() {
    std::filesystem::copy_file(seedFile, DatabaseHelper::getDBPath(), std::filesystem::copy_options::overwrite_existing);
}

void BM_StoreMerge(benchmark::State& state) {
    SuperviseOffline store;
    store.setUserName("alice");
    for (auto _ : state) {
        state.PauseTiming();
        restore();
        state.ResumeTiming();
        if (!store.insertOrUpdate(serverList())) state.SkipWithError("merge failed");
    }
}
BENCHMARK(BM_StoreMerge)->Unit(benchmark::kMillisecond)->Repetitions(9)->Iterations(10);

void BM_BareInsert(benchmark::State& state) {
    std::string cols, marks;
    for (int i = 0; i < 34; ++i) {
        cols += std::string(i ? ", " : "") + DatabaseHelper::kSuperiseColumns[i];
        marks += i ? ", ?" : "?";
    }
    for (auto _ : state) {
        state.PauseTiming();
        restore();
        {
            SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
            db.exec("delete from superise where UserName='bench'");
        }
        state.ResumeTiming();
        SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        SQLite::Statement st(db, "insert into superise(" + cols + ") values(" + marks + ")");
        for (const SuperiseTask& t : serverList()) {
            for (int i = 0; i < 34; ++i) {
                std::string key = DatabaseHelper::kSuperiseColumns[i];
                st.bind(i + 1, key == "UserName" ? std::string("bench") : t.get(key));
            }
            st.exec();
            st.reset();
        }
        tx.commit();
    }
}
BENCHMARK(BM_BareInsert)->Unit(benchmark::kMillisecond)->Repetitions(9)->Iterations(10);

class Capture : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                ms[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    prepare();
    Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    const auto& merge = capture.ms["BM_StoreMerge"];
    const auto& bare = capture.ms["BM_BareInsert"];
    if (!merge.empty() && merge.size() == bare.size()) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < merge.size(); ++i) ratios.push_back(merge[i] / bare[i]);
        auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("task_store: merge %.2f ms, bare insert transaction %.2f ms (medians, 2000 tasks)\n", median(merge),
                    median(bare));
        std::printf("ratio: task_store %.2f (%.2f-%.2f, %zu runs) goal <= 3\n", median(ratios), *lo, *hi, ratios.size());
    }
    std::filesystem::remove_all(std::filesystem::path(seedFile).parent_path());
    benchmark::Shutdown();
    return 0;
}
