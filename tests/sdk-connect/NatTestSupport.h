#pragma once
// Helpers of the NAT suites: the lines the traversal layer logs, and the
// process-wide port mapping kept off (no SSDP from tests).

#include "nat2/nat2_t.h"
#include "nat2/pj2/pjlib.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace nat_test {

// Collects log lines while it lives. Written through, each line also costs
// a write to /dev/null, as the library's own logger writes each to stdout.
class log_capture_t {
public:
    explicit log_capture_t(bool written_through = false)
    {
        std::lock_guard<std::mutex> g(lock());
        lines().clear();
        sink() = written_through ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
        pj_log_set_log_func(&collect);
    }
    ~log_capture_t()
    {
        pj_log_set_log_func(nullptr);
        std::lock_guard<std::mutex> g(lock());
        if (sink() >= 0)
            ::close(sink());
        sink() = -1;
    }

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
        if (sink() >= 0)
            (void)!::write(sink(), data, static_cast<size_t>(len));
    }
    static int& sink()
    {
        static int fd = -1;
        return fd;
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
