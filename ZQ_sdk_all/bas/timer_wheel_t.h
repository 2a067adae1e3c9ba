#pragma once
// Many one-shot waits on one Asio timer. A wait ends on a grain of its
// length (the largest power of two up to 1/64 of it, in milliseconds): never
// early, at most one grain late, so the heartbeats and checks of thousands of
// sessions share a few dozen wake-ups a second instead of one each.
//
// wheel_timer_t is one owner's wait on a wheel, with the rules of timer_r:
// arming again replaces the wait, cancel releases its callback uncalled, and
// a callback bound to a strand runs there, and not at all when its wait was
// replaced or cancelled before the strand got to it.

#include "bas/callback.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace bas {

class timer_wheel_t {
public:
    // Milliseconds of a clock that only moves forward.
    using clock_t = std::function<uint64_t()>;

    // Woken by a timer on the I/O service.
    explicit timer_wheel_t(boost::asio::io_context& io);
    // Driven by its owner (tests): x_run_due runs what is due by clock.
    explicit timer_wheel_t(clock_t clock);
    ~timer_wheel_t();
    timer_wheel_t(const timer_wheel_t&) = delete;
    timer_wheel_t& operator=(const timer_wheel_t&) = delete;

    // The grain of a wait of ms milliseconds.
    static uint64_t grain(int ms);

    // The wheel's clock, in milliseconds.
    uint64_t x_now() const { return now(); }
    // Runs the waits that are due now (the timer does this by itself).
    void x_run_due();
    size_t x_armed() const;
    // Times the wheel ran its due waits.
    uint64_t x_wakeups() const { return wakeups_.load(); }

private:
    friend class wheel_timer_t;
    struct entry_t;
    // The waits that end on one grain, in the order they were armed. Waits
    // share a few hundred grains, so arming appends to a list instead of
    // adding a node to a tree of every wait.
    struct slot_t {
        entry_t* first = nullptr;
        entry_t* last = nullptr;
    };
    using slots_t = std::map<uint64_t, slot_t>;

    uint64_t now() const;
    // Both under lock_; each returns the callback it took out, to be
    // released after the lock (releasing may destroy its owner, which
    // cancels its own wait).
    callback<void()> i_wait(const std::shared_ptr<entry_t>& e, int ms, callback<void()> cb);
    callback<void()> i_cancel(entry_t& e);
    void i_unlink(entry_t& e);
    void i_arm(uint64_t at);
    void on_timer(uint64_t arm_generation);
    static void deliver(const std::shared_ptr<entry_t>& e, uint64_t generation, callback<void()> target);

    mutable std::mutex lock_;
    clock_t clock_;
    std::optional<boost::asio::steady_timer> timer_;
    slots_t slots_;
    size_t armed_ = 0; // waits in slots_
    std::optional<uint64_t> armed_at_; // the timer's expiry, when armed
    uint64_t arm_generation_ = 0;
    std::atomic<uint64_t> wakeups_{0};
};

class wheel_timer_t {
public:
    explicit wheel_timer_t(timer_wheel_t* wheel = nullptr);
    ~wheel_timer_t();
    wheel_timer_t(const wheel_timer_t&) = delete;
    wheel_timer_t& operator=(const wheel_timer_t&) = delete;

    // Takes its wheel (once, before the first wait).
    void x_attach(timer_wheel_t* wheel) { wheel_ = wheel; }
    explicit operator bool() const { return wheel_ != nullptr; }

    void wait(int ms, const callback<void()>& cb);
    void cancel();

private:
    timer_wheel_t* wheel_;
    std::shared_ptr<timer_wheel_t::entry_t> entry_;
};

} // namespace bas
