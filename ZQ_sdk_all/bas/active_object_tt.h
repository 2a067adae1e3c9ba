#pragma once
// Base of every stateful library object: a reference count and its own
// strand, on which its calls are queued, its events delivered and its
// destruction run.
//
// T derives from active_object_tt<T> and may declare the hooks
// i_while_init_slots, i_while_reset_slots, i_while_open and i_while_close
// (accessible to this base: public, or befriend active_object_tt<T>). Slots
// are callback members that T binds to its own member functions in
// i_while_init_slots (i_init_slot) and resets in i_while_reset_slots
// (i_reset_slot).
//
// close() runs i_while_close on the strand; the object keeps its strand until
// it is gone, so calls posted after close and its destruction still run on
// that strand, after everything queued there before.

#include "bas/asio_strand_t.h"
#include "bas/bio_base_t.h"
#include "bas/callback.h"
#include "bas/retained.h"
#include "bas/strand_r.h"

#include <type_traits>
#include <utility>

namespace bas {

template <class T>
class active_object_tt : public bio_base_t<T> {
public:
    // The object's strand, created on the shared service at first use
    // (no new reference for the caller).
    strand_r get_strand()
    {
        if (asio_strand_t* s = i_strand())
            return strand_r(s);
        strand_r fresh;
        if (!fresh.x_new_instance())
            return strand_r();
        asio_strand_t* expected = nullptr;
        if (!__atomic_compare_exchange_n(&strand_, &expected, fresh.x_self(), false,
                                         __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            fresh.release(); // another thread gave the object its strand first
            return strand_r(expected);
        }
        self()->i_while_init_slots();
        return strand_r(i_strand());
    }

    void set_strand(strand_r strand)
    {
        if (strand.x_self() == i_strand())
            return;
        strand.retain();
        strand_r old(__atomic_exchange_n(&strand_, strand.x_self(), __ATOMIC_ACQ_REL));
        old.release();
        self()->i_while_init_slots();
    }

    void open(strand_r strand)
    {
        set_strand(strand);
        __atomic_store_n(&closed_, false, __ATOMIC_RELEASE);
        self()->i_while_open();
    }

    // Queues the object's close work (i_while_close) on its strand.
    void close()
    {
        retained<T*> keep(self());
        bas::callback<void()> job([keep] { keep->i_do_close(); });
        i_post(job);
    }

    // Queues fn(args...) on the object's strand, holding a reference on the
    // object until it ran; without a strand it runs now on the caller. On an
    // object whose last reference is gone (a job of its own strand running
    // ahead of its queued destruction) nothing is queued: the call would run
    // after the object.
    template <class... P, class... Args>
    bas::callback<void()> post_call(void (T::*fn)(P...), Args&&... args)
    {
        if (x_dying())
            return bas::callback<void()>();
        bas::callback<void()> job(
            [keep = retained<T*>(self()), fn, ... a = std::decay_t<Args>(std::forward<Args>(args))]() mutable {
                (keep.get()->*fn)(a...);
            });
        i_post(job);
        return job;
    }

    // The last release: destruction on the strand, after what is queued there.
    void x_destroy_self()
    {
        asio_strand_t* s = i_strand();
        if (!s) {
            x_clean_and_delete();
            return;
        }
        bas::callback<void()> job(bas::bind(&active_object_tt::x_clean_and_delete, this));
        strand_r(s).post(job);
    }

    // The strand the object holds now; empty before it has one. Creates none.
    strand_r x_strand() const { return strand_r(i_strand()); }

    bool x_closed() const { return __atomic_load_n(&closed_, __ATOMIC_ACQUIRE); }

    // The last reference is gone: destruction is queued on the strand.
    bool x_dying() const { return this->x_count() == 0; }

    void i_while_init_slots() {}
    void i_while_reset_slots() {}
    void i_while_open() {}
    void i_while_close() {}

    void i_do_close()
    {
        self()->i_while_close();
        __atomic_store_n(&closed_, true, __ATOMIC_RELEASE);
    }

protected:
    active_object_tt() = default;
    ~active_object_tt() = default;

    // Binds a slot to member function F of the object (no reference) and
    // gives it the object's strand.
    template <auto F, class Sig>
    void i_init_slot(bas::callback<Sig>& slot)
    {
        if (!slot.get_handle())
            slot.template bind<F>(self());
        slot.set_strand(strand_r(i_strand()));
    }

    template <class Sig>
    static void i_reset_slot(bas::callback<Sig>& slot)
    {
        slot.reset();
    }

    void i_clear_strand()
    {
        strand_r old(__atomic_exchange_n(&strand_, static_cast<asio_strand_t*>(nullptr),
                                         __ATOMIC_ACQ_REL));
        old.release();
    }

private:
    T* self() { return static_cast<T*>(this); }
    asio_strand_t* i_strand() const { return __atomic_load_n(&strand_, __ATOMIC_ACQUIRE); }

    void i_post(const bas::callback<void()>& job)
    {
        if (asio_strand_t* s = i_strand())
            strand_r(s).post(job);
        else
            job.call();
    }

    void x_clean_and_delete()
    {
        self()->i_while_reset_slots();
        i_clear_strand();
        mem_delete_object(self());
    }

    asio_strand_t* strand_ = nullptr;
    bool closed_ = false;
};

} // namespace bas

// The active-object table's functions for implementation type T.
template <class T>
struct _bio_binder_active_object_ {
    static void set_strand(void* o, strand_r s) { static_cast<T*>(o)->set_strand(s); }
    static strand_r get_strand(void* o) { return static_cast<T*>(o)->get_strand(); }
    static void open(void* o, strand_r s) { static_cast<T*>(o)->open(s); }
    static void close(void* o) { static_cast<T*>(o)->close(); }
};

// bio_register_tables for an active object: the active-object table follows
// the object table.
template <class T, class Main, class Fill>
void bio_register_active_tables(bio_active_table_set_t<Main>& set, const char* uid, Fill fill_ops)
{
    static_assert(sizeof(Main) % sizeof(void*) == 0, "a table is made of words");
    if (!set.main.uid) {
        fill_ops(set.main);
        set.main.uid = bio_make_uid(uid);
        set.main.owner = nullptr;
        set.main.next = nullptr;
        bio_append_table(&set.main, &set.main);
        bas::detail::fill_object_table<T>(&set.main, set.object);
        set.active.uid = bio_make_uid(k_uid_active_object);
        set.active.owner = nullptr;
        set.active.next = nullptr;
        set.active.set_strand = &_bio_binder_active_object_<T>::set_strand;
        set.active.get_strand = &_bio_binder_active_object_<T>::get_strand;
        set.active.open = &_bio_binder_active_object_<T>::open;
        set.active.close = &_bio_binder_active_object_<T>::close;
        bio_append_table(&set.main, &set.active);
    }
    bio_register_module(&set.main);
}
