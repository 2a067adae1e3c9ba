#pragma once
// Object of the update query module "uid.impl.server.updatesvc".

#include "bas/bio_base_t.h"
#include "server/UpdateSvcImpl.h"

class UpdateSvc_t : public bio_base_t<UpdateSvc_t> {
public:
    UpdateSvc_t();
    // Null when the object or its implementation cannot be made.
    static UpdateSvc_t* create();
    ~UpdateSvc_t();

    void get_update_info(const char* host, uint16_t port, int32_t ctype, const char* version, const char* os,
                         callback_m* cb);

    UpdateSvcImpl* impl = nullptr;
};
