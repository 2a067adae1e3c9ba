#pragma once
// The few pjlib facilities the traversal client uses, over POSIX sockets and
// threads: start-up, pools, locks, threads, the clock, sockets and IPv4
// addresses, an I/O queue polled by one thread with active sockets on it, a
// timer heap, strings, error texts and the logger. Names and semantics follow
// pjlib so the traversal code reads as written against it.

#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

typedef int pj_status_t;
typedef int pj_bool_t;
typedef long pj_sock_t;
typedef long pj_ssize_t;
typedef size_t pj_size_t;
typedef int8_t pj_int8_t;
typedef uint8_t pj_uint8_t;
typedef int16_t pj_int16_t;
typedef uint16_t pj_uint16_t;
typedef int32_t pj_int32_t;
typedef uint32_t pj_uint32_t;
typedef int64_t pj_int64_t;
typedef uint64_t pj_uint64_t;

#define PJ_TRUE 1
#define PJ_FALSE 0
#define PJ_SUCCESS 0
#define PJ_INVALID_SOCKET (-1)
#define PJ_MAXINT32 0x7fffffff

// Status codes: pjlib's own, and errno values shifted past PJ_ERRNO_START_SYS.
#define PJ_ERRNO_START_STATUS 70000
#define PJ_EUNKNOWN (PJ_ERRNO_START_STATUS + 1)
#define PJ_EPENDING (PJ_ERRNO_START_STATUS + 2)
#define PJ_EINVAL (PJ_ERRNO_START_STATUS + 4)
#define PJ_ENOTFOUND (PJ_ERRNO_START_STATUS + 6)
#define PJ_ENOMEM (PJ_ERRNO_START_STATUS + 7)
#define PJ_EBUG (PJ_ERRNO_START_STATUS + 8)
#define PJ_ETIMEDOUT (PJ_ERRNO_START_STATUS + 9)
#define PJ_ETOOMANY (PJ_ERRNO_START_STATUS + 10)
#define PJ_EBUSY (PJ_ERRNO_START_STATUS + 11)
#define PJ_EINVALIDOP (PJ_ERRNO_START_STATUS + 13)
#define PJ_ECANCELLED (PJ_ERRNO_START_STATUS + 14)
#define PJ_EEOF (PJ_ERRNO_START_STATUS + 16)
#define PJ_ERRNO_START_SYS 120000
#define PJ_STATUS_FROM_OS(e) ((e) == 0 ? PJ_SUCCESS : (e) + PJ_ERRNO_START_SYS)
#define PJ_STATUS_TO_OS(s) ((s) == 0 ? 0 : (s) - PJ_ERRNO_START_SYS)

pj_status_t pj_get_os_error(void);
pj_status_t pj_get_netos_error(void);
// Text of a status, always NUL-terminated; returns buf.
char* pj_strerror(pj_status_t status, char* buf, pj_size_t size);
// The same text in a buffer of the calling thread's, for log lines.
inline const char* pj_err_text(pj_status_t status)
{
    static thread_local char buf[128];
    return pj_strerror(status, buf, sizeof(buf));
}

pj_status_t pj_init(void);

// ---- strings
struct pj_str_t {
    char* ptr;
    pj_ssize_t slen;
};
pj_str_t pj_str(char* text);
// A pj_str_t over a constant text (not written through).
pj_str_t pj_str_const(const char* text);

// ---- pools: named arenas released as a whole
struct pj_pool_t;
struct pj_pool_factory {
    pj_size_t capacity; // kept for the record; pools are not cached
};
struct pj_caching_pool {
    pj_pool_factory factory;
};
typedef void pj_pool_callback(pj_pool_t* pool, pj_size_t size);

void pj_caching_pool_init(pj_caching_pool* cp, const void* policy, pj_size_t max_capacity);
// name may hold one "%p", filled with the pool's address.
pj_pool_t* pj_pool_create(pj_pool_factory* factory, const char* name, pj_size_t initial_size,
                          pj_size_t increment_size, pj_pool_callback* callback);
void pj_pool_release(pj_pool_t* pool);
void* pj_pool_alloc(pj_pool_t* pool, pj_size_t size);
void* pj_pool_zalloc(pj_pool_t* pool, pj_size_t size);
const char* pj_pool_getobjname(const pj_pool_t* pool);
#define PJ_POOL_ZALLOC_T(pool, type) ((type*)pj_pool_zalloc(pool, sizeof(type)))

// ---- time
struct pj_time_val {
    long sec;
    long msec;
};
pj_status_t pj_gettimeofday(pj_time_val* tv);
// Monotonic clock.
pj_status_t pj_gettickcount(pj_time_val* tv);
void pj_time_val_normalize(pj_time_val* t);
#define PJ_TIME_VAL_MSEC(t) ((t).sec * 1000 + (t).msec)
#define PJ_TIME_VAL_SUB(t1, t2)                                                                                     \
    do {                                                                                                            \
        (t1).sec -= (t2).sec;                                                                                       \
        (t1).msec -= (t2).msec;                                                                                     \
        pj_time_val_normalize(&(t1));                                                                               \
    } while (0)
#define PJ_TIME_VAL_ADD(t1, t2)                                                                                     \
    do {                                                                                                            \
        (t1).sec += (t2).sec;                                                                                       \
        (t1).msec += (t2).msec;                                                                                     \
        pj_time_val_normalize(&(t1));                                                                               \
    } while (0)

// ---- threads and locks
struct pj_thread_t;
typedef long pj_thread_desc[64];
typedef int(pj_thread_proc)(void*);
pj_status_t pj_thread_create(pj_pool_t* pool, const char* name, pj_thread_proc* proc, void* arg,
                             pj_size_t stack_size, unsigned flags, pj_thread_t** thread);
// Makes a thread that was not created here known to the library; desc holds
// its record and must outlive the thread's use of the library.
pj_status_t pj_thread_register(const char* name, pj_thread_desc desc, pj_thread_t** thread);
pj_bool_t pj_thread_is_registered(void);
pj_thread_t* pj_thread_this(void);
pj_status_t pj_thread_join(pj_thread_t* thread);
// Releases a thread's record: a thread that was not joined is detached.
pj_status_t pj_thread_destroy(pj_thread_t* thread);
pj_status_t pj_thread_sleep(unsigned msec);
const char* pj_thread_get_name(pj_thread_t* thread);

struct pj_lock_t;
pj_status_t pj_lock_create_simple_mutex(pj_pool_t* pool, const char* name, pj_lock_t** lock);
pj_status_t pj_lock_create_recursive_mutex(pj_pool_t* pool, const char* name, pj_lock_t** lock);
pj_status_t pj_lock_acquire(pj_lock_t* lock);
pj_status_t pj_lock_release(pj_lock_t* lock);
pj_status_t pj_lock_destroy(pj_lock_t* lock);

int pj_rand(void);
void pj_srand(unsigned seed);

// ---- sockets and IPv4 addresses
typedef sockaddr_in pj_sockaddr_in;
typedef sockaddr_in pj_sockaddr;
typedef in_addr pj_in_addr;
typedef fd_set pj_fd_set_t;
typedef socklen_t pj_socklen_t;
#define PJ_FD_ZERO(s) FD_ZERO(s)
#define PJ_FD_SET(fd, s) FD_SET((int)(fd), s)
#define PJ_FD_ISSET(fd, s) FD_ISSET((int)(fd), s)
#define PJ_INET_ADDRSTRLEN 16

inline int pj_AF_INET(void) { return AF_INET; }
inline int pj_SOCK_STREAM(void) { return SOCK_STREAM; }
inline int pj_SOCK_DGRAM(void) { return SOCK_DGRAM; }
pj_uint16_t pj_htons(pj_uint16_t v);
pj_uint16_t pj_ntohs(pj_uint16_t v);
pj_uint32_t pj_htonl(pj_uint32_t v);
pj_uint32_t pj_ntohl(pj_uint32_t v);

pj_status_t pj_sock_socket(int af, int type, int proto, pj_sock_t* sock);
pj_status_t pj_sock_close(pj_sock_t sock);
pj_status_t pj_sock_bind(pj_sock_t sock, const void* addr, int len);
// Binds to addr's address at a random port in [addr's port, + port_range).
pj_status_t pj_sock_bind_random(pj_sock_t sock, const pj_sockaddr_in* addr, pj_uint16_t port_range,
                                pj_uint16_t max_try);
pj_status_t pj_sock_listen(pj_sock_t sock, int backlog);
pj_status_t pj_sock_accept(pj_sock_t sock, pj_sock_t* newsock, void* addr, int* addrlen);
pj_status_t pj_sock_connect(pj_sock_t sock, const void* addr, int len);
pj_status_t pj_sock_getsockname(pj_sock_t sock, void* addr, int* len);
pj_status_t pj_sock_setsockopt(pj_sock_t sock, int level, int optname, const void* optval, int optlen);
pj_status_t pj_sock_getsockopt(pj_sock_t sock, int level, int optname, void* optval, int* optlen);
pj_status_t pj_sock_send(pj_sock_t sock, const void* buf, pj_ssize_t* len, unsigned flags);
pj_status_t pj_sock_recv(pj_sock_t sock, void* buf, pj_ssize_t* len, unsigned flags);
// Number of ready descriptors, 0 on time-out, -1 on error.
int pj_sock_select(int n, pj_fd_set_t* readfds, pj_fd_set_t* writefds, pj_fd_set_t* exceptfds,
                   const pj_time_val* timeout);

// Text to address; INADDR_NONE for a text that does not convert (also one of
// 16 characters or more, and the all-ones address itself).
pj_in_addr pj_inet_addr(const pj_str_t* cp);
// Non-zero when the text is a valid dotted address.
int pj_inet_aton(const pj_str_t* cp, pj_in_addr* inp);
// Dotted text of an IPv4 address into buf (at least 16 bytes).
char* pj_inet_ntop2(int af, const void* src, char* buf, int size);
// Address from a dotted IPv4 text (no name resolution) and a host-order port.
pj_status_t pj_sockaddr_in_init(pj_sockaddr_in* addr, const pj_str_t* cp, pj_uint16_t port);
// "a.b.c.d:port" (the port may be absent) into an address.
pj_status_t pj_sockaddr_parse(int af, unsigned options, const pj_str_t* str, pj_sockaddr* addr);

// ---- I/O queue and active sockets
#define PJ_ACTIVESOCK_MAX_PENDING (64 * 1024)
struct pj_ioqueue_t;
struct pj_activesock_t;
struct pj_ioqueue_op_key_t {
    void* user_data;
};
struct pj_activesock_cfg {
    int async_cnt;
};
struct pj_activesock_cb {
    pj_bool_t (*on_data_read)(pj_activesock_t* asock, void* data, pj_size_t size, pj_status_t status,
                              pj_size_t* remainder);
    pj_bool_t (*on_data_recvfrom)(pj_activesock_t* asock, void* data, pj_size_t size, const void* src_addr,
                                  int addr_len, pj_status_t status);
    pj_bool_t (*on_data_sent)(pj_activesock_t* asock, pj_ioqueue_op_key_t* send_key, pj_ssize_t sent);
    pj_bool_t (*on_accept_complete)(pj_activesock_t* asock, pj_sock_t newsock, const void* src_addr,
                                    int src_addr_len);
    pj_bool_t (*on_connect_complete)(pj_activesock_t* asock, pj_status_t status);
};

pj_status_t pj_ioqueue_create(pj_pool_t* pool, pj_size_t max_fd, pj_ioqueue_t** ioqueue);
// Callbacks then run with this lock held (the I/O queue's own otherwise).
pj_status_t pj_ioqueue_set_lock(pj_ioqueue_t* ioqueue, pj_lock_t* lock, pj_bool_t auto_delete);
// Waits at most timeout for events and dispatches them; the number of events
// handled, or a negative status.
int pj_ioqueue_poll(pj_ioqueue_t* ioqueue, const pj_time_val* timeout);

// The active socket takes the descriptor (made non-blocking) and closes it
// with pj_activesock_close.
pj_status_t pj_activesock_create(pj_pool_t* pool, pj_sock_t sock, int sock_type, const pj_activesock_cfg* opt,
                                 pj_ioqueue_t* ioqueue, const pj_activesock_cb* cb, void* user_data,
                                 pj_activesock_t** p_asock);
pj_status_t pj_activesock_close(pj_activesock_t* asock);
void* pj_activesock_get_user_data(pj_activesock_t* asock);
// Always completes through on_connect_complete; PJ_EPENDING when started.
pj_status_t pj_activesock_start_connect(pj_activesock_t* asock, pj_pool_t* pool, const void* remaddr,
                                        int addr_len);
pj_status_t pj_activesock_start_read(pj_activesock_t* asock, pj_pool_t* pool, unsigned buff_size,
                                     pj_uint32_t flags);
pj_status_t pj_activesock_start_recvfrom(pj_activesock_t* asock, pj_pool_t* pool, unsigned buff_size,
                                         pj_uint32_t flags);
pj_status_t pj_activesock_start_accept(pj_activesock_t* asock, pj_pool_t* pool);
// PJ_SUCCESS when all was written, PJ_EPENDING when the rest goes out later.
// Bytes wait for a peer that does not read up to PJ_ACTIVESOCK_MAX_PENDING;
// a send that would queue more fails with ENOBUFS and queues nothing.
pj_status_t pj_activesock_send(pj_activesock_t* asock, pj_ioqueue_op_key_t* send_key, const void* data,
                               pj_ssize_t* size, unsigned flags);
// Bytes sent but still waiting for the socket to take them.
pj_size_t pj_activesock_get_pending(pj_activesock_t* asock);
pj_status_t pj_activesock_sendto(pj_activesock_t* asock, pj_ioqueue_op_key_t* send_key, const void* data,
                                 pj_ssize_t* size, unsigned flags, const void* addr, int addr_len);

// ---- timer heap
struct pj_timer_heap_t;
struct pj_timer_entry;
typedef void pj_timer_heap_callback(pj_timer_heap_t* timer_heap, pj_timer_entry* entry);
struct pj_timer_entry {
    void* user_data;
    int id;
    pj_timer_heap_callback* cb;
    // internal
    pj_time_val _timer_value;
    int _scheduled;
};
pj_timer_entry* pj_timer_entry_init(pj_timer_entry* entry, int id, void* user_data, pj_timer_heap_callback* cb);
pj_status_t pj_timer_heap_create(pj_pool_t* pool, pj_size_t count, pj_timer_heap_t** ht);
void pj_timer_heap_set_lock(pj_timer_heap_t* ht, pj_lock_t* lock, pj_bool_t auto_del);
// PJ_EINVALIDOP when the entry is already scheduled, PJ_ETOOMANY when full.
pj_status_t pj_timer_heap_schedule(pj_timer_heap_t* ht, pj_timer_entry* entry, const pj_time_val* delay);
// The number of entries cancelled (0 or 1).
int pj_timer_heap_cancel(pj_timer_heap_t* ht, pj_timer_entry* entry);
// Runs the due entries; next_delay gets the time to the next one (PJ_MAXINT32
// seconds when none). The number of entries run.
unsigned pj_timer_heap_poll(pj_timer_heap_t* ht, pj_time_val* next_delay);

// ---- logger: console lines "sender text"
enum { PJ_TERM_COLOR_R = 2, PJ_TERM_COLOR_G = 4, PJ_TERM_COLOR_B = 1, PJ_TERM_COLOR_BRIGHT = 8 };
void pj_log_set_level(int level);
int pj_log_get_level(void);
void pj_log_set_color(int level, unsigned color);
void pj_log(const char* sender, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Where finished lines go (the console when null); data is one line with
// its newline.
typedef void pj_log_func(int level, const char* data, int len);
void pj_log_set_log_func(pj_log_func* func);
pj_log_func* pj_log_get_log_func(void);
#define PJ_LOG(level, arg) pj_log_wrapper_##level arg
#define PJ_LOG_MAX_LEVEL 5
#define pj_log_wrapper_1(sender, ...) pj_log(sender, 1, __VA_ARGS__)
#define pj_log_wrapper_2(sender, ...) pj_log(sender, 2, __VA_ARGS__)
#define pj_log_wrapper_3(sender, ...) pj_log(sender, 3, __VA_ARGS__)
#define pj_log_wrapper_4(sender, ...) pj_log(sender, 4, __VA_ARGS__)
#define pj_log_wrapper_5(sender, ...) pj_log(sender, 5, __VA_ARGS__)
