#pragma once
// Mesa's software rasteriser keeps some blocks of its generated code until
// exit, in a driver it unloads (so no suppression can name it): the leak
// checker looks away while this lives, on the thread that made it.

#if defined(__SANITIZE_ADDRESS__)
#define ZQ_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQ_TEST_LEAK_CHECK 1
#endif
#endif

#ifdef ZQ_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace testsupport {

struct MesaLeaksIgnored {
#ifdef ZQ_TEST_LEAK_CHECK
    MesaLeaksIgnored() { __lsan_disable(); }
    ~MesaLeaksIgnored() { __lsan_enable(); }
    MesaLeaksIgnored(const MesaLeaksIgnored&) = delete;
    MesaLeaksIgnored& operator=(const MesaLeaksIgnored&) = delete;
#endif
};

}  // namespace testsupport
