// Arbitrary bytes as the web service's raw reply (status line, head end,
// cookies, fault body), then the text handed on into the reply handler of
// the operation picked by the first byte: every operation of the platform
// client, the tree feeds on a real device tree among them. The handlers run on the
// transport's strand, as they do in the library.

#include "bas/callback.h"
#include "bas/mem.h"
#include "device/device_manager_r.h"
#include "sdk_init.h"
#include "server/ServiceImpl.h"

#include "testsupport/StrandCall.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// A service of its own for each input, released after it: nothing one
// input leaves behind meets the next.
ServiceImpl* service()
{
    static const bool ready = [] {
        sdk_init();
        return true;
    }();
    (void)ready;
    return mem_create_object<ServiceImpl>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    ServiceImpl* s = service();
    if (!s)
        return 0;
    if (!s->server()) {
        s->release();
        return 0;
    }
    const uint8_t pick = data[0];
    const std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string cookie1, cookie2, text, fault_text;
    bool fault = false;
    const int code = ServerImpl::x_parse_reply(raw, cookie1, cookie2, text, fault, fault_text);
    run_on(s->server()->get_strand(), [&] {
        if (fault)
            s->on_fault(websvc::k_err_fault_body, fault_text.c_str());
        const unsigned int c = static_cast<unsigned int>(code);
        const char* t = code == 0 ? text.c_str() : nullptr;
        const ServiceImpl::operation_t& row = ServiceImpl::k_operations[pick % ServiceImpl::k_operation_count];
        // Every row is read by a handler of its kind.
        if (!ServiceImpl::readable(row))
            __builtin_trap();
        // What AddGroup and GetDeviceInfoByIDNew carry beside the reply.
        ServiceImpl::request_extra_t extra;
        extra.name = "group";
        extra.comment = "comment";
        extra.parent_id = 1;
        device_manager_r tree = s->get_tree();
        extra.device = device_r(tree->get_node(77, NODE_TYPE_DEVICE));
        s->on_reply(row, c, t, nullptr, extra);
        extra.device = device_r();
        tree.release();
        // What a reply stores grows with the reply alone: the tags kept are
        // at most the bytes that carried them.
        size_t tag_bytes = 0;
        for (const _DeviceInfoNew* d : *s->device_info_new_list())
            tag_bytes += tags_bytes(*d);
        if (tag_bytes > raw.size())
            __builtin_trap();
    });
    s->release();
    return 0;
}
