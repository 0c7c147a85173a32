// What the command line asked for: the mode, the platform and the few
// settings around the saver view. The program reads it (program/CommandLine.h)
// and hands it to the runner that it starts.
#pragma once

#include <string>

namespace orvane {

struct Options {
    // Root on Wayland: the saver over every output. Background: Wayland only,
    // a live wallpaper under every output's windows. Offscreen frames
    // (--headless) draw the same in every mode.
    enum class Mode { OwnWindow, Root, WindowId, Background };
    Mode mode = Mode::OwnWindow;
    // The platform forced by --NAME (--x11, --wayland, --headless: a name of
    // the program's table of platforms); empty: chosen from the options and
    // the environment.
    std::string host;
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

    bool operator==(const Options&) const = default;
};

} // namespace orvane
