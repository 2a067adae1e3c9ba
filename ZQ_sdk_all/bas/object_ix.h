#pragma once
// Handles (`_r`) and interface wrappers (`_ix`).
//
// A handle is one word, the pointer to an implementation object of a module;
// it reaches the module only through the module's tables, looked up once per
// handle type. A module's client header declares, for example:
//
//   struct timer_vtbl_m : vtbl_m {             // main table: header, then ops
//       void (*wait)(bas::timer_t*, int ms, callback_m* cb);
//       void (*cancel)(bas::timer_t*);
//   };
//   template <class H, class Base>
//   class timer_ix : public Base {              // one member per operation
//   public:
//       using Base::Base;
//       void wait(int ms, callback_m* cb) { H::vtbl()->wait(this->x_self(), ms, cb); }
//       ...
//   };
//   class timer_r : public timer_ix<timer_r, object_ix_ex<timer_r, bas::timer_t, timer_vtbl_m>> {
//   public:
//       using timer_ix::timer_ix;
//       static constexpr const char* x_uid = "uid.impl.bas.timer";
//       static constexpr bool x_waits = true;   // accessor waits for the registration
//   };
//
// Handles are plain values: copying one takes no reference.

#include "bas/bio_base_t.h"
#include "bas/bio_registry.h"

#include <cstdint>
#include <type_traits>
#include <utility>

// The empty end of the wrapper chain: the handle's word and its table
// accessors.
template <class H, class Impl, class Vtbl>
class empty_ix_base_t {
public:
    using impl_type = Impl;
    using vtbl_type = Vtbl;

    empty_ix_base_t() = default;
    explicit empty_ix_base_t(Impl* p) : p_(p) {}

    Impl* x_self() const { return p_; }
    H& x_impl() { return static_cast<H&>(*this); }
    const H& x_impl() const { return static_cast<const H&>(*this); }

    // Tested, never used as a number.
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const empty_ix_base_t& o) const { return p_ == o.p_; }
    bool operator!=(const empty_ix_base_t& o) const { return p_ != o.p_; }

    H* operator->() { return static_cast<H*>(this); }
    const H* operator->() const { return static_cast<const H*>(this); }

    // The module's main table. Looked up once; a module that has not
    // registered yet parks the slot, and the first accessor call waits a
    // bounded time for the registration (bio_slot_wait_ms). After that wait
    // the accessor no longer waits: it answers null until a late registration
    // fills the slot. Modules whose H::x_waits is false are never waited for.
    static Vtbl* vtbl()
    {
        static vtbl_m* slot = nullptr;
        static const bool looked_up = [] {
            vtbl_m* table = bio_query_interface(H::x_uid, &slot);
            if (table)
                __atomic_store_n(&slot, table, __ATOMIC_RELEASE);
            return true;
        }();
        (void)looked_up;
        static bool waited = false;
        vtbl_m* table = bio_load_slot(&slot);
        if (!table && H::x_waits && !__atomic_load_n(&waited, __ATOMIC_ACQUIRE)) {
            table = bio_wait_slot(&slot, H::x_uid, bio_slot_wait_ms());
            __atomic_store_n(&waited, true, __ATOMIC_RELEASE);
        }
        return static_cast<Vtbl*>(table);
    }

    // One operation of the main table: `fail` when the module is not
    // registered, so a caller gets the operation's own failure value instead
    // of a call through a null table.
    template <class R, class... P, class... A>
    static R x_get(std::type_identity_t<R> fail, R (*Vtbl::*op)(P...), A&&... args)
    {
        Vtbl* table = H::vtbl();
        return table ? (table->*op)(std::forward<A>(args)...) : fail;
    }

    // The same for an operation without result; false when it could not run.
    template <class... P, class... A>
    static bool x_run(void (*Vtbl::*op)(P...), A&&... args)
    {
        Vtbl* table = H::vtbl();
        if (!table)
            return false;
        (table->*op)(std::forward<A>(args)...);
        return true;
    }

    // The base object table, found by position right after the main table.
    static object_vtbl_m* object_vtbl()
    {
        Vtbl* main = vtbl();
        if (!main)
            return nullptr;
        return static_cast<object_vtbl_m*>(
            bio_table_at(main, static_cast<int>(sizeof(Vtbl) / sizeof(void*))));
    }

    // The active-object table, six words after the object table.
    static active_object_vtbl_m* active_object_vtbl()
    {
        object_vtbl_m* object = object_vtbl();
        if (!object)
            return nullptr;
        return static_cast<active_object_vtbl_m*>(
            bio_table_at(object, static_cast<int>(sizeof(object_vtbl_m) / sizeof(void*))));
    }

    void x_set(Impl* p) { p_ = p; }

protected:
    Impl* p_ = nullptr;
};

// Life-cycle operations of every handle.
template <class H, class Impl, class Vtbl>
class object_ix_ex : public empty_ix_base_t<H, Impl, Vtbl> {
    using base = empty_ix_base_t<H, Impl, Vtbl>;

public:
    using base::base;

    bool x_valid() const { return this->p_ != nullptr; }

    // Creates an object through the module; the handle owns its first
    // reference. Leaves the handle empty when the creation fails.
    bool x_new_instance()
    {
        object_vtbl_m* object = base::object_vtbl();
        this->p_ = object ? static_cast<Impl*>(object->create()) : nullptr;
        return this->p_ != nullptr;
    }

    int64_t retain()
    {
        object_vtbl_m* object = this->p_ ? base::object_vtbl() : nullptr;
        return object ? object->retain(this->p_) : 0;
    }

    // Drops this handle's reference and always empties the handle: the owner
    // no longer holds the object, whether or not others still do. Returns
    // the count that remains (0 for an empty handle).
    int64_t release()
    {
        if (!this->p_)
            return 0;
        Impl* p = this->p_;
        this->p_ = nullptr;
        object_vtbl_m* object = base::object_vtbl();
        return object ? object->release(p) : 0;
    }
};

// set_strand, get_strand, open and close through the active-object table.
template <class H, class Impl, class Vtbl>
class active_object_ix : public object_ix_ex<H, Impl, Vtbl> {
    using base = object_ix_ex<H, Impl, Vtbl>;

public:
    using base::base;

    void set_strand(strand_r strand);
    strand_r get_strand();
    void open(strand_r strand);
    void close();
};
