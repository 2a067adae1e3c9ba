#pragma once
// Bytes the process's allocator hands out at this moment: what a test
// reads before and after (or while) work runs to tell what the work holds.
// Under the sanitizers their own allocator answers, without its redzones.

#include <cstddef>
#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZQ_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZQ_SANITIZER_HEAP 1
#endif

#ifdef ZQ_SANITIZER_HEAP
#include <sanitizer/allocator_interface.h>
#endif

inline size_t heap_in_use()
{
#ifdef ZQ_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}
