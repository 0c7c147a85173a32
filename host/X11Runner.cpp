#include "host/X11Runner.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace orvane {

int runX11(const Options& options, SaverEnvironment) {
    const char* name = options.display.empty() ? nullptr : options.display.c_str();
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        std::fprintf(stderr,
                     "orvane: cannot open display \"%s\": set DISPLAY, or use --headless to render "
                     "images without one\n",
                     XDisplayName(name));
        return 1;
    }
    XCloseDisplay(display);
    std::fprintf(stderr, "orvane: drawing on a display is not available yet\n");
    return 1;
}

} // namespace orvane
