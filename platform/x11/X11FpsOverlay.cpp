#include "platform/x11/X11FpsOverlay.h"

#include <cairo-xlib.h>
#include <cairo.h>

namespace orvane {

X11FpsOverlay::X11FpsOverlay(Display* display, Window parent, Visual* visual, int depth,
                             int parentWidth, int parentHeight)
    : display_(display) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0; // black in any TrueColor visual
    attributes.border_pixel = 0;
    // The counter's window takes no input: key and pointer events fall
    // through to the window beneath, as they would without it.
    window_ = XCreateWindow(display, parent, kFrameRateMargin,
                            parentHeight - kFrameRateHeight - kFrameRateMargin, kFrameRateWidth,
                            kFrameRateHeight, 0, depth, InputOutput, visual,
                            CWBackPixel | CWBorderPixel, &attributes);
    XSelectInput(display, window_, ExposureMask);
    surface_ =
        cairo_xlib_surface_create(display, window_, visual, kFrameRateWidth, kFrameRateHeight);
    parentResized(parentWidth, parentHeight);
    XMapRaised(display, window_);
}

X11FpsOverlay::~X11FpsOverlay() {
    cairo_surface_destroy(surface_);
}

void X11FpsOverlay::frameShown() {
    if (rate_.frameShown()) {
        paint();
    }
}

void X11FpsOverlay::parentResized(int, int height) {
    XMoveWindow(display_, window_, kFrameRateMargin, height - kFrameRateHeight - kFrameRateMargin);
}

void X11FpsOverlay::paint() {
    rate_.paint(surface_);
}

} // namespace orvane
