// Making and releasing the EGL display connection and the OpenGL context.
#include "render/gpu/GlContext.h"

#include "render/gpu/CompilerCode.h"
#include "render/gpu/DriverAdvice.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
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
    if (it == displayUsers().end()) {
        return;
    }
    if (--it->second == 0) {
        displayUsers().erase(it);
        eglTerminate(display);
    }
}

// Whether the current context offers the OpenGL extension `name`.
bool hasGlExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* offered = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (offered != nullptr && std::strcmp(offered, name) == 0) {
            return true;
        }
    }
    return false;
}

bool hasExtension(const char* list, const char* name) {
    if (list == nullptr) {
        return false;
    }
    const std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) {
            return true;
        }
    }
    return false;
}

EGLint configAttribute(EGLDisplay display, EGLConfig config, EGLint name) {
    EGLint value = 0;
    eglGetConfigAttrib(display, config, name, &value);
    return value;
}

struct ConfigChoice {
    EGLConfig config = nullptr;
    unsigned long visualId = 0;
    int depthBits = 0;
};

// The config for window surfaces among `configs`, or none:
// - never a multisampled one: a view that wants samples makes its own targets;
// - where the window system's configs have native visuals (windows are made
//   with the config's visual), one with a visual;
// - exactly 8 bits of red, green and blue (and 0 or 8 of alpha) where there
//   is one. Mesa lists its 10-bit configs first among those with "at least
//   8" bits, and a compositor without a GPU then spends about half a core
//   converting every frame;
// - opaque where there is one: alpha picks a 32-bit visual, which a
//   compositor would blend with what lies beneath;
// - with `depth`, the deepest depth buffer of 24 bits or more (a shallower
//   one would lose precision against the view's own 32-bit float target);
//   otherwise, or when there is none, the least depth and stencil memory.
// Among equals the first in EGL's order.
ConfigChoice chooseWindowConfig(EGLDisplay display, const std::vector<EGLConfig>& configs,
                                bool depth) {
    const bool visuals = std::any_of(configs.begin(), configs.end(), [&](EGLConfig c) {
        return configAttribute(display, c, EGL_NATIVE_VISUAL_ID) != 0;
    });
    ConfigChoice chosen;
    std::array<int, 4> chosenRank{};
    for (EGLConfig c : configs) {
        const EGLint visual = configAttribute(display, c, EGL_NATIVE_VISUAL_ID);
        if (configAttribute(display, c, EGL_SAMPLE_BUFFERS) != 0 || (visuals && visual == 0)) {
            continue;
        }
        const EGLint alpha = configAttribute(display, c, EGL_ALPHA_SIZE);
        const bool eightBits = configAttribute(display, c, EGL_RED_SIZE) == 8 &&
                               configAttribute(display, c, EGL_GREEN_SIZE) == 8 &&
                               configAttribute(display, c, EGL_BLUE_SIZE) == 8 &&
                               (alpha == 0 || alpha == 8);
        const EGLint depthBits = configAttribute(display, c, EGL_DEPTH_SIZE);
        const EGLint stencilBits = configAttribute(display, c, EGL_STENCIL_SIZE);
        const std::array<int, 4> rank{eightBits ? 1 : 0, alpha == 0 ? 1 : 0,
                                      depth && depthBits >= 24 ? depthBits : 0,
                                      -(depthBits + stencilBits)};
        if (chosen.config == nullptr || rank > chosenRank) {
            chosen = {c, static_cast<unsigned long>(visual), depthBits};
            chosenRank = rank;
        }
    }
    return chosen;
}

ConfigChoice chooseConfig(EGLDisplay display, bool window, bool depth) {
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
    if (eglChooseConfig(display, attributes, nullptr, 0, &count) != EGL_TRUE || count <= 0) {
        return {};
    }
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    if (eglChooseConfig(display, attributes, configs.data(), count, &count) != EGL_TRUE ||
        count <= 0) {
        return {};
    }
    configs.resize(static_cast<std::size_t>(count));
    // Headless views draw only into targets of their own.
    if (!window) {
        return {configs.front(), 0, 0};
    }
    return chooseWindowConfig(display, configs, depth);
}

std::nullptr_t refuse(std::string& whyNot, const std::string& reason) {
    whyNot = reason;
    return nullptr;
}

const char* eglErrorName(EGLint error) {
    switch (error) {
    case EGL_NOT_INITIALIZED:
        return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS:
        return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC:
        return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE:
        return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG:
        return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT:
        return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY:
        return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH:
        return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER:
        return "EGL_BAD_PARAMETER";
    default:
        return "an EGL error";
    }
}

// The renderer and version of the current context.
OfferedOpenGl currentOpenGl() {
    const auto text = [](GLenum name) {
        const auto* value = reinterpret_cast<const char*>(glGetString(name));
        return std::string(value != nullptr ? value : "");
    };
    return {text(GL_RENDERER), text(GL_VERSION)};
}

// The best OpenGL context the driver makes when it refuses a 4.3 core one:
// a core context asked for 3.2 (drivers give their highest core version),
// else one with no version asked for. Empty when it makes none at all.
OfferedOpenGl offeredOpenGl(EGLDisplay display, EGLConfig config) {
    const EGLint core[] = {
        EGL_CONTEXT_MAJOR_VERSION,
        3,
        EGL_CONTEXT_MINOR_VERSION,
        2,
        EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_NONE,
    };
    const EGLint anyVersion[] = {EGL_NONE};
    OfferedOpenGl offered;
    for (const EGLint* attributes : {core, anyVersion}) {
        const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT) {
            continue;
        }
        if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
            offered = currentOpenGl();
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(display, context);
        if (!offered.version.empty()) {
            break;
        }
    }
    return offered;
}

// Why a driver without OpenGL 4.3 is no use, in its own words, with the
// remedy that fits the environment it was chosen in.
std::string noCoreContext(const OfferedOpenGl& offered) {
    return olderOpenGlReason(offered, [](const char* name) { return std::getenv(name); });
}

} // namespace

std::shared_ptr<GlContext> GlContext::create(EGLenum platform, void* nativeDisplay,
                                             bool windowDepthBuffer, std::string& whyNot) {
    const bool windows = platform != 0 && nativeDisplay != nullptr;
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (clientExtensions == nullptr) {
        return refuse(whyNot,
                      std::string("EGL is not installed or has no driver: ") + kInstallDrivers);
    }
    // Headless runs need Mesa's surfaceless platform. (A window system's
    // platform that this EGL does not know gives no display below.)
    if (!windows && !hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        return refuse(whyNot,
                      std::string("No EGL driver draws without a display: ") + kInstallDrivers);
    }
    const EGLDisplay display = windows ? eglGetPlatformDisplay(platform, nativeDisplay, nullptr)
                                       : eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                                               EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        return refuse(whyNot, std::string("No EGL driver draws on this kind of display (") +
                                  eglErrorName(eglGetError()) + "): " + kInstallDrivers);
    }
    if (!acquireDisplay(display)) {
        // Mesa refuses a display whose visuals have fewer than 8 bits a
        // colour (an 8-bit X screen) here, before any config.
        return refuse(whyNot, std::string("EGL cannot open the display (") +
                                  eglErrorName(eglGetError()) +
                                  "): " + (windows ? "run it at a depth of 24 bits, or " : "") +
                                  kInstallDrivers);
    }

    // From here the destructor releases whatever has been made.
    std::shared_ptr<GlContext> ctx(new GlContext());
    ctx->display_ = display;
    ctx->hasWindows_ = windows;

    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        return refuse(whyNot, std::string("EGL has no desktop OpenGL: ") + kInstallDrivers);
    }
    const ConfigChoice config = chooseConfig(display, windows, windowDepthBuffer);
    if (config.config == nullptr) {
        return refuse(whyNot,
                      windows
                          ? "EGL has no OpenGL config with 8 bits of red, green and blue for this "
                            "display's windows: run it at a depth of 24 bits, or " +
                                std::string(kInstallDrivers)
                          : "EGL has no OpenGL config with 8 bits of red, green and blue: " +
                                std::string(kInstallDrivers));
    }
    ctx->config_ = config.config;
    ctx->visualId_ = config.visualId;
    ctx->windowDepthBits_ = config.depthBits;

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
    if (ctx->context_ == EGL_NO_CONTEXT) {
        return refuse(whyNot, noCoreContext(offeredOpenGl(display, ctx->config_)));
    }

    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx->context_) != EGL_TRUE) {
        // No EGL_KHR_surfaceless_context: a tiny pbuffer takes the place of
        // "no surface".
        const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        ctx->idleSurface_ = eglCreatePbufferSurface(display, ctx->config_, pbufferAttributes);
        if (ctx->idleSurface_ == EGL_NO_SURFACE ||
            eglMakeCurrent(display, ctx->idleSurface_, ctx->idleSurface_, ctx->context_) !=
                EGL_TRUE) {
            return refuse(whyNot, std::string("EGL cannot make the OpenGL context current (") +
                                      eglErrorName(eglGetError()) + "): " + kInstallDrivers);
        }
    }

    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < 4 || (major == 4 && minor < 3)) {
        return refuse(whyNot, noCoreContext(currentOpenGl()));
    }
    ctx->clearsTextures_ = major > 4 || minor >= 4 || hasGlExtension("GL_ARB_clear_texture");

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
        if (vertexArray_ != 0 && makeCurrent()) {
            glDeleteVertexArrays(1, &vertexArray_);
        }
        if (eglGetCurrentContext() == context_) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(display_, context_);
    }
    if (idleSurface_ != EGL_NO_SURFACE) {
        eglDestroySurface(display_, idleSurface_);
    }
    if (display_ != EGL_NO_DISPLAY) {
        releaseDisplay(display_);
    }
}

bool GlContext::makeCurrent(EGLSurface surface) const {
    if (surface == EGL_NO_SURFACE) {
        surface = idleSurface_;
    }
    if (eglGetCurrentContext() == context_ && eglGetCurrentSurface(EGL_DRAW) == surface) {
        return true;
    }
    return eglMakeCurrent(display_, surface, surface, context_) == EGL_TRUE;
}

void GlContext::release() const {
    if (eglGetCurrentContext() == context_) {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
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
