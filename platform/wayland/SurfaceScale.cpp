/*
 * Works out the buffer scale for one surface. The compositor's preferred scale wins once sent;
 * without it, the scale of the output the caller gives is used; without that, the largest scale
 * among the outputs the surface has entered. The enter and leave events keep entered_ as a list of
 * output names, looked up through the display so that outputs it does not list are ignored.
 */
#include "platform/wayland/SurfaceScale.h"

#include "platform/wayland/IgnoreEvent.h"

#include <algorithm>

namespace orvane {

namespace {
SurfaceScale* self(void* data) {
    return static_cast<SurfaceScale*>(data);
}
} // namespace

const wl_surface_listener SurfaceScale::listener = {
    .enter = onEnter,
    .leave = onLeave,
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
    .preferred_buffer_scale = onPreferredBufferScale,
    .preferred_buffer_transform = ignoreEvent,
#endif
};

SurfaceScale::SurfaceScale(const WaylandDisplay& display, wl_surface* surface) : display_(display) {
    wl_surface_add_listener(surface, &listener, this);
}

// An output the display does not list is ignored, and a repeated enter adds no second name.
void SurfaceScale::onEnter(void* data, wl_surface*, wl_output* output) {
    SurfaceScale* s = self(data);
    const WaylandOutput* o = s->display_.findOutput(output);
    if (o != nullptr &&
        std::find(s->entered_.begin(), s->entered_.end(), o->name) == s->entered_.end()) {
        s->entered_.push_back(o->name);
    }
}

void SurfaceScale::onLeave(void* data, wl_surface*, wl_output* output) {
    SurfaceScale* s = self(data);
    if (const WaylandOutput* o = s->display_.findOutput(output)) {
        std::erase(s->entered_, o->name);
    }
}

// A factor of 0 or less is stored as 1, which still counts as preferred and overrides both
// fallbacks in scale().
void SurfaceScale::onPreferredBufferScale(void* data, wl_surface*, std::int32_t factor) {
    self(data)->preferred_ = std::max(1, static_cast<int>(factor));
}

int SurfaceScale::scale(const WaylandOutput* own) const {
    if (preferred_ > 0) {
        return preferred_;
    }
    if (own != nullptr) {
        return own->scale;
    }
    // Outputs that have gone are no longer listed, whatever leave said.
    int largest = 1;
    for (const auto& o : display_.outputs()) {
        if (std::find(entered_.begin(), entered_.end(), o->name) != entered_.end()) {
            largest = std::max(largest, o->scale);
        }
    }
    return largest;
}

} // namespace orvane
