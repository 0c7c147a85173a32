// Private to the GPU layer: the only header that includes EGL and OpenGL.
#pragma once

// EGL's platform header would otherwise pull in a window system's header and
// its macros; native handles travel here as plain pointers.
#define EGL_NO_PLATFORM_SPECIFIC_TYPES 1
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include "render/gpu/Gpu.h"

#include <memory>
#include <string>

namespace orvane::gpu::detail {

// One EGL display connection and OpenGL 4.3 core context. Every GL object of
// the layer holds a reference, so the context outlives them all and their
// destructors can make it current to delete what they own.
class GlContext {
  public:
    // Null when any step fails, with why in `whyNot` (a sentence that ends
    // with what to install or change); whatever was made is released.
    // A null display (or platform 0) makes a surfaceless (headless) context.
    // With windowDepthBuffer, window surfaces get a depth buffer of at least
    // 24 bits where the display offers one (see windowDepthBits).
    static std::shared_ptr<GlContext> create(EGLenum platform, void* nativeDisplay,
                                             bool windowDepthBuffer, std::string& whyNot);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Makes the context current with `surface` for drawing, or with no
    // surface (EGL_NO_SURFACE) for resource work. Cheap when already current.
    bool makeCurrent(EGLSurface surface = EGL_NO_SURFACE) const;
    // Leaves the calling thread without a current context, so that another
    // thread can make this one current.
    void release() const;

    EGLDisplay display() const noexcept { return display_; }
    EGLConfig config() const noexcept { return config_; }
    // Made on a window system's display, so it can draw into its windows.
    bool hasWindows() const noexcept { return hasWindows_; }
    // The native visual id of the config windows are drawn with; 0 where
    // the window system has no visuals, and for headless contexts.
    unsigned long nativeVisualId() const noexcept { return visualId_; }
    // The depth bits of a window surface's own depth buffer: 0 when it has
    // none (always so without windowDepthBuffer, and for headless contexts).
    int windowDepthBits() const noexcept { return windowDepthBits_; }
    // glClearTexSubImage is there (OpenGL 4.4, or GL_ARB_clear_texture).
    bool clearsTextures() const noexcept { return clearsTextures_; }

  private:
    GlContext() = default;

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = nullptr;
    EGLContext context_ = EGL_NO_CONTEXT;
    // Stands in for "no surface" where the driver lacks surfaceless contexts.
    EGLSurface idleSurface_ = EGL_NO_SURFACE;
    bool hasWindows_ = false;
    bool clearsTextures_ = false;
    unsigned long visualId_ = 0;
    int windowDepthBits_ = 0;
    GLuint vertexArray_ = 0;
};

// Debug builds: reports a pending GL error with where it was noticed, and
// stops, since it is a bug of this layer. Release builds: nothing.
void checkGl(const char* where);

} // namespace orvane::gpu::detail
