#pragma once
// Helpers of the web-service suite: the demo SOAP service on loopback, a
// websvc object taken from the module registry, and recorders of the
// answers that arrive on the transport's strand.

#include "bas/callback.h"
#include "peers/SoapServiceSim.h"
#include "sdk_init.h"
#include "server/websvc_codes.h"
#include "server/websvc_r.h"
#include "server/websvc_t.h"
#include "testsupport/StrandCall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace ws_test {

constexpr int k_wait_ms = 20000; // generous: sanitizer builds under load

inline bool wait_until(const std::function<bool()>& pred, int timeout_ms = k_wait_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return true;
}

// Every answer of one callback, in arrival order.
template <class... A>
class answers_t {
public:
    using tuple_t = std::tuple<std::decay_t<A>...>;

    bas::callback<void(A...)> callback()
    {
        return bas::callback<void(A...)>([this](A... a) {
            std::lock_guard<std::mutex> g(lock_);
            got_.emplace_back(a...);
            changed_.notify_all();
        });
    }
    bool wait(size_t n = 1, int timeout_ms = k_wait_ms)
    {
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return got_.size() >= n; });
    }
    std::vector<tuple_t> all() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return got_;
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return got_.size();
    }
    tuple_t first() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return got_.empty() ? tuple_t() : got_.front();
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<tuple_t> got_;
};

// A websvc object from the registry, pointed at the peer.
class service_t {
public:
    explicit service_t(uint16_t port)
    {
        sdk_init();
        handle_.x_new_instance();
        if (handle_) {
            t()->set_addr(self(), "127.0.0.1", port);
            t()->set_plat_info(self(), "iPhone", "iOS 17", "ZQ/3.0");
        }
    }
    // The service ends here, on the owner's thread, before the test goes
    // on: a reply's closure on the transport's strand holds the service a
    // moment after its answer came (a request in flight holds it till it
    // ends), and a service ended there instead could still be ending when
    // the process exits. Then the transport's end, queued on its strand, runs.
    ~service_t()
    {
        ServiceImpl* impl = valid() ? this->impl() : nullptr;
        if (!impl) {
            handle_.release();
            return;
        }
        impl->retain();
        strand_r strand = impl->server() ? impl->server()->get_strand() : strand_r();
        strand.retain();
        handle_.release();
        if (!wait_until([impl] { return impl->x_count() == 1; }))
            ADD_FAILURE() << "the transport still holds the service: a request left in flight?";
        impl->release();
        if (strand) {
            run_on(strand, [] {});
            strand.release();
        }
    }
    service_t(const service_t&) = delete;
    service_t& operator=(const service_t&) = delete;

    static websvc_vtbl_m* t() { return websvc_r::vtbl(); }
    websvc_t* self() const { return handle_.x_self(); }
    ServiceImpl* impl() const { return handle_.x_self()->impl; }
    // The transport's strand, where the reply handlers run.
    strand_r strand() const { return impl()->server()->get_strand(); }
    // A reply handler fed as the transport feeds it: on its strand, one at a
    // time, never beside the end of a reply the strand is still handling.
    void on_strand(const std::function<void()>& job) const { run_on(strand(), job); }
    // `extra`: what the request carried for its reply (AddGroup's group,
    // GetDeviceInfoByIDNew's node).
    void handle(const ServiceImpl::operation_t& op, unsigned int code, const char* text, callback_m* cb = nullptr,
                const ServiceImpl::request_extra_t& extra = {}) const
    {
        on_strand([&] { impl()->on_reply(op, code, text, cb, extra); });
    }
    // The same for the operation of that name the handler reads (the first
    // of the table: a client operation before a management one).
    void handle(ServiceImpl::handler_t fn, const char* op, unsigned int code, const char* text,
                callback_m* cb = nullptr, const ServiceImpl::request_extra_t& extra = {}) const
    {
        for (size_t i = 0; i < ServiceImpl::k_operation_count; ++i)
            if (ServiceImpl::k_operations[i].fn == fn && std::string(ServiceImpl::k_operations[i].op) == op)
                return handle(ServiceImpl::k_operations[i], code, text, cb, extra);
        ADD_FAILURE() << "no operation " << op << " read by that handler";
    }
    bool valid() const { return static_cast<bool>(handle_); }

private:
    websvc_r handle_;
};

// A reply as the service sends it: a blank line, then the envelope.
inline std::string reply(const std::string& op, const std::string& result_inner)
{
    return "\r\n" + peers::SoapServiceSim::envelope(op, result_inner, websvc::k_service_ns);
}

// The peer answers the next request of `op` with this result (inner XML).
inline void push_result(peers::SoapServiceSim& sim, const std::string& op, const std::string& inner)
{
    peers::SoapServiceSim::Script script;
    script.kind = peers::SoapServiceSim::Kind::envelope;
    script.op = op;
    script.text = inner;
    sim.push(script);
}

// Login of the demo user through AuthenticateV2; true once answered (0, true).
inline bool login(service_t& s)
{
    answers_t<int, bool> a;
    service_t::t()->authenticate(s.self(), "demo", "demo123", a.callback());
    return a.wait() && std::get<0>(a.first()) == 0 && std::get<1>(a.first());
}

inline std::string param(const peers::SoapServiceSim::Request& r, const std::string& name)
{
    for (const auto& p : r.params)
        if (p.first == name)
            return p.second;
    return "<absent>";
}

inline std::vector<std::string> names(const peers::SoapServiceSim::Request& r)
{
    std::vector<std::string> out;
    for (const auto& p : r.params)
        out.push_back(p.first);
    return out;
}

} // namespace ws_test
