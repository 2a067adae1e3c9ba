// Arbitrary bytes as the two replies of the login: the address service's
// (stage 1, whose "returnUrl" names the server of stage 2) and the server's
// login reply (stage 2), each a whole HTTP reply, read by the login screen of
// the launched app as a person's tap on the login button starts it. The
// screen must end the attempt exactly once: the busy view goes, and either
// the menu is open (only after a reply with "returnCode" "0") or the login
// screen is still on top.
//
// Input: [u16 length, little-endian][stage 1 reply][stage 2 reply]. Every
// request after the first is answered with the stage 2 reply.
//
// Stage 1 may send stage 2 to any host, so the process runs in a network
// namespace of its own; without one no input is run. The address service and
// the server live on 127.0.0.1:8080 there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "LoopbackHttp.h"
#include "PrivateNetwork.h"

#include "Common/AddLoadView.h"
#include "Model/StaticModel.h"
#include "os/Reachability.h"
#include "os/RunLoop.h"
#include "shell/AppDelegate.h"
#include "shell/LoginController.h"
#include "ui/NavigationController.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace {

constexpr std::uint16_t k_port = 8080;

bool g_isolated = false;
int g_listen = -1;

// The menu a login opens: a plain screen, so only the login's own reading is fuzzed.
class Menu : public ui::ViewController {};

ui::NavigationController* navigation() {
    auto* window = ui::Window::keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    return dynamic_cast<ui::NavigationController*>(root.get());
}

bool busy() { return AddLoadView::sharedInstance()->superview() != nullptr; }

}  // namespace

// Fontconfig keeps its caches (fonts found while texts are measured and
// drawn) where the leak checker cannot see them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_isolated = fuzz_net::require("login_stages");
    if (!g_isolated) return 0;
    char dir[] = "/tmp/fuzz-login-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    ::setenv("ZQ_APP_HOME", dir, 1);
    // Only the private loopback exists: the login must see a network.
    os::Reachability::setReachable(true);
    StaticModel::setAddressServiceHost("127.0.0.1:" + std::to_string(k_port));
    LoginController::setMainControllerFactory([] { return std::make_shared<Menu>(); });
    std::uint16_t port = k_port;
    g_listen = fuzz_http::listener(port);
    AppDelegate::create()->didFinishLaunchingWithOptions(nullptr);
    // Gone before the services it observes are destroyed at exit, as the
    // program's own end does it.
    std::atexit([] { AppDelegate::destroy(); });
    if (!navigation()) {
        std::fprintf(stderr, "login_stages: the app shows no navigation stack\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!g_isolated || size < 2) return 0;
    std::size_t first = data[0] | (std::size_t(data[1]) << 8);
    if (first > size - 2) first = size - 2;
    const std::string stage1(reinterpret_cast<const char*>(data) + 2, first);
    const std::string stage2(reinterpret_cast<const char*>(data) + 2 + first, size - 2 - first);
    fuzz_http::Server server(g_listen, [&](const std::string&, int index) { return index == 0 ? stage1 : stage2; });

    auto* nav = navigation();
    nav->popToRootViewController(false);
    auto* login = dynamic_cast<LoginController*>(nav->topViewController());
    if (!login) std::abort();
    login->setTimeOutIntervals(3, 3);  // both within the fuzzer's time-out
    login->uPhone()->setText("13800000000");
    login->uID()->setText("demo");
    login->uPWD()->setText("demo");
    login->loginWhere(nullptr);
    if (!busy()) std::abort();  // the attempt has begun

    // The loop's wait is cut short every millisecond for the server's step.
    bool ended = false;
    for (int ms = 0; !ended && ms < 15000; ++ms) {
        server.step();
        ended = os::RunLoop::main().runUntil([] { return !busy(); }, 0.001);
    }
    if (!ended) std::abort();
    // Let whatever the end queued run, then check what the person sees.
    os::RunLoop::main().drain();
    server.finish();
    bool menu = dynamic_cast<Menu*>(nav->topViewController()) != nullptr;
    if (menu && stage2.find("returnCode") == std::string::npos) std::abort();
    if (!menu && nav->topViewController() != login) std::abort();
    return 0;
}
