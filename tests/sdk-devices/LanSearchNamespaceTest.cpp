// The search module on a network of the test's own. Each test runs in a
// freshly exec'd child process that unshares its network namespace before
// the library starts its I/O threads (a thread keeps the namespace it was
// made in), so the engine finds address, mask and gateway by itself and
// uses the fixed search ports; the responders live in a second namespace
// behind a veth pair. Every 192.168 address exists only in these
// namespaces, which end with the child.
//
// Where namespaces cannot be made the tests are skipped, unless
// ZQ_REQUIRE_NETNS is set (CI runs as root), and then they fail.

#include "LanSearchSupport.h"

#include "peers/LanResponderSim.h"
#include "sdk_init.h"
#include "utility/device_search_impl.h"
#include "utility/device_search_r.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using lan_test::results_t;
using lan_test::wait_until;
using peers::LanResponderSim;

constexpr const char* k_child_env = "ZQ_LAN_NETNS_CHILD";
constexpr int k_unavailable = 77;

bool in_child()
{
    return std::getenv(k_child_env) != nullptr;
}

struct child_result_t {
    int status = -1; // exit code, or -1 when killed or not started
    std::string output;
};

// Runs this test program again as a child with only the named test, and
// collects what it prints (at most 120 s).
child_result_t run_child(const std::string& test)
{
    child_result_t out;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    std::string filter = "--gtest_filter=" + test;
    std::string exe = "/proc/self/exe";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    std::vector<std::string> env_texts;
    for (char** e = environ; *e; ++e)
        env_texts.emplace_back(*e);
    env_texts.push_back(std::string(k_child_env) + "=1");
    std::vector<char*> envp;
    for (auto& t : env_texts)
        envp.push_back(t.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        out.output = std::string("posix_spawn: ") + std::strerror(rc);
        return out;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char buffer[4096];
    bool killed = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        ssize_t n = ::read(pipe_fds[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        out.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!killed && WIFEXITED(status))
        out.status = WEXITSTATUS(status);
    else if (killed)
        out.output += "\n(child killed after 120 s)";
    return out;
}

// Parent side: runs the test in a child and judges its end.
#define LAN_RUN_IN_CHILD()                                                                                     \
    if (!in_child()) {                                                                                         \
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();                           \
        child_result_t r = run_child(std::string(info->test_suite_name()) + "." + info->name());             \
        if (r.status == k_unavailable) {                                                                       \
            if (std::getenv("ZQ_REQUIRE_NETNS"))                                                               \
                FAIL() << "a private network namespace is required here:\n" << r.output;                    \
            GTEST_SKIP() << "needs a private network namespace:\n" << r.output;                               \
        }                                                                                                      \
        EXPECT_EQ(r.status, 0) << r.output;                                                                   \
        return;                                                                                                \
    }

// Child side: ends the child as "unavailable" with a reason.
[[noreturn]] void unavailable(const std::string& why)
{
    std::printf("%s\n", why.c_str());
    std::fflush(stdout);
    std::_Exit(k_unavailable);
}

bool sh(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

void unshare_network()
{
    if (::unshare(CLONE_NEWNET) != 0)
        unavailable(std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno));
    if (!sh("ip link set lo up"))
        unavailable("cannot bring up the namespace's loopback (is iproute2 installed?)");
}

// Whether a port of a local address can be bound without address reuse,
// i.e. no socket holds it any more.
bool port_free(const char* address, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(fd);
    return ok;
}

// A thread in a second namespace that holds the devices.
class device_network_t {
public:
    explicit device_network_t(std::vector<LanResponderSim::Options> devices) : options_(std::move(devices)) {}
    ~device_network_t() { stop(); }

    // Makes the namespace, moves the veth end into it, configures it with
    // the commands and starts the devices there.
    bool start(const std::string& veth_end, const std::string& commands, std::string* why)
    {
        thread_ = std::thread([this, commands] { run(commands); });
        std::unique_lock<std::mutex> g(lock_);
        changed_.wait(g, [this] { return tid_ != 0 || failed_; });
        if (failed_) {
            *why = why_;
            return false;
        }
        moved_ = sh("ip link set " + veth_end + " netns " + std::to_string(tid_));
        changed_.notify_all();
        changed_.wait(g, [this] { return ready_ || failed_; });
        *why = why_;
        return ready_;
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
    }
    LanResponderSim& device(size_t i) { return *devices_[i]; }

private:
    void run(const std::string& commands)
    {
        std::unique_lock<std::mutex> g(lock_);
        if (::unshare(CLONE_NEWNET) != 0) {
            fail(std::string("unshare: ") + std::strerror(errno));
            return;
        }
        tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
        changed_.notify_all();
        changed_.wait(g, [this] { return moved_ || stop_; });
        if (!moved_ || !sh(commands)) {
            fail("cannot configure the devices' namespace");
            return;
        }
        for (const auto& o : options_) {
            devices_.push_back(std::make_unique<LanResponderSim>(o));
            if (!devices_.back()->start()) {
                fail("a device cannot open its ports");
                return;
            }
        }
        ready_ = true;
        changed_.notify_all();
        changed_.wait(g, [this] { return stop_; });
        g.unlock();
        for (auto& d : devices_)
            d->stop();
    }
    void fail(const std::string& why)
    {
        why_ = why;
        failed_ = true;
        changed_.notify_all();
    }

    std::vector<LanResponderSim::Options> options_;
    std::vector<std::unique_ptr<LanResponderSim>> devices_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    pid_t tid_ = 0;
    bool moved_ = false, ready_ = false, failed_ = false, stop_ = false;
    std::string why_;
};

LanResponderSim::Options device_at(const char* address, const char* sn)
{
    LanResponderSim::Options o;
    o.address = address;
    o.mask = "255.255.255.0";
    o.gateway = "192.168.77.1";
    o.broadcast_listen = "0.0.0.0";
    o.SN = sn;
    o.DevName = std::string("Camera ") + sn;
    return o;
}

// Requests on a transport whose text holds every one of the needles.
size_t count_of(LanResponderSim& d, char transport, std::initializer_list<const char*> needles)
{
    size_t n = 0;
    for (const auto& r : d.requests()) {
        bool all = r.transport == transport;
        for (const char* needle : needles)
            all = all && r.text.find(needle) != std::string::npos;
        n += all ? 1 : 0;
    }
    return n;
}

TEST(LanSearchNamespaceTest, TwoDevicesFoundOnBothTransportsOneResetOneConfigured)
{
    LAN_RUN_IN_CHILD();
    unshare_network();
    if (!sh("ip link add lsa type veth peer name lsb && ip addr add 192.168.77.2/24 dev lsa && "
            "ip link set lsa up && ip route add default via 192.168.77.1 dev lsa"))
        unavailable("cannot make the veth pair");
    device_network_t devices({device_at("192.168.77.3", "SN-A"), device_at("192.168.77.4", "SN-B")});
    std::string why;
    if (!devices.start("lsb",
                       "ip link set lo up && ip addr add 192.168.77.3/24 dev lsb && "
                       "ip addr add 192.168.77.4/24 dev lsb && ip link set lsb up && "
                       "ip route add default via 192.168.77.1 dev lsb",
                       &why))
        unavailable(why);

    // Only now: the library's I/O threads are born in this namespace.
    sdk_init();
    device_search_r search;
    ASSERT_TRUE(search.x_new_instance());
    LanResponderSim& a = devices.device(0);
    LanResponderSim& b = devices.device(1);

    auto found_both = [&](results_t& results) {
        return wait_until([&] {
            if (results.has_sn("SN-A") && results.has_sn("SN-B"))
                return true;
            search->search(); // a datagram may be lost while the link comes up
            return wait_until([&] { return results.has_sn("SN-A") && results.has_sn("SN-B"); }, 200);
        }, 20000);
    };

    // Each transport alone, then both (which stays for what follows).
    results_t per_mode[3];
    for (uint32_t mode : {1u, 2u, 0u}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(wait_until([] { return port_free("192.168.77.2", 21000); })); // the last run's socket is gone
        results_t& results = per_mode[mode];
        _DEVICE_SEARCH_PARAM_INL p{mode, nullptr, nullptr, nullptr, 0, results.cb};
        ASSERT_EQ(search->init(p), 0);
        const _LOCAL_NET_INFO& net = search.x_self()->x_engine()->local_net();
        EXPECT_STREQ(net.ip, "192.168.77.2");
        EXPECT_STREQ(net.mask, "255.255.255.0");
        EXPECT_STREQ(net.gateway, "192.168.77.1");
        EXPECT_EQ(search.x_self()->x_engine()->server_count(), mode == 0 ? 2u : 1u);
        ASSERT_EQ(search->search(), 0);
        ASSERT_TRUE(found_both(results));
        for (const auto& r : results.all()) {
            std::string sn = r.SN;
            std::string expected = sn == "SN-A" ? "192.168.77.3" : "192.168.77.4";
            EXPECT_EQ(std::string(r.sender), expected);
            EXPECT_EQ(std::string(r.host), expected);
            EXPECT_EQ(int(r.port), 8080);
        }
        // The multicast search carries the network the engine found.
        for (LanResponderSim* d : {&a, &b}) {
            if (mode != 2) {
                EXPECT_GE(count_of(*d, 'b', {"<Order>DevConfig</Order>"}), 1u);
            }
            if (mode != 1) {
                EXPECT_GE(count_of(*d, 'm', {"<IP>192.168.77.2</IP>", "<MASK>255.255.255.0</MASK>",
                                            "<GATEWAY>192.168.77.1</GATEWAY>"}),
                          1u);
            }
        }
        if (mode != 0) {
            ASSERT_EQ(search->uninit(), 0);
        }
    }

    // Both transports: device A's address is reset, device B gets a lot.
    ASSERT_EQ(search->reset_ip({"SN-A", "192.168.77.3", "192.168.77.5", "255.255.255.0", "192.168.77.1"}), 0);
    ASSERT_TRUE(wait_until([&] { return count_of(a, 'b', {"<SETIP>"}) == 1 && count_of(a, 'm', {"<SETIP>"}) >= 1; }));
    EXPECT_EQ(a.address(), "192.168.77.5");
    // B heard it too (its own socket may take a moment), and it was not for B.
    EXPECT_TRUE(wait_until([&] { return count_of(b, 'b', {"<SETIP>"}) == 1; }));
    EXPECT_EQ(b.address(), "192.168.77.4");

    _CONFIG_SN_LOT_UPDATE_INFO c{};
    c.IP = "192.168.77.4";
    c.Mac = "00:11:22:33:44:55";
    c.WifiMac = "00:11:22:33:44:56";
    c.ConfigType = 1;
    c.Lot = "LOT-77";
    ASSERT_EQ(search->config_info(c), 0);
    ASSERT_TRUE(wait_until([&] { return b.lot() == "LOT-77"; })) << [&] {
        std::string seen;
        for (const auto& r : b.requests())
            seen += std::string(1, r.transport) + " " + r.order + (r.key_ok ? " key" : "") + "\n" + r.text + "\n";
        return seen;
    }();
    for (const auto& r : b.requests()) {
        if (r.order == "SetConfig") {
            EXPECT_TRUE(r.key_ok);
        }
    }
    EXPECT_EQ(a.lot(), "LOT-1");
    EXPECT_EQ(search->uninit(), 0);
    search.release();
    devices.stop();
}

TEST(LanSearchNamespaceTest, GatewayOutsideThePrivateBlockIsNoNetwork)
{
    LAN_RUN_IN_CHILD();
    unshare_network();
    if (!sh("ip link add lsa type veth peer name lsb && ip addr add 10.77.0.2/24 dev lsa && "
            "ip link set lsa up && ip link set lsb up && ip route add default via 10.77.0.1 dev lsa"))
        unavailable("cannot make the veth pair");
    // A listener in the same namespace: nothing may reach it.
    LanResponderSim::Options o;
    o.address = "10.77.0.2";
    o.broadcast_listen = "0.0.0.0";
    LanResponderSim listener(o);
    ASSERT_TRUE(listener.start());

    sdk_init();
    device_search_r search;
    ASSERT_TRUE(search.x_new_instance());
    results_t results;
    _DEVICE_SEARCH_PARAM_INL p{0, "192.168.1.2", "255.255.255.0", "192.168.1.1", 0, results.cb};
    // The given addresses are not used unless the configuration says so.
    EXPECT_EQ(search->init(p), DEVICE_SEARCH_E_NO_NETWORK);
    EXPECT_EQ(search->search(), 0);
    EXPECT_EQ(search->reset_ip({"SN", "a", "b", "c", "d"}), 0);
    _CONFIG_SN_LOT_UPDATE_INFO c{};
    c.IP = "10.77.0.2";
    EXPECT_EQ(search->config_info(c), 0);
    EXPECT_EQ(search->init(p), 1); // closing until uninit
    EXPECT_EQ(search->uninit(), 0);
    EXPECT_EQ(search->init(p), DEVICE_SEARCH_E_NO_NETWORK);
    EXPECT_EQ(search->uninit(), 0);

    // Once the default route goes through 192.168.78.1, init finds the
    // interface's address in that subnet.
    ASSERT_TRUE(sh("ip addr add 192.168.78.2/24 dev lsa && ip route replace default via 192.168.78.1 dev lsa"));
    ASSERT_EQ(search->init(p), 0);
    const _LOCAL_NET_INFO& net = search.x_self()->x_engine()->local_net();
    EXPECT_STREQ(net.ip, "192.168.78.2");
    EXPECT_STREQ(net.mask, "255.255.255.0");
    EXPECT_STREQ(net.gateway, "192.168.78.1");
    EXPECT_EQ(search->uninit(), 0);
    search.release();

    // Nothing was sent while the network was unusable.
    EXPECT_EQ(listener.requests().size(), 0u);
    listener.stop();
}

} // namespace
