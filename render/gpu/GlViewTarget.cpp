// A view's drawing surface on OpenGL and the replay of a recorded pass:
// multisample colour and depth targets, resolved (by a program of its own for
// four samples, else a blit) into the window's back buffer or, without a
// window, into an offscreen target read back later.
#include "render/gpu/GlObjects.h"

#include "render/gpu/CompilerCode.h"
#include "render/gpu/SampleResolve.h"

#include <algorithm>
#include <utility>

namespace orvane::gpu::detail {

namespace {

GLenum glCompare(CompareFunction f) {
    switch (f) {
    case CompareFunction::Never:
        return GL_NEVER;
    case CompareFunction::Less:
        return GL_LESS;
    case CompareFunction::Equal:
        return GL_EQUAL;
    case CompareFunction::LessEqual:
        return GL_LEQUAL;
    case CompareFunction::Greater:
        return GL_GREATER;
    case CompareFunction::NotEqual:
        return GL_NOTEQUAL;
    case CompareFunction::GreaterEqual:
        return GL_GEQUAL;
    case CompareFunction::Always:
        return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

GLenum glBlendFactor(BlendFactor f) {
    switch (f) {
    case BlendFactor::Zero:
        return GL_ZERO;
    case BlendFactor::One:
        return GL_ONE;
    case BlendFactor::SourceAlpha:
        return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSourceAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    }
    return GL_ONE;
}

GLenum glBlendOperation(BlendOperation) {
    return GL_FUNC_ADD;
}

void applyBlending(const RenderPipelineColorAttachmentDescriptor& a) {
    if (!a.blendingEnabled) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendEquationSeparate(glBlendOperation(a.rgbBlendOperation),
                            glBlendOperation(a.alphaBlendOperation));
    glBlendFuncSeparate(
        glBlendFactor(a.sourceRGBBlendFactor), glBlendFactor(a.destinationRGBBlendFactor),
        glBlendFactor(a.sourceAlphaBlendFactor), glBlendFactor(a.destinationAlphaBlendFactor));
}

void applyDepth(const DepthStencilState* state) {
    const CompareFunction compare =
        state != nullptr ? state->depthCompareFunction() : CompareFunction::Always;
    const bool write = state != nullptr && state->depthWriteEnabled();
    // GL writes no depth while its test is off, which is exactly "always
    // pass, never write".
    if (compare == CompareFunction::Always && !write) {
        glDisable(GL_DEPTH_TEST);
        return;
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(glCompare(compare));
    glDepthMask(write ? GL_TRUE : GL_FALSE);
}

class GlViewTarget final : public ViewTarget {
  public:
    GlViewTarget(std::shared_ptr<GlContext> ctx, unsigned long nativeWindow)
        : ctx_(std::move(ctx)), windowed_(nativeWindow != 0) {
        if (windowed_ && ctx_->isX11()) {
            // The X11 platform takes a pointer to the Window id.
            unsigned long window = nativeWindow;
            surface_ =
                eglCreatePlatformWindowSurface(ctx_->display(), ctx_->config(), &window, nullptr);
            if (surface_ != EGL_NO_SURFACE && ctx_->makeCurrent(surface_)) {
                // A frame must never wait for the display's refresh.
                eglSwapInterval(ctx_->display(), 0);
            }
        }
        ctx_->makeCurrent();
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
    }

    ~GlViewTarget() override {
        if (ctx_->makeCurrent()) {
            releaseTargets();
            sampleResolve_.release();
        }
        if (surface_ != EGL_NO_SURFACE)
            eglDestroySurface(ctx_->display(), surface_);
    }

    bool canPresent() const override { return !windowed_ || surface_ != EGL_NO_SURFACE; }

    void executePass(const RenderPassDescriptor& pass, std::span<const Command> commands) override {
        if (!canPresent() || !ctx_->makeCurrent(surface_))
            return;
        if (!sameTargets(pass)) {
            // The driver compiles what a pass needs when it is first drawn,
            // on this thread, and its compiler's code then stays resident.
            // Draw the pass once into tiny targets of the same kind first
            // and give that code back before the full-size targets are made:
            // the compiler and the targets are then never resident together.
            // llvmpipe compiles the resolve's reading of the samples for
            // sides that are or are not powers of two, so the tiny targets
            // keep that of the real ones. The full pass redraws those pixels.
            if (makeTargets(pass, tinySide(pass.width), tinySide(pass.height)))
                drawAndResolve(pass, commands);
            releaseCompilerCode();
            if (!makeTargets(pass, pass.width, pass.height))
                return;
        } else if (!complete_) {
            return;
        }
        drawAndResolve(pass, commands);
    }

    // Clear, the commands and the resolve, at the size of the targets.
    void drawAndResolve(const RenderPassDescriptor& pass, std::span<const Command> commands) {
        const auto w = static_cast<GLsizei>(width_), h = static_cast<GLsizei>(height_);
        glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
        glViewport(0, 0, w, h);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glClearColor(
            static_cast<float>(pass.clearColor.red), static_cast<float>(pass.clearColor.green),
            static_cast<float>(pass.clearColor.blue), static_cast<float>(pass.clearColor.alpha));
        glClearDepth(pass.clearDepth);
        glClear(GL_COLOR_BUFFER_BIT | (depthRenderbuffer_ != 0 ? GL_DEPTH_BUFFER_BIT : 0));

        const GlRenderPipelineState* pipeline = nullptr;
        const DepthStencilState* depth = nullptr;
        applyDepth(depth);
        for (const Command& c : commands) {
            switch (c.kind) {
            case CommandKind::SetDepthStencilState:
                depth = c.depthStencilState;
                applyDepth(depth);
                break;
            case CommandKind::SetRenderPipelineState:
                pipeline = dynamic_cast<const GlRenderPipelineState*>(c.renderPipelineState);
                if (pipeline != nullptr) {
                    glUseProgram(pipeline->program());
                    applyBlending(pipeline->descriptor().colorAttachments[0]);
                }
                break;
            case CommandKind::SetVertexBuffer:
                if (auto* buffer = dynamic_cast<GlBuffer*>(c.buffer); buffer != nullptr) {
                    buffer->uploadIfWritten();
                    if (buffer->length() > c.offset)
                        glBindBufferRange(GL_SHADER_STORAGE_BUFFER, c.index, buffer->name(),
                                          static_cast<GLintptr>(c.offset),
                                          static_cast<GLsizeiptr>(buffer->length() - c.offset));
                }
                break;
            case CommandKind::DrawPrimitives: {
                if (pipeline == nullptr || c.vertexCount == 0 ||
                    (c.instanced && c.instanceCount == 0))
                    break;
                const GLenum mode = c.primitive == PrimitiveType::Point ? GL_POINTS : GL_TRIANGLES;
                if (c.instanced)
                    glDrawArraysInstanced(mode, static_cast<GLint>(c.vertexStart),
                                          static_cast<GLsizei>(c.vertexCount),
                                          static_cast<GLsizei>(c.instanceCount));
                else
                    glDrawArrays(mode, static_cast<GLint>(c.vertexStart),
                                 static_cast<GLsizei>(c.vertexCount));
                break;
            }
            default:
                break;
            }
        }

        // Resolve: the samples average into the window's back buffer or the
        // offscreen target.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, windowed_ ? 0 : resolveFramebuffer_);
        if (colorTexture_ == 0 || !sampleResolve_.resolve(colorTexture_, w, h)) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFramebuffer_);
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        checkGl("render pass");
    }

    void present() override {
        if (windowed_) {
            if (surface_ != EGL_NO_SURFACE && ctx_->makeCurrent(surface_))
                eglSwapBuffers(ctx_->display(), surface_);
        } else if (ctx_->makeCurrent()) {
            // Starts the work without waiting for it; a read-back waits.
            glFlush();
        }
    }

    bool readPixels(unsigned width, unsigned height, std::uint8_t* rgba) const override {
        if (windowed_ || resolveFramebuffer_ == 0 || width > width_ || height > height_ ||
            !ctx_->makeCurrent())
            return false;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFramebuffer_);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                     GL_UNSIGNED_BYTE, rgba);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        checkGl("read-back");
        // GL's rows run bottom up.
        const std::size_t row = std::size_t{width} * 4;
        for (std::size_t top = 0; top < height / 2; ++top)
            std::swap_ranges(rgba + top * row, rgba + (top + 1) * row,
                             rgba + (height - 1 - top) * row);
        return true;
    }

  private:
    // 1 for a power of two, 3 otherwise.
    static unsigned tinySide(unsigned side) { return (side & (side - 1)) == 0 ? 1u : 3u; }

    GLsizei samplesFor(const RenderPassDescriptor& pass) const {
        return pass.sampleCount > 1
                   ? std::min<GLsizei>(static_cast<GLsizei>(pass.sampleCount), maxSamples_)
                   : 0;
    }

    bool sameTargets(const RenderPassDescriptor& pass) const {
        const bool depth = pass.depthPixelFormat == PixelFormat::Depth32Float;
        return drawFramebuffer_ != 0 && pass.width == width_ && pass.height == height_ &&
               samplesFor(pass) == samples_ && depth == (depthRenderbuffer_ != 0);
    }

    // Makes targets of `width` x `height` for this pass's samples and depth
    // format, in place of any made before.
    bool makeTargets(const RenderPassDescriptor& pass, unsigned width, unsigned height) {
        const GLsizei samples = samplesFor(pass);
        const bool depth = pass.depthPixelFormat == PixelFormat::Depth32Float;
        releaseTargets();
        width_ = width;
        height_ = height;
        samples_ = samples;
        const auto w = static_cast<GLsizei>(width_), h = static_cast<GLsizei>(height_);

        glGenFramebuffers(1, &drawFramebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
        if (samples == 4) {
            // A texture, so that the resolve program can read its samples.
            glGenTextures(1, &colorTexture_);
            glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, colorTexture_);
            glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, GL_RGBA8, w, h, GL_TRUE);
            glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE,
                                   colorTexture_, 0);
        } else {
            glGenRenderbuffers(1, &colorRenderbuffer_);
            glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      colorRenderbuffer_);
        }
        if (depth) {
            glGenRenderbuffers(1, &depthRenderbuffer_);
            glBindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffer_);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT32F, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                      depthRenderbuffer_);
        }
        complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

        if (!windowed_) {
            glGenFramebuffers(1, &resolveFramebuffer_);
            glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer_);
            glGenRenderbuffers(1, &resolveRenderbuffer_);
            glBindRenderbuffer(GL_RENDERBUFFER, resolveRenderbuffer_);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      resolveRenderbuffer_);
            complete_ =
                complete_ && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        checkGl("render targets");
        return complete_;
    }

    void releaseTargets() {
        const GLuint framebuffers[] = {drawFramebuffer_, resolveFramebuffer_};
        const GLuint renderbuffers[] = {colorRenderbuffer_, depthRenderbuffer_,
                                        resolveRenderbuffer_};
        glDeleteFramebuffers(2, framebuffers);
        glDeleteRenderbuffers(3, renderbuffers);
        glDeleteTextures(1, &colorTexture_);
        colorTexture_ = 0;
        drawFramebuffer_ = resolveFramebuffer_ = 0;
        colorRenderbuffer_ = depthRenderbuffer_ = resolveRenderbuffer_ = 0;
        width_ = height_ = 0;
        complete_ = false;
    }

    std::shared_ptr<GlContext> ctx_;
    bool windowed_;
    EGLSurface surface_ = EGL_NO_SURFACE;
    GLint maxSamples_ = 1;
    unsigned width_ = 0, height_ = 0;
    GLsizei samples_ = 0;
    bool complete_ = false;
    GLuint drawFramebuffer_ = 0, colorRenderbuffer_ = 0, depthRenderbuffer_ = 0;
    GLuint colorTexture_ = 0; // in place of colorRenderbuffer_ with four samples
    SampleResolve sampleResolve_;
    GLuint resolveFramebuffer_ = 0, resolveRenderbuffer_ = 0;
};

} // namespace

std::unique_ptr<ViewTarget> newGlViewTarget(std::shared_ptr<GlContext> ctx,
                                            unsigned long nativeWindow) {
    return std::make_unique<GlViewTarget>(std::move(ctx), nativeWindow);
}

} // namespace orvane::gpu::detail
