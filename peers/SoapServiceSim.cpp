/*
 * Runs a small SOAP server over HTTP/1.1 that answers a client with demo data or with replies
 * queued beforehand. start opens the listener and launches acceptLoop, which gives each accepted
 * connection its own thread in serve. There readRequest cuts one request from the byte stream. A
 * GET goes to updateReply, while another method has its envelope parsed, checked and recorded
 * before nextScript and answer choose the reply and sendReply writes it. Settings, queued scripts,
 * recorded requests and the thread and socket lists are shared under lock_, a plain mutex that a
 * thread must not take twice. stop ends and joins the threads, so it has to finish before the
 * object goes away.
 */
#include "peers/SoapServiceSim.h"

#include "bas/CMD5Crypt.h"
#include "peers/LoopbackListener.h"
#include "server/websvc_codes.h"

#include <tinyxml.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace peers {

namespace {

// Bounds both the head and the declared body of a request at 1,048,576 bytes. readRequest gives up
// on the connection beyond that, so a stream with no end of head cannot grow the buffer without
// limit.
constexpr size_t k_max_soap_request = 1 << 20;

// Sends all n bytes, however many calls it takes, because send may accept only part of them. False
// means the connection is no longer usable, and part of the data may already have gone out.
bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it
        // SIGPIPE would by default end the whole process.
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Seconds of a local "yyyy-MM-dd HH:mm:ss" text, and back.
time_t parseLocal(const std::string& text)
{
    // The numbers are read as written and then shifted to what std::tm expects: "2026-12-01" gives
    // 2026 and 12, stored as year 126 and month 11. Text with fewer than six numbers yields 0, the
    // epoch, not an error.
    std::tm tm{};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec) != 6)
        return 0;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // A negative value makes mktime work out itself whether daylight saving time applies. Leaving
    // the 0 from the initialisation would claim standard time and shift summer times by an hour in
    // zones that have it.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Uses the same local zone as parseLocal, so parsing, adding seconds and formatting again gives a
// text on the same clock.
std::string formatLocal(time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Escapes the text through cut but inserts the name as it is. Pass raw text here: nested elements
// given as text would arrive as escaped characters, which is why callers join those by hand.
std::string el(const std::string& name, const std::string& text)
{
    return "<" + name + ">" + SoapServiceSim::cut(text) + "</" + name + ">";
}

// Takes numbers without the detour through cut, since digits and a minus sign need no escaping.
std::string el(const std::string& name, int v)
{
    return "<" + name + ">" + std::to_string(v) + "</" + name + ">";
}

// Leaves the Description element out altogether when the text is empty, so a client sees a missing
// element and not an empty one.
std::string codeResult(int code, const std::string& description)
{
    std::string r = el("Code", code);
    if (!description.empty())
        r += el("Description", description);
    return r;
}

// Turns the children of e into a flat list in document order, with nested names joined by a slash.
// A child a holding b with text 1 gives the pairs ("a", "") and ("a/b", "1"). The parent's own
// entry keeps its presence visible, and repeated names stay as separate entries.
void flatten(const TiXmlElement* e, const std::string& prefix, std::vector<std::pair<std::string, std::string>>& out)
{
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        std::string name = prefix + c->Value();
        if (c->FirstChildElement()) {
            out.emplace_back(name, "");
            flatten(c, name + "/", out);
        } else {
            // GetText returns null for an element without leading text, and building a std::string
            // from null is undefined, hence the empty string in its place.
            out.emplace_back(name, c->GetText() ? c->GetText() : "");
        }
    }
}

// Returns the first parameter of that name. A missing parameter and an empty one look the same to
// the caller. Nested values need their full name with slashes, as flatten builds it.
std::string param(const SoapServiceSim::Request& r, const std::string& name)
{
    for (const auto& p : r.params)
        if (p.first == name)
            return p.second;
    return std::string();
}

// One row of the demo device table. The update time is held as an offset, so the list stays the
// same relative to whatever server time has been set.
struct DemoDevice {
    int id;
    const char* sn;
    const char* name;
    const char* channel;
    int last_update_offset; // seconds relative to the server time
};

// The rows cover edge cases: updates 899 and 900 seconds old, one lying 60 seconds ahead of the
// server time, a channel name that itself contains a colon, and a device with no channels. Ids are
// referred to by demoGroupList, and 101 and 102 also by the transfer replies in resultFor, so
// change them together.
const DemoDevice k_devices[] = {
    {101, "ZQ00000101", "大门", "1:Front,2:Back", -60},
    {102, "ZQ00000102", "办公室", "1:Cam", -899},
    {103, "ZQ00000103", "停车场", "1:Lot", -900},
    {104, "ZQ00000104", "Lobby", "1:Hall,2:Desk,3:Gate:East", 60},
    {105, "ZQ00000105", "备用", "", -30},
};

} // namespace

SoapServiceSim::SoapServiceSim() = default;

// The threads use this object through a captured pointer, so they must be joined before the
// members are destroyed. A std::thread still joinable at its destruction would also terminate the
// process.
SoapServiceSim::~SoapServiceSim()
{
    stop();
}

// Works on one character at a time, so an ampersand that it adds itself is not escaped again. Text
// that is already escaped would be escaped twice. Apostrophes pass unchanged, as do the bytes of
// multi-byte UTF-8 characters, none of which equals an ASCII character.
std::string SoapServiceSim::cut(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Wraps the result in the Response and Result elements named after the operation. result_inner
// goes in as raw XML, so the caller must have escaped any plain text in it; el does this, and
// GetTime calls cut for it.
std::string SoapServiceSim::envelope(const std::string& op, const std::string& result_inner, const char* ns)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body><" +
           op + "Response xmlns=\"" + ns + "\"><" + op + "Result>" + result_inner + "</" + op + "Result></" + op +
           "Response></soap:Body></soap:Envelope>";
}

// Builds a receiver fault. With with_reason the message sits inside a server-style exception text
// that also carries k_fault_marker and is escaped as a whole; without it the Reason element is
// missing and the message is dropped.
std::string SoapServiceSim::faultEnvelope(const std::string& message, bool with_reason)
{
    std::string reason;
    if (with_reason) {
        std::string text = "System.Web.Services.Protocols.SoapException: Server was unable to process request. "
                           "---> System.Exception: " +
                           message + "\r\n   at " + websvc::k_fault_marker +
                           "Service.Call()\r\n   --- End of inner exception stack trace ---";
        reason = "<soap:Reason><soap:Text xml:lang=\"en\">" + cut(text) + "</soap:Text></soap:Reason>";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault><soap:Code><soap:Value>"
           "soap:Receiver</soap:Value></soap:Code>" +
           reason + "<soap:Detail /></soap:Fault></soap:Body></soap:Envelope>";
}

// Header entries are passed without a line end, which is added here. The length is counted in
// bytes from the finished body, so it also fits UTF-8 text and lets the connection carry further
// requests.
std::string SoapServiceSim::httpReply(int status, const std::string& reason, const std::string& content_type,
                                      const std::string& body, const std::vector<std::string>& extra_headers)
{
    std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    r += "Cache-Control: private, max-age=0\r\n";
    r += "Content-Type: " + content_type + "\r\n";
    r += "Server: loopback-soap\r\n";
    for (const auto& h : extra_headers)
        r += h + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return r + body;
}

// Returns a three-level tree: group 1 is the root with parent 0, groups 2 and 3 lie under it, and
// group 4 lies under 2 with an empty Devices element. Device 105 of k_devices belongs to no group.
std::string SoapServiceSim::demoGroupList()
{
    auto group = [](int id, const char* name, const char* comment, int parent, std::vector<int> devices) {
        std::string d;
        for (int v : devices)
            d += el("int", v);
        return "<GroupInfo>" + el("ID", id) + el("Name", name) + el("Comment", comment) + el("ParentID", parent) +
               "<Devices>" + d + "</Devices></GroupInfo>";
    };
    return group(1, "总部", "head office", 0, {101}) + group(2, "北京分部", "", 1, {102, 103}) +
           group(3, "上海分部", "", 1, {104}) + group(4, "仓库", "store", 2, {});
}

// Computes each LastUpdate from the given time. With a server time of 12:00:00, device 101 shows
// 11:59:00, device 102 11:45:01 and device 103 11:45:00. The port in URI is 8000 plus the id, so
// 101 gets 8101.
std::string SoapServiceSim::demoDeviceList(const std::string& server_time)
{
    time_t now = parseLocal(server_time);
    std::string out;
    for (const DemoDevice& d : k_devices) {
        out += "<DeviceInfo>" + el("ID", d.id) + el("GuId", "guid-" + std::to_string(d.id)) + el("SN", d.sn) +
               el("Name", d.name) + el("URI", "127.0.0.1:" + std::to_string(8000 + d.id)) +
               el("EthernetURI", "127.0.0.1") + el("LastUpdate", formatLocal(now + d.last_update_offset)) +
               el("MediaType", 1) + el("Channel", d.channel) + el("Share", 0) + el("LoginKey", "key" + std::to_string(d.id)) +
               el("PowerValue", "80") + el("OpenPrivacy", 0) + el("Screenshot", "") + el("Upgrade", 0) +
               el("Software", "V2.1") + el("Description", "demo") + "</DeviceInfo>";
    }
    return out;
}

// Joins type, version and salt with dashes and returns the MD5 digest as 32 upper-case hex digits.
// updateReply compares this text exactly, so lower-case digits in a request do not match.
std::string SoapServiceSim::updateHash(const std::string& ctype, const std::string& version)
{
    std::string joined = ctype + "-" + version + "-" + websvc::k_update_salt;
    unsigned char digest[16];
    CMD5Crypt md5;
    md5.GetMd5String(digest, joined.data(), static_cast<int32_t>(joined.size()));
    // Holds 32 digits and the final zero. Each snprintf writes two digits plus a zero that the
    // next round overwrites, so byte 10 becomes "0A" and the last write ends exactly at index 32.
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + i * 2, 3, "%02X", digest[i]);
    return std::string(hex, 32);
}

// Returns true without doing anything when already running. If the listener cannot be opened,
// running_ stays false and a later stop has nothing to undo.
bool SoapServiceSim::start()
{
    if (running_)
        return true;
    if (!LoopbackListener::open(0, 64, listen_fd_, port_, wake_))
        return false;
    // Must be set before the thread starts, because acceptLoop tests it first and would otherwise
    // be able to leave at once.
    running_ = true;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

// Shuts down in a fixed order: the acceptor first, then the connection threads, then the
// descriptors they were using.
void SoapServiceSim::stop()
{
    // The exchange lets just one caller through, so a second stop, such as the one from the
    // destructor, returns without joining or closing anything again. Clearing the flag also ends
    // the stalled and endless replies.
    if (!running_.exchange(false))
        return;
    // The byte makes the wake descriptor readable, so poll returns at once and need not run out
    // its 200 ms.
    char b = 1;
    (void)!::write(wake_[1], &b, 1);
    // Once the acceptor has ended, no new entry can appear in fds_ or workers_, so the lists taken
    // below are complete.
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Shutting a socket down makes a blocked recv return while the descriptor stays valid.
        // Closing is left to serve, which owns it; closing it here could let the number be reused
        // while its thread still works with it.
        for (int fd : fds_)
            ::shutdown(fd, SHUT_RDWR);
        // The threads are moved out so that they can be joined without the lock. Each one needs
        // lock_ to take its descriptor off the list, and joining while holding it would deadlock.
        workers.swap(workers_);
    }
    for (auto& t : workers)
        t.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listen_fd_ = wake_[0] = wake_[1] = -1;
}

// Queues a reply for a later request. Scripts are used up once each, the oldest match first, as
// nextScript picks them.
void SoapServiceSim::push(Script s)
{
    std::lock_guard<std::mutex> guard(lock_);
    scripts_.push_back(std::move(s));
}

// The text is stored unchecked and returned by GetTime as given. For the device list it must have
// the form "yyyy-MM-dd HH:mm:ss", or parseLocal falls back to the epoch.
void SoapServiceSim::setServerTime(const std::string& text)
{
    std::lock_guard<std::mutex> guard(lock_);
    server_time_ = text;
}

// Takes lock_ itself and returns a copy, so it must not be called by a thread that already holds
// the lock.
std::string SoapServiceSim::serverTime() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return server_time_;
}

void SoapServiceSim::setUpdateKind(UpdateKind kind)
{
    std::lock_guard<std::mutex> guard(lock_);
    update_kind_ = kind;
}

// The name is written into the opening and closing tag of the update reply without escaping, so it
// has to be a valid XML element name for the reply to parse.
void SoapServiceSim::setUpdateRoot(const std::string& name)
{
    std::lock_guard<std::mutex> guard(lock_);
    update_root_ = name;
}

// Replaces the demo list with raw XML for the inside of the result. The separate flag lets an
// empty text count as an override, giving an empty result and not the demo devices.
void SoapServiceSim::setDeviceListResult(const std::string& inner)
{
    std::lock_guard<std::mutex> guard(lock_);
    device_list_override_ = inner;
    has_device_list_override_ = true;
}

void SoapServiceSim::setGroupListResult(const std::string& inner)
{
    std::lock_guard<std::mutex> guard(lock_);
    group_list_override_ = inner;
    has_group_list_override_ = true;
}

// Returns a copy, so the caller can go through it while connection threads keep adding requests.
std::vector<SoapServiceSim::Request> SoapServiceSim::requests() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

// Gives one entry per recorded request in the order of recording. Requests without an operation,
// such as the update GET, appear with their path, query included.
std::vector<std::string> SoapServiceSim::operations() const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> ops;
    for (const auto& r : requests_)
        ops.push_back(r.op.empty() ? r.path : r.op);
    return ops;
}

size_t SoapServiceSim::connectionsAccepted() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return accepted_;
}

// Waits until at least n requests are on record and returns false if the time runs out first.
// Requests already there count, and clearRequests starts the count again from zero. A recorded
// request may not have been answered yet, since recording comes before the reply.
bool SoapServiceSim::waitRequests(size_t n, int timeout_ms) const
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= n; });
}

void SoapServiceSim::clearRequests()
{
    std::lock_guard<std::mutex> guard(lock_);
    requests_.clear();
}

// Waits on the wake descriptor and the listener together, so stop can interrupt it. The 200 ms
// limit also brings it back to the running_ test without any event.
void SoapServiceSim::acceptLoop()
{
    while (running_) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        // An interrupted poll is no reason to stop: both revents are still 0 then, so the checks
        // below lead to another round.
        if (::poll(fds, 2, 200) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        if (!(fds[1].revents & POLLIN))
            continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        // The descriptor and its thread are listed under one lock, so stop finds both. Finished
        // threads stay in workers_ until stop joins them.
        std::lock_guard<std::mutex> guard(lock_);
        // Takes the count before the increment, so connections are numbered from the number
        // accepted so far: with none before it, the first gets 0. Requests carry this number,
        // which shows whether a client reused a connection.
        int id = static_cast<int>(accepted_++);
        fds_.push_back(fd);
        workers_.emplace_back([this, fd, id] { serve(fd, id); });
        changed_.notify_all();
    }
}

// Takes one request from the connection and leaves any bytes after it in buffer for the next call,
// so the caller must pass the same buffer each time. False means the connection ended, failed or
// exceeded the size limit. Oddities that still allow an answer are noted in r.problem instead.
bool SoapServiceSim::readRequest(int fd, std::string& buffer, Request& r, bool& is_get)
{
    char chunk[4096];
    size_t head_end;
    // Searches before receiving, because a client may send the next request early and its head can
    // already be in the buffer. Receiving first could then wait for data that never comes.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > k_max_soap_request)
            return false;
        ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    // Keeps the line end of the last header line, so that each search for a line end in the loop
    // below finds one. With a lone request line, pos starts at the end of head and the loop does
    // not run.
    r.head = buffer.substr(0, head_end + 2);
    size_t line_end = r.head.find("\r\n");
    r.request_line = r.head.substr(0, line_end);
    size_t sp1 = r.request_line.find(' ');
    // Searching from the back takes everything between the first and the last space as the path,
    // so a target containing spaces stays whole. With a single space both positions are equal and
    // the path is left unset.
    size_t sp2 = r.request_line.rfind(' ');
    if (sp1 != std::string::npos && sp2 > sp1)
        r.path = r.request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    is_get = r.request_line.rfind("GET ", 0) == 0;
    size_t pos = line_end + 2;
    while (pos < r.head.size()) {
        size_t e = r.head.find("\r\n", pos);
        std::string line = r.head.substr(pos, e - pos);
        pos = e + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            r.problem += "a head line without a colon; ";
            continue;
        }
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        // Drops just one space after the colon; further spaces remain in the value and make the
        // exact comparisons in serve fail. For a repeated name, the later value replaces the
        // earlier one.
        if (!value.empty() && value[0] == ' ')
            value.erase(0, 1);
        r.headers[name] = value;
    }
    size_t length = 0;
    if (!is_get) {
        auto it = r.headers.find("Content-Length");
        if (it == r.headers.end()) {
            // The length stays 0, so the body is taken as empty and serve goes on to report the
            // missing operation as well.
            r.problem += "no Content-Length; ";
        } else {
            length = static_cast<size_t>(std::strtoul(it->second.c_str(), nullptr, 10));
            if (length > k_max_soap_request)
                return false;
        }
    }
    // Removes the head and its blank line, four bytes past head_end, so the buffer now starts with
    // the body. Part of the body may have arrived with the head, which is why the loop below
    // counts what is already there.
    buffer.erase(0, head_end + 4);
    while (buffer.size() < length) {
        ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    r.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

// Serves requests on one connection until the client leaves, a reply calls for closing, or stop
// shuts the socket down. It owns fd and closes it at the end.
void SoapServiceSim::serve(int fd, int id)
{
    std::string buffer;
    for (;;) {
        Request r;
        r.connection = id;
        bool is_get = false;
        if (!readRequest(fd, buffer, r, is_get))
            break;
        auto h = [&](const char* n) {
            auto it = r.headers.find(n);
            return it == r.headers.end() ? std::string() : it->second;
        };
        r.host = h("Host");
        r.user_agent = h("User-Agent");
        r.cookie = h("Cookie");
        r.soap_action = h("SOAPAction");
        std::string reply;
        size_t pieces = 0;
        bool close_after = false;
        if (is_get) {
            {
                // Recorded before anything is sent, so a client that has its reply can rely on
                // finding the request in the list. The lock is released before the notification,
                // so a woken waiter can take it directly.
                std::lock_guard<std::mutex> guard(lock_);
                requests_.push_back(r);
            }
            changed_.notify_all();
            UpdateKind kind;
            {
                std::lock_guard<std::mutex> guard(lock_);
                kind = update_kind_;
            }
            if (kind == UpdateKind::endless) {
                // Header lines until the client stops reading.
                const std::string line = "X-Pad: " + std::string(1000, 'p') + "\r\n";
                // The status line is exactly 17 bytes long. No blank line follows, so the client
                // never reaches the end of the header.
                if (!writeAll(fd, "HTTP/1.1 200 OK\r\n", 17))
                    break;
                // Each line adds 1,009 bytes: 7 for the name, 1,000 for the padding and 2 for the
                // line end. The sum is kept in the object, so the limit applies across connections
                // and not per reply.
                while (running_ && endless_written_ < k_endless_bytes && writeAll(fd, line.data(), line.size()))
                    endless_written_ += line.size();
                break;
            }
            reply = updateReply(r); // a reply without Content-Length keeps the connection open
        } else {
            // The envelope: the operation element under soap:Body.
            TiXmlDocument doc;
            doc.Parse(r.body.c_str(), nullptr, TIXML_ENCODING_UTF8);
            const TiXmlElement* root = doc.RootElement();
            // TinyXML knows no namespaces and compares the name as written, prefix included. An
            // envelope that uses a different prefix therefore counts as having no operation, and
            // r.op stays empty.
            const TiXmlElement* body = root ? root->FirstChildElement("soap:Body") : nullptr;
            const TiXmlElement* op = body ? body->FirstChildElement() : nullptr;
            if (!op) {
                r.problem += "no operation element; ";
            } else {
                r.op = op->Value();
                r.ns = op->Attribute("xmlns") ? op->Attribute("xmlns") : "";
                // Copies names and values into the request, which has to outlive the parsed
                // document.
                flatten(op, "", r.params);
            }
            const bool token = r.path == websvc::k_path_token;
            if (r.path != websvc::k_path_client && r.path != websvc::k_path_token && r.path != websvc::k_path_manage)
                r.problem += "unknown path; ";
            // Compares the last 9 characters, the leading space included; the size test keeps the
            // subtraction from wrapping on a short line. This and the checks around it only add to
            // r.problem, and the request is still answered.
            if (r.request_line.size() < 9 || r.request_line.compare(r.request_line.size() - 9, 9, " HTTP/1.1") != 0)
                r.problem += "not HTTP/1.1; ";
            if (r.host.empty())
                r.problem += "no Host; ";
            if (h("Content-Type") != "text/xml; charset=utf-8")
                r.problem += "Content-Type; ";
            // Compares texts, so a number with leading zeros is reported too. A missing header
            // gives an empty text and is noted here in addition to the note from readRequest.
            if (h("Content-Length") != std::to_string(r.body.size()))
                r.problem += "Content-Length; ";
            const std::string ns = token ? websvc::k_token_ns : websvc::k_service_ns;
            if (r.ns != ns)
                r.problem += "namespace; ";
            // Expects the action in double quotes. The token service joins namespace and operation
            // directly; the others put a slash between them.
            if (r.soap_action != "\"" + ns + (token ? "" : "/") + r.op + "\"")
                r.problem += "SOAPAction; ";
            {
                // Comes after the checks, so the recorded copy holds the complete problem text.
                // Closed and stalled requests are on record too, as the script is looked up
                // afterwards.
                std::lock_guard<std::mutex> guard(lock_);
                requests_.push_back(r);
            }
            changed_.notify_all();
            Script s = nextScript(r.op);
            pieces = s.pieces;
            if (s.kind == Kind::close)
                break;
            if (s.kind == Kind::stall) {
                // Reads and discards whatever comes without answering, so the client sees an open
                // connection with no reply. The loop ends when the client closes or stop shuts the
                // socket down.
                char sink[256];
                while (running_ && ::recv(fd, sink, sizeof(sink), 0) > 0) {
                }
                break;
            }
            bool set_cookie = false;
            reply = answer(r, s, set_cookie);
            if (s.trailing_crlf) {
                // These two bytes lie outside the length already written in the header. Closing
                // afterwards keeps them from being taken for the start of a next reply.
                reply += "\r\n";
                close_after = true;
            }
            close_after = close_after || s.close_after;
        }
        sendReply(fd, reply, pieces);
        if (close_after)
            break;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Taking fd off the list and closing it happen under the same lock that stop holds for its
    // shutdown. Otherwise stop could hit a number the system has already given to another socket.
    fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
    ::close(fd);
}

// With pieces 0 the reply goes out in one go; otherwise in parts of that size, so 10 bytes with
// pieces 4 go out as 4, 4 and 2. A failed write ends the sending without telling the caller.
void SoapServiceSim::sendReply(int fd, const std::string& bytes, size_t pieces)
{
    if (pieces == 0) {
        writeAll(fd, bytes.data(), bytes.size());
        return;
    }
    for (size_t at = 0; at < bytes.size(); at += pieces) {
        if (!writeAll(fd, bytes.data() + at, std::min(pieces, bytes.size() - at)))
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(300)); // separate reads on the client
    }
}

// Takes the oldest script whose op is empty, which fits any request, or equals the operation. A
// script for another operation is passed over and stays queued. Without a match a default-built
// Script is returned.
SoapServiceSim::Script SoapServiceSim::nextScript(const std::string& op)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
        if (it->op.empty() || it->op == op) {
            Script s = std::move(*it);
            scripts_.erase(it);
            return s;
        }
    }
    return Script();
}

// A scripted kind handled in the switch settles the reply without calling resultFor, so such a
// login sets no cookie. Other kinds get the regular result for the operation, and an operation
// unknown there becomes a fault with status 500.
std::string SoapServiceSim::answer(Request& r, const Script& s, bool& set_cookie)
{
    const char* ns = r.path == websvc::k_path_token ? websvc::k_token_ns : websvc::k_service_ns;
    const std::string xml_type = "application/soap+xml; charset=utf-8";
    switch (s.kind) {
    case Kind::raw:
        // Sent exactly as given, so the text must hold the status line, headers and blank line
        // itself.
        return s.text;
    case Kind::envelope:
        return httpReply(200, "OK", xml_type, envelope(r.op, s.text, ns), {});
    case Kind::fault:
        return httpReply(500, "Internal Server Error", xml_type, faultEnvelope(s.text, s.with_reason), {});
    case Kind::html_error:
        // Just 404 gets its own reason text; any other status is sent with "Internal Server
        // Error".
        return httpReply(s.status, s.status == 404 ? "Not Found" : "Internal Server Error", "text/html",
                         "<html><head><title>Error</title></head><body>Runtime Error</body></html>\r\n", {});
    case Kind::not_found:
        return httpReply(404, "Not Found", "text/html",
                         "<html><body>The resource cannot be found.</body></html>\r\n", {});
    default:
        break;
    }
    bool unknown = false;
    std::string inner = resultFor(r, set_cookie, unknown);
    if (unknown)
        return httpReply(500, "Internal Server Error", xml_type, faultEnvelope("Unknown operation " + r.op, true), {});
    std::vector<std::string> extra;
    if (set_cookie) {
        int n;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The lock covers the increment alone, as logins can run on several connections at
            // once. Both cookies then carry the same number, which ties them to one login.
            n = ++session_counter_;
        }
        // The session cookie first, the login's own cookie after it.
        extra.push_back(std::string("Set-Cookie: ") + websvc::k_session_cookie + "=s" + std::to_string(n) +
                        "; path=/; HttpOnly");
        extra.push_back("Set-Cookie: .ZQAUTH=t" + std::to_string(n) + "; path=/");
    }
    return httpReply(200, "OK", xml_type, envelope(r.op, inner, ns), extra);
}

// Returns the inside of the Result element for the regular reply. Results depend on path and
// operation, and on parameters in a few cases. It must be called without lock_ held, because
// several branches take it themselves or through serverTime.
std::string SoapServiceSim::resultFor(const Request& r, bool& set_cookie, bool& unknown)
{
    const std::string& op = r.op;
    const bool manage = r.path == websvc::k_path_manage;
    // This path has its own table and returns before the general one, as the same operation can
    // differ: BindDevice gives "1" here and "17" below. The client and token paths share the table
    // below.
    if (manage) {
        if (op == "Authenticate")
            return param(r, "adminUserName") == "admin" && param(r, "password") == "admin" ? "true" : "false";
        if (op == "RegisterUser" || op == "DeleteUser" || op == "ResetUserPassWord" || op == "BindDevice" ||
            op == "UnbindDevice")
            return "1";
        if (op == "GetDeviceInfoBySN")
            return el("ID", 101) + el("SN", param(r, "sn")) + el("Name", "大门") + el("URI", "127.0.0.1:8101") +
                   el("MediaType", 1) + el("Channel", "1:Front,2:Back") + el("Model", "ZQ-C1") +
                   el("UseTransferService", 1) + el("ServerStatus", 2) + el("NATServerIP1", "127.0.0.1") +
                   el("NATServerPort1", 9001) + el("RelayServerIP", "127.0.0.1") + el("RelayServerPort", 9100);
        unknown = true;
        return std::string();
    }
    // The two login forms report success differently: Authenticate returns "0" for success and "1"
    // for failure, while AuthenticateV2 returns Code 1 for success.
    if (op == "Authenticate" || op == "AuthenticateV2") {
        std::string name = param(r, "name"), pass = param(r, "pass");
        bool ok = name == "demo" && pass == "demo123";
        if (ok)
            set_cookie = true;
        if (op == "Authenticate")
            return ok ? "0" : "1";
        if (ok)
            return codeResult(1, "");
        // Tested just for AuthenticateV2 and whatever the password is. The login is answered with
        // Code 14 but still receives cookies, unlike a wrong password, which gets Code 2 and none.
        if (name == "locked") {
            set_cookie = true;
            return codeResult(14, "请修改初始密码");
        }
        return codeResult(2, "用户名或密码错误");
    }
    if (op == "Logout")
        return codeResult(1, "");
    if (op == "GetUserInfo")
        return el("ID", 1001) + el("Name", "demo") + el("NickName", "演示用户") + el("Tel", "010-5550100") +
               el("Mobile", "13800000000") + el("Address", "北京市") + el("RegDate", "2020-01-01 08:00:00") +
               el("LastLoginDate", serverTime()) + el("Email", "demo@example.com") + el("EmailValid", 1) +
               el("Actor", 2) + "<Roles><string>User</string><string>Installer</string></Roles>" +
               el("UseAlarmService", 1) + el("UseTransferService", 1);
    if (op == "GetTime")
        return cut(serverTime());
    if (op == "GetGroupList") {
        std::lock_guard<std::mutex> guard(lock_);
        return has_group_list_override_ ? group_list_override_ : demoGroupList();
    }
    if (op == "GetDeviceList") {
        // Read before the lock is taken, because serverTime locks the same mutex and would
        // deadlock if called under it.
        std::string time = serverTime();
        std::lock_guard<std::mutex> guard(lock_);
        return has_device_list_override_ ? device_list_override_ : demoDeviceList(time);
    }
    if (op == "GetDeviceInfoByIDNew")
        return el("ID", param(r, "did")) + el("SN", "ZQ00000101") + el("Name", "大门-新") + el("MediaType", 1) +
               el("Channel", "1:Front") + el("LastUpdate", serverTime());
    if (op == "AddGroup") {
        // Connections run in parallel, so the counter is read and advanced under the lock; two
        // AddGroup calls cannot receive the same id.
        std::lock_guard<std::mutex> guard(lock_);
        return std::to_string(next_group_id_++);
    }
    if (op == "BindDevice")
        return "17";
    if (op == "ChangeDeviceGroup" || op == "DeleteGroup" || op == "ModifyGroup" || op == "MoveGroup" ||
        op == "RenameDevice" || op == "UnbindDevice" || op == "RegisterUser" || op == "RegisterAndBindUser" ||
        op == "ModifyPassword" || op == "SetVASDetailRecord" ||
        op == "AuthenticateWithCaptcha" || op == "Request2StepCaptcha" || op == "UpdateDeviceConfigForLinkManInfo" ||
        op == "SetPrivacy")
        return "true";
    if (op == "GetVASDetailRecord") {
        // EndTime is derived as start plus 60 to agree with the fixed TimeLong of 60; the first
        // record runs from 1000 to 1060.
        auto record = [](const char* sn, int start, int flow, const char* way) {
            return "<VASDetailRecord>" + el("DeviceSN", sn) + el("StartTime", start) + el("EndTime", start + 60) +
                   el("Flow", flow) + el("TimeLong", 60) + el("Ip", "127.0.0.1") + el("LoginWay", way) +
                   el("Destination", "中转A") + "</VASDetailRecord>";
        };
        return record("ZQ00000101", 1000, 2048, "relay") + record("ZQ00000102", 2000, 512, "nat");
    }
    if (op == "GetMyIP")
        return "127.0.0.1";
    if (op == "GetVASUserinfo")
        return el("Balance", 100);
    if (op == "GetTransferServiceInfoEx") {
        auto ts = [](const char* name, const char* ip1, int p1, const char* ip2, int p2, const char* relay, int rp,
                     const char* id) {
            return "<TransferServiceInfoEx>" + el("ServiceName", name) + el("NATServerIP1", ip1) +
                   el("NATServerPort1", p1) + el("NATServerIP2", ip2) + el("NATServerPort2", p2) +
                   el("RelayServerIP", relay) + el("RelayServerPort", rp) + el("ServiceTimeStart", "2026-01-01") +
                   el("ServiceTimeEnd", "2027-01-01") + el("TransferServiceID", id) + el("ServerSN", "SRV-" + std::string(id)) +
                   "</TransferServiceInfoEx>";
        };
        return ts("转发A", "127.0.0.1", 9001, "127.0.0.2", 9002, "127.0.0.1", 9100, "TS-A") +
               ts("转发B", "127.0.0.3", 9003, "127.0.0.4", 9004, "127.0.0.3", 9200, "TS-B");
    }
    if (op == "GetDeviceTransferConfig") {
        auto cfg = [](int id, const char* sn, int use, const char* service) {
            return "<DeviceTransferConfig>" + el("DeviceID", id) + el("ServiceID", service) + el("DeviceSN", sn) +
                   el("UseTransferService", use) + "</DeviceTransferConfig>";
        };
        // The service ids must match those handed out by GetTransferServiceInfoEx: device 101
        // refers to TS-A and device 102 to TS-B.
        return cfg(101, "ZQ00000101", 1, "TS-A") + cfg(102, "ZQ00000102", 2, "TS-B");
    }
    if (op == "SaveDeviceToken")
        return "1";
    if (op == "UserExists")
        return codeResult(param(r, "userName") == "demo" ? 1 : 0, param(r, "userName") == "demo" ? "用户已存在" : "");
    if (op == "RegisterUserWithMobile" || op == "RegisterUserWithEmail" || op == "RequestMobileCaptcha" ||
        op == "RequestMobileAuthCode" || op == "ResetPasswordByEMail" || op == "ResetPasswordByMobile" ||
        op == "DeleteAlarmHistory" || op == "SetDeviceShare" || op == "UpdateDeviceShare" || op == "CancelDeviceShare" ||
        op == "Feedback")
        return codeResult(1, "");
    if (op == "GetPrivacy")
        return "2";
    if (op == "GetSessionLeftTime")
        return "1200";
    if (op == "Version")
        return "3.2.1";
    if (op == "GetAlarmHistory") {
        // An absent page index reads as 0 and so gives the first page. Page 0 has five entries, A0
        // to A4, page 1 has three, A10 to A12, and any other page is empty, which lets a client
        // find the end of the list.
        int page = std::atoi(param(r, "pageIndex").c_str());
        int n = page == 0 ? 5 : page == 1 ? 3 : 0;
        std::string out;
        for (int i = 0; i < n; ++i)
            out += "<AlarmHistoryInfo>" + el("ID", "A" + std::to_string(page * 10 + i)) +
                   el("ImageUrl", "http://127.0.0.1/a.jpg") + el("Content", "移动侦测报警") + el("SN", "ZQ00000101") +
                   el("DeviceName", "大门") + el("State", i % 2) + el("Dtime", serverTime()) + "</AlarmHistoryInfo>";
        return out;
    }
    if (op == "GetAlarmHistoryUnReadCount")
        return "7";
    if (op == "MarkAlarmHistoryAllRead" || op == "MarkAlarmHistroyRead" || op == "UpdateUserName" ||
        op == "RegisterUserByMobile")
        return codeResult(0, "");
    if (op == "GetSystemNoticationInfo")
        return "<SysNotiInfo>" + el("ID", "N1") + el("content", "系统维护通知") + el("title", "维护") +
               el("dtime", serverTime()) + "</SysNotiInfo><SysNotiInfo>" + el("ID", "N2") + el("content", "新版本发布") +
               el("title", "版本") + el("dtime", serverTime()) + "</SysNotiInfo>";
    if (op == "GetAlarm")
        return el("ID", param(r, "aid")) + el("ImageUrl", "http://127.0.0.1/a.jpg") + el("Content", "移动侦测报警") +
               el("SN", "ZQ00000101") + el("DeviceName", "大门") + el("State", 1) + el("Dtime", serverTime());
    // The two entries differ on purpose in shape: the second has no MediaType, Channel or Share,
    // writes its flag in capitals and has a self-closing Tags element.
    if (op == "GetShareDevice")
        return "<DeviceInfoNew>" + el("ID", "101") + el("SN", "ZQ00000101") + el("Name", "大门") + el("MediaType", 1) +
               el("Channel", "1:Front,2:Back") + el("is_Online", "true") + el("Share", 1) +
               "<Tags><string>home</string><string>door</string><string>front</string></Tags></DeviceInfoNew>"
               "<DeviceInfoNew>" +
               el("ID", "104") + el("SN", "ZQ00000104") + el("Name", "Lobby") + el("is_Online", "FALSE") +
               "<Tags /></DeviceInfoNew>";
    // The value travels in Description, next to Code 0, and not in an element of its own.
    if (op == "GetDeviceShareStateById")
        return codeResult(0, "2");
    if (op == "NickNameExists")
        return codeResult(param(r, "nickName") == "taken" ? 1 : 0, param(r, "nickName") == "taken" ? "昵称已被使用" : "");
    unknown = true;
    return std::string();
}

// Gives the regular result of an operation without a connection, using fixed parameters that make
// the logins succeed and both existence checks answer Code 1. Type 2 selects the manage path, 1
// the token path and any other the client path. Unknown operations give an empty text, and the
// wish for cookies is dropped.
std::string SoapServiceSim::demoResult(const std::string& op, int server_type)
{
    Request r;
    r.op = op;
    r.path = server_type == 2 ? websvc::k_path_manage : server_type == 1 ? websvc::k_path_token : websvc::k_path_client;
    r.params = {{"name", "demo"},         {"pass", "demo123"}, {"adminUserName", "admin"}, {"password", "admin"},
                {"sn", "ZQ00000101"},     {"aid", "A1"},       {"pageIndex", "0"},         {"userName", "demo"},
                {"nickName", "taken"},    {"did", "101"}};
    bool set_cookie = false, unknown = false;
    std::string inner = resultFor(r, set_cookie, unknown);
    return unknown ? std::string() : inner;
}

std::map<std::string, std::string> SoapServiceSim::queryValues(const std::string& path)
{
    // "/Update.aspx?ctype=3&version=1.0.2&os=ios&hash=...", %XX decoded.
    auto decode = [](const std::string& v) {
        std::string out;
        for (size_t i = 0; i < v.size(); ++i) {
            // Decodes only a percent sign followed by two hex digits, so "%2E" becomes a dot while
            // a cut-off "%2" is copied as it stands. A plus sign is not turned into a space.
            if (v[i] == '%' && i + 2 < v.size() && std::isxdigit(static_cast<unsigned char>(v[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(v[i + 2]))) {
                out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += v[i];
            }
        }
        return out;
    };
    std::map<std::string, std::string> q;
    size_t qm = path.find('?');
    std::string query = qm == std::string::npos ? std::string() : path.substr(qm + 1);
    size_t pos = 0;
    while (pos < query.size()) {
        size_t amp = query.find('&', pos);
        std::string kv = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        // Splitting comes before decoding, so an encoded "&" or "=" stays part of its value:
        // "a=1%262" gives a the value "1&2". Parts without "=" are skipped, and a repeated name
        // keeps its last value.
        size_t eq = kv.find('=');
        if (eq != std::string::npos)
            q[decode(kv.substr(0, eq))] = decode(kv.substr(eq + 1));
        if (amp == std::string::npos)
            break;
        pos = amp + 1;
    }
    return q;
}

// Builds the complete reply to an update query, status line included. The endless kind is handled
// in serve before this is called.
std::string SoapServiceSim::updateReply(const Request& r)
{
    std::map<std::string, std::string> q = queryValues(r.path);
    UpdateKind kind;
    {
        std::lock_guard<std::mutex> guard(lock_);
        kind = update_kind_;
    }
    // The path must start with k_path_update and the hash must fit the type and version in the
    // same query. This is tested ahead of the kind, so a wrong hash gives 403 even when another
    // error reply is set. Missing values count as empty text.
    bool good = r.path.rfind(websvc::k_path_update, 0) == 0 && q["hash"] == updateHash(q["ctype"], q["version"]);
    if (!good)
        return "HTTP/1.1 403 Forbidden\r\nContent-Length: 9\r\n\r\nForbidden";
    switch (kind) {
    case UpdateKind::not_found:
        return "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\nNot Found";
    case UpdateKind::five:
        return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1\r\n\r\n5";
    case UpdateKind::no_length:
        return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<UpdateInfo />";
    case UpdateKind::html: {
        const std::string page = "<html><head><title>Maintenance</title></head><body>busy</body></html>";
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
               "\r\n\r\n" + page;
    }
    case UpdateKind::empty:
        return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 0\r\n\r\n";
    case UpdateKind::foreign_root: {
        // Well-formed XML with a different root element, so a client has to look at the root name
        // and not just at whether the text parses.
        const std::string page = "<Html><Name>n</Name><Version>9</Version></Html>";
        return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(page.size()) +
               "\r\n\r\n" + page;
    }
    default:
        break;
    }
    std::string root;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Copied under the lock because setUpdateRoot may run on another thread; one copy serves
        // both tags, so they always match.
        root = update_root_;
    }
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + root + ">" + el("Name", "客户端") +
                       el("Version", "1.0.3") + el("Importance", 2) + el("PackageType", "x") +
                       el("ForceUpdate", "True") + el("ReleaseDate", "2026-12-01") + el("ReleaseNotes", "修复问题") +
                       el("License", "free") + el("Message", "有新版本") +
                       "<Files><File Name=\"app.bin\">http://127.0.0.1/app.bin</File>"
                       "<File Name=\"res.pak\">http://127.0.0.1/res.pak</File>"
                       "<File Name=\"notes.txt\">http://127.0.0.1/notes.txt</File></Files></" + root + ">";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

} // namespace peers
