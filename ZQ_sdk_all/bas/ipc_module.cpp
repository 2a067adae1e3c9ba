/*
 * Implements the event with a flag guarded by a mutex and a condition variable, and publishes
 * event and mutex operations as tables of plain functions. Handles call through those tables,
 * whose entries forward to the objects. Registration is started by a global's initialiser.
 */
#include "bas/event_t.h"
#include "bas/mutex_t.h"

#include <chrono>
#include <new>

event_t::event_t() : state_(new (std::nothrow) state_t) {}

event_t::~event_t()
{
    delete state_;
}

int event_t::wait(int ms)
{
    // Without state a wait reports a timeout at once, even when ms is negative.
    if (!state_)
        return 1;
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto signalled = [this] { return state_->signalled; };
    if (ms < 0) {
        state_->cond.wait(lock, signalled);
    } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        if (!state_->cond.wait_until(lock, deadline, signalled))
            return 1;
    }
    // Cleared while the lock is still held, so one set lets a single waiter through.
    if (!state_->manual_reset)
        state_->signalled = false;
    return 0;
}

void event_t::set()
{
    if (!state_)
        return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The flag stays set when nobody waits, so the next wait returns at once; two sets before it
    // count as one.
    state_->signalled = true;
    if (state_->manual_reset)
        state_->cond.notify_all();
    else
        state_->cond.notify_one();
}

bool event_t::reset()
{
    if (state_) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->signalled = false;
    }
    return true;
}

namespace {

void mutex_lock(mutex_t* m)
{
    m->lock();
}

bool mutex_try_lock(mutex_t* m)
{
    return m->try_lock();
}

void mutex_unlock(mutex_t* m)
{
    m->unlock();
}

int event_wait(event_t* e, int ms)
{
    return e->wait(ms);
}

void event_set(event_t* e)
{
    e->set();
}

bool event_reset(event_t* e)
{
    return e->reset();
}

bio_table_set_t<mutex_vtbl_m> g_mutex_tables;
bio_table_set_t<event2_vtbl_m> g_event_tables;

} // namespace

void ipc_module_register()
{
    bio_register_tables<mutex_t>(g_mutex_tables, mutex_r::x_uid, [](mutex_vtbl_m& m) {
        m.lock = &mutex_lock;
        m.try_lock = &mutex_try_lock;
        m.unlock = &mutex_unlock;
    });
    bio_register_tables<event_t>(g_event_tables, event2_r::x_uid, [](event2_vtbl_m& m) {
        m.wait = &event_wait;
        m.set = &event_set;
        m.reset = &event_reset;
    });
}

namespace {
// Defined after the table sets because globals of one source file are initialised in order of
// definition.
int g_ipc_registered = _autorun_help_get_result_(ipc_module_register);
}
