// The base of a saver view, as a screen-saver host sees it: a rectangle, a
// preview flag, an animation interval, start and stop, a tick, and drawing of
// its own area. Host runners (an X11 window, a headless render) create one
// view, call startAnimation, tick animateOneFrame about once per interval,
// call drawRect when the area must be painted, and stopAnimation at the end.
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

// What the host offers a view besides its rectangle: the display connection
// and child windows for the GPU view. Headless hosts have none.
class HostWindow {
  public:
    virtual ~HostWindow() = default;
    enum class DisplayKind { X11, Wayland };
    // Which window system nativeDisplay() belongs to.
    virtual DisplayKind displayKind() const { return DisplayKind::X11; }
    // The X11 Display* or the Wayland wl_display* (as void*), or null.
    virtual void* nativeDisplay() = 0;
    // Makes a child window covering the view that `device` can draw into,
    // kept the view's size by the host, for the GPU view: an X11 window, or
    // the surface's Wayland window; Offscreen when there is none.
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

    virtual void startAnimation() { animating_ = true; }
    virtual void stopAnimation() { animating_ = false; }
    virtual void animateOneFrame() {}
    // Paints rect (in the view's coordinates) into graphicsContext().
    virtual void drawRect(Rect rect) { (void)rect; }
    virtual bool isOpaque() const { return false; }

    // The host resizes the view; subclasses keep their children in step.
    virtual void setFrameSize(double width, double height);

    // Where drawRect paints: set by the host around each call.
    cairo_t* graphicsContext() const { return graphicsContext_; }
    void setGraphicsContext(cairo_t* context) { graphicsContext_ = context; }

  private:
    Rect frame_;
    bool isPreview_;
    HostWindow* host_;
    double animationTimeInterval_ = kFrameIntervalSeconds;
    bool animating_ = false;
    cairo_t* graphicsContext_ = nullptr;
};

} // namespace orvane
