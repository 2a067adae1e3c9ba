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
//       let go: a figure in seconds, with its goal;
//   (e) the longest turn of counting the badge (the app's store counting
//       the phone's unread messages) over a store of 600,000 unread rows,
//       each count right after another connection committed one alarm: a
//       figure in seconds, with its goal.
#include "PushBenchWorld.h"
#include "RatioReporter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Model/DatabaseHelper.h"
#include "Model/PushOffline.h"
#include "os/PushClient.h"
#include "os/RunLoop.h"
#include "shell/AppDelegate.h"
#include "shell/PushViewController.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace {

using namespace pushbench;

constexpr int kBurst = 2000;
constexpr int kLockedBurst = 200;
constexpr int kStoredRows = 100000;
constexpr double kTimerPeriod = 0.1;
constexpr int kBadgeRows = 600000;
constexpr int kBadgeCounts = 20;

ui::NavigationController& nav() {
    return dynamic_cast<ui::NavigationController&>(*gWorld->app->window()->rootViewController());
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
            // As many rows as its window holds, the newest of the burst on top.
            const std::size_t rows = std::min<std::size_t>(kBurst, PushViewController::kWindowRows);
            if (!inbox || inbox->records().size() < rows ||
                inbox->records().front().at("push_id") != "HJ" + std::to_string(kBurst - 1)) {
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
    const std::string block = alarmLines(kLockedBurst, "二号楼", "LK");
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        useStore(w.emptyFile);
        settle(0.05);
        auto holder = holdWriteLock();
        const int before = w.received;
        gTurns.longest = 0;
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
        longest = gTurns.longest;
        if (PushOffline::keptCount() != 0 || w.received - before != kLockedBurst) {
            state.SkipWithError("the alarms were not stored");
            break;
        }
        state.SetIterationTime(longest);
        state.ResumeTiming();
    }
    state.counters["longest_turn_seconds"] = longest;
}

// The store of kBadgeRows unread messages of the phone, made once.
const std::string& badgeStoreFile() {
    static std::string file;
    if (!file.empty()) return file;
    World& w = *gWorld;
    useStore(w.emptyFile);
    {
        SQLite::Database db(DatabaseHelper::getDBPath(), SQLite::OPEN_READWRITE);
        SQLite::Transaction tx(db);
        SQLite::Statement st(db,
                             "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                             "insert into PUSH(push_id, push_phone, whereflag, title, content, time, flag) "
                             "select 'OLD' || i, ?, '0', '火警', '旧楼' || i || '号探测器报警', "
                             "'2024-04-01 08:00:00', '0' from n");
        st.bind(1, kBadgeRows);
        st.bind(2, kPhone);
        st.exec();
        tx.commit();
    }
    file = w.home + "/badge.sqlite";
    std::filesystem::copy_file(DatabaseHelper::getDBPath(), file, std::filesystem::copy_options::overwrite_existing);
    return file;
}

// The badge counted by one store after each commit of another: the longest count.
void BM_BadgeCountLargeStore(benchmark::State& state) {
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        useStore(badgeStoreFile());
        PushOffline counter, writer;
        int expected = counter.unreadCount();  // the file's first look, not measured
        longest = 0;
        bool right = expected == kBadgeRows;
        for (int i = 0; i < kBadgeCounts; ++i) {
            {
                Quiet quiet;
                writer.insert("BADGE" + std::to_string(i), "0", "火警", "三号楼探测器报警", "2024-05-01 08:00:00");
            }
            ++expected;
            const auto start = Clock::now();
            const int count = counter.unreadCount();
            longest = std::max(longest, seconds(Clock::now() - start));
            right = right && count == expected;
        }
        if (!right) {
            state.SkipWithError("the badge was counted wrong");
            break;
        }
        state.SetIterationTime(longest);
        state.ResumeTiming();
    }
    state.counters["longest_count_seconds"] = longest;
}

void BM_BurstInboxClosed(benchmark::State& state) { burst(state, false, gWorld->emptyFile); }
void BM_BurstInboxOpen(benchmark::State& state) { burst(state, true, gWorld->emptyFile); }
void BM_BurstInboxOpenFullStore(benchmark::State& state) { burst(state, true, gWorld->fullFile); }

BENCHMARK(BM_BurstInboxClosed)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BurstInboxOpen)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BurstInboxOpenFullStore)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BurstStoreLocked)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BadgeCountLargeStore)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    pushbench::prepare("push_burst", kBurst, kStoredRows);
    RatioReporter reporter;
    reporter.run(argc, argv, "--benchmark_min_time=0.1", 9);
    reporter.print("push_burst_inbox_open_vs_closed", "BM_BurstInboxOpen", "BM_BurstInboxClosed", "<=", 1.5);
    reporter.print("push_burst_100k_rows_vs_empty", "BM_BurstInboxOpenFullStore", "BM_BurstInboxOpen", "<=", 1.5);
    reporter.print_counter("push_burst_timer_gap_vs_period", "BM_BurstInboxOpen", "timer_gap_per_period", "<=", 2.0);
    reporter.print_figure("push_burst_ui_seconds_inbox_closed", "BM_BurstInboxClosed", "ui_seconds");
    reporter.print_counter("push_burst_longest_turn_seconds_store_locked", "BM_BurstStoreLocked",
                           "longest_turn_seconds", "<=", 1.0);
    reporter.print_counter("push_burst_longest_badge_count_seconds_600k_rows", "BM_BadgeCountLargeStore",
                           "longest_count_seconds", "<=", 0.1);
    int rc = reporter.finish();
    pushbench::tearDown();
    return rc;
}
