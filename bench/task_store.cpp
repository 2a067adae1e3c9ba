// The task store's merge of 2,000 server tasks into a store of 2,000 (half of
// them listed again, some holding unsent results), against one bare SQLite
// transaction inserting 2,000 rows of the same 34 columns, in the same run.
#include "RatioReporter.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "Model/DatabaseHelper.h"
#include "os/AppHome.h"
#include "supervision/SuperviseOffline.h"

namespace {

// Times two ways of writing the same server list, each starting from one seeded database file.
// main calls prepare first, which fills a store and copies its file to seedFile. Both benchmarks
// then copy that seed back before each pass with the clock paused, so rows written by one pass
// don't carry over into the next. main compares the two times as a ratio and deletes the temporary
// directory.
constexpr int kRows = 2000;

// Each column starts as its own name plus i, then four are overwritten. The same i gives the same
// values except for Status, so a task in both lists differs only there. The day stays between 10
// and 29: i = 1019 gives 29.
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
    // Every tenth task is pending: 200 in the store, 100 of them (1000, 1010, up to 1990) also in
    // the server's list.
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
BENCHMARK(BM_StoreMerge)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareInsert(benchmark::State& state) {
    std::string cols, marks;
    // Names and placeholders are added in step, so column i belongs to parameter i + 1, as SQLite
    // counts parameters from 1.
    for (int i = 0; i < 34; ++i) {
        cols += std::string(i ? ", " : "") + DatabaseHelper::kSuperiseColumns[i];
        marks += i ? ", ?" : "?";
    }
    for (auto _ : state) {
        state.PauseTiming();
        restore();
        {
            // The inner scope closes this connection before the clock restarts; opening the next
            // one is part of the measured time.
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
            // A stepped statement must be reset before it takes new bindings.
            st.reset();
        }
        // Without the commit, the transaction's destructor would roll all the rows back.
        tx.commit();
    }
}
BENCHMARK(BM_BareInsert)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the run, since restore copies from seedFile.
    prepare();
    RatioReporter reporter;
    reporter.run(argc, argv);
    reporter.print("task_store_merge_vs_bare_insert", "BM_StoreMerge", "BM_BareInsert", "<=", 3.0);
    std::filesystem::remove_all(std::filesystem::path(seedFile).parent_path());
    return reporter.finish();
}
