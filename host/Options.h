// The command line. XScreenSaver's conventions: one or two dashes, -root,
// -window-id ID (hex or decimal), -fps; plus --headless rendering to PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct Options {
    enum class Mode { OwnWindow, Root, WindowId, Headless };
    Mode mode = Mode::OwnWindow;
    unsigned long windowId = 0;  // Mode::WindowId
    bool windowIdFromEnvironment = false;
    bool fps = false;
    std::string display;  // -display; empty: $DISPLAY
    int width = 1280;     // headless, and the size of an own window
    int height = 720;
    long frames = 90;     // headless
    std::string output = "orvane.png";  // headless: a .png file or a folder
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

std::string usageText();

} // namespace orvane
