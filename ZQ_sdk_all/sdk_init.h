#pragma once
// The library's start-up call: registers every module again (a registration
// already made is ignored), fixes the allocator's thresholds so that large
// message bodies go back to the system when freed, and starts the shared
// strand service with two threads. Returns 0; may be called more than once.

#ifdef __cplusplus
extern "C" {
#endif

int sdk_init(void);

#ifdef __cplusplus
}
#endif
