#pragma once
// Object of the platform client module "uid.impl.server.websvc": forwards
// every function to its ServiceImpl.

#include "bas/bio_base_t.h"
#include "server/ServiceImpl.h"

class websvc_t : public bio_base_t<websvc_t> {
public:
    websvc_t();
    // Null when the object or its implementation cannot be made.
    static websvc_t* create();
    virtual ~websvc_t();

    ServiceImpl* impl = nullptr;
};
