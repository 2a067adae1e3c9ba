// The read-back of a window (X's headers kept out of the tests' own).
#include "testsupport/VirtualDisplay.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {

VirtualDisplay::Grab VirtualDisplay::grab(SDL_Window* sdlWindow) const {
    Grab g;
    SDL_SysWMinfo info;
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

}  // namespace testsupport
