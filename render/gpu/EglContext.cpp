// Making and releasing the EGL display connection and the OpenGL context.
#include "render/gpu/GlContext.h"

#include "render/gpu/CompilerCode.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace orvane::gpu::detail {

namespace {

// eglGetPlatformDisplay hands out the same EGLDisplay for the same native
// display, and eglTerminate would pull it from under every other device on
// it, so connections are counted and terminated with the last user.
std::map<EGLDisplay, int>& displayUsers() {
    static std::map<EGLDisplay, int> users;
    return users;
}

bool acquireDisplay(EGLDisplay display) {
    int& users = displayUsers()[display];
    if (users == 0) {
        EGLint major = 0, minor = 0;
        if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
            displayUsers().erase(display);
            return false;
        }
    }
    ++users;
    return true;
}

void releaseDisplay(EGLDisplay display) {
    auto it = displayUsers().find(display);
    if (it == displayUsers().end())
        return;
    if (--it->second == 0) {
        displayUsers().erase(it);
        eglTerminate(display);
    }
}

bool hasExtension(const char* list, const char* name) {
    if (list == nullptr)
        return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    }
    return false;
}

// On Wayland: a window config of exactly 8 bits of red, green and blue,
// opaque if there is one. Mesa lists its 10-bit configs first among those
// with "at least 8" bits, and a compositor without a GPU then spends about
// half a core converting every frame. Wayland has no visuals.
EGLConfig chooseWaylandConfig(EGLDisplay display, const std::vector<EGLConfig>& configs) {
    EGLConfig withAlpha = nullptr;
    for (EGLConfig c : configs) {
        EGLint red = 0, green = 0, blue = 0, alpha = 0;
        eglGetConfigAttrib(display, c, EGL_RED_SIZE, &red);
        eglGetConfigAttrib(display, c, EGL_GREEN_SIZE, &green);
        eglGetConfigAttrib(display, c, EGL_BLUE_SIZE, &blue);
        eglGetConfigAttrib(display, c, EGL_ALPHA_SIZE, &alpha);
        if (red != 8 || green != 8 || blue != 8)
            continue;
        if (alpha == 0)
            return c;
        if (withAlpha == nullptr && alpha == 8)
            withAlpha = c;
    }
    return withAlpha;
}

EGLConfig chooseConfig(EGLDisplay display, bool window, bool wayland, unsigned long& visualId) {
    const EGLint attributes[] = {
        EGL_RENDERABLE_TYPE,
        EGL_OPENGL_BIT,
        EGL_SURFACE_TYPE,
        window ? EGL_WINDOW_BIT : 0,
        EGL_RED_SIZE,
        8,
        EGL_GREEN_SIZE,
        8,
        EGL_BLUE_SIZE,
        8,
        EGL_NONE,
    };
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, nullptr, 0, &count) != EGL_TRUE || count <= 0)
        return nullptr;
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    if (eglChooseConfig(display, attributes, configs.data(), count, &count) != EGL_TRUE ||
        count <= 0)
        return nullptr;
    configs.resize(static_cast<std::size_t>(count));
    if (!window)
        return configs.front();
    if (wayland)
        return chooseWaylandConfig(display, configs);
    // A window config with an alpha channel picks a 32-bit visual, which a
    // compositor would blend with what lies beneath; take an opaque one.
    for (EGLConfig c : configs) {
        EGLint alpha = 0, visual = 0;
        eglGetConfigAttrib(display, c, EGL_ALPHA_SIZE, &alpha);
        eglGetConfigAttrib(display, c, EGL_NATIVE_VISUAL_ID, &visual);
        if (alpha == 0 && visual != 0) {
            visualId = static_cast<unsigned long>(visual);
            return c;
        }
    }
    for (EGLConfig c : configs) {
        EGLint visual = 0;
        eglGetConfigAttrib(display, c, EGL_NATIVE_VISUAL_ID, &visual);
        if (visual != 0) {
            visualId = static_cast<unsigned long>(visual);
            return c;
        }
    }
    return nullptr;
}

} // namespace

std::shared_ptr<GlContext> GlContext::create(void* nativeDisplay, NativePlatform platform) {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (nativeDisplay == nullptr)
        platform = NativePlatform::None;
    const bool x11 = platform == NativePlatform::X11;
    const bool wayland = platform == NativePlatform::Wayland;
    if (x11 ? !hasExtension(clientExtensions, "EGL_KHR_platform_x11") &&
                  !hasExtension(clientExtensions, "EGL_EXT_platform_x11")
        : wayland ? !hasExtension(clientExtensions, "EGL_KHR_platform_wayland") &&
                        !hasExtension(clientExtensions, "EGL_EXT_platform_wayland")
                  : !hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
        return nullptr;

    const EGLDisplay display =
        x11 ? eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, nativeDisplay, nullptr)
        : wayland
            ? eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, nativeDisplay, nullptr)
            : eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !acquireDisplay(display))
        return nullptr;

    // From here the destructor releases whatever has been made.
    std::shared_ptr<GlContext> ctx(new GlContext());
    ctx->display_ = display;
    ctx->platform_ = platform;

    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE)
        return nullptr;
    ctx->config_ = chooseConfig(display, x11 || wayland, wayland, ctx->visualId_);
    if (ctx->config_ == nullptr)
        return nullptr;

    const EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,
        4,
        EGL_CONTEXT_MINOR_VERSION,
        3,
        EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_NONE,
    };
    ctx->context_ = eglCreateContext(display, ctx->config_, EGL_NO_CONTEXT, contextAttributes);
    if (ctx->context_ == EGL_NO_CONTEXT)
        return nullptr;

    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx->context_) != EGL_TRUE) {
        // No EGL_KHR_surfaceless_context: a tiny pbuffer takes the place of
        // "no surface".
        const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        ctx->idleSurface_ = eglCreatePbufferSurface(display, ctx->config_, pbufferAttributes);
        if (ctx->idleSurface_ == EGL_NO_SURFACE ||
            eglMakeCurrent(display, ctx->idleSurface_, ctx->idleSurface_, ctx->context_) !=
                EGL_TRUE)
            return nullptr;
    }

    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < 4 || (major == 4 && minor < 3))
        return nullptr;

    // Vertex functions fetch their records from storage buffers, so one
    // empty vertex array serves every draw; it stays bound for good.
    glGenVertexArrays(1, &ctx->vertexArray_);
    glBindVertexArray(ctx->vertexArray_);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_MULTISAMPLE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    checkGl("context set-up");
    // The driver has started its compiler; nothing compiles until the
    // programs are built.
    releaseCompilerCode();
    return ctx;
}

GlContext::~GlContext() {
    if (context_ != EGL_NO_CONTEXT) {
        if (vertexArray_ != 0 && makeCurrent())
            glDeleteVertexArrays(1, &vertexArray_);
        if (eglGetCurrentContext() == context_)
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }
    if (idleSurface_ != EGL_NO_SURFACE)
        eglDestroySurface(display_, idleSurface_);
    if (display_ != EGL_NO_DISPLAY)
        releaseDisplay(display_);
}

bool GlContext::makeCurrent(EGLSurface surface) const {
    if (surface == EGL_NO_SURFACE)
        surface = idleSurface_;
    if (eglGetCurrentContext() == context_ && eglGetCurrentSurface(EGL_DRAW) == surface)
        return true;
    return eglMakeCurrent(display_, surface, surface, context_) == EGL_TRUE;
}

void GlContext::release() const {
    if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void checkGl([[maybe_unused]] const char* where) {
#ifndef NDEBUG
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        std::fprintf(stderr, "orvane gpu: GL error 0x%04x at %s\n", error, where);
        std::abort();
    }
#endif
}

} // namespace orvane::gpu::detail
