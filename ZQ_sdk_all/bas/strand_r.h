#pragma once
// Handle of a strand of the shared I/O service ("uid.impl.bas.strand").

#include "bas/object_ix.h"

struct callback_m;
class asio_strand_t;

struct strand_vtbl_m : vtbl_m {
    void (*post)(asio_strand_t* strand, callback_m* cb);
    void (*set_threads_count)(int n);
    void (*stop_service)();
};

template <class H, class Base>
class strand_ix : public Base {
public:
    using Base::Base;

    // Runs cb on the strand: handlers posted to one strand run one at a time,
    // in posting order.
    void post(callback_m* cb) { H::x_run(&strand_vtbl_m::post, this->x_self(), cb); }

    // Module-wide: grows the shared service to n threads (at most two).
    static bool set_threads_count(int n)
    {
        strand_vtbl_m* t = H::vtbl();
        if (!t)
            return false;
        t->set_threads_count(n);
        return true;
    }

    static void stop_service()
    {
        if (strand_vtbl_m* t = H::vtbl())
            t->stop_service();
    }
};

class strand_r : public strand_ix<strand_r, object_ix_ex<strand_r, asio_strand_t, strand_vtbl_m>> {
public:
    using strand_ix::strand_ix;
    static constexpr const char* x_uid = "uid.impl.bas.strand";
    static constexpr bool x_waits = false;

    static strand_vtbl_m* strand_vtbl() { return vtbl(); }
};

template <class H, class Impl, class Vtbl>
void active_object_ix<H, Impl, Vtbl>::set_strand(strand_r strand)
{
    if (active_object_vtbl_m* t = H::active_object_vtbl())
        t->set_strand(this->p_, strand);
}

template <class H, class Impl, class Vtbl>
strand_r active_object_ix<H, Impl, Vtbl>::get_strand()
{
    active_object_vtbl_m* t = H::active_object_vtbl();
    return t ? t->get_strand(this->p_) : strand_r();
}

template <class H, class Impl, class Vtbl>
void active_object_ix<H, Impl, Vtbl>::open(strand_r strand)
{
    if (active_object_vtbl_m* t = H::active_object_vtbl())
        t->open(this->p_, strand);
}

template <class H, class Impl, class Vtbl>
void active_object_ix<H, Impl, Vtbl>::close()
{
    if (active_object_vtbl_m* t = H::active_object_vtbl())
        t->close(this->p_);
}
