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
    unsigned samples = 4;  // -samples: multisampling of the picture, 1, 2 or 4
    bool help = false;
    bool version = false;
};

struct ParseResult {
    std::optional<Options> options;
    std::string error;  // one line when options is empty
};

// Parses argv; windowEnvironment is $XSCREENSAVER_WINDOW or null.
ParseResult parseOptions(const std::vector<std::string>& args, const char* windowEnvironment);

// A window id in hex (0x...) or decimal; nothing when malformed or zero.
std::optional<unsigned long> parseWindowId(const std::string& text);

std::string usageText();

} // namespace orvane
