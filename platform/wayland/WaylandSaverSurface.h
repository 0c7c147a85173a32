// One surface the saver shows on Wayland, with its own view: a window of its
// own (xdg-toplevel "Orvane", app id orvane), or a layer-shell surface that
// covers one output, on the overlay layer (the saver, with the keyboard) or
// the bottom layer (the live wallpaper, without input, beside the panels).
//
// The GPU view draws through EGL on a wl_egl_window of the surface. While the
// view shows its failure text instead (no device, or render targets that the
// surface's size cannot have), that text is painted with cairo into shared
// memory over the whole surface and attached to it, and the GPU presents
// nothing; once a later size fits, the GPU's frames replace it.
//
// Frames follow the compositor: a frame asks for a frame callback before it
// draws, and readyToDraw() is false until that callback has come, so a
// surface that is not shown (an output switched off, a hidden window) is not
// drawn at all. A frame that presents nothing (its draw failed) commits
// nothing, so its callback would never come: it is dropped. The runner
// draws ready surfaces at most once per tick.
#pragma once

#include "platform/common/FailureReport.h"
#include "platform/wayland/ShmImage.h"
#include "platform/wayland/SurfaceScale.h"
#include "platform/wayland/WaylandDisplay.h"
#include "saver/OrvaneScreenSaverView.h"

#include <memory>
#include <string>

struct wl_egl_window;

namespace orvane {

class WaylandFpsOverlay;

// The EGL platform of Wayland displays (EGL_PLATFORM_WAYLAND_KHR of the EGL
// registry): the GPU layer opens a wl_display with it, and takes a
// wl_egl_window as a native window.
inline constexpr unsigned kEglPlatformWayland = 0x31D8;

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
    // The surface's view, once the first configure has made it; null before.
    const OrvaneScreenSaverView* view() const { return view_.get(); }

    // Acts on what the compositor said since the last call: makes the view
    // at the first configure and starts it (one frame at once), follows size
    // and scale, and shows the view's failure (and says it, once) when it
    // has one. Call between dispatching events, never inside a handler.
    void update();
    // The compositor closed the surface (a layer surface whose output went,
    // or a window the user closed).
    bool closed() const { return closed_; }

    // Takes the surface off the screen; nothing is drawn afterwards.
    void unmap();

    bool readyToDraw() const;
    // The view's; call only when readyToDraw().
    double animationTimeInterval() const { return view_->animationTimeInterval(); }
    // One animation tick of the view, asking for the next frame callback.
    void drawFrame();

    // HostWindow
    unsigned eglPlatform() const override { return kEglPlatformWayland; }
    void* nativeDisplay() override { return display_.display(); }
    gpu::Surface addGpuSubview(const gpu::Device& device) override;
    // The failure text is attached to the one surface in place of the GPU's
    // frames, so there is no separate child to hide.
    void setGpuSubviewHidden(bool) override {}

  private:
    static const xdg_surface_listener xdgSurfaceListener;
    static const xdg_toplevel_listener toplevelListener;
    static const zwlr_layer_surface_v1_listener layerSurfaceListener;
    static const wl_callback_listener frameListener;

    static void onXdgSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial);
    static void onToplevelConfigure(void* data, xdg_toplevel* toplevel, std::int32_t width,
                                    std::int32_t height, wl_array* states);
    static void onToplevelClose(void* data, xdg_toplevel* toplevel);
    static void onLayerSurfaceConfigure(void* data, zwlr_layer_surface_v1* surface,
                                        std::uint32_t serial, std::uint32_t width,
                                        std::uint32_t height);
    static void onLayerSurfaceClosed(void* data, zwlr_layer_surface_v1* surface);
    static void onFrameDone(void* data, wl_callback* callback, std::uint32_t time);

    void configured(int width, int height);
    // Takes the size (and the buffer scale `scale`) the compositor asked for.
    void applyConfigure(int scale);
    // Runs `draw`, a frame of the view, and presents what it drew, with a
    // frame callback asked for that frame's commit; returns what it drew.
    template <typename Draw> FrameResult drawAskingForFrame(Draw draw);
    // Makes the surface show what the view has: its failure text (said once
    // on standard error) painted at the surface's size, or its frames.
    void showView();
    void paintFailure();
    int pixelWidth() const { return width_ * scale_; }
    int pixelHeight() const { return height_ * scale_; }

    WaylandDisplay& display_;
    const WaylandOutput* output_;
    int defaultWidth_, defaultHeight_;
    bool showFps_;
    SaverEnvironment environment_;

    wl_surface* surface_;
    SurfaceScale surfaceScale_;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    zwlr_layer_surface_v1* layerSurface_ = nullptr;
    wl_egl_window* eglWindow_ = nullptr;
    wl_callback* frameCallback_ = nullptr;
    std::unique_ptr<OrvaneScreenSaverView> view_;
    // The failure text on show, and the message it shows; both go once a
    // GPU frame has replaced it.
    std::unique_ptr<ShmImage> failureImage_;
    std::string failureShown_;
    FailureReport failures_;
    std::unique_ptr<WaylandFpsOverlay> fps_;

    int width_ = 0, height_ = 0; // surface units
    int scale_ = 1;
    int pendingWidth_ = 0, pendingHeight_ = 0;
    bool configurePending_ = false;
    bool closed_ = false;
};

} // namespace orvane
