// The push service, for running by hand.
//   push-sender serve [--port N]
//       runs the server the app's push client connects to ($ZQ_PUSH_SERVER)
//   push-sender send --server HOST:PORT [--wait S] (fire|fault|--whereflag W
//                    [--title T] [--content C] [--fireno N] [--time T])
//       hands one message to a running server, which passes it to every app;
//       with --wait, tries again until an app is connected, for S seconds at most
//   push-sender record DIR
//       connects as an app, has the server send the demo fire alarm, the demo
//       fault and a message of every field, and writes the bytes the app
//       received into DIR/push_line/ (the seed corpus of that fuzz target)
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "os/LineSocket.h"
#include "peers/PlatformServer.h"
#include "peers/PushServer.h"

namespace {

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s serve [--port N] | record DIR\n"
                 "       %s send --server HOST:PORT [--wait S] (fire|fault|--whereflag W [--title T]"
                 " [--content C] [--fireno N] [--time T])\n",
                 self, self);
    return 2;
}

std::string now() { return peers::localTimeText("%Y-%m-%d %H:%M:%S"); }

// What an app receives for each message, one file a message, as it came.
int record(const std::string& dir) {
    peers::PushServer server;
    if (!server.start()) return 1;
    int fd = os::LineSocket::connectTo(server.address());
    if (fd < 0 || !os::LineSocket::sendAll(fd, "HELLO fuzz-seeds\n") || !server.waitClients(1)) return 1;
    const std::string time = "2026-12-12 08:00:00";
    const nlohmann::json messages[] = {
        peers::PushServer::demoFireAlarm(time),
        peers::PushServer::demoFault(time),
        peers::PushServer::message("推送信息", "报警", "F20261212001", "5", time),
        peers::PushServer::message("", "", "", "1", ""),
    };
    std::filesystem::create_directories(std::filesystem::path(dir) / "push_line");
    int n = 0;
    for (const auto& m : messages) {
        if (server.send(m) != 1) return 1;
        std::string bytes;
        char buf[4096];
        while (bytes.empty() || bytes.back() != '\n') {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) return 1;
            ssize_t got = ::read(fd, buf, sizeof buf);
            if (got <= 0) return 1;
            bytes.append(buf, std::size_t(got));
        }
        std::ofstream(std::filesystem::path(dir) / "push_line" / ("message-" + std::to_string(n++)), std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
    }
    ::close(fd);
    server.stop();
    std::printf("recorded %d messages into %s\n", n, dir.c_str());
    return 0;
}

int serve(int port) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    peers::PushServer server;
    if (!server.start(port)) {
        std::fprintf(stderr, "push server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("push server listening on %s\n", server.address().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::printf("push server stopping\n");
    server.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage(argv[0]);
    std::string mode = argv[1];
    if (mode == "record") return argc == 3 ? record(argv[2]) : usage(argv[0]);
    if (mode == "serve") {
        int port = 0;
        for (int i = 2; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg != "--port" || i + 1 >= argc) return usage(argv[0]);
            char* end = nullptr;
            long n = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || n < 0 || n > 65535) return usage(argv[0]);
            port = static_cast<int>(n);
        }
        return serve(port);
    }
    if (mode != "send") return usage(argv[0]);

    std::string server, kind;
    double wait = 0;
    std::map<std::string, std::string> fields;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "fire" || arg == "fault") {
            kind = arg;
        } else if (arg.rfind("--", 0) == 0 && i + 1 < argc) {
            std::string name = arg.substr(2);
            if (name == "server") {
                server = argv[++i];
            } else if (name == "wait") {
                char* end = nullptr;
                wait = std::strtod(argv[++i], &end);
                if (*argv[i] == '\0' || *end != '\0' || !(wait >= 0)) return usage(argv[0]);
            } else if (name == "title" || name == "content" || name == "fireno" || name == "whereflag" ||
                       name == "time") {
                fields[name] = argv[++i];
            } else {
                return usage(argv[0]);
            }
        } else {
            return usage(argv[0]);
        }
    }
    if (server.empty() || (kind.empty() && !fields.count("whereflag"))) return usage(argv[0]);

    std::string time = fields.count("time") ? fields["time"] : now();
    nlohmann::json message = kind == "fire"    ? peers::PushServer::demoFireAlarm(time)
                             : kind == "fault" ? peers::PushServer::demoFault(time)
                                               : peers::PushServer::message(fields["title"], fields["content"],
                                                                            fields["fireno"], fields["whereflag"], time);
    std::string error;
    peers::PushServer::Outcome outcome;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
    int reached = peers::PushServer::sendTo(server, message, &error, &outcome);
    while (reached == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        reached = peers::PushServer::sendTo(server, message, &error, &outcome);
    }
    if (reached < 0) {
        std::fprintf(stderr, "push-sender: %s\n", error.c_str());
        return 1;
    }
    std::printf("push-sender: %s reached %d app(s)", message.dump().c_str(), reached);
    if (outcome.waiting > 0) std::printf(", %d of them reading nothing now (it waits for them)", outcome.waiting);
    if (outcome.missed > 0) std::printf("; not sent to %d app(s) with too much waiting", outcome.missed);
    std::printf("\n");
    return 0;
}
