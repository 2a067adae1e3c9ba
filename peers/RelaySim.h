#pragma once
// A simulated relay server on 127.0.0.1 (OS-chosen port). Every connection
// starts with the device authentication (12-byte header, command 1549),
// which the relay answers as scripted: accept (with a body or an empty
// one), refuse, redirect to one or two targets, answer nothing, or close.
// An accepted connection is then carried, byte for byte, to a camera.
// Scripts are taken one per connection in order; the default applies when
// none is queued. One thread accepts, one thread serves each connection.

#include "peers/CameraSim.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class RelaySim {
public:
    enum class Action {
        accept,       // header param 0 and the body (may be empty: length 0)
        refuse,       // header param 1, no body
        redirect,     // a body with a "redirect" element
        stall,        // reads the request and answers nothing
        close,        // closes right after reading the request
        raw,          // writes the bytes as they are
    };
    struct Script {
        Action action = Action::accept;
        std::string body;   // accept: the reply body; raw: the bytes
        uint32_t param = 1; // refuse
        int delay_ms = 0;   // waits this long before answering
        // When set, the answer waits until it holds (at most 20 s).
        std::function<bool()> gate;
    };

    static Script accept(std::string body = std::string());
    static Script acceptVersion(int version); // a body with "Ver" 1.0 or 2.0
    static Script refuse(uint32_t param = 1);
    static Script stall();
    static Script close();
    static Script raw(std::string bytes);
    // A redirect element with the elements that are given.
    static Script redirect(std::optional<std::string> addr, std::optional<uint16_t> port,
                           std::optional<std::string> addr_local = std::nullopt,
                           std::optional<uint16_t> port_local = std::nullopt);

    RelaySim();
    ~RelaySim();
    RelaySim(const RelaySim&) = delete;
    RelaySim& operator=(const RelaySim&) = delete;

    bool start();
    void stop();
    uint16_t port() const { return port_; }

    void setDefault(Script s);
    void push(Script s);
    // Accepted connections are carried to the camera at 127.0.0.1:port (0: none).
    void setCamera(uint16_t port);
    // Connections whose authentication names this serial number are carried
    // to the camera at 127.0.0.1:port instead; once any is set, a serial
    // number that names none of them is refused.
    void setCamera(const std::string& sn, uint16_t port);
    // When set, a request whose digest or time stamp does not match is refused.
    void requireCredentials(const CameraSim::AuthConfig& config);

    size_t connectionsAccepted() const;
    // Connections the client closed while the relay held them (accepted
    // without a camera, or stalled).
    size_t closedByClient() const;
    bool waitClosedByClient(size_t n, int timeout_ms = 10000) const;
    std::vector<CameraSim::AuthRequest> requests() const;
    bool waitRequests(size_t n, int timeout_ms = 10000) const;
    bool waitConnections(size_t n, int timeout_ms = 10000) const;

private:
    void acceptLoop();
    void serve(int fd, int id);
    void carry(int client, int camera);
    Script nextScript();
    void holdUntilClosed(int fd);

    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> running_{false};
    std::thread acceptor_;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::map<int, std::thread> workers_; // by connection id
    std::vector<int> finished_;           // workers that returned, not joined yet
    std::vector<int> fds_; // open connection descriptors (closed by stop)
    std::deque<Script> scripts_;
    Script default_;
    uint16_t camera_port_ = 0;
    std::map<std::string, uint16_t> cameras_by_sn_;
    bool check_ = false;
    CameraSim::AuthConfig credentials_;
    std::vector<CameraSim::AuthRequest> requests_;
    size_t accepted_ = 0;
    size_t client_closed_ = 0;
};

} // namespace peers
