// fireapp: the phone app on the desktop.
//   fireapp [--server HOST:PORT] [--tour DIR]
// --server (or $ZQ_ADDRESS_SERVICE) names the address service of the login:
// its HOST:PORT (or its URL) replaces the host and port of the "url_ServerIP"
// template, since the demo server's port is chosen by the system. With a display the app
// opens in a window; with --tour DIR, or without a display, it walks the main
// road and writes a PNG of each screen to DIR, with an app home of its own
// (unless $ZQ_APP_HOME names one), so what an earlier run saved does not
// change the road. The walks of the tour live in tour/.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Model/StaticModel.h"
#include "os/AudioPlayer.h"
#include "shell/AppDelegate.h"
#include "tour/Tour.h"
#include "ui/WindowHost.h"

namespace {

// "HOST:PORT" from "HOST:PORT" or a URL such as "http://HOST:PORT/ServerIP?...".
std::string hostPortOf(std::string text) {
    if (auto scheme = text.find("://"); scheme != std::string::npos) text = text.substr(scheme + 3);
    return text.substr(0, text.find_first_of("/?#"));
}

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--server HOST:PORT|URL] [--tour DIR]\n", self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tourDir, server;
    if (const char* env = std::getenv("ZQ_ADDRESS_SERVICE"); env && *env) server = env;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--tour" && i + 1 < argc)
            tourDir = argv[++i];
        else if (arg == "--server" && i + 1 < argc)
            server = argv[++i];
        else
            return usage(argv[0]);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!server.empty()) StaticModel::setAddressServiceHost(hostPortOf(server));

    const bool windowed = tourDir.empty() && ui::WindowHost::displayAvailable();
    std::string tourHome;
    if (const char* env = std::getenv("ZQ_APP_HOME"); !windowed && !(env && *env)) {
        std::string pattern = (std::filesystem::temp_directory_path() / "fireapp-tour-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            tourHome = pattern;
            ::setenv("ZQ_APP_HOME", tourHome.c_str(), 1);
        }
    }

    auto app = AppDelegate::create();
    app->didFinishLaunchingWithOptions(nullptr);

    int rc = 0;
    if (windowed) {
        ui::WindowHost host(*app->window());
        if (host.open("fireapp")) {
            // scripts/run lets other terminals send alarms to a demo in a window only.
            std::printf("fireapp: window open\n");
            os::AudioPlayer::setAudible(true);  // the alarm sounds are heard where a sound device exists
            host.run();
        } else {
            std::fprintf(stderr, "fireapp: cannot open a window; touring into ./tour instead\n");
            rc = tour::walk(*app, "tour");
        }
    } else {
        rc = tour::walk(*app, tourDir.empty() ? "tour" : tourDir);
    }
    app->applicationWillTerminate();
    AppDelegate::destroy();
    if (!tourHome.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(tourHome, ignored);
    }
    return rc;
}
