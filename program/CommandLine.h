// Reading the command line. XScreenSaver's conventions: one or two dashes, -root,
// -window-id ID (hex or decimal), -fps; plus --headless rendering to PNG.
#pragma once

#include "platform/common/Options.h"
#include "program/WindowSystems.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct ParseResult {
    std::optional<Options> options;
    // When options is empty: what is wrong, one line without the "orvane: "
    // that reportFailure() puts before it; the values it quotes are escaped.
    std::string error;
};

// Parses argv; windowEnvironment is $XSCREENSAVER_WINDOW or null.
ParseResult parseOptions(const std::vector<std::string>& args, const char* windowEnvironment);

// A window id in hex (0x... or 0X...) or decimal, digits only; nothing when
// malformed, zero or wider than an X resource id.
std::optional<unsigned long> parseWindowId(const std::string& text);

// Where the drawing modes run. What the environment says about a display:
struct DisplayEnvironment {
    const char* waylandDisplay = nullptr; // $WAYLAND_DISPLAY
    const char* x11Display = nullptr;     // $DISPLAY
    bool waylandSocket = false;           // $XDG_RUNTIME_DIR/wayland-0 exists
};
// The name of the window system to run on (see WindowSystems.h). A forced
// one wins. A foreign window (-window-id, $XSCREENSAVER_WINDOW) or
// -display is X11. -root is Wayland when $WAYLAND_DISPLAY is set (or, with no
// $DISPLAY, when the default socket exists), else X11. Otherwise Wayland when
// a compositor is named or its default socket exists, else X11.
std::string_view chooseHost(const Options& options, const DisplayEnvironment& environment);

std::string usageText();

} // namespace orvane
