// The failure display: black over the area to repaint, then the message in
// pink, 14-point monospace, laid out and wrapped in the view's bounds. The
// same code paints a window and a headless image. Where no thread can be
// started (pango needs one to load its fonts), only the black is painted.
#pragma once

#include "saver/ScreenSaverView.h"

#include <string_view>

namespace orvane {

void drawErrorMessage(cairo_t* context, Rect dirty, Rect bounds, std::string_view message);

} // namespace orvane
