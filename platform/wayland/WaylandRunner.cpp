#include "platform/wayland/WaylandRunner.h"

#include "base/Report.h"
#include "platform/common/ConnectionWatch.h"
#include "platform/common/ProgramEnd.h"
#include "platform/common/TickLoop.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/wayland/WaylandLog.h"
#include "platform/wayland/WaylandSaverSurface.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kLostCompositor = "lost the connection to the Wayland compositor";

// The compositor has gone, or ended the connection for a protocol error.
[[noreturn]] void lostCompositor(wl_display* display) {
    // A protocol error has an interface (even one of wl_display itself, for
    // which wl_display_get_error says EINVAL rather than EPROTO); libwayland's
    // own message names the object and the reason.
    const wl_interface* refused = nullptr;
    wl_display_get_protocol_error(display, &refused, nullptr);
    const std::string message =
        oneLine(withWaylandLog(refused != nullptr ? "the Wayland compositor ended the connection "
                                                    "for a protocol error"
                                                  : kLostCompositor));
    endForLostConnection(message.c_str());
}

using Role = WaylandSaverSurface::Role;
using Surfaces = std::vector<std::unique_ptr<WaylandSaverSurface>>;

// The Wayland runner's part of the tick loop: every surface with its view.
// A surface takes a tick once the compositor has asked for its next frame
// (its frame callback), so surfaces that are not shown cost nothing.
class WaylandTicks final : public TickClient {
  public:
    WaylandTicks(WaylandDisplay& display, Role role, Surfaces& surfaces)
        : display_(display), connection_(display.display()), role_(role), surfaces_(surfaces) {}

    bool handleEvents() override {
        if (wl_display_dispatch_pending(connection_) < 0) {
            lostCompositor(connection_);
        }
        // A layer surface closed by the compositor (its output switched
        // off) goes; the output, if it comes back, is announced again.
        std::erase_if(surfaces_,
                      [&](const auto& s) { return role_ != Role::Window && s->closed(); });
        for (auto& s : surfaces_) {
            s->update();
        }
        const bool windowClosed =
            role_ == Role::Window && (surfaces_.front()->closed() || display_.quitKeyPressed());
        return !windowClosed && !(role_ == Role::Overlay && display_.inputSeen());
    }

    std::optional<double> tickInterval() const override {
        std::optional<double> interval;
        for (const auto& s : surfaces_) {
            if (s->readyToDraw() && (!interval || s->animationTimeInterval() < *interval)) {
                interval = s->animationTimeInterval();
            }
        }
        return interval;
    }

    void tick() override {
        for (auto& s : surfaces_) {
            if (s->readyToDraw()) {
                s->drawFrame();
            }
        }
    }

    // libwayland's way to wait on the connection beside other descriptors:
    // announce the read (dispatching what is queued first), send what we
    // asked for, and after the wait read or cancel.
    void prepareWait() override {
        while (wl_display_prepare_read(connection_) != 0) {
            if (wl_display_dispatch_pending(connection_) < 0) {
                lostCompositor(connection_);
            }
        }
        if (wl_display_flush(connection_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(connection_);
            lostCompositor(connection_);
        }
    }

    void finishWait(bool readable) override {
        if (!readable) {
            wl_display_cancel_read(connection_);
        } else if (wl_display_read_events(connection_) < 0) {
            lostCompositor(connection_);
        }
    }

  private:
    WaylandDisplay& display_;
    wl_display* connection_;
    Role role_;
    Surfaces& surfaces_;
};

} // namespace

int runWayland(const Options& options, SaverEnvironment environment, StopSignals& signals) {
    const Role role = options.mode == Options::Mode::Root         ? Role::Overlay
                      : options.mode == Options::Mode::Background ? Role::Background
                                                                  : Role::Window;
    const Result<wl_display*> connected = connectToCompositor(role == Role::Background);
    if (!connected) {
        reportFailure(connected.error());
        return 1;
    }
    wl_display* connection = connected.value();
    WaylandDisplay display(connection);
    const ConnectionWatch watch(wl_display_get_fd(connection), kLostCompositor);

    Surfaces surfaces;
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

    WaylandTicks ticks(display, role, surfaces);
    const int status = runTickLoop(ticks, wl_display_get_fd(connection), signals);
    // The screen is the user's again at once: every surface is unmapped
    // before the views (and their GPU contexts) are taken down.
    for (auto& s : surfaces) {
        s->unmap();
    }
    wl_display_flush(connection);
    if (signals.received()) {
        // A session manager waits for us (half a second at most); releasing
        // the GPU contexts can take longer on a busy machine, and nothing of
        // it outlives the process. The end is the stop's: by its signal.
        endAtOnce(0);
    }
    surfaces.clear();
    return status;
}

} // namespace orvane
