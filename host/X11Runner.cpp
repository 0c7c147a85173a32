#include "host/X11Runner.h"

#include "host/SampleCount.h"
#include "host/X11Errors.h"
#include "host/X11Host.h"
#include "host/WatchThread.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

// SIGTERM and SIGINT end the run. Their handler only writes a byte into a
// pipe; the loop polls the pipe beside the X connection, so a signal wakes it
// at once whatever it was waiting for, and the run ends between two frames
// with everything cleaned up.
//
// Until the first frame has been drawn, a signal ends the process at once
// with status 0 instead: starting (the GPU device, the surface, compiling
// the programs, and the driver's own compiling at the first draw) takes a
// few hundred milliseconds on a busy machine and cannot be broken off,
// while a host expects us gone within half a second. Nothing is lost:
// nothing is written anywhere, and the server frees our windows (and
// whatever they showed) when the connection closes.
class StopSignals {
public:
    StopSignals() {
        if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
            fds_[0] = fds_[1] = -1;
        }
        writeFd_ = fds_[1];
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Restarted calls: the GPU driver and Xlib need not expect EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        // A server that goes away must reach Xlib's I/O error handler as a
        // failed write, not kill us silently.
        std::signal(SIGPIPE, SIG_IGN);
        // xsecurelock sends SIGUSR1 to ask for a reset when its password
        // prompt closes; the swarm simply flies on.
        std::signal(SIGUSR1, SIG_IGN);
    }
    ~StopSignals() {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        writeFd_ = -1;
        for (int fd : fds_) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int fd() const { return fds_[0]; }

    // From now on a signal waits for the loop.
    void running() { exitAtOnce_ = 0; }

    // True once a signal has come; empties the pipe.
    bool received() {
        char bytes[16];
        while (fds_[0] >= 0 && read(fds_[0], bytes, sizeof bytes) > 0) {
        }
        return caught_ != 0;
    }

private:
    static void onSignal(int) {
        if (exitAtOnce_ != 0) {
            _exit(0);
        }
        caught_ = 1;
        if (writeFd_ >= 0) {
            const int saved = errno;
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = write(writeFd_, &byte, 1);
            errno = saved;
        }
    }

    int fds_[2] = {-1, -1};
    static inline volatile sig_atomic_t writeFd_ = -1;
    static inline volatile sig_atomic_t caught_ = 0;
    static inline volatile sig_atomic_t exitAtOnce_ = 1;
};

// The host may destroy its window while we start, and the main thread, deep
// in making the GPU device and compiling, reads no events until that is
// done (up to the end of the first frame): hundreds of milliseconds on a
// busy machine. So while we start, a
// thread with a connection of its own watches the window and, once the
// window is destroyed (or is already gone), ends the process at once with
// status 0, as a signal does then (see StopSignals).
class StartupWindowWatch {
public:
    StartupWindowWatch(const std::string& displayName, unsigned long window)
        : connection_(xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_.get()) != 0) {
            return;
        }
        xcb_connection_t* connection = connection_.get();
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        const xcb_void_cookie_t selected = xcb_change_window_attributes_checked(
            connection, static_cast<xcb_window_t>(window), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        watch_.start([connection, selected, window = static_cast<xcb_window_t>(window)](int stopFd) {
            if (xcb_generic_error_t* error = xcb_request_check(connection, selected)) {
                // BadWindow: gone before we could watch it.
                const bool gone = error->error_code == XCB_WINDOW;
                std::free(error);
                if (gone) {
                    _exit(0);
                }
                return;
            }
            for (;;) {
                pollfd watched[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {stopFd, POLLIN, 0}};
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
                        _exit(0);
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

// Milliseconds from now until `deadline`, rounded up so that a wake-up is
// never early; 0 when it has passed.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    return static_cast<int>(std::ceil(std::chrono::duration<double, std::milli>(left).count()));
}

} // namespace

int runX11(const Options& options, SaverEnvironment environment) {
    // First of all: a SIGTERM that comes while the GPU programs compile must
    // still end the run cleanly.
    StopSignals signals;
    installX11ErrorHandlers();

    const char* name = options.display.empty() ? nullptr : options.display.c_str();
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        std::fprintf(stderr,
                     "orvane: cannot open display \"%s\": set DISPLAY, or use --headless to render "
                     "images without one\n",
                     XDisplayName(name));
        return 1;
    }

    int status = 0;
    std::optional<X11ConnectionWatch> connectionWatch(std::in_place, ConnectionNumber(display));
    {
        X11Host host(display);
        std::string error;
        if (!host.attach(options, error)) {
            std::fprintf(stderr, "orvane: %s\n", error.c_str());
            host.detach();
            connectionWatch.reset();
            XCloseDisplay(display);
            return 1;
        }

        std::optional<StartupWindowWatch> startupWatch;
        if (options.mode == Options::Mode::WindowId) {
            startupWatch.emplace(options.display, options.windowId);
        }
        std::string refusal;
        requireSampleCount(environment, options.samples, refusal);
        auto view = std::make_unique<OrvaneScreenSaverView>(host.frame(), host.isPreview(), &host,
                                                            std::move(environment));
        host.setView(view.get());
        host.adoptGpuSubview();
        if (!refusal.empty()) {
            std::fprintf(stderr, "orvane: %s\n", refusal.c_str());
            host.setView(nullptr);
            view.reset();
            host.detach();
            connectionWatch.reset();
            XCloseDisplay(display);
            return 2;
        }
        if (view->errorMessage) {
            // A server that died while the view started also fails the GPU
            // device; then the lost connection is the one line to say. On a
            // dead connection the round trip ends the run (see X11Errors.h).
            XSync(display, False);
            std::fprintf(stderr, "orvane: %s\n", view->errorMessage->c_str());
        } else if (options.fps) {
            host.showFramesPerSecond();
        }
        // A window that is already on screen sends no first Expose.
        host.paint(view->bounds());
        view->startAnimation();
        XFlush(display);

        using Clock = std::chrono::steady_clock;
        const auto interval = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(view->animationTimeInterval()));
        auto next = Clock::now() + interval;
        const int connection = ConnectionNumber(display);

        bool started = false;
        for (;;) {
            host.processEvents();
            reportX11Errors();
            if (host.closeRequested() || host.windowGone() || signals.received()) {
                break;
            }
            // Sleep until the next tick, an X event or a signal. XPending has
            // just emptied Xlib's queue, so anything new arrives on the socket.
            pollfd watched[2] = {{connection, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
            const int ready = poll(watched, signals.fd() >= 0 ? 2 : 1, millisecondsUntil(next));
            if (ready < 0 && errno != EINTR) {
                status = 1;
                break;
            }
            if (Clock::now() < next) {
                continue;
            }
            // A frame nobody can see is not drawn; the ticks go on, and the
            // pacing takes the gap as it takes any stall once frames show again.
            if (host.framesVisible()) {
                view->animateOneFrame();
                host.frameShown();
                // Send the frame's requests without waiting for their replies.
                XFlush(display);
            }
            if (!started) {
                // The first frame is still part of starting: llvmpipe
                // compiles its shader variants at the first draw that uses
                // them.
                started = true;
                startupWatch.reset();
                signals.running();
            }
            // A late frame starts the next interval now rather than piling up
            // ticks to catch up with.
            next += interval;
            const auto now = Clock::now();
            if (next < now) {
                next = now;
            }
        }

        view->stopAnimation();
        host.setView(nullptr);
        view.reset();
        host.detach();
    }
    connectionWatch.reset();
    XCloseDisplay(display);
    reportX11Errors();
    return status;
}

} // namespace orvane
