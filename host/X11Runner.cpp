#include "host/X11Runner.h"

#include "host/X11Errors.h"
#include "host/X11Host.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace orvane {

namespace {

// SIGTERM and SIGINT end the run. Their handler only writes a byte into a
// pipe; the loop polls the pipe beside the X connection, so a signal wakes it
// at once whatever it was waiting for, and the run ends between two frames
// with everything cleaned up.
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

    // True once a signal has come; empties the pipe.
    bool received() {
        char bytes[16];
        while (fds_[0] >= 0 && read(fds_[0], bytes, sizeof bytes) > 0) {
        }
        return caught_ != 0;
    }

private:
    static void onSignal(int) {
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
    {
        X11Host host(display);
        std::string error;
        if (!host.attach(options, error)) {
            std::fprintf(stderr, "orvane: %s\n", error.c_str());
            host.detach();
            XCloseDisplay(display);
            return 1;
        }

        auto view = std::make_unique<OrvaneScreenSaverView>(host.frame(), host.isPreview(), &host,
                                                            std::move(environment));
        host.setView(view.get());
        if (view->errorMessage) {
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

        for (;;) {
            host.processEvents();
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
            view->animateOneFrame();
            host.frameShown();
            // Send the frame's requests without waiting for their replies.
            XFlush(display);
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
    XCloseDisplay(display);
    return status;
}

} // namespace orvane
