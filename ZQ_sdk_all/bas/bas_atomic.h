#pragma once
// Sequentially consistent primitives on a 64-bit word; every reference count
// of the library goes through them.

#include <cstdint>

inline int64_t atomic_increment(int64_t* word)
{
    return __atomic_add_fetch(word, 1, __ATOMIC_SEQ_CST);
}

inline int64_t atomic_decrement(int64_t* word)
{
    return __atomic_sub_fetch(word, 1, __ATOMIC_SEQ_CST);
}

inline int64_t atomic_load(const int64_t* word)
{
    return __atomic_load_n(word, __ATOMIC_SEQ_CST);
}

// True when *word held expected and now holds desired.
inline bool atomic_compare_exchange(int64_t* word, int64_t expected, int64_t desired)
{
    return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}
