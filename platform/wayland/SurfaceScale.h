// The scale a surface's buffers should have, followed while it runs.
//
// Where the compositor says it (wl_surface.preferred_buffer_scale, from
// wl_compositor version 6), that. Otherwise a layer surface takes its own
// output's scale, and a window the largest scale of the outputs it is on
// (wl_surface.enter and leave): drawn for the sharpest of them, shrunk on
// the others. The outputs' scales are read afresh at each call, so a scale
// the user changes while the saver runs is followed at once.
#pragma once

#include "platform/wayland/WaylandDisplay.h"

#include <cstdint>
#include <vector>

namespace orvane {

class SurfaceScale {
  public:
    // Listens to `surface` (this is its only listener) for as long as it lives.
    SurfaceScale(const WaylandDisplay& display, wl_surface* surface);
    SurfaceScale(const SurfaceScale&) = delete;
    SurfaceScale& operator=(const SurfaceScale&) = delete;

    // `own` is a layer surface's output, null for a window. At least 1.
    int scale(const WaylandOutput* own) const;

  private:
    static const wl_surface_listener listener;
    static void onEnter(void* data, wl_surface* surface, wl_output* output);
    static void onLeave(void* data, wl_surface* surface, wl_output* output);
    static void onPreferredBufferScale(void* data, wl_surface* surface, std::int32_t factor);

    const WaylandDisplay& display_;
    // The registry names of the outputs the surface is on: a name is never
    // reused, while a wl_output's address can be once it has gone.
    std::vector<std::uint32_t> entered_;
    int preferred_ = 0; // 0 until the compositor says one
};

} // namespace orvane
