#pragma once
// The web service's HTTP/1.1 client: one POST at a time over one TCP
// connection, replies framed by their Content-Length or chunks, and without
// either by the SOAP envelope's end (or an HTML page's); each host's cookies
// kept between requests and sent to that host only. Every step, and every change
// of its configuration, runs on the object's strand in posting order.

#include "bas/active_object_tt.h"
#include "net/connector_r.h"
#include "server/CSockTime.h"
#include "server/CWebMessage.h"
#include "server/timeout_assist_t.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

class ServerImpl : public bas::active_object_tt<ServerImpl> {
public:
    using reply_cb = bas::callback<void(unsigned int, char const*)>;
    using fault_cb = bas::callback<void(int, char const*)>;

    static constexpr int k_step_ms = 10000;   // connect, head send, body send
    static constexpr int k_reply_ms = 120000; // the whole reply
    // A reply growing past this fails as a transport error.
    static constexpr size_t k_max_reply = 16u << 20;
    // A cookie value longer than this is not kept (nor sent); a host keeps
    // two cookie slots, so at most 2 x k_max_cookie_bytes of cookies.
    static constexpr size_t k_max_cookie_bytes = 4096;
    // White space after the end markers of a reply without a length that
    // still ends it; more than this and the markers are no end.
    static constexpr size_t k_max_trailing_blank = 1024;
    // Trailer lines after the last chunk, in bytes; more fail the reply.
    static constexpr size_t k_max_trailer_bytes = 8192;

    // One reply as it arrives in pieces: complete once its Content-Length
    // bytes or its last chunk are in, or, without either, at the end markers.
    class reply_reader_t {
    public:
        enum state_t { more, complete, failed };
        // One read of n bytes (a NUL ends what is kept of it).
        state_t feed(const char* data, size_t n);
        // The peer closed the connection: complete, unless the head named
        // a length or chunks whose end has not come (a cut body).
        state_t end_of_stream() const;
        // The reply: head and body, a chunked body joined.
        const std::string& text() const { return text_; }
        void reset();

    private:
        state_t i_read_head();
        state_t i_read_chunks();
        bool i_markers() const;
        bool i_framed() const { return head_end_ != std::string::npos && (chunked_ || content_length_ >= 0); }

        std::string text_;
        size_t head_end_ = std::string::npos; // of "\r\n\r\n"
        int64_t content_length_ = -1;
        bool chunked_ = false;
        size_t chunk_at_ = 0;
        size_t trailer_at_ = 0; // the next trailer line not yet read
        std::string chunk_body_;
    };

    ServerImpl();
    ~ServerImpl();

    void set_addr(const char* host, uint16_t port);
    void set_token_addr(const char* host, uint16_t port);
    // Changes nothing unless all three texts are given.
    void set_plat_info(const char* a, const char* b, const char* c);
    void set_keep_time(uint32_t seconds);
    void clear_cookies();
    // Fails every queued request with k_err_cancelled; the one in progress
    // goes on.
    void cancel();

    // body: a heap text of the library's allocator, owned by the transport
    // from here on.
    void post_message(const char* action, char* body, reply_cb reply, MSG_TYPE_ type);

    // Receives (k_err_fault_body, text from the head end) of an HTTP 500.
    void set_fault_callback(fault_cb cb);

    // Timing for tests: the watchdog's step and reply limits, and the clock
    // of the keep-alive rule (local seconds).
    void set_watchdog_times(int step_ms, int reply_ms);
    void set_clock(std::function<int64_t()> clock);

    // The status code of an HTTP/1.x status line ("HTTP/1.1 200 OK"), or -1
    // for a line of another shape.
    static int x_status_code(const std::string& line);

    // One complete reply: 0 with the text handed on (from the head end's
    // second CR LF) and the cookies it sets, or the failure code; `fault`
    // with the text for the fault handler when the status is a 500.
    static int x_parse_reply(const std::string& reply, std::string& cookie1, std::string& cookie2,
                             std::string& text, bool& fault, std::string& fault_text);

private:
    void i_set_addr(std::string host, uint16_t port);
    void i_set_token_addr(std::string host, bool has_host, uint16_t port);
    void i_set_plat_info(std::string a, std::string b, std::string c);
    void i_set_keep_time(uint32_t seconds);
    void i_clear_cookies();
    void i_cancel();
    void i_set_fault_callback(fault_cb cb);
    void i_set_watchdog_times(int step_ms, int reply_ms);
    void i_set_clock(std::function<int64_t()> clock);

    void i_add_message(std::string action, char* body, reply_cb reply, MSG_TYPE_ type);
    void i_do_connect();
    void i_on_connect(int error);
    void i_do_send_head();
    void i_on_send_head(uint32_t error);
    void i_do_send_body();
    void i_on_send_body(uint32_t error);
    void i_do_recv(bool first);
    void i_on_recv(uint32_t error, uint32_t bytes);
    void i_on_reply();
    // Ends a connect or send step: false when it failed (and was answered).
    bool i_step_done(uint32_t error);
    void i_check_result(int code);
    void i_next_message();
    static void i_take_cookies(const std::string& head, std::string& cookie1, std::string& cookie2);
    // The cookie slots of the host a request of that type goes to.
    std::pair<std::string, std::string>& i_cookies_for(MSG_TYPE_ type);
    int64_t i_now() const;

    static void i_deliver(const reply_cb& cb, unsigned int code, const char* text);
    static void i_finish(CWebMessage* msg);

    std::string host_;
    uint16_t port_ = 0;
    std::string host_line_;
    std::string token_host_;
    uint16_t token_port_ = 0;
    std::string token_host_line_;
    CWebMessage* current_ = nullptr;
    CSockTime conn_;
    connector_r connector_;
    std::string head_;
    reply_reader_t reader_;
    // Host -> its two cookie slots.
    std::map<std::string, std::pair<std::string, std::string>> cookies_;
    std::string plat_info1_;
    std::string plat_info2_;
    std::string plat_info3_;
    std::deque<CWebMessage*> queue_;
    int32_t retry_count_ = 0;
    uint32_t keep_time_ = 0;
    char recv_buf_[1025];
    timeout_assist_t* watchdog_ = nullptr;
    fault_cb fault_callback_;
    int step_ms_ = k_step_ms;
    int reply_ms_ = k_reply_ms;
    std::function<int64_t()> clock_;
};
