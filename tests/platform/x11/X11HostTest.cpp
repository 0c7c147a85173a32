// The window the X11 host takes for each way it is started: its own window of
// the size asked for, the root window, or a window a screen-saver host names
// (a preview when named on the command line, not when named by
// $XSCREENSAVER_WINDOW), and why it refuses a window it cannot draw into.
// Only its own window is its to destroy.
//
// Each case attaches in a forked child of its own and describes what it got
// on standard error: the host's X error handler records a lost window for the
// whole process, as the program has one window, so a case that names a
// missing window must not leave that mark on the next.
// Before Xlib, whose macro None would clash with GoogleTest's names.
#include <gtest/gtest.h>

#include "platform/x11/X11Errors.h"
#include "platform/x11/X11Host.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Xvfb.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>

namespace orvane::testing {
namespace {

// The window a case names, made by the test's own connection where there is
// one to make.
enum class Named {
    Nothing,         // the host's own window, or the root window
    MappedWindow,    // 400x300, on screen
    UnmappedWindow,  // 400x300, not yet on screen
    InputOnlyWindow, // 400x300, without pixels
    DestroyedWindow, // an id whose window has gone
};

struct AttachCase {
    const char* name;
    Options::Mode mode;
    Named named;
    bool fromEnvironment; // $XSCREENSAVER_WINDOW rather than -window-id
    // What the host makes of it: the refusal ("%w" the window's id, "%d" the
    // display), or the window, its size and whether it is a preview, whether
    // frames are shown at once, and what becomes of the window on detach.
    const char* described;
};

void PrintTo(const AttachCase& c, std::ostream* out) {
    *out << c.name;
}

std::string hex(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

bool isTopLevel(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    bool found = false;
    for (unsigned i = 0; i < count; ++i) {
        found = found || children[i] == window;
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

Window makeWindow(Display* display, Named named) {
    XSetWindowAttributes attributes{};
    const bool inputOnly = named == Named::InputOnlyWindow;
    const Window window = XCreateWindow(
        display, DefaultRootWindow(display), 0, 0, 400, 300, 0, inputOnly ? 0 : CopyFromParent,
        inputOnly ? InputOnly : InputOutput, CopyFromParent, 0, &attributes);
    if (named == Named::MappedWindow) {
        XMapWindow(display, window);
    }
    if (named == Named::DestroyedWindow) {
        XDestroyWindow(display, window);
    }
    XSync(display, False);
    return window;
}

// Attaches a host on its own connection to `x` as `options` say and
// describes the outcome in the words of AttachCase::described.
std::string attachAndDescribe(const Xvfb& x, const Options& options) {
    installX11ErrorHandlers();
    Display* display = XOpenDisplay(x.name().c_str());
    if (display == nullptr) {
        return "no connection";
    }
    X11Host host(display);
    std::string error;
    if (!host.attach(options, error)) {
        return "refused: " + error;
    }
    const Window window = host.window();
    const Window root = DefaultRootWindow(display);
    std::string text = window == root               ? "the root window"
                       : window == options.windowId ? "the named window"
                                                    : "its own window";
    text += ", " + std::to_string(static_cast<int>(host.frame().width)) + "x" +
            std::to_string(static_cast<int>(host.frame().height));
    text += host.isPreview() ? ", a preview" : ", not a preview";
    text += host.framesVisible() ? ", shown" : ", not shown yet";
    host.detach();
    XSync(display, False);
    if (window != root) {
        text += isTopLevel(display, window) ? ", kept on detach" : ", destroyed on detach";
    }
    XCloseDisplay(display);
    return text;
}

class X11HostAttach : public ::testing::TestWithParam<AttachCase> {};

TEST_P(X11HostAttach, TakesTheWindowTheOptionsName) {
    const AttachCase& c = GetParam();
    Xvfb x;
    Options options;
    options.mode = c.mode;
    options.width = 320;
    options.height = 200;
    options.windowIdFromEnvironment = c.fromEnvironment;
    if (c.named != Named::Nothing) {
        options.windowId = makeWindow(x.display(), c.named);
    }

    const test::ChildEnd end = test::inChild([&] {
        const std::string described = attachAndDescribe(x, options);
        std::fputs(described.c_str(), stderr);
        std::fflush(stderr);
        _exit(0);
    });

    std::string expected = c.described;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"%w", hex(options.windowId)},
                                   std::pair<std::string, std::string>{"%d", x.name()}}) {
        if (const auto at = expected.find(from); at != std::string::npos) {
            expected.replace(at, from.size(), to);
        }
    }
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.said, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11HostAttach,
    ::testing::Values(
        AttachCase{"OwnWindow", Options::Mode::OwnWindow, Named::Nothing, false,
                   "its own window, 320x200, not a preview, shown, destroyed on detach"},
        AttachCase{"Root", Options::Mode::Root, Named::Nothing, false,
                   "the root window, 1280x720, not a preview, shown"},
        AttachCase{"WindowIdOption", Options::Mode::WindowId, Named::MappedWindow, false,
                   "the named window, 400x300, a preview, shown, kept on detach"},
        AttachCase{"XScreenSaverWindow", Options::Mode::WindowId, Named::MappedWindow, true,
                   "the named window, 400x300, not a preview, shown, kept on detach"},
        AttachCase{"WindowNotYetOnScreen", Options::Mode::WindowId, Named::UnmappedWindow, true,
                   "the named window, 400x300, not a preview, not shown yet, kept on detach"},
        AttachCase{"WindowThatDoesNotExist", Options::Mode::WindowId, Named::DestroyedWindow, false,
                   "refused: there is no window %w on display %d"},
        AttachCase{"InputOnlyWindow", Options::Mode::WindowId, Named::InputOnlyWindow, false,
                   "refused: window %w is an InputOnly window, which cannot be drawn into"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::testing
