#include "bas/mem.h"

#include <cstdlib>
#include <cstring>

void* mem_alloc(uint32_t n)
{
    return std::malloc(n ? n : 1);
}

void* mem_zalloc(uint32_t n)
{
    return std::calloc(1, n ? n : 1);
}

void* mem_realloc(void* p, uint32_t n)
{
    return std::realloc(p, n ? n : 1);
}

void mem_free(void* p)
{
    std::free(p);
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
