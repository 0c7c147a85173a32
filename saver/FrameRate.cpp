/*
 * FrameRate counts shown frames and, once a second or more has passed, turns the count into a
 * rate. paint() draws the last rate as yellow text on a black box.
 */
#include "saver/FrameRate.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>

namespace orvane {

bool FrameRate::frameShown() {
    ++framesInWindow_;
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - windowStart_).count();
    if (seconds < 1.0) {
        return false;
    }
    // For example, 75 frames over 1.25 s gives 60.0 frames a second.
    framesPerSecond_ = static_cast<double>(framesInWindow_) / seconds;
    measured_ = true;
    framesInWindow_ = 0;
    windowStart_ = now;
    return true;
}

void FrameRate::paint(cairo_surface_t* surface) const {
    char text[32];
    if (measured_) {
        std::snprintf(text, sizeof text, "FPS: %5.1f", framesPerSecond_);
    } else {
        // Shown until the first full second has been measured.
        std::snprintf(text, sizeof text, "FPS:   ...");
    }
    cairo_t* context = cairo_create(surface);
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
    // This centres the text vertically: with a 16-pixel-tall text in the 26-pixel box, y is 5.
    cairo_move_to(context, 6.0, (kFrameRateHeight - textHeight) / 2.0);
    pango_cairo_show_layout(context, layout);
    g_object_unref(layout);
    cairo_destroy(context);
    cairo_surface_flush(surface);
}

} // namespace orvane
