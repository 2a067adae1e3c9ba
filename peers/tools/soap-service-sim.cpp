// The video platform's web service on loopback for running by hand:
//   soap-service-sim [--time "yyyy-MM-dd HH:mm:ss"]
//     prints its port and serves the demo platform (user demo / demo123,
//     administrator admin / admin) on the client, token and management
//     endpoints and the update query; after end of input it prints the
//     operations it was asked for and stops.
//   soap-service-sim --record-seeds DIR
//     asks itself every operation the platform client reads, a fault, an
//     error page and the update query's answers, and writes each raw reply
//     as a fuzz seed: DIR/soap_reply/<op> (one byte naming the operation,
//     then the reply) and DIR/update_reply/<kind> (two bytes of read sizes,
//     then the reply); DIR/soap_read_loop/<name> (two bytes of read sizes,
//     then a reply as sent, with a length, in chunks or with CR LF after it)
//     and DIR/device_tree_feed/<name> (the time, group, device and transfer
//     replies of a refresh, each after one byte naming its operation,
//     separated by 0xFF bytes).

#include "peers/SoapServiceSim.h"
#include "server/ServiceImpl.h"
#include "server/websvc_codes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// One request on a connection of its own; the reply as it came, read until
// the server stops sending for a moment.
std::string ask(uint16_t port, const std::string& request)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    std::string reply;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 300) > 0) {
            ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            reply.append(buf, static_cast<size_t>(n));
        }
    }
    if (fd >= 0)
        ::close(fd);
    return reply;
}

std::string soap_request(const char* path, const char* ns, bool token, const std::string& op, const std::string& params)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                       "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><" +
                       op + " xmlns=\"" + ns + "\">" + params + "</" + op + "></soap:Body></soap:Envelope>";
    return std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\nSOAPAction: \"" + ns + (token ? "" : "/") + op +
           "\"\r\nUser-Agent: seed recorder\r\n\r\n" + body;
}

bool write_seed(const std::string& file, const std::string& prefix, const std::string& reply)
{
    std::ofstream out(file, std::ios::binary);
    out << prefix << reply;
    return static_cast<bool>(out);
}

int record(const std::string& dir)
{
    peers::SoapServiceSim sim;
    if (!sim.start())
        return 1;
    const std::string soap_dir = dir + "/soap_reply", update_dir = dir + "/update_reply";
    const std::string loop_dir = dir + "/soap_read_loop", feed_dir = dir + "/device_tree_feed";
    for (const std::string& d : {dir, soap_dir, update_dir, loop_dir, feed_dir})
        ::mkdir(d.c_str(), 0755);
    int written = 0;
    for (size_t i = 0; i < ServiceImpl::k_operation_count; ++i) {
        const auto& h = ServiceImpl::k_operations[i];
        const bool manage = h.type == MSG_TYPE_MANAGE;
        const bool token = h.type == MSG_TYPE_TOKEN;
        const char* path = manage ? websvc::k_path_manage : token ? websvc::k_path_token : websvc::k_path_client;
        const char* ns = token ? websvc::k_token_ns : websvc::k_service_ns;
        std::string params = "<name>demo</name><pass>demo123</pass><adminUserName>admin</adminUserName>"
                             "<password>admin</password><sn>ZQ00000101</sn><aid>A1</aid><pageIndex>0</pageIndex>"
                             "<nickName>taken</nickName>";
        std::string reply = ask(sim.port(), soap_request(path, ns, token, h.op, params));
        std::string name = std::to_string(i) + "_" + h.op;
        written += write_seed(soap_dir + "/" + name, std::string(1, static_cast<char>(i)), reply);
    }
    // Values with XML white space around them: a flag, a number, a Code.
    const std::pair<const char*, std::string> padded_results[] = {
        {"DeleteGroup", "\r\n\ttrue\r\n"}, {"GetPrivacy", " 2 "}, {"UserExists", "<Code>\n1\n</Code>"}};
    for (const auto& [op, inner] : padded_results) {
        const ServiceImpl::operation_t* row = ServiceImpl::operation(op);
        if (!row)
            continue;
        peers::SoapServiceSim::Script s;
        s.kind = peers::SoapServiceSim::Kind::envelope;
        s.op = op;
        s.text = inner;
        sim.push(s);
        std::string reply = ask(sim.port(), soap_request(websvc::k_path_client, websvc::k_service_ns, false, op, ""));
        const size_t index = static_cast<size_t>(row - ServiceImpl::k_operations);
        written += write_seed(soap_dir + "/" + std::to_string(index) + "_" + op + "_white_space",
                              std::string(1, static_cast<char>(index)), reply);
    }
    // A fault with and without its reason, and an HTML error page.
    for (int k = 0; k < 3; ++k) {
        peers::SoapServiceSim::Script s;
        s.kind = k < 2 ? peers::SoapServiceSim::Kind::fault : peers::SoapServiceSim::Kind::html_error;
        s.with_reason = k == 0;
        s.text = "用户不存在";
        sim.push(s);
        std::string reply = ask(sim.port(), soap_request(websvc::k_path_client, websvc::k_service_ns, false, "UserExists", ""));
        const char* names[] = {"fault_reason", "fault_bare", "html_error"};
        written += write_seed(soap_dir + "/" + names[k], std::string(1, '\x0a'), reply);
    }
    // The read loop: the device list as sent, then framed in chunks, and with
    // CR LF after the envelope (its length counting them).
    auto client = [&](const std::string& op, const std::string& params = "") {
        return ask(sim.port(), soap_request(websvc::k_path_client, websvc::k_service_ns, false, op, params));
    };
    const std::string devices = client("GetDeviceList");
    const size_t head_end = devices.find("\r\n\r\n");
    if (head_end != std::string::npos) {
        const std::string body = devices.substr(head_end + 4);
        std::string head = devices.substr(0, head_end + 2);
        const size_t length = head.find("Content-Length:");
        std::string chunked = head.substr(0, length) + "Transfer-Encoding: chunked\r\n" +
                              head.substr(head.find("\r\n", length) + 2) + "\r\n";
        for (size_t at = 0; at < body.size(); at += 700) {
            const std::string part = body.substr(at, 700);
            char hex[16];
            std::snprintf(hex, sizeof hex, "%zx", part.size());
            chunked += std::string(hex) + "\r\n" + part + "\r\n";
        }
        chunked += "0\r\n\r\n";
        const std::string padded = peers::SoapServiceSim::httpReply(200, "OK", "text/xml; charset=utf-8", body + "\r\n", {});
        written += write_seed(loop_dir + "/length", std::string("\x40\x0d", 2), devices);
        written += write_seed(loop_dir + "/chunked", std::string("\xff\x07", 2), chunked);
        written += write_seed(loop_dir + "/trailing_crlf", std::string("\x09\x80", 2), padded);
    }
    // A refresh: time, groups, devices, transfer services and configurations,
    // then a sort.
    const std::string sep(1, '\xff');
    written += write_seed(feed_dir + "/refresh", "",
                          "\x04" + client("GetTime") + sep + "\x00" + client("GetGroupList") + sep + "\x01" + devices +
                              sep + "\x02" + client("GetTransferServiceInfoEx") + sep + "\x03" +
                              client("GetDeviceTransferConfig", "<deviceID>-1</deviceID>") + sep + "\x05");
    // Devices naming a high channel index beside a low one.
    std::string high;
    for (int id = 1; id <= 300; ++id)
        high += "<DeviceInfo><ID>" + std::to_string(id) + "</ID><Channel>4095:a,1:b</Channel></DeviceInfo>";
    sim.setDeviceListResult(high);
    written += write_seed(feed_dir + "/high_channels", "", "\x01" + client("GetDeviceList") + sep + "\x05");
    // The same device list twice around a sort (channels kept by index).
    written += write_seed(feed_dir + "/resort", "", "\x01" + devices + sep + "\x05" + sep + "\x01" + devices);

    const std::string hash = peers::SoapServiceSim::updateHash("3", "1.0.2");
    const std::string get = "GET /Update.aspx?ctype=3&version=1.0.2&os=ios&hash=" + hash +
                            " HTTP/1.1\r\nHost:127.0.0.1:80\r\nAccept:*/*\r\nConnection:Keep-Alive\r\n\r\n";
    const std::pair<peers::SoapServiceSim::UpdateKind, const char*> kinds[] = {
        {peers::SoapServiceSim::UpdateKind::package, "package"},
        {peers::SoapServiceSim::UpdateKind::not_found, "not_found"},
        {peers::SoapServiceSim::UpdateKind::five, "five"},
        {peers::SoapServiceSim::UpdateKind::no_length, "no_length"},
        {peers::SoapServiceSim::UpdateKind::foreign_root, "foreign_root"},
    };
    for (const auto& [kind, name] : kinds) {
        sim.setUpdateKind(kind);
        written += write_seed(update_dir + "/" + name, std::string("\x07\xff", 2), ask(sim.port(), get));
    }
    // The record under a root of another name.
    sim.setUpdateKind(peers::SoapServiceSim::UpdateKind::package);
    sim.setUpdateRoot("Update");
    written += write_seed(update_dir + "/other_root", std::string("\x07\xff", 2), ask(sim.port(), get));
    sim.stop();
    std::printf("soap-service-sim: %d seeds written under %s\n", written, dir.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "--record-seeds"))
        return record(argv[2]);
    peers::SoapServiceSim sim;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 < argc && !std::strcmp(argv[i], "--time")) {
            sim.setServerTime(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: soap-service-sim [--time \"yyyy-MM-dd HH:mm:ss\"] | --record-seeds DIR\n");
            return 2;
        }
    }
    if (!sim.start()) {
        std::fprintf(stderr, "soap-service-sim: cannot listen on loopback\n");
        return 1;
    }
    std::printf("soap-service-sim listening on 127.0.0.1:%u\n", static_cast<unsigned>(sim.port()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    for (const auto& r : sim.requests())
        std::printf("%s %s%s\n", r.path.c_str(), r.op.c_str(), r.problem.empty() ? "" : (" (" + r.problem + ")").c_str());
    sim.stop();
    return 0;
}
