#include "platform/wayland/WaylandSaverSurface.h"

#include "platform/wayland/IgnoreEvent.h"
#include "platform/wayland/WaylandFpsOverlay.h"
#include "saver/ViewPainting.h"

#include <wayland-egl.h>

#include <algorithm>
#include <cstdint>

namespace orvane {

namespace {
WaylandSaverSurface* self(void* data) {
    return static_cast<WaylandSaverSurface*>(data);
}
} // namespace

const xdg_surface_listener WaylandSaverSurface::xdgSurfaceListener = {
    .configure = onXdgSurfaceConfigure,
};

const xdg_toplevel_listener WaylandSaverSurface::toplevelListener = {
    .configure = onToplevelConfigure,
    .close = onToplevelClose,
    .configure_bounds = ignoreEvent,
    .wm_capabilities = ignoreEvent,
};

const zwlr_layer_surface_v1_listener WaylandSaverSurface::layerSurfaceListener = {
    .configure = onLayerSurfaceConfigure,
    .closed = onLayerSurfaceClosed,
};

const wl_callback_listener WaylandSaverSurface::frameListener = {
    .done = onFrameDone,
};

void WaylandSaverSurface::onXdgSurfaceConfigure(void* data, xdg_surface* surface,
                                                std::uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    self(data)->configurePending_ = true;
}

void WaylandSaverSurface::onToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width,
                                              std::int32_t height, wl_array*) {
    self(data)->configured(width, height);
}

void WaylandSaverSurface::onToplevelClose(void* data, xdg_toplevel*) {
    self(data)->closed_ = true;
}

void WaylandSaverSurface::onLayerSurfaceConfigure(void* data, zwlr_layer_surface_v1* surface,
                                                  std::uint32_t serial, std::uint32_t width,
                                                  std::uint32_t height) {
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    self(data)->configured(static_cast<int>(width), static_cast<int>(height));
    self(data)->configurePending_ = true;
}

void WaylandSaverSurface::onLayerSurfaceClosed(void* data, zwlr_layer_surface_v1*) {
    self(data)->closed_ = true;
}

void WaylandSaverSurface::onFrameDone(void* data, wl_callback* callback, std::uint32_t) {
    wl_callback_destroy(callback);
    self(data)->frameCallback_ = nullptr;
}

WaylandSaverSurface::WaylandSaverSurface(WaylandDisplay& display, Role role,
                                         const WaylandOutput* output, int defaultWidth,
                                         int defaultHeight, bool showFps,
                                         SaverEnvironment environment)
    : display_(display), output_(output), defaultWidth_(defaultWidth),
      defaultHeight_(defaultHeight), showFps_(showFps), environment_(std::move(environment)),
      surface_(wl_compositor_create_surface(display.compositor())),
      surfaceScale_(display, surface_) {
    if (role == Role::Window) {
        xdgSurface_ = xdg_wm_base_get_xdg_surface(display.wmBase(), surface_);
        xdg_surface_add_listener(xdgSurface_, &xdgSurfaceListener, this);
        toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
        xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
        xdg_toplevel_set_title(toplevel_, "Orvane");
        xdg_toplevel_set_app_id(toplevel_, "orvane");
    } else {
        const bool overlay = role == Role::Overlay;
        // The wallpaper goes on the bottom layer, not the background one:
        // a session's own wallpaper client (swaybg, which sway starts for
        // the `output * bg` of its default configuration) draws an opaque
        // image there, and a compositor stacks the surfaces of a layer in an
        // order no client chooses, so on the background layer the swarm was
        // drawn under that image. The bottom layer is still below every
        // ordinary window.
        layerSurface_ = zwlr_layer_shell_v1_get_layer_surface(
            display.layerShell(), surface_, output != nullptr ? output->output : nullptr,
            overlay ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM,
            "orvane");
        zwlr_layer_surface_v1_add_listener(layerSurface_, &layerSurfaceListener, this);
        zwlr_layer_surface_v1_set_anchor(layerSurface_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                            ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                            ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                            ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // The saver covers the whole output, whatever panels reserve. The
        // wallpaper keeps out of the space they reserve: panels share the
        // bottom layer with it (swaybar docks there), and one started after
        // it (a bar restarted by a reload) would otherwise lie beneath it.
        zwlr_layer_surface_v1_set_exclusive_zone(layerSurface_, overlay ? -1 : 0);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            layerSurface_, overlay ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                                   : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        if (!overlay) {
            // A wallpaper takes no input at all: clicks go to the desktop.
            wl_region* none = wl_compositor_create_region(display.compositor());
            wl_surface_set_input_region(surface_, none);
            wl_region_destroy(none);
        }
        scale_ = output != nullptr ? output->scale : 1;
    }
    // The first commit, without a buffer, asks for the first configure.
    wl_surface_commit(surface_);
}

WaylandSaverSurface::~WaylandSaverSurface() {
    if (frameCallback_ != nullptr) {
        wl_callback_destroy(frameCallback_);
    }
    fps_.reset();
    if (view_) {
        view_->stopAnimation();
    }
    // The view's EGL surface lives on the wl_egl_window.
    view_.reset();
    if (eglWindow_ != nullptr) {
        wl_egl_window_destroy(eglWindow_);
    }
    failureImage_.reset();
    if (layerSurface_ != nullptr) {
        zwlr_layer_surface_v1_destroy(layerSurface_);
    }
    if (toplevel_ != nullptr) {
        xdg_toplevel_destroy(toplevel_);
    }
    if (xdgSurface_ != nullptr) {
        xdg_surface_destroy(xdgSurface_);
    }
    wl_surface_destroy(surface_);
}

void WaylandSaverSurface::configured(int width, int height) {
    // 0 leaves the size to us: the one we have, or the default at first.
    pendingWidth_ = width > 0 ? width : (width_ > 0 ? width_ : defaultWidth_);
    pendingHeight_ = height > 0 ? height : (height_ > 0 ? height_ : defaultHeight_);
}

template <typename Draw> FrameResult WaylandSaverSurface::drawAskingForFrame(Draw draw) {
    // Asked for before the frame's commit, which eglSwapBuffers makes.
    frameCallback_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frameCallback_, &frameListener, this);
    const FrameResult frame = draw();
    if (!frame.drawn || !view_->metalView()->present()) {
        // Nothing was committed, so the callback would never come and the
        // surface would wait for it for good.
        wl_callback_destroy(frameCallback_);
        frameCallback_ = nullptr;
        return frame;
    }
    // The frame has taken the failure text's place.
    failureImage_.reset();
    failureShown_.clear();
    return frame;
}

void WaylandSaverSurface::update() {
    if (closed_) {
        return;
    }
    // A new scale needs no configure: the outputs' scales change by themselves.
    const int scale = surfaceScale_.scale(output_);
    if ((configurePending_ || scale != scale_) && pendingWidth_ > 0 && pendingHeight_ > 0) {
        applyConfigure(scale);
    }
    if (view_) {
        showView();
    }
}

void WaylandSaverSurface::applyConfigure(int scale) {
    configurePending_ = false;
    const bool resized = pendingWidth_ != width_ || pendingHeight_ != height_ || scale != scale_;
    width_ = pendingWidth_;
    height_ = pendingHeight_;
    scale_ = scale;
    // Scale changes the buffer's size only: the same scene, more pixels.
    wl_surface_set_buffer_scale(surface_, scale_);

    if (!view_) {
        const Rect frame{0.0, 0.0, static_cast<double>(pixelWidth()),
                         static_cast<double>(pixelHeight())};
        view_ = std::make_unique<OrvaneScreenSaverView>(frame, false, this, environment_);
        // Started whatever it shows, as on every host: a view whose size
        // cannot be drawn starts moving once a later size fits.
        drawAskingForFrame([this] { return view_->startAnimation(); });
        return;
    }
    if (!resized) {
        return;
    }
    if (eglWindow_ != nullptr) {
        wl_egl_window_resize(eglWindow_, pixelWidth(), pixelHeight(), 0, 0);
    }
    view_->setFrameSize(pixelWidth(), pixelHeight());
    if (fps_) {
        fps_->parentResized(height_);
    }
}

void WaylandSaverSurface::showView() {
    const std::optional<std::string>& failure = view_->errorMessage();
    failures_.follow(failure);
    if (!failure) {
        if (showFps_ && !fps_) {
            fps_ = std::make_unique<WaylandFpsOverlay>(display_, surface_, height_);
        }
        return;
    }
    const bool shown = failureImage_ && failureImage_->width() == pixelWidth() &&
                       failureImage_->height() == pixelHeight() && failureShown_ == *failure;
    if (!shown) {
        failureShown_ = *failure;
        paintFailure();
    }
}

bool WaylandSaverSurface::readyToDraw() const {
    return view_ && !view_->errorMessage() && frameCallback_ == nullptr && !closed_;
}

void WaylandSaverSurface::drawFrame() {
    const FrameResult frame = drawAskingForFrame([this] { return view_->animateOneFrame(); });
    if (fps_) {
        fps_->frameShown();
    }
    // The frame may have found that the targets cannot have the size.
    if (frame.showsMessage) {
        showView();
    }
}

void WaylandSaverSurface::unmap() {
    closed_ = true;
    wl_surface_attach(surface_, nullptr, 0, 0);
    wl_surface_commit(surface_);
}

gpu::Surface WaylandSaverSurface::addGpuSubview(const gpu::Device&) {
    if (eglWindow_ == nullptr) {
        eglWindow_ = wl_egl_window_create(surface_, pixelWidth(), pixelHeight());
    }
    if (eglWindow_ == nullptr) {
        return gpu::Offscreen{};
    }
    return gpu::NativeWindow{eglWindow_};
}

void WaylandSaverSurface::paintFailure() {
    // Kept even when it cannot be made, so that it is not tried again until
    // the size or the message changes.
    failureImage_ = std::make_unique<ShmImage>(display_.shm(), pixelWidth(), pixelHeight());
    if (!failureImage_->ok()) {
        return;
    }
    paintView(*view_, failureImage_->surface(), view_->bounds());
    failureImage_->attachTo(surface_);
    wl_surface_commit(surface_);
}

} // namespace orvane
