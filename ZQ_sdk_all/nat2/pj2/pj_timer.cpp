// The timer heap: entries ordered by their due time on the monotonic clock,
// run by the polling thread with the heap's lock held.

#include "nat2/pj2/pjlib.h"

#include <map>

// Runs callbacks once their time has come. Scheduling files a caller-owned entry under its due
// time, and the entry must stay valid until it runs or is cancelled. A poll takes due entries from
// the front, calls them and reports how long the caller may wait. The _scheduled flag and the map
// change together under the heap's lock, which is also held during callbacks, so slow ones hold up
// other threads.
struct pj_timer_heap_t {
    pj_lock_t* lock;
    pj_size_t max_count;
    std::multimap<long long, pj_timer_entry*> due; // monotonic ms → entry
};

namespace {

long long now_ms()
{
    pj_time_val t;
    pj_gettickcount(&t);
    return static_cast<long long>(t.sec) * 1000 + t.msec;
}

} // namespace

pj_timer_entry* pj_timer_entry_init(pj_timer_entry* entry, int id, void* user_data, pj_timer_heap_callback* cb)
{
    entry->id = id;
    entry->user_data = user_data;
    entry->cb = cb;
    entry->_scheduled = 0;
    return entry;
}

pj_status_t pj_timer_heap_create(pj_pool_t* pool, pj_size_t count, pj_timer_heap_t** ht)
{
    void* mem = pj_pool_zalloc(pool, sizeof(pj_timer_heap_t));
    if (!mem)
        return PJ_ENOMEM;
    auto* h = new (mem) pj_timer_heap_t();
    h->max_count = count;
    pj_status_t status = pj_lock_create_recursive_mutex(pool, "timer_heap", &h->lock);
    if (status != PJ_SUCCESS)
        return status;
    *ht = h;
    return PJ_SUCCESS;
}

void pj_timer_heap_set_lock(pj_timer_heap_t* ht, pj_lock_t* lock, pj_bool_t)
{
    // A replacement must be recursive if callbacks schedule or cancel, as they take it again; swap
    // it before the heap is in use. The former lock is not destroyed.
    if (ht && lock)
        ht->lock = lock;
}

pj_status_t pj_timer_heap_schedule(pj_timer_heap_t* ht, pj_timer_entry* entry, const pj_time_val* delay)
{
    if (!ht || !entry || !delay || !entry->cb)
        return PJ_EINVAL;
    pj_lock_acquire(ht->lock);
    pj_status_t status = PJ_SUCCESS;
    if (entry->_scheduled) {
        status = PJ_EINVALIDOP;
    } else if (ht->due.size() >= ht->max_count) {
        status = PJ_ETOOMANY;
    } else {
        // At 12345 ms a delay of 1 s 500 ms falls due at 13845, kept as 13 s and 845 ms.
        long long at = now_ms() + static_cast<long long>(delay->sec) * 1000 + delay->msec;
        entry->_timer_value.sec = static_cast<long>(at / 1000);
        entry->_timer_value.msec = static_cast<long>(at % 1000);
        entry->_scheduled = 1;
        ht->due.emplace(at, entry);
    }
    pj_lock_release(ht->lock);
    return status;
}

int pj_timer_heap_cancel(pj_timer_heap_t* ht, pj_timer_entry* entry)
{
    if (!ht || !entry)
        return 0;
    int count = 0;
    pj_lock_acquire(ht->lock);
    if (entry->_scheduled) {
        // The map is ordered by time, not by entry, so finding one takes a scan.
        for (auto it = ht->due.begin(); it != ht->due.end(); ++it) {
            if (it->second == entry) {
                ht->due.erase(it);
                count = 1;
                break;
            }
        }
        entry->_scheduled = 0;
    }
    pj_lock_release(ht->lock);
    return count;
}

unsigned pj_timer_heap_poll(pj_timer_heap_t* ht, pj_time_val* next_delay)
{
    unsigned count = 0;
    pj_lock_acquire(ht->lock);
    for (;;) {
        auto it = ht->due.begin();
        if (it == ht->due.end() || it->first > now_ms())
            break;
        pj_timer_entry* entry = it->second;
        ht->due.erase(it);
        // Taken out before its callback, so cb can schedule the entry again; nothing here reads it
        // after the call, so cb may also free it.
        entry->_scheduled = 0;
        ++count;
        entry->cb(ht, entry);
    }
    if (next_delay) {
        auto it = ht->due.begin();
        if (it == ht->due.end()) {
            next_delay->sec = PJ_MAXINT32;
            next_delay->msec = 0;
        } else {
            // The clock has moved on since the loop, so left may be negative.
            long long left = it->first - now_ms();
            if (left < 0)
                left = 0;
            next_delay->sec = static_cast<long>(left / 1000);
            next_delay->msec = static_cast<long>(left % 1000);
        }
    }
    pj_lock_release(ht->lock);
    return count;
}
