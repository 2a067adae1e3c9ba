#include "bas/timer_wheel_t.h"

#include "bas/asio_strand_t.h"
#include "bas/retained.h"

#include <boost/asio/error.hpp>

#include <chrono>
#include <utility>
#include <vector>

namespace bas {

struct timer_wheel_t::entry_t : std::enable_shared_from_this<entry_t> {
    // Moved on by every wait and cancel; a delivery checks it on the strand.
    std::atomic<uint64_t> generation{0};
    // Under the wheel's lock. While armed, the entry is in the list of its
    // slot; its owner (wheel_timer_t) cancels it before it goes.
    callback<void()> target;
    slots_t::iterator where;
    entry_t* prev = nullptr;
    entry_t* next = nullptr;
    bool armed = false;
};

namespace {

uint64_t steady_ms()
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<uint64_t>(ns) / 1000000u;
}

} // namespace

timer_wheel_t::timer_wheel_t(boost::asio::io_context& io) : clock_(&steady_ms)
{
    timer_.emplace(io);
}

timer_wheel_t::timer_wheel_t(clock_t clock) : clock_(std::move(clock)) {}

timer_wheel_t::~timer_wheel_t()
{
    std::vector<callback<void()>> targets;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& [at, slot] : slots_) {
            for (entry_t* e = slot.first; e;) {
                entry_t* next = e->next;
                e->armed = false;
                e->prev = e->next = nullptr;
                targets.push_back(std::move(e->target));
                e = next;
            }
        }
        slots_.clear();
        armed_ = 0;
        if (timer_)
            timer_->cancel();
    }
}

uint64_t timer_wheel_t::grain(int ms)
{
    uint64_t g = 1;
    while (g * 2 * 64 <= static_cast<uint64_t>(ms > 0 ? ms : 0))
        g *= 2;
    return g;
}

uint64_t timer_wheel_t::now() const
{
    return clock_();
}

size_t timer_wheel_t::x_armed() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return armed_;
}

// Takes an armed entry out of its slot, and the slot out of the wheel when
// it was the last.
void timer_wheel_t::i_unlink(entry_t& e)
{
    slot_t& slot = e.where->second;
    (e.prev ? e.prev->next : slot.first) = e.next;
    (e.next ? e.next->prev : slot.last) = e.prev;
    e.prev = e.next = nullptr;
    e.armed = false;
    --armed_;
    if (!slot.first)
        slots_.erase(e.where);
}

callback<void()> timer_wheel_t::i_cancel(entry_t& e)
{
    e.generation.fetch_add(1, std::memory_order_acq_rel);
    if (!e.armed)
        return {};
    i_unlink(e);
    return std::move(e.target);
}

callback<void()> timer_wheel_t::i_wait(const std::shared_ptr<entry_t>& e, int ms, callback<void()> cb)
{
    callback<void()> old = i_cancel(*e);
    // Rounded up to the grain: a wait never ends early.
    const uint64_t g = grain(ms);
    const uint64_t at = (now() + static_cast<uint64_t>(ms > 0 ? ms : 0) + g - 1) / g * g;
    e->target = std::move(cb);
    e->where = slots_.try_emplace(at).first;
    slot_t& slot = e->where->second;
    e->prev = slot.last;
    e->next = nullptr;
    (slot.last ? slot.last->next : slot.first) = e.get();
    slot.last = e.get();
    e->armed = true;
    ++armed_;
    i_arm(at);
    return old;
}

void timer_wheel_t::i_arm(uint64_t at)
{
    if (armed_at_ && *armed_at_ <= at)
        return;
    armed_at_ = at;
    const uint64_t generation = ++arm_generation_;
    if (!timer_)
        return;
    // Replacing the expiry aborts the earlier wait.
    timer_->expires_at(std::chrono::steady_clock::time_point(std::chrono::milliseconds(at)));
    timer_->async_wait([this, generation](const boost::system::error_code& ec) {
        if (ec != boost::asio::error::operation_aborted)
            on_timer(generation);
    });
}

void timer_wheel_t::on_timer(uint64_t arm_generation)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (arm_generation != arm_generation_)
            return; // an earlier expiry replaced this one
    }
    x_run_due();
}

void timer_wheel_t::x_run_due()
{
    struct due_t {
        std::shared_ptr<entry_t> entry;
        uint64_t generation;
        callback<void()> target;
    };
    std::vector<due_t> due;
    {
        std::lock_guard<std::mutex> guard(lock_);
        wakeups_.fetch_add(1, std::memory_order_relaxed);
        armed_at_.reset();
        const uint64_t t = now();
        while (!slots_.empty() && slots_.begin()->first <= t) {
            auto it = slots_.begin();
            for (entry_t* e = it->second.first; e;) {
                entry_t* next = e->next;
                e->prev = e->next = nullptr;
                e->armed = false;
                --armed_;
                const uint64_t generation = e->generation.load(std::memory_order_acquire);
                due.push_back({e->shared_from_this(), generation, std::move(e->target)});
                e = next;
            }
            slots_.erase(it);
        }
        if (!slots_.empty())
            i_arm(slots_.begin()->first);
    }
    for (due_t& d : due)
        deliver(d.entry, d.generation, std::move(d.target));
}

void timer_wheel_t::deliver(const std::shared_ptr<entry_t>& e, uint64_t generation, callback<void()> target)
{
    if (!target)
        return;
    strand_r strand = target.get_strand();
    if (!strand) {
        if (e->generation.load(std::memory_order_acquire) == generation)
            target.i_call();
        return;
    }
    // On the callback's strand, where its owner re-arms and cancels: the
    // generation is checked again there. Run in this wheel's turn when the
    // strand is free: the waits of one grain queue no turns that would wake
    // the other thread.
    callback<void()> job([e, generation, target = std::move(target)] {
        if (e->generation.load(std::memory_order_acquire) == generation)
            target.i_call();
    });
    if (job)
        strand.x_self()->x_dispatch(job.get_handle());
}

wheel_timer_t::wheel_timer_t(timer_wheel_t* wheel)
    : wheel_(wheel), entry_(std::make_shared<timer_wheel_t::entry_t>())
{
}

wheel_timer_t::~wheel_timer_t()
{
    cancel();
}

void wheel_timer_t::wait(int ms, const callback<void()>& cb)
{
    if (!wheel_)
        return;
    callback<void()> old;
    {
        std::lock_guard<std::mutex> guard(wheel_->lock_);
        old = wheel_->i_wait(entry_, ms, cb);
    }
}

void wheel_timer_t::cancel()
{
    if (!wheel_)
        return;
    callback<void()> old;
    {
        std::lock_guard<std::mutex> guard(wheel_->lock_);
        old = wheel_->i_cancel(*entry_);
    }
}

} // namespace bas
