#pragma once
// Ends an input's work on the library's I/O service before the target
// returns: every service thread is held at one barrier, a few times over, so
// whatever the input queued (a socket's last completion, a command's release)
// has run and freed its memory. With nothing left behind, libFuzzer's leak
// check keeps running after each input instead of switching itself off.

#include "bas/asio_svc_t.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

inline void drain_io_service()
{
    asio_svc_t* svc = asio_svc_instance();
    for (int round = 0; round < 3; ++round) {
        const int threads = svc->thread_count();
        if (threads == 0)
            return;
        struct Barrier {
            std::mutex lock;
            std::condition_variable cv;
            int arrived = 0;
            bool released = false;
        };
        auto b = std::make_shared<Barrier>(); // a handler may still unwind after the wait below
        for (int i = 0; i < threads; ++i)
            boost::asio::post(svc->io_service(), [b] {
                std::unique_lock<std::mutex> g(b->lock);
                ++b->arrived;
                b->cv.notify_all();
                b->cv.wait(g, [&] { return b->released; });
                --b->arrived;
                b->cv.notify_all();
            });
        std::unique_lock<std::mutex> g(b->lock);
        if (!b->cv.wait_for(g, std::chrono::seconds(20), [&] { return b->arrived == threads; }))
            std::abort(); // a service thread is stuck in a handler
        b->released = true;
        b->cv.notify_all();
        b->cv.wait(g, [&] { return b->arrived == 0; });
    }
}
