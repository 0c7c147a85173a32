/*
 * Wraps each paint in a fresh cairo context, which is destroyed before the surface is flushed for
 * the host.
 */
#include "saver/ViewPainting.h"

#include <cairo.h>

namespace orvane {

void paintView(ScreenSaverView& view, cairo_surface_t* surface, Rect rect) {
    cairo_t* context = cairo_create(surface);
    view.drawRect(rect, context);
    cairo_destroy(context);
    cairo_surface_flush(surface);
}

} // namespace orvane
