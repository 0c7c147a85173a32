// A small frames-per-second counter, as XScreenSaver's savers show with -fps.
//
// The GPU child window covers the saver's window and is redrawn every frame,
// so the counter lives in a tiny window of its own stacked above it, in the
// bottom-left corner. Its text changes once a second; painting it costs one
// small cairo fill and one line of text then, and nothing in between.
#pragma once

#include "saver/FrameRate.h"

#include <X11/Xlib.h>

#include <chrono>

typedef struct _cairo_surface cairo_surface_t;

namespace orvane {

class X11FpsOverlay {
  public:
    // A child of `parent` (whose visual and depth are given), placed for a
    // parent of the given size and shown at once.
    X11FpsOverlay(Display* display, Window parent, Visual* visual, int depth, int parentWidth,
                  int parentHeight);
    ~X11FpsOverlay();
    X11FpsOverlay(const X11FpsOverlay&) = delete;
    X11FpsOverlay& operator=(const X11FpsOverlay&) = delete;

    Window window() const { return window_; }

    // Counts one shown frame; once a second the text is updated.
    void frameShown();
    void parentResized(int width, int height);
    void paint();

  private:
    Display* display_;
    Window window_ = 0;
    cairo_surface_t* surface_ = nullptr;
    FrameRate rate_;
};

} // namespace orvane
