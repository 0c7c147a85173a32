// The X11 side of a saver view: the window it lives in, the child window its
// GPU view draws into, and painting its own area with cairo.
//
// The window is one of three kinds: a window the screen-saver host names
// (by -window-id or $XSCREENSAVER_WINDOW), the root window, or a top-level
// window of our own. Only our own window is ours to take input on and to
// destroy; on the others we select structure and exposure events and nothing
// else, so the host keeps its input and grabs.
//
// The GPU child gets the visual the GPU device asks for (the window we are
// given may have any visual) and its own colormap, and is kept the size of
// its parent, as is the view's frame.
#pragma once

#include "platform/common/Options.h"
// Before Xlib, whose macros (None, Status, ...) would clash with its names.
#include "render/gpu/Gpu.h"
#include "saver/ScreenSaverView.h"

#include <X11/Xlib.h>

#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace orvane {

class X11FpsOverlay;

// The EGL platform of X11 displays (EGL_PLATFORM_X11_KHR of the EGL
// registry): the GPU layer opens a Display* with it, and takes a pointer to a
// Window id as a native window.
inline constexpr unsigned kEglPlatformX11 = 0x31D5;

class X11Host final : public HostWindow {
  public:
    explicit X11Host(Display* display);
    ~X11Host() override;
    X11Host(const X11Host&) = delete;
    X11Host& operator=(const X11Host&) = delete;

    // Takes the window the options name, or makes our own. False, with a
    // one-line reason in `error`, when the named window does not exist.
    bool attach(const Options& options, std::string& error);

    // The view's frame and preview flag for this window.
    Rect frame() const {
        return {0.0, 0.0, static_cast<double>(width_), static_cast<double>(height_)};
    }
    bool isPreview() const { return preview_; }
    Window window() const { return window_; }
    Visual* visual() const { return visual_; }
    int depth() const { return depth_; }

    // The view that lives in this window; its frame follows the window.
    void setView(ScreenSaverView* view) { view_ = view; }

    // Reads every queued event and acts on it: resizes, exposes, and the
    // reasons to end. Never waits for an event to come.
    void processEvents();
    bool closeRequested() const { return closeRequested_; }
    bool windowGone() const;
    // False while nobody can see a frame: our window is not viewable (never
    // mapped, iconified, a preview pane that was hidden, inside a window
    // that is unmapped) or the GPU child is fully covered by other windows.
    // The runner then keeps its timer but draws nothing.
    bool framesVisible() const { return viewable_ && !gpuObscured_; }
    // True once the GPU child has been destroyed by someone else while our
    // window lives on (a host that destroys its window's subwindows): no
    // frame can be shown any more. The run ends as for a lost window, and
    // says so.
    bool gpuSubviewLost() const { return gpuLost_; }

    // Has the view paint `rect` of its area onto the window.
    void paint(Rect rect);

    // Shows a frames-per-second counter in a corner of the window, above the
    // GPU child; frameShown() counts the frames.
    void showFramesPerSecond();
    void frameShown();

    // Destroys what we made on the display (not the display itself). The view
    // must be gone first: its GPU surface lives on the child window.
    void detach();

    // Moves the GPU child (made unmapped under the root window) into the
    // window and shows it unless hidden; call once the view exists.
    void adoptGpuSubview();

    // HostWindow
    unsigned eglPlatform() const override { return kEglPlatformX11; }
    void* nativeDisplay() override { return display_; }
    gpu::Surface addGpuSubview(const gpu::Device& device) override;
    void setGpuSubviewHidden(bool hidden) override;

  private:
    void handle(const XEvent& event);
    void applySize(int width, int height);

    Display* display_;
    Window window_ = 0;
    bool ownWindow_ = false;
    bool preview_ = false;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    int screen_ = 0;
    int width_ = 0, height_ = 0;
    Window gpuWindow_ = 0;
    Colormap gpuColormap_ = 0;
    bool gpuAdopted_ = false;
    bool gpuHidden_ = false;
    Atom wmProtocols_ = 0, wmDeleteWindow_ = 0;
    cairo_surface_t* surface_ = nullptr;
    ScreenSaverView* view_ = nullptr;
    std::unique_ptr<X11FpsOverlay> fps_;

    bool closeRequested_ = false;
    bool destroyed_ = false;
    bool viewable_ = true;
    bool checkViewable_ = false; // mapped: viewable unless an ancestor is not
    bool gpuObscured_ = false;
    bool gpuDestroyed_ = false; // its DestroyNotify came
    bool gpuLost_ = false;      // ... and our window is still there
    int pendingWidth_ = 0, pendingHeight_ = 0;
    bool damaged_ = false;
    int damageX0_ = 0, damageY0_ = 0, damageX1_ = 0, damageY1_ = 0;
};

} // namespace orvane
