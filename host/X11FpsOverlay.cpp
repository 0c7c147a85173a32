/*
 * Draws a small frames-per-second counter in its own X child window, which sits near the
 * bottom-left corner of the saver's window. `frameShown` counts frames and, about once a second,
 * works out the rate and repaints through Cairo and Pango. `parentResized` keeps the window
 * anchored to the bottom when the parent changes height.
 */
#include "host/X11FpsOverlay.h"

#include <cairo-xlib.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>

namespace orvane {

namespace {

constexpr int kWidth = 132;
constexpr int kHeight = 26;
constexpr int kMargin = 10;

} // namespace

X11FpsOverlay::X11FpsOverlay(Display* display, Window parent, Visual* visual, int depth,
                             int parentWidth, int parentHeight)
    : display_(display), windowStart_(std::chrono::steady_clock::now()) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0; // black in any TrueColor visual
    attributes.border_pixel = 0;
    // The counter's window takes no input: key and pointer events fall
    // through to the window beneath, as they would without it.
    window_ =
        XCreateWindow(display, parent, kMargin, parentHeight - kHeight - kMargin, kWidth, kHeight,
                      0, depth, InputOutput, visual, CWBackPixel | CWBorderPixel, &attributes);
    // Only exposure is asked for, so key and pointer events are not delivered to this window.
    XSelectInput(display, window_, ExposureMask);
    surface_ = cairo_xlib_surface_create(display, window_, visual, kWidth, kHeight);
    // The window is created at this position already; the call keeps the placement rule in one
    // place.
    parentResized(parentWidth, parentHeight);
    XMapRaised(display, window_);
}

X11FpsOverlay::~X11FpsOverlay() {
    cairo_surface_destroy(surface_);
}

// The rate covers the frames since the last reading, for example 61 frames over 1.02 s gives 59.8.
// It is repainted only when a reading is taken.
void X11FpsOverlay::frameShown() {
    ++framesInWindow_;
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - windowStart_).count();
    if (seconds < 1.0) {
        return;
    }
    framesPerSecond_ = static_cast<double>(framesInWindow_) / seconds;
    measured_ = true;
    framesInWindow_ = 0;
    windowStart_ = now;
    paint();
}

void X11FpsOverlay::parentResized(int, int height) {
    // Kept `kMargin` pixels above the bottom edge, for example y = 1080 − 26 − 10 = 1044 for a
    // parent 1080 pixels high.
    XMoveWindow(display_, window_, kMargin, height - kHeight - kMargin);
}

void X11FpsOverlay::paint() {
    char text[32];
    if (measured_) {
        // `%5.1f` pads to five characters, so the text keeps its width from 9.5 to 120.0.
        std::snprintf(text, sizeof text, "FPS: %5.1f", framesPerSecond_);
    } else {
        std::snprintf(text, sizeof text, "FPS:   ...");
    }
    cairo_t* context = cairo_create(surface_);
    cairo_set_source_rgb(context, 0.0, 0.0, 0.0);
    cairo_paint(context);

    PangoLayout* layout = pango_cairo_create_layout(context);
    PangoFontDescription* font = pango_font_description_from_string("Monospace Bold 12");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text, -1);
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    cairo_set_source_rgb(context, 1.0, 1.0, 0.0);
    // Centres the text vertically, for example y = (26 − 18) / 2 = 4 for a text 18 pixels high.
    cairo_move_to(context, 6.0, (kHeight - textHeight) / 2.0);
    pango_cairo_show_layout(context, layout);
    g_object_unref(layout);
    cairo_destroy(context);
    // Sends Cairo's pending drawing to the X surface before the context is gone.
    cairo_surface_flush(surface_);
}

} // namespace orvane
