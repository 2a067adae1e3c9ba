#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

namespace os {

// The main loop: one thread runs every screen, completion and delayed call.
// post() may be called from any thread; the rest from the loop thread (or a
// test's thread, which owns the loop while it drives it).
//
// The clock is real in the program and manual in tests: with a manual clock,
// time moves only through advance(), which runs what falls due in time order.
//
// A due timer runs after the tasks posted before the loop found it due and
// before those posted later: neither a task that posts itself again nor a
// timer that is due again at once keeps the other waiting.
//
// A window (and run()) takes the work in turns (runTurn): a turn runs a
// bounded slice of the posted work and then the timers due, however many
// tasks still wait, so that input, drawing and timers get their turn while
// other threads post faster than the loop runs. Posted tasks always run in
// the order posted, and none is dropped.
class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    // The program's main loop.
    static RunLoop& main();

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Queues a task to run on the loop. Thread-safe.
    void post(Task task);
    // Runs a task on the loop and waits until it has run (the phone's
    // performSelectorOnMainThread:…waitUntilDone:YES). On the loop's own
    // thread it runs at once. False, and the task never runs, when the loop
    // has stopped or stops while the caller waits. Thread-safe.
    bool performAndWait(Task task);
    // Runs a task once after `seconds` of loop time. Thread-safe.
    TimerId after(double seconds, Task task);
    // Runs a task every `seconds` of loop time until cancelled. A task that
    // runs past its next tick skips the ticks it missed: the next comes a
    // whole interval after it ends. Thread-safe.
    TimerId every(double seconds, Task task);
    // A cancelled timer never runs again (also when cancelled from its own task).
    void cancel(TimerId id);
    bool isScheduled(TimerId id) const;

    // Seconds on the loop's clock.
    double now() const;

    // Real-clock loop: runs turns until stop(), which ends it after the task
    // in progress however much else is due. Thread-safe stop.
    void run();

    // The posted work one turn runs before the timers due get theirs: a few
    // tens of milliseconds (measured on the steady clock, whichever clock the
    // loop keeps).
    static constexpr double kSliceSeconds = 0.02;
    // One turn, as a window takes it between reading its input and drawing:
    // the tasks that wait when it begins run in order, for at most
    // kSliceSeconds of work however many they are, with the timers that fall
    // due among them (each after the tasks posted before it fell due); then
    // every timer due by then that has not run, once, ahead of the posted
    // work still waiting. Tasks posted during the turn, and those the slice
    // left, run in the next turns, in order. A manual clock is moved
    // `seconds` on: the slice runs at the time the turn began, then the
    // timers due by the new time run in time order, each at its own time.
    // Loop thread. Returns whether work waits (posted, or a timer due).
    bool runTurn(double seconds = 0);
    // Sleeps (in real time) until work is posted or a timer falls due, at
    // most limitSeconds; returns whether work waits. Loop thread.
    bool waitForWork(double limitSeconds);
    void stop();

    // --- test driving ---
    // Switches to a manual clock at 0 and drops everything queued.
    void resetManual();
    bool manual() const { return manual_; }
    // Manual clock: moves time forward, running due timers in time order and
    // posted work between them (a repeating timer once for each interval
    // passed). Time never goes back, also when a task moved it on itself.
    void advance(double seconds);
    // Moves the clock `seconds` forward at once, running the timers that
    // fall due in time order as advance() does; on the real clock too (the
    // clock then stays that far ahead of real time).
    void skip(double seconds);
    // Runs posted work and due timers until `done` holds, waiting (in real time)
    // at most `limitSeconds` for work posted by other threads. Returns done().
    bool runUntil(const std::function<bool()>& done, double limitSeconds = 10.0);
    // Runs what is posted and due now, without waiting.
    void drain();

    bool isLoopThread() const;

    // Something with sockets of its own (the HTTP transfers started on this
    // loop) that the loop's thread waits on while it sleeps, so that their
    // work runs here at once instead of being handed over from another
    // thread. Both calls come from the loop's thread without the loop's lock.
    class Source {
    public:
        virtual ~Source() = default;
        // Before a sleep: the sockets to wait on, with their events.
        virtual void watch(RunLoop& loop, std::vector<pollfd>& fds) = 0;
        // After it (revents filled in; also after an early return): runs
        // what is ready and gives the sockets back to their other watcher.
        virtual void ready(RunLoop& loop, const std::vector<pollfd>& fds) = 0;
    };
    // Loop thread. One source per loop; null removes it.
    void setSource(Source* source);
    // Ends the current sleep, so that the source is asked again. Thread-safe.
    void wake() { notify(); }

    // A loop thread that sleeps elsewhere (a desktop window's event wait)
    // is woken by the waker, a function any thread may call. armWaker(),
    // on the loop thread just before that sleep, answers how long it may
    // last: 0 when work is waiting, the time to the next timer, or infinity;
    // from then on the first post, timer or wake() calls the waker once.
    using Waker = void (*)();
    void setWaker(Waker waker) { waker_.store(waker); }
    double armWaker();
    // How many posted tasks and timers have run so far (loop thread): a
    // caller that sees it unchanged knows that nothing ran.
    std::uint64_t tasksRun() const { return tasksRun_; }

private:
    struct Timer {
        double due;
        double interval;  // 0: once
        Task task;
        // Once the loop has seen it due: how many tasks had been posted by
        // then. Those run before it; the ones posted later, after it.
        std::uint64_t postedBefore = kNotSeenDue;
    };
    static constexpr std::uint64_t kNotSeenDue = ~std::uint64_t{0};
    TimerId schedule(double seconds, double interval, Task task);
    // Wakes the sleeper: the loop's own, or an armed waker's.
    void notify();
    struct Waiter;
    // What the loop thread sleeps on: a condition variable without the
    // re-lock that marks mu_ contended (and so costs a futex call at the
    // next unlock after every wake-up). With a source's sockets to wait on,
    // the sleep is a poll() on them and an eventfd.
    class Signal {
    public:
        Signal();
        ~Signal();
        // With `lock` (on mu_) held; releases it while asleep. May return early.
        void wait(std::unique_lock<std::mutex>& lock);
        void waitUntil(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until);
        // As wait/waitUntil, but asleep in poll() on `fds` too (their revents
        // are filled in; all zero when it did not sleep).
        // `seen`: mark() taken under the lock before it was last let go.
        void pollUntil(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* until,
                       std::vector<pollfd>& fds, std::uint32_t seen);
        void sleep(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* until,
                   std::uint32_t seen);
        std::uint32_t mark() const { return seq_.load(); }
        // After changing what the waiter tests under mu_.
        void notify();

        void sleep(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* until);

    private:
        std::atomic<std::uint32_t> seq_{0};
        std::atomic<int> sleepers_{0};
        std::atomic<int> pollers_{0};
        int event_ = -1;  // eventfd that ends a poll
    };
    // Sleeps until notified or `until` (null: no limit), on the source's
    // sockets too when it has any. With mu_ held; releases it while asleep.
    void sleep(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* until);
    // One posted task or one due timer; false if none (or, untilStop, once
    // stop() was called).
    bool runOne(bool untilStop);
    // With mu_ held: the next posted task or due timer by the order above
    // into `task` (`repeating`: the id of a repeating timer taken); false
    // when nothing is to run.
    bool takeNext(Task& task, TimerId& repeating);
    // With mu_ held: takes the timer's task out of the order.
    Task takeTimer(std::map<TimerId, Timer>::iterator it, TimerId& repeating);
    // Runs a task taken, and orders its repeating timer again.
    void runTaken(Task& task, TimerId repeating);
    bool turn(double seconds, bool untilStop);
    // Whether a posted task waits or the first timer is due (mu_ held).
    bool workWaiting() const;
    void abandonWaiters();  // with mu_ held
    double realNow() const;

    mutable std::mutex mu_;
    Signal signal_;
    Source* source_ = nullptr;  // loop thread
    std::vector<pollfd> sourceFds_;  // loop thread
    std::deque<Task> posted_;
    // Tasks ever posted, and ever taken off posted_ (run or dropped).
    std::uint64_t postedCount_ = 0;
    std::uint64_t takenCount_ = 0;
    std::map<TimerId, Timer> timers_;
    std::multimap<std::pair<double, TimerId>, TimerId> order_;  // (due, id)
    TimerId nextId_ = 1;
    bool stop_ = false;
    bool stopped_ = false;  // stop() was called and run() has not started again
    std::vector<std::shared_ptr<Waiter>> waiters_;
    bool manual_ = false;
    double manualNow_ = 0;
    std::thread::id owner_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<Waker> waker_{nullptr};
    std::atomic<bool> wakerArmed_{false};
    std::uint64_t tasksRun_ = 0;  // loop thread
};

}  // namespace os
