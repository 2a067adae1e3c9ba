#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// Runs one test of this program (a disabled one, by its full name) in a
// child process whose environment is this one's with the given "NAME=value"
// entries set over it. Its exit code, 1000 + the signal that ended it, or -1.
inline int runChildTest(const std::string& test, const std::vector<std::string>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string var = *e;
        bool replaced = false;
        for (const auto& s : set) replaced = replaced || var.substr(0, var.find('=') + 1) == s.substr(0, s.find('=') + 1);
        if (!replaced) env.push_back(var);
    }
    env.insert(env.end(), set.begin(), set.end());
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=" + test, also = "--gtest_also_run_disabled_tests",
                brief = "--gtest_brief=1";
    char* argv[] = {self.data(), filter.data(), also.data(), brief.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
