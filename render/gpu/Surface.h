// What a GPU view draws into: a window of the display its device was made
// for, or no window at all. The window is the handle EGL's platform takes for
// a window (eglCreatePlatformWindowSurface's native window), as an opaque
// pointer, so this header names no window system; the platform code that
// made the window fills it in.
#pragma once

#include <variant>

namespace orvane::gpu {

// A native window of the device's display, as its EGL platform wants it
// (for some platforms a pointer to the window's id, for others the window
// object itself). It must stay valid while the view draws into it and be made
// with the device's nativeVisualId() where the window system has visuals.
struct NativeWindow {
    void* window = nullptr;
    friend bool operator==(const NativeWindow&, const NativeWindow&) = default;
};

// No window: frames go to an offscreen target that View::readPixels reads
// back. Every pass is drawn whole unless `onlyDrawnTiles`: then a pass that
// names its drawn tiles is cleared and resolved only there, as a window's
// is, so that tests can compare the two ways byte for byte.
struct Offscreen {
    bool onlyDrawnTiles = false;
    friend bool operator==(const Offscreen&, const Offscreen&) = default;
};

using Surface = std::variant<Offscreen, NativeWindow>;

} // namespace orvane::gpu
