/*
 * Plays a device on the local network that answers XML requests over UDP, with replies that can be
 * scripted to be odd or broken. start() opens the sockets and runs serve() on a thread; each
 * datagram goes through handle(), which updates the device's settings and records the request, and
 * then, if a reply is due, through answer() and sendTo(). lock_ guards the settings, the scripts
 * and the recorded requests, which the serving thread shares with the callers. stop() ends the
 * thread before it closes the sockets.
 */
#include "peers/LanResponderSim.h"

#include "os/MD5.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <tinyxml.h>

#include <cstring>
#include <map>

namespace peers {

namespace {

// Returns a bound socket or -1, with nothing left open on failure. Port 0 lets the system choose
// one, which boundPort() can then tell.
int openUdp(const std::string& address, uint16_t port, bool reuse)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    // Lets the socket share a fixed port with others on this machine that set the same option.
    if (reuse)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t boundPort(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof(a);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        return 0;
    return ntohs(a.sin_port);
}

// The children of "Message" by name, with their texts.
std::map<std::string, std::string> readRequest(const std::string& text)
{
    std::map<std::string, std::string> fields;
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    TiXmlElement* root = doc.RootElement();
    if (!root || std::strcmp(root->Value(), "Message") != 0)
        return fields;
    // An element without text is kept as "", so count() can tell an empty field from a missing
    // one. If a name comes twice, the last one counts. Text with another root, or none, gives an
    // empty map.
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement())
        fields[e->Value()] = e->GetText() ? e->GetText() : "";
    return fields;
}

// The quotes are part of the value as sent. Nothing is escaped, so a value with "<" or "&" goes
// into the XML as it is.
std::string element(const std::string& name, const std::string& value)
{
    return "<" + name + ">\"" + value + "\"</" + name + ">\n";
}

// Pads a text with a filler element to exactly n bytes (before the closing
// "</Message>").
std::string padTo(std::string head, size_t n)
{
    const std::string tail = "</Message>";
    const std::string open = "<Pad>", close = "</Pad>";
    // The tags and the ending take 21 bytes, so a head of 70 bytes gets 9 filler characters to
    // reach 100. The length comes out exact only while the head is shorter than n - 21; otherwise
    // just the ending is added.
    size_t fixed = head.size() + open.size() + close.size() + tail.size();
    if (fixed < n)
        head += open + std::string(n - fixed, 'x') + close;
    head += tail;
    return head;
}

} // namespace

LanResponderSim::LanResponderSim(Options options) : o_(std::move(options)) {}

LanResponderSim::~LanResponderSim()
{
    stop();
}

// Both parts enter as the exact text of the request, so a different spelling of the same address
// or time gives another key.
std::string LanResponderSim::expectedKey(const std::string& ip, const std::string& time)
{
    return os::MD5::hexUpper(ip + "-wmt41%Z@-" + time);
}

std::string LanResponderSim::replyText(const Options& o, const Script& s)
{
    // Built from the current address on each call, so replies after an address reset carry the new
    // one.
    std::string url = "http://" + o.address + ":" + std::to_string(o.http_port) + "/";
    if (s.reply == Reply::url_without_port)
        url = "http://" + o.address + "/cfg";
    auto description = [&](bool with_url) {
        std::string t = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Message>\n";
        t += element("DevName", o.DevName);
        t += element("DevType", o.DevType);
        t += element("SN", o.SN);
        if (with_url)
            t += element("Url", url);
        t += element("Mac", o.Mac);
        t += element("WifiMac", o.WifiMac);
        t += element("Lot", o.Lot);
        t += element("Ver", o.Ver);
        t += element("ChannelName", o.ChannelName);
        t += element("DevKey", o.DevKey);
        t += element("IPStatus", std::to_string(o.IPStatus));
        t += element("VideoChannel", std::to_string(o.VideoChannel));
        return t;
    };
    switch (s.reply) {
    case Reply::description:
    case Reply::url_without_port:
        return description(true) + "</Message>";
    case Reply::without_url:
        return description(false) + "</Message>";
    case Reply::bytes_100:
    case Reply::bytes_101:
        return padTo("<Message>" + element("SN", o.SN) + element("Url", url),
                     s.reply == Reply::bytes_100 ? 100 : 101);
    case Reply::bytes_3000: {
        std::string head = "<Message>" + element("SN", o.SN) + element("Url", url) + element("DevName", o.DevName);
        head = padTo(head, 2100);
        // Cuts the ending off again so that ChannelName starts at byte 2090, past what a 2048-byte
        // read would take in; the second padding brings the whole to 3000.
        head.resize(head.size() - std::strlen("</Message>"));
        head += element("ChannelName", o.ChannelName);
        return padTo(head, 3000);
    }
    case Reply::closing_first:
        // Closing tags come before anything was opened, and Lot lacks both its closing quote and
        // its closing tag, so this is not well-formed XML.
        return "<Message></DevName></Lot>" + element("SN", o.SN) + element("DevName", o.DevName) +
               element("Url", url) + "<Lot>\"" + o.Lot + "</Message>";
    case Reply::one_char_values:
        // DevName and VideoChannel are single characters without quotes, SN is empty, and Lot
        // holds nothing but the two quotes.
        return "<Message><DevName>C</DevName><SN></SN><VideoChannel>7</VideoChannel>" + element("Url", url) +
               "<Lot>\"\"</Lot>" + element("DevType", o.DevType) + "</Message>";
    case Reply::raw:
        return s.text;
    }
    return std::string();
}

bool LanResponderSim::start()
{
    if (running_)
        return true;
    broadcast_fd_ = openUdp(o_.broadcast_listen, o_.broadcast_port, true);
    // Replies leave from the device's own address and a port the system picks. An address reset
    // does not move this socket; the new address is bound at the next start().
    reply_fd_ = openUdp(o_.address, 0, false);
    if (broadcast_fd_ < 0 || reply_fd_ < 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        // running_ is still false, so this only closes what had been opened.
        stop();
        return false;
    }
    broadcast_port_ = boundPort(broadcast_fd_);
    if (o_.multicast) {
        multicast_fd_ = openUdp("0.0.0.0", o_.multicast_send_port, true);
        ip_mreq join{};
        in_addr own{};
        if (multicast_fd_ < 0 || inet_pton(AF_INET, o_.send_group.c_str(), &join.imr_multiaddr) != 1 ||
            inet_pton(AF_INET, o_.address.c_str(), &own) != 1) {
            stop();
            return false;
        }
        // Joins the group on the interface that has the device's address; IP_MULTICAST_IF sends
        // the group replies out through the same one.
        join.imr_interface = own;
        if (::setsockopt(multicast_fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof(join)) != 0 ||
            ::setsockopt(reply_fd_, IPPROTO_IP, IP_MULTICAST_IF, &own, sizeof(own)) != 0) {
            stop();
            return false;
        }
    }
    // Set before the thread starts, as serve() would otherwise see false and end at once.
    running_ = true;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void LanResponderSim::stop()
{
    // Only the call that finds it running writes the wake-up byte, so stop() may be called again,
    // as the destructor does.
    if (running_.exchange(false)) {
        char b = 0;
        (void)!::write(wake_[1], &b, 1);
    }
    // The thread must have ended before the descriptors are closed, or it could poll numbers that
    // by then belong to something else.
    if (thread_.joinable())
        thread_.join();
    for (int* fd : {&broadcast_fd_, &multicast_fd_, &reply_fd_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void LanResponderSim::serve()
{
    // Larger than the biggest UDP payload over IPv4, so no request is cut short.
    std::vector<char> buffer(65536);
    while (running_) {
        pollfd fds[3] = {{wake_[0], POLLIN, 0}, {broadcast_fd_, POLLIN, 0}, {multicast_fd_, POLLIN, 0}};
        // Without multicast the third entry is left out. The timeout makes the loop look at
        // running_ at least about once a second while idle, even if no wake-up byte came.
        int n = ::poll(fds, multicast_fd_ >= 0 ? 3 : 2, 1000);
        if (n <= 0)
            continue;
        // Looked at first, so requests still queued when stop() is called are not handled.
        if (fds[0].revents)
            break;
        for (int i = 1; i < 3; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            ssize_t got = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                     &len);
            if (got < 0)
                continue;
            char host[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, host, sizeof(host));
            handle(i == 1 ? 'b' : 'm', std::string(buffer.data(), static_cast<size_t>(got)), host,
                   ntohs(from.sin_port));
        }
    }
}

void LanResponderSim::handle(char transport, const std::string& text, const std::string& sender, uint16_t port)
{
    auto fields = readRequest(text);
    Request r;
    r.transport = transport;
    r.sender = sender;
    r.sender_port = port;
    r.text = text;
    r.order = fields["Order"];
    bool reply = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // With a serial number this is an address reset. Only the device meant by it reacts, and a
        // CONFLICTIP, if given, must also be its current address. Any other device stays silent
        // but still records the request.
        if (r.order == "DevConfig" && fields.count("SN")) {
            // A reset of the address, for the device with that serial number.
            if (fields["SN"] == o_.SN && (fields["CONFLICTIP"].empty() || fields["CONFLICTIP"] == o_.address)) {
                // All three are taken as they come; one that is missing from the request becomes
                // empty.
                o_.address = fields["SETIP"];
                o_.mask = fields["SETMASK"];
                o_.gateway = fields["SETGATEWAY"];
                r.applied = true;
                reply = true;
            }
        } else if (r.order == "DevConfig") {
            // Without a serial number it is a search, which is answered whoever asks.
            reply = true;
        } else if (r.order == "SetConfig") {
            // key_ok and applied are separate: a request with a valid key but another device's IP
            // has only key_ok set. SetConfig gets no reply in either case.
            r.key_ok = !fields["Key"].empty() && fields["Key"] == expectedKey(fields["IP"], fields["Time"]);
            if (r.key_ok && fields["IP"] == o_.address) {
                // count() keeps fields that are absent from the request at their old value, where
                // reading them with [] would give "".
                if (fields.count("SN"))
                    o_.SN = fields["SN"];
                if (fields.count("DevKey"))
                    o_.DevKey = fields["DevKey"];
                if (fields.count("Lot"))
                    o_.Lot = fields["Lot"];
                if (fields.count("UpdateFile"))
                    update_file_ = fields["UpdateFile"];
                r.applied = true;
            }
        }
        // Every datagram is recorded, unreadable ones with an empty order. This happens before the
        // reply, so whoever has received the reply finds the request in requests().
        requests_.push_back(r);
    }
    // Called after the lock is released, because answer() takes it again.
    if (reply)
        answer(transport, sender, port);
}

void LanResponderSim::answer(char transport, const std::string& sender, uint16_t port)
{
    int count;
    std::vector<std::string> texts;
    {
        std::lock_guard<std::mutex> hold(lock_);
        count = o_.replies_per_request;
        for (int i = 0; i < count; ++i) {
            Script s;
            // Scripts are used up per reply, not per request: with three replies per request and
            // two scripts queued, the third reply uses a default Script.
            if (!scripts_.empty()) {
                s = scripts_.front();
                scripts_.pop_front();
            }
            texts.push_back(replyText(o_, s));
        }
    }
    for (const std::string& t : texts) {
        // A broadcast request is answered to its sender alone, a multicast one to the whole group
        // at a fixed port.
        if (transport == 'b')
            sendTo(t, sender, port);
        else
            sendTo(t, o_.listen_group, o_.multicast_listen_port);
    }
}

void LanResponderSim::sendTo(const std::string& text, const std::string& host, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // A host that is not a dotted IPv4 address is skipped without notice, and the result of
    // sending is ignored as well.
    if (inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1)
        return;
    ::sendto(reply_fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

// Queued in order; may be called while the thread is serving.
void LanResponderSim::script(Script s)
{
    std::lock_guard<std::mutex> hold(lock_);
    scripts_.push_back(std::move(s));
}

// Returns a copy, as the serving thread may add to the list at any moment.
std::vector<LanResponderSim::Request> LanResponderSim::requests()
{
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

// The configured address until a reset for this serial number has been applied.
std::string LanResponderSim::address()
{
    std::lock_guard<std::mutex> hold(lock_);
    return o_.address;
}

std::string LanResponderSim::lot()
{
    std::lock_guard<std::mutex> hold(lock_);
    return o_.Lot;
}

std::string LanResponderSim::sn()
{
    std::lock_guard<std::mutex> hold(lock_);
    return o_.SN;
}

std::string LanResponderSim::devKey()
{
    std::lock_guard<std::mutex> hold(lock_);
    return o_.DevKey;
}

// Holds what the last applied SetConfig with an UpdateFile field named; the file itself is not
// fetched here.
std::string LanResponderSim::updateFile()
{
    std::lock_guard<std::mutex> hold(lock_);
    return update_file_;
}

}  // namespace peers
