#pragma once
// Reference-count base of every implementation type, and the functions of
// the base object table "uid.brantwick.object".

#include "bas/bas_atomic.h"
#include "bas/bio_registry.h"
#include "bas/mem.h"

#include <cstdint>

class strand_r;

// create, retain, release: the base object table behind every main table.
struct object_vtbl_m : vtbl_m {
    void* (*create)();
    int64_t (*retain)(void* object);
    int64_t (*release)(void* object);
};

// set_strand, get_strand, open, close: the active-object table behind the
// object table of an active object.
struct active_object_vtbl_m : vtbl_m {
    void (*set_strand)(void* object, strand_r strand);
    strand_r (*get_strand)(void* object);
    void (*open)(void* object, strand_r strand);
    void (*close)(void* object);
};

template <class T>
class bio_base_t {
public:
    bio_base_t() : count_(1) {}
    bio_base_t(const bio_base_t&) = delete;
    bio_base_t& operator=(const bio_base_t&) = delete;

    // A new T holding one reference, owned by the caller; null on failure.
    static T* create() { return mem_create_object<T>(); }

    int64_t retain() { return atomic_increment(&count_); }

    // Drops one reference; the last one destroys the object through T's
    // x_destroy_self (a plain object at once, an active object on its strand).
    int64_t release()
    {
        int64_t left = atomic_decrement(&count_);
        if (left == 0)
            static_cast<T*>(this)->x_destroy_self();
        return left;
    }

    int64_t x_count() const { return atomic_load(&count_); }

    void x_destroy_self() { mem_delete_object(static_cast<T*>(this)); }

protected:
    ~bio_base_t() = default;

private:
    int64_t count_;
};

// The base object table's functions for implementation type T.
template <class T>
struct _bio_binder_object_ {
    static void* create() { return T::create(); }
    static int64_t retain(void* object) { return static_cast<T*>(object)->retain(); }
    static int64_t release(void* object) { return static_cast<T*>(object)->release(); }
};

// A module's table set: the main table with the base object table right
// behind it (and the active-object table behind that for active objects).
template <class Main>
struct bio_table_set_t {
    Main main;
    object_vtbl_m object;
};

template <class Main>
struct bio_active_table_set_t {
    Main main;
    object_vtbl_m object;
    active_object_vtbl_m active;
};

namespace bas::detail {

template <class T>
void fill_object_table(vtbl_m* main, object_vtbl_m& object)
{
    object.uid = bio_make_uid(k_uid_object);
    object.owner = nullptr;
    object.next = nullptr;
    object.create = &_bio_binder_object_<T>::create;
    object.retain = &_bio_binder_object_<T>::retain;
    object.release = &_bio_binder_object_<T>::release;
    bio_append_table(main, &object);
}

} // namespace bas::detail

// Writes a module's table set for implementation type T and registers it:
// fill_ops(set.main) writes the operations, then the header words, the object
// table and the chain follow. Registration functions run from static
// initialisation and again from sdk_init: the words are written only the first
// time and later calls only register again (which the registry ignores), so a
// table that an I/O thread may be reading is never rewritten.
template <class T, class Main, class Fill>
void bio_register_tables(bio_table_set_t<Main>& set, const char* uid, Fill fill_ops)
{
    static_assert(sizeof(Main) % sizeof(void*) == 0, "a table is made of words");
    if (!set.main.uid) {
        fill_ops(set.main);
        set.main.uid = bio_make_uid(uid);
        set.main.owner = nullptr;
        set.main.next = nullptr;
        bio_append_table(&set.main, &set.main);
        bas::detail::fill_object_table<T>(&set.main, set.object);
    }
    bio_register_module(&set.main);
}
