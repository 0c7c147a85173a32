// A view's drawing surface on OpenGL and the replay of a recorded pass:
// multisample colour and depth targets of the view's own, resolved into the
// window's back buffer or, without a window, into an offscreen target read
// back later. A single-sample pass on a window with a depth buffer of its own
// draws straight into the window: no targets, and no copy of the frame into
// the window.
//
// A pass that names the tiles its draws can touch is done in part. The
// multisample targets are ours and kept from frame to frame: a frame clears
// them only where the last frame drew, so that outside its own tiles they
// hold the clear values, whose resolve is the clear colour. So the frame
// needs no more than its tiles resolved, and it takes nothing from the
// window system: into a buffer that is kept from frame to frame (the
// offscreen target, or a back buffer EGL keeps: EGL_BUFFER_PRESERVED, which
// some of Mesa's software paths offer) it resolves its tiles and the last
// frame's, which may now show only the clear colour; into one that is not
// (where EGL takes two back buffers in turn, or promises nothing) it clears
// the buffer and resolves its own tiles. The first frame on new targets, and
// any frame after one that named no tiles, is done whole.
#include "render/gpu/GlObjects.h"

#include "render/gpu/CompilerCode.h"
#include "render/gpu/DrawnTileRects.h"
#include "render/gpu/SampleResolve.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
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

GLenum glPrimitive(PrimitiveType p) {
    return p == PrimitiveType::Point ? GL_POINTS : GL_TRIANGLES;
}

void applyBlending(const RenderPipelineColorAttachmentDescriptor& a) {
    if (!a.blendingEnabled) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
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

// Runs the commands between the start and the end of a pass. The encoder
// took only resources of this device, so they are the GL kinds.
struct Replay {
    const GlRenderPipelineState* pipeline = nullptr;
    // A warm-up draws what a pass would draw with none of it left out: an
    // instanced draw of no instances draws one, so that the driver compiles
    // for it too.
    bool drawsEveryDraw = false;

    Replay() { applyDepth(nullptr); }

    void operator()(const cmd::SetDepthStencilState& c) { applyDepth(c.state); }
    void operator()(const cmd::SetRenderPipelineState& c) {
        pipeline = static_cast<const GlRenderPipelineState*>(c.state);
        glUseProgram(pipeline->program());
        applyBlending(pipeline->descriptor().colorAttachments[0]);
    }
    void operator()(const cmd::SetVertexBuffer& c) {
        auto& buffer = static_cast<GlBuffer&>(*c.buffer);
        buffer.uploadIfWritten();
        if (buffer.length() > c.offset) {
            glBindBufferRange(GL_SHADER_STORAGE_BUFFER, c.index, buffer.name(),
                              static_cast<GLintptr>(c.offset),
                              static_cast<GLsizeiptr>(buffer.length() - c.offset));
        }
    }
    void operator()(const cmd::Draw& c) {
        if (pipeline != nullptr && c.vertexCount != 0) {
            glDrawArrays(glPrimitive(c.primitive), static_cast<GLint>(c.vertexStart),
                         static_cast<GLsizei>(c.vertexCount));
        }
    }
    void operator()(const cmd::DrawInstanced& c) {
        const std::size_t instances =
            drawsEveryDraw ? std::max<std::size_t>(c.instanceCount, 1) : c.instanceCount;
        if (pipeline != nullptr && c.vertexCount != 0 && instances != 0) {
            glDrawArraysInstanced(glPrimitive(c.primitive), static_cast<GLint>(c.vertexStart),
                                  static_cast<GLsizei>(c.vertexCount),
                                  static_cast<GLsizei>(instances));
        }
    }
    // Pass boundaries, present and commit are the command buffer's business.
    void operator()(const cmd::SetDrawnTiles&) {}
    void operator()(const cmd::BeginPass&) {}
    void operator()(const cmd::EndEncoding&) {}
    void operator()(const cmd::PresentDrawable&) {}
    void operator()(const cmd::Commit&) {}
};

class GlViewTarget final : public ViewTarget {
  public:
    GlViewTarget(std::shared_ptr<GlContext> ctx, const Surface& surface)
        : ctx_(std::move(ctx)), windowed_(!std::holds_alternative<Offscreen>(surface)) {
        if (windowed_) {
            surfaceFailure_ = makeWindowSurface(surface);
            framesInPart_ = true;
        } else {
            const Offscreen& offscreen = std::get<Offscreen>(surface);
            framesInPart_ = offscreen.onlyDrawnTiles;
            standIn_ = offscreen.windowBuffers;
            bufferKept_ = standIn_ != WindowBuffers::NotKept;
        }
        ctx_->makeCurrent();
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
        // The largest target the driver may make, whichever limit bites first.
        GLint renderbuffer = 0, framebuffer[2] = {}, viewport[2] = {};
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
        glGetIntegerv(GL_MAX_FRAMEBUFFER_WIDTH, &framebuffer[0]);
        glGetIntegerv(GL_MAX_FRAMEBUFFER_HEIGHT, &framebuffer[1]);
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
        maxWidth_ = static_cast<unsigned>(
            std::max(0, std::min({renderbuffer, framebuffer[0], viewport[0]})));
        maxHeight_ = static_cast<unsigned>(
            std::max(0, std::min({renderbuffer, framebuffer[1], viewport[1]})));
    }

    ~GlViewTarget() override {
        if (ctx_->makeCurrent()) {
            releaseTargets();
            sampleResolve_.release();
            tileRects_.release();
        }
        if (surface_ != EGL_NO_SURFACE) {
            eglDestroySurface(ctx_->display(), surface_);
        }
    }

    Result<void> prepare(const TargetSettings& settings) override {
        if (settings == made_) {
            return {};
        }
        if (settings == failed_) {
            return failure_;
        }
        failure_ = make(settings);
        failed_ = failure_.message.empty() ? TargetSettings{} : settings;
        if (failure_.message.empty()) {
            return {};
        }
        return failure_;
    }

    bool executePass(const RenderPassDescriptor& pass, std::span<const Command> commands) override {
        const TargetSettings settings{pass.width, pass.height, pass.sampleCount,
                                      pass.depthPixelFormat == PixelFormat::Depth32Float};
        if (!prepare(settings) || !ctx_->makeCurrent(surface_)) {
            return false;
        }
        if (targetsDeferred_ && !makeDeferredTargets(commands)) {
            return false;
        }

        const cmd::SetDrawnTiles drawn = drawnTiles(pass, commands);
        const bool inPart = tileRects_.nextFrame(drawn.tiles, drawn.depthTiles, bufferKept_);
        const auto w = static_cast<GLint>(pass.width), h = static_cast<GLint>(pass.height);

        glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
        glViewport(0, 0, w, h);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        const float clearColor[4] = {
            static_cast<float>(pass.clearColor.red), static_cast<float>(pass.clearColor.green),
            static_cast<float>(pass.clearColor.blue), static_cast<float>(pass.clearColor.alpha)};
        if (inPart && clearsInPart()) {
            clearStaleTiles(clearColor, static_cast<float>(pass.clearDepth));
        } else {
            glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
            glClearDepth(pass.clearDepth);
            glClear(GL_COLOR_BUFFER_BIT | (made_.depth ? GL_DEPTH_BUFFER_BIT : 0));
        }

        Replay replay;
        for (const Command& c : commands) {
            std::visit(replay, c);
        }

        // Resolve, unless the pass drew straight into the window: the
        // samples average into the window's back buffer or the offscreen
        // target.
        if (drawFramebuffer_ != 0) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER,
                              windowed_ ? 0 : resolveFramebuffers_[resolveBack_]);
            if (inPart && !bufferKept_) {
                // What the buffer holds is not known: outside the frame's
                // tiles it must show the clear colour.
                glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            const bool resolved =
                colorTexture_ != 0 && sampleResolve_.resolve(colorTexture_, made_.sampleCount, w, h,
                                                             inPart ? &tileRects_ : nullptr);
            if (!resolved) {
                glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFramebuffer_);
                glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        checkGl("render pass");
        if (!compilerCodeReleased_[inPart]) {
            // The driver compiles what a pass needs when it first draws it
            // (a frame done in part draws with programs of its own); with
            // that done, its compiler's code need not stay resident.
            releaseCompilerCode();
            compilerCodeReleased_[inPart] = true;
        }
        return inPart;
    }

    void present() override {
        if (windowed_) {
            if (surface_ != EGL_NO_SURFACE && ctx_->makeCurrent(surface_)) {
                eglSwapBuffers(ctx_->display(), surface_);
            }
        } else if (ctx_->makeCurrent()) {
            if (standIn_ != WindowBuffers::Absent && resolveFramebuffers_[1] != 0) {
                swapStandIn();
            }
            // Starts the work without waiting for it; a read-back waits.
            glFlush();
        }
    }

    bool readPixels(unsigned width, unsigned height, std::uint8_t* rgba) const override {
        // The stand-in for a window shows the buffer it swapped last.
        const GLuint shown =
            resolveFramebuffers_[standIn_ != WindowBuffers::Absent ? 1 - resolveBack_ : 0];
        if (windowed_ || shown == 0 || width > made_.width || height > made_.height ||
            !ctx_->makeCurrent()) {
            return false;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, shown);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                     GL_UNSIGNED_BYTE, rgba);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        checkGl("read-back");
        // GL's rows run bottom up.
        const std::size_t row = std::size_t{width} * 4;
        for (std::size_t top = 0; top < height / 2; ++top) {
            std::swap_ranges(rgba + top * row, rgba + (top + 1) * row,
                             rgba + (height - 1 - top) * row);
        }
        return true;
    }

  private:
    // The tiles the pass's draws promise to stay within, when they are of
    // the pass's size; none when it names none.
    static cmd::SetDrawnTiles drawnTiles(const RenderPassDescriptor& pass,
                                         std::span<const Command> commands) {
        cmd::SetDrawnTiles drawn;
        for (const Command& c : commands) {
            if (const auto* set = std::get_if<cmd::SetDrawnTiles>(&c)) {
                drawn = *set;
            }
        }
        const auto fits = [&pass](const DrawnTiles* tiles) {
            return tiles != nullptr && tiles->width() == pass.width &&
                   tiles->height() == pass.height && !tiles->everywhere();
        };
        if (!fits(drawn.tiles) || !fits(drawn.depthTiles)) {
            return {};
        }
        return drawn;
    }

    // Whether a frame done in part can also clear only where the last frame
    // drew: its multisample targets are textures the driver can clear in
    // part. Otherwise a frame clears them whole (outside the tiles the
    // samples are never read).
    bool clearsInPart() const {
        return ctx_->clearsTextures() && colorTexture_ != 0 && (depthTexture_ != 0 || !made_.depth);
    }

    // Clears the multisample targets where the last frame drew colour and
    // wrote depth: with llvmpipe, a whole clear of both at 1920x1080 and four
    // samples fills 66 MB a frame, most of it already clear.
    void clearStaleTiles(const float color[4], float depth) const {
        for (const TileRect& r : tileRects_.staleColor()) {
            glClearTexSubImage(colorTexture_, 0, r[0], r[1], 0, r[2], r[3], 1, GL_RGBA, GL_FLOAT,
                               color);
        }
        if (depthTexture_ == 0) {
            return;
        }
        for (const TileRect& r : tileRects_.staleDepth()) {
            glClearTexSubImage(depthTexture_, 0, r[0], r[1], 0, r[2], r[3], 1, GL_DEPTH_COMPONENT,
                               GL_FLOAT, &depth);
        }
    }

    // The stand-in's swap: the back buffer is shown, and the other one
    // becomes the back buffer, holding the frame just shown where the window
    // keeps it, else a colour that no frame has.
    void swapStandIn() {
        const GLuint shown = resolveFramebuffers_[resolveBack_];
        resolveBack_ = 1 - resolveBack_;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffers_[resolveBack_]);
        if (bufferKept_) {
            const auto w = static_cast<GLint>(made_.width), h = static_cast<GLint>(made_.height);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, shown);
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        } else {
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(1.0f, 0.0f, 1.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // Makes surface_ on the window: an empty failure when it is made, else
    // why not.
    Failure makeWindowSurface(const Surface& surface) {
        if (!ctx_->hasWindows()) {
            return Failure{"the window belongs to another window system than the GPU device's "
                           "display (the device was made without one)"};
        }
        surface_ = eglCreatePlatformWindowSurface(ctx_->display(), ctx_->config(),
                                                  std::get<NativeWindow>(surface).window, nullptr);
        if (surface_ == EGL_NO_SURFACE) {
            return Failure{"the window's drawing surface cannot be made (EGL error " +
                           hex(eglGetError()) + ")"};
        }
        // A frame must never wait for the display's refresh. A host that
        // paces its frames by the compositor (frame callbacks) does so
        // itself, and with swap interval 0 the driver never waits for one of
        // its own.
        if (ctx_->makeCurrent(surface_)) {
            eglSwapInterval(ctx_->display(), 0);
        }
        // Where EGL keeps the back buffer from one frame to the next, a frame
        // done in part need resolve into it only what changed since the last
        // one; elsewhere it clears it first.
        bufferKept_ = eglSurfaceAttrib(ctx_->display(), surface_, EGL_SWAP_BEHAVIOR,
                                       EGL_BUFFER_PRESERVED) == EGL_TRUE;
        return {};
    }

    // Makes the targets for these settings: an empty failure when they are
    // made, else why not. Each object is checked as it is made, so a frame
    // never draws into a target that is not there.
    Failure make(const TargetSettings& settings) {
        if (windowed_ && surface_ == EGL_NO_SURFACE) {
            return surfaceFailure_;
        }
        if (!ctx_->makeCurrent()) {
            return Failure{"the GPU context cannot be made current (EGL error " +
                           hex(eglGetError()) + ")"};
        }
        releaseTargets();
        if (settings.width > maxWidth_ || settings.height > maxHeight_) {
            return Failure{"the device draws at most " + std::to_string(maxWidth_) + "x" +
                           std::to_string(maxHeight_) + " pixels"};
        }
        if (settings.sampleCount > 1 && settings.sampleCount > unsigned(maxSamples_)) {
            return Failure{"the device draws at most " + std::to_string(maxSamples_) +
                           " samples per pixel"};
        }
        if (windowed_ && settings.sampleCount == 1 && settings.depth &&
            ctx_->windowDepthBits() >= 24) {
            // The window's own buffers are all the pass needs; they follow
            // the window's size by themselves.
            made_ = settings;
            compilerCodeReleased_[0] = compilerCodeReleased_[1] = false;
            return {};
        }

        if (Failure failure = allocate(settings); !failure.message.empty()) {
            return failure;
        }
        made_ = settings;
        compilerCodeReleased_[0] = compilerCodeReleased_[1] = false;
        if (settings.sampleCount > 1 &&
            (settings.sampleCount != warmedUp_.sampleCount || settings.depth != warmedUp_.depth)) {
            // Made to know that they can be; made again once the first pass
            // has been drawn small (makeDeferredTargets).
            releaseTargets();
            made_ = settings;
            targetsDeferred_ = true;
        }
        return {};
    }

    // Makes the targets for these settings (see make).
    Failure allocate(const TargetSettings& settings) {
        const GLsizei samples = settings.sampleCount > 1 ? GLsizei(settings.sampleCount) : 0;
        const auto w = static_cast<GLsizei>(settings.width);
        const auto h = static_cast<GLsizei>(settings.height);
        while (glGetError() != GL_NO_ERROR) {
            // Errors of earlier calls are not this target's; debug builds
            // have stopped at them already.
        }
        Failure failure;
        glGenFramebuffers(1, &drawFramebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
        if (samples > 0) {
            // Textures, whatever the count, so that the resolve program can
            // read the colour samples and a frame can clear both in part.
            colorTexture_ = attachTexture(GL_COLOR_ATTACHMENT0, samples, GL_RGBA8, w, h);
            if (settings.depth) {
                depthTexture_ =
                    attachTexture(GL_DEPTH_ATTACHMENT, samples, GL_DEPTH_COMPONENT32F, w, h);
            }
        } else {
            // One sample, offscreen or on a window without a depth buffer of
            // its own: copied whole into the resolve target or the window.
            colorRenderbuffer_ = attachStorage(GL_COLOR_ATTACHMENT0, GL_RGBA8, w, h);
            if (settings.depth) {
                depthRenderbuffer_ =
                    attachStorage(GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT32F, w, h);
            }
        }
        failure = checkFramebuffer();
        // Offscreen, the resolve target; two that stand in for a window's
        // back buffers, when asked.
        const int resolveTargets = windowed_ ? 0 : standIn_ != WindowBuffers::Absent ? 2 : 1;
        for (int i = 0; i < resolveTargets && failure.message.empty(); ++i) {
            glGenFramebuffers(1, &resolveFramebuffers_[i]);
            glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffers_[i]);
            resolveRenderbuffers_[i] = attachStorage(GL_COLOR_ATTACHMENT0, GL_RGBA8, w, h);
            failure = checkFramebuffer();
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        if (!failure.message.empty()) {
            releaseTargets();
            return failure;
        }
        // Only the resolve program resolves in part.
        tileRects_.allow(framesInPart_ && colorTexture_ != 0);
        checkGl("render targets");
        return {};
    }

    // The driver generates the machine code a pass draws with when it first
    // draws it, and its compiler (LLVM, for llvmpipe) faults in some 30 MB
    // of its own code to do so, which stays resident until given back. With
    // the multisample targets made (66 MB at 1920x1080 and four samples, all
    // of it written as they are made) that was the peak of the saver's
    // memory. So a view's first pass of a sample count is first drawn into
    // targets of a few tiles, with every draw it names (an instanced draw of
    // none draws one), both ways of clearing and both ways of resolving into
    // what it resolves into; the compiler's code is given back, and only then
    // are the full-size targets made. False, with why kept for prepare, when
    // they cannot be made after all.
    bool makeDeferredTargets(std::span<const Command> commands) {
        warmUp(commands);
        releaseCompilerCode();
        targetsDeferred_ = false;
        warmedUp_ = made_;
        const TargetSettings settings = made_;
        if (Failure failure = allocate(settings); !failure.message.empty()) {
            releaseTargets();
            failure_ = failure;
            failed_ = settings;
            return false;
        }
        return true;
    }

    void warmUp(std::span<const Command> commands) {
        // A side of two tiles where the full-size target's is a power of
        // two, else of three: llvmpipe compiles its texture reads apart for
        // the two kinds of size.
        const auto side = [](unsigned full) {
            return static_cast<GLsizei>((std::has_single_bit(full) ? 2 : 3) *
                                        DrawnTiles::kTileSize);
        };
        const GLsizei w = side(made_.width), h = side(made_.height);
        const auto samples = static_cast<GLsizei>(made_.sampleCount);
        GLuint framebuffers[2] = {};
        glGenFramebuffers(2, framebuffers);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
        const GLuint textures[2] = {
            attachTexture(GL_COLOR_ATTACHMENT0, samples, GL_RGBA8, w, h),
            made_.depth ? attachTexture(GL_DEPTH_ATTACHMENT, samples, GL_DEPTH_COMPONENT32F, w, h)
                        : 0};
        glViewport(0, 0, w, h);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | (made_.depth ? GL_DEPTH_BUFFER_BIT : 0));
        if (ctx_->clearsTextures()) {
            const float zeros[4] = {};
            glClearTexSubImage(textures[0], 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_FLOAT, zeros);
            if (textures[1] != 0) {
                glClearTexSubImage(textures[1], 0, 0, 0, 0, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
                                   zeros);
            }
        }
        Replay replay;
        replay.drawsEveryDraw = true;
        for (const Command& c : commands) {
            std::visit(replay, c);
        }
        // Into the window's back buffer, which the first full-size frame
        // then fills whole, or a small stand-in for the offscreen target.
        GLuint resolveTarget = 0;
        if (!windowed_) {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
            resolveTarget = attachStorage(GL_COLOR_ATTACHMENT0, GL_RGBA8, w, h);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, windowed_ ? 0 : framebuffers[1]);
        glClear(GL_COLOR_BUFFER_BIT);
        sampleResolve_.resolve(textures[0], made_.sampleCount, w, h);
        DrawnTiles oneTile;
        oneTile.reset(w, h);
        oneTile.markPixels(0, 0, 1, 1);
        DrawnTileRects rects;
        rects.resolveOnly(oneTile);
        sampleResolve_.resolve(textures[0], made_.sampleCount, w, h, &rects);
        glFinish();
        rects.release();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(2, framebuffers);
        glDeleteTextures(2, textures);
        glDeleteRenderbuffers(1, &resolveTarget);
        checkGl("warm-up");
    }

    // A single-sample renderbuffer with storage, attached to the bound
    // framebuffer.
    static GLuint attachStorage(GLenum attachment, GLenum format, GLsizei w, GLsizei h) {
        GLuint renderbuffer = 0;
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, format, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffer);
        return renderbuffer;
    }

    // A multisample texture with storage, attached to the bound framebuffer.
    static GLuint attachTexture(GLenum attachment, GLsizei samples, GLenum format, GLsizei w,
                                GLsizei h) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, texture);
        glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, format, w, h, GL_TRUE);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D_MULTISAMPLE, texture, 0);
        return texture;
    }

    // Whether the storage calls so far succeeded and the bound framebuffer
    // can be drawn into; the driver's refusal otherwise.
    static Failure checkFramebuffer() {
        const GLenum error = glGetError();
        if (error == GL_OUT_OF_MEMORY) {
            return Failure{"the device is out of memory"};
        }
        if (error != GL_NO_ERROR) {
            return Failure{"the driver refused them (GL error " + hex(error) + ")"};
        }
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            return Failure{"the driver could not make them (framebuffer status " + hex(status) +
                           ")"};
        }
        return {};
    }

    static std::string hex(unsigned value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04x", value);
        return text;
    }

    void releaseTargets() {
        const GLuint framebuffers[] = {drawFramebuffer_, resolveFramebuffers_[0],
                                       resolveFramebuffers_[1]};
        const GLuint renderbuffers[] = {colorRenderbuffer_, depthRenderbuffer_,
                                        resolveRenderbuffers_[0], resolveRenderbuffers_[1]};
        glDeleteFramebuffers(3, framebuffers);
        glDeleteRenderbuffers(4, renderbuffers);
        const GLuint textures[] = {colorTexture_, depthTexture_};
        glDeleteTextures(2, textures);
        colorTexture_ = depthTexture_ = 0;
        drawFramebuffer_ = colorRenderbuffer_ = depthRenderbuffer_ = 0;
        resolveFramebuffers_[0] = resolveFramebuffers_[1] = 0;
        resolveRenderbuffers_[0] = resolveRenderbuffers_[1] = 0;
        resolveBack_ = 0;
        made_ = {};
        tileRects_.forget();
    }

    std::shared_ptr<GlContext> ctx_;
    bool windowed_;
    EGLSurface surface_ = EGL_NO_SURFACE;
    Failure surfaceFailure_; // why surface_ is missing on a window
    // Passes that name their tiles are done in part: on a window, or
    // offscreen when asked.
    bool framesInPart_ = false;
    // The buffer the samples resolve into still holds the last frame: the
    // offscreen target, or a window's back buffer that EGL keeps.
    bool bufferKept_ = true;
    WindowBuffers standIn_ = WindowBuffers::Absent;
    GLint maxSamples_ = 1;
    unsigned maxWidth_ = 0, maxHeight_ = 0;
    TargetSettings made_; // what the targets are made for; zero size: none
    // made_'s targets are not made yet: the first pass draws small first.
    bool targetsDeferred_ = false;
    // The sample count and depth of the last warm-up.
    TargetSettings warmedUp_;
    TargetSettings failed_; // the settings of the last failure; zero size: none
    Failure failure_;
    // What the pass draws into: with one sample per pixel renderbuffers,
    // with more textures.
    GLuint drawFramebuffer_ = 0;
    GLuint colorRenderbuffer_ = 0, depthRenderbuffer_ = 0;
    GLuint colorTexture_ = 0, depthTexture_ = 0;
    SampleResolve sampleResolve_;
    // Since the targets were made: whether the compiler's code was given back
    // after the first whole pass [0] and the first pass done in part [1].
    bool compilerCodeReleased_[2] = {};
    // Offscreen: the resolve target, or the two that stand in for a window's
    // back buffers (Offscreen::windowBuffers), the back one at resolveBack_.
    GLuint resolveFramebuffers_[2] = {}, resolveRenderbuffers_[2] = {};
    unsigned resolveBack_ = 0;

    DrawnTileRects tileRects_;
};

} // namespace

std::unique_ptr<ViewTarget> newGlViewTarget(std::shared_ptr<GlContext> ctx,
                                            const Surface& surface) {
    return std::make_unique<GlViewTarget>(std::move(ctx), surface);
}

} // namespace orvane::gpu::detail
