// fireapp: the phone app on the desktop.
//   fireapp [--server HOST:PORT] [--tour DIR]
// --server (or $ZQ_ADDRESS_SERVICE) names the address service of the login:
// its HOST:PORT (or its URL) replaces the host and port of the "url_ServerIP"
// template, since the demo server's port is chosen by the system. With a display the app
// opens in a window; with --tour DIR, or without a display, it walks the main
// road and writes a PNG of each screen to DIR, with an app home of its own
// (unless $ZQ_APP_HOME names one), so what an earlier run saved does not
// change the road. The walks of the tour live in tour/.
// SIGTERM and SIGINT end it as closing its window does; its console never
// holds it (os::ConsoleOutlet).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Model/StaticModel.h"
#include "os/AudioPlayer.h"
#include "os/ConsoleOutlet.h"
#include "os/RunLoop.h"
#include "shell/AppDelegate.h"
#include "tour/Tour.h"
#include "ui/WindowHost.h"

namespace {

// "HOST:PORT" from "HOST:PORT" or a URL such as "http://HOST:PORT/ServerIP?...".
std::string hostPortOf(std::string text) {
    if (auto scheme = text.find("://"); scheme != std::string::npos) text = text.substr(scheme + 3);
    return text.substr(0, text.find_first_of("/?#"));
}

// Waits for SIGTERM or SIGINT (blocked in every thread) and has the app end
// as when its window closes; a second SIGINT (a person pressing Ctrl-C
// again) ends the process at once, a SIGTERM while it ends changes nothing.
std::atomic<ui::WindowHost*> gHost{nullptr};

void watchSignals(const sigset_t& set) {
    std::thread([set] {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) return;
        std::printf("fireapp: %s: ending as when the window closes\n", sig == SIGTERM ? "SIGTERM" : "SIGINT");
        tour::stop();
        os::RunLoop::main().post([] {
            if (ui::WindowHost* host = gHost.load()) host->stop();
        });
        while (sigwait(&set, &sig) == 0)
            if (sig == SIGINT) {
                std::fprintf(stderr, "fireapp: SIGINT again: ending now\n");
                std::_Exit(128 + sig);
            }
    }).detach();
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
    // Before any thread starts: every thread inherits the mask, and the
    // console's own threads empty it.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    auto out = std::make_unique<os::ConsoleOutlet>(1);
    auto err = std::make_unique<os::ConsoleOutlet>(2);
    watchSignals(signals);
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
        gHost = &host;
        if (host.open("fireapp")) {
            // scripts/run lets other terminals send alarms to a demo in a window only.
            std::printf("fireapp: window open\n");
            os::AudioPlayer::setAudible(true);  // the alarm sounds are heard where a sound device exists
            if (!tour::stopped()) host.run();
        } else {
            std::fprintf(stderr, "fireapp: cannot open a window; touring into ./tour instead\n");
            rc = tour::walk(*app, "tour");
        }
        gHost = nullptr;
    } else {
        rc = tour::walk(*app, tourDir.empty() ? "tour" : tourDir);
    }
    // What the app says as it ends goes out whole, however slowly it is read.
    out->finish();
    err->finish();
    app->applicationWillTerminate();
    AppDelegate::destroy();
    if (!tourHome.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(tourHome, ignored);
    }
    return rc;
}
