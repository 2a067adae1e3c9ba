#pragma once
// A simulated UPnP Internet gateway on 127.0.0.1 (OS-chosen ports): the
// device description over HTTP, the WANIPConnection SOAP actions
// GetExternalIPAddress, AddPortMapping, GetSpecificPortMappingEntry and
// DeletePortMapping, and an SSDP responder that answers an M-SEARCH sent to
// its loopback UDP port with the description's location. AddPortMapping
// answers from a queue (0 accepts; 718 and other codes are SOAP faults);
// a mapping can be removed behind the client's back.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class UpnpGatewaySim {
public:
    struct Action {
        std::string name;                         // e.g. "AddPortMapping"
        std::map<std::string, std::string> args;  // NewExternalPort → "1234", ...
        int answer = 0;                           // 0 or the UPnP error code sent
    };
    struct Mapping {
        std::string client;
        std::string internal_port;
        std::string protocol;
    };

    UpnpGatewaySim();
    ~UpnpGatewaySim();
    UpnpGatewaySim(const UpnpGatewaySim&) = delete;
    UpnpGatewaySim& operator=(const UpnpGatewaySim&) = delete;

    // The description and control on http_port (0: one the system picks).
    bool start(uint16_t http_port = 0);
    void stop();
    // Also answers M-SEARCH sent to the SSDP group (239.255.255.250, port
    // 1900) on the loopback interface. The group's port is fixed: only for a
    // network namespace of the caller's own. False when it cannot be joined.
    bool joinSsdpGroup();
    // M-SEARCH requests answered through the group.
    int groupSearches() const;
    uint16_t port() const { return port_; }
    uint16_t ssdpPort() const { return ssdp_port_; }
    std::string descriptionUrl() const;

    void setExternalIp(const std::string& ip);
    // The next AddPortMapping answers, in order; accepted once the queue is empty.
    void pushAddAnswer(int code);
    void removeMapping(const std::string& external_port);
    std::map<std::string, Mapping> mappings() const;

    std::vector<Action> actions() const;
    // Waits until pred holds over the actions seen so far.
    bool waitActions(const std::function<bool(const std::vector<Action>&)>& pred, int timeout_ms = 10000) const;

private:
    struct Http;
    void ssdpLoop();

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::unique_ptr<Http> http_;
    std::thread http_thread_;
    std::thread ssdp_thread_;
    int ssdp_fd_ = -1;
    int group_fd_ = -1;
    int group_searches_ = 0;
    bool stopping_ = false;
    uint16_t port_ = 0;
    uint16_t ssdp_port_ = 0;
    std::string external_ip_ = "198.51.100.7";
    std::deque<int> add_answers_;
    std::map<std::string, Mapping> mappings_;
    std::vector<Action> actions_;
};

} // namespace peers
