#pragma once
// A simulated camera on 127.0.0.1 (OS-chosen port) speaking the device wire
// framing of version 1 (12-byte header) or 2 (16-byte header with serial).
// It answers requests from a table, can write its replies in pieces, opens
// exchanges of its own, and misbehaves on demand. One thread serves every
// connection; calls from other threads are queued to it.
//
// Later features (authentication, heartbeat, media, talk) hang off the same
// request table and the send operations.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/MediaClips.h"

namespace peers {

class CameraSim {
public:
    struct Message {
        uint32_t command = 0;
        uint32_t body_length = 0; // on send: -1 as uint32 max means "from the body"
        uint32_t param = 0;
        uint32_t serial = 0;
        std::string body;
        int connection = -1; // on receive: which connection it came from
    };

    // One answer to a request; the serial is the request's (version 2).
    struct Reply {
        uint32_t command = 0;
        uint32_t param = 0;
        std::string body;
    };

    enum class Fault {
        none,
        stall,            // reads nothing more and answers nothing (connection stays open)
        reset_mid_header, // writes 5 bytes of a header, then resets the connection
        reset_mid_body,   // writes a header announcing 100 bytes and 10 of them, then resets
        bad_header,       // writes a header with bits 24-30 of the command set
        huge_body,        // announces a 16 MiB body and sends nothing more
        close,            // closes the connection cleanly
    };

    // The device authentication (command 1549, always with a 12-byte header)
    // as the first message of every connection, when required.
    enum class AuthAnswer {
        accept_v1,    // "Ver" 1.0
        accept_v2,    // "Ver" 2.0
        accept_empty, // header of length 0
        accept_no_ver, // an XML body without "Ver"
        refuse,       // param 1
        empty_text,   // a body whose first byte is zero
        not_xml,      // a body that is not XML
        never,        // reads on, answers nothing
    };
    struct AuthConfig {
        // The credential the camera accepts: dev_password when set, else
        // user followed by password.
        std::string user;
        std::string password;
        std::string dev_password;
        AuthAnswer answer = AuthAnswer::accept_v1;
        int max_skew_s = 600; // time stamp against the camera's local time
    };
    // One authentication request as the camera read it.
    struct AuthRequest {
        int connection = -1;
        std::string body;
        std::string time, digest, sn, ver, type, user_name, web_url;
        bool valid = false; // digest and time stamp matched
    };

    // A handler answers a request itself (instead of the table).
    using Handler = std::function<std::vector<Reply>(const Message& request)>;

    static constexpr uint32_t k_body_from_text = 0xffffffffu;

    explicit CameraSim(int version = 1);
    ~CameraSim();
    CameraSim(const CameraSim&) = delete;
    CameraSim& operator=(const CameraSim&) = delete;

    bool start();
    void stop();
    uint16_t port() const { return port_; }
    int version() const { return version_; }
    int headerSize() const { return version_ == 2 ? 16 : 12; }

    // Answers a request whose low 16 bits are code.
    void answer(uint32_t code, std::vector<Reply> replies);
    void handle(uint32_t code, Handler handler);
    // Every request without a table entry is echoed: reply command =
    // request | 0x80000000, same body, same serial.
    void setEcho(bool on);
    // Replies are written in pieces of n bytes, a short pause between them
    // (0: one write).
    void setPieceSize(size_t n);
    // The next request received on any connection meets this fault instead
    // of its answer.
    void faultOnNextRequest(Fault f);
    // Applies a fault to a connection now.
    void fault(int connection, Fault f);
    // Every new connection must authenticate first (see AuthConfig).
    void requireAuth(const AuthConfig& config);
    std::vector<AuthRequest> authRequests() const;
    bool waitAuthRequests(size_t n, int timeout_ms = 10000) const;

    // Reads an authentication body (XML) and checks its digest and time
    // stamp against the credential; shared with the relay peer.
    static AuthRequest readAuth(const std::string& body, const AuthConfig& config);
    // The reply to an accepted or refused request (12-byte header and body).
    static std::string authReply(AuthAnswer answer);

    // Keeps what arrives (messages and raw bytes); off for benchmarks.
    void setRecording(bool on);

    // Sends a message to a connection (a device-opened exchange, a frame).
    void send(int connection, const Message& m);
    void sendRaw(int connection, std::string bytes);

    std::vector<Message> received() const;
    size_t receivedCount() const;
    bool waitReceived(size_t n, int timeout_ms = 10000) const;
    bool waitConnections(size_t n, int timeout_ms = 10000) const; // accepted so far
    bool waitClosedByClient(int connection, int timeout_ms = 10000) const;
    size_t connectionsAccepted() const;
    std::string rawReceived(int connection) const;
    uint64_t bytesReceived() const { return bytes_in_.load(); }

    // ---- a whole camera ----
    // Answers the device commands: heartbeat 0xa01, live video 0x101 (reply,
    // then 0x102 frames of the real H.264 clip at its frame rate until 0x103),
    // I-frame 0x104, live audio 0x201 (Speex 0x202 frames of a tone until
    // 0x203), talk 0x301/0x303 (0x302 frames are kept), the description
    // 0x502 and remote record 0x900/0x901.
    struct DeviceConfig {
        bool answer_heartbeat = true; // false: heartbeats meet silence
        uint32_t heartbeat_param = 0;
        int channels = 2;
        std::string total_channel;    // text of "TotalChannel"; empty: channels
        std::string dev_name = "ZQ camera";
        std::string dev_type = "IPC";
        std::string sn = "ZQ0001";
        bool answer_video = true;     // false: 0x101 is never answered
        uint32_t video_param = 0;     // non-zero: the open is refused with it
        bool video_reply_body = true; // false: accepted without the format
        uint32_t audio_param = 0;
        uint32_t talk_param = 0;
        uint32_t record_param = 0;
        int frame_interval_ms = 40;   // video (the clip is 25 fps)
        int audio_interval_ms = 20;   // one Speex frame per 20 ms
        int max_frames = -1;          // per stream; -1: the clip loops
        bool paced_by_test = false;   // frames go only when sendNextFrames says
        int hd720_channel = -1;       // this channel sends the 1280 x 720 clip (-1: none)
        // The type every video frame's header gives (0, 1 or 2, as cameras
        // that do not tell key frames apart send); -1: 1 for the clip's
        // key frames, 2 for the others.
        int video_frame_type = -1;
        // Where a decoder can start in the clips the camera sends.
        MediaClips::Starts clip_starts = MediaClips::Starts::idr;
        // The answer to a live video open of this channel waits until
        // releaseVideoOpens (-1: none waits).
        int hold_video_open_channel = -1;
        // The body length of video frame `index` (0, 1, ... of its stream) on
        // `channel`: the frame is padded with zeros up to it, which an Annex B
        // stream reads past (unset, or shorter than the frame: as it is).
        std::function<size_t(int channel, size_t index)> video_body_bytes;
    };
    // The clip a video stream of the channel sends.
    static const MediaClips::VideoClip& clipOf(const DeviceConfig& config, int channel);
    void playDevice(const DeviceConfig& config);
    DeviceConfig deviceConfig() const;
    // With paced_by_test: sends the next frame of every live stream of this
    // kind (1 video, 4 audio) now; the number of frames sent.
    size_t sendNextFrames(int kind = 1);
    // Answers the video opens held back (hold_video_open_channel) now, and
    // those that come later at once.
    void releaseVideoOpens();
    // Live streams being sent now (of one kind: 1 video, 4 audio; 0 every
    // kind), and frames sent so far.
    size_t activeStreams(int kind = 0) const;
    size_t framesSent() const;
    // Received messages whose low 16 bits are code.
    std::vector<Message> receivedWith(uint32_t code) const;
    bool waitReceivedCode(uint32_t code, size_t n, int timeout_ms = 10000) const;
    // The description body the camera answers 0x502 with.
    static std::string deviceDescription(const DeviceConfig& config);

    // Wire form of a message for this camera's version.
    std::string frame(const Message& m) const;
    static std::string frame(int version, const Message& m);

private:
    struct Conn;

    void run();
    void post(std::function<void()> job);
    void onReadable(Conn& c);
    void onMessage(Conn& c, Message m);
    void onAuth(Conn& c, Message m);
    void writeAll(Conn& c, const std::string& bytes, bool in_pieces);
    void writeAll(Conn& c, const char* data, size_t size, bool in_pieces);
    void echoInPlace(Conn& c);
    void applyFault(Conn& c, Fault f);
    void resetConn(Conn& c);
    void markClosed(Conn& c);
    void closeConn(Conn& c);
    Conn* find(int connection);

    const int version_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> bytes_in_{0};

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<std::function<void()>> jobs_;
    std::map<uint32_t, std::vector<Reply>> table_;
    std::map<uint32_t, Handler> handlers_;
    bool echo_ = false;
    bool auth_required_ = false;
    AuthConfig auth_;
    std::vector<AuthRequest> auth_requests_;
    size_t piece_ = 0;
    Fault next_fault_ = Fault::none;
    bool recording_ = true;
    std::vector<Message> received_;
    std::map<int, std::string> raw_;
    std::vector<bool> client_closed_;
    size_t accepted_ = 0;

    std::vector<std::unique_ptr<Conn>> conns_; // loop thread only
    std::vector<char> read_area_;              // loop thread only

    struct Stream;
    std::vector<Reply> deviceAnswer(const Message& m);
    std::vector<Reply> videoOpenAnswer(const Message& m, const DeviceConfig& d);
    std::vector<Message> held_opens_; // under lock_
    void startStream(const Message& request, int kind, int channel, int stream_type);
    void stopStreams(int connection, int kind, uint32_t serial);
    void streamLoop();
    // The wire form of the stream's next frame; moves it on (lock_ held).
    std::string nextFrame(Stream& st);
    DeviceConfig device_;
    std::vector<std::shared_ptr<Stream>> streams_;
    std::thread streamer_;
    std::atomic<bool> streaming_{false};
    std::atomic<size_t> frames_sent_{0};
};

} // namespace peers
