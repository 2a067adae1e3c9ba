/*
 * Runs one shared Boost.Asio io_context on a small thread pool and ties its shutdown to the number
 * of live strands. The first asio_svc_instance call creates the service with one thread, and run
 * adds more. Strands report their creation and end through inc_strand and dec_strand; stop waits
 * for that count to reach zero before it joins the threads, so strands must be released first.
 */
#include "bas/asio_svc_t.h"

#include "bas/bas_atomic.h"
#include "bas/mem.h"
#include "bas/timer_wheel_t.h"

#include <chrono>

namespace {

asio_svc_t* g_instance = nullptr;
std::mutex g_instance_lock;
thread_local const asio_svc_t* t_current = nullptr;

} // namespace

// The work guard keeps io_.run() from returning while no handler is pending; without it an idle
// pool thread would end.
asio_svc_t::asio_svc_t() : work_(boost::asio::make_work_guard(io_))
{
    for (auto& w : wheels_)
        w = std::make_unique<bas::timer_wheel_t>(io_);
}

asio_svc_t::~asio_svc_t()
{
    stop();
}

bas::timer_wheel_t* asio_svc_t::timer_wheel()
{
    // With two wheels, successive calls pick 0, 1, 0, 1.
    return wheels_[next_wheel_.fetch_add(1, std::memory_order_relaxed) % k_max_threads].get();
}

void asio_svc_t::run(int n)
{
    if (n > k_max_threads)
        n = k_max_threads;
    std::lock_guard<std::mutex> guard(pool_lock_);
    if (stopped_)
        return;
    while (thread_count_ < n) {
        threads_[thread_count_] = std::thread([this] {
            t_current = this;
            io_.run();
        });
        ++thread_count_;
    }
}

bool asio_svc_t::stop(int max_wait_ms)
{
    // A service thread would otherwise end up joining itself below.
    if (running_in_this_thread())
        return false;
    // Held through the wait and the joins, so run cannot add a thread meanwhile.
    std::lock_guard<std::mutex> guard(pool_lock_);
    if (stopped_)
        return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_wait_ms);
    while (strand_count() != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        sleep_ms(1);
    }
    stopped_ = true;
    work_.reset();
    io_.stop();
    for (int i = 0; i < thread_count_; ++i)
        threads_[i].join();
    return true;
}

void asio_svc_t::inc_strand()
{
    atomic_increment(&strand_count_);
}

void asio_svc_t::dec_strand()
{
    atomic_decrement(&strand_count_);
}

int64_t asio_svc_t::strand_count() const
{
    return atomic_load(&strand_count_);
}

int asio_svc_t::thread_count() const
{
    std::lock_guard<std::mutex> guard(pool_lock_);
    return thread_count_;
}

bool asio_svc_t::running_in_this_thread() const
{
    return t_current == this;
}

asio_svc_t* asio_svc_instance()
{
    asio_svc_t* svc = __atomic_load_n(&g_instance, __ATOMIC_ACQUIRE);
    if (svc)
        return svc;
    std::lock_guard<std::mutex> guard(g_instance_lock);
    svc = g_instance;
    if (!svc) {
        svc = mem_create_object<asio_svc_t>();
        if (!svc)
            return nullptr;
        // Started before the pointer is published, so the lock-free path above never returns a
        // service that has not been through run.
        svc->run(1);
        __atomic_store_n(&g_instance, svc, __ATOMIC_RELEASE);
    }
    return svc;
}

boost::asio::io_context& shared_io_service()
{
    return asio_svc_instance()->io_service();
}

bool asio_svc_destroy_instance()
{
    std::lock_guard<std::mutex> guard(g_instance_lock);
    asio_svc_t* svc = g_instance;
    if (!svc)
        return true;
    if (!svc->stop())
        return false;
    __atomic_store_n(&g_instance, static_cast<asio_svc_t*>(nullptr), __ATOMIC_RELEASE);
    mem_delete_object(svc);
    return true;
}

void sleep_ms(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
