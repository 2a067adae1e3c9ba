#pragma once
// Delivery of a transport event to a callback: at once when the callback has
// no strand or its strand is the one running (the owner shares the object's
// strand), else posted there with copies of the arguments.

#include "bas/asio_strand_t.h"
#include "bas/callback.h"

namespace net {

template <class... A>
void emit_here(const bas::callback<void(A...)>& cb, A... a)
{
    if (!cb)
        return;
    bas::callback<void(A...)> hold(cb); // the call may replace the holder's callback
    strand_r s = hold.get_strand();
    if (!s || s.x_self()->running_in_this_thread())
        hold.i_call_own(a...);
    else
        hold.i_post(s, a...);
}

} // namespace net
