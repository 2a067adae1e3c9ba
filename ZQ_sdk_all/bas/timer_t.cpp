/*
 * Runs one-shot waits on a Boost.Asio steady timer and publishes them, with the clock functions of
 * times_t, as tables of plain functions. Each wait or cancel moves a generation number on under
 * the lock, and the expiry handler calls its callback only while its own number is still current.
 * The free functions below turn a table call into a method call. Both tables are filled in
 * timer_module_register, which is started from a static initializer at the end.
 */
#include "bas/timer_t.h"

#include "bas/asio_svc_t.h"
#include "bas/callback.h"
#include "bas/retained.h"
#include "bas/times_t.h"

#include <boost/asio/error.hpp>

#include <chrono>

namespace bas {

timer_t::timer_t() : timer_(shared_io_service()) {}

void timer_t::wait(int ms, callback_m* cb)
{
    bas::callback<void()> target(cb);
    std::lock_guard<std::mutex> guard(lock_);
    // Numbered under the same lock that arms the timer, so the last wait armed also has the
    // highest number. If two waits take 1 and 2, the handler of 1 finds 2 and calls nothing.
    uint64_t generation = __atomic_add_fetch(&generation_, 1, __ATOMIC_ACQ_REL);
    // Re-arming cancels the pending wait: its handler sees operation_aborted.
    timer_.expires_after(std::chrono::milliseconds(ms > 0 ? ms : 0));
    // The captured reference keeps the timer object alive while its handler is pending, even if
    // the owner has dropped its handle.
    timer_.async_wait([self = retained<timer_t*>(this), generation,
                       target = std::move(target)](const boost::system::error_code& ec) {
        __atomic_add_fetch(&self->handled_, 1, __ATOMIC_ACQ_REL);
        // The error code alone is not enough: cancelling does not reach a handler already queued
        // as expired, and the generation catches that one.
        if (ec == boost::asio::error::operation_aborted || !self->i_current(generation) || !target)
            return;
        strand_r strand = target.get_strand();
        // Without a strand the callback runs right here, on the thread that runs the I/O service.
        if (!strand) {
            target.i_call();
            return;
        }
        // Delivered on the callback's strand, where its owner re-arms and
        // cancels: the generation is checked again there.
        bas::callback<void()> job([self, generation, target] {
            if (self->i_current(generation))
                target.i_call();
        });
        strand.post(job);
    });
}

void timer_t::cancel()
{
    // An Asio timer must not be used by two threads at once, so this takes the same lock as wait.
    std::lock_guard<std::mutex> guard(lock_);
    __atomic_add_fetch(&generation_, 1, __ATOMIC_ACQ_REL);
    timer_.cancel();
}

} // namespace bas

namespace {

void timer_wait(bas::timer_t* timer, int ms, callback_m* cb)
{
    timer->wait(ms, cb);
}

void timer_cancel(bas::timer_t* timer)
{
    timer->cancel();
}

// The object pointer is ignored here and in the other times functions, as the methods behind them
// are static.
char* times_time2string(bas::times_t*, uint64_t seconds)
{
    return bas::times_t::time2string(seconds);
}

int64_t times_string2time(bas::times_t*, const char* text)
{
    return bas::times_t::string2time(text);
}

int64_t times_get_local_time(bas::times_t*)
{
    return bas::times_t::get_local_time();
}

int64_t times_get_sys_millseconds(bas::times_t*)
{
    return bas::times_t::get_sys_millseconds();
}

time_info_t times_get_time_info(bas::times_t*, uint64_t seconds)
{
    return bas::times_t::get_time_info(seconds);
}

// Static storage: the tables outlive the registration call that fills them.
bio_table_set_t<timer_vtbl_m> g_timer_tables;
bio_table_set_t<times_vtbl_m> g_times_tables;

} // namespace

void timer_module_register()
{
    bio_register_tables<bas::timer_t>(g_timer_tables, timer_r::x_uid, [](timer_vtbl_m& m) {
        m.wait = &timer_wait;
        m.cancel = &timer_cancel;
    });
    bio_register_tables<bas::times_t>(g_times_tables, times_r::x_uid, [](times_vtbl_m& m) {
        m.time2string = &times_time2string;
        m.string2time = &times_string2time;
        m.get_local_time = &times_get_local_time;
        m.get_sys_millseconds = &times_get_sys_millseconds;
        m.get_time_info = &times_get_time_info;
    });
}

namespace {
int g_timer_registered = _autorun_help_get_result_(timer_module_register);
}
