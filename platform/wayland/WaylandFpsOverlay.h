// The frames-per-second counter on Wayland: a small sub-surface in the
// bottom-left corner of the saver's surface, above the GPU frames, taking
// no input. Its text changes once a second; it is painted with cairo into
// shared memory then, and costs nothing in between.
#pragma once

#include "saver/FrameRate.h"

#include "platform/wayland/ShmImage.h"

#include <chrono>
#include <memory>

namespace orvane {

class WaylandDisplay;

class WaylandFpsOverlay {
  public:
    // Above `parent`, placed for a parent `parentHeight` surface units high.
    WaylandFpsOverlay(WaylandDisplay& display, wl_surface* parent, int parentHeight);
    ~WaylandFpsOverlay();
    WaylandFpsOverlay(const WaylandFpsOverlay&) = delete;
    WaylandFpsOverlay& operator=(const WaylandFpsOverlay&) = delete;

    // Counts one shown frame; once a second the text is updated.
    void frameShown();
    // Takes effect with the parent's next commit.
    void parentResized(int parentHeight);

  private:
    void paint();

    WaylandDisplay& display_;
    wl_surface* surface_ = nullptr;
    wl_subsurface* subsurface_ = nullptr;
    std::unique_ptr<ShmImage> image_;
    FrameRate rate_;
};

} // namespace orvane
