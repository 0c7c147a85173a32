/*
 * Shows the frame rate in a sub-surface over the saver's surface. Its commits are desynchronised
 * from the parent, and it has an empty input region. It is painted at construction and again each
 * time rate_ reports a new reading. Without a subcompositor nothing is created, and every method
 * then does nothing.
 */
#include "platform/wayland/WaylandFpsOverlay.h"

#include "platform/wayland/WaylandDisplay.h"

namespace orvane {

WaylandFpsOverlay::WaylandFpsOverlay(WaylandDisplay& display, wl_surface* parent, int parentHeight)
    : display_(display) {
    if (display.subcompositor() == nullptr) {
        return;
    }
    surface_ = wl_compositor_create_surface(display.compositor());
    subsurface_ = wl_subcompositor_get_subsurface(display.subcompositor(), surface_, parent);
    // Its own commits show at once, not with the parent's next frame.
    wl_subsurface_set_desync(subsurface_);
    // An empty input region passes all pointer input through to the parent.
    wl_region* none = wl_compositor_create_region(display.compositor());
    wl_surface_set_input_region(surface_, none);
    wl_region_destroy(none);
    parentResized(parentHeight);
    paint();
}

WaylandFpsOverlay::~WaylandFpsOverlay() {
    if (subsurface_ != nullptr) {
        wl_subsurface_destroy(subsurface_);
    }
    image_.reset();
    if (surface_ != nullptr) {
        wl_surface_destroy(surface_);
    }
}

void WaylandFpsOverlay::frameShown() {
    if (rate_.frameShown()) {
        paint();
    }
}

void WaylandFpsOverlay::parentResized(int parentHeight) {
    if (subsurface_ != nullptr) {
        // Bottom-left: y is parentHeight − kFrameRateHeight − kFrameRateMargin, so the counter
        // keeps the same margin from the bottom and left edges.
        wl_subsurface_set_position(subsurface_, kFrameRateMargin,
                                   parentHeight - kFrameRateHeight - kFrameRateMargin);
    }
}

void WaylandFpsOverlay::paint() {
    if (surface_ == nullptr) {
        return;
    }
    // Only while the compositor still reads the last one is a second made.
    if (!image_ || image_->busy()) {
        image_ = std::make_unique<ShmImage>(display_.shm(), kFrameRateWidth, kFrameRateHeight);
    }
    // If the shared-memory image could not be made, this reading is skipped and not shown.
    if (!image_->ok()) {
        return;
    }
    rate_.paint(image_->surface());
    image_->attachTo(surface_);
    wl_surface_commit(surface_);
}

} // namespace orvane
