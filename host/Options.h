// The command line. XScreenSaver's conventions: one or two dashes, -root,
// -window-id ID (hex or decimal), -fps; plus --headless rendering to PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct Options {
    // Root on Wayland: the saver over every output. Background: Wayland only,
    // a live wallpaper under every output's windows.
    enum class Mode { OwnWindow, Root, WindowId, Headless, Background };
    Mode mode = Mode::OwnWindow;
    // The window system: chosen from the options and the environment, or
    // forced by --x11 or --wayland.
    enum class Host { Automatic, X11, Wayland };
    Host host = Host::Automatic;
    unsigned long windowId = 0; // Mode::WindowId
    bool windowIdFromEnvironment = false;
    bool fps = false;
    std::string display; // -display; empty: $DISPLAY
    int width = 1280;    // headless, and the size of an own window
    int height = 720;
    long frames = 90;                  // headless
    std::string output = "orvane.png"; // headless: a .png file or a folder
    unsigned samples = 4;              // -samples: multisampling of the picture, 1, 2 or 4
    bool help = false;
    bool version = false;
};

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
enum class HostKind { X11, Wayland };
// A forced host wins. A foreign window (-window-id, $XSCREENSAVER_WINDOW) or
// -display is X11. -root is Wayland when $WAYLAND_DISPLAY is set (or, with no
// $DISPLAY, when the default socket exists), else X11. Otherwise Wayland when
// a compositor is named or its default socket exists, else X11.
HostKind chooseHost(const Options& options, const DisplayEnvironment& environment);

std::string usageText();

} // namespace orvane
