#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "os/Json.h"
#include "os/LineSocket.h"
#include "peers/PushServer.h"
#include "testsupport/Paths.h"

namespace {

namespace fs = std::filesystem;

fs::path runScript() { return fs::path(testsupport::fixturesDir()).parent_path().parent_path() / "scripts" / "run"; }

// The output (stdout and stderr) and exit status of the demo script, with a
// build folder of its own that must stay untouched.
std::pair<std::string, int> run(const std::string& args, const fs::path& build) {
    std::string command = "ZQ_BUILD_DIR='" + build.string() + "' '" + runScript().string() + "' " + args + " 2>&1";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {"", -1};
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(RunScriptTest, HelpAndBadArgumentsAnswerBeforeAnythingIsInstalledOrBuilt) {
    fs::path build = fs::temp_directory_path() / ("run-script-" + std::to_string(::getpid()));
    fs::remove_all(build);

    auto [help, helpStatus] = run("--help", build);
    EXPECT_EQ(helpStatus, 0) << help;
    for (const char* option : {"--tour DIR", "--alarms", "--help", "alarm fire|fault", "13800000000"})
        EXPECT_NE(help.find(option), std::string::npos) << option << " in:\n" << help;
    EXPECT_EQ(run("-h", build).second, 0);

    struct Case {
        std::string args, named;
    } cases[] = {
        {"--tuor /tmp/x", "\"--tuor\""},
        {"--alarms --verbose", "\"--verbose\""},
        {"--tour", "--tour needs a folder"},
        {"alarm smoke", "\"smoke\""},
        {"alarm", "alarm needs a kind"},
    };
    for (const auto& c : cases) {
        auto [out, status] = run(c.args, build);
        EXPECT_EQ(status, 2) << c.args << ":\n" << out;
        EXPECT_NE(out.find(c.named), std::string::npos) << c.args << ":\n" << out;
        EXPECT_NE(out.find("usage:"), std::string::npos) << c.args;
    }
    // Nothing was configured or built.
    EXPECT_FALSE(fs::exists(build));
}

// A process that runs until it is killed, as a demo's script does.
pid_t startRunning() {
    pid_t pid = fork();
    if (pid == 0) {
        for (;;) pause();
    }
    return pid;
}

void stopRunning(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The kind (whereflag) of the next message the app receives ("" when none comes in 30 s).
std::string nextKind(int app) {
    std::string pending, line;
    if (!os::LineSocket::readLine(app, pending, line, 64 * 1024)) return "";
    auto info = os::Json::parse(line);
    return info && info->is_object() ? (*info)["extras"].value("whereflag", "?") : "?";
}

// Demos side by side, each with its own address file: `scripts/run alarm`
// sends to the newest demo that still runs, passes over the file of a demo
// that ended without removing it, and removes no file.
TEST(RunScriptTest, AnAlarmGoesToTheNewestDemoThatStillRuns) {
    const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "peers" / "push-sender";
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built";
    const fs::path build = fs::temp_directory_path() / ("run-script-alarm-" + std::to_string(::getpid()));
    fs::remove_all(build);
    fs::create_directories(build / "peers");
    fs::create_symlink(tool, build / "peers" / "push-sender");
    const fs::path dir = build / "push-servers";
    fs::create_directories(dir);

    // Two demos' push servers, an app on each.
    peers::PushServer servers[2];
    int apps[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(servers[i].start());
        apps[i] = os::LineSocket::connectTo(servers[i].address());
        ASSERT_GE(apps[i], 0);
        timeval limit{30, 0};
        setsockopt(apps[i], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ASSERT_TRUE(os::LineSocket::sendAll(apps[i], "HELLO demo\n"));
        ASSERT_TRUE(servers[i].waitClients(1));
    }
    const auto now = fs::file_time_type::clock::now();
    auto publish = [&](const std::string& pid, const std::string& address, int secondsAgo) {
        const fs::path file = dir / (pid + ".address");
        std::ofstream(file) << address << "\n";
        fs::last_write_time(file, now - std::chrono::seconds(secondsAgo));
        return file;
    };
    const pid_t first = startRunning();
    const pid_t second = startRunning();
    std::vector<fs::path> files = {
        publish(std::to_string(first), servers[0].address(), 30),
        // A demo gone without removing its file (no such process), newer.
        publish("4194305", "127.0.0.1:1", 20),
    };

    auto [out, status] = run("alarm fire", build);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("reached 1 app(s)"), std::string::npos) << out;
    EXPECT_EQ(nextKind(apps[0]), "0");
    files.push_back(publish(std::to_string(second), servers[1].address(), 10));
    std::tie(out, status) = run("alarm fault", build);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(nextKind(apps[1]), "1");

    // The newer demo ends (its file left behind): the alarm goes to the first again.
    stopRunning(second);
    std::tie(out, status) = run("alarm fire", build);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(nextKind(apps[0]), "0");

    stopRunning(first);
    std::tie(out, status) = run("alarm fire", build);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("no demo is running"), std::string::npos) << out;
    for (const auto& f : files) EXPECT_TRUE(fs::exists(f)) << f;
    for (int i = 0; i < 2; ++i) ::close(apps[i]);
    fs::remove_all(build);
}

}  // namespace
