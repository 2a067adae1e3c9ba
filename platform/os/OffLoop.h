#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "os/RunLoop.h"

namespace os {

// Work read off the window's loop: a pure function (a reply parsed, a long
// list compared) runs on a shared worker thread, and its result is handed
// back whole to the loop, where `done` runs in a task of its own. The work
// touches nothing the loop owns; `done` decides whether the result is still
// wanted (a cancelled or newer request drops it).
class OffLoop {
public:
    template <class T>
    static void run(std::function<T()> work, std::function<void(T&)> done, RunLoop& loop = RunLoop::main()) {
        auto result = std::make_shared<std::optional<T>>();
        submit([result, work = std::move(work)] { result->emplace(work()); },
               [result, done = std::move(done)] {
                   if (*result && done) done(**result);
               },
               loop);
    }
    // Handed off and not yet back on the loop (or dropped with its loop's queue).
    static std::size_t pending();
    // Pieces of work ever handed off.
    static std::uint64_t handedOff();
    // Whether the calling thread is the worker.
    static bool isWorkerThread();

private:
    static void submit(std::function<void()> work, std::function<void()> back, RunLoop& loop);
};

}  // namespace os
