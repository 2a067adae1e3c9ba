// The read-back of a window (X's headers kept out of the tests' own).
#include "testsupport/VirtualDisplay.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace testsupport {

// Reads the window over a second X connection, opened by name_ and closed before returning. Each
// failure returns a Grab with zero size and no pixels.
VirtualDisplay::Grab VirtualDisplay::grab(SDL_Window* sdlWindow) const {
    Grab g;
    SDL_SysWMinfo info;
    // SDL fills info only when the caller has first set the version it was built with.
    SDL_VERSION(&info.version);
    if (!sdlWindow || !SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return g;
    Display* dpy = XOpenDisplay(name_.c_str());
    if (!dpy) return g;
    const ::Window window = info.info.x11.window;
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, window, &a) && a.width > 0 && a.height > 0) {
        if (XImage* image = XGetImage(dpy, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                      AllPlanes, ZPixmap)) {
            g.width = a.width;
            g.height = a.height;
            g.pixels.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
            // Pixels are stored row by row: with a width of 4, x 1 and y 2 land at index 9. The
            // mask keeps the low 24 bits, the colour.
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x)
                    g.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x)] =
                        static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffffu;
            XDestroyImage(image);
        }
    }
    XCloseDisplay(dpy);
    return g;
}

bool VirtualDisplay::admitsStrangers() const {
    // The name needs its colon and at least one character of the number.
    if (name_.size() < 2) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The abstract socket first, as the X libraries try it.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + name_.substr(1);
    // The first byte of sun_path stays zero, which marks an abstract name: ":7" gives
    // "/tmp/.X11-unix/X7" after it.
    std::memcpy(addr.sun_path + 1, path.data(), path.size());
    // An abstract name has no terminator, so the length must be exact: the offset of sun_path, the
    // zero byte, then the 17 characters for ":7".
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    bool in = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0) {
        // Connection setup: little-endian, protocol 11.0, no authorisation.
        const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        unsigned char status = 0;
        in = ::write(fd, setup, sizeof setup) == static_cast<ssize_t>(sizeof setup) && ::read(fd, &status, 1) == 1 &&
             status == 1;  // 1: Success (0: Failed, 2: Authenticate)
    }
    ::close(fd);
    return in;
}

}  // namespace testsupport
