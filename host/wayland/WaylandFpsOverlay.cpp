/*
 * Shows the frames-per-second counter on Wayland as a subsurface of the saver's surface, drawn
 * into shared-memory images with Cairo and Pango. Without a subcompositor no surface is made, and
 * every method then does nothing. `frameShown` takes a reading about once a second and repaints.
 * `paint` reuses the image unless the compositor still holds it.
 */
#include "host/wayland/WaylandFpsOverlay.h"

#include "host/wayland/WaylandDisplay.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>

namespace orvane {

namespace {
constexpr int kWidth = 132;
constexpr int kHeight = 26;
constexpr int kMargin = 10;
} // namespace

WaylandFpsOverlay::WaylandFpsOverlay(WaylandDisplay& display, wl_surface* parent, int parentHeight)
    : display_(display), windowStart_(std::chrono::steady_clock::now()) {
    // `surface_` and `subsurface_` stay null here, and each later method checks them.
    if (display.subcompositor() == nullptr) {
        return;
    }
    surface_ = wl_compositor_create_surface(display.compositor());
    subsurface_ = wl_subcompositor_get_subsurface(display.subcompositor(), surface_, parent);
    // Its own commits show at once, not with the parent's next frame.
    wl_subsurface_set_desync(subsurface_);
    // An empty input region lets pointer and touch input pass through to the parent surface.
    wl_region* none = wl_compositor_create_region(display.compositor());
    wl_surface_set_input_region(surface_, none);
    wl_region_destroy(none);
    parentResized(parentHeight);
    // Painted at once so the counter shows "..." before the first reading.
    paint();
}

WaylandFpsOverlay::~WaylandFpsOverlay() {
    if (subsurface_ != nullptr) {
        wl_subsurface_destroy(subsurface_);
    }
    // The image is released before its surface is destroyed.
    image_.reset();
    if (surface_ != nullptr) {
        wl_surface_destroy(surface_);
    }
}

// Counts like the X11 overlay: for example 30 frames over 1.0 s gives a reading of 30.0 and starts
// a new one-second window.
void WaylandFpsOverlay::frameShown() {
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

void WaylandFpsOverlay::parentResized(int parentHeight) {
    if (subsurface_ != nullptr) {
        // Anchored to the bottom-left corner, `kMargin` pixels in from the left and from the
        // bottom edge.
        wl_subsurface_set_position(subsurface_, kMargin, parentHeight - kHeight - kMargin);
    }
}

void WaylandFpsOverlay::paint() {
    if (surface_ == nullptr) {
        return;
    }
    // Only while the compositor still reads the last one is a second made.
    if (!image_ || image_->busy()) {
        image_ = std::make_unique<ShmImage>(display_.shm(), kWidth, kHeight);
    }
    // If the shared-memory image could not be made, nothing is shown this time; the next reading
    // tries again, because a failed image is not busy only if `busy` says so.
    if (!image_->ok()) {
        return;
    }
    char text[32];
    if (measured_) {
        std::snprintf(text, sizeof text, "FPS: %5.1f", framesPerSecond_);
    } else {
        std::snprintf(text, sizeof text, "FPS:   ...");
    }
    cairo_t* context = cairo_create(image_->surface());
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
    cairo_move_to(context, 6.0, (kHeight - textHeight) / 2.0);
    pango_cairo_show_layout(context, layout);
    g_object_unref(layout);
    cairo_destroy(context);
    // Attaching and committing shows the new image; because the subsurface is desynchronised, it
    // shows without waiting for the parent's commit.
    image_->attachTo(surface_);
    wl_surface_commit(surface_);
}

} // namespace orvane
