#pragma once
// Waitable event object ("uid.impl.bas.ipc.event2"); every event of the
// library is auto-reset.

#include "bas/bio_base_t.h"
#include "bas/ipc_r.h"

#include <condition_variable>
#include <mutex>

class event_t : public bio_base_t<event_t> {
public:
    event_t();
    ~event_t();

    // 0 when signalled (clearing the signal of an auto-reset event), 1 once
    // ms milliseconds have passed; a negative ms waits without limit. The
    // deadline is absolute: a wake-up without the signal waits only for what
    // remains of it.
    int wait(int ms);
    void set();
    bool reset();

private:
    struct state_t {
        bool signalled = false;
        bool manual_reset = false;
        std::mutex mutex;
        std::condition_variable cond;
    };
    state_t* state_;
};
