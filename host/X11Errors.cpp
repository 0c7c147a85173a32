#include "host/X11Errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <array>
#include <cstdio>
#include <unistd.h>

namespace orvane {

namespace {

// Xlib's handlers are plain functions, so what they record lives here. The
// saver has one display connection and one thread.
std::array<unsigned long, 4> watched{};
std::size_t watchedCount = 0;
bool windowGone = false;
int reportedErrors = 0;
constexpr int kMaxReportedErrors = 3;

bool isWatched(unsigned long id) {
    for (std::size_t i = 0; i < watchedCount; ++i) {
        if (watched[i] == id) {
            return true;
        }
    }
    return false;
}

int onError(Display* display, XErrorEvent* event) {
    const bool lostWindow =
        (event->error_code == BadWindow || event->error_code == BadDrawable) && isWatched(event->resourceid);
    if (lostWindow) {
        windowGone = true;
        return 0;
    }
    // Once the window has gone, requests that other code (the GPU driver)
    // still makes on its behalf fail in other ways too; they say nothing new.
    if (windowGone || reportedErrors > kMaxReportedErrors) {
        return 0;
    }
    ++reportedErrors;
    if (reportedErrors > kMaxReportedErrors) {
        std::fprintf(stderr, "orvane: further X errors are not shown\n");
        return 0;
    }
    char text[128] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "orvane: X error: %s (request %d.%d, resource 0x%lx)\n", text, event->request_code,
                 event->minor_code, event->resourceid);
    return 0;
}

[[noreturn]] int onIoError(Display*) {
    // Only async-signal-safe calls: Xlib may be in any state here.
    static const char message[] = "orvane: lost the connection to the X server\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
}

} // namespace

void installX11ErrorHandlers() {
    XSetErrorHandler(onError);
    XSetIOErrorHandler(onIoError);
}

void watchX11Window(unsigned long window) {
    if (window != 0 && !isWatched(window) && watchedCount < watched.size()) {
        watched[watchedCount++] = window;
    }
}

bool x11WindowGone() { return windowGone; }

} // namespace orvane
