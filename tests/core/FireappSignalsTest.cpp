// The fireapp program ended by SIGTERM or SIGINT, as scripts/run ends it:
// it ends as when its window closes, so with the store locked every alarm
// it took, and every one its push link held, waits in its journal, and the
// next launch stores each once, in order.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "Model/PushOffline.h"
#include "os/RunLoop.h"
#include "peers/PushServer.h"
#include "testsupport/TestHome.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a log can be polled before the child
// has created it.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A loopback port that takes connections and never answers: the login waits on it.
int silentListener(int& port) {
    // Close-on-exec keeps this descriptor out of the program started later by fork and exec.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0, left by the zeroed address, lets the kernel pick a free port, which getsockname then
    // reads back. Connections complete in the listen backlog without an accept call.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// The condition is checked before the clock on each round, so it runs at least once, and one that
// turns true during the last sleep still counts.
bool waitUntil(const std::function<bool()>& cond, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Two launches are played for each signal: the first is a forked child kept from writing its
// database by a lock held here, the second is this process running PushOffline over the child's
// home.
TEST(FireappSignals, SigtermAndSigintEndItAsItsWindowClosingDoesLeavingEveryAlarmForTheNextLaunch) {
    // Two levels up from the test binary, then into app: build/tests/core_tests would give
    // build/app/fireapp.
    const fs::path app = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "fireapp";
    if (!fs::exists(app)) GTEST_SKIP() << app << " is not built";
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        testsupport::TestHome home;
        peers::PushServer server;
        ASSERT_TRUE(server.start());
        int port = 0;
        const int login = silentListener(port);
        ASSERT_GE(login, 0);
        const std::string appHome = home.path() + "/app", out = home.path() + "/out.log",
                          err = home.path() + "/err.log";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::setenv("ZQ_APP_HOME", appHome.c_str(), 1);
            ::setenv("ZQ_PUSH_SERVER", server.address().c_str(), 1);
            std::freopen(out.c_str(), "w", stdout);
            std::freopen(err.c_str(), "w", stderr);
            const std::string address = "127.0.0.1:" + std::to_string(port);
            execl(app.c_str(), app.c_str(), "--server", address.c_str(), "--tour", (home.path() + "/tour").c_str(),
                  nullptr);
            // Reached only if execl fails. _exit skips the destructors and exit handlers that the
            // fork copied from the test.
            _exit(127);
        }
        ASSERT_TRUE(server.waitClients(1, 60000));
        const std::string db = appHome + "/Documents/cityinfo.sqlite";
        ASSERT_TRUE(waitUntil([&] { return fs::exists(db); }, 60));
        auto holder = std::make_unique<SQLite::Database>(db, SQLite::OPEN_READWRITE);
        holder->setBusyTimeout(30000);  // the app may be writing as it starts
        // An immediate transaction takes SQLite's write lock at once, so writes from other
        // connections fail as busy until the holder goes.
        holder->exec("begin immediate");
        constexpr int kAlarms = 300;
        for (int i = 0; i < kAlarms; ++i)
            ASSERT_EQ(server.send(peers::PushServer::message("火警", "一号楼", "A" + std::to_string(i), "0", "t")), 1);
        // Some taken by the app, the rest with its link.
        ASSERT_TRUE(waitUntil([&] { return readFile(out).find("push message:") != std::string::npos; }, 60));
        ::kill(pid, sig);
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child runs and its pid once it is reaped, which
        // also fills status.
        const bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60);
        if (!ended) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        // Closing the connection rolls back the open transaction and frees the lock, which must
        // happen before the journal is replayed into the same database.
        holder.reset();
        ASSERT_TRUE(ended) << "the app did not end";
        // A child killed by the signal's default action would fail here; it has to catch the
        // signal and exit by itself.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        // The code is 130 for both signals, not 128 plus the signal number, which would be 143 for
        // SIGTERM.
        EXPECT_EQ(WEXITSTATUS(status), 130);
        const std::string said = readFile(out), log = readFile(err);
        EXPECT_NE(said.find(std::string("fireapp: ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT") +
                            ": ending as when the window closes"),
                  std::string::npos)
            << said.substr(0, 2000);
        EXPECT_EQ(log.find("lost 0 message"), std::string::npos) << log.substr(0, 3000);
        EXPECT_NE(log.find("messages stay in the journal"), std::string::npos) << log.substr(0, 3000);
        // The next launch, here.
        ::setenv("ZQ_APP_HOME", appHome.c_str(), 1);
        PushOffline::resetKept();
        EXPECT_TRUE(PushOffline::adoptJournal());
        // The loop ends when nothing is kept and no journal reading is under way. The limit of
        // 1000 rounds turns a stuck replay into a failed count below instead of a hang.
        for (int i = 0; i < 1000 && (PushOffline::keptCount() > 0 || PushOffline::readingJournal()); ++i)
            os::RunLoop::main().advance(PushOffline::kRetryMaxSeconds);
        PushOffline::resetKept();
        ::setenv("ZQ_APP_HOME", home.path().c_str(), 1);
        {
            SQLite::Database stored(db);
            SQLite::Statement st(stored, "select push_id from PUSH order by id");
            // Row by row the ids must run A0, A1, A2 and on, so a gap, a duplicate or a swap fails
            // at its row; alarms missing from the end show up only in the final count.
            int i = 0;
            while (st.executeStep()) ASSERT_EQ(st.getColumn(0).getString(), "A" + std::to_string(i++));
            EXPECT_EQ(i, kAlarms);
        }
        ::close(login);
        server.stop();
    }
}

}  // namespace
