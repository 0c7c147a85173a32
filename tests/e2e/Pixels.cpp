/*
 * Screenshots of the root window and PNG files become the same 0xRRGGBB Image, so the tests can
 * compare the screen with headless output. analyse() sorts each pixel into one class and sums the
 * classes into Stats. showsSwarm() and showsFailureText() then decide from those sums alone.
 * difference() and crop() work on Images directly, and unfinishedImages() uses readPng's empty
 * result to spot files still being written.
 */
#include "Pixels.h"

#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace e2e {

namespace fs = std::filesystem;

Image grab(Display* display, int x, int y, int width, int height) {
    Image image;
    XImage* x11 = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // XGetImage gives null when the rectangle cannot be read, and the Image then stays 0 by 0 with
    // no pixels.
    if (x11 == nullptr) {
        return image;
    }
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    // Scales one masked field to 0..255 by shifting it down to bit 0 and dividing by the field's
    // largest value: with red mask 0xf800, a raw 31 gives 31*255/31 = 255, and with 0xff0000 it is
    // unchanged.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        const int shift = __builtin_ctzl(mask);
        const unsigned long top = mask >> shift;
        return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / top);
    };
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // XGetPixel reads the pixel whatever the server's byte order and depth, and the masks
            // then place the channels.
            const unsigned long p = XGetPixel(x11, column, row);
            image.pixels[static_cast<std::size_t>(row) * width + column] =
                channel(p, x11->red_mask) << 16 | channel(p, x11->green_mask) << 8 |
                channel(p, x11->blue_mask);
        }
    }
    XDestroyImage(x11);
    return image;
}

Image grabWindow(Display* display, Window window) {
    XWindowAttributes attributes{};
    // The size comes from the window but the pixels from the root at its position, so anything
    // covering the window is grabbed too.
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return grab(display, x, y, attributes.width, attributes.height);
}

Image readPng(const fs::path& path) {
    Image image;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    // A missing or unreadable file leaves width 0. unfinishedImages depends on this.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        image.width = cairo_image_surface_get_width(surface);
        image.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int row = 0; row < image.height; ++row) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(
                data + static_cast<std::ptrdiff_t>(row) * stride);
            for (int column = 0; column < image.width; ++column) {
                // Each row starts `stride` bytes after the last. Masking drops the top byte of
                // each 32-bit pixel, which holds the alpha.
                image.pixels.push_back(line[column] & 0xffffff);
            }
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

Image crop(const Image& image, int x, int y, int width, int height) {
    Image part{width, height, {}};
    part.pixels.reserve(static_cast<std::size_t>(width) * height);
    // Reads through at(), with no bounds check: the rectangle must lie inside `image`.
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            part.pixels.push_back(image.at(column, row));
        }
    }
    return part;
}

std::vector<std::string> unfinishedImages(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Dot files count even when they read as PNGs. Any other file counts when it gives no
        // width.
        if (name.starts_with(".") || readPng(entry.path()).width == 0) {
            names.push_back(name);
        }
    }
    return names;
}

namespace {

// Every channel must be within `tolerance`: near(p, 7, 12, 25, 2) accepts rgb(9, 10, 27) but not
// rgb(10, 12, 25).
bool near(std::uint32_t pixel, int r, int g, int b, int tolerance) {
    const int pr = static_cast<int>(pixel >> 16 & 0xff), pg = static_cast<int>(pixel >> 8 & 0xff),
              pb = static_cast<int>(pixel & 0xff);
    return std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance &&
           std::abs(pb - b) <= tolerance;
}

} // namespace

Stats analyse(const Image& image, std::uint32_t background) {
    Stats s;
    long clear = 0, black = 0;
    for (std::uint32_t p : image.pixels) {
        const int r = static_cast<int>(p >> 16 & 0xff), g = static_cast<int>(p >> 8 & 0xff),
                  b = static_cast<int>(p & 0xff);
        const int high = std::max({r, g, b}), low = std::min({r, g, b});
        // The first test that matches wins, so the order matters. The default background 0x00ff00
        // has a spread of 255 and would count as coloured if it were not caught first. Pink is
        // caught before the coloured test too.
        if (near(p, 7, 12, 25, 2)) {
            ++clear;
        } else if (p == 0) {
            ++black;
        } else if (p == background) {
            ++s.background;
        } else if (near(p, 255, 45, 85, 12)) {
            ++s.pink;
        } else if (high - low >= 60 && high >= 90) {
            ++s.coloured;
        } else if (b > g && g > r && b >= 60 && b <= 120 && high - low <= 60) {
            // A star: its colour rgb(0.56, 0.68, 1.0) at a third strength
            // over the clear colour, softened at its rim.
            ++s.stars;
        }
    }
    // An empty image divides by 1, so both fractions are 0 and showsSwarm is false.
    const double total = image.pixels.empty() ? 1.0 : static_cast<double>(image.pixels.size());
    s.clearColour = static_cast<double>(clear) / total;
    s.black = static_cast<double>(black) / total;
    return s;
}

bool showsSwarm(const Stats& s) {
    // Needs at least half the pixels in the clear colour, 10 star pixels, 100 coloured pixels, and
    // none of the test window's background still showing.
    return s.clearColour >= 0.5 && s.stars >= 10 && s.coloured >= 100 && s.background == 0;
}

bool showsFailureText(const Stats& s) {
    // Needs at least 90% pure black and 20 pink pixels, with nothing in the clear colour or the
    // background colour.
    return s.black >= 0.9 && s.pink >= 20 && s.background == 0 && s.clearColour == 0.0;
}

double difference(const Image& a, const Image& b) {
    // Images of different sizes, or two empty ones, count as wholly different.
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) {
        return 1.0;
    }
    long differing = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        differing += a.pixels[i] != b.pixels[i];
    }
    return static_cast<double>(differing) / static_cast<double>(a.pixels.size());
}

std::string Stats::describe() const {
    char text[200];
    std::snprintf(text, sizeof text,
                  "clear colour %.3f, black %.3f, star pixels %ld, coloured %ld, pink %ld, window "
                  "background %ld",
                  clearColour, black, stars, coloured, pink, background);
    return text;
}

} // namespace e2e
