#include "platform/x11/X11Host.h"

#include "base/Report.h"
#include "platform/x11/X11Errors.h"
#include "platform/x11/X11FpsOverlay.h"
#include "saver/ClearColor.h"
#include "saver/ViewPainting.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace orvane {

namespace {

// The GPU child's background: the swarm's clear colour, so that the area a
// resize uncovers never flashes another colour before the next frame.
unsigned long clearColourPixel(const XVisualInfo& info) {
    if (info.c_class != TrueColor && info.c_class != DirectColor) {
        return 0;
    }
    const auto channel = [](unsigned long mask, unsigned value) {
        if (mask == 0) {
            return 0ul;
        }
        const int shift = std::countr_zero(mask);
        const unsigned long top = mask >> shift;
        return ((top * value + 127) / 255) << shift;
    };
    return channel(info.red_mask, kClearColorBytes.red) |
           channel(info.green_mask, kClearColorBytes.green) |
           channel(info.blue_mask, kClearColorBytes.blue);
}

std::string hexId(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

} // namespace

X11Host::X11Host(Display* display) : display_(display) {}

X11Host::~X11Host() {
    detach();
}

bool X11Host::attach(const Options& options, std::string& error) {
    screen_ = DefaultScreen(display_);
    XWindowAttributes attributes{};
    const long foreignEvents = StructureNotifyMask | ExposureMask;

    switch (options.mode) {
    case Options::Mode::WindowId:
        // The host's window: selecting first and asking second leaves no gap
        // in which it could vanish unnoticed.
        window_ = options.windowId;
        preview_ = !options.windowIdFromEnvironment;
        watchX11Window(window_);
        XSelectInput(display_, window_, foreignEvents);
        if (XGetWindowAttributes(display_, window_, &attributes) == 0) {
            error = "there is no window " + hexId(window_) + " on display " +
                    printable(DisplayString(display_));
            // A variable outlives the host that set it (a shell started from
            // a saver, a session restored): the user may not know it is set.
            if (options.windowIdFromEnvironment) {
                error += " (XSCREENSAVER_WINDOW names it, left over from a screen-saver host): "
                         "unset XSCREENSAVER_WINDOW";
            }
            window_ = 0;
            return false;
        }
        // Our GPU child would be refused (BadMatch) and, left under the
        // root window, would draw over other clients.
        if (attributes.c_class == InputOnly) {
            error =
                "window " + hexId(window_) + " is an InputOnly window, which cannot be drawn into";
            if (options.windowIdFromEnvironment) {
                error += " (XSCREENSAVER_WINDOW names it)";
            }
            window_ = 0;
            return false;
        }
        break;
    case Options::Mode::Root:
        window_ = RootWindow(display_, screen_);
        XSelectInput(display_, window_, foreignEvents);
        XGetWindowAttributes(display_, window_, &attributes);
        break;
    default: {
        ownWindow_ = true;
        XSetWindowAttributes set{};
        set.background_pixel = BlackPixel(display_, screen_);
        set.event_mask = StructureNotifyMask | ExposureMask | KeyPressMask;
        window_ = XCreateWindow(display_, RootWindow(display_, screen_), 0, 0,
                                static_cast<unsigned>(options.width),
                                static_cast<unsigned>(options.height), 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &set);
        watchX11Window(window_);
        XStoreName(display_, window_, "Orvane");
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        const Atom netWmName = XInternAtom(display_, "_NET_WM_NAME", False);
        static const char title[] = "Orvane";
        XChangeProperty(display_, window_, netWmName, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title), sizeof title - 1);
        char resName[] = "orvane";
        char resClass[] = "Orvane";
        XClassHint classHint{resName, resClass};
        XSetClassHint(display_, window_, &classHint);
        // The window manager (and xkill, wmctrl, a task manager) finds the
        // process behind the window from its id and machine; the id alone
        // means nothing for a client on another host.
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
            XChangeProperty(display_, window_, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(host),
                            static_cast<int>(std::strlen(host)));
            const long pid = static_cast<long>(getpid());
            XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False),
                            XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        wmProtocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        wmDeleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &wmDeleteWindow_, 1);
        XMapWindow(display_, window_);
        XGetWindowAttributes(display_, window_, &attributes);
        break;
    }
    }

    // A host's window may not be on screen yet: nothing is drawn until it is.
    viewable_ = attributes.map_state == IsViewable;
    screen_ = XScreenNumberOfScreen(attributes.screen);
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    width_ = attributes.width;
    height_ = attributes.height;
    surface_ = cairo_xlib_surface_create(display_, window_, visual_, std::max(width_, 1),
                                         std::max(height_, 1));
    return true;
}

gpu::Surface X11Host::addGpuSubview(const gpu::Device& device) {
    if (gpuWindow_ != 0) {
        return gpu::NativeWindow{&gpuWindow_};
    }
    XVisualInfo wanted{};
    wanted.visualid = device.nativeVisualId();
    wanted.screen = screen_;
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display_, VisualIDMask | VisualScreenMask, &wanted, &count);
    if (info == nullptr || count == 0) {
        if (info != nullptr) {
            XFree(info);
        }
        return gpu::Offscreen{};
    }
    // The child starts out unmapped under the root window, where nobody else
    // can destroy it, and moves into our window only once the GPU view has
    // made its surface on it (adoptGpuSubview). Mesa's EGL (22.3, llvmpipe
    // through DRI swrast) crashes in eglCreatePlatformWindowSurface when the
    // X window is gone by then, and a host may destroy its window, and with
    // it every child, at any moment.
    const Window root = RootWindow(display_, screen_);
    // Its own colormap: the parent's visual may differ from the one the GPU
    // needs, and a window with another visual than its parent's needs a
    // colormap and a border pixel of its own.
    gpuColormap_ = XCreateColormap(display_, root, info->visual, AllocNone);
    XSetWindowAttributes set{};
    set.colormap = gpuColormap_;
    set.border_pixel = 0;
    set.background_pixel = clearColourPixel(*info);
    set.override_redirect = True;
    // Its visibility is what people can see of the frames: the child covers
    // our window, and the server works it out with everything stacked above.
    // Its structure events say when a host destroys it under us.
    set.event_mask = VisibilityChangeMask | StructureNotifyMask;
    gpuWindow_ = XCreateWindow(
        display_, root, 0, 0, static_cast<unsigned>(std::max(width_, 1)),
        static_cast<unsigned>(std::max(height_, 1)), 0, info->depth, InputOutput, info->visual,
        CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect | CWEventMask, &set);
    XFree(info);
    watchX11Window(gpuWindow_);
    return gpu::NativeWindow{&gpuWindow_};
}

void X11Host::adoptGpuSubview() {
    if (gpuWindow_ == 0 || gpuAdopted_) {
        return;
    }
    gpuAdopted_ = true;
    // Fails with BadWindow on our window when the host has destroyed it
    // meanwhile: the run then ends as for any lost window.
    XReparentWindow(display_, gpuWindow_, window_, 0, 0);
    if (!gpuHidden_) {
        XMapWindow(display_, gpuWindow_);
    }
}

void X11Host::setGpuSubviewHidden(bool hidden) {
    gpuHidden_ = hidden;
    if (gpuWindow_ == 0 || !gpuAdopted_) {
        return;
    }
    if (hidden) {
        XUnmapWindow(display_, gpuWindow_);
    } else {
        XMapWindow(display_, gpuWindow_);
    }
}

void X11Host::showFramesPerSecond() {
    if (fps_ || window_ == 0) {
        return;
    }
    fps_ = std::make_unique<X11FpsOverlay>(display_, window_, visual_, depth_, width_, height_);
    watchX11Window(fps_->window());
}

void X11Host::frameShown() {
    if (fps_) {
        fps_->frameShown();
    }
}

bool X11Host::windowGone() const {
    return destroyed_ || x11WindowGone();
}

void X11Host::processEvents() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
    }
    if (!windowGone() && (checkViewable_ || gpuDestroyed_)) {
        // A round trip: when our window has gone too, its BadWindow ends the
        // run as a lost window (X11Errors.h) instead of a lost child.
        XWindowAttributes attributes{};
        const bool exists = XGetWindowAttributes(display_, window_, &attributes) != 0;
        if (exists && checkViewable_) {
            viewable_ = attributes.map_state == IsViewable;
        }
        checkViewable_ = false;
        if (exists && gpuDestroyed_ && !gpuLost_) {
            gpuLost_ = true;
            // What the child's loss takes with it (cairo's pictures on the
            // frame-rate window, destroyed with it) is no news.
            noteX11WindowGone();
        }
    }
    if (windowGone()) {
        return;
    }
    if (pendingWidth_ > 0 && pendingHeight_ > 0 &&
        (pendingWidth_ != width_ || pendingHeight_ != height_)) {
        applySize(pendingWidth_, pendingHeight_);
    }
    pendingWidth_ = pendingHeight_ = 0;
    if (damaged_) {
        damaged_ = false;
        paint({static_cast<double>(damageX0_), static_cast<double>(damageY0_),
               static_cast<double>(damageX1_ - damageX0_),
               static_cast<double>(damageY1_ - damageY0_)});
    }
}

void X11Host::handle(const XEvent& event) {
    switch (event.type) {
    case ConfigureNotify:
        if (event.xconfigure.window == window_) {
            pendingWidth_ = event.xconfigure.width;
            pendingHeight_ = event.xconfigure.height;
        }
        break;
    case Expose:
        if (event.xexpose.window == window_) {
            const XExposeEvent& e = event.xexpose;
            if (!damaged_) {
                damageX0_ = e.x;
                damageY0_ = e.y;
                damageX1_ = e.x + e.width;
                damageY1_ = e.y + e.height;
                damaged_ = true;
            } else {
                damageX0_ = std::min(damageX0_, e.x);
                damageY0_ = std::min(damageY0_, e.y);
                damageX1_ = std::max(damageX1_, e.x + e.width);
                damageY1_ = std::max(damageY1_, e.y + e.height);
            }
        } else if (fps_ && event.xexpose.window == fps_->window() && event.xexpose.count == 0) {
            fps_->paint();
        }
        break;
    case MapNotify:
    case UnmapNotify:
        // The child's visibility says nothing while it cannot be viewed, and
        // comes again (as a VisibilityNotify) once it can. A window that is
        // mapped is viewable only if all its ancestors are: asked once the
        // events are read.
        if (event.xany.window == window_) {
            viewable_ = false;
            checkViewable_ = event.type == MapNotify;
        }
        break;
    case VisibilityNotify:
        // Any visibility at all means the child, and so our window, can be
        // viewed: it comes when an ancestor that hid them is mapped again.
        if (event.xvisibility.window == gpuWindow_) {
            viewable_ = true;
            gpuObscured_ = event.xvisibility.state == VisibilityFullyObscured;
        }
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == window_) {
            destroyed_ = true;
            noteX11WindowGone();
        } else if (gpuWindow_ != 0 && event.xdestroywindow.window == gpuWindow_) {
            gpuDestroyed_ = true;
        }
        break;
    case KeyPress:
        if (ownWindow_) {
            XKeyEvent key = event.xkey;
            const KeySym symbol = XLookupKeysym(&key, 0);
            if (symbol == XK_q || symbol == XK_Q || symbol == XK_Escape) {
                closeRequested_ = true;
            }
        }
        break;
    case ClientMessage:
        if (ownWindow_ && event.xclient.message_type == wmProtocols_ &&
            event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow_) {
            closeRequested_ = true;
        }
        break;
    default:
        break;
    }
}

void X11Host::applySize(int width, int height) {
    width_ = width;
    height_ = height;
    if (gpuWindow_ != 0) {
        XResizeWindow(display_, gpuWindow_, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    }
    cairo_xlib_surface_set_size(surface_, width, height);
    if (fps_) {
        fps_->parentResized(width, height);
    }
    if (view_ != nullptr) {
        view_->setFrameSize(width, height);
    }
    // The view lays its own drawing out in its bounds, so all of it changes.
    damaged_ = false;
    paint(frame());
}

void X11Host::paint(Rect rect) {
    if (view_ == nullptr || surface_ == nullptr || rect.width <= 0.0 || rect.height <= 0.0) {
        return;
    }
    paintView(*view_, surface_, rect);
}

void X11Host::detach() {
    if (window_ == 0) {
        return;
    }
    const bool gone = windowGone();
    if (fps_) {
        const Window fpsWindow = fps_->window();
        fps_.reset();
        if (!gone && !ownWindow_) {
            XDestroyWindow(display_, fpsWindow);
        }
    }
    if (surface_ != nullptr) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
    }
    if (gpuWindow_ != 0 && !gpuAdopted_) {
        // Still under the root window, whatever became of ours.
        XDestroyWindow(display_, gpuWindow_);
    } else if (!gone) {
        if (ownWindow_) {
            XDestroyWindow(display_, window_); // and its children
        } else if (gpuWindow_ != 0) {
            XDestroyWindow(display_, gpuWindow_);
        }
    }
    if (gpuColormap_ != 0) {
        XFreeColormap(display_, gpuColormap_);
    }
    gpuWindow_ = 0;
    gpuColormap_ = 0;
    gpuAdopted_ = false;
    window_ = 0;
    view_ = nullptr;
}

} // namespace orvane
