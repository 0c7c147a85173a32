// Reaching the Wayland compositor, with the cause named when it cannot be.
//
// libwayland finds the compositor's socket from WAYLAND_DISPLAY (a name in
// XDG_RUNTIME_DIR, or an absolute path; wayland-0 without it), or takes the
// connection a compositor handed down in WAYLAND_SOCKET. What it would only
// complain about on standard error (no usable XDG_RUNTIME_DIR, a path too
// long for a socket) is checked here first, so that the one failure line
// names the real cause. And a socket that accepts but whose compositor never
// answers ends the start with a line too, instead of a wait without end.
#pragma once

#include "base/Result.h"
#include "platform/wayland/Protocols.h"

#include <chrono>
#include <string>

namespace orvane {

// How long a compositor may take to answer at start-up.
inline constexpr std::chrono::seconds kCompositorPatience{5};

// The compositor's name as WAYLAND_DISPLAY gives it, quoted and escaped.
std::string quotedCompositorName();

// A connection, or why there is none (said as the failure line says it,
// with what else to do: `waylandOnly` for a mode that only Wayland has).
Result<wl_display*> connectToCompositor(bool waylandOnly);

enum class RoundTrip { Answered, Lost, NoAnswer };

// wl_display_roundtrip that gives up at `deadline`: sends a sync and
// dispatches events until its answer, the connection's end, or the deadline.
RoundTrip roundTripBefore(wl_display* display, std::chrono::steady_clock::time_point deadline);

} // namespace orvane
