/*
 * Copies work like moves: the bytes are duplicated, then the source loses its Files pointer, so
 * one record is left to free the list.
 */
#include "server/_ZQUpdateInfo.h"

#include "bas/mem.h"

#include <cstring>

_ZQUpdateInfo::_ZQUpdateInfo()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

_ZQUpdateInfo::_ZQUpdateInfo(const _ZQUpdateInfo& other)
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    i_take(other);
}

_ZQUpdateInfo& _ZQUpdateInfo::operator=(const _ZQUpdateInfo& other)
{
    if (this != &other) {
        clear();
        i_take(other);
    }
    return *this;
}

_ZQUpdateInfo::~_ZQUpdateInfo()
{
    mem_free(Files);
}

void _ZQUpdateInfo::clear()
{
    mem_free(Files);
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

void _ZQUpdateInfo::i_take(const _ZQUpdateInfo& other)
{
    // Overwrites Files without freeing it, so the callers zero or clear this record first.
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(*this));
    other.Files = nullptr; // the list moves with the copy
}
