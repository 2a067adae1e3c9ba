#pragma once
// Implementation of the strand module ("uid.impl.bas.strand"): one strand of
// the shared I/O service as a reference-counted library object.

#include "bas/bio_base_t.h"
#include "bas/strand_r.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

class asio_svc_t;

class asio_strand_t : public bio_base_t<asio_strand_t> {
public:
    using strand_type = boost::asio::strand<boost::asio::io_context::executor_type>;

    asio_strand_t();
    ~asio_strand_t();

    // Runs cb on this strand (the strand holds a reference until it ran).
    void post(callback_m* cb);
    // As post, but from a service thread cb runs at once, in the running
    // handler, when the strand is free (behind what the strand holds when it
    // is busy on the other thread): work a handler hands on in bulk, such as
    // the timer wheel's deliveries, queues no turn of its own that would
    // wake the other thread.
    void x_dispatch(callback_m* cb);

    // As post, and tells whether later work may still join cb's turn: a
    // non-zero mark when every post begun before this one was queued ahead
    // of it. While x_still_last(mark) no post has begun since, so anything
    // that cb's turn takes in then still runs in posting order: after
    // everything posted before, before everything posted after.
    uint64_t x_post_marked(callback_m* cb);
    bool x_still_last(uint64_t mark) const
    {
        return mark != 0 && __atomic_load_n(&begun_, __ATOMIC_ACQUIRE) == mark;
    }

    strand_type& strand() { return strand_; }
    bool running_in_this_thread() const { return strand_.running_in_this_thread(); }

private:
    template <class Queue>
    uint64_t i_counted(Queue queue);

    asio_svc_t* svc_;
    strand_type strand_;
    // Posts begun and posts queued on the strand (every post counts in both).
    uint64_t begun_ = 0;
    uint64_t ended_ = 0;
};

void strand_module_register();

// Asks the strand module for n service threads on construction; sdk_init
// creates one with two threads and keeps it for the life of the process.
class strand_service {
public:
    explicit strand_service(int threads);
};
