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
//
// `windowBuffers` makes the view present as it does into a window: each
// frame is resolved into one of two buffers that stand in for the window's
// back buffers, taken in turn, and readPixels reads the one presented last.
// The view is told whether the window system keeps a back buffer's contents
// from one frame to the next (EGL's EGL_BUFFER_PRESERVED: the new back buffer
// holds the frame just presented) or not (then it holds a colour no frame
// has), so that tests can show that what a window shows depends on neither.
enum class WindowBuffers { Absent, Kept, NotKept };

struct Offscreen {
    bool onlyDrawnTiles = false;
    WindowBuffers windowBuffers = WindowBuffers::Absent;
    friend bool operator==(const Offscreen&, const Offscreen&) = default;
};

using Surface = std::variant<Offscreen, NativeWindow>;

} // namespace orvane::gpu
