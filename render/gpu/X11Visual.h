// The one thing of the GPU layer that only the X11 platform needs: the visual
// a window must have for a device to draw into it. An X window's visual is
// fixed when the window is made, so the platform asks before it makes one.
#pragma once

namespace orvane::gpu {

class Device;

// The X visual id (a VisualID) of the configuration `device` draws into
// windows with; 0 for a device made without an X display (headless, Wayland,
// recording).
unsigned long x11VisualId(const Device& device);

} // namespace orvane::gpu
