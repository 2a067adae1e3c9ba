/*
 * Connects module tables to the handles that use them, by uid and in either order of arrival. A
 * lookup that finds its module returns the table at once; otherwise the caller's slot is parked,
 * and the later registration writes the table into it. Waiters poll that slot without the registry
 * lock until it fills or their time runs out.
 */
#include "bas/bio_registry.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

const char k_uid_object[] = "uid.brantwick.object";
const char k_uid_active_object[] = "uid.intf.bas.activeobject";

namespace {

// Both texts need at least four characters. "uid.impl.bas.strand" against "uid.brantwick.object"
// is settled at 'i' against 'b' and gives 1.
int compare_uid(const char* a, const char* b)
{
    // The first four characters ("uid.") are never read.
    const signed char* x = reinterpret_cast<const signed char*>(a) + 4;
    const signed char* y = reinterpret_cast<const signed char*>(b) + 4;
    for (;; ++x, ++y) {
        if (*x != *y)
            return *x < *y ? -1 : 1;
        if (*x == 0)
            return 0;
    }
}

// Registrations happen on the main thread, but a parked lookup may come from
// an I/O thread, so the containers are guarded; the lock is taken once per
// handle type and never on an operation's path.
struct registry_t {
    std::mutex lock;
    std::map<uid_t_t, vtbl_m*> modules;
    std::multimap<uid_t_t, vtbl_m**> parked;
};

registry_t& registry()
{
    static registry_t* r = new registry_t; // lives until the process ends
    return *r;
}

} // namespace

bool uid_t_t::operator<(const uid_t_t& other) const
{
    return compare_uid(text, other.text) < 0;
}

bool uid_t_t::operator==(const uid_t_t& other) const
{
    return compare_uid(text, other.text) == 0;
}

const char* bio_make_uid(const char* text)
{
    // The pointer itself is returned, so the text must live as long as the table that carries it.
    return text;
}

void bio_append_table(vtbl_m* main, vtbl_m* table)
{
    table->owner = main;
    if (table == main)
        return;
    vtbl_m* last = main;
    // Stopping at a table that is already linked makes a second append harmless instead of closing
    // the chain into a loop.
    while (last->next && last->next != table)
        last = last->next;
    last->next = table;
}

void bio_register_module(vtbl_m* main)
{
    registry_t& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    uid_t_t key{main->uid};
    if (!r.modules.emplace(key, main).second)
        return; // the first registration stays
    if (r.parked.empty())
        return;
    auto range = r.parked.equal_range(key);
    // The release store pairs with the acquire load in bio_load_slot: a reader that sees the
    // pointer also sees the table's words, which must therefore be complete before registration.
    for (auto it = range.first; it != range.second; ++it)
        __atomic_store_n(it->second, main, __ATOMIC_RELEASE);
    r.parked.erase(range.first, range.second);
}

vtbl_m* bio_query_interface(const char* uid, vtbl_m** slot)
{
    registry_t& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.modules.find(uid_t_t{uid});
    if (it != r.modules.end())
        return it->second;
    // Lookup and parking share one lock hold, so no registration can slip in between and miss the
    // slot. The slot must stay valid until it is filled.
    __atomic_store_n(slot, static_cast<vtbl_m*>(nullptr), __ATOMIC_RELEASE);
    r.parked.emplace(uid_t_t{uid}, slot);
    return nullptr;
}

namespace {
int g_slot_wait_ms = k_bio_slot_wait_ms;
}

int bio_slot_wait_ms()
{
    return __atomic_load_n(&g_slot_wait_ms, __ATOMIC_RELAXED);
}

void bio_set_slot_wait_ms(int ms)
{
    __atomic_store_n(&g_slot_wait_ms, ms < 0 ? 0 : ms, __ATOMIC_RELAXED);
}

vtbl_m* bio_load_slot(vtbl_m* const* slot)
{
    return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}

vtbl_m* bio_wait_slot(vtbl_m* const* slot, const char* uid, int timeout_ms)
{
    vtbl_m* table = bio_load_slot(slot);
    if (table)
        return table;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The slot is read before the clock, so even a timeout of 0 gets a second look before the
    // failure is reported.
    while (!(table = bio_load_slot(slot))) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "bio: module %s is not registered\n", uid);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return table;
}

// Returns a value so that a namespace-scope variable's initialiser can run the registration during
// static initialisation.
int _autorun_help_get_result_(void (*registration)())
{
    registration();
    return 0;
}
