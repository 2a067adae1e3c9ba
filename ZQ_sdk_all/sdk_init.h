#pragma once
// The library's start-up call: registers every module again (a registration
// already made is ignored) and starts the shared strand service with two
// threads. Returns 0; may be called more than once.

#ifdef __cplusplus
extern "C" {
#endif

int sdk_init(void);

#ifdef __cplusplus
}
#endif
