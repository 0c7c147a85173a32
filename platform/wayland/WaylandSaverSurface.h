// One surface the saver shows on Wayland, with its own view: a window of its
// own (xdg-toplevel "Orvane", app id orvane), or a layer-shell surface that
// covers one output, on the overlay layer (the saver, with the keyboard) or
// the background layer (the live wallpaper, without input).
//
// The GPU view draws through EGL on a wl_egl_window of the surface. When the
// view shows its failure text instead, that text is painted with cairo into
// shared memory and attached to the same surface; the GPU never presents
// then.
//
// Frames follow the compositor: drawFrame() asks for a frame callback before
// it draws, and readyToDraw() is false until that callback has come, so a
// surface that is not shown (an output switched off, a hidden window) is not
// drawn at all. The runner draws ready surfaces at most once per tick.
#pragma once

#include "platform/wayland/ShmImage.h"
#include "platform/wayland/WaylandDisplay.h"
#include "saver/OrvaneScreenSaverView.h"

#include <memory>
#include <string>

struct wl_egl_window;

namespace orvane {

class WaylandFpsOverlay;

class WaylandSaverSurface final : public HostWindow {
  public:
    enum class Role { Window, Overlay, Background };

    // `output` is the output a layer surface covers (null for a window);
    // `defaultWidth` and `defaultHeight` are the window's size when the
    // compositor leaves it to us.
    WaylandSaverSurface(WaylandDisplay& display, Role role, const WaylandOutput* output,
                        int defaultWidth, int defaultHeight, bool showFps,
                        SaverEnvironment environment);
    ~WaylandSaverSurface() override;
    WaylandSaverSurface(const WaylandSaverSurface&) = delete;
    WaylandSaverSurface& operator=(const WaylandSaverSurface&) = delete;

    const WaylandOutput* output() const { return output_; }

    // Acts on what the compositor said since the last call: makes the view
    // at the first configure and starts it (one frame at once), follows size
    // and scale. Call between dispatching events, never inside a handler.
    void update();
    // The view's failure text, once the view exists and has one.
    const std::string* failure() const;
    // The compositor closed the surface (a layer surface whose output went,
    // or a window the user closed).
    bool closed() const { return closed_; }

    // Takes the surface off the screen; nothing is drawn afterwards.
    void unmap();

    bool readyToDraw() const;
    // One animation tick of the view, asking for the next frame callback.
    void drawFrame();

    // HostWindow
    DisplayKind displayKind() const override { return DisplayKind::Wayland; }
    void* nativeDisplay() override { return display_.display(); }
    unsigned long addGpuSubview(unsigned long visualId) override;
    // The failure text is attached to the one surface in place of the GPU's
    // frames, so there is no separate child to hide.
    void setGpuSubviewHidden(bool) override {}

  private:
    static const wl_surface_listener surfaceListener;
    static const xdg_surface_listener xdgSurfaceListener;
    static const xdg_toplevel_listener toplevelListener;
    static const zwlr_layer_surface_v1_listener layerSurfaceListener;
    static const wl_callback_listener frameListener;

    void configured(int width, int height);
    void paintFailure();
    int pixelWidth() const { return width_ * scale_; }
    int pixelHeight() const { return height_ * scale_; }

    WaylandDisplay& display_;
    Role role_;
    const WaylandOutput* output_;
    int defaultWidth_, defaultHeight_;
    bool showFps_;
    SaverEnvironment environment_;

    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    zwlr_layer_surface_v1* layerSurface_ = nullptr;
    wl_egl_window* eglWindow_ = nullptr;
    wl_callback* frameCallback_ = nullptr;
    std::unique_ptr<OrvaneScreenSaverView> view_;
    std::unique_ptr<ShmImage> failureImage_;
    std::unique_ptr<WaylandFpsOverlay> fps_;

    int width_ = 0, height_ = 0; // surface units
    int scale_ = 1;
    int pendingWidth_ = 0, pendingHeight_ = 0;
    int enteredScale_ = 0; // a window's: the scale of the output it entered
    bool configurePending_ = false;
    bool closed_ = false;
};

} // namespace orvane
