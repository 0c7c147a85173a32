/*
 * Holds the fixed table of window systems, each a name and a runner, and finds one by exact name
 * match, as forcing one with --NAME needs.
 */
#include "program/WindowSystems.h"

#include "platform/wayland/WaylandRunner.h"
#include "platform/x11/X11Runner.h"

#include <algorithm>

namespace orvane {

namespace {
constexpr WindowSystem kWindowSystems[] = {
    {kX11, runX11},
    {kWayland, runWayland},
};
} // namespace

std::span<const WindowSystem> windowSystems() {
    return kWindowSystems;
}

const WindowSystem* findWindowSystem(std::string_view name) {
    const auto* found = std::find_if(std::begin(kWindowSystems), std::end(kWindowSystems),
                                     [name](const WindowSystem& w) { return w.name == name; });
    // Null when no entry's name matches, such as an unknown name.
    return found != std::end(kWindowSystems) ? found : nullptr;
}

} // namespace orvane
