#pragma once
// The video platform's web service on 127.0.0.1 (OS-chosen port): HTTP/1.1
// with kept connections, the client, token and management SOAP endpoints and
// the update query "/Update.aspx?". Every request is checked (Host,
// Content-Type, Content-Length, SOAPAction against the envelope) and
// recorded; every operation is answered from a demo platform (a user with two
// roles, nested groups with Chinese names, devices with channels around the
// server time, transfer services, alarm pages, notices, shared devices).
// Tests script single replies: raw bytes, a fault, an HTML page, 404, a close
// without a byte, a stall, replies in pieces, CR LF after the envelope.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace peers {

class SoapServiceSim {
public:
    struct Request {
        int connection = 0;        // accepted connection, counted from 0
        std::string request_line;  // "POST /Service/Clientex.asmx HTTP/1.1"
        std::string path;          // "/Service/Clientex.asmx" or the update query's
        std::string head;          // the whole head, CR LF lines
        std::map<std::string, std::string> headers; // by name as sent
        std::string host;          // the Host value
        std::string user_agent;
        std::string cookie;        // the Cookie value, empty when none
        std::string soap_action;
        std::string op;            // the operation element's name
        std::string ns;            // its xmlns
        // Elements under the operation, in order; nested ones as "g/ID".
        std::vector<std::pair<std::string, std::string>> params;
        std::string body;
        std::string problem;       // empty when every check held
    };

    enum class Kind {
        normal,        // the demo platform's answer
        envelope,      // 200 with `text` as the Result's inner XML
        raw,           // `text` written as it is
        fault,         // 500 with a fault envelope (`with_reason`, message `text`)
        html_error,    // an HTML error page with `status`
        not_found,     // 404 with an HTML body
        close,         // close without a byte
        stall,         // read the request, answer nothing
    };
    struct Script {
        Kind kind = Kind::normal;
        std::string op;           // applies to the next request of this operation; empty: any
        std::string text;
        bool with_reason = true;
        int status = 500;
        size_t pieces = 0;        // write the reply in pieces of this many bytes
        bool trailing_crlf = false; // CR LF after the envelope, then close
        bool close_after = false;   // close once the reply is written (a cut body ends there)
    };

    // The update query's answers.
    // no_length: a 200 without Content-Length on a connection kept open;
    // html: a 200 carrying an HTML page; empty: a 200 with an empty body;
    // endless: a head whose header lines never end, written until the client
    // closes (at most k_endless_bytes); foreign_root: the record's elements
    // under another root.
    enum class UpdateKind { package, not_found, five, no_length, html, empty, endless, foreign_root };
    static constexpr size_t k_endless_bytes = 64u << 20;

    SoapServiceSim();
    ~SoapServiceSim();
    SoapServiceSim(const SoapServiceSim&) = delete;
    SoapServiceSim& operator=(const SoapServiceSim&) = delete;

    bool start();
    void stop();
    uint16_t port() const { return port_; }

    void push(Script s);
    // The time text of GetTime ("yyyy-MM-dd HH:mm:ss"); the demo devices'
    // LastUpdate values follow it.
    void setServerTime(const std::string& text);
    std::string serverTime() const;
    void setUpdateKind(UpdateKind kind);
    // The root element of the update record ("UpdateInfo" unless set).
    void setUpdateRoot(const std::string& name);
    // Replaces the demo GetDeviceList / GetGroupList results (inner XML).
    void setDeviceListResult(const std::string& inner);
    void setGroupListResult(const std::string& inner);

    std::vector<Request> requests() const;
    std::vector<std::string> operations() const;
    size_t connectionsAccepted() const;
    // Bytes of the endless update replies written before the client closed.
    size_t endlessBytesWritten() const { return endless_written_; }
    bool waitRequests(size_t n, int timeout_ms = 10000) const;
    void clearRequests();

    // The demo platform's texts, for tests and the tool.
    static std::string envelope(const std::string& op, const std::string& result_inner, const char* ns);
    static std::string faultEnvelope(const std::string& message, bool with_reason);
    static std::string httpReply(int status, const std::string& reason, const std::string& content_type,
                                 const std::string& body, const std::vector<std::string>& extra_headers);
    // The demo platform's result (inner XML) for operation `op` of a server
    // type (0 client, 1 token, 2 management), asked with the demo user's
    // values; empty for an operation it does not know.
    std::string demoResult(const std::string& op, int server_type);
    static std::string demoDeviceList(const std::string& server_time);
    static std::string demoGroupList();
    static std::string updateHash(const std::string& ctype, const std::string& version);
    static std::string cut(const std::string& text); // XML-escaped
    // The query of an address by name, %XX decoded.
    static std::map<std::string, std::string> queryValues(const std::string& path);

private:
    void acceptLoop();
    void serve(int fd, int id);
    bool readRequest(int fd, std::string& buffer, Request& r, bool& is_get);
    Script nextScript(const std::string& op);
    std::string answer(Request& r, const Script& s, bool& set_cookie);
    std::string resultFor(const Request& r, bool& set_cookie, bool& unknown);
    std::string updateReply(const Request& r);
    void sendReply(int fd, const std::string& bytes, size_t pieces);

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::atomic<bool> running_{false};
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::vector<int> fds_;
    size_t accepted_ = 0;
    std::deque<Script> scripts_;
    std::vector<Request> requests_;
    std::string server_time_ = "2026-12-12 10:00:00";
    UpdateKind update_kind_ = UpdateKind::package;
    std::string update_root_ = "UpdateInfo";
    std::string device_list_override_;
    std::string group_list_override_;
    bool has_device_list_override_ = false;
    bool has_group_list_override_ = false;
    int next_group_id_ = 50;
    int session_counter_ = 0;
    std::atomic<size_t> endless_written_{0};
};

} // namespace peers
