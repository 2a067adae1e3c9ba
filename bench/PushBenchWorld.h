#pragma once
// The world the push benches run in: the app launched on a home of its own
// and connected to a push peer on loopback, its stores prepared as files to
// put in the store's place, and the UI thread driven as the desktop window
// drives it (wait for work, run a turn of the loop, lay the window out at
// most once a frame when work ran).
//
// drive() keeps the longest turn's wall time. With gTurns.detailed set (for
// the whole run, before prepare()) it also keeps the most thread CPU one turn
// took and the most heap in use (sampled every 16 turns), and with
// ZQ_BENCH_TURNS in the environment it prints each turn longer than 50 ms
// with its CPU time and the messages kept then; without it a turn costs no
// more than the loop's own work and the two clock reads.

#include <malloc.h>
#include <time.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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
#include "ui/Window.h"

namespace pushbench {

constexpr const char* kPhone = "13800000000";

using Clock = std::chrono::steady_clock;
inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline std::size_t heapInUse() { return mallinfo2().uordblks; }

// The waker of the run loop: ends the driver's wait when work comes.
inline std::mutex gWakeMu;
inline std::condition_variable gWakeCv;
inline bool gWoken = false;
inline void wake() {
    {
        std::lock_guard lock(gWakeMu);
        gWoken = true;
    }
    gWakeCv.notify_one();
}

struct World {
    std::string home, emptyFile;
    std::string fullFile;  // the store with rows already in it, when prepare() was asked for them
    peers::PushServer server;
    std::shared_ptr<AppDelegate> app;
    std::string burst;  // the burst's lines
    int received = 0;   // messages the app took
};
inline World* gWorld = nullptr;

// What drive() saw of its turns since a bench last set these.
struct Turns {
    bool detailed = false;     // keep the CPU and heap figures below as well
    double longest = 0;        // the longest turn's wall time
    double longestCpu = 0;     // the most thread CPU one turn took
    std::size_t peakHeap = 0;  // the most heap in use seen
    std::uint64_t count = 0;   // turns run with `detailed` set, for the heap's sampling
};
inline Turns gTurns;

// The UI thread as the window host runs it, until `done`: waits for work
// (not counted), runs one turn of the loop (a slice of what is posted, then
// the timers due), lays the window out at most once a frame when work ran. Returns the time spent working.
inline double drive(const std::function<bool()>& done, double limitSeconds = 120) {
    static const bool trace = std::getenv("ZQ_BENCH_TURNS") != nullptr;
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
        const double cpuStart = gTurns.detailed ? threadCpu() : 0;
        loop.runTurn();
        if (loop.tasksRun() != seen && Clock::now() - lastLayout >= std::chrono::milliseconds(16)) {
            seen = loop.tasksRun();
            gWorld->app->window()->layoutIfNeeded();
            lastLayout = Clock::now();
        }
        const double turn = seconds(Clock::now() - start);
        gTurns.longest = std::max(gTurns.longest, turn);
        busy += turn;
        if (!gTurns.detailed) continue;
        const double cpu = threadCpu() - cpuStart;
        gTurns.longestCpu = std::max(gTurns.longestCpu, cpu);
        if (trace && turn > 0.05)
            std::fprintf(stderr, "turn %.3f s (cpu %.3f s), kept %zu\n", turn, cpu, PushOffline::keptCount());
        if ((++gTurns.count & 15) == 0) gTurns.peakHeap = std::max(gTurns.peakHeap, heapInUse());
    }
    return busy;
}

inline void settle(double s) {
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
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int saved_;
};

// A new file in the store's place (the app's store opens it at its next use).
inline void useStore(const std::string& file) {
    const std::string path = DatabaseHelper::getDBPath();
    std::filesystem::copy_file(file, path + ".next", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(path + ".next", path);
}

// Another connection to the store holding its write lock until it is let go.
inline std::unique_ptr<SQLite::Database> holdWriteLock() {
    auto holder = std::make_unique<SQLite::Database>(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
    holder->exec("begin immediate");
    return holder;
}

// `count` fire alarms as the push peer sends them, one a line, each from
// detector <i> of `building` with the id `idPrefix`<i>.
inline std::string alarmLines(int count, const std::string& building, const std::string& idPrefix) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        const std::string k = std::to_string(i);
        lines += os::Json::dump(peers::PushServer::message("火警", building + k + "号探测器报警", idPrefix + k, "0",
                                                           "2024-05-01 08:00:00")) +
                 "\n";
    }
    return lines;
}

// Sets the world up: the app's home in the temporary folder (named for
// `bench` and this process), the phone logged in, the empty store (and with
// `storedRows`, a store holding that many unread messages of the phone),
// `burstSize` alarms to send, the push peer, and the app launched, switched
// on and connected to the peer.
inline World& prepare(const std::string& bench, int burstSize, int storedRows = 0) {
    static World world;
    gWorld = &world;
    world.home = std::filesystem::temp_directory_path() / (bench + "_bench_" + std::to_string(getpid()));
    setenv("ZQ_APP_HOME", world.home.c_str(), 1);
    auto& defaults = os::UserDefaults::standard();
    defaults.setString(kPhone, "login_phone");

    {
        PushOffline store;
        store.deleteAll();
    }
    world.emptyFile = world.home + "/empty.sqlite";
    std::filesystem::copy_file(DatabaseHelper::getDBPath(), world.emptyFile);
    if (storedRows > 0) {
        SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        SQLite::Statement st(db,
                             "insert into PUSH(push_id, push_phone, whereflag, title, content, time, flag) "
                             "values(?, ?, '0', '火警', ?, '2024-04-01 08:00:00', '0')");
        for (int i = 0; i < storedRows; ++i) {
            st.bind(1, "OLD" + std::to_string(i));
            st.bind(2, kPhone);
            st.bind(3, "旧楼" + std::to_string(i) + "号探测器报警");
            st.exec();
            st.reset();
        }
        tx.commit();
        world.fullFile = world.home + "/full.sqlite";
        std::filesystem::copy_file(DatabaseHelper::getDBPath(), world.fullFile);
    }

    world.burst = alarmLines(burstSize, "一号楼", "HJ");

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
    return world;
}

// Closes the app and the peer and removes the home.
inline void tearDown() {
    gWorld->app.reset();
    AppDelegate::destroy();
    os::PushClient::shared().reset();
    gWorld->server.stop();
    std::filesystem::remove_all(gWorld->home);
}

}  // namespace pushbench
