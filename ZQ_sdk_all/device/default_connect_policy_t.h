#pragma once
// Prefers a direct or NAT socket; falls back to the relay.

#include "device/connect_policy_t.h"

class default_connect_policy_t : public connect_policy_t {
public:
    bool should_callback(int error, int type, int* pending) override;
};
