#include "server/websvc_t.h"

#include "bas/mem.h"

websvc_t::websvc_t()
{
    impl = mem_create_object<ServiceImpl>();
}

websvc_t::~websvc_t()
{
    // Pending replies hold their own references: the service lives until
    // the last of them has been handled.
    if (impl)
        impl->release();
}

websvc_t* websvc_t::create()
{
    websvc_t* object = mem_create_object<websvc_t>();
    if (object && !object->impl) {
        object->release();
        return nullptr;
    }
    return object;
}
