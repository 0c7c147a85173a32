#include "saver/ErrorDisplay.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <pthread.h>

namespace orvane {

namespace {
// The system pink, in sRGB.
constexpr double kPinkRed = 1.0;
constexpr double kPinkGreen = 0.176;
constexpr double kPinkBlue = 0.333;
void* doNothing(void*) {
    return nullptr;
}

// pango starts threads of its own the first time it looks for fonts, and
// GLib ends the process (SIGTRAP) when one cannot be started: under a limit
// on threads (ulimit -u, a container's pids limit). So before the first text
// is laid out, two threads of ours must start and end first; if they cannot,
// the text is left out and only the black shows (the host has said the
// message in its one line on standard error). Once fonts are loaded, laying
// text out starts no thread.
bool fontsLoaded = false;

bool textCanBeLaidOut() {
    if (fontsLoaded) {
        return true;
    }
    pthread_t threads[2];
    int started = 0;
    while (started < 2 && pthread_create(&threads[started], nullptr, doNothing, nullptr) == 0) {
        ++started;
    }
    for (int i = 0; i < started; ++i) {
        pthread_join(threads[i], nullptr);
    }
    return started == 2;
}

} // namespace

void drawErrorMessage(cairo_t* context, Rect dirty, Rect bounds, std::string_view message) {
    cairo_save(context);
    cairo_set_source_rgb(context, 0.0, 0.0, 0.0);
    cairo_rectangle(context, dirty.x, dirty.y, dirty.width, dirty.height);
    cairo_fill(context);
    if (!textCanBeLaidOut()) {
        cairo_restore(context);
        return;
    }

    PangoLayout* layout = pango_cairo_create_layout(context);
    PangoFontDescription* font = pango_font_description_from_string("Monospace 14");
    pango_font_description_set_weight(font, PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout, static_cast<int>(bounds.width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // A message may carry a path with bytes that are not UTF-8; show them as
    // replacement characters rather than have pango refuse the text.
    gchar* text = g_utf8_make_valid(message.data(), static_cast<gssize>(message.size()));
    pango_layout_set_text(layout, text, -1);
    g_free(text);

    // Text outside the bounds is not drawn.
    cairo_rectangle(context, bounds.x, bounds.y, bounds.width, bounds.height);
    cairo_clip(context);
    cairo_set_source_rgb(context, kPinkRed, kPinkGreen, kPinkBlue);
    cairo_move_to(context, bounds.x, bounds.y);
    pango_cairo_show_layout(context, layout);
    g_object_unref(layout);
    fontsLoaded = true;
    cairo_restore(context);
}

} // namespace orvane
