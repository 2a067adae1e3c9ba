/*
 * Holds one UpdateSvcImpl from construction to destruction and hands the query on to it; create()
 * gives back the half-made object when that implementation is missing.
 */
#include "server/UpdateSvc_t.h"

#include "bas/mem.h"
#include "server/websvc_codes.h"

UpdateSvc_t::UpdateSvc_t()
{
    impl = mem_create_object<UpdateSvcImpl>();
}

UpdateSvc_t::~UpdateSvc_t()
{
    if (impl)
        impl->release();
}

void UpdateSvc_t::get_update_info(const char* host, uint16_t port, int32_t ctype, const char* version, const char* os,
                                  callback_m* cb)
{
    // Without an implementation the callback is still answered, with k_err_transport and no text.
    if (impl)
        impl->get_update_info(host, port, ctype, version, os, cb);
    else
        UpdateSvcImpl::on_update_reply(websvc::k_err_transport, nullptr, cb);
}

UpdateSvc_t* UpdateSvc_t::create()
{
    UpdateSvc_t* object = mem_create_object<UpdateSvc_t>();
    if (object && !object->impl) {
        object->release();
        return nullptr;
    }
    return object;
}
