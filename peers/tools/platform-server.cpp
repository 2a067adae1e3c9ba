// The platform server with its demo data set and the login's address
// service, for running by hand:  platform-server [--port N] [--data DIR] [--relay HOST:PORT]
//   --relay names the relay of the demo's cameras (camera-sim --relay) in
//     the camera list it serves.
//   platform-server --record DIR
//     asks the server for the first routes of each data file and records its whole
//     HTTP replies as they arrive on the wire: DIR/request_reply/ (first byte
//     picks the request helper) and, for the list replies, DIR/local_query/
//     (the reply, a NUL, a condition on the first row's first field) -- the
//     seed corpora of those fuzz targets; and DIR/login_stages/: the address
//     service's reply and the login reply, as the login reads them, from a
//     server on 127.0.0.1:8080 (in a network namespace of its own where one
//     can be made): a login accepted, one refused, and a first stage that
//     names a server where nothing listens.
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/AddressService.h"
#include "peers/DemoCameras.h"
#include "peers/SentOfficeRecords.h"
#include "peers/ServiceApplications.h"
#include "peers/ServiceJobReports.h"
#include "peers/UnitApplications.h"
#include "peers/PlatformServer.h"
#include "peers/StatisticsRoutes.h"
#include "peers/SupervisionRoutes.h"
#include "peers/WorkItemResults.h"

namespace {

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--port N] [--data DIR] [--relay HOST:PORT] | --record DIR\n"
                 "  N = 0 lets the system pick a free port\n",
                 self);
    return 2;
}

// The raw reply to one GET, read until the server closes.
std::string fetchRaw(std::uint16_t port, const std::string& target) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    std::string reply;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buf[65536];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) reply.append(buf, std::size_t(n));
        }
    }
    if (fd >= 0) ::close(fd);
    return reply;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The two replies of a login, from the address service and the server as
// the login screen asks them, each with a u16 length in front of the first.
int recordLogin(const std::string& data, const std::filesystem::path& dir) {
    constexpr std::uint16_t kPort = 8080;  // where the fuzz target serves both stages
    if (::unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up >/dev/null 2>&1") != 0) return 1;
    std::filesystem::create_directories(dir / "login_stages");
    struct Run {
        const char* name;
        const char* returnUrl;  // null: the server itself
        const char* user;
    } runs[] = {{"accepted", nullptr, "demo"}, {"refused", nullptr, "nobody"}, {"elsewhere", "127.0.0.1:9", "demo"}};
    for (const Run& run : runs) {
        peers::PlatformServer server;
        if (!server.loadData(data) || !server.start(kPort)) {
            std::fprintf(stderr, "platform server: cannot listen on 127.0.0.1:%u\n", kPort);
            return 1;
        }
        if (run.returnUrl)
            peers::AddressService::install(server, run.returnUrl);
        else
            peers::AddressService::install(server);
        std::string stage1 = fetchRaw(kPort, std::string(peers::AddressService::kPath) +
                                                 "?phone=13800000000&kind=1&brand=Apple&model=Iphone&mode=re&screen=960*640");
        std::string stage2 = fetchRaw(kPort, std::string("/service/?Method=Login&telno=13800000000&user=") + run.user +
                                                 "&key=" + run.user + "&phoneIMEI=");
        server.stop();
        if (stage1.empty() || stage2.empty() || stage1.size() > 65535) return 1;
        std::string seed;
        seed.push_back(char(stage1.size() & 0xff));
        seed.push_back(char(stage1.size() >> 8));
        writeFile(dir / "login_stages" / run.name, seed + stage1 + stage2);
    }
    std::printf("recorded %zu logins into %s\n", sizeof runs / sizeof runs[0], (dir / "login_stages").c_str());
    return 0;
}

int record(const std::string& data, const std::filesystem::path& dir) {
    peers::PlatformServer server;
    if (!server.loadData(data) || !server.start(0)) return 1;
    namespace fs = std::filesystem;
    fs::create_directories(dir / "request_reply");
    fs::create_directories(dir / "local_query");
    int n = 0;
    for (const auto& file : fs::directory_iterator(fs::path(data) / "routes")) {
        std::ifstream in(file.path());
        auto routes = nlohmann::json::parse(in, nullptr, false);
        if (!routes.is_array()) continue;
        int fromFile = 0;  // a few replies of each kind keep the corpus small
        for (const auto& route : routes) {
            if (fromFile == 3) break;
            if (route.value("method", "") != "GET") continue;
            std::string target = route.value("path", "/");
            for (auto star = target.find('*'); star != std::string::npos; star = target.find('*'))
                target.replace(star, 1, "1");
            char sep = '?';
            if (route.contains("params") && route["params"].is_object())
                for (const auto& [key, value] : route["params"].items()) {
                    target += sep + key + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
                    sep = '&';
                }
            std::string reply = fetchRaw(server.port(), target);
            if (reply.empty()) continue;
            ++fromFile;
            std::string name = file.path().stem().string() + "-" + std::to_string(n);
            writeFile(dir / "request_reply" / name, std::string(1, char(n % 6)) + reply);
            auto body = reply.find("\r\n\r\n");
            auto rows = nlohmann::json::parse(reply.substr(body == std::string::npos ? reply.size() : body + 4),
                                              nullptr, false);
            if (rows.is_object() && rows.contains("returnStatus")) rows = rows["returnStatus"];
            if (rows.is_array() && !rows.empty() && rows[0].is_object() && !rows[0].empty()) {
                auto first = rows[0].begin();
                std::string value = first->is_string() ? first->get<std::string>() : first->dump();
                writeFile(dir / "local_query" / name,
                          reply.substr(body + 4) + std::string(1, '\0') + char(n % 5) + "\t" + first.key() + "\t" + value);
            }
            ++n;
        }
    }
    server.stop();
    std::printf("recorded %d replies into %s\n", n, dir.c_str());
    return n ? recordLogin(data, dir) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string data = peers::demoDataDir();
    std::string relayHost;
    int relayPort = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--record" && i + 1 < argc) return record(data, argv[i + 1]);
        if (arg == "--relay" && i + 1 < argc) {
            std::string value = argv[++i];
            auto colon = value.rfind(':');
            char* end = nullptr;
            long n = colon == std::string::npos ? -1 : std::strtol(value.c_str() + colon + 1, &end, 10);
            if (colon == 0 || n <= 0 || n > 65535 || *end != '\0') return usage(argv[0]);
            relayHost = value.substr(0, colon);
            relayPort = static_cast<int>(n);
            continue;
        }
        if ((arg == "--port" || arg == "--data") && i + 1 < argc) {
            std::string value = argv[++i];
            if (arg == "--data") {
                data = value;
                continue;
            }
            char* end = nullptr;
            long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || n < 0 || n > 65535) return usage(argv[0]);
            port = static_cast<int>(n);
        } else {
            return usage(argv[0]);
        }
    }

    // Signals are taken by sigwait below, not by the server's threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    peers::PlatformServer server;
    std::vector<std::string> errors;
    std::size_t routes = server.loadData(data, &errors);
    for (const auto& e : errors) std::fprintf(stderr, "platform server: %s\n", e.c_str());
    if (!server.start(port)) {
        std::fprintf(stderr, "platform server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    peers::AddressService::install(server);
    if (relayPort) peers::DemoCameras::announce(server, relayHost, static_cast<std::uint16_t>(relayPort));
    auto applications = peers::ServiceApplications::install(server, data);
    auto unitApplications = peers::UnitApplications::install(server, data);
    // After the photo routes of the other forms: it takes the inspections' own.
    auto supervision = peers::SupervisionRoutes::install(server);
    auto statistics = peers::StatisticsRoutes::install(server, supervision);
    auto officeRecords = peers::SentOfficeRecords::install(server, data);
    auto serviceJobReports = peers::ServiceJobReports::install(server, data);
    auto workItemResults = peers::WorkItemResults::install(server, data);

    std::printf("platform server listening on %s\n", server.baseUrl().c_str());
    std::printf("demo routes: %zu from %s\n", routes, data.c_str());
    std::printf("address service (url_ServerIP): %s\n", peers::AddressService::urlTemplate(server).c_str());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::printf("platform server stopping\n");
    server.stop();
    return 0;
}
