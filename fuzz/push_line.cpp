// Arbitrary bytes from the push server: split into lines by the push
// client's own framing (LineSocket over a socket pair, the client's line
// limit), each line read as the client reads a message (none longer than its
// message limit), and each message
// handed on as the service's userInfo through the notification centre; then
// the app delegate reads the message's fields into the push store, which must
// hold exactly what it read (one unread row for a message with a whereflag,
// none without).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "os/Json.h"
#include "os/LineSocket.h"
#include "os/PushClient.h"
#include "os/RunLoop.h"
#include "os/UserDefaults.h"
#include "Model/PushOffline.h"
#include "shell/AppDelegate.h"
#include "ui/Application.h"

namespace {

// The app's own world in a temporary home: push on, no sound or vibration.
AppDelegate& app() {
    static std::shared_ptr<AppDelegate> delegate = [] {
        char dir[] = "/tmp/fuzz-push-XXXXXX";
        if (!::mkdtemp(dir)) std::abort();
        ::setenv("ZQ_APP_HOME", dir, 1);
        auto& d = os::UserDefaults::standard();
        d.setBool(true, "pushu_on");
        d.setBool(false, "push_voice");
        d.setBool(false, "push_vibrate");
        d.setString("13800000000", "login_phone");
        return AppDelegate::create();
    }();
    return *delegate;
}

std::string field(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = os::Json::value(object, key);
    return os::Json::isNull(value) ? std::string() : os::Json::toText(value);
}

// The delegate's reading of one message into the store, checked against the store.
void store(const nlohmann::json& info) {
    PushOffline push;
    push.deleteAll();
    os::Notification note;
    note.userInfo = info;
    app().networkDidReceiveMessage(note);
    const nlohmann::json& extras = os::Json::object(info, "extras");
    bool kept = !os::Json::isNull(os::Json::value(extras, "whereflag"));
    auto rows = push.selectOffset(0);
    if (rows.size() != (kept ? 1u : 0u) || push.selectAllUnRead() != (kept ? 1 : 0)) std::abort();
    if (kept && (rows[0]["push_id"] != field(extras, "fireno") || rows[0]["whereflag"] != field(extras, "whereflag") ||
                 rows[0]["time"] != field(extras, "time") || rows[0]["content"] != field(info, "content")))
        std::abort();
    ui::Application::shared().cancelAllLocalNotifications();  // shown, not kept
}

}  // namespace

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
        auto message = os::PushClient::readMessage(line);
        if (message && (line.size() > os::PushClient::kMaxMessageBytes || !message->is_object())) std::abort();
        if (message) {
            os::PushClient::shared().deliverUserInfo(*message);
            store(*message);
        }
    }
    ::shutdown(pair[0], SHUT_RD);
    server.join();
    ::close(pair[0]);
    if (total > size + 1) std::abort();
    os::RunLoop::main().drain();
    return 0;
}
