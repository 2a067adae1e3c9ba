#pragma once
// Switches and readings of the library's memory functions for tests and
// benchmarks; the library's own code and its users never include this.

#include <cstdint>

namespace bas {
class timer_wheel_t;
}

// The rest is timed on this wheel and its clock (null: a wheel of the
// library's service).
void mem_x_set_rest_wheel(bas::timer_wheel_t* wheel);
// Bytes of pages the large-block slots keep for the next large blocks, and
// bytes of the large blocks in use.
int64_t mem_x_large_spare_bytes();
int64_t mem_x_large_bytes_in_use();
