#pragma once
// Helpers of the NAT suites: the lines the traversal layer logs, and the
// process-wide port mapping kept off (no SSDP from tests).

#include "nat2/nat2_t.h"
#include "nat2/pj2/pjlib.h"

#include <mutex>
#include <string>
#include <vector>

namespace nat_test {

// Collects log lines while it lives.
class log_capture_t {
public:
    log_capture_t()
    {
        std::lock_guard<std::mutex> g(lock());
        lines().clear();
        pj_log_set_log_func(&collect);
    }
    ~log_capture_t() { pj_log_set_log_func(nullptr); }

    bool has(const std::string& text) const
    {
        std::lock_guard<std::mutex> g(lock());
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    size_t count(const std::string& text) const
    {
        std::lock_guard<std::mutex> g(lock());
        size_t n = 0;
        for (const auto& l : lines())
            n += l.find(text) != std::string::npos;
        return n;
    }
    size_t size() const
    {
        std::lock_guard<std::mutex> g(lock());
        return lines().size();
    }
    std::string all() const
    {
        std::lock_guard<std::mutex> g(lock());
        std::string out;
        for (const auto& l : lines())
            out += l;
        return out;
    }

private:
    static void collect(int, const char* data, int len)
    {
        std::lock_guard<std::mutex> g(lock());
        lines().emplace_back(data, static_cast<size_t>(len));
    }
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> l;
        return l;
    }
};

// The first traversal object of a test process makes the process-wide
// client; its port mapping stays off so no test sends SSDP discovery.
inline void no_process_upnp()
{
    upnp_config c;
    upnp_config_defaults(&c);
    c.enabled = 0;
    nat2_t::set_upnp_config(c);
}

} // namespace nat_test
