/*
 * Plays a UPnP internet gateway on the loopback interface. A UDP thread answers SSDP searches with
 * the address of the device description, the description names the control path, and the HTTP
 * server there handles the port mapping actions. start brings HTTP up first, because the search
 * reply carries its port. Mappings, scripted answers and the record of actions are shared between
 * the server's threads and the caller under one lock, and waitActions lets the caller wait for a
 * recorded action.
 */
#include "peers/UpnpGatewaySim.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace peers {

namespace {

// Must equal the WANIPConnection serviceType in the description below, as clients match replies to
// the service they found there.
constexpr char k_service[] = "urn:schemas-upnp-org:service:WANIPConnection:1";

// The control URLs are relative, so the client completes them with the address it fetched this
// from and no port is needed here. "/ctl/IPConn" has to match the POST route in start.
const char* k_description = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>Loopback gateway</friendlyName>
<UDN>uuid:00000000-0000-0000-0000-000000000001</UDN>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>
<controlURL>/ctl/CmnIfCfg</controlURL><eventSubURL>/evt/CmnIfCfg</eventSubURL><SCPDURL>/WANCfg.xml</SCPDURL>
</service></serviceList>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
)";

// The text of <name>...</name>, or empty.
std::string elementText(const std::string& xml, const std::string& name)
{
    // Finds the first tag written exactly as <name>, without prefix or attributes. The 2 added to
    // the name's length skips "<" and ">": for "NewProtocol" the text begins 13 characters after
    // the tag does. An empty element and an absent one both give "".
    size_t open = xml.find("<" + name + ">");
    if (open == std::string::npos)
        return std::string();
    size_t from = open + name.size() + 2;
    size_t end = xml.find("</" + name + ">", from);
    return end == std::string::npos ? std::string() : xml.substr(from, end - from);
}

// The inner text goes in as it is, so it must already be well-formed XML.
std::string envelope(const std::string& inner)
{
    return "<?xml version=\"1.0\"?>\r\n"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
           inner + "</s:Body></s:Envelope>\r\n";
}

// SOAP names a reply after its action: "AddPortMapping" is answered by "AddPortMappingResponse".
// An empty value string is a valid answer for actions that return nothing.
std::string answer(const std::string& action, const std::string& values)
{
    return envelope("<u:" + action + "Response xmlns:u=\"" + k_service + "\">" + values + "</u:" + action +
                    "Response>");
}

// The SOAP fault itself is the same for each error; the UPnP code inside the detail tells the
// client what went wrong.
std::string fault(int code, const std::string& text)
{
    return envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                    "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
                    std::to_string(code) + "</errorCode><errorDescription>" + text +
                    "</errorDescription></UPnPError></detail></s:Fault>");
}

} // namespace

struct UpnpGatewaySim::Http {
    httplib::Server server;
};

UpnpGatewaySim::UpnpGatewaySim() = default;

// The threads use this object, so they must have ended before its members are destroyed.
UpnpGatewaySim::~UpnpGatewaySim()
{
    stop();
}

// Holds the real port only after start has bound the HTTP server.
std::string UpnpGatewaySim::descriptionUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/rootDesc.xml";
}

// Port 0 takes any free port. False means that a socket could not be set up; if that was the UDP
// one, the HTTP thread is already running and stop or the destructor ends it.
bool UpnpGatewaySim::start(uint16_t http_port)
{
    http_ = std::make_unique<Http>();
    http_->server.Get("/rootDesc.xml", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(k_description, "text/xml");
    });
    http_->server.Post("/ctl/IPConn", [this](const httplib::Request& req, httplib::Response& res) {
        // The header looks like "urn:...:WANIPConnection:1#AddPortMapping", usually in quotes. The
        // part after "#" is the action, and the closing quote is stripped. Without a "#" the name
        // stays empty and is answered with 401.
        std::string soap = req.get_header_value("SOAPAction");
        size_t hash = soap.find('#');
        std::string name = hash == std::string::npos ? std::string() : soap.substr(hash + 1);
        while (!name.empty() && (name.back() == '"' || name.back() == ' '))
            name.pop_back();
        Action act;
        act.name = name;
        for (const char* arg : {"NewRemoteHost", "NewExternalPort", "NewProtocol", "NewInternalPort",
                                "NewInternalClient", "NewEnabled", "NewPortMappingDescription",
                                "NewLeaseDuration"}) {
            // Empty arguments are not recorded, so in the record they look the same as ones that
            // were not sent.
            std::string v = elementText(req.body, arg);
            if (!v.empty())
                act.args[arg] = v;
        }
        std::string body;
        {
            std::lock_guard<std::mutex> g(lock_);
            std::string ext = act.args["NewExternalPort"];
            if (name == "GetExternalIPAddress") {
                body = answer(name, "<NewExternalIPAddress>" + external_ip_ + "</NewExternalIPAddress>");
            } else if (name == "AddPortMapping") {
                int code = 0;
                // Each AddPortMapping uses up one scripted answer, and with none left it succeeds.
                // After 718 and 0 are pushed, the first request is refused and the second is kept.
                if (!add_answers_.empty()) {
                    code = add_answers_.front();
                    add_answers_.pop_front();
                }
                act.answer = code;
                if (code == 0) {
                    // The external port's text alone is the key, so a later request for that port
                    // replaces the entry, whatever its protocol.
                    mappings_[ext] = Mapping{act.args["NewInternalClient"], act.args["NewInternalPort"],
                                             act.args["NewProtocol"]};
                    body = answer(name, "");
                } else {
                    body = fault(code, code == 718 ? "ConflictInMappingEntry" : "ActionFailed");
                }
            } else if (name == "GetSpecificPortMappingEntry") {
                auto it = mappings_.find(ext);
                if (it == mappings_.end()) {
                    act.answer = 714;
                    body = fault(714, "NoSuchEntryInArray");
                } else {
                    // Port and client come from the stored mapping; the other values are fixed,
                    // whatever the request that added it said.
                    body = answer(name, "<NewInternalPort>" + it->second.internal_port +
                                            "</NewInternalPort><NewInternalClient>" + it->second.client +
                                            "</NewInternalClient><NewEnabled>1</NewEnabled>"
                                            "<NewPortMappingDescription>libminiupnpc</NewPortMappingDescription>"
                                            "<NewLeaseDuration>0</NewLeaseDuration>");
                }
            } else if (name == "DeletePortMapping") {
                if (mappings_.erase(ext) == 0) {
                    act.answer = 714;
                    body = fault(714, "NoSuchEntryInArray");
                } else {
                    body = answer(name, "");
                }
            } else {
                act.answer = 401;
                body = fault(401, "Invalid Action");
            }
            // Recorded under the same lock that covered the mapping change, so whoever sees the
            // action also sees its effect. The reply goes out afterwards, so a waiter may wake
            // before the client has its answer.
            actions_.push_back(act);
        }
        changed_.notify_all();
        // SOAP over HTTP sends faults with status 500; the UPnP code travels in the body.
        res.status = act.answer == 0 ? 200 : 500;
        res.set_content(body, "text/xml; charset=\"utf-8\"");
    });
    // Both ways end in a port number or a value that is not positive. Binding comes before the
    // thread starts, so the port is known and a failure can be returned from here.
    int port = http_port == 0 ? http_->server.bind_to_any_port("127.0.0.1")
                              : (http_->server.bind_to_port("127.0.0.1", http_port) ? http_port : -1);
    if (port <= 0)
        return false;
    port_ = static_cast<uint16_t>(port);
    // The wait that follows is bounded: 1000 rounds of 2 ms, about two seconds.
    http_thread_ = std::thread([this] { http_->server.listen_after_bind(); });
    // A stop before the server runs would be lost: start returns once it runs.
    for (int i = 0; i < 1000 && !http_->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    ssdp_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one, and getsockname then reads which. Searches
    // sent straight to that port need no multicast.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (ssdp_fd_ < 0 || ::bind(ssdp_fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
        return false;
    ::getsockname(ssdp_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    ssdp_port_ = ntohs(a.sin_port);
    ssdp_thread_ = std::thread([this] { ssdpLoop(); });
    return true;
}

// Each step checks whether there is something to end, so a second call, such as the destructor's,
// does no harm.
void UpnpGatewaySim::stop()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    // Makes listen_after_bind return; without it the join below would wait forever.
    if (http_)
        http_->server.stop();
    if (http_thread_.joinable())
        http_thread_.join();
    if (ssdp_thread_.joinable())
        ssdp_thread_.join();
    // Closed only after the join, because the loop polls these descriptors and a closed number
    // could be reused for something else.
    if (ssdp_fd_ >= 0) {
        ::close(ssdp_fd_);
        ssdp_fd_ = -1;
    }
    if (group_fd_ >= 0) {
        ::close(group_fd_);
        group_fd_ = -1;
    }
}

bool UpnpGatewaySim::joinSsdpGroup()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(1900);
    ip_mreq group{};
    group.imr_multiaddr.s_addr = ::inet_addr("239.255.255.250");
    group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group)) != 0) {
        ::close(fd);
        return false;
    }
    // The socket is handed over only when ready, and the running loop picks it up on its next
    // round. If one is already in place, the new one is closed and the call still succeeds.
    std::lock_guard<std::mutex> g(lock_);
    if (group_fd_ >= 0)
        ::close(fd);
    else
        group_fd_ = fd;
    return true;
}

int UpnpGatewaySim::groupSearches() const
{
    std::lock_guard<std::mutex> g(lock_);
    return group_searches_;
}

// Takes one datagram per round. The poll times out after 50 ms so that a stop or a newly joined
// group is noticed without traffic.
void UpnpGatewaySim::ssdpLoop()
{
    char buf[1500];
    for (;;) {
        int group_fd;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (stopping_)
                return;
            group_fd = group_fd_;
        }
        // Without a group socket only the first entry is polled, so the -1 in the second is not
        // looked at.
        pollfd p[2] = {{ssdp_fd_, POLLIN, 0}, {group_fd, POLLIN, 0}};
        if (::poll(p, group_fd >= 0 ? 2 : 1, 50) <= 0)
            continue;
        // If both sockets are ready the group goes first; the other datagram stays queued for the
        // next round.
        const bool via_group = group_fd >= 0 && (p[1].revents & POLLIN);
        const int fd = via_group ? group_fd : ssdp_fd_;
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        ssize_t n = ::recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0)
            continue;
        std::string req(buf, static_cast<size_t>(n));
        // Other SSDP traffic, such as NOTIFY messages, gets no reply. The search target is not
        // examined: any discovery request is answered as the gateway device.
        if (req.rfind("M-SEARCH", 0) != 0 || req.find("ssdp:discover") == std::string::npos)
            continue;
        std::string reply = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
                            "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                            "USN: uuid:00000000-0000-0000-0000-000000000001::"
                            "urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                            "EXT:\r\nSERVER: loopback UPnP/1.1\r\nLOCATION: " +
                            descriptionUrl() + "\r\n\r\n";
        ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        // Counted after the reply is sent, so a client can hold its answer a moment before the
        // count rises. Searches sent directly to the other socket are left out.
        if (via_group) {
            std::lock_guard<std::mutex> g(lock_);
            ++group_searches_;
        }
    }
}

void UpnpGatewaySim::setExternalIp(const std::string& ip)
{
    std::lock_guard<std::mutex> g(lock_);
    external_ip_ = ip;
}

// Answers are used in the order pushed; 0 lets a request through, any other code becomes its UPnP
// error.
void UpnpGatewaySim::pushAddAnswer(int code)
{
    std::lock_guard<std::mutex> g(lock_);
    add_answers_.push_back(code);
}

// Drops a mapping without recording an action, as if the gateway had lost it; a later query for
// the port gets 714.
void UpnpGatewaySim::removeMapping(const std::string& external_port)
{
    std::lock_guard<std::mutex> g(lock_);
    mappings_.erase(external_port);
}

std::map<std::string, UpnpGatewaySim::Mapping> UpnpGatewaySim::mappings() const
{
    std::lock_guard<std::mutex> g(lock_);
    return mappings_;
}

std::vector<UpnpGatewaySim::Action> UpnpGatewaySim::actions() const
{
    std::lock_guard<std::mutex> g(lock_);
    return actions_;
}

// The condition is tested at once, so actions recorded earlier count too. It runs with the lock
// held and must not call methods of this class that take it. On timeout the result is that of a
// last test.
bool UpnpGatewaySim::waitActions(const std::function<bool(const std::vector<Action>&)>& pred, int timeout_ms) const
{
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return pred(actions_); });
}

} // namespace peers
