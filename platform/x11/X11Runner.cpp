#include "platform/x11/X11Runner.h"

#include "base/Report.h"
#include "platform/common/FailureReport.h"
#include "platform/common/ProgramEnd.h"
#include "platform/common/TickLoop.h"
#include "platform/common/WatchThread.h"
#include "platform/x11/DisplayRefusal.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Errors.h"
#include "platform/x11/X11Host.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace orvane {

namespace {

// Runs `connect` with standard error caught: libxcb writes a server's
// refusal ("Maximum number of clients reached", "Authorization required")
// straight to it, without even a line break. The caller decides what to do
// with the text: make it part of its own line, drop it, or pass it on.
template <typename Connect> std::string catchingStandardError(Connect connect) {
    int pipeFds[2];
    const int saved = dup(STDERR_FILENO);
    if (saved < 0 || pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (saved >= 0) {
            close(saved);
        }
        connect();
        return {};
    }
    std::fflush(stderr);
    // The connection may die inside the call (the server killed as we
    // connect): the lost-connection line must still reach the real
    // standard error, not the pipe.
    setEndingLineDescriptor(saved);
    dup2(pipeFds[1], STDERR_FILENO);
    connect();
    dup2(saved, STDERR_FILENO);
    setEndingLineDescriptor(-1);
    close(saved);
    close(pipeFds[1]);
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    return text;
}

// Writes what a library said on a connection that worked, as it said it.
void passOn(const std::string& text) {
    if (!text.empty()) {
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    }
}

xcb_connection_t* connectQuietly(const std::string& displayName) {
    xcb_connection_t* connection = nullptr;
    const std::string said = catchingStandardError([&] {
        connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    });
    if (xcb_connection_has_error(connection) == 0) {
        passOn(said);
    }
    return connection;
}

// The host may destroy its window while we start, and the main thread, deep
// in making the GPU device and compiling, reads no events until that is
// done (up to the end of the first frame): hundreds of milliseconds on a
// busy machine. So while we start, a
// thread with a connection of its own watches the window and, once the
// window is destroyed (or is already gone), ends the process at once with
// status 0 (or by the stop's signal when one came first), as a stop does
// then (see ProgramEnd.h). When the server has no
// room for that second connection, the run goes on without the watch, and
// without the server's refusal on standard error: nothing has failed.
class StartupWindowWatch {
  public:
    StartupWindowWatch(const std::string& displayName, unsigned long window)
        : connection_(connectQuietly(displayName)) {
        if (xcb_connection_has_error(connection_.get()) != 0) {
            return;
        }
        xcb_connection_t* connection = connection_.get();
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        const xcb_void_cookie_t selected = xcb_change_window_attributes_checked(
            connection, static_cast<xcb_window_t>(window), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        watch_.start(
            [connection, selected, window = static_cast<xcb_window_t>(window)](int stopFd) {
                if (xcb_generic_error_t* error = xcb_request_check(connection, selected)) {
                    // BadWindow: gone before we could watch it.
                    const bool gone = error->error_code == XCB_WINDOW;
                    std::free(error);
                    if (gone) {
                        endAtOnce(0);
                    }
                    return;
                }
                for (;;) {
                    pollfd watched[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0},
                                         {stopFd, POLLIN, 0}};
                    if (poll(watched, 2, -1) < 0 && errno != EINTR) {
                        return;
                    }
                    if (watched[1].revents != 0) {
                        return;
                    }
                    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                        const bool destroyed =
                            (event->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
                            reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window;
                        std::free(event);
                        if (destroyed) {
                            endAtOnce(0);
                        }
                    }
                    if (xcb_connection_has_error(connection) != 0) {
                        return;
                    }
                }
            });
    }

  private:
    struct Disconnect {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    // Declared first, so destroyed last: the thread ends before its connection goes.
    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    WatchThread watch_;
};

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// The screen `window` is on, or -1 when there is no such window (said later,
// by the host).
int screenOfWindow(Display* display, unsigned long window) {
    const XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    XWindowAttributes attributes{};
    const bool exists = XGetWindowAttributes(display, window, &attributes) != 0;
    XSetErrorHandler(previous);
    return exists ? XScreenNumberOfScreen(attributes.screen) : -1;
}

// The display's name with `screen` as its default screen: ":5.1" from ":5"
// or ":5.0".
std::string nameOnScreen(const std::string& name, int screen) {
    std::string base = name;
    const auto colon = base.rfind(':');
    const auto dot = base.rfind('.');
    if (colon != std::string::npos && dot != std::string::npos && dot > colon) {
        base.erase(dot);
    }
    return base + "." + std::to_string(screen);
}

// The GPU driver draws on the display's default screen, so a window named
// on another screen of the display (DISPLAY=:0 and a window on :0.1) needs
// the display opened on that screen. The original connection is kept when
// that cannot be done; the host then says what is wrong.
Display* openOnWindowsScreen(Display* display, unsigned long window) {
    const int screen = screenOfWindow(display, window);
    if (screen < 0 || screen == DefaultScreen(display)) {
        return display;
    }
    Display* other = nullptr;
    const std::string said = catchingStandardError(
        [&] { other = XOpenDisplay(nameOnScreen(DisplayString(display), screen).c_str()); });
    if (other != nullptr) {
        passOn(said);
    }
    if (other == nullptr || DefaultScreen(other) != screen) {
        if (other != nullptr) {
            XCloseDisplay(other);
        }
        return display;
    }
    XCloseDisplay(display);
    return other;
}

// The X11 runner's part of the tick loop: one window and its view.
class X11Ticks final : public TickClient {
  public:
    // Says the view's failure at once, if it has one.
    X11Ticks(Display* display, X11Host& host, OrvaneScreenSaverView& view,
             std::optional<StartupWindowWatch>& startupWatch)
        : display_(display), host_(host), view_(view), startupWatch_(startupWatch) {
        failures_.follow(view.errorMessage());
    }

    bool handleEvents() override {
        host_.processEvents();
        reportX11Errors();
        // A resize can make the render targets fail, and a later one mend them.
        failures_.follow(view_.errorMessage());
        return !host_.closeRequested() && !host_.windowGone();
    }

    std::optional<double> tickInterval() const override { return view_.animationTimeInterval(); }

    void tick() override {
        // A frame nobody can see is not drawn; the ticks go on, and the
        // pacing takes the gap as it takes any stall once frames show again.
        if (host_.framesVisible()) {
            present(view_.animateOneFrame());
            host_.frameShown();
            // Send the frame's requests without waiting for their replies.
            XFlush(display_);
        }
        // The first frame is still part of starting: llvmpipe compiles its
        // shader variants at the first draw that uses them.
        startupWatch_.reset();
    }

    // Swaps a frame the view drew onto its window.
    void present(FrameResult frame) {
        if (frame.drawn) {
            view_.metalView()->present();
        }
    }

  private:
    Display* display_;
    X11Host& host_;
    OrvaneScreenSaverView& view_;
    std::optional<StartupWindowWatch>& startupWatch_;
    FailureReport failures_;
};

} // namespace

int runX11(const Options& options, SaverEnvironment environment, StopSignals& signals) {
    installX11ErrorHandlers();

    const char* name = options.display.empty() ? nullptr : options.display.c_str();
    Display* display = nullptr;
    const std::string refusal = catchingStandardError([&] { display = XOpenDisplay(name); });
    if (display == nullptr) {
        // The server's own reason when it gave one, in our line.
        reportFailure("cannot open display \"" + printable(XDisplayName(name)) +
                      "\": " + whyDisplayCannotOpen(name, refusal));
        return 1;
    }
    passOn(refusal);

    if (options.mode == Options::Mode::WindowId) {
        display = openOnWindowsScreen(display, options.windowId);
    }

    int status = 0;
    {
        // Declared in the order they are made, so taken down in reverse: the
        // view (whose GPU surface lives on the host's child window), then
        // the host's windows, then the connection.
        const X11Connection connection(display);
        X11Host host(connection.display());
        std::string error;
        if (!host.attach(options, error)) {
            reportFailure(error);
            return 1;
        }

        std::optional<StartupWindowWatch> startupWatch;
        if (options.mode == Options::Mode::WindowId) {
            startupWatch.emplace(options.display, options.windowId);
        }
        const auto view = std::make_unique<OrvaneScreenSaverView>(host.frame(), host.isPreview(),
                                                                  &host, std::move(environment));
        host.setView(view.get());
        host.adoptGpuSubview();
        if (view->errorMessage()) {
            // A server that died while the view started also fails the GPU
            // device; then the lost connection is the one line to say. On a
            // dead connection the round trip ends the run (see X11Errors.h).
            XSync(display, False);
        } else if (options.fps) {
            host.showFramesPerSecond();
        }
        X11Ticks ticks(display, host, *view, startupWatch);
        // A window that is already on screen sends no first Expose.
        host.paint(view->bounds());
        ticks.present(view->startAnimation());
        XFlush(display);

        status = runTickLoop(ticks, ConnectionNumber(display), signals);
        view->stopAnimation();
        host.setView(nullptr);
        if (host.gpuSubviewLost()) {
            // Drawing on, unseen, would be a saver that looks alive and is
            // not; a host that wants us again starts us again.
            char window[32];
            std::snprintf(window, sizeof window, "0x%lx", host.window());
            reportFailure(std::string("the window orvane draws into, inside window ") + window +
                          ", was destroyed by another program: nothing can be shown any more");
            status = 1;
        }
    }
    reportX11Errors();
    return status;
}

} // namespace orvane
