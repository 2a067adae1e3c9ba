#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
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

}  // namespace
