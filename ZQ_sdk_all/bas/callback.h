#pragma once
// Typed callbacks over callback_m.
//
// bas::callback<void (A...)> holds one reference on a callback_m. Emitting it
// (operator(), emit) posts a bound copy of the arguments to the callback's
// strand when it has one, always asynchronously, also when emitted from that
// strand; without a strand the target runs at once on the emitting thread.
// call() runs the target at once whatever the strand. reset() drops the target
// for every holder: an emission still queued on the strand then calls nothing.
// A holder is assigned anew only on the strand that emits it, never from
// another thread while that strand may be reading it; reset() may come from
// any thread.

#include "bas/callback_m.h"
#include "bas/mem.h"
#include "bas/strand_r.h"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace bas {

template <class Sig>
class callback;

namespace callback_assigner {

// A member function on an object that the callback does not retain.
template <class T, class... A>
struct memfun_holder_t {
    T* obj;
    void (T::*fn)(A...);
    void (*free)(void* payload);
    strand_r strand;
};

// A C function called with its user data first.
template <class... A>
struct stdfun_holder_t {
    void* user;
    void (*fn)(void* user, A...);
    void (*free)(void* user);
    strand_r strand;
};

} // namespace callback_assigner

template <class T, class... A>
callback_assigner::memfun_holder_t<T, A...> bind(void (T::*fn)(A...), T* obj)
{
    return {obj, fn, nullptr, strand_r()};
}

template <class... A>
callback_assigner::stdfun_holder_t<A...> bind(void (*fn)(void*, A...), void* user)
{
    return {user, fn, nullptr, strand_r()};
}

namespace detail {

constexpr size_t k_payload_size = sizeof(callback_m::payload);
// Targets up to this size sit in place, in a callback_m made larger for them;
// only larger ones go to a heap block of their own.
constexpr size_t k_inplace_max = 128;

template <class F>
constexpr bool fits_inplace = sizeof(F) <= k_inplace_max && alignof(F) <= alignof(void*);

// Forwarders of the binding forms: each is the call function of a callback_m.
template <class... A>
struct signature_t {
    using call_t = void (*)(void*, A...);

    template <class F>
    static void fwd_functor_inplace(void* p, A... a) { (*static_cast<F*>(p))(a...); }
    template <class F>
    static void fwd_functor_indirect(void* p, A... a) { (**static_cast<F**>(p))(a...); }

    template <class T>
    struct mfd_payload {
        T* obj;
        void (T::*fn)(A...);
    };
    template <class T>
    static void fwd_mfd(void* p, A... a)
    {
        auto* m = static_cast<mfd_payload<T>*>(p);
        (m->obj->*(m->fn))(a...);
    }

    struct sfd_payload {
        void* user;
        void (*fn)(void*, A...);
        void (*free)(void*);
    };
    static void fwd_sfd(void* p, A... a)
    {
        auto* s = static_cast<sfd_payload*>(p);
        s->fn(s->user, a...);
    }
    static void fwd_sfd_clr(void* p)
    {
        auto* s = static_cast<sfd_payload*>(p);
        if (s->free)
            s->free(s->user);
    }

    template <class T, void (T::*F)(A...)>
    static void fwd_memfun(void* p, A... a) { ((*static_cast<T**>(p))->*F)(a...); }
};

template <class F>
void free_inplace(void* p)
{
    static_cast<F*>(p)->~F();
}

template <class F>
void free_indirect(void* p)
{
    mem_delete_object(*static_cast<F**>(p));
}

// One word: the callback_m, null when empty.
class callback_base_t {
public:
    callback_base_t() = default;
    ~callback_base_t() { release(); }

    int64_t release()
    {
        if (!cb_)
            return 0;
        callback_m* cb = cb_;
        cb_ = nullptr;
        return callback_m_release(cb);
    }
    // Adopts the caller's reference.
    void i_attach(callback_m* cb)
    {
        release();
        cb_ = cb;
    }
    // Takes one reference of its own.
    void i_hold(callback_m* cb)
    {
        if (cb)
            callback_m_retain(cb);
        release();
        cb_ = cb;
    }
    int64_t retain() { return cb_ ? callback_m_retain(cb_) : 0; }
    bool prepare_bind(uint32_t payload_size = detail::k_payload_size)
    {
        i_attach(callback_m_create_ex(payload_size));
        return cb_ != nullptr;
    }
    void* get_extra_data() const { return cb_ ? callback_m_extra_data(cb_) : nullptr; }
    void set_funcs(void (*call)(), void (*free)(void*))
    {
        if (!cb_)
            return;
        callback_m_set_free_func(cb_, free);
        callback_m_set_func(cb_, call);
    }
    void set_strand(strand_r strand)
    {
        if (cb_)
            callback_m_set_strand(cb_, strand);
    }
    strand_r get_strand() const { return cb_ ? callback_m_get_strand(cb_) : strand_r(); }
    void (*get_call() const)() { return cb_ ? callback_m_get_func(cb_) : nullptr; }
    callback_m* get_handle() const { return cb_; }
    void reset()
    {
        if (cb_)
            callback_m_reset(cb_);
    }
    explicit operator bool() const { return cb_ != nullptr; }

protected:
    callback_m* cb_ = nullptr;
};

} // namespace detail

template <class... A>
class callback<void(A...)> : public detail::callback_base_t {
    using sig = detail::signature_t<A...>;

    template <class F>
    static constexpr bool is_target =
        !std::is_same_v<std::decay_t<F>, callback> &&
        !std::is_convertible_v<std::decay_t<F>, callback_m*> &&
        std::is_invocable_v<std::decay_t<F>&, A...>;

public:
    callback() = default;
    callback(callback_m* cb) { i_hold(cb); }
    callback(const callback& o) : callback_base_t() { i_hold(o.cb_); }
    callback(callback&& o) noexcept { cb_ = std::exchange(o.cb_, nullptr); }
    callback& operator=(const callback& o)
    {
        i_hold(o.cb_);
        return *this;
    }
    callback& operator=(callback&& o) noexcept
    {
        if (this != &o)
            i_attach(std::exchange(o.cb_, nullptr));
        return *this;
    }
    callback& operator=(callback_m* cb)
    {
        i_hold(cb);
        return *this;
    }

    // A functor: in the payload when it fits, else on the heap.
    template <class F>
        requires is_target<F>
    callback(F&& f)
    {
        using fn_t = std::decay_t<F>;
        if (!prepare_bind(detail::fits_inplace<fn_t> ? sizeof(fn_t) : detail::k_payload_size))
            return;
        if constexpr (detail::fits_inplace<fn_t>) {
            ::new (get_extra_data()) fn_t(std::forward<F>(f));
            i_set(&sig::template fwd_functor_inplace<fn_t>, &detail::free_inplace<fn_t>);
        } else {
            fn_t* heap = mem_create_object<fn_t>(std::forward<F>(f));
            if (!heap) {
                release();
                return;
            }
            *static_cast<fn_t**>(get_extra_data()) = heap;
            i_set(&sig::template fwd_functor_indirect<fn_t>, &detail::free_indirect<fn_t>);
        }
    }

    template <class T>
    callback(const callback_assigner::memfun_holder_t<T, A...>& h)
    {
        using payload_t = typename sig::template mfd_payload<T>;
        static_assert(sizeof(payload_t) <= detail::k_payload_size);
        if (!prepare_bind())
            return;
        ::new (get_extra_data()) payload_t{h.obj, h.fn};
        i_set(&sig::template fwd_mfd<T>, h.free);
        if (h.strand)
            set_strand(h.strand);
    }

    callback(const callback_assigner::stdfun_holder_t<A...>& h)
    {
        using payload_t = typename sig::sfd_payload;
        static_assert(sizeof(payload_t) <= detail::k_payload_size);
        if (!prepare_bind())
            return;
        ::new (get_extra_data()) payload_t{h.user, h.fn, h.free};
        i_set(&sig::fwd_sfd, &sig::fwd_sfd_clr);
        if (h.strand)
            set_strand(h.strand);
    }

    // Handed to module operations without a new reference.
    operator callback_m*() const { return cb_; }

    void operator()(A... a) const { i_post(get_strand(), a...); }
    void emit(A... a) const { i_post(get_strand(), a...); }

    // The target at once on the calling thread, whatever the strand.
    void call(A... a) const { i_call(a...); }

    // The call holds a reference of its own for its length: a target that
    // drops or replaces the callback it was called through (or lets another
    // thread do so) does not free it under the call.
    void i_call(A... a) const
    {
        callback_m* cb = cb_;
        if (!cb)
            return;
        callback_m_retain(cb);
        i_run(cb, a...);
        callback_m_release(cb);
    }

    // i_call on a copy made for this call alone (a posted job's, a strand
    // handler's): the copy is the call's own reference.
    void i_call_own(A... a) const
    {
        if (cb_)
            i_run(cb_, a...);
    }

    void i_post(strand_r strand, A... a) const
    {
        if (!cb_)
            return;
        if (!strand) {
            i_call(a...);
            return;
        }
        if constexpr (sizeof...(A) == 0) {
            strand.post(cb_);
        } else {
            callback<void()> job([self = *this, ... args = a]() { self.i_call_own(args...); });
            if (job)
                strand.post(job);
        }
    }

    // No-argument callbacks: emits on the callback's own strand when it has
    // one, otherwise on the given strand.
    void post(strand_r strand) const
        requires(sizeof...(A) == 0)
    {
        strand_r own = get_strand();
        i_post(own ? own : strand);
    }

    // A slot of an active object: member function F on obj, no reference.
    template <auto F, class T>
    void bind(T* obj)
    {
        if (!prepare_bind())
            return;
        *static_cast<T**>(get_extra_data()) = obj;
        i_set(&sig::template fwd_memfun<T, F>, nullptr);
    }

private:
    static void i_run(callback_m* cb, A... a)
    {
        if (!callback_m_enter(cb))
            return;
        if (void (*fn)() = cb->call)
            reinterpret_cast<typename sig::call_t>(fn)(cb->payload, a...);
        callback_m_leave(cb);
    }

    void i_set(typename sig::call_t call, void (*free)(void*))
    {
        set_funcs(reinterpret_cast<void (*)()>(call), free);
    }
};

// Connects a module event: the slot keeps one reference on cb.
template <class Sig>
callback_m* bio_evt_connect(callback<Sig>& slot, callback_m* cb)
{
    slot = cb;
    return slot.get_handle();
}

// Holds one reference on a callback_m from construction to destruction.
class auto_wrapper_t {
public:
    auto_wrapper_t() = default;
    explicit auto_wrapper_t(callback_m* cb) : cb_(cb)
    {
        if (cb_)
            callback_m_retain(cb_);
    }
    auto_wrapper_t(const auto_wrapper_t& o) : auto_wrapper_t(o.cb_) {}
    auto_wrapper_t& operator=(const auto_wrapper_t& o)
    {
        auto_wrapper_t copy(o);
        std::swap(cb_, copy.cb_);
        return *this;
    }
    ~auto_wrapper_t()
    {
        if (cb_)
            callback_m_release(cb_);
    }
    callback_m* get() const { return cb_; }
    operator callback_m*() const { return cb_; }

private:
    callback_m* cb_ = nullptr;
};

} // namespace bas

namespace bio {

// An event accessor of an interface wrapper: assigning a callback of the
// event's signature hooks it into the object through the module's hook
// operation; a binder without hook ignores the assignment.
template <class Sig>
class event_property_binder {
public:
    using hook_t = callback_m* (*)(void* object, callback_m* cb);

    event_property_binder(void* object, hook_t hook) : object_(object), hook_(hook) {}

    event_property_binder& operator=(const bas::callback<Sig>& cb)
    {
        if (hook_)
            hook_(object_, cb.get_handle());
        return *this;
    }

private:
    void* object_;
    hook_t hook_;
};

} // namespace bio
