#include "platform/x11/X11Errors.h"

#include "platform/common/ProgramEnd.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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
// Errors wait here until the events read before them have been handled:
// the host's DestroyNotify, read just ahead of the errors that its
// window's loss causes (cairo's pictures and GCs on it go too), must be able
// to silence them.
std::array<std::array<char, 200>, kMaxReportedErrors + 1> pending{};
int pendingCount = 0;

bool isWatched(unsigned long id) {
    for (std::size_t i = 0; i < watchedCount; ++i) {
        if (watched[i] == id) {
            return true;
        }
    }
    return false;
}

int onError(Display* display, XErrorEvent* event) {
    const bool lostWindow = (event->error_code == BadWindow || event->error_code == BadDrawable) &&
                            isWatched(event->resourceid);
    if (lostWindow) {
        windowGone = true;
        pendingCount = 0;
        return 0;
    }
    // Once the window has gone, requests that other code (the GPU driver)
    // still makes on its behalf fail in other ways too; they say nothing new.
    if (windowGone || reportedErrors + pendingCount > kMaxReportedErrors) {
        return 0;
    }
    auto& line = pending[static_cast<std::size_t>(pendingCount++)];
    if (reportedErrors + pendingCount > kMaxReportedErrors) {
        std::snprintf(line.data(), line.size(), "orvane: further X errors are not shown\n");
        return 0;
    }
    char text[128] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::snprintf(line.data(), line.size(), "orvane: X error: %s (request %d.%d, resource 0x%lx)\n",
                  text, event->request_code, event->minor_code, event->resourceid);
    return 0;
}

constexpr const char* kLostConnection = "lost the connection to the X server";

[[noreturn]] int onIoError(Display*) {
    endForLostConnection(kLostConnection);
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

bool x11WindowGone() {
    return windowGone;
}

namespace {

volatile sig_atomic_t faultConnection = -1;

// Mesa's EGL (22.3, DRI swrast) reads through a null reply and crashes in
// eglCreatePlatformWindowSurface when the connection dies while it asks the
// server about the window. A fault while the server has hung up is that
// loss, and ends the run the way the I/O error handler does; any other fault
// is left to take its course (the handler is reset on entry, so the faulting
// instruction runs again into the default action).
void onFault(int) {
    const int connection = faultConnection;
    if (connection >= 0) {
        pollfd watched{connection, POLLRDHUP, 0};
        if (poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            endForLostConnection(kLostConnection);
        }
    }
}

void catchFaults(bool on) {
    struct sigaction action {};
    action.sa_handler = on ? onFault : SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = on ? SA_RESETHAND : 0;
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

} // namespace

X11ConnectionWatch::X11ConnectionWatch(int connection) : watch_(connection, kLostConnection) {
    faultConnection = connection;
    catchFaults(true);
}

X11ConnectionWatch::~X11ConnectionWatch() {
    catchFaults(false);
    faultConnection = -1;
}

void noteX11WindowGone() {
    windowGone = true;
    pendingCount = 0;
}

void reportX11Errors() {
    // Once the host has stopped us, its window and the server may go at any
    // moment: what fails then is part of ending.
    if (windowGone || stopRequested()) {
        pendingCount = 0;
        return;
    }
    for (int i = 0; i < pendingCount; ++i) {
        std::fputs(pending[static_cast<std::size_t>(i)].data(), stderr);
    }
    reportedErrors += pendingCount;
    pendingCount = 0;
}

} // namespace orvane
