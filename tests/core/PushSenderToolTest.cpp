// The push-sender program as scripts/run uses it: the server the app
// connects to, and the demo alarms sent to the running app.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "CoreFixture.h"
#include "Model/PushOffline.h"
#include "os/AudioPlayer.h"
#include "os/UserDefaults.h"
#include "shell/PushViewController.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace {

namespace fs = std::filesystem;
namespace t = ui::testing;

// Resolves the tool from the running test binary, not the working directory: a test at
// out/tests/core_tests gives out/peers/push-sender.
fs::path tool() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "peers" / "push-sender"; }

// The output and exit status of a command.
std::pair<std::string, int> run(const std::string& command) {
    // The shell merges stderr into the captured text, so a failing expectation can print the
    // tool's own message. Status is -1 when popen fails or the command dies by a signal.
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return {"", -1};
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

using PushSenderTool = coretest::CoreTest;

TEST_F(PushSenderTool, DeliversTheDemoAlarmsToTheRunningApp) {
    if (!fs::exists(tool())) GTEST_SKIP() << tool() << " is not built";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // Port 0 leaves the choice of port to the system, so the address is only known from the
        // first line the server prints.
        execl(tool().c_str(), tool().c_str(), "serve", "--port", "0", nullptr);
        // Reached only when execl fails; _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }
    // While the parent holds the write end, fgets would never see end of file if the child quit
    // without printing.
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char buf[256];
    std::string first = fgets(buf, sizeof buf, lines) ? buf : "";
    std::smatch m;
    // The match keeps iterators into first, so that string must stay unchanged until the address
    // is copied out.
    bool listening = std::regex_match(first, m, std::regex(R"(^push server listening on (127\.0\.0\.1:\d+)\n$)"));
    EXPECT_TRUE(listening) << first;
    std::string address = listening ? m[1].str() : "";

    // A server that did not report its address fails the test above, yet control still goes on to
    // stop and reap the child.
    if (listening) {
        os::UserDefaults::standard().setString("13800000000", "login_phone");
        os::PushClient::shared().setServerAddress(address);
        AppDelegate& app = launch();
        std::string sender = tool().string() + " send --server " + address;
        auto [fire, fireStatus] = run(sender + " --wait 10 fire");
        EXPECT_EQ(fireStatus, 0) << fire;
        EXPECT_NE(fire.find("reached 1 app(s)"), std::string::npos) << fire;
        auto [fault, faultStatus] = run(sender + " fault");
        EXPECT_EQ(faultStatus, 0) << fault;
        // run() blocks this thread until the sender exits, so the stored messages are awaited by
        // pumping: one fire and one fault make 2.
        ASSERT_TRUE(t::pumpUntil([] { return PushOffline().selectOffset(0).size() == 2; }));
        EXPECT_TRUE(CCPlayer::sharedInstance().firePlayer()->isPlaying());
        EXPECT_TRUE(CCPlayer::sharedInstance().faultPlayer()->isPlaying());

        auto& nav = dynamic_cast<ui::NavigationController&>(*app.window()->rootViewController());
        nav.pushViewController(std::make_shared<PushViewController>(), true);
        t::advance(0.8);
        EXPECT_NE(t::findByText("火警"), nullptr);
        EXPECT_NE(t::findByText("故障"), nullptr);
        EXPECT_FALSE(CCPlayer::sharedInstance().firePlayer()->isPlaying());

        // Nothing a sender could use: a usage error, and no server: an error.
        EXPECT_EQ(run(sender).second, 2);
        EXPECT_EQ(run(tool().string() + " send --server 127.0.0.1:1 fire").second, 1);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Closed after waitpid, so output during shutdown does not meet a pipe without a reader.
    fclose(lines);
    // The server has to catch SIGTERM and exit with 0; death by the signal itself makes WIFEXITED
    // false, and a failed execl shows up as 127.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
