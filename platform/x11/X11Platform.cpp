#include "platform/x11/X11Platform.h"

#include "base/Report.h"
#include "platform/common/WindowId.h"

namespace orvane {

namespace {

constexpr std::string_view kHelp =
    "  --x11              X11, on $DISPLAY; -window-id, $XSCREENSAVER_WINDOW and\n"
    "                     -display always mean X11\n"
    "    -window-id ID    into the X window ID (hex 0x... or decimal), or the\n"
    "                     window in $XSCREENSAVER_WINDOW; either wins over -root\n"
    "    -root            on the root window\n"
    "    -display NAME    the X display (default: $DISPLAY)\n";

PlatformAnswer answer(Options& options, const ProcessEnvironment& environment) {
    if (options.mode == Options::Mode::Background) {
        // -display beside --background names an X server for a mode that
        // only Wayland has: the line contradicts itself.
        return {options.display.empty() ? Call::OnlyWhenForced : Call::Required,
                "--background is a Wayland mode (a layer-shell compositor), not for X11"};
    }
    if (options.mode == Options::Mode::WindowId) {
        return {Call::Required, {}};
    }
    // XScreenSaver and xsecurelock name the window to draw on in the
    // environment, whatever the command line says (-root, as a rule); a
    // window named on the line wins over it (above), as does --background.
    if (const char* window = environment.variable("XSCREENSAVER_WINDOW")) {
        const auto id = parseWindowId(window);
        if (!id) {
            return {Call::Required,
                    std::string("invalid XSCREENSAVER_WINDOW '") + printable(window) + "'"};
        }
        options.mode = Options::Mode::WindowId;
        options.windowId = *id;
        options.windowIdFromEnvironment = true;
        return {Call::Required, {}};
    }
    if (!options.display.empty()) {
        return {Call::Required, {}};
    }
    if (environment.variable("DISPLAY") != nullptr) {
        // The X screen-saver hosts start a saver with -root and $DISPLAY set;
        // a window of its own goes rather to a compositor that may be there
        // too, whose Xwayland $DISPLAY also names.
        return {options.mode == Options::Mode::Root ? Call::Expected : Call::Likely, {}};
    }
    // With no display in sight the X11 runner says how to name one, or to
    // run without one.
    return {Call::Fallback, {}};
}

} // namespace

const PlatformDescription kX11Platform{"x11", kHelp, true, answer};

} // namespace orvane
