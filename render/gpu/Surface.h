// What a GPU view draws into: a window of the display its device was made
// for, or no window at all. The handles are plain values and pointers to
// incomplete types, so this header includes no window-system header; the
// platform code that made the window says which kind it is.
#pragma once

#include <variant>

struct wl_egl_window;

namespace orvane::gpu {

// An X11 window by its id (an XID), on the X display the device was made
// for. It must have the device's visual (render/gpu/X11Visual.h).
struct X11Window {
    unsigned long id = 0;
    friend bool operator==(const X11Window&, const X11Window&) = default;
};

// The wl_egl_window (wayland-egl) of a Wayland surface, on the Wayland display
// the device was made for.
struct WaylandWindow {
    wl_egl_window* window = nullptr;
    friend bool operator==(const WaylandWindow&, const WaylandWindow&) = default;
};

// No window: frames go to an offscreen target that View::readPixels reads
// back. Every pass is drawn whole unless `onlyDrawnTiles`: then a pass that
// names its drawn tiles is cleared and resolved only there, as a window's
// is, so that tests can compare the two ways byte for byte.
struct Offscreen {
    bool onlyDrawnTiles = false;
    friend bool operator==(const Offscreen&, const Offscreen&) = default;
};

using Surface = std::variant<Offscreen, X11Window, WaylandWindow>;

} // namespace orvane::gpu
