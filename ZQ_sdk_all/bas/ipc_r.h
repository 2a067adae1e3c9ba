#pragma once
// Handles of the recursive mutex ("uid.impl.bas.ipc.mutex") and of the
// waitable event ("uid.impl.bas.ipc.event2").

#include "bas/object_ix.h"

class mutex_t;
class event_t;

struct mutex_vtbl_m : vtbl_m {
    void (*lock)(mutex_t* mutex);
    bool (*try_lock)(mutex_t* mutex);
    void (*unlock)(mutex_t* mutex);
};

template <class H, class Base>
class mutex_ix : public Base {
public:
    using Base::Base;
    void lock() { H::x_run(&mutex_vtbl_m::lock, this->x_self()); }
    bool try_lock() { return H::x_get(false, &mutex_vtbl_m::try_lock, this->x_self()); }
    void unlock() { H::x_run(&mutex_vtbl_m::unlock, this->x_self()); }
};

class mutex_r : public mutex_ix<mutex_r, object_ix_ex<mutex_r, mutex_t, mutex_vtbl_m>> {
public:
    using mutex_ix::mutex_ix;
    static constexpr const char* x_uid = "uid.impl.bas.ipc.mutex";
    static constexpr bool x_waits = true;

    static mutex_vtbl_m* mutex_vtbl() { return vtbl(); }
};

struct event2_vtbl_m : vtbl_m {
    int (*wait)(event_t* event, int ms);
    void (*set)(event_t* event);
    bool (*reset)(event_t* event);
};

template <class H, class Base>
class event2_ix : public Base {
public:
    using Base::Base;
    // 0 when the event was or became signalled (an auto-reset event is then
    // cleared), 1 when ms milliseconds passed first; ms = -1 waits without limit.
    int wait(int ms) { return H::x_get(1, &event2_vtbl_m::wait, this->x_self(), ms); }
    void set() { H::x_run(&event2_vtbl_m::set, this->x_self()); }
    bool reset() { return H::x_get(false, &event2_vtbl_m::reset, this->x_self()); }
};

class event2_r : public event2_ix<event2_r, object_ix_ex<event2_r, event_t, event2_vtbl_m>> {
public:
    using event2_ix::event2_ix;
    static constexpr const char* x_uid = "uid.impl.bas.ipc.event2";
    static constexpr bool x_waits = true;

    static event2_vtbl_m* event2_vtbl() { return vtbl(); }
};

void ipc_module_register();
