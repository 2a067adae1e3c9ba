#pragma once
// A simulated video device on the LAN search's UDP ports. It listens for
// broadcast requests on the broadcast port and joins the multicast send
// group; it answers a search with its description to the sender
// (broadcast) or to the listening group (multicast), applies a reset of its
// address when the serial number is its own, and applies "SetConfig" when
// its "Key" (upper-case MD5 of IP, salt and "Time") is right and the "IP" is
// its own. Every request is recorded. Replies can be scripted, one per
// answer in order.
//
// The sockets are made by start() on the calling thread, so they belong to
// that thread's network namespace; one thread serves them.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class LanResponderSim {
public:
    struct Options {
        std::string address = "127.0.0.1";      // own address: replies go out from it
        std::string mask = "255.0.0.0";
        std::string gateway = "127.0.0.1";
        std::string broadcast_listen = "0.0.0.0"; // where broadcast requests are read
        uint16_t broadcast_port = 21000;          // 0: one the system picks
        bool multicast = true;
        std::string send_group = "239.255.43.1";   // requests arrive here
        std::string listen_group = "239.255.43.2"; // replies go there
        uint16_t multicast_send_port = 22000;
        uint16_t multicast_listen_port = 22001;
        // The description.
        std::string DevName = "Camera";
        std::string DevType = "IPC";
        std::string SN = "SN0001";
        uint16_t http_port = 8080;
        std::string Mac = "00:11:22:33:44:55";
        std::string WifiMac = "00:11:22:33:44:56";
        std::string Lot = "LOT-1";
        std::string Ver = "1.0.0";
        std::string ChannelName = "Channel 1";
        std::string DevKey = "KEY0001";
        int IPStatus = 1;
        int VideoChannel = 1;
        int replies_per_request = 1; // answers to one search
    };

    enum class Reply {
        description,      // the full description
        without_url,      // every field but "Url"
        bytes_100,        // a description with "Url" of exactly 100 bytes
        bytes_101,
        bytes_3000,       // "Url" early, "ChannelName" past byte 2048, 3,000 bytes
        closing_first,    // "</DevName>" before "<DevName>"
        url_without_port, // "http://host/cfg"
        one_char_values,  // values shorter than their framing
        raw,              // the script's text as it is
    };
    struct Script {
        Reply reply = Reply::description;
        std::string text; // raw
    };

    struct Request {
        char transport = 0; // 'b' broadcast, 'm' multicast
        std::string sender;
        uint16_t sender_port = 0;
        std::string text;
        std::string order;  // "DevConfig" or "SetConfig"
        bool key_ok = false; // SetConfig: the "Key" matched
        bool applied = false; // a reset or configuration that was for this device
    };

    explicit LanResponderSim(Options options);
    ~LanResponderSim();
    LanResponderSim(const LanResponderSim&) = delete;
    LanResponderSim& operator=(const LanResponderSim&) = delete;

    bool start();
    void stop();
    uint16_t broadcastPort() const { return broadcast_port_; }

    void script(Script s);
    std::vector<Request> requests();
    // The current address and fields (changed by resets and configurations).
    std::string address();
    std::string lot();
    std::string sn();
    std::string devKey();
    std::string updateFile();

    // The reply text of a script for a device with these options.
    static std::string replyText(const Options& o, const Script& s);
    // The "Key" a request for ip at time must carry.
    static std::string expectedKey(const std::string& ip, const std::string& time);

private:
    void serve();
    void handle(char transport, const std::string& text, const std::string& sender, uint16_t port);
    void answer(char transport, const std::string& sender, uint16_t port);
    void sendTo(const std::string& text, const std::string& host, uint16_t port);

    Options o_;
    std::mutex lock_;
    std::deque<Script> scripts_;
    std::vector<Request> requests_;
    std::string update_file_;
    int broadcast_fd_ = -1;
    int multicast_fd_ = -1;
    int reply_fd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t broadcast_port_ = 0;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

}  // namespace peers
