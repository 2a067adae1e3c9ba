#include "os/RunLoop.h"

#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <limits>

namespace os {

RunLoop::Signal::Signal() : event_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

RunLoop::Signal::~Signal() {
    if (event_ >= 0) close(event_);
}

void RunLoop::Signal::wait(std::unique_lock<std::mutex>& lock) { sleep(lock, nullptr); }

void RunLoop::Signal::waitUntil(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until) {
    sleep(lock, &until);
}

void RunLoop::Signal::sleep(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* until) {
    // A notify after this read (its change was made under the lock we hold)
    // moves seq_, so the futex does not sleep through it.
    sleep(lock, until, seq_.load());
}

void RunLoop::Signal::sleep(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* until,
                            std::uint32_t seen) {
    timespec deadline{};
    if (until) {
        // steady_clock is CLOCK_MONOTONIC, the futex's absolute clock.
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until->time_since_epoch()).count();
        if (ns < 0) ns = 0;
        deadline.tv_sec = static_cast<time_t>(ns / 1000000000);
        deadline.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    sleepers_.fetch_add(1);
    lock.unlock();
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&seq_), FUTEX_WAIT_BITSET_PRIVATE, seen,
            until ? &deadline : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
    sleepers_.fetch_sub(1);
    lock.lock();
}

void RunLoop::Signal::pollUntil(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* until,
                                std::vector<pollfd>& fds, std::uint32_t seen) {
    for (auto& p : fds) p.revents = 0;
    if (event_ < 0) {
        sleep(lock, until, seen);
        return;
    }
    pollers_.fetch_add(1);
    lock.unlock();
    // As with the futex: a notify after the read above either sees this
    // poller and writes the eventfd, or moved seq_ before the look below.
    if (seq_.load() == seen) {
        int timeout = -1;
        if (until) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now()).count();
            timeout = left < 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        fds.push_back(pollfd{event_, POLLIN, 0});
        ::poll(fds.data(), fds.size(), timeout);
        bool woken = fds.back().revents != 0;
        fds.pop_back();
        if (woken) {
            std::uint64_t count;
            [[maybe_unused]] auto n = ::read(event_, &count, sizeof count);
        }
    }
    pollers_.fetch_sub(1);
    lock.lock();
}

void RunLoop::Signal::notify() {
    seq_.fetch_add(1);
    if (sleepers_.load() > 0)
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&seq_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    if (pollers_.load() > 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(event_, &one, sizeof one);
    }
}

void RunLoop::setSource(Source* source) { source_ = source; }

void RunLoop::notify() {
    signal_.notify();
    // The change was made under mu_ (or needs no lock), so an arm that came
    // before it is seen here, and one after it sees the change.
    if (wakerArmed_.load() && wakerArmed_.exchange(false))
        if (Waker w = waker_.load()) w();
}

double RunLoop::armWaker() {
    wakerArmed_.store(true);
    std::lock_guard lock(mu_);
    if (!posted_.empty()) return 0;
    if (order_.empty()) return std::numeric_limits<double>::infinity();
    double left = order_.begin()->first.first - (manual_ ? manualNow_ : realNow());
    return left > 0 ? left : 0;
}

void RunLoop::sleep(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* until) {
    Source* source = source_;
    if (!source) {
        signal_.sleep(lock, until);
        return;
    }
    // The source is asked without the loop's lock (its own lock comes first
    // where it posts to the loop); a post meanwhile moves the signal's count
    // read under the lock, so the poll does not sleep through it.
    std::vector<pollfd>& fds = sourceFds_;
    fds.clear();
    std::uint32_t seen = signal_.mark();
    lock.unlock();
    source->watch(*this, fds);
    lock.lock();
    if (fds.empty()) {
        signal_.sleep(lock, until, seen);
        lock.unlock();
    } else {
        signal_.pollUntil(lock, until, fds, seen);
        lock.unlock();
        source->ready(*this, fds);
    }
    lock.lock();
}

RunLoop& RunLoop::main() {
    static RunLoop loop;
    return loop;
}

RunLoop::RunLoop() : owner_(std::this_thread::get_id()), start_(std::chrono::steady_clock::now()) {}

// A caller of performAndWait, waiting for its task.
struct RunLoop::Waiter {
    enum class State { Waiting, Running, Done, Abandoned };
    std::mutex mu;
    std::condition_variable cv;
    State state = State::Waiting;
};

RunLoop::~RunLoop() {
    std::lock_guard lock(mu_);
    abandonWaiters();
}

void RunLoop::abandonWaiters() {
    for (auto& w : waiters_) {
        std::lock_guard l(w->mu);
        if (w->state == Waiter::State::Waiting) w->state = Waiter::State::Abandoned;
        w->cv.notify_all();
    }
    waiters_.clear();
}

bool RunLoop::performAndWait(Task task) {
    if (isLoopThread()) {
        if (task) task();
        return true;
    }
    auto w = std::make_shared<Waiter>();
    {
        std::lock_guard lock(mu_);
        if (stopped_) return false;
        waiters_.push_back(w);
        ++postedCount_;
        posted_.push_back([w, task = std::move(task)] {
            {
                std::lock_guard l(w->mu);
                if (w->state != Waiter::State::Waiting) return;  // its caller gave up
                w->state = Waiter::State::Running;
            }
            if (task) task();
            std::lock_guard l(w->mu);
            w->state = Waiter::State::Done;
            w->cv.notify_all();
        });
    }
    notify();
    bool ran;
    {
        std::unique_lock l(w->mu);
        w->cv.wait(l, [&] { return w->state == Waiter::State::Done || w->state == Waiter::State::Abandoned; });
        ran = w->state == Waiter::State::Done;
    }
    std::lock_guard lock(mu_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        if (*it == w) {
            waiters_.erase(it);
            break;
        }
    }
    return ran;
}

double RunLoop::realNow() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double RunLoop::now() const {
    std::lock_guard lock(mu_);
    return manual_ ? manualNow_ : realNow();
}

void RunLoop::post(Task task) {
    {
        std::lock_guard lock(mu_);
        ++postedCount_;
        posted_.push_back(std::move(task));
    }
    notify();
}

RunLoop::TimerId RunLoop::schedule(double seconds, double interval, Task task) {
    TimerId id;
    {
        std::lock_guard lock(mu_);
        id = nextId_++;
        double due = (manual_ ? manualNow_ : realNow()) + (seconds > 0 ? seconds : 0);
        timers_.emplace(id, Timer{due, interval, std::move(task)});
        order_.emplace(std::make_pair(due, id), id);
    }
    notify();
    return id;
}

RunLoop::TimerId RunLoop::after(double seconds, Task task) { return schedule(seconds, 0, std::move(task)); }

RunLoop::TimerId RunLoop::every(double seconds, Task task) {
    return schedule(seconds, seconds > 0 ? seconds : 1e-3, std::move(task));
}

void RunLoop::cancel(TimerId id) {
    std::lock_guard lock(mu_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    order_.erase(std::make_pair(it->second.due, id));
    timers_.erase(it);
}

bool RunLoop::isScheduled(TimerId id) const {
    std::lock_guard lock(mu_);
    return timers_.count(id) != 0;
}

bool RunLoop::takeNext(Task& task, TimerId& repeating) {
    // The first timer, if due; the loop sees it due from now on, and the
    // tasks posted so far go before it.
    auto due = timers_.end();
    if (!order_.empty()) {
        const auto first = order_.begin();
        auto it = timers_.find(first->second);
        if (it->second.postedBefore != kNotSeenDue) {
            due = it;
        } else if (first->first.first <= (manual_ ? manualNow_ : realNow())) {
            it->second.postedBefore = postedCount_;
            due = it;
        }
    }
    if (!posted_.empty() && (due == timers_.end() || takenCount_ < due->second.postedBefore)) {
        task = std::move(posted_.front());
        posted_.pop_front();
        ++takenCount_;
        return true;
    }
    if (due == timers_.end()) return false;
    task = takeTimer(due, repeating);
    return true;
}

RunLoop::Task RunLoop::takeTimer(std::map<TimerId, Timer>::iterator it, TimerId& repeating) {
    order_.erase(std::make_pair(it->second.due, it->first));
    Task task = std::move(it->second.task);
    // A repeating timer stays in timers_ (unordered) while its task runs,
    // so that the task may cancel it; it is ordered again afterwards.
    if (it->second.interval > 0)
        repeating = it->first;
    else
        timers_.erase(it);
    return task;
}

void RunLoop::runTaken(Task& task, TimerId repeating) {
    ++tasksRun_;
    if (task) task();
    if (!repeating) return;
    std::lock_guard lock(mu_);
    auto it = timers_.find(repeating);
    if (it == timers_.end()) return;
    // The next tick after the task: one that took longer than the interval
    // skips the ticks it missed and waits a whole interval, so that posted
    // work, the source and stop() get their turn.
    Timer& t = it->second;
    const double now = manual_ ? manualNow_ : realNow();
    t.due += t.interval;
    if (t.due <= now) t.due = now + t.interval;
    t.task = std::move(task);
    t.postedBefore = kNotSeenDue;
    order_.emplace(std::make_pair(t.due, repeating), repeating);
}

bool RunLoop::runOne(bool untilStop) {
    Task task;
    TimerId repeating = 0;
    {
        std::lock_guard lock(mu_);
        if (untilStop && stop_) return false;
        if (!takeNext(task, repeating)) return false;
    }
    runTaken(task, repeating);
    return true;
}

namespace {

// Seconds on a cheap steady clock (a few milliseconds coarse): the slice's measure.
double sliceClock() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

bool RunLoop::workWaiting() const {
    if (!posted_.empty()) return true;
    return !order_.empty() && order_.begin()->first.first <= (manual_ ? manualNow_ : realNow());
}

bool RunLoop::runTurn(double seconds) { return turn(seconds, false); }

bool RunLoop::turn(double seconds, bool untilStop) {
    std::uint64_t sliceEnd;
    double target = 0;
    {
        std::lock_guard lock(mu_);
        sliceEnd = postedCount_;
        if (manual_) target = manualNow_ + (seconds > 0 ? seconds : 0);
    }
    // The slice: the tasks waiting now, in order, with the timers that fall
    // due among them, until the tasks are done or the slice's time is.
    // The clock is read every few tasks: a cheap task's turn costs no
    // more than a drain's, and slow ones overrun the slice by three at most.
    const double sliceUntil = sliceClock() + kSliceSeconds;
    for (unsigned n = 1;; ++n) {
        Task task;
        TimerId repeating = 0;
        {
            std::lock_guard lock(mu_);
            if (untilStop && stop_) return true;
            if (takenCount_ >= sliceEnd || !takeNext(task, repeating)) break;
        }
        runTaken(task, repeating);
        if (n % 4 == 0 && sliceClock() >= sliceUntil) break;
    }
    // Then each timer due by now (the manual clock: by its new time) that
    // has not run, in time order, ahead of the posted work left.
    std::vector<std::pair<double, TimerId>> due;
    {
        std::lock_guard lock(mu_);
        const double by = manual_ ? std::max(manualNow_, target) : realNow();
        for (auto it = order_.begin(); it != order_.end() && it->first.first <= by; ++it) due.push_back(it->first);
    }
    for (const auto& [at, id] : due) {
        Task task;
        TimerId repeating = 0;
        {
            std::lock_guard lock(mu_);
            if (untilStop && stop_) return true;
            auto it = timers_.find(id);
            // Cancelled, or moved by its own earlier run: not this one.
            if (it == timers_.end() || it->second.due != at || !order_.count(std::make_pair(at, id))) continue;
            if (manual_) manualNow_ = std::max(manualNow_, at);
            task = takeTimer(it, repeating);
        }
        runTaken(task, repeating);
    }
    std::lock_guard lock(mu_);
    if (manual_) manualNow_ = std::max(manualNow_, target);
    return workWaiting();
}

bool RunLoop::waitForWork(double limitSeconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(limitSeconds > 0 ? limitSeconds : 0));
    std::unique_lock lock(mu_);
    for (;;) {
        if (workWaiting()) return true;
        auto until = deadline;
        if (!manual_ && !order_.empty()) {
            auto next = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(order_.begin()->first.first));
            if (next < until) until = std::chrono::ceil<std::chrono::steady_clock::duration>(next);
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        sleep(lock, &until);
    }
}

void RunLoop::drain() {
    while (runOne(false)) {
    }
}

void RunLoop::run() {
    owner_ = std::this_thread::get_id();
    {
        std::lock_guard lock(mu_);
        stopped_ = false;
    }
    for (;;) {
        // stop() ends the run between two tasks, however much is due.
        turn(0, true);
        std::unique_lock lock(mu_);
        if (stop_) {
            stop_ = false;
            stopped_ = true;
            abandonWaiters();
            return;
        }
        if (!posted_.empty()) continue;
        if (order_.empty() || manual_) {
            sleep(lock, nullptr);
        } else {
            double wait = order_.begin()->first.first - realNow();
            if (wait > 0) {
                auto until = std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(wait));
                sleep(lock, &until);
            }
        }
    }
}

void RunLoop::stop() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        stopped_ = true;
        abandonWaiters();
    }
    notify();
}

void RunLoop::resetManual() {
    std::lock_guard lock(mu_);
    posted_.clear();
    takenCount_ = postedCount_;
    timers_.clear();
    order_.clear();
    manual_ = true;
    manualNow_ = 0;
    stop_ = false;
    stopped_ = false;
    owner_ = std::this_thread::get_id();
}

void RunLoop::advance(double seconds) {
    double target;
    {
        std::lock_guard lock(mu_);
        target = manualNow_ + (seconds > 0 ? seconds : 0);
    }
    for (;;) {
        drain();
        std::lock_guard lock(mu_);
        if (order_.empty() || order_.begin()->first.first > target) break;
        // Never back: a task may have moved the clock on itself.
        manualNow_ = std::max(manualNow_, order_.begin()->first.first);
    }
    {
        std::lock_guard lock(mu_);
        manualNow_ = std::max(manualNow_, target);
    }
    drain();
}

void RunLoop::skip(double seconds) {
    if (manual()) return advance(seconds);
    const double target = now() + (seconds > 0 ? seconds : 0);
    auto ahead = [this](double to) {  // with mu_ held
        const double by = to - realNow();
        if (by > 0) start_ -= std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(by));
    };
    for (;;) {
        drain();
        std::lock_guard lock(mu_);
        if (order_.empty() || order_.begin()->first.first > target) break;
        ahead(order_.begin()->first.first);
    }
    {
        std::lock_guard lock(mu_);
        ahead(target);
    }
    drain();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double limitSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    for (;;) {
        drain();
        if (done()) return true;
        std::unique_lock lock(mu_);
        if (!posted_.empty()) continue;
        auto until = deadline;
        if (!manual_ && !order_.empty()) {
            auto next = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(order_.begin()->first.first));
            if (next < until) until = next;
        }
        {
            auto limit = std::chrono::ceil<std::chrono::steady_clock::duration>(until);
            sleep(lock, &limit);
        }
        if (!posted_.empty()) continue;
        // Woken early (a timer added from another thread, or for nothing): look again.
        if (std::chrono::steady_clock::now() < until) continue;
        if (until != deadline) continue;
        lock.unlock();
        drain();
        return done();
    }
}

bool RunLoop::isLoopThread() const { return std::this_thread::get_id() == owner_; }

}  // namespace os
