#pragma once
// A non-owning view of a NUL-ended text.

#include <cstddef>
#include <cstdlib>

struct cstring {
    const char* ptr = nullptr;
    size_t len = 0;

    cstring() = default;
    cstring(const char* p, size_t n) : ptr(p), len(n) {}

    int toint() const { return ptr ? std::atoi(ptr) : 0; }
    double toreal() const { return ptr ? std::atof(ptr) : 0.0; }
};
