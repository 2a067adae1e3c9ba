#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace os {

// The push-notification service client. Registration and the device token
// are recorded; the six notifications go through the default notification
// centre on the run loop; tags and alias are answered with a result code on
// the run loop (0 = set, 6002 = time-out). Tests choose the codes.
//
// Custom messages come from the push server over a TCP connection that
// setupWithOption opens when a server address is set (setServerAddress, or
// $ZQ_PUSH_SERVER as HOST:PORT). The wire is lines of UTF-8 text:
//   app -> server   "HELLO <registration id>"      once, after connecting
//                   "PING"                         every pingInterval seconds
//                                                  (the server closes a
//                                                  connection silent longer)
//   server -> app   one JSON object per line: the message's userInfo
//                   {"title", "content", "extras": {"fireno", "whereflag", "time"}}
// A line that is not a JSON object, or a message longer than
// kMaxMessageBytes, is refused (a log line when refusing starts, and one
// counting the lines refused when a message is taken again or the
// connection ends); a line longer than kMaxLineBytes ends the connection.
// Nothing else read is dropped: while kMaxQueuedMessages messages, or
// kMaxQueuedBytes of them, wait for the run loop, the connection stops
// reading until the app has taken half of them, so the server is held back
// by the socket's own buffers. The app may also hold the connection back
// (holdBack) while it can keep no more: the reader then takes nothing more
// until it is let go. finish() ends the connection as the app ends: the
// messages posted and not yet handled, and the lines the socket holds
// already, are handed back. A lost connection is reported as
// disconnected and tried again every reconnectInterval seconds. A server
// that vanishes without closing (a NAT mapping expired, a route dropped)
// is noticed by TCP keep-alive: the connection is dead after
// KeepAlive::idleSeconds of silence and count unanswered probes
// intervalSeconds apart (a minute by default), and is made again.
class PushClient {
public:
    // Notification names.
    static constexpr const char* kNetworkDidSetupNotification = "PushNetworkDidSetupNotification";
    static constexpr const char* kNetworkDidCloseNotification = "PushNetworkDidCloseNotification";
    static constexpr const char* kNetworkDidRegisterNotification = "PushNetworkDidRegisterNotification";
    static constexpr const char* kNetworkDidLoginNotification = "PushNetworkDidLoginNotification";
    static constexpr const char* kNetworkDidReceiveMessageNotification = "PushNetworkDidReceiveMessageNotification";
    static constexpr const char* kServiceErrorNotification = "PushServiceErrorNotification";

    // Remote notification types (a mask).
    enum : unsigned { TypeBadge = 1, TypeSound = 2, TypeAlert = 4 };
    // Result codes of tags and alias.
    static constexpr int kResultOk = 0;
    static constexpr int kResultTimeout = 6002;
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;
    // A phone's push service takes a few KB of payload.
    static constexpr std::size_t kMaxMessageBytes = 4 * 1024;
    static constexpr std::size_t kMaxQueuedMessages = 64;
    static constexpr std::size_t kMaxQueuedBytes = 64 * 1024;
    static constexpr const char* kServerEnvironment = "ZQ_PUSH_SERVER";
    // The app says PING this often (the demo server's time-out is 30 s).
    static constexpr double kPingSeconds = 10.0;

    // TCP keep-alive of the push connection (whole seconds, as the system
    // takes them): dead after idleSeconds + intervalSeconds × count.
    struct KeepAlive {
        int idleSeconds = 30;
        int intervalSeconds = 10;
        int count = 3;
    };

    // What the connection has read, and what of it waits for the run loop.
    struct Traffic {
        std::size_t received = 0;  // messages handed to the run loop
        std::size_t refused = 0;   // lines longer than kMaxMessageBytes or not a JSON object
        std::size_t heldBack = 0;  // times the reader stopped reading until the app caught up
        std::size_t queued = 0, queuedBytes = 0;  // posted, not yet handled (bytes as read)
        std::size_t peakQueued = 0, peakQueuedBytes = 0;
    };

    using TagsAliasCallback = std::function<void(int resultCode, const std::vector<std::string>& tags,
                                                 const std::string& alias)>;
    struct TagsAliasCall {
        std::vector<std::string> tags;
        std::string alias;
    };

    static PushClient& shared();

    void registerForRemoteNotificationTypes(unsigned types);
    void unregisterForRemoteNotifications();
    bool isRegisteredForRemoteNotifications() const { return registered_; }
    unsigned registeredTypes() const { return types_; }

    // Connects with the launch options: posts set-up, registered and logged
    // in on the run loop.
    void setupWithOption(const nlohmann::json& launchOptions);
    const nlohmann::json& launchOptions() const { return launchOptions_; }
    bool isSetUp() const { return setUp_; }

    void registerDeviceToken(const std::string& token);
    const std::string& deviceToken() const { return deviceToken_; }
    const std::string& registrationID() const { return registrationID_; }

    // Duplicate tags count once; the callback runs on the run loop.
    void setTags(const std::vector<std::string>& tags, const std::string& alias, TagsAliasCallback callback);
    const std::vector<TagsAliasCall>& tagsAliasCalls() const { return calls_; }
    // Codes for the next answers, in order; afterwards kResultOk.
    void queueTagsAliasResults(std::deque<int> codes) { results_ = std::move(codes); }

    // The push server as HOST:PORT; empty: none (no connection).
    void setServerAddress(std::string hostPort) { serverAddress_ = std::move(hostPort); }
    const std::string& serverAddress() const { return serverAddress_; }
    void setReconnectInterval(double seconds) { reconnectInterval_ = seconds; }
    // For the connections made from the next setupWithOption on.
    void setPingInterval(double seconds) { pingInterval_ = seconds; }
    // For the connections made from the next setupWithOption on.
    void setKeepAlive(KeepAlive keepAlive) { keepAlive_ = keepAlive; }
    const KeepAlive& keepAlive() const { return keepAlive_; }
    // True while the connection to the push server is up.
    bool isConnected() const;
    // Closes the connection to the push server (no reconnect). What was
    // posted still reaches the app; a message the reader holds while it
    // waits for room goes with the connection.
    void disconnect();
    Traffic traffic() const;
    // The app ends: closes the connection (no reconnect) and returns, in
    // order, the messages posted and not yet handled and those whose lines
    // the socket held already; their tasks then hand over nothing.
    std::vector<nlohmann::json> finish();
    // True: the connection reads no more (the server holds what follows)
    // until called with false. Messages already posted still arrive.
    void holdBack(bool hold);
    bool isHeldBack() const;
    // A line from the push server as a message: its userInfo, or nothing for
    // a line longer than kMaxMessageBytes or not a JSON object.
    static std::optional<nlohmann::json> readMessage(const std::string& line);

    // A custom message from the service: posted as the message notification
    // with userInfo {"title", "content", "extras"}.
    void deliverMessage(const std::string& title, const std::string& content, const nlohmann::json& extras);
    // A message's userInfo as the service sent it (keys may be missing).
    void deliverUserInfo(const nlohmann::json& userInfo);

    // The system hands a remote notification to the client; it is kept.
    void handleRemoteNotification(const nlohmann::json& userInfo) { remoteNotifications_.push_back(userInfo); }
    const std::vector<nlohmann::json>& remoteNotifications() const { return remoteNotifications_; }
    // Connection events as the service reports them.
    void closeConnection();
    void reportError(const nlohmann::json& info);

    // Back to the state of a fresh process (tests).
    void reset();

private:
    class Connection;
    struct Backlog;
    bool registered_ = false;
    unsigned types_ = 0;
    bool setUp_ = false;
    nlohmann::json launchOptions_;
    std::string deviceToken_;
    std::string registrationID_;
    std::vector<TagsAliasCall> calls_;
    std::deque<int> results_;
    std::vector<nlohmann::json> remoteNotifications_;
    std::string serverAddress_;
    double reconnectInterval_ = 5.0;
    double pingInterval_ = kPingSeconds;
    KeepAlive keepAlive_;
    std::shared_ptr<Backlog> backlog_;
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace os
