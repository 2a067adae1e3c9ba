#pragma once
// The window's loop turned until a condition holds, measured by the loop
// thread's own CPU time per turn, and the app it runs against a loopback server.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <time.h>

#include "Model/StaticModel.h"
#include "Model/UserLoginModel.h"
#include "os/RunLoop.h"
#include "peers/PlatformServer.h"

namespace benchturns {

inline double loopThreadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs `start`, then turns the main loop until `done` holds (at most 60 s);
// the longest turn's CPU (start counts as one), -1 when it never held.
inline double longestTurn(const std::function<void()>& start, const std::function<bool()>& done) {
    auto& loop = os::RunLoop::main();
    double c = loopThreadCpu();
    start();
    double longest = loopThreadCpu() - c;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < until) {
        c = loopThreadCpu();
        loop.runTurn();
        longest = std::max(longest, loopThreadCpu() - c);
        loop.waitForWork(0.01);
    }
    return done() ? longest : -1;
}

// The app in a scratch home of its own, logged in as "demo", against a
// loopback platform server that keeps its connections.
class LoopbackApp {
public:
    explicit LoopbackApp(const std::string& name) {
        std::string pattern = "/tmp/" + name + ".XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        home_ = pattern;
        setenv("ZQ_APP_HOME", home_.c_str(), 1);
        server.setKeepAlive(true);
        if (!server.start()) {
            std::fprintf(stderr, "cannot start the platform server\n");
            return;
        }
        StaticModel::setServiceIP(server.baseUrl());
        auto login = std::make_shared<UserLoginModel>();
        login->setUID("demo");
        StaticModel::setUserLoginModel(login);
        started_ = true;
    }
    ~LoopbackApp() {
        server.stop();
        if (!home_.empty()) std::filesystem::remove_all(home_);
    }
    LoopbackApp(const LoopbackApp&) = delete;
    LoopbackApp& operator=(const LoopbackApp&) = delete;
    bool started() const { return started_; }

    peers::PlatformServer server;

private:
    std::string home_;
    bool started_ = false;
};

}  // namespace benchturns
