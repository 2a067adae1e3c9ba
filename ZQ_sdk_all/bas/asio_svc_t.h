#pragma once
// The library's one I/O service, served by at most two threads. Every socket,
// timer and strand of the library runs its handlers on it.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace bas {
class timer_wheel_t;
}

class asio_svc_t {
public:
    static constexpr int k_max_threads = 2;

    asio_svc_t();
    ~asio_svc_t();
    asio_svc_t(const asio_svc_t&) = delete;
    asio_svc_t& operator=(const asio_svc_t&) = delete;

    boost::asio::io_context& io_service() { return io_; }

    // Grows the pool to n threads, at most two; never shrinks it.
    void run(int n);

    // Waits (at most max_wait_ms) for every strand of the service to be gone,
    // then stops the service and joins its threads. False when strands were
    // still alive or when called from a service thread; the service then keeps
    // running.
    bool stop(int max_wait_ms = 5000);

    void inc_strand();
    void dec_strand();
    int64_t strand_count() const;
    int thread_count() const;
    bool running_in_this_thread() const;

    // The timer wheels of the service, one per I/O thread: each call hands
    // out the next one, so that owners spread over them.
    bas::timer_wheel_t* timer_wheel();

private:
    int64_t strand_count_ = 0;
    std::recursive_mutex mutex_;
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    mutable std::mutex pool_lock_; // growing the pool may be asked from any thread
    int thread_count_ = 0;
    std::thread threads_[k_max_threads];
    bool stopped_ = false;
    // After io_: gone before it, once the threads have stopped.
    std::unique_ptr<bas::timer_wheel_t> wheels_[k_max_threads];
    std::atomic<unsigned> next_wheel_{0};
};

// The shared service: created on first use with at least one thread.
asio_svc_t* asio_svc_instance();
boost::asio::io_context& shared_io_service();

// Destroys the shared service when it could be stopped (no strand alive).
bool asio_svc_destroy_instance();

void sleep_ms(int ms);
