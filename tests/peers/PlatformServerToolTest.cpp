// The platform-server program as scripts/run starts it.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "peers/PlatformServer.h"

namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process and judges it from outside, by its first line of
// output, its HTTP answers and its exit status. The port is known only from that first line, so it
// is read before any request is made. Both tests find the program relative to their own binary and
// skip when it is not built.
TEST(PlatformServerTool, ListensOnAFreePortServesTheDemoAndStopsOnSigterm) {
    fs::path tool = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "peers" / "platform-server";
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built";

    const std::string data = peers::demoDataDir();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(tool.c_str(), tool.c_str(), "--port", "0", "--data", data.c_str(), nullptr);
        // Reached only when execl fails. _exit leaves the parent's copied stdio buffers and exit
        // handlers alone, and 127 fails the status check below.
        _exit(127);
    }
    // With this write end still open, fgets would never see end of file if the child died before
    // printing.
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char buf[512];
    std::string first = fgets(buf, sizeof buf, lines) ? buf : "";
    std::smatch m;
    std::regex listening(R"(^platform server listening on http://127\.0\.0\.1:(\d+)/\n$)");
    // m points into first, so first must stay unchanged while m[1] is in use.
    bool matched = std::regex_match(first, m, listening);
    EXPECT_TRUE(matched) << first;

    if (matched) {
        httplib::Client c("127.0.0.1", std::stoi(m[1]));
        c.set_url_encode(false);
        auto address = c.Get("/ServerIP?phone=1&kind=1&brand=Apple&model=Iphone&mode=re&screen=960*640");
        ASSERT_TRUE(address);
        auto reply = nlohmann::json::parse(address->body, nullptr, false);
        EXPECT_EQ(reply["returnCode"], "0");
        EXPECT_EQ(reply["returnUrl"], "127.0.0.1:" + m[1].str());
        auto login = c.Get("/service/?Method=Login&telno=1&user=demo&key=demo&phoneIMEI=");
        ASSERT_TRUE(login);
        EXPECT_EQ(nlohmann::json::parse(login->body, nullptr, false)["returnCode"], "0");
    }

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Closed only once the child has ended, since a write to a pipe with no reader raises SIGPIPE.
    fclose(lines);
    // Death by the signal itself leaves WIFEXITED false, so the program has to catch SIGTERM and
    // exit with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(PlatformServerTool, RefusesBadArguments) {
    fs::path tool = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "peers" / "platform-server";
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built";
    // 70000 is above the highest port, 65535, and the last case gives --port no value.
    for (const char* args : {"--port x", "--port 70000", "--bogus", "--port"}) {
        std::string cmd = tool.string() + " " + args + " >/dev/null 2>&1";
        int status = std::system(cmd.c_str());
        // Exactly 2 is required, as the shell returns 127 for a command it cannot find.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
}

}  // namespace
