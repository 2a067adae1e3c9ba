/*
 * Sends SOAP requests over HTTP one at a time and hands each reply to the callback of its request.
 * Public calls are posted, and the i_ functions do the work on the strand. A request goes through
 * i_do_connect, i_do_send_head, i_do_send_body and i_do_recv, and its bytes gather in reader_
 * until i_on_recv finds the reply finished. i_on_reply then answers success and i_check_result
 * answers errors; both go on to i_next_message. current_ is the request in flight and queue_ holds
 * those waiting, so a new request may start only while current_ is null.
 */
#include "server/ServerImpl.h"

#include "bas/mem.h"
#include "bas/times_t.h"

#include "server/SoapWalk.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The one error number i_on_recv does not treat as a failure: bytes that arrive with it are still
// fed to the reader.
constexpr uint32_t k_end_of_stream = 2;
constexpr uint32_t k_read_max = 1024;

// Control bytes (a line break among them) in a text meant for a header line.
bool has_control(const std::string& text)
{
    // The loop variable must be unsigned: as a signed char, a UTF-8 byte from 0x80 up would be
    // negative and count as a control byte.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

const char* request_line(MSG_TYPE_ type)
{
    switch (type) {
    case MSG_TYPE_TOKEN:
        return "POST /TokenService.asmx HTTP/1.1";
    case MSG_TYPE_MANAGE:
        return "POST /Service/Manage.asmx HTTP/1.1";
    // Manage and client requests differ in path only; both go to host_, while token requests go to
    // token_host_.
    default:
        return "POST /Service/Clientex.asmx HTTP/1.1";
    }
}

} // namespace

// Connector, socket and watchdog share this object's strand. A missing connector or socket is
// answered with k_err_transport in i_do_connect; without a watchdog requests still run, but with
// no time limit.
ServerImpl::ServerImpl()
{
    std::memset(recv_buf_, 0, sizeof(recv_buf_));
    strand_r strand = get_strand();
    if (connector_.x_new_instance())
        connector_->open(strand);
    if (conn_.socket.x_new_instance())
        conn_.socket->set_strand(strand);
    head_.reserve(1024);
    watchdog_ = mem_create_object<timeout_assist_t>();
    if (watchdog_)
        watchdog_->set_time_strand(strand);
}

ServerImpl::~ServerImpl()
{
    if (connector_) {
        connector_->close();
        connector_.release();
    }
    if (watchdog_) {
        watchdog_->time_cancel();
        watchdog_->release();
        watchdog_ = nullptr;
    }
    if (conn_.socket) {
        conn_.socket->close_socket();
        conn_.socket.release();
    }
    // Nothing is answered any more: queued requests go without their callbacks.
    for (CWebMessage* m : queue_)
        i_finish(m);
    queue_.clear();
    i_finish(current_);
    current_ = nullptr;
}

// Configuration: posted, so that it takes effect between requests, in the
// order it was made relative to the posts.

void ServerImpl::set_addr(const char* host, uint16_t port)
{
    post_call(&ServerImpl::i_set_addr, std::string(host ? host : ""), port);
}

void ServerImpl::set_token_addr(const char* host, uint16_t port)
{
    post_call(&ServerImpl::i_set_token_addr, std::string(host ? host : ""), host != nullptr, port);
}

// One null argument drops the whole call, so the three texts change together or not at all. Copies
// are taken here because the posted call runs later.
void ServerImpl::set_plat_info(const char* a, const char* b, const char* c)
{
    if (!a || !b || !c)
        return;
    post_call(&ServerImpl::i_set_plat_info, std::string(a), std::string(b), std::string(c));
}

void ServerImpl::set_keep_time(uint32_t seconds)
{
    post_call(&ServerImpl::i_set_keep_time, seconds);
}

void ServerImpl::clear_cookies()
{
    post_call(&ServerImpl::i_clear_cookies);
}

void ServerImpl::cancel()
{
    post_call(&ServerImpl::i_cancel);
}

void ServerImpl::set_fault_callback(fault_cb cb)
{
    post_call(&ServerImpl::i_set_fault_callback, std::move(cb));
}

void ServerImpl::set_watchdog_times(int step_ms, int reply_ms)
{
    post_call(&ServerImpl::i_set_watchdog_times, step_ms, reply_ms);
}

void ServerImpl::set_clock(std::function<int64_t()> clock)
{
    post_call(&ServerImpl::i_set_clock, std::move(clock));
}

// Takes ownership of body, which must come from the allocator that mem_free serves; it may be
// null, which sends Content-Length 0. The action is copied, the body is not, so the caller must
// not touch the body afterwards.
void ServerImpl::post_message(const char* action, char* body, reply_cb reply, MSG_TYPE_ type)
{
    post_call(&ServerImpl::i_add_message, std::string(action ? action : ""), body, std::move(reply), type);
}

// The Host line is built once here and carries no port. A host with control bytes is accepted at
// this point and refused when a request tries to connect.
void ServerImpl::i_set_addr(std::string host, uint16_t port)
{
    host_ = std::move(host);
    port_ = port;
    host_line_ = "Host: " + host_;
}

void ServerImpl::i_set_token_addr(std::string host, bool has_host, uint16_t port)
{
    token_host_ = std::move(host);
    token_port_ = port;
    token_host_line_ = "Host: ";
    if (has_host)
        token_host_line_ += token_host_;
}

void ServerImpl::i_set_plat_info(std::string a, std::string b, std::string c)
{
    // Texts that would end the User-Agent line change nothing.
    if (has_control(a) || has_control(b) || has_control(c))
        return;
    plat_info1_ = std::move(a);
    plat_info2_ = std::move(b);
    plat_info3_ = std::move(c);
}

void ServerImpl::i_set_keep_time(uint32_t seconds)
{
    keep_time_ = seconds;
}

void ServerImpl::i_clear_cookies()
{
    cookies_.clear();
}

// Cookies are kept by host name without the port, so manage and client requests share a pair, and
// token requests share it too if both host names are equal. The first use of a host creates an
// empty pair.
std::pair<std::string, std::string>& ServerImpl::i_cookies_for(MSG_TYPE_ type)
{
    return cookies_[type == MSG_TYPE_TOKEN ? token_host_ : host_];
}

// Answers the waiting requests with k_err_cancelled; the one in flight runs on to its own answer.
// The queue is emptied before the first callback runs, so the loop walks a list nothing else can
// change.
void ServerImpl::i_cancel()
{
    std::deque<CWebMessage*> cancelled;
    cancelled.swap(queue_);
    for (CWebMessage* m : cancelled) {
        i_deliver(m->reply, websvc::k_err_cancelled, nullptr);
        i_finish(m);
    }
}

void ServerImpl::i_set_fault_callback(fault_cb cb)
{
    fault_callback_ = std::move(cb);
}

// New times apply from the next arming; a timer already running keeps its old limit.
void ServerImpl::i_set_watchdog_times(int step_ms, int reply_ms)
{
    step_ms_ = step_ms;
    reply_ms_ = reply_ms;
}

void ServerImpl::i_set_clock(std::function<int64_t()> clock)
{
    clock_ = std::move(clock);
}

// A replacement clock must count in seconds, because i_do_connect compares its differences with
// keep_time_. It must not return 0 either: a connect_time of 0 means there is no connection to
// reuse.
int64_t ServerImpl::i_now() const
{
    return clock_ ? clock_() : bas::times_t::get_local_time();
}

void ServerImpl::i_add_message(std::string action, char* body, reply_cb reply, MSG_TYPE_ type)
{
    CWebMessage* m = mem_create_object<CWebMessage>();
    // Without a message object nothing else would free the body or answer the caller, so both
    // happen here.
    if (!m) {
        mem_free(body);
        i_deliver(reply, websvc::k_err_transport, nullptr);
        return;
    }
    m->action = std::move(action);
    m->body = body;
    m->type = type;
    m->reply = std::move(reply);
    if (current_) {
        queue_.push_back(m);
        return;
    }
    // current_ must be set before i_do_connect, which can fail at once and then answers through
    // current_.
    current_ = m;
    retry_count_ = 0;
    i_do_connect();
}

// Reuses the open connection for a non-token request if it is young enough, otherwise connects
// anew. With keep_time_ 30 and a connect at 1000, a request at 1030 goes out on the same
// connection and one at 1031 reconnects. A keep_time_ of 0 turns reuse off.
void ServerImpl::i_do_connect()
{
    const bool token = current_->type == MSG_TYPE_TOKEN;
    if (!token && keep_time_ != 0 && conn_.connect_time != 0) {
        // The age counts from the connect, not from the last use.
        uint64_t age = static_cast<uint64_t>(i_now() - conn_.connect_time);
        // If the clock was set back, the negative difference turns into a huge unsigned age, which
        // fails this test and leads to a new connect.
        if (age <= keep_time_) {
            i_do_send_head();
            return;
        }
    }
    if (!conn_.socket || !connector_) {
        i_check_result(websvc::k_err_transport);
        return;
    }
    const std::string& host = token ? token_host_ : host_;
    // The host goes into the Host line: one that could end it is refused.
    if (has_control(host)) {
        i_check_result(websvc::k_err_transport);
        return;
    }
    // There is only one socket, so a token request also ends the connection that client and manage
    // requests were sharing.
    conn_.socket->close_socket();
    // Set before the outcome is known; i_check_result puts it back to 0 if the connect fails.
    conn_.connect_time = i_now();
    if (watchdog_)
        watchdog_->time_start(step_ms_, nullptr, conn_.socket);
    uint16_t port = token ? token_port_ : port_;
    // The callback keeps a retained pointer, so the object outlives the pending step. The send and
    // receive steps do the same.
    retained<ServerImpl*> self(this);
    connector_->connect(conn_.socket, host.c_str(), port,
                        connector_r::done_cb([self](int error, socket_r) { self->i_on_connect(error); }));
    // A token-service connection is never reused.
    if (token)
        conn_.connect_time = 0;
}

void ServerImpl::i_on_connect(int error)
{
    if (i_step_done(static_cast<uint32_t>(error)))
        i_do_send_head();
}

// Closes a connect or send step. On false the request has already been answered and current_ may
// be the next one, so the caller must return without touching it.
bool ServerImpl::i_step_done(uint32_t error)
{
    if (watchdog_)
        watchdog_->time_cancel();
    // Tested before the error, so a step that both timed out and failed is answered as
    // k_err_timeout.
    if (watchdog_ && watchdog_->get_timeout_status()) {
        i_check_result(websvc::k_err_timeout);
        return false;
    }
    if (error != 0) {
        i_check_result(websvc::k_err_transport);
        return false;
    }
    return true;
}

// Builds the head in head_, a member that stays unchanged until the send's callback, so its bytes
// remain valid for the whole send.
void ServerImpl::i_do_send_head()
{
    const MSG_TYPE_ type = current_->type;
    const bool token = type == MSG_TYPE_TOKEN;
    head_.clear();
    head_ += request_line(type);
    head_ += "\r\n";
    const std::string& host_line = token ? token_host_line_ : host_line_;
    head_ += host_line;
    head_ += "\r\n";
    head_ += "Content-Type: text/xml; charset=utf-8\r\n";
    head_ += "Content-Length: ";
    // Counted with strlen just as in i_do_send_body, so the announced length and the bytes sent
    // agree: both stop at the first NUL.
    head_ += std::to_string(current_->body ? std::strlen(current_->body) : 0);
    head_ += "\r\n";
    head_ += "SOAPAction: \"";
    // k_token_ns is joined to the action as it stands; only k_service_ns gets a slash in between.
    head_ += token ? websvc::k_token_ns : websvc::k_service_ns;
    if (!token)
        head_ += "/";
    head_ += current_->action;
    head_ += "\"\r\n";
    head_ += "User-Agent: ";
    head_ += plat_info1_;
    head_ += " ";
    head_ += plat_info2_;
    head_ += " ";
    head_ += plat_info3_;
    // Only the cookies this host set.
    const auto& [cookie1, cookie2] = i_cookies_for(type);
    if (!cookie1.empty()) {
        head_ += "\r\nCookie: ";
        head_ += cookie1;
        if (!cookie2.empty()) {
            head_ += ";";
            head_ += cookie2;
        }
    }
    // The first line break ends whichever line came last, User-Agent or Cookie; the second is the
    // empty line that ends the head.
    head_ += "\r\n\r\n";
    if (watchdog_)
        watchdog_->time_start(step_ms_, nullptr, conn_.socket);
    retained<ServerImpl*> self(this);
    conn_.socket->send(head_.data(), static_cast<uint32_t>(head_.size()),
                       socket_r::transfer_cb([self](uint32_t e, uint32_t) { self->i_on_send_head(e); }));
}

void ServerImpl::i_on_send_head(uint32_t error)
{
    if (i_step_done(static_cast<uint32_t>(error)))
        i_do_send_body();
}

void ServerImpl::i_do_send_body()
{
    uint32_t n = current_->body ? static_cast<uint32_t>(std::strlen(current_->body)) : 0;
    // With no body to send, the reply is awaited straight after the head.
    if (n == 0) {
        i_do_recv(true);
        return;
    }
    if (watchdog_)
        watchdog_->time_start(step_ms_, nullptr, conn_.socket);
    retained<ServerImpl*> self(this);
    conn_.socket->send(current_->body, n,
                       socket_r::transfer_cb([self](uint32_t e, uint32_t) { self->i_on_send_body(e); }));
}

void ServerImpl::i_on_send_body(uint32_t error)
{
    if (i_step_done(static_cast<uint32_t>(error)))
        i_do_recv(true);
}

// Reads one piece of the reply. Pass true only for the first piece: it clears the reader and
// starts the timer, so later pieces must not do it again or the gathered text would be lost.
void ServerImpl::i_do_recv(bool first)
{
    std::memset(recv_buf_, 0, sizeof(recv_buf_));
    if (first) {
        reader_.reset();
        // One arming covers the whole reply.
        if (watchdog_)
            watchdog_->time_start(reply_ms_, nullptr, conn_.socket);
    }
    retained<ServerImpl*> self(this);
    conn_.socket->recv_some(recv_buf_, k_read_max,
                            socket_r::transfer_cb([self](uint32_t e, uint32_t n) { self->i_on_recv(e, n); }));
}

void ServerImpl::reply_reader_t::reset()
{
    text_.clear();
    text_.reserve(10240);
    head_end_ = std::string::npos;
    // -1 stands for no Content-Length seen, since 0 is a valid length.
    content_length_ = -1;
    chunked_ = false;
    chunk_at_ = 0;
    trailer_at_ = 0;
    chunk_body_.clear();
}

// Adds one piece and says whether the reply is complete. Chunks come first, then Content-Length;
// the end markers decide only while neither is known. The size limit covers everything received,
// head and chunk framing included.
ServerImpl::reply_reader_t::state_t ServerImpl::reply_reader_t::feed(const char* data, size_t n)
{
    const size_t before = text_.size();
    text_.append(data, strnlen(data, n)); // a NUL ends the piece
    if (text_.size() > k_max_reply)
        return failed;
    if (head_end_ == std::string::npos) {
        // Only the new bytes (and the three before them) can complete the head.
        size_t end = text_.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
        if (end != std::string::npos) {
            head_end_ = end;
            if (i_read_head() == failed)
                return failed;
        }
    }
    if (head_end_ != std::string::npos) {
        if (chunked_)
            return i_read_chunks();
        if (content_length_ >= 0) {
            const size_t body_at = head_end_ + 4;
            // With the head's end at 100 and a length of 20, the body starts at 104 and the reply
            // is complete at 124 bytes. The subtraction cannot wrap, because the four bytes ending
            // the head are already in text_.
            if (text_.size() - body_at < static_cast<uint64_t>(content_length_))
                return more;
            text_.resize(body_at + static_cast<size_t>(content_length_)); // nothing after the body
            return complete;
        }
    }
    return i_markers() ? complete : more;
}

// Picks the body's framing out of the header lines, starting after the status line. It returns
// more when the head is usable, not as a request for more data. A bad Content-Length fails the
// reply even when it is chunked; the same length given twice is accepted.
ServerImpl::reply_reader_t::state_t ServerImpl::reply_reader_t::i_read_head()
{
    auto lower = [](std::string v) {
        for (char& c : v)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return v;
    };
    size_t at = text_.find("\r\n");
    while (at != std::string::npos && at < head_end_) {
        const size_t line = at + 2;
        const size_t line_end = text_.find("\r\n", line);
        const std::string header = text_.substr(line, line_end - line);
        at = line_end;
        const size_t colon = header.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = lower(header.substr(0, colon));
        std::string value = header.substr(colon + 1);
        // A value of blanks only ends up empty here, and the next line then erases from position
        // 0, which is harmless.
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (name == "transfer-encoding" && lower(value).find("chunked") != std::string::npos) {
            chunked_ = true; // the chunks rule over any length
            chunk_at_ = head_end_ + 4;
        } else if (name == "content-length") {
            int v = 0;
            if (!SoapWalk::whole_int(value.c_str(), v) || v < 0)
                return failed; // unreadable: where the body ends is unknown
            if (static_cast<size_t>(v) > k_max_reply)
                return failed;
            if (content_length_ >= 0 && content_length_ != v)
                return failed; // two lengths: which one frames the body is unknown
            content_length_ = v;
        }
    }
    return more;
}

// Decodes the chunks that have arrived whole. chunk_at_ stays on the size line of the first chunk
// not yet taken, so the next piece resumes there. For "5", "hello", "0" and an empty line,
// chunk_at_ moves on by 10 bytes (3 for the size line, 5 of data, 2 for the line break), and the
// zero size then ends the body.
ServerImpl::reply_reader_t::state_t ServerImpl::reply_reader_t::i_read_chunks()
{
    for (;;) {
        const size_t line_end = text_.find("\r\n", chunk_at_);
        if (line_end == std::string::npos)
            return text_.size() - chunk_at_ > 1024 ? failed : more; // no size line is that long
        // The size in hex, then optional extensions after ';'.
        size_t size = 0;
        size_t p = chunk_at_;
        bool digits = false;
        for (; p < line_end && std::isxdigit(static_cast<unsigned char>(text_[p])); ++p) {
            // "1a" gives 1, then 1 * 16 + 10 = 26. The limit is tested after each digit, so a long
            // row of digits stops early instead of wrapping round.
            size = size * 16 + static_cast<size_t>(std::isdigit(static_cast<unsigned char>(text_[p]))
                                                       ? text_[p] - '0'
                                                       : std::tolower(static_cast<unsigned char>(text_[p])) - 'a' + 10);
            digits = true;
            if (size > k_max_reply)
                return failed;
        }
        if (!digits || (p < line_end && text_[p] != ';' && text_[p] != ' ' && text_[p] != '\t'))
            return failed;
        if (size == 0) {
            // Trailer lines, then the empty line that ends the reply; each
            // line is read once, however the reply is cut into pieces.
            const size_t first = line_end + 2;
            size_t t = std::max(first, trailer_at_);
            for (;;) {
                const size_t e = text_.find("\r\n", t);
                if (e == std::string::npos) {
                    trailer_at_ = t;
                    return text_.size() - first > k_max_trailer_bytes ? failed : more;
                }
                if (e - first > k_max_trailer_bytes)
                    return failed;
                // A line that ends where it starts is the empty one. The text becomes the head,
                // its empty line and the joined chunk data, the same shape as a reply with
                // Content-Length; trailer lines are dropped.
                if (e == t) {
                    text_.resize(head_end_ + 4);
                    text_ += chunk_body_;
                    chunk_body_.clear();
                    return complete;
                }
                t = e + 2;
            }
        }
        const size_t data_at = line_end + 2;
        // The chunk is taken only once its data and the line break behind it are all here, hence
        // the 2.
        if (text_.size() < data_at + size + 2)
            return more;
        if (text_.compare(data_at + size, 2, "\r\n") != 0)
            return failed;
        chunk_body_.append(text_, data_at, size);
        chunk_at_ = data_at + size + 2;
    }
}

// Where the head gave no framing, the close of the connection is itself the end of the body, with
// or without a marker.
ServerImpl::reply_reader_t::state_t ServerImpl::reply_reader_t::end_of_stream() const
{
    return i_framed() ? failed : complete; // a framed reply completes in feed
}

// Guesses the end of a reply from its last bytes. ":Envelope>" leaves the namespace prefix open,
// so "</soap:Envelope>" and "</s:Envelope>" both match.
bool ServerImpl::reply_reader_t::i_markers() const
{
    const size_t all = text_.size();
    // An HTML page's end is followed by two bytes (its CR LF).
    if (all >= 9 && (text_.compare(all - 9, 7, "</html>") == 0 || text_.compare(all - 9, 7, "</HTML>") == 0))
        return true;
    // Otherwise either marker may be followed by a little white space.
    size_t n = all;
    // At most k_max_trailing_blank bytes are stepped over; a marker followed by more white space
    // than that does not count.
    const size_t floor = n > k_max_trailing_blank ? n - k_max_trailing_blank : 0;
    while (n > floor && (text_[n - 1] == '\r' || text_[n - 1] == '\n' || text_[n - 1] == ' ' || text_[n - 1] == '\t'))
        --n;
    if (n >= 10 && text_.compare(n - 10, 10, ":Envelope>") == 0)
        return true;
    return n >= 7 && (text_.compare(n - 7, 7, "</html>") == 0 || text_.compare(n - 7, 7, "</HTML>") == 0);
}

void ServerImpl::i_on_recv(uint32_t error, uint32_t bytes)
{
    if (watchdog_ && watchdog_->get_timeout_status()) {
        i_check_result(websvc::k_err_timeout);
        return;
    }
    if (error != 0 && error != k_end_of_stream) {
        if (watchdog_)
            watchdog_->time_cancel();
        i_check_result(websvc::k_err_transport);
        return;
    }
    if (bytes > k_read_max)
        bytes = k_read_max;
    // A read of zero bytes skips the reader and is then treated as the end of the stream.
    reply_reader_t::state_t state = bytes > 0 ? reader_.feed(recv_buf_, bytes) : reply_reader_t::more;
    // The end of the stream ends the reply only where its head set no length
    // or chunks that are still to come.
    if (state == reply_reader_t::more && (bytes == 0 || error == k_end_of_stream))
        state = reader_.end_of_stream();
    if (state == reply_reader_t::failed) { // too large, cut, a length unreadable or twice, or chunks that cannot be read
        if (watchdog_)
            watchdog_->time_cancel();
        i_check_result(websvc::k_err_transport);
        return;
    }
    if (bytes == 0 || error == k_end_of_stream || state == reply_reader_t::complete) {
        // The timer is stopped before i_on_reply, which may start the next request and arm it
        // again.
        if (watchdog_)
            watchdog_->time_cancel();
        i_on_reply();
        return;
    }
    i_do_recv(false);
}

// Splits a reply into cookies and body, and returns 0 only for status 200 with a complete head.
// Cookies are left alone for other replies; a 500 also sets fault and its text.
int ServerImpl::x_parse_reply(const std::string& r, std::string& cookie1, std::string& cookie2, std::string& text,
                             bool& fault, std::string& fault_text)
{
    fault = false;
    if (r.empty())
        return websvc::k_err_bad_reply;
    size_t line_end = r.find_first_of("\r\n");
    const int status = x_status_code(r.substr(0, line_end));
    size_t head_end = r.find("\r\n\r\n");
    if (status != 200 || head_end == std::string::npos) {
        if (status == 500) {
            // Without a head end the fault handler gets an empty text.
            fault = true;
            fault_text = head_end == std::string::npos ? std::string() : r.substr(head_end);
        }
        return websvc::k_err_status;
    }
    // The two extra bytes keep the last header's line break, which i_take_cookies needs to find
    // the end of that line.
    i_take_cookies(r.substr(0, head_end + 2), cookie1, cookie2);
    // The text still starts with the empty line's CR LF: a body "<a/>" comes out as CR LF and then
    // "<a/>". fault_text above starts two bytes earlier.
    text = r.substr(head_end + 2);
    return 0;
}

int ServerImpl::x_status_code(const std::string& line)
{
    // "HTTP/1." and its minor digit, one blank, three digits, then a blank
    // before the reason or the line's end.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || !digit(line[7]) || line[8] != ' ')
        return -1;
    if (!digit(line[9]) || !digit(line[10]) || !digit(line[11]) || (line.size() > 12 && line[12] != ' '))
        return -1;
    return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

// Answers the request in flight. For a 500 the fault callback is called or posted first, and the
// request's own callback then gets k_err_status as well.
void ServerImpl::i_on_reply()
{
    std::string text, fault_text;
    bool fault = false;
    auto& [cookie1, cookie2] = i_cookies_for(current_ ? current_->type : MSG_TYPE_CLIENT);
    int code = x_parse_reply(reader_.text(), cookie1, cookie2, text, fault, fault_text);
    if (fault && fault_callback_) {
        fault_cb cb(fault_callback_);
        if (strand_r s = cb.get_strand(); s && !s.x_self()->running_in_this_thread()) {
            // The job owns a copy of the text, because the local one is gone by the time another
            // strand runs it.
            bas::callback<void()> job([cb, fault_text] { cb.call(websvc::k_err_fault_body, fault_text.c_str()); });
            s.post(job);
        } else {
            cb.call(websvc::k_err_fault_body, fault_text.c_str());
        }
    }
    if (code != 0) {
        i_check_result(code);
        return;
    }
    reply_cb reply = current_->reply;
    i_deliver(reply, 0, text.c_str());
    i_next_message();
}

// Searches from the end of the head: the last match fills cookie1 and the one before it cookie2,
// so lines setting a and then b give cookie1 = b and cookie2 = a. The name also matches inside
// "Set-Cookie:". A slot for which nothing is taken keeps its earlier value.
void ServerImpl::i_take_cookies(const std::string& head, std::string& cookie1, std::string& cookie2)
{
    static constexpr char k_cookie[] = "Cookie:";
    constexpr size_t k_len = sizeof(k_cookie) - 1;
    auto take = [&](size_t at, std::string& slot) {
        if (at == std::string::npos || at == 0)
            return;
        // The search runs on to the end of the head, so k_session_cookie in a later line makes
        // this cookie be passed over too.
        if (head.find(websvc::k_session_cookie, at) != std::string::npos)
            return;
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos)
            return;
        std::string value = head.substr(at + k_len, end - (at + k_len));
        if (has_control(value) || value.size() > k_max_cookie_bytes)
            return; // a lone CR or LF, another control byte, or too long: never sent on
        slot = std::move(value);
    };
    size_t first = head.rfind(k_cookie);
    take(first, cookie1);
    if (first != std::string::npos && first > 0)
        take(head.rfind(k_cookie, first - 1), cookie2);
}

// Ends the request in flight with an error. Clearing connect_time forces the next request onto a
// new connection, since unread bytes of the failed exchange could otherwise be taken for its
// reply.
void ServerImpl::i_check_result(int code)
{
    if (code == 0)
        return;
    conn_.connect_time = 0;
    retry_count_ = 0; // the retry limit is 0: every error ends the request
    if (current_)
        i_deliver(current_->reply, static_cast<unsigned int>(code), nullptr);
    i_next_message();
}

// Deletes the finished request and starts the oldest waiting one. current_ is cleared first, so it
// never points to a deleted message.
void ServerImpl::i_next_message()
{
    CWebMessage* done = current_;
    current_ = nullptr;
    i_finish(done);
    // Guards against a request that was started while the finished one was being deleted: the
    // connection is then already in use.
    if (current_ || queue_.empty())
        return;
    current_ = queue_.front();
    queue_.pop_front();
    retry_count_ = 0;
    i_do_connect();
}

// Calls back in place if the callback has no strand or its strand is the running one, and posts to
// its strand otherwise. A callback run in place delays the next request until it returns.
void ServerImpl::i_deliver(const reply_cb& cb, unsigned int code, const char* text)
{
    if (!cb)
        return;
    strand_r s = cb.get_strand();
    if (!s || s.x_self()->running_in_this_thread()) {
        cb.call(code, text);
        return;
    }
    // The text lives only during this call: the posted call takes a copy.
    const bool has_text = text != nullptr;
    // A string cannot tell null from empty, so has_text carries the difference and an error still
    // reaches the callback with a null text.
    std::string copy = has_text ? std::string(text) : std::string();
    bas::callback<void()> job([cb, code, has_text, copy] { cb.call(code, has_text ? copy.c_str() : nullptr); });
    s.post(job);
}

// Frees the body and the message without answering, so the reply must be delivered beforehand
// where one is due. Null is accepted because current_ may be null when the object is destroyed.
void ServerImpl::i_finish(CWebMessage* msg)
{
    if (!msg)
        return;
    mem_free(msg->body);
    msg->body = nullptr;
    mem_delete_object(msg);
}
