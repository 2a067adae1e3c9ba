#pragma once
// A simulated NAT server on 127.0.0.1, listening on two ports P and P+2
// (OS-chosen), speaking the 384-byte traversal records: it answers PREDICT
// with the address it saw and both clocks, takes NOTIFY-CONTROLLED, and
// pairs the asking (app-side) client with a camera-side endpoint registered
// under the same serial number by sending CTRLLED-INFO with the camera's
// endpoint and a start time. The camera-side endpoint takes the race's
// connection on its own loopback port, or connects from it towards the app,
// and carries the bytes to a camera. REPORT records
// are collected. Misbehaviour on demand: refusal 0x8107, silence, close, a
// flood of answers to a client whose records are no longer read, and a
// stream of records that lasts until the client closes.
// One thread accepts on each port, one serves each connection.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class NatServerSim {
public:
    enum class Mode {
        pair,    // PREDICT answered; NOTIFY-CONTROLLED paired (0x8107 for an unknown serial number)
        refuse,  // PREDICT answered; NOTIFY-CONTROLLED answered with 0x8107
        silent,  // reads everything, answers nothing
        close,   // closes a connection at its first record
        flood,   // PREDICT on the flooded connection answered with many copies, then 0x8107, and
                 // nothing read there again; elsewhere as refuse
        stream,  // the first PREDICT on P answered with the streamed record over and over, as fast
                 // as the client takes them, until it closes; nothing read there again
    };
    // What mode stream sends.
    enum class Stream {
        foreign,  // PREDICT answers for another serial number
        pingpong, // PING-PONG answers for the client's serial number
    };

    // What the server was told by a client's NOTIFY-CONTROLLED.
    struct Endpoint {
        std::string ip;
        uint16_t port = 0; // host order
    };
    struct Notify {
        std::string sn;
        Endpoint local, predict, relayserv, relay, upnp;
        int16_t predict_delta = 0;
        uint32_t one = 0, policy = 0, time_path = 0;
        int attr_count = 0;
    };
    struct Report {
        std::string sn, text_a, text_b;
        uint32_t status = 0, one = 0, elapsed_ms = 0;
        int32_t own_delta = 0, peer_delta = 0;
    };
    // A record the server sent on a control connection (0: on P, 1: on P+2).
    struct Sent {
        int port_index = 0;
        std::string bytes;
    };
    struct Predict {
        int port_index = 0;    // 0: P, 1: P+2
        uint16_t from_port = 0; // the client's port as seen
        std::string sn;
    };

    NatServerSim();
    ~NatServerSim();
    NatServerSim(const NatServerSim&) = delete;
    NatServerSim& operator=(const NatServerSim&) = delete;

    bool start();
    void stop();
    uint16_t port() const { return port_; } // P; P+2 is the second

    void setMode(Mode mode);
    // Mode flood: the connection whose PREDICT is answered copies times (0: on
    // P, 1: on P+2).
    void setFlood(int port_index, size_t copies);
    // Copies of the answer the flood wrote, or records the stream wrote.
    size_t flooded() const;
    void setStream(Stream what);
    // True once a stream has ended because its client closed.
    bool streamCut() const;
    // The start time sent in CTRLLED-INFO: the server's clock plus this.
    void setStartDelay(int ms);
    // A camera-side endpoint for sn whose connection is carried to
    // 127.0.0.1:camera_port; delta is the predict_delta it announces. A
    // passive endpoint listens on its port for the race's connects; an
    // active one does not listen but connects from its port to the app's
    // predicted address at the start time.
    bool addCamera(const std::string& sn, uint16_t camera_port, int16_t delta = 0, bool active = false);
    uint16_t cameraPort(const std::string& sn) const;

    std::vector<Predict> predicts() const;
    std::vector<Notify> notifies() const;
    std::vector<Report> reports() const;
    std::vector<Sent> sent() const;
    bool waitReports(size_t n, int timeout_ms = 10000) const;
    bool waitNotifies(size_t n, int timeout_ms = 10000) const;
    // Camera-side connections made by the race (accepted or connected).
    size_t cameraConnections() const;

    // Record helpers shared with tests: the transaction id of sn.
    static std::string tsxId(const std::string& sn);

private:
    struct Camera;
    void acceptLoop(int listen_fd, int index);
    void serve(int fd, int index);
    bool handle(int fd, int index, const std::string& record);
    bool reply(int fd, int index, const std::string& record);
    bool flood(int fd, int index, const std::string& answer, const std::string& sn, size_t copies);
    bool stream(int fd, const std::string& sn);
    void cameraLoop(Camera* cam);
    void cameraConnect(Camera* cam, Endpoint app, int64_t start_ms);
    void carry(Camera* cam, int fd);
    void notifyChanged();

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    int listen_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    Mode mode_ = Mode::pair;
    int start_delay_ms_ = 200;
    int flood_index_ = 1;
    size_t flood_copies_ = 0;
    size_t flooded_ = 0;
    Stream stream_ = Stream::foreign;
    bool stream_cut_ = false;
    std::vector<std::thread> threads_;
    std::vector<int> conns_;
    std::map<std::string, std::unique_ptr<Camera>> cameras_;
    std::vector<Predict> predicts_;
    std::vector<Notify> notifies_;
    std::vector<Report> reports_;
    std::vector<Sent> sent_;
    size_t camera_connections_ = 0;
};

} // namespace peers
