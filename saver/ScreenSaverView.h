// The base of a saver view, as a screen-saver host sees it: a rectangle, a
// preview flag, an animation interval, start and stop, a tick, and drawing of
// its own area. A platform's runner creates a view for each window or output,
// calls startAnimation, ticks animateOneFrame about once per interval and
// presents what each of them drew, calls drawRect when the area must be
// painted, and stopAnimation at the end.
#pragma once

#include "pacing/Constants.h"
#include "render/gpu/Surface.h"

typedef struct _cairo cairo_t;

namespace orvane {

namespace gpu {
class Device;
} // namespace gpu

struct Rect {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// What a frame (startAnimation, animateOneFrame) leaves to the host.
struct FrameResult {
    // A frame waits in the view's GPU view: the host presents it
    // (gpu::View::present) when it wants it shown.
    bool drawn = false;
    // The view shows its message instead of frames: the host has it painted
    // (drawRect) where the frames would be.
    bool showsMessage = false;
};

// What the host offers a view besides its rectangle: its display, in EGL's
// terms, and a child window for the GPU view. Headless hosts have none.
class HostWindow {
  public:
    virtual ~HostWindow() = default;
    // The display as gpu::DeviceOptions takes it: the EGL platform it
    // belongs to (an EGL_PLATFORM_* value) and the native display handle.
    virtual unsigned eglPlatform() const = 0;
    virtual void* nativeDisplay() = 0;
    // Makes a child window covering the view that `device` can draw into,
    // kept the view's size by the host, for the GPU view; Offscreen when
    // there is none.
    virtual gpu::Surface addGpuSubview(const gpu::Device& device) = 0;
    // Shows or hides that child window.
    virtual void setGpuSubviewHidden(bool hidden) = 0;
};

class ScreenSaverView {
  public:
    ScreenSaverView(Rect frame, bool isPreview, HostWindow* host);
    virtual ~ScreenSaverView() = default;
    ScreenSaverView(const ScreenSaverView&) = delete;
    ScreenSaverView& operator=(const ScreenSaverView&) = delete;

    Rect frame() const { return frame_; }
    // The view's rectangle in its own coordinates.
    Rect bounds() const { return {0.0, 0.0, frame_.width, frame_.height}; }
    bool isPreview() const { return isPreview_; }
    HostWindow* host() const { return host_; }

    double animationTimeInterval() const { return animationTimeInterval_; }
    void setAnimationTimeInterval(double seconds) { animationTimeInterval_ = seconds; }
    bool isAnimating() const { return animating_; }

    virtual FrameResult startAnimation() {
        animating_ = true;
        return {};
    }
    virtual void stopAnimation() { animating_ = false; }
    virtual FrameResult animateOneFrame() { return {}; }
    // Paints rect (in the view's coordinates) into `context`.
    virtual void drawRect(Rect rect, cairo_t* context) {
        (void)rect;
        (void)context;
    }
    virtual bool isOpaque() const { return false; }

    // The host resizes the view; subclasses keep their children in step.
    virtual void setFrameSize(double width, double height);

  private:
    Rect frame_;
    bool isPreview_;
    HostWindow* host_;
    double animationTimeInterval_ = kFrameIntervalSeconds;
    bool animating_ = false;
};

} // namespace orvane
