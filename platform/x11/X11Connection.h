// The connection to the X server for one run, which closes itself: the
// display and the watch that ends the run when the server goes away
// (X11ConnectionWatch). The watch stops before the display closes. What the
// run made on the display (the host's windows, the view's GPU surface) must
// be gone before it.
#pragma once

#include "platform/x11/X11Errors.h"

#include <X11/Xlib.h>

#include <memory>

namespace orvane {

class X11Connection {
  public:
    // Takes `display`, open, for good.
    explicit X11Connection(Display* display)
        : display_(display), watch_(ConnectionNumber(display)) {}

    Display* display() const { return display_.get(); }

  private:
    struct Close {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };
    // Declared first, so closed last.
    std::unique_ptr<Display, Close> display_;
    X11ConnectionWatch watch_;
};

} // namespace orvane
