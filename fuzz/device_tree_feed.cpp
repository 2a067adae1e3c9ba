// Several raw web-service replies, separated by 0xFF bytes, fed one after
// the other into one service's device tree, each as the operation its first
// byte names: group list, device list, transfer services, transfer
// configurations, server time, or a sort of the whole tree followed by a
// lookup of every channel by its index. The handlers run on the transport's
// strand, as they do in the library. The tree may never hold more nodes than
// the replies had bytes: a reply's work and memory follow its own size.

#include "bas/callback.h"
#include "bas/mem.h"
#include "device/device_manager_r.h"
#include "device/device_t.h"
#include "sdk_init.h"
#include "server/ServiceImpl.h"

#include "IoServiceDrain.h"
#include "testsupport/StrandCall.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The answer of an operation that may chain a request of its own (which
// fails at once against a closed loopback port): waited for, so that
// nothing runs behind the next reply.
class answer_t {
public:
    bas::callback<void(int, bool)> callback()
    {
        return bas::callback<void(int, bool)>([this](int, bool) {
            std::lock_guard<std::mutex> g(m_);
            done_ = true;
            cv_.notify_all();
        });
    }
    void wait()
    {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [&] { return done_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
};

size_t count_nodes(device_t* node)
{
    size_t n = 1;
    for (unsigned i = 0; i < node->get_all_children_count(); ++i)
        n += count_nodes(node->get_all_child_at(i));
    return n;
}

// Every channel that carries its record answers for its index, and looking
// up indexes the device may not list changes nothing.
void check_channels(device_t* node)
{
    const unsigned children = node->get_all_children_count();
    for (unsigned index : {0u, 1u, 2u, 63u, 4095u})
        (void)node->get_channel(index);
    if (node->get_all_children_count() != children)
        __builtin_trap();
    for (unsigned i = 0; i < node->get_all_children_count(); ++i) {
        device_t* child = node->get_all_child_at(i);
        if (const _CHANNEL_NODE_INFO* ch = child->channel_info())
            if (ch->index >= 0 && node->get_channel(static_cast<unsigned>(ch->index)) != child)
                __builtin_trap();
        check_channels(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        sdk_init();
        return true;
    }();
    (void)ready;
    ServiceImpl* s = mem_create_object<ServiceImpl>();
    if (!s)
        return 0;
    if (!s->server()) {
        s->release();
        return 0;
    }
    s->set_addr("127.0.0.1", 1); // chained requests are refused at once
    device_manager_r tree = s->get_tree();
    strand_r strand = s->server()->get_strand();
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t fed = 0;
    size_t at = 0;
    for (int record = 0; record < 16 && at < input.size(); ++record) {
        size_t end = input.find('\xff', at);
        if (end == std::string::npos)
            end = input.size();
        const std::string rec = input.substr(at, end - at);
        at = end + 1;
        if (rec.empty())
            continue;
        fed += rec.size();
        std::string cookie1, cookie2, text, fault_text;
        bool fault = false;
        const int code = ServerImpl::x_parse_reply(rec.substr(1), cookie1, cookie2, text, fault, fault_text);
        const unsigned int c = static_cast<unsigned int>(code);
        const char* t = code == 0 ? text.c_str() : nullptr;
        answer_t chained;
        bool wait = false;
        run_on(strand, [&] {
            switch (static_cast<uint8_t>(rec[0]) % 6) {
            case 0:
                s->on_group_list(*ServiceImpl::operation("GetGroupList"), c, t, chained.callback());
                wait = true;
                break;
            case 1:
                s->on_device_list(*ServiceImpl::operation("GetDeviceList"), c, t, nullptr);
                break;
            case 2:
                s->on_transfer_services(*ServiceImpl::operation("GetTransferServiceInfoEx"), c, t, chained.callback());
                wait = true;
                break;
            case 3:
                s->on_device_transfer_config(*ServiceImpl::operation("GetDeviceTransferConfig"), c, t, nullptr);
                break;
            case 4:
                s->on_time(*ServiceImpl::operation("GetTime"), c, t, nullptr);
                break;
            default:
                tree->lock();
                tree->sort(device_r(), SORT_MODE_NAME);
                check_channels(tree->get_root().x_self());
                tree->unlock();
                break;
            }
        });
        if (wait)
            chained.wait();
        tree->lock();
        const size_t nodes = count_nodes(tree->get_root().x_self());
        tree->unlock();
        if (nodes > fed + 1)
            __builtin_trap(); // more nodes than the replies had bytes
    }
    tree.release();
    s->release();
    drain_io_service(); // the transport's deletion runs before the next input
    return 0;
}
