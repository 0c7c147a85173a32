// What the view paints itself (its failure text), put into a cairo surface:
// a window, a shared-memory buffer or a headless image. Every host shows the
// view's own drawing through this one function.
#pragma once

#include "saver/ScreenSaverView.h"

typedef struct _cairo_surface cairo_surface_t;

namespace orvane {

// Has `view` paint `rect` of its area (in its own coordinates) into
// `surface`, whose top-left corner is the view's, and flushes the surface.
void paintView(ScreenSaverView& view, cairo_surface_t* surface, Rect rect);

} // namespace orvane
