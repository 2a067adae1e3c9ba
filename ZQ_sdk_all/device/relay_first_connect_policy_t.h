#pragma once
// Takes a relay socket as soon as it succeeds.

#include "device/connect_policy_t.h"

class relay_first_connect_policy_t : public connect_policy_t {
public:
    bool should_callback(int error, int type, int* pending) override;
};
