#include "bas/mem.h"
#include "bas/mem_testing.h"

#include "bas/asio_svc_t.h"
#include "bas/callback.h"
#include "bas/timer_wheel_t.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define MEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEM_ASAN 1
#endif
#endif
#ifdef MEM_ASAN
#include <sanitizer/asan_interface.h>
#define MEM_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define MEM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define MEM_POISON(p, n) ((void)(p), (void)(n))
#define MEM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Large blocks (message bodies and frame copies of a megabyte and more) come
// from slots of one reserved area instead of the allocator: a slot freed
// keeps its pages for the next large block, so a stream of large frames
// takes no page faults, and the pages go back to the system once the
// library rests (k_rest_ms without a large block, told by a timer on the
// library's own service) or closes a stream or a session, so a burst of
// long frames leaves nothing behind. Smaller blocks never look at the
// slots. The allocator's own thresholds stay as they are for every other
// block.
class large_blocks {
public:
    static large_blocks& get()
    {
        static large_blocks* store = new large_blocks; // lives as long as the process
        return *store;
    }

    bool owns(const void* p) const
    {
        const char* base = base_.load(std::memory_order_acquire);
        return base && p >= base && static_cast<const char*>(p) < base + k_area;
    }

    void* alloc(size_t n)
    {
        if (n > k_slot)
            return nullptr;
        bas::timer_wheel_t* wheel = rest_wheel();
        std::lock_guard<std::mutex> guard(lock_);
        if (!reserve())
            return nullptr;
        // The free slot whose pages already cover the block, the closest
        // fit; else the one with the most pages.
        int best = -1;
        for (int i = 0; i < k_slots; ++i) {
            const slot& s = slots_[i];
            if (s.busy)
                continue;
            if (best < 0)
                best = i;
            const slot& b = slots_[best];
            const bool fits = s.touched >= n, best_fits = b.touched >= n;
            if (fits != best_fits ? fits : fits ? s.touched < b.touched : s.touched > b.touched)
                best = i;
        }
        if (best < 0)
            return nullptr;
        slot& s = slots_[best];
        spare_bytes_ -= s.touched;
        s.busy = true;
        s.length = n;
        if (n > s.touched)
            s.touched = round_up(n);
        last_large_ms_ = wheel ? wheel->x_now() : 0;
        char* p = at(best);
        MEM_UNPOISON(p, n);
        return p;
    }

    void free(void* p)
    {
        bas::timer_wheel_t* wheel = rest_wheel();
        bool arm = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const int i = index_of(p);
            slot& s = slots_[i];
            s.busy = false;
            s.length = 0;
            MEM_POISON(at(i), k_slot);
            spare_bytes_ += s.touched;
            // Kept for the next large block within a bound; past it, given back now.
            if (spare_bytes_ > k_max_spare)
                give_back(i);
            if (wheel) {
                last_large_ms_ = wheel->x_now();
                // One wait at a time: while large blocks keep coming it
                // ends once a rest period and finds them still coming.
                arm = spare_bytes_ != 0 && !rest_armed_;
                rest_armed_ = rest_armed_ || arm;
            }
        }
        if (arm)
            arm_rest(k_rest_ms);
    }

    // The timer's end: the spare pages go back when no large block came
    // for k_rest_ms; else it waits for the rest of that time.
    void on_rest()
    {
        bas::timer_wheel_t* wheel = rest_wheel();
        int wait_ms = 0;
        {
            std::lock_guard<std::mutex> guard(lock_);
            rest_armed_ = false;
            if (spare_bytes_ == 0 || !wheel)
                return;
            const uint64_t quiet = wheel->x_now() - last_large_ms_;
            if (quiet >= uint64_t(k_rest_ms)) {
                give_back_spares();
                return;
            }
            rest_armed_ = true;
            wait_ms = k_rest_ms - static_cast<int>(quiet);
        }
        arm_rest(wait_ms);
    }

    void give_back_now()
    {
        std::lock_guard<std::mutex> guard(lock_);
        give_back_spares();
    }

    // Tests: the wheel that times the rest (null: the library's service's).
    void set_wheel(bas::timer_wheel_t* wheel)
    {
        {
            std::lock_guard<std::mutex> guard(timer_lock_);
            timer_.reset();
            wheel_.store(wheel, std::memory_order_release);
        }
        wheel = rest_wheel();
        bool arm;
        {
            std::lock_guard<std::mutex> guard(lock_);
            arm = spare_bytes_ != 0 && wheel;
            rest_armed_ = arm;
            if (wheel)
                last_large_ms_ = wheel->x_now();
        }
        if (arm)
            arm_rest(k_rest_ms);
    }

    // The block at p grown or shrunk in place within its slot; false when
    // it needs more than a slot.
    bool resize(void* p, size_t n)
    {
        if (n > k_slot)
            return false;
        std::lock_guard<std::mutex> guard(lock_);
        slot& s = slots_[index_of(p)];
        MEM_UNPOISON(p, n);
        if (n < s.length)
            MEM_POISON(static_cast<char*>(p) + n, s.length - n);
        s.length = n;
        if (n > s.touched)
            s.touched = round_up(n);
        return true;
    }

    size_t length_of(const void* p)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return slots_[index_of(p)].length;
    }

    int64_t spare_bytes()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<int64_t>(spare_bytes_);
    }

    int64_t bytes_in_use()
    {
        std::lock_guard<std::mutex> guard(lock_);
        int64_t n = 0;
        for (const slot& s : slots_)
            if (s.busy)
                n += static_cast<int64_t>(s.length);
        return n;
    }

private:
    // A slot holds the longest body the library reads, with its frame
    // header and a terminating byte, rounded to whole pages.
    static constexpr size_t k_slot = (size_t(16) << 20) + (size_t(64) << 10);
    static constexpr int k_slots = 16;
    static constexpr size_t k_area = k_slot * k_slots;
    // Spare pages kept for the next large blocks (two slots' worth).
    static constexpr size_t k_max_spare = 2 * k_slot;
    static constexpr int k_rest_ms = mem_k_rest_ms;

    struct slot {
        bool busy = false;
        size_t length = 0;  // of the block in it
        size_t touched = 0; // bytes from its start that may hold pages
    };

    static size_t round_up(size_t n)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        return (n + page - 1) / page * page;
    }

    char* at(int i) const { return base_.load(std::memory_order_relaxed) + size_t(i) * k_slot; }
    int index_of(const void* p) const
    {
        return static_cast<int>((static_cast<const char*>(p) - base_.load(std::memory_order_relaxed)) / k_slot);
    }

    bool reserve()
    {
        if (base_.load(std::memory_order_relaxed))
            return true;
        if (failed_)
            return false;
        // Address space only: a page costs memory once it is written.
        void* p = mmap(nullptr, k_area, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            failed_ = true;
            return false;
        }
        MEM_POISON(p, k_area);
        base_.store(static_cast<char*>(p), std::memory_order_release);
        return true;
    }

    // The wheel of the library's service, once there is one (the first
    // large block starts the service when nothing has yet).
    bas::timer_wheel_t* rest_wheel()
    {
        bas::timer_wheel_t* wheel = wheel_.load(std::memory_order_acquire);
        if (wheel)
            return wheel;
        std::lock_guard<std::mutex> guard(timer_lock_);
        wheel = wheel_.load(std::memory_order_relaxed);
        if (!wheel) {
            if (asio_svc_t* svc = asio_svc_instance())
                wheel = svc->timer_wheel();
            wheel_.store(wheel, std::memory_order_release);
        }
        return wheel;
    }

    void arm_rest(int ms)
    {
        std::lock_guard<std::mutex> guard(timer_lock_);
        bas::timer_wheel_t* wheel = wheel_.load(std::memory_order_relaxed);
        if (!wheel)
            return;
        if (!timer_)
            timer_ = std::make_unique<bas::wheel_timer_t>(wheel);
        timer_->wait(ms, bas::callback<void()>([] { large_blocks::get().on_rest(); }));
    }

    void give_back_spares()
    {
        for (int i = 0; i < k_slots; ++i)
            if (!slots_[i].busy)
                give_back(i);
    }

    void give_back(int i)
    {
        slot& s = slots_[i];
        if (!s.touched)
            return;
        // The pages go back to the system; the slot reads as zeros again.
        madvise(at(i), s.touched, MADV_DONTNEED);
        spare_bytes_ -= s.touched;
        s.touched = 0;
    }

    std::atomic<char*> base_{nullptr};
    std::mutex lock_;
    bool failed_ = false;
    slot slots_[k_slots];
    size_t spare_bytes_ = 0; // touched bytes of the free slots
    uint64_t last_large_ms_ = 0; // on the wheel's clock: a large block allocated or freed
    bool rest_armed_ = false;
    // The rest timer, armed outside lock_.
    std::mutex timer_lock_;
    std::atomic<bas::timer_wheel_t*> wheel_{nullptr};
    std::unique_ptr<bas::wheel_timer_t> timer_;
};

constexpr uint32_t k_large_block = uint32_t(1) << 20;

} // namespace

void* mem_alloc(uint32_t n)
{
    if (n >= k_large_block) {
        if (void* p = large_blocks::get().alloc(n))
            return p;
    }
    return std::malloc(n ? n : 1);
}

void* mem_zalloc(uint32_t n)
{
    return std::calloc(1, n ? n : 1);
}

void* mem_realloc(void* p, uint32_t n)
{
    large_blocks& store = large_blocks::get();
    if (!p || !store.owns(p))
        return std::realloc(p, n ? n : 1);
    if (store.resize(p, n))
        return p;
    void* moved = std::malloc(n);
    if (!moved)
        return nullptr;
    std::memcpy(moved, p, store.length_of(p));
    store.free(p);
    return moved;
}

void mem_free(void* p)
{
    large_blocks& store = large_blocks::get();
    if (store.owns(p))
        store.free(p);
    else
        std::free(p);
}

void mem_give_back_spare()
{
    large_blocks::get().give_back_now();
}

void mem_x_set_rest_wheel(bas::timer_wheel_t* wheel)
{
    large_blocks::get().set_wheel(wheel);
}

int64_t mem_x_large_spare_bytes()
{
    return large_blocks::get().spare_bytes();
}

int64_t mem_x_large_bytes_in_use()
{
    return large_blocks::get().bytes_in_use();
}

char* mem_strdup(const char* s)
{
    if (!s)
        return nullptr;
    size_t len = std::strlen(s);
    if (len >= UINT32_MAX)
        return nullptr;
    char* copy = static_cast<char*>(mem_zalloc(static_cast<uint32_t>(len + 1)));
    if (copy)
        std::memcpy(copy, s, len);
    return copy;
}

void* mem_copy(void* dst, const void* src, uint32_t n)
{
    if (n)
        std::memmove(dst, src, n);
    return dst;
}

void* mem_zero(void* p, uint32_t n)
{
    if (n)
        std::memset(p, 0, n);
    return p;
}
