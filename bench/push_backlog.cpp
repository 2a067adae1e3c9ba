// 200,000 fire alarms from the push peer into a store whose write lock
// another connection holds, against the same into a store that takes them,
// the app driven as the desktop window drives it (see push_burst.cpp).
// While the store is locked the app keeps alarms in memory up to its bound
// and then reads no more, so the push server holds the rest; a few seconds
// on the lock is let go, the backlog goes into the store and the app reads
// on until all are stored. Measured:
//   the UI thread's CPU time for the whole burst, locked against working;
//   the heap's growth at its peak during the locked burst (MB);
//   the longest turn of the UI thread while the backlog goes into the
//   store once the lock is let go (seconds; its wall time, which holds
//   the store's syncs, and its CPU time), beside the longest turn of the
//   whole burst into the working store.
// With ZQ_BENCH_TURNS set, each turn longer than 50 ms is printed with its
// CPU time and the messages kept then.
#include "RatioReporter.h"

#include <malloc.h>
#include <time.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

#include "Model/DatabaseHelper.h"
#include "Model/PushOffline.h"
#include "os/Json.h"
#include "os/NotificationCenter.h"
#include "os/PushClient.h"
#include "os/RunLoop.h"
#include "os/UserDefaults.h"
#include "peers/PushServer.h"
#include "shell/AppDelegate.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace {

constexpr int kBurst = 200000;
constexpr double kLockedSeconds = 3.0;  // the lock is held this long after the bound is reached
constexpr const char* kPhone = "13800000000";

using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

// The waker of the run loop: ends the driver's wait when work comes.
std::mutex gWakeMu;
std::condition_variable gWakeCv;
bool gWoken = false;
void wake() {
    {
        std::lock_guard lock(gWakeMu);
        gWoken = true;
    }
    gWakeCv.notify_one();
}

struct World {
    std::string home, emptyFile;
    peers::PushServer server;
    std::shared_ptr<AppDelegate> app;
    std::string burst;  // the burst's lines
    int received = 0;   // messages the app took
};
World* gWorld = nullptr;
// The longest turn drive() has run since it was last set to 0, and the
// most heap in use it saw (sampled every 16 turns).
double gLongestTurn = 0, gLongestTurnCpu = 0;
std::size_t gPeakHeap = 0;
std::uint64_t gTurns = 0;

// The UI thread as the window host runs it, until `done`: waits for work
// (not counted), runs one turn of the loop (a slice of what is posted, then
// the timers due), lays the window out at most once a frame when work ran. Returns the time spent working.
double drive(const std::function<bool()>& done, double limitSeconds = 120) {
    auto& loop = os::RunLoop::main();
    const auto deadline = Clock::now() + std::chrono::duration<double>(limitSeconds);
    double busy = 0;
    auto lastLayout = Clock::now();
    std::uint64_t seen = loop.tasksRun();
    while (!done() && Clock::now() < deadline) {
        double wait = std::min(loop.armWaker(), 1.0 / 60);
        if (wait > 0) {
            std::unique_lock lock(gWakeMu);
            gWakeCv.wait_for(lock, std::chrono::duration<double>(wait), [] { return gWoken; });
        }
        {
            std::lock_guard lock(gWakeMu);
            gWoken = false;
        }
        const auto start = Clock::now();
        const double cpuStart = threadCpu();
        loop.runTurn();
        if (loop.tasksRun() != seen && Clock::now() - lastLayout >= std::chrono::milliseconds(16)) {
            seen = loop.tasksRun();
            gWorld->app->window()->layoutIfNeeded();
            lastLayout = Clock::now();
        }
        const double turn = seconds(Clock::now() - start);
        gLongestTurn = std::max(gLongestTurn, turn);
        gLongestTurnCpu = std::max(gLongestTurnCpu, threadCpu() - cpuStart);
        if (std::getenv("ZQ_BENCH_TURNS") && turn > 0.05)
            std::fprintf(stderr, "turn %.3f s (cpu %.3f s), kept %zu\n", turn, threadCpu() - cpuStart,
                         PushOffline::keptCount());
        busy += turn;
        if ((++gTurns & 15) == 0) gPeakHeap = std::max(gPeakHeap, heapInUse());
    }
    return busy;
}

void settle(double s) {
    const auto until = Clock::now() + std::chrono::duration<double>(s);
    drive([&] { return Clock::now() >= until; });
}

// The app writes lines for every message: while a burst runs they go nowhere.
class Quiet {
public:
    Quiet() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~Quiet() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

// A new file in the store's place (the app's store opens it at its next use).
void useStore(const std::string& file) {
    const std::string path = DatabaseHelper::getDBPath();
    std::filesystem::copy_file(file, path + ".next", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(path + ".next", path);
}

void prepare() {
    static World world;
    gWorld = &world;
    world.home = std::filesystem::temp_directory_path() / ("push_backlog_bench_" + std::to_string(getpid()));
    setenv("ZQ_APP_HOME", world.home.c_str(), 1);
    auto& defaults = os::UserDefaults::standard();
    defaults.setString(kPhone, "login_phone");

    {
        PushOffline store;
        store.deleteAll();
    }
    world.emptyFile = world.home + "/empty.sqlite";
    std::filesystem::copy_file(DatabaseHelper::getDBPath(), world.emptyFile);

    for (int i = 0; i < kBurst; ++i) {
        const std::string k = std::to_string(i);
        world.burst += os::Json::dump(peers::PushServer::message("火警", "一号楼" + k + "号探测器报警", "HJ" + k, "0",
                                                                 "2024-05-01 08:00:00")) +
                       "\n";
    }

    if (!world.server.start()) std::abort();
    os::PushClient::shared().setServerAddress(world.server.address());
    os::RunLoop::main().setWaker(&wake);
    world.app = AppDelegate::create();
    world.app->didFinishLaunchingWithOptions(nullptr);  // the first run: switches on
    os::NotificationCenter::defaultCenter().addObserver(
        &world, os::PushClient::kNetworkDidReceiveMessageNotification,
        [](const os::Notification&) { ++gWorld->received; });
    if (!world.server.waitClients(1)) std::abort();
    settle(0.3);
}

// The burst into the empty store, locked for a while or not.
void burst(benchmark::State& state, bool locked) {
    World& w = *gWorld;
    double cpu = 0, longest = 0, longestCpu = 0, growth = 0;
    auto& client = os::PushClient::shared();
    for (auto _ : state) {
        state.PauseTiming();
        useStore(w.emptyFile);
        settle(0.05);
        std::unique_ptr<SQLite::Database> holder;
        if (locked) {
            holder = std::make_unique<SQLite::Database>(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
            holder->exec("begin immediate");
        }
        const int before = w.received;
        gLongestTurn = gLongestTurnCpu = 0;
        const std::size_t heapBefore = heapInUse();
        gPeakHeap = heapBefore;
        std::thread sender([&] { w.server.sendBlock(w.burst); });
        auto allStored = [&] {
            return w.received - before == kBurst && w.app->messagesWaiting() == 0 && PushOffline::keptCount() == 0;
        };
        {
            Quiet quiet;
            state.ResumeTiming();
            const double cpuStart = threadCpu();
            if (locked) {
                drive([&] {
                    return PushOffline::keptFull() && client.isHeldBack() && client.traffic().queued == 0 &&
                           w.app->messagesWaiting() == 0;
                });
                settle(kLockedSeconds);  // tried again while still locked
                holder.reset();
                // The turns that take the backlog into the store.
                gLongestTurn = gLongestTurnCpu = 0;
                drive([] { return PushOffline::keptCount() == 0; }, 600);
                longest = gLongestTurn;
                longestCpu = gLongestTurnCpu;
            }
            drive(allStored, 600);
            cpu = threadCpu() - cpuStart;
            if (!locked) {
                longest = gLongestTurn;
                longestCpu = gLongestTurnCpu;
            }
            state.PauseTiming();
        }
        sender.join();
        growth = static_cast<double>(gPeakHeap - std::min(gPeakHeap, heapBefore)) / (1024.0 * 1024.0);
        if (!allStored()) {
            state.SkipWithError("the alarms were not stored");
            break;
        }
        state.SetIterationTime(cpu);
        state.ResumeTiming();
    }
    state.counters["ui_cpu_seconds"] = cpu;
    state.counters["longest_turn_seconds"] = longest;
    state.counters["longest_turn_cpu_seconds"] = longestCpu;
    state.counters["heap_growth_mb"] = growth;
}

void BM_Burst200kStoreLocked(benchmark::State& state) { burst(state, true); }
void BM_Burst200kStoreWorking(benchmark::State& state) { burst(state, false); }

BENCHMARK(BM_Burst200kStoreLocked)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Burst200kStoreWorking)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    prepare();
    RatioReporter reporter;
    reporter.run(argc, argv, "--benchmark_min_time=0.1", 5);
    reporter.print_counters("push_backlog_200k_ui_cpu_locked_vs_working", "BM_Burst200kStoreLocked",
                            "BM_Burst200kStoreWorking", "ui_cpu_seconds", "<=", 1.5);
    reporter.print_counter("push_backlog_200k_longest_turn_seconds_store_back", "BM_Burst200kStoreLocked",
                           "longest_turn_seconds", "<=", 0.1);
    reporter.print_counter("push_backlog_200k_longest_turn_cpu_seconds_store_back", "BM_Burst200kStoreLocked",
                           "longest_turn_cpu_seconds", "<=", 0.1);
    reporter.print_figure("push_backlog_200k_longest_turn_seconds_store_working", "BM_Burst200kStoreWorking",
                          "longest_turn_seconds");
    reporter.print_counter("push_backlog_200k_heap_growth_mb_store_locked", "BM_Burst200kStoreLocked",
                           "heap_growth_mb", "<=", 64);
    reporter.print_figure("push_backlog_200k_heap_growth_mb_store_working", "BM_Burst200kStoreWorking",
                          "heap_growth_mb");
    reporter.print_figure("push_backlog_200k_ui_cpu_seconds_store_working", "BM_Burst200kStoreWorking",
                          "ui_cpu_seconds");
    int rc = reporter.finish();
    gWorld->app.reset();
    AppDelegate::destroy();
    os::PushClient::shared().reset();
    gWorld->server.stop();
    std::filesystem::remove_all(gWorld->home);
    return rc;
}
