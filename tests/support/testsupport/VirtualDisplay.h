#pragma once
// An X server of the test's own (Xvfb on a display number it picks itself),
// named in DISPLAY for as long as it runs, and a read-back of what a window
// shows on it. Only this process's clients get in: the server asks for a
// cookie of its own, named in XAUTHORITY. Without it any client of another
// X server that expects the same number (a fixed ":N" whose server did not
// come up, or has not yet) lands here, and its windows cover the test's.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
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
        if (xvfb.empty() || !writeCookie()) return false;
        int fds[2];
        if (::pipe(fds) != 0) {
            dropCookie();
            return false;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-auth", cookie_.c_str(), "-screen", "0",
                    "1024x1024x24", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            dropCookie();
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
        display_.set(name_);
        authority_.set(cookie_);
        return true;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        display_.restore();
        authority_.restore();
        dropCookie();
    }

    const std::string& name() const { return name_; }

    // Whether a client without the cookie (another program's) is let in:
    // asks the server over its socket with no authorisation.
    bool admitsStrangers() const;

    // What the X server shows of a window: 0xRRGGBB pixels, rows top first.
    struct Grab {
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
        std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    };
    // Empty when the window is not an X window of this server.
    Grab grab(SDL_Window* window) const;

private:
    // An environment variable set while the server runs, then as it was.
    struct Variable {
        const char* name;
        bool active = false, had = false;
        std::string old;
        void set(const std::string& value) {
            const char* was = std::getenv(name);
            had = was != nullptr;
            if (was) old = was;
            ::setenv(name, value.c_str(), 1);
            active = true;
        }
        void restore() {
            if (!active) return;
            if (had) ::setenv(name, old.c_str(), 1);
            else ::unsetenv(name);
            active = false;
        }
    };

    // An authority file of one entry: a random MIT-MAGIC-COOKIE-1 for any
    // address and any display number (the number is the server's choice).
    bool writeCookie() {
        std::string path = (std::filesystem::temp_directory_path() / "xauth-test-XXXXXX").string();
        const int fd = ::mkstemp(path.data());
        if (fd < 0) return false;
        std::string entry;
        auto field = [&](const std::string& bytes) {
            entry += static_cast<char>(bytes.size() >> 8);
            entry += static_cast<char>(bytes.size() & 0xff);
            entry += bytes;
        };
        entry += "\xff\xff";  // FamilyWild
        field("");               // any address
        field("");               // any display number
        field("MIT-MAGIC-COOKIE-1");
        std::random_device random;
        std::string secret;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t r = random();
            secret.append(reinterpret_cast<const char*>(&r), sizeof r);
        }
        field(secret);
        const bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
        ::close(fd);
        if (!written) {
            ::unlink(path.c_str());
            return false;
        }
        cookie_ = path;
        return true;
    }
    void dropCookie() {
        if (!cookie_.empty()) ::unlink(cookie_.c_str());
        cookie_.clear();
    }

    pid_t pid_ = -1;
    std::string name_;
    std::string cookie_;  // the authority file
    Variable display_{"DISPLAY"}, authority_{"XAUTHORITY"};
};

}  // namespace testsupport
