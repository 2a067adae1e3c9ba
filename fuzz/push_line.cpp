// Arbitrary bytes from the push server: split into lines by the push
// client's own framing (LineSocket over a socket pair, the client's line
// limit), each line read as the client reads a message, and each message
// handed on as the service's userInfo through the notification centre.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "os/Json.h"
#include "os/LineSocket.h"
#include "os/PushClient.h"
#include "os/RunLoop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    // The server's side writes everything, then closes; joined before return.
    std::thread server([&] {
        os::LineSocket::sendAll(pair[1], std::string(reinterpret_cast<const char*>(data), size));
        ::close(pair[1]);
    });
    std::string pending, line;
    std::size_t total = 0;
    while (os::LineSocket::readLine(pair[0], pending, line, os::PushClient::kMaxLineBytes)) {
        if (line.size() > os::PushClient::kMaxLineBytes || line.find('\n') != std::string::npos) std::abort();
        total += line.size() + 1;
        if (line.empty()) continue;
        auto parsed = os::Json::parse(line);
        if (parsed && parsed->is_object()) os::PushClient::shared().deliverUserInfo(parsed.value());
    }
    ::shutdown(pair[0], SHUT_RD);
    server.join();
    ::close(pair[0]);
    if (total > size + 1) std::abort();
    os::RunLoop::main().drain();
    return 0;
}
