/*
 * Zeroes the whole login record, so each text starts out empty.
 */
#include "device/auth_info_t.h"

#include <cstring>

auth_info_t::auth_info_t()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}
