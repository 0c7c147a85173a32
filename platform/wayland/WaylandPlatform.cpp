/*
 * Decides how strongly a command line and the environment call for Wayland. The checks run in
 * order, and the first match wins: -window-id rules it out unless forced, --background requires
 * it, a set WAYLAND_DISPLAY makes it expected, and an existing default socket makes it likely.
 */
#include "platform/wayland/WaylandPlatform.h"

namespace orvane {

namespace {

constexpr std::string_view kHelp =
    "  --wayland          Wayland, when $WAYLAND_DISPLAY is set (or the\n"
    "                     compositor's default socket exists); --background\n"
    "                     always means Wayland\n"
    "    -root            as a screen saver over every output, ended by a key, a\n"
    "                     click or moving the pointer (swayidle -w timeout 300\n"
    "                     'orvane -root')\n"
    "    --background     as a live wallpaper behind the windows of every output,\n"
    "                     until a stop signal\n";

// Without $WAYLAND_DISPLAY, clients connect to the compositor's default
// socket, in $XDG_RUNTIME_DIR (which only counts as an absolute path).
bool defaultSocketExists(const ProcessEnvironment& environment) {
    const char* runtime = environment.variable("XDG_RUNTIME_DIR");
    // A relative XDG_RUNTIME_DIR is treated as unset, the same rule the connection applies.
    return runtime != nullptr && *runtime == '/' &&
           environment.isSocket(std::string(runtime) + "/wayland-0");
}

PlatformAnswer answer(Options& options, const ProcessEnvironment& environment) {
    if (options.mode == Options::Mode::WindowId) {
        // The reason is given here, and it is shown only when Wayland is forced.
        return {Call::OnlyWhenForced, "--wayland cannot draw into an X window (-window-id)"};
    }
    if (options.mode == Options::Mode::Background) {
        return {Call::Required, {}};
    }
    if (environment.variable("WAYLAND_DISPLAY") != nullptr) {
        return {Call::Expected, {}};
    }
    if (defaultSocketExists(environment)) {
        return {Call::Likely, {}};
    }
    return {Call::OnlyWhenForced, {}};
}

} // namespace

const PlatformDescription kWaylandPlatform{"wayland", kHelp, true, answer};

} // namespace orvane
