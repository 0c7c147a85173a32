// Screenshots and the few pixel statistics that tell the swarm and the
// failure text apart.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// Pixels as 0xRRGGBB, row by row.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// What is on screen in a rectangle of the root window (everything visible
// there, whichever window drew it).
Image grab(Display* display, int x, int y, int width, int height);
Image grabWindow(Display* display, Window window);
Image readPng(const std::filesystem::path& path);
// The rectangle of `image` at (x, y), width by height, which must lie in it.
Image crop(const Image& image, int x, int y, int width, int height);
// Files in `folder` that are not finished images: hidden (temporary) ones,
// and any that does not read as a whole PNG.
std::vector<std::string> unfinishedImages(const std::filesystem::path& folder);

struct Stats {
    double clearColour = 0.0; // fraction in the swarm's clear colour rgb(7,12,25)
    double black = 0.0;       // fraction in pure black
    long stars = 0;           // pixels in the dim blue of a star's core
    long coloured = 0;        // strongly coloured pixels: the agents
    long pink = 0;            // pixels in the failure text's pink rgb(255,45,85)
    long background = 0;      // pixels in the colour asked for (a test window's own)
    std::string describe() const;
};

Stats analyse(const Image& image, std::uint32_t background = 0x00ff00);
bool showsSwarm(const Stats& s);
bool showsFailureText(const Stats& s);
// The fraction of pixels that differ between two images of the same size.
double difference(const Image& a, const Image& b);

} // namespace e2e
