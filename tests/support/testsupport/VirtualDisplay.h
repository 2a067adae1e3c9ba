#pragma once
// An X server of the test's own (Xvfb on a display number it picks itself),
// named in DISPLAY for as long as it runs, and a read-back of what a window
// shows on it.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct SDL_Window;

namespace testsupport {

class VirtualDisplay {
public:
    // Where Xvfb is installed; empty when it is not.
    static std::string server() {
        const char* path = std::getenv("PATH");
        std::string dirs = path && *path ? path : "/usr/bin:/bin";
        for (std::size_t at = 0; at <= dirs.size();) {
            std::size_t end = dirs.find(':', at);
            if (end == std::string::npos) end = dirs.size();
            std::filesystem::path candidate = std::filesystem::path(dirs.substr(at, end - at)) / "Xvfb";
            if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
            at = end + 1;
        }
        return {};
    }

    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay() { stop(); }

    // Starts the server and sets DISPLAY; false when it did not come up.
    bool start() {
        const std::string xvfb = server();
        if (xvfb.empty()) return false;
        int fds[2];
        if (::pipe(fds) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x1024x24", "-nolisten",
                    "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return false;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 20000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            stop();
            return false;
        }
        name_ = ":" + number;
        const char* old = std::getenv("DISPLAY");
        hadDisplay_ = old != nullptr;
        if (old) oldDisplay_ = old;
        ::setenv("DISPLAY", name_.c_str(), 1);
        return true;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        if (hadDisplay_) ::setenv("DISPLAY", oldDisplay_.c_str(), 1);
        else ::unsetenv("DISPLAY");
    }

    const std::string& name() const { return name_; }

    // What the X server shows of a window: 0xRRGGBB pixels, rows top first.
    struct Grab {
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
        std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    };
    // Empty when the window is not an X window of this server.
    Grab grab(SDL_Window* window) const;

private:
    pid_t pid_ = -1;
    std::string name_;
    bool hadDisplay_ = false;
    std::string oldDisplay_;
};

}  // namespace testsupport
