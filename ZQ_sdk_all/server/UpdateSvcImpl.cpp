/*
 * Asks an update server over HTTP for the newest version and turns the XML answer into an
 * _ZQUpdateInfo record. get_update_info posts the settings and then the start to UpdateServer,
 * which runs connect, send and repeated receives as a chain of callbacks, each holding the server
 * and the query alive. i_frame decides when the reply is complete, and i_finish ends every query
 * and answers its callback once. The answer passes through on_update_reply, which parses the body
 * only when the code is 0. The settings live in the server and are read while a query runs, so
 * they have to be posted before its start.
 */
#include "server/UpdateSvcImpl.h"

#include "bas/CMD5Crypt.h"
#include "bas/CXml.h"
#include "bas/mem.h"
#include "server/ServerImpl.h"
#include "server/ServiceImpl.h"
#include "server/SoapWalk.h"
#include "server/websvc_codes.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr uint32_t k_update_read_max = 1023;
// 4 MiB, which also keeps an accepted length within the int32_t that holds it.
constexpr long long k_max_body = 4 << 20;
// A head that has not ended by this size is no reply of the update service.
constexpr size_t k_max_head = 16 << 10;
constexpr int k_err_bad_argument = 0x1000003;

// A query value as it may stand in the address: every byte but the
// unreserved A-Z a-z 0-9 - . _ ~ as %XX. The library cannot reach the
// platform's address helpers, so it keeps this one for its own query.
std::string escape_query_value(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Worst case, when every byte becomes three characters.
    out.reserve(text.size() * 3);
    // The bytes are taken as unsigned, because a negative char would give a negative index into
    // hex. A blank (0x20) becomes %20: the high half 2, then the low half 0.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A host that may stand in the Host line: no control character, blank or
// address delimiter.
bool host_usable(const std::string& host)
{
    if (host.empty())
        return false;
    // Everything up to 0x20 is refused, which covers CR, LF, tab and the blank; bytes above 0x7F
    // pass.
    for (unsigned char c : host)
        if (c <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '@')
            return false;
    return true;
}

} // namespace

// The state of one query, shared between current_ and the callbacks under way. The send and
// receive buffers live here because the socket gets bare pointers to them, which must hold until
// its callback runs.
struct UpdateSvcImpl::UpdateServer::query_t {
    done_cb done;
    socket_r socket;
    std::string request_text;
    framing_t framing;
    char recv_buf[1024];
    bool finished = false;
    timeout_assist_t* watchdog = nullptr;

    ~query_t()
    {
        // The watchdog is counted by hand and needs its own release. It is stopped first because
        // time_start was given the socket.
        if (watchdog) {
            watchdog->time_cancel();
            watchdog->release();
        }
        if (socket) {
            socket->close_socket();
            socket.release();
        }
    }
};

UpdateSvcImpl::UpdateServer::UpdateServer()
{
    strand_r strand = get_strand();
    // If this fails, connector_ stays empty and i_do_connect answers each query with
    // k_err_transport.
    if (connector_.x_new_instance())
        connector_->open(strand);
}

UpdateSvcImpl::UpdateServer::~UpdateServer()
{
    if (connector_) {
        connector_->close();
        connector_.release();
    }
}

void UpdateSvcImpl::UpdateServer::set_query_info(const char* host, uint16_t port, int32_t ctype, const char* version,
                                                 const char* os)
{
    // The texts are copied because the posted call may run after the caller's pointers are gone. A
    // std::string cannot hold null, so a flag goes with each: null keeps the stored value, while
    // an empty text replaces it.
    post_call(&UpdateServer::i_set_query_info, std::string(host ? host : ""), host != nullptr, port, ctype,
              std::string(version ? version : ""), version != nullptr, std::string(os ? os : ""), os != nullptr);
}

void UpdateSvcImpl::UpdateServer::i_set_query_info(std::string host, bool has_host, uint16_t port, int32_t ctype,
                                                   std::string version, bool has_version, std::string os,
                                                   bool has_os)
{
    if (has_host)
        host_ = std::move(host);
    if (has_version)
        version_ = std::move(version);
    if (has_os)
        os_ = std::move(os);
    port_ = port;
    ctype_ = ctype;
}

void UpdateSvcImpl::UpdateServer::set_timeouts(int step_ms, int reply_ms)
{
    post_call(&UpdateServer::i_set_timeouts, step_ms, reply_ms);
}

void UpdateSvcImpl::UpdateServer::i_set_timeouts(int step_ms, int reply_ms)
{
    step_ms_ = step_ms;
    reply_ms_ = reply_ms;
}

void UpdateSvcImpl::UpdateServer::start_to_query(callback_m* done)
{
    post_call(&UpdateServer::i_start, done_cb(done));
}

std::string UpdateSvcImpl::UpdateServer::gen_md5(int32_t ctype, const std::string& version)
{
    // For ctype 3 and version "1.0.2" the digest is taken over "3-1.0.2-" followed by the salt.
    std::string joined = std::to_string(ctype) + "-" + version + "-" + websvc::k_update_salt;
    unsigned char digest[16];
    CMD5Crypt md5;
    md5.GetMd5String(digest, joined.data(), static_cast<int32_t>(joined.size()));
    // 32 digits and a NUL. Each snprintf writes two digits and a NUL that the next one overwrites;
    // the last NUL lands in hex[32].
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + i * 2, 3, "%02x", digest[i]);
    return std::string(hex, 32);
}

std::string UpdateSvcImpl::UpdateServer::i_get_query_string() const
{
    // The hash covers the version as stored, not its escaped form in the address, and is sent in
    // upper case although gen_md5 gives lower case.
    std::string hash = gen_md5(ctype_, version_);
    for (char& c : hash)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    std::string r = "GET ";
    r += websvc::k_path_update;
    // Nothing is put between the path and "ctype=", so k_path_update has to end with the separator
    // itself.
    r += "ctype=" + std::to_string(ctype_);
    r += "&version=" + escape_query_value(version_);
    if (!os_.empty())
        r += "&os=" + escape_query_value(os_);
    r += "&hash=" + hash;
    r += " HTTP/1.1\r\n";
    r += "Host:" + host_ + ":" + std::to_string(port_) + "\r\n";
    r += "Accept:*/*\r\n";
    r += "Connection:Keep-Alive\r\n";
    r += "\r\n";
    return r;
}

void UpdateSvcImpl::UpdateServer::i_start(done_cb done)
{
    // Every query has a connection of its own; an earlier one still open is
    // closed, and its query fails.
    if (current_ && current_->socket)
        current_->socket->close_socket();
    current_.reset();
    // A null callback thus only ends the query under way and starts none.
    if (!done)
        return;
    auto q = std::make_shared<query_t>();
    q->done = std::move(done);
    std::memset(q->recv_buf, 0, sizeof(q->recv_buf));
    if (!q->socket.x_new_instance()) {
        // The query is not in current_ yet, so i_finish has only to answer the callback.
        i_finish(q, websvc::k_err_transport, nullptr);
        return;
    }
    q->socket->set_strand(get_strand());
    // Without a watchdog the query still runs, but with no time limit; that is why each use tests
    // the pointer.
    q->watchdog = mem_create_object<timeout_assist_t>();
    if (q->watchdog)
        q->watchdog->set_time_strand(get_strand());
    // Set before connecting, so that a later start can find this query and close its socket.
    current_ = q;
    i_do_connect(q);
}

void UpdateSvcImpl::UpdateServer::i_do_connect(std::shared_ptr<query_t> q)
{
    // The host goes into the Host line as it is: one that could end the line
    // or change the address is refused before anything is sent.
    if (!host_usable(host_)) {
        i_finish(q, k_err_bad_argument, nullptr);
        return;
    }
    if (!connector_) {
        i_finish(q, websvc::k_err_transport, nullptr);
        return;
    }
    // Started before the connect, so that the time limit covers the whole step.
    if (q->watchdog)
        q->watchdog->time_start(step_ms_, nullptr, q->socket);
    // Captured by the callback to keep this object alive until the step has ended, even if its
    // owner releases it meanwhile. The send and receive steps do the same.
    retained<UpdateServer*> self(this);
    connector_->connect(q->socket, host_.c_str(), port_,
                        connector_r::done_cb([self, q](int error, socket_r) { self->i_on_connect(q, error); }));
}

void UpdateSvcImpl::UpdateServer::i_on_connect(std::shared_ptr<query_t> q, int error)
{
    if (!i_step_done(q, static_cast<uint32_t>(error)))
        return;
    q->request_text = i_get_query_string();
    i_do_send(q);
}

// Closes a connect or send step. False means that the query has already been finished here and the
// caller must only return.
bool UpdateSvcImpl::UpdateServer::i_step_done(const std::shared_ptr<query_t>& q, uint32_t error)
{
    if (q->watchdog)
        q->watchdog->time_cancel();
    // Looked at before the error, so that a step that fails after its time ran out is reported as
    // a timeout and not as a transport error.
    if (q->watchdog && q->watchdog->get_timeout_status()) {
        i_finish(q, websvc::k_err_timeout, nullptr);
        return false;
    }
    if (error != 0) {
        i_finish(q, websvc::k_err_transport, nullptr);
        return false;
    }
    return true;
}

void UpdateSvcImpl::UpdateServer::i_do_send(std::shared_ptr<query_t> q)
{
    if (q->watchdog)
        q->watchdog->time_start(step_ms_, nullptr, q->socket);
    retained<UpdateServer*> self(this);
    // request_text must not change until the callback has run, since the socket is given its data
    // pointer.
    q->socket->send(q->request_text.data(), static_cast<uint32_t>(q->request_text.size()),
                    socket_r::transfer_cb([self, q](uint32_t e, uint32_t) { self->i_on_send(q, e); }));
}

void UpdateSvcImpl::UpdateServer::i_on_send(std::shared_ptr<query_t> q, uint32_t error)
{
    if (!i_step_done(q, static_cast<uint32_t>(error)))
        return;
    // One limit for the whole reply: a reply without Content-Length on a
    // connection that stays open ends here.
    if (q->watchdog)
        q->watchdog->time_start(reply_ms_, nullptr, q->socket);
    i_do_recv(q);
}

void UpdateSvcImpl::UpdateServer::i_do_recv(std::shared_ptr<query_t> q)
{
    std::memset(q->recv_buf, 0, sizeof(q->recv_buf));
    retained<UpdateServer*> self(this);
    // Asks for one byte less than the buffer holds, so the zeroed last byte always ends the text.
    q->socket->recv_some(q->recv_buf, k_update_read_max,
                         socket_r::transfer_cb([self, q](uint32_t e, uint32_t n) { self->i_on_recv(q, e, n); }));
}

// Adds one received piece to the reply and answers 0 when the body is complete, 1 when more must
// be read, and otherwise the code that ends the query. The state between pieces is in f; body is
// set only with 0.
int UpdateSvcImpl::UpdateServer::i_frame(framing_t& f, const char* data, uint32_t n, std::string& body)
{
    if (n > k_update_read_max)
        n = k_update_read_max;
    const size_t before = f.reply_text.size();
    f.received += static_cast<int32_t>(n);
    f.reply_text.append(data, strnlen(data, n));
    // The SOAP transport's cap holds here too.
    if (f.reply_text.size() > ServerImpl::k_max_reply)
        return websvc::k_err_bad_reply;
    if (f.body_start == 0) {
        // The head is read once, when its end arrives; only the new bytes
        // (and the three before them) can hold that end.
        const size_t head_end = f.reply_text.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
        if (head_end == std::string::npos)
            return f.reply_text.size() > k_max_head ? websvc::k_err_bad_reply : 1;
        size_t blank = f.reply_text.find(' ');
        int status = 0;
        // The status follows the first blank: "HTTP/1.1 404 Not Found" gives 404, and that number
        // becomes the code of the query.
        if (blank != std::string::npos && blank < head_end)
            status = SoapWalk::leading_int(f.reply_text.c_str() + blank + 1);
        // A status of 0 or 1 cannot be handed on, because here they would mean a complete body and
        // a wish for more data.
        if (status != 200)
            return status != 0 && status != 1 ? status : websvc::k_err_bad_reply;
        // The one Content-Length header line (any letter case) frames the body.
        long long length = -1;
        // Starts at the end of the status line and goes from line end to line end. The last header
        // line ends at head_end itself, so line_end is always found and the loop stops there.
        for (size_t at = f.reply_text.find("\r\n"); at != std::string::npos && at < head_end;) {
            const size_t line = at + 2;
            const size_t line_end = f.reply_text.find("\r\n", line);
            at = line_end;
            static constexpr char k_name[] = "content-length:";
            constexpr size_t k_name_len = sizeof(k_name) - 1;
            if (line_end - line < k_name_len || strncasecmp(f.reply_text.c_str() + line, k_name, k_name_len) != 0)
                continue;
            int v = 0;
            // A repeated header is accepted only with the same number: 300 and 300 pass, 300 and
            // 301 do not.
            if (!SoapWalk::whole_int(f.reply_text.substr(line + k_name_len, line_end - line - k_name_len).c_str(), v) ||
                v < 0 || v > k_max_body || (length >= 0 && length != v))
                return websvc::k_err_bad_reply; // unreadable, too large for an update description, or two lengths
            length = v;
        }
        if (length < 0)
            return websvc::k_err_bad_reply; // without a length the end of the body is unknown
        f.content_length = static_cast<int32_t>(length);
        f.body_start = static_cast<int32_t>(head_end + 4);
    }
    // The head counts too: with the body starting at 120 and a length of 300, reading goes on
    // until 420 bytes have come. The sum is made in 64 bits so that it cannot overflow.
    if (static_cast<int64_t>(f.received) < static_cast<int64_t>(f.body_start) + f.content_length)
        return 1;
    size_t start = static_cast<size_t>(f.body_start);
    // Bytes beyond the announced length are left out.
    body = start < f.reply_text.size() ? f.reply_text.substr(start, static_cast<size_t>(f.content_length)) : "";
    return 0;
}

void UpdateSvcImpl::UpdateServer::i_on_recv(std::shared_ptr<query_t> q, uint32_t error, uint32_t bytes)
{
    // A query may have been finished while this read was under way; its late result is dropped.
    if (q->finished)
        return;
    if (q->watchdog && q->watchdog->get_timeout_status()) {
        i_finish(q, websvc::k_err_timeout, nullptr);
        return;
    }
    // Zero bytes mean that the peer closed the connection before the announced length was there,
    // so what has come so far is not used.
    if (error != 0 || bytes == 0) {
        i_finish(q, websvc::k_err_transport, nullptr);
        return;
    }
    std::string body;
    int r = i_frame(q->framing, q->recv_buf, bytes, body);
    if (r == 1) {
        // The watchdog is not restarted between pieces, so reply_ms_ limits them all together.
        i_do_recv(q);
        return;
    }
    i_finish(q, r, r == 0 ? body.c_str() : nullptr);
}

void UpdateSvcImpl::UpdateServer::i_finish(const std::shared_ptr<query_t>& q, int code, const char* body)
{
    if (q->finished)
        return;
    // Set before anything else, so that a further call for the same query returns above and the
    // callback is not answered twice.
    q->finished = true;
    if (q->watchdog)
        q->watchdog->time_cancel();
    if (q->socket)
        q->socket->close_socket();
    // Moved out of the query, so that the callback is let go when this function returns, even if
    // other holders keep the query longer.
    done_cb done = std::move(q->done);
    // A newer query may already have taken this place and must not be dropped.
    if (current_ == q)
        current_.reset();
    done.call(code, body); // the body lives only during this call
}

UpdateSvcImpl::UpdateSvcImpl()
{
    server_ = mem_create_object<UpdateServer>();
}

UpdateSvcImpl::~UpdateSvcImpl()
{
    if (server_) {
        // Gives up only this reference: a query under way holds its own, so the server can outlive
        // this object. The reply callback captures nothing of this object either.
        server_->release();
        server_ = nullptr;
    }
}

// Answers through cb in every case; without a server this happens at once, inside this call.
void UpdateSvcImpl::get_update_info(const char* host, uint16_t port, int32_t ctype, const char* version,
                                    const char* os, callback_m* cb)
{
    if (!server_) {
        on_update_reply(websvc::k_err_transport, nullptr, cb);
        return;
    }
    server_->set_query_info(host, port, ctype, version, os);
    bas::auto_wrapper_t caller(cb); // the caller's callback stays until it is answered
    UpdateServer::done_cb done([caller](int code, const char* text) { on_update_reply(code, text, caller.get()); });
    server_->start_to_query(done);
}

int UpdateSvcImpl::read_update_info(const char* text, _ZQUpdateInfo& info)
{
    info.clear();
    CXml xml;
    xml.decode(text);
    xml.get_root();
    // A body that is no XML answers with its number; anything else was not
    // understood.
    int number = 0;
    // A body of "-3" thus ends as code -3, while a plain sentence ends as k_err_bad_reply.
    if (!xml.valid())
        return SoapWalk::whole_int(text, number) ? number : websvc::k_err_bad_reply;
    // The record's elements are read under whatever root holds them; an
    // HTML page (a proxy's or a server's error page), or a root without an
    // element of the record, is no answer.
    if (!xml.name() || strcasecmp(xml.name(), "html") == 0)
        return websvc::k_err_bad_reply;
    static const char* const k_known[] = {"Name",        "Version",      "Importance", "PackageType", "ForceUpdate",
                                          "ReleaseDate", "ReleaseNotes", "License",    "Message",     "Files"};
    // One element of the list is enough; those that are missing keep the values info.clear() left.
    bool known = false;
    for (const char* name : k_known) {
        CXml c(xml);
        known = known || c.first_child(name);
    }
    if (!known)
        return websvc::k_err_bad_reply;
    auto child_text = [&](const char* name, char* field, size_t width) {
        if (char* t = SoapWalk::child_text(xml, name)) {
            SoapWalk::cut_text(field, width, t);
            mem_free(t);
        }
    };
    // The record is packed: numbers are handed back, never bound by reference.
    auto child_number = [&](const char* name) {
        bool present = false;
        char* t = SoapWalk::child_text(xml, name, &present);
        int value = 0;
        // An absent element gives 0, one that is there without a readable number gives -1, and
        // "12" gives 12.
        int32_t v = !present ? 0 : SoapWalk::whole_int(t, value) ? value : -1;
        mem_free(t);
        return v;
    };
    child_text("Name", info.Name, sizeof(info.Name));
    child_text("Version", info.Version, sizeof(info.Version));
    info.Importance = child_number("Importance");
    info.PackageType = child_number("PackageType");
    {
        char* t = SoapWalk::child_text(xml, "ForceUpdate");
        // Only "true" in lower case sets the flag; an absent element, "1" and "TRUE" all leave it
        // 0.
        info.ForceUpdate = SoapWalk::flag_is(t, "true") ? 1 : 0;
        mem_free(t);
    }
    child_text("ReleaseDate", info.ReleaseDate, sizeof(info.ReleaseDate));
    child_text("ReleaseNotes", info.ReleaseNotes, sizeof(info.ReleaseNotes));
    child_text("License", info.License, sizeof(info.License));
    child_text("Message", info.Message, sizeof(info.Message));
    CXml files;
    if (SoapWalk::child(xml, "Files", files)) {
        // At most as many files as any list reply has records: each takes
        // a fixed entry, whatever few bytes name it.
        int count = files.child_count();
        // A reply without Files is accepted, but a Files element without children makes the whole
        // record unusable.
        if (count <= 0 || count > ServiceImpl::k_max_records) {
            info.clear();
            return websvc::k_err_bad_reply;
        }
        // Zeroed, so entries that the loop does not reach stay empty strings.
        auto* entries = mem_typed_zalloc<UpdateFileEntry>(static_cast<uint32_t>(count));
        if (!entries || !files.first_child(nullptr)) {
            mem_free(entries);
            info.clear();
            return websvc::k_err_bad_reply;
        }
        // From here the array belongs to info; the refusal above still had to free it by itself.
        info.Files = entries;
        info.FileCount = count;
        for (int i = 0; i < count; ++i) {
            char* name = files.get_attribute("Name");
            // A missing Name attribute comes as null, which cut_text turns into an empty string.
            SoapWalk::cut_text(entries[i].Name, sizeof(entries[i].Name), name);
            mem_free(name);
            char* value = files.get_string();
            SoapWalk::cut_text(entries[i].Value, sizeof(entries[i].Value), value);
            mem_free(value);
            if (!files.next_sibling(nullptr))
                break;
        }
    }
    return 0;
}

void UpdateSvcImpl::on_update_reply(int code, const char* text, callback_m* cb)
{
    bas::callback<void(int, _ZQUpdateInfo)> out(cb);
    _ZQUpdateInfo info;
    // A failed query has no body, so text may be null here and must not be parsed. The callback
    // still gets a record, an empty one.
    if (code != 0) {
        out(code, info);
        return;
    }
    int result = read_update_info(text, info);
    // Drops whatever was read before the refusal, so that a failure never hands out a half-filled
    // record.
    if (result != 0)
        info.clear();
    out(result, info);
}
