#pragma once
// Memory functions: every object, body buffer and returned text of the
// library comes from them and goes back through mem_free. A block of a
// megabyte or more from mem_alloc comes from the library's own reserved
// slots, whose pages serve the next large block and go back to the system
// once the library rests (mem_k_rest_ms without a large block, on a timer
// of the library's service) or closes a stream or a session (see mem.cpp);
// it must be freed with mem_free (or grown with mem_realloc), never with
// free.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Milliseconds without a large block after which the library rests.
constexpr int mem_k_rest_ms = 1000;

void* mem_alloc(uint32_t n);
void* mem_zalloc(uint32_t n);
void* mem_realloc(void* p, uint32_t n);
void mem_free(void* p);
char* mem_strdup(const char* s);
// The spare pages of the large-block slots go back to the system now (a
// stream or a session closed).
void mem_give_back_spare();
void* mem_copy(void* dst, const void* src, uint32_t n);
void* mem_zero(void* p, uint32_t n);

// A cleared block for `count` plain records of T; no constructor runs.
template <class T>
T* mem_typed_zalloc(uint32_t count = 1)
{
    if (count == 0 || sizeof(T) > UINT32_MAX / count)
        return nullptr;
    return static_cast<T*>(mem_zalloc(static_cast<uint32_t>(sizeof(T) * count)));
}

// A cleared block with T constructed in it; null when the allocation fails.
template <class T, class... Args>
T* mem_create_object(Args&&... args)
{
    void* p = mem_zalloc(static_cast<uint32_t>(sizeof(T)));
    if (!p)
        return nullptr;
    return ::new (p) T(std::forward<Args>(args)...);
}

template <class T>
void mem_delete_object(T* obj)
{
    if (!obj)
        return;
    obj->~T();
    mem_free(obj);
}
