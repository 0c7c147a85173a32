#include "platform/wayland/WaylandRunner.h"

#include "base/Report.h"
#include "pacing/Constants.h"
#include "platform/common/StopSignals.h"
#include "saver/SampleCount.h"

#include "platform/common/WatchThread.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/wayland/WaylandLog.h"
#include "platform/wayland/WaylandSaverSurface.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

// The compositor has gone (or ended the connection for a protocol error):
// one line, status 1, and at once, from whichever thread notices first.
// Nothing is left to clean up with a compositor that is gone, and the GPU
// driver may be waiting on the connection inside a frame.
[[noreturn]] void lostCompositor(wl_display* display) {
    static std::atomic_flag reported = ATOMIC_FLAG_INIT;
    if (reported.test_and_set()) {
        for (;;) {
            pause(); // the other thread is ending the process
        }
    }
    // A protocol error has an interface (even one of wl_display itself, for
    // which wl_display_get_error says EINVAL rather than EPROTO); libwayland's
    // own message names the object and the reason.
    const wl_interface* refused = nullptr;
    if (display != nullptr) {
        wl_display_get_protocol_error(display, &refused, nullptr);
    }
    reportFailure(withWaylandLog(refused != nullptr
                                     ? "the Wayland compositor ended the connection for a "
                                       "protocol error"
                                     : "lost the connection to the Wayland compositor"));
    _exit(1);
}

// A thread that ends the run the same way once the compositor hangs up.
// Mesa's EGL waits on the connection inside eglSwapBuffers for a buffer the
// compositor no longer frees; the main thread would never come back.
class ConnectionWatch {
  public:
    explicit ConnectionWatch(int connection) {
        watch_.watchHangUp(connection, [] { lostCompositor(nullptr); });
    }

  private:
    WatchThread watch_;
};

} // namespace

int runWayland(const Options& options, SaverEnvironment environment) {
    // A sample count the device cannot draw with is a bad option, as on the
    // other hosts: said once the first view has asked for its device.
    std::string samplesRefusal;
    requireSampleCount(environment, options.samples, samplesRefusal);
    StopSignals signals;
    const Result<wl_display*> connected = connectToCompositor();
    if (!connected) {
        reportFailure(connected.error());
        return 1;
    }
    wl_display* connection = connected.value();
    WaylandDisplay display(connection);
    ConnectionWatch watch(wl_display_get_fd(connection));

    using Role = WaylandSaverSurface::Role;
    const Role role = options.mode == Options::Mode::Root         ? Role::Overlay
                      : options.mode == Options::Mode::Background ? Role::Background
                                                                  : Role::Window;
    std::vector<std::unique_ptr<WaylandSaverSurface>> surfaces;
    bool globalsChecked = false;
    const auto addSurface = [&](const WaylandOutput* output) {
        const bool has = std::any_of(surfaces.begin(), surfaces.end(),
                                     [output](const auto& s) { return s->output() == output; });
        if (!globalsChecked || (output != nullptr && has)) {
            return;
        }
        surfaces.push_back(std::make_unique<WaylandSaverSurface>(
            display, role, output, options.width, options.height, options.fps, environment));
    };
    if (role != Role::Window) {
        // Every output has its own surface and view, from the moment it is
        // announced until it goes.
        display.onOutputAdded = [&](const WaylandOutput& output) { addSurface(&output); };
        display.onOutputRemoved = [&](const WaylandOutput& output) {
            std::erase_if(surfaces, [&](const auto& s) { return s->output() == &output; });
        };
    }
    switch (display.bindGlobals(std::chrono::steady_clock::now() + kCompositorPatience)) {
    case RoundTrip::Answered:
        break;
    case RoundTrip::Lost:
        lostCompositor(connection);
    case RoundTrip::NoAnswer:
        reportFailure("the Wayland compositor " + quotedCompositorName() +
                      " took the connection but did not answer within " +
                      std::to_string(kCompositorPatience.count()) + " seconds");
        return 1;
    }
    const char* missing = display.compositor() == nullptr                       ? "wl_compositor"
                          : display.shm() == nullptr                            ? "wl_shm"
                          : role == Role::Window && display.wmBase() == nullptr ? "xdg_wm_base"
                                                                                : nullptr;
    if (missing != nullptr) {
        std::fprintf(stderr, "orvane: the Wayland compositor does not offer %s\n", missing);
        return 1;
    }
    if (role != Role::Window && display.layerShell() == nullptr) {
        std::fprintf(stderr,
                     "orvane: the Wayland compositor offers no layer-shell (zwlr_layer_shell_v1), "
                     "which %s needs; without it orvane runs in a window of its own\n",
                     role == Role::Overlay ? "-root" : "--background");
        return 1;
    }
    globalsChecked = true;
    if (role == Role::Window) {
        addSurface(nullptr);
    } else {
        for (const auto& output : display.outputs()) {
            addSurface(output.get());
        }
    }

    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(kFrameIntervalSeconds));
    auto next = Clock::now();
    const int fd = wl_display_get_fd(connection);
    bool failureShown = false;
    int status = 0;

    for (;;) {
        if (wl_display_dispatch_pending(connection) < 0) {
            lostCompositor(connection);
        }
        // A layer surface closed by the compositor (its output switched
        // off) goes; the output, if it comes back, is announced again.
        std::erase_if(surfaces, [&](const auto& s) { return role != Role::Window && s->closed(); });
        for (auto& s : surfaces) {
            s->update();
            if (!samplesRefusal.empty()) {
                break;
            }
            if (const std::string* failure = s->failure(); failure != nullptr && !failureShown) {
                failureShown = true;
                reportFailure(*failure);
            }
        }
        if (!samplesRefusal.empty()) {
            reportFailure(samplesRefusal);
            status = 2;
            break;
        }
        signals.running();
        const bool windowClosed =
            role == Role::Window && (surfaces.front()->closed() || display.quitKeyPressed());
        if (windowClosed || (role == Role::Overlay && display.inputSeen()) || signals.received()) {
            break;
        }

        const bool anyReady = std::any_of(surfaces.begin(), surfaces.end(),
                                          [](const auto& s) { return s->readyToDraw(); });
        while (wl_display_prepare_read(connection) != 0) {
            if (wl_display_dispatch_pending(connection) < 0) {
                lostCompositor(connection);
            }
        }
        if (wl_display_flush(connection) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(connection);
            lostCompositor(connection);
        }
        // Nothing to draw until the compositor asks: no timeout at all.
        pollfd watched[2] = {{fd, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
        const int ready =
            poll(watched, signals.fd() >= 0 ? 2 : 1, anyReady ? millisecondsUntil(next) : -1);
        if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (wl_display_read_events(connection) < 0) {
                lostCompositor(connection);
            }
        } else {
            wl_display_cancel_read(connection);
        }
        if (ready < 0 && errno != EINTR) {
            status = 1;
            break;
        }
        if (!anyReady || Clock::now() < next) {
            continue;
        }
        for (auto& s : surfaces) {
            if (s->readyToDraw()) {
                s->drawFrame();
            }
        }
        // A late frame starts the next interval now rather than piling up
        // ticks to catch up with.
        next += interval;
        const auto now = Clock::now();
        if (next < now) {
            next = now;
        }
    }
    // The screen is the user's again at once: every surface is unmapped
    // before the views (and their GPU contexts) are taken down.
    for (auto& s : surfaces) {
        s->unmap();
    }
    wl_display_flush(connection);
    if (signals.received()) {
        // A session manager waits for us (half a second at most); releasing
        // the GPU contexts can take longer on a busy machine, and nothing of
        // it outlives the process.
        std::fflush(stderr);
        _exit(0);
    }
    surfaces.clear();
    return status;
}

} // namespace orvane
