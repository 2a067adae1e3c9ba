// Start-up, status texts, strings, pools, the clock, threads, locks, random
// numbers and the logger of the pj layer.

#include "nat2/pj2/pjlib.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <random>

// Puts POSIX threads, memory, clocks and console output behind plain C calls with one set of
// status codes. Errno values come back as statuses above PJ_ERRNO_START_SYS, which pj_strerror
// turns back into text. Locks and the records of created threads are allocated from a pool, so
// that pool must outlive their use. Each thread finds its own record through a thread-local
// pointer, while the random generator and the logger settings are shared by the whole process.
pj_status_t pj_init(void)
{
    return PJ_SUCCESS;
}

pj_status_t pj_get_os_error(void)
{
    return PJ_STATUS_FROM_OS(errno);
}

pj_status_t pj_get_netos_error(void)
{
    return PJ_STATUS_FROM_OS(errno);
}

char* pj_strerror(pj_status_t status, char* buf, pj_size_t size)
{
    if (!buf || size == 0)
        return buf;
    const char* text = nullptr;
    switch (status) {
    case PJ_SUCCESS: text = "Success"; break;
    case PJ_EUNKNOWN: text = "Unknown Error (PJ_EUNKNOWN)"; break;
    case PJ_EPENDING: text = "Pending operation (PJ_EPENDING)"; break;
    case PJ_EINVAL: text = "Invalid argument (PJ_EINVAL)"; break;
    case PJ_ENOTFOUND: text = "Not found (PJ_ENOTFOUND)"; break;
    case PJ_ENOMEM: text = "Not enough memory (PJ_ENOMEM)"; break;
    case PJ_EBUG: text = "BUG DETECTED (PJ_EBUG)"; break;
    case PJ_ETIMEDOUT: text = "Operation timed out (PJ_ETIMEDOUT)"; break;
    case PJ_ETOOMANY: text = "Too many objects of the specified type (PJ_ETOOMANY)"; break;
    case PJ_EBUSY: text = "Object is busy (PJ_EBUSY)"; break;
    case PJ_EINVALIDOP: text = "Invalid operation (PJ_EINVALIDOP)"; break;
    case PJ_ECANCELLED: text = "Operation cancelled (PJ_ECANCELLED)"; break;
    case PJ_EEOF: text = "End of file (PJ_EEOF)"; break;
    default: break;
    }
    if (text) {
        snprintf(buf, size, "%s", text);
    } else if (status > PJ_ERRNO_START_SYS) {
        char tmp[128];
        // The returned pointer is used, not tmp, because this form of strerror_r may hand back a
        // fixed text and leave tmp untouched. Status 120011 asks for errno 11.
        const char* os = strerror_r(PJ_STATUS_TO_OS(status), tmp, sizeof(tmp));
        snprintf(buf, size, "%s", os);
    } else {
        snprintf(buf, size, "Unknown pjlib error %d", status);
    }
    return buf;
}

// ---- strings

pj_str_t pj_str(char* text)
{
    return pj_str_t{text, text ? static_cast<pj_ssize_t>(strlen(text)) : 0};
}

pj_str_t pj_str_const(const char* text)
{
    return pj_str(const_cast<char*>(text));
}

// ---- pools

namespace {

// One allocation of a pool: a list link followed by the caller's bytes, aligned so that an object
// of any ordinary type can be built there.
struct pool_block {
    pool_block* next;
    alignas(std::max_align_t) unsigned char data[];
};

} // namespace

struct pj_pool_t {
    char obj_name[32];
    pj_pool_factory* factory;
    pool_block* blocks;
};

void pj_caching_pool_init(pj_caching_pool* cp, const void*, pj_size_t max_capacity)
{
    cp->factory.capacity = max_capacity;
}

pj_pool_t* pj_pool_create(pj_pool_factory* factory, const char* name, pj_size_t, pj_size_t, pj_pool_callback*)
{
    auto* pool = static_cast<pj_pool_t*>(calloc(1, sizeof(pj_pool_t)));
    if (!pool)
        return nullptr;
    pool->factory = factory;
    const char* n = name ? name : "pool%p";
    // Only the part before %p is kept, through a precision, so name never acts as a format itself:
    // "ice%p" becomes ice plus the pool's address. Longer results are cut to 31 characters.
    if (strstr(n, "%p"))
        snprintf(pool->obj_name, sizeof(pool->obj_name), "%.*s%p", static_cast<int>(strstr(n, "%p") - n), n,
                 static_cast<void*>(pool));
    else
        snprintf(pool->obj_name, sizeof(pool->obj_name), "%s", n);
    return pool;
}

void pj_pool_release(pj_pool_t* pool)
{
    if (!pool)
        return;
    pool_block* b = pool->blocks;
    while (b) {
        pool_block* next = b->next;
        free(b);
        b = next;
    }
    free(pool);
}

void* pj_pool_alloc(pj_pool_t* pool, pj_size_t size)
{
    return pj_pool_zalloc(pool, size);
}

void* pj_pool_zalloc(pj_pool_t* pool, pj_size_t size)
{
    if (!pool)
        return nullptr;
    // A request for 0 bytes still gets a pointer of its own. The block list is changed without a
    // lock, so threads sharing a pool must take turns.
    auto* b = static_cast<pool_block*>(calloc(1, sizeof(pool_block) + (size ? size : 1)));
    if (!b)
        return nullptr;
    b->next = pool->blocks;
    pool->blocks = b;
    return b->data;
}

const char* pj_pool_getobjname(const pj_pool_t* pool)
{
    return pool ? pool->obj_name : "";
}

// ---- time

pj_status_t pj_gettimeofday(pj_time_val* tv)
{
    // Wall-clock time can jump when the system clock is set; intervals need pj_gettickcount.
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tv->sec = ts.tv_sec;
    tv->msec = ts.tv_nsec / 1000000;
    return PJ_SUCCESS;
}

pj_status_t pj_gettickcount(pj_time_val* tv)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    tv->sec = ts.tv_sec;
    tv->msec = ts.tv_nsec / 1000000;
    return PJ_SUCCESS;
}

// Carries whole seconds out of msec, then gives both fields the same sign, with msec between -999
// and 999. {5, 1500} becomes {6, 500} and {2, -300} becomes {1, 700}; {0, -300} stays, since zero
// seconds agree with either sign.
void pj_time_val_normalize(pj_time_val* t)
{
    if (t->msec >= 1000 || t->msec <= -1000) {
        t->sec += t->msec / 1000;
        t->msec %= 1000;
    }
    if (t->sec > 0 && t->msec < 0) {
        t->sec -= 1;
        t->msec += 1000;
    } else if (t->sec < 0 && t->msec > 0) {
        t->sec += 1;
        t->msec -= 1000;
    }
}

// ---- threads

struct pj_thread_t {
    char obj_name[32];
    pthread_t thread;
    pj_thread_proc* proc;
    void* arg;
    // Set at the first join or destroy, since a pthread id may be joined or detached only once.
    bool joined_or_detached;
    // False for registered threads, which pj_thread_join refuses and pj_thread_destroy leaves
    // running as they are.
    bool created_here;
    std::atomic<int> ready; // set once the creator has stored the thread's id
};
static_assert(sizeof(pj_thread_t) <= sizeof(pj_thread_desc), "a registered thread's record fits its desc");

namespace {

thread_local pj_thread_t* t_this = nullptr;

void* thread_main(void* p)
{
    auto* t = static_cast<pj_thread_t*>(p);
    // The new thread can run before its creator has stored the id, so it waits here; acquire pairs
    // with the release store in pj_thread_create, making t->thread visible to the body.
    while (!t->ready.load(std::memory_order_acquire))
        sched_yield();
    t_this = t;
    // The record may be released by the body (its pool): read it first.
    pj_thread_proc* proc = t->proc;
    void* arg = t->arg;
    proc(arg);
    t_this = nullptr;
    return nullptr;
}

} // namespace

pj_status_t pj_thread_create(pj_pool_t* pool, const char* name, pj_thread_proc* proc, void* arg, pj_size_t,
                             unsigned, pj_thread_t** thread)
{
    void* mem = pj_pool_zalloc(pool, sizeof(pj_thread_t));
    if (!mem)
        return PJ_ENOMEM;
    auto* t = new (mem) pj_thread_t();
    snprintf(t->obj_name, sizeof(t->obj_name), "%s", name ? name : "thr");
    t->proc = proc;
    t->arg = arg;
    t->created_here = true;
    if (thread)
        *thread = t;
    pthread_t id;
    int rc = pthread_create(&id, nullptr, &thread_main, t);
    if (rc != 0)
        return PJ_STATUS_FROM_OS(rc);
    t->thread = id;
    // Last access to t: once ready is set, the body may run and release the pool holding it.
    t->ready.store(1, std::memory_order_release);
    return PJ_SUCCESS;
}

pj_status_t pj_thread_register(const char* name, pj_thread_desc desc, pj_thread_t** thread)
{
    // The size comes from the type because an array parameter is really a pointer, so sizeof(desc)
    // would clear just the first bytes.
    memset(desc, 0, sizeof(pj_thread_desc));
    auto* t = new (desc) pj_thread_t();
    snprintf(t->obj_name, sizeof(t->obj_name), "%s", name ? name : "thr");
    t->thread = pthread_self();
    t_this = t;
    if (thread)
        *thread = t;
    return PJ_SUCCESS;
}

pj_bool_t pj_thread_is_registered(void)
{
    return t_this != nullptr;
}

pj_thread_t* pj_thread_this(void)
{
    return t_this;
}

const char* pj_thread_get_name(pj_thread_t* thread)
{
    return thread ? thread->obj_name : "";
}

pj_status_t pj_thread_join(pj_thread_t* thread)
{
    if (!thread || !thread->created_here || thread->joined_or_detached)
        return PJ_EINVALIDOP;
    if (pthread_equal(thread->thread, pthread_self()))
        return PJ_EINVALIDOP;
    thread->joined_or_detached = true;
    int rc = pthread_join(thread->thread, nullptr);
    return PJ_STATUS_FROM_OS(rc);
}

pj_status_t pj_thread_destroy(pj_thread_t* thread)
{
    if (!thread)
        return PJ_EINVAL;
    // Frees no memory, as the record stays in its pool or desc. Detaching lets the system reclaim
    // the thread when it ends; after a join nothing is left to do.
    if (thread->created_here && !thread->joined_or_detached) {
        thread->joined_or_detached = true;
        pthread_detach(thread->thread);
    }
    return PJ_SUCCESS;
}

pj_status_t pj_thread_sleep(unsigned msec)
{
    timespec ts{static_cast<time_t>(msec / 1000), static_cast<long>(msec % 1000) * 1000000L};
    // A signal can cut the sleep short; nanosleep then leaves the remaining time in ts, and the
    // loop sleeps just that.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    return PJ_SUCCESS;
}

// ---- locks

struct pj_lock_t {
    pthread_mutex_t mutex;
    char obj_name[32];
};

static pj_status_t create_lock(pj_pool_t* pool, const char* name, bool recursive, pj_lock_t** lock)
{
    auto* l = PJ_POOL_ZALLOC_T(pool, pj_lock_t);
    if (!l)
        return PJ_ENOMEM;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A recursive mutex may be taken again by its holder and needs as many releases; a normal one
    // deadlocks there.
    pthread_mutexattr_settype(&attr, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
    int rc = pthread_mutex_init(&l->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0)
        return PJ_STATUS_FROM_OS(rc);
    snprintf(l->obj_name, sizeof(l->obj_name), "%s", name ? name : "lock");
    *lock = l;
    return PJ_SUCCESS;
}

pj_status_t pj_lock_create_simple_mutex(pj_pool_t* pool, const char* name, pj_lock_t** lock)
{
    return create_lock(pool, name, false, lock);
}

pj_status_t pj_lock_create_recursive_mutex(pj_pool_t* pool, const char* name, pj_lock_t** lock)
{
    return create_lock(pool, name, true, lock);
}

pj_status_t pj_lock_acquire(pj_lock_t* lock)
{
    return PJ_STATUS_FROM_OS(pthread_mutex_lock(&lock->mutex));
}

pj_status_t pj_lock_release(pj_lock_t* lock)
{
    return PJ_STATUS_FROM_OS(pthread_mutex_unlock(&lock->mutex));
}

pj_status_t pj_lock_destroy(pj_lock_t* lock)
{
    return lock ? PJ_STATUS_FROM_OS(pthread_mutex_destroy(&lock->mutex)) : PJ_EINVAL;
}

// ---- random numbers

namespace {
std::mutex g_rand_lock;
std::minstd_rand g_rand;
} // namespace

int pj_rand(void)
{
    // The generator's state changes on each draw, so draws and seeding share one lock.
    std::lock_guard<std::mutex> g(g_rand_lock);
    return static_cast<int>(g_rand() & 0x7fffffff);
}

void pj_srand(unsigned seed)
{
    std::lock_guard<std::mutex> g(g_rand_lock);
    g_rand.seed(seed ? seed : 1);
}

// ---- logger

namespace {
std::atomic<int> g_log_level{5};
std::atomic<pj_log_func*> g_log_func{nullptr};
unsigned g_log_colors[8];
} // namespace

void pj_log_set_level(int level)
{
    g_log_level = level;
}

int pj_log_get_level(void)
{
    return g_log_level;
}

void pj_log_set_color(int level, unsigned color)
{
    if (level >= 0 && level < 8)
        g_log_colors[level] = color;
}

void pj_log_set_log_func(pj_log_func* func)
{
    g_log_func = func;
}

pj_log_func* pj_log_get_log_func(void)
{
    return g_log_func;
}

void pj_log(const char* sender, int level, const char* format, ...)
{
    // Lower numbers matter more: with the level at 3, messages of 4 and 5 are dropped before any
    // formatting.
    if (level > g_log_level)
        return;
    char line[1024];
    // Pads the sender to 22 columns; one that would fill the whole line is dropped so the message
    // still has room.
    int n = snprintf(line, sizeof(line), "%-22s ", sender ? sender : "");
    if (n < 0 || n >= static_cast<int>(sizeof(line)))
        n = 0;
    va_list ap;
    va_start(ap, format);
    int m = vsnprintf(line + n, sizeof(line) - n - 1, format, ap);
    va_end(ap);
    if (m < 0)
        m = 0;
    int len = n + m;
    // vsnprintf reports the length it wanted, not what it wrote, so the count of a cut message
    // must be clamped. 1022 characters leave room for the newline at index 1022 and the NUL at
    // 1023.
    if (len > static_cast<int>(sizeof(line)) - 2)
        len = static_cast<int>(sizeof(line)) - 2;
    line[len++] = '\n';
    line[len] = 0;
    // One load serves both the test and the call, so a concurrent reset to null cannot slip in
    // between. len counts the newline but not the NUL.
    if (pj_log_func* f = g_log_func.load()) {
        f(level, line, len);
        return;
    }
    fwrite(line, 1, len, stdout);
    fflush(stdout);
}
