// A burst of 2,000 fire alarms from the push peer, taken by the app through
// its push client and stored, counted and announced on the UI thread, which
// is driven as the desktop window drives it (wait for work, run a turn of
// the loop, lay the window out at most once a frame). Measured: the
// UI thread's busy time for the burst (its waits for the network left out),
// and the longest gap between two ticks of a 100 ms timer during the burst.
//   (a) the burst with the inbox on screen against the same burst with it closed;
//   (b) the burst into a store that holds 100,000 unread messages of the
//       phone against the same into an empty store (inbox on screen in both);
//   (c) the timer's longest gap against its period (inbox open, empty store);
//   (d) the longest turn of the UI thread while 200 alarms come into a store
//       whose write lock another connection holds (for the burst and a
//       second more), and until the store has taken them once the lock is
//       let go: a figure in seconds, with its goal.
#include "RatioReporter.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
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
#include "shell/PushViewController.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace {

constexpr int kBurst = 2000;
constexpr int kLockedBurst = 200;
constexpr int kStoredRows = 100000;
constexpr double kTimerPeriod = 0.1;
constexpr const char* kPhone = "13800000000";

using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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
    std::string home, emptyFile, fullFile;
    peers::PushServer server;
    std::shared_ptr<AppDelegate> app;
    std::string burst;  // the burst's lines
    int received = 0;   // messages the app took
};
World* gWorld = nullptr;
// The longest turn drive() has run since it was last set to 0.
double gLongestTurn = 0;

ui::NavigationController& nav() {
    return dynamic_cast<ui::NavigationController&>(*gWorld->app->window()->rootViewController());
}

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
        loop.runTurn();
        if (loop.tasksRun() != seen && Clock::now() - lastLayout >= std::chrono::milliseconds(16)) {
            seen = loop.tasksRun();
            gWorld->app->window()->layoutIfNeeded();
            lastLayout = Clock::now();
        }
        const double turn = seconds(Clock::now() - start);
        gLongestTurn = std::max(gLongestTurn, turn);
        busy += turn;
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
    world.home = std::filesystem::temp_directory_path() / ("push_burst_bench_" + std::to_string(getpid()));
    setenv("ZQ_APP_HOME", world.home.c_str(), 1);
    auto& defaults = os::UserDefaults::standard();
    defaults.setString(kPhone, "login_phone");

    // The stores: empty, and one with 100,000 unread messages of the phone.
    {
        PushOffline store;
        store.deleteAll();
    }
    world.emptyFile = world.home + "/empty.sqlite";
    std::filesystem::copy_file(DatabaseHelper::getDBPath(), world.emptyFile);
    {
        SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        SQLite::Statement st(db,
                             "insert into PUSH(push_id, push_phone, whereflag, title, content, time, flag) "
                             "values(?, ?, '0', '火警', ?, '2024-04-01 08:00:00', '0')");
        for (int i = 0; i < kStoredRows; ++i) {
            st.bind(1, "OLD" + std::to_string(i));
            st.bind(2, kPhone);
            st.bind(3, "旧楼" + std::to_string(i) + "号探测器报警");
            st.exec();
            st.reset();
        }
        tx.commit();
    }
    world.fullFile = world.home + "/full.sqlite";
    std::filesystem::copy_file(DatabaseHelper::getDBPath(), world.fullFile);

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

// One burst, the inbox open or not, into the store file given.
void burst(benchmark::State& state, bool inboxOpen, const std::string& storeFile) {
    World& w = *gWorld;
    double busy = 0, gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        useStore(storeFile);
        ui::Application::shared().setApplicationIconBadgeNumber(0);
        if (inboxOpen) nav().pushViewController(std::make_shared<PushViewController>(), false);
        settle(0.4);  // the first page's reload
        const int before = w.received;
        // The timer the burst must not hold up.
        Clock::time_point last = Clock::now();
        double longest = 0;
        auto& loop = os::RunLoop::main();
        auto timer = loop.every(kTimerPeriod, [&] {
            auto now = Clock::now();
            longest = std::max(longest, seconds(now - last));
            last = now;
        });
        std::thread sender([&] { w.server.sendBlock(w.burst); });
        {
            Quiet quiet;
            state.ResumeTiming();
            busy = drive([&] { return w.received - before == kBurst && w.app->messagesWaiting() == 0; });
            state.PauseTiming();
        }
        longest = std::max(longest, seconds(Clock::now() - last));
        gap = longest / kTimerPeriod;
        loop.cancel(timer);
        sender.join();
        if (w.received - before != kBurst || ui::Application::shared().applicationIconBadgeNumber() <
                                                 kBurst) {
            state.SkipWithError("the burst was not stored");
            break;
        }
        if (inboxOpen) {
            auto* inbox = dynamic_cast<PushViewController*>(nav().topViewController());
            if (!inbox || inbox->records().size() < static_cast<std::size_t>(kBurst)) {
                state.SkipWithError("the inbox does not list the burst");
                break;
            }
            nav().popToRootViewController(false);
        }
        settle(0.05);
        state.SetIterationTime(busy);
        state.ResumeTiming();
    }
    state.counters["timer_gap_per_period"] = gap;
    state.counters["ui_seconds"] = busy;
}

// 200 alarms while another connection holds the store's write lock: the
// longest turn of the UI thread until every alarm is stored.
void BM_BurstStoreLocked(benchmark::State& state) {
    World& w = *gWorld;
    std::string block;
    for (int i = 0; i < kLockedBurst; ++i)
        block += os::Json::dump(peers::PushServer::message("火警", "二号楼" + std::to_string(i) + "号探测器报警",
                                                           "LK" + std::to_string(i), "0", "2024-05-01 08:00:00")) +
                 "\n";
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        useStore(w.emptyFile);
        settle(0.05);
        auto holder = std::make_unique<SQLite::Database>(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        holder->exec("begin immediate");
        const int before = w.received;
        gLongestTurn = 0;
        std::thread sender([&] { w.server.sendBlock(block); });
        {
            Quiet quiet;
            state.ResumeTiming();
            drive([&] { return w.received - before == kLockedBurst && w.app->messagesWaiting() == 0; });
            settle(1.0);  // tried again while still locked
            holder.reset();
            drive([] { return PushOffline::keptCount() == 0; }, 30);
            state.PauseTiming();
        }
        sender.join();
        longest = gLongestTurn;
        if (PushOffline::keptCount() != 0 || w.received - before != kLockedBurst) {
            state.SkipWithError("the alarms were not stored");
            break;
        }
        state.SetIterationTime(longest);
        state.ResumeTiming();
    }
    state.counters["longest_turn_seconds"] = longest;
}

void BM_BurstInboxClosed(benchmark::State& state) { burst(state, false, gWorld->emptyFile); }
void BM_BurstInboxOpen(benchmark::State& state) { burst(state, true, gWorld->emptyFile); }
void BM_BurstInboxOpenFullStore(benchmark::State& state) { burst(state, true, gWorld->fullFile); }

BENCHMARK(BM_BurstInboxClosed)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BurstInboxOpen)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BurstInboxOpenFullStore)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BurstStoreLocked)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    prepare();
    RatioReporter reporter;
    reporter.run(argc, argv, "--benchmark_min_time=0.1", 9);
    reporter.print("push_burst_inbox_open_vs_closed", "BM_BurstInboxOpen", "BM_BurstInboxClosed", "<=", 1.5);
    reporter.print("push_burst_100k_rows_vs_empty", "BM_BurstInboxOpenFullStore", "BM_BurstInboxOpen", "<=", 1.5);
    reporter.print_counter("push_burst_timer_gap_vs_period", "BM_BurstInboxOpen", "timer_gap_per_period", "<=", 2.0);
    reporter.print_figure("push_burst_ui_seconds_inbox_closed", "BM_BurstInboxClosed", "ui_seconds");
    reporter.print_counter("push_burst_longest_turn_seconds_store_locked", "BM_BurstStoreLocked",
                           "longest_turn_seconds", "<=", 1.0);
    int rc = reporter.finish();
    gWorld->app.reset();
    AppDelegate::destroy();
    os::PushClient::shared().reset();
    gWorld->server.stop();
    std::filesystem::remove_all(gWorld->home);
    return rc;
}
