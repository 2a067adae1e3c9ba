#pragma once
// Synchronous waiting for an asynchronous result: the callback made by
// callback() stores its arguments in the waiter's slots and sets the waiter's
// event; wait() blocks until then. The waiter must outlive every emission of
// its callback (wait without limit, or keep it alive).

#include "bas/callback.h"
#include "bas/ipc_r.h"

#include <tuple>
#include <type_traits>

namespace bas {

template <class Sig>
class TAsynWaiter;

template <class... A>
class TAsynWaiter<void(A...)> {
public:
    explicit TAsynWaiter(bool = false) { event_.x_new_instance(); }
    ~TAsynWaiter() { event_.release(); }
    TAsynWaiter(const TAsynWaiter&) = delete;
    TAsynWaiter& operator=(const TAsynWaiter&) = delete;

    // The callback's target; bound without a strand, it runs on whichever
    // thread reports.
    void cbfunc(A... a)
    {
        slots_ = std::tuple<std::decay_t<A>...>(a...);
        if (event_)
            event_->set();
    }

    bas::callback<void(A...)> callback() { return bas::bind(&TAsynWaiter::cbfunc, this); }

    // Whether the waiter can wait: its event exists (false when the event
    // module is missing). A caller checks this before it starts the
    // operation, since an unanswered waiter leaves its slots at their defaults.
    bool valid() const { return static_cast<bool>(event_); }

    // 0 once the callback ran, 1 when ms passed first (-1: no limit) or the
    // waiter is not valid.
    int wait(int ms) { return event_ ? event_->wait(ms) : 1; }

    auto v1() const
        requires(sizeof...(A) >= 1)
    {
        return std::get<0>(slots_);
    }
    auto v2() const
        requires(sizeof...(A) >= 2)
    {
        return std::get<1>(slots_);
    }

private:
    event2_r event_;
    std::tuple<std::decay_t<A>...> slots_{};
};

} // namespace bas
