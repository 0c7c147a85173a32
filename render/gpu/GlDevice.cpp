// The OpenGL device: buffers, libraries, functions and pipeline states.
#include "render/gpu/GlObjects.h"

#include "render/gpu/CompilerThread.h"
#include "render/gpu/DriverAddressSpace.h"
#include "render/gpu/StagePrelude.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace orvane::gpu {

namespace detail {

namespace {

// A shader or program info log, without the trailing newline and NUL the
// drivers add.
std::string infoLog(GLuint object, bool program) {
    // GL_INFO_LOG_LENGTH counts the terminating NUL, so the buffer is sized by it and then cut
    // back to what was written; an object with no log leaves length 0 and gives an empty string.
    GLint length = 0;
    if (program) {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    GLsizei written = 0;
    if (length > 0) {
        if (program) {
            glGetProgramInfoLog(object, length, &written, log.data());
        } else {
            glGetShaderInfoLog(object, length, &written, log.data());
        }
    }
    log.resize(static_cast<std::size_t>(written));
    // Trailing spaces are stripped too, so a log of only whitespace becomes empty and callers use
    // their own sentence instead.
    while (!log.empty() && (log.back() == '\n' || log.back() == '\0' || log.back() == ' ')) {
        log.pop_back();
    }
    return log;
}

// The compiled shader object, or the compiler's log. The compiler runs on the
// compiler thread (CompilerThread.h).
Result<GLuint> compileShader(const GlContext& ctx, GLenum stage,
                             std::initializer_list<std::string_view> parts) {
    const GLuint shader = glCreateShader(stage);
    if (shader == 0) {
        return Failure{"the driver could not create a shader object"};
    }
    // There is room for four parts; the callers here pass one (an entry stub) or two (a stage
    // prelude and the library's source). Lengths are passed explicitly because a string_view need
    // not end in NUL.
    const GLchar* strings[4] = {};
    GLint lengths[4] = {};
    GLsizei count = 0;
    for (std::string_view part : parts) {
        strings[count] = part.data();
        lengths[count] = static_cast<GLint>(part.size());
        ++count;
    }
    glShaderSource(shader, count, strings, lengths);
    GLint ok = GL_FALSE;
    // Only the compile and the status query run through runOnCompilerThread; ok is filled by the
    // lambda and read only after that call returns.
    const Result<void> ran = runOnCompilerThread(ctx, [&] {
        glCompileShader(shader);
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    });
    // On either failure the shader object is deleted, so a failed compile leaves no GL object
    // behind.
    if (!ran) {
        glDeleteShader(shader);
        return ran.failure();
    }
    if (ok != GL_TRUE) {
        std::string log = infoLog(shader, false);
        glDeleteShader(shader);
        // The driver's log is the message; a driver that gives none gets a fixed sentence.
        return Failure{log.empty() ? "the shader did not compile" : std::move(log)};
    }
    return shader;
}

} // namespace

GlBuffer::GlBuffer(const Device& device, std::shared_ptr<GlContext> ctx, const void* bytes,
                   std::size_t length)
    : Buffer(device, bytes, length), ctx_(std::move(ctx)) {
    // GL calls act on the current context, so it is made current with no surface before the buffer
    // is generated.
    ctx_->makeCurrent();
    glGenBuffers(1, &name_);
    // The copy-write target only names the buffer for glBufferData and does not affect drawing.
    glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
    // With null bytes, storage of `length` is allocated but not filled; otherwise it is filled
    // from the Buffer's bytes_, not from the caller's pointer.
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(length),
                 bytes != nullptr ? bytes_.data() : nullptr, GL_DYNAMIC_DRAW);
    checkGl("buffer creation");
}

GlBuffer::~GlBuffer() {
    if (name_ != 0 && ctx_->makeCurrent()) {
        glDeleteBuffers(1, &name_);
    }
}

// The whole buffer is specified again at bytes_'s size, so every write since the last upload
// reaches GL in one call. It does not make the context current, so the caller must already have
// done so.
void GlBuffer::uploadIfWritten() {
    if (!dirty_) {
        return;
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes_.size()), bytes_.data(),
                 GL_DYNAMIC_DRAW);
    // dirty_ is cleared only after the upload, so a later write marks the buffer for upload again.
    dirty_ = false;
}

GlLibraryCore::~GlLibraryCore() {
    // When the context cannot be made current, nothing is deleted.
    if (!ctx_->makeCurrent()) {
        return;
    }
    glDeleteShader(vertexShader_);
    glDeleteShader(fragmentShader_);
    for (const auto& entry : entries_) {
        glDeleteShader(entry.second);
    }
}

// Entry stubs are cached per stage and name, so pipelines that share a function compile its stub
// once. Example: "drawStars" in the vertex stage gives "#version 430 core\nvoid drawStars();\nvoid
// main() { drawStars(); }". This compiles even when no such function exists, and only linking
// reports it.
Result<GLuint> GlLibraryCore::entryShader(GLenum stage, const std::string& name) {
    const auto key = std::make_pair(stage, name);
    if (auto it = entries_.find(key); it != entries_.end()) {
        return it->second;
    }
    const std::string text =
        "#version 430 core\nvoid " + name + "();\nvoid main() { " + name + "(); }\n";
    Result<GLuint> shader = compileShader(*ctx_, stage, {text});
    // Only successful stubs are cached; a failed one is compiled again the next time it is asked
    // for.
    if (shader) {
        entries_.emplace(key, *shader);
    }
    return shader;
}

GlRenderPipelineState::GlRenderPipelineState(const Device& device,
                                             const RenderPipelineDescriptor& d,
                                             std::shared_ptr<GlContext> ctx, GLuint program)
    : RenderPipelineState(device, d), ctx_(std::move(ctx)), program_(program) {}

GlRenderPipelineState::~GlRenderPipelineState() {
    // The pipeline owns its program and deletes it only when the context can be made current.
    if (ctx_->makeCurrent()) {
        glDeleteProgram(program_);
    }
}

namespace {

class GlLibrary final : public Library {
  public:
    GlLibrary(const Device& device, std::shared_ptr<GlLibraryCore> core)
        : device_(device), core_(std::move(core)) {}
    // The name is not checked here; each function shares the core, so the compiled stages live as
    // long as any function of the library.
    std::shared_ptr<Function> newFunction(std::string_view name) override {
        return std::make_shared<GlFunction>(device_, name, core_);
    }

  private:
    const Device& device_;
    std::shared_ptr<GlLibraryCore> core_;
};

// The sample counts that both target formats can be made with as
// multisample textures (what a view's targets are), besides 1. Asked for a
// count it lacks, GL quietly takes a larger one (llvmpipe has only 4), so the
// counts it lists are the ones it can do exactly.
std::vector<unsigned> queryTextureSampleCounts() {
    // Keeps the counts above 1 that every format lists. Example: RGBA8 lists {8, 4, 2} and the
    // depth format {4, 2}; the first pass keeps {8, 4, 2} and the second {4, 2}. A format that
    // lists none leaves the result empty.
    std::vector<unsigned> common;
    bool first = true;
    for (GLenum format : {GLenum{GL_RGBA8}, GLenum{GL_DEPTH_COMPONENT32F}}) {
        GLint count = 0;
        glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, format, GL_NUM_SAMPLE_COUNTS, 1, &count);
        // A negative count is treated as zero, so the vector is never sized from it.
        std::vector<GLint> counts(static_cast<std::size_t>(std::max(count, 0)));
        if (count > 0) {
            glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, format, GL_SAMPLES, count,
                                  counts.data());
        }
        std::vector<unsigned> kept;
        for (GLint n : counts) {
            if (n > 1 &&
                (first || std::find(common.begin(), common.end(), unsigned(n)) != common.end())) {
                kept.push_back(static_cast<unsigned>(n));
            }
        }
        common = std::move(kept);
        first = false;
    }
    return common;
}

class GlDevice final : public Device {
  public:
    // Sample counts are queried once, with the context current as GlContext::create leaves it.
    explicit GlDevice(std::shared_ptr<GlContext> ctx)
        : ctx_(std::move(ctx)), sampleCounts_(queryTextureSampleCounts()) {}

    std::unique_ptr<Buffer> newBuffer(const void* bytes, std::size_t length) override {
        return std::make_unique<GlBuffer>(*this, ctx_, bytes, length);
    }

    std::unique_ptr<Buffer> newBuffer(std::size_t length) override {
        return std::make_unique<GlBuffer>(*this, ctx_, nullptr, length);
    }

    Result<std::unique_ptr<Library>> newLibrary(std::string_view source) override {
        ctx_->makeCurrent();
        // Each stage is compiled now, so a mistake anywhere in the text is
        // reported here rather than when the first pipeline is built.
        const Result<GLuint> vertex =
            compileShader(*ctx_, GL_VERTEX_SHADER, {kVertexPrelude, source});
        if (!vertex) {
            return vertex.failure();
        }
        const Result<GLuint> fragment =
            compileShader(*ctx_, GL_FRAGMENT_SHADER, {kFragmentPrelude, source});
        if (!fragment) {
            // The vertex shader is deleted so a failed library leaves no shader object behind.
            glDeleteShader(*vertex);
            return fragment.failure();
        }
        return std::make_unique<GlLibrary>(
            *this, std::make_shared<GlLibraryCore>(ctx_, *vertex, *fragment));
    }

    Result<std::unique_ptr<RenderPipelineState>>
    newRenderPipelineState(const RenderPipelineDescriptor& d) override {
        if (!d.vertexFunction || !d.fragmentFunction) {
            return Failure{!d.vertexFunction ? "the pipeline has no vertex function"
                                             : "the pipeline has no fragment function"};
        }
        // Functions from another device are refused here because the casts below assume
        // GlFunction.
        if (&d.vertexFunction->device() != this || &d.fragmentFunction->device() != this) {
            return Failure{"the pipeline's functions belong to another device"};
        }
        if (Result<void> formats = checkPipelineTargets(d); !formats) {
            return formats.failure();
        }
        // Functions of this device are all GlFunctions.
        auto& vertex = static_cast<GlFunction&>(*d.vertexFunction);
        auto& fragment = static_cast<GlFunction&>(*d.fragmentFunction);
        ctx_->makeCurrent();
        // Each entry is looked up in its own function's library, so vertex and fragment functions
        // can come from different libraries.
        const Result<GLuint> vertexEntry =
            vertex.library().entryShader(GL_VERTEX_SHADER, vertex.name());
        if (!vertexEntry) {
            return vertexEntry.failure();
        }
        const Result<GLuint> fragmentEntry =
            fragment.library().entryShader(GL_FRAGMENT_SHADER, fragment.name());
        if (!fragmentEntry) {
            return fragmentEntry.failure();
        }

        // The library's compiled stages hold the functions; the entry objects
        // add a main() that calls the named one. Linking them together makes
        // a missing name the linker's error.
        const GLuint program = glCreateProgram();
        // Four shaders: each library's compiled stage, holding the functions, plus each stub's
        // main.
        const GLuint shaders[] = {vertex.library().stageShader(GL_VERTEX_SHADER), *vertexEntry,
                                  fragment.library().stageShader(GL_FRAGMENT_SHADER),
                                  *fragmentEntry};
        for (GLuint s : shaders) {
            glAttachShader(program, s);
        }
        GLint ok = GL_FALSE;
        const Result<void> ran = runOnCompilerThread(*ctx_, [&] {
            glLinkProgram(program);
            glGetProgramiv(program, GL_LINK_STATUS, &ok);
        });
        // Shaders are detached whatever the link did, so they stay owned by their libraries and
        // deleting the program does not hold them.
        for (GLuint s : shaders) {
            glDetachShader(program, s);
        }
        if (!ran) {
            glDeleteProgram(program);
            return ran.failure();
        }
        if (ok != GL_TRUE) {
            std::string log = infoLog(program, true);
            glDeleteProgram(program);
            return Failure{log.empty() ? "the pipeline's program did not link" : std::move(log)};
        }
        checkGl("pipeline creation");
        return std::make_unique<GlRenderPipelineState>(*this, d, ctx_, program);
    }

    bool supportsTextureSampleCount(unsigned count) const override {
        // A count of 1 is always accepted; any other count only when both target formats list it.
        return count == 1 ||
               std::find(sampleCounts_.begin(), sampleCounts_.end(), count) != sampleCounts_.end();
    }

    unsigned long nativeVisualId() const noexcept override { return ctx_->nativeVisualId(); }

  private:
    std::unique_ptr<ViewTarget> newViewTarget(const Surface& surface) override {
        return newGlViewTarget(ctx_, surface);
    }

    std::shared_ptr<GlContext> ctx_;
    std::vector<unsigned> sampleCounts_;
};

} // namespace
} // namespace detail

std::unique_ptr<Device> createSystemDefaultDevice(const DeviceOptions& options,
                                                  std::string* whyNot) {
    // Mesa's EGL says on standard error what it could not do ("DRI2: failed
    // to create any config") besides failing; the reason comes back here
    // instead, for the program's one line. The user's own level wins.
    setenv("EGL_LOG_LEVEL", "fatal", /*overwrite=*/0);
    std::string why;
    // The address space is checked first because the driver crashes instead of failing under too
    // low a limit; when it is short, GlContext::create is never called.
    if (std::optional<std::string> shortfall = detail::addressSpaceShortfall()) {
        why = std::move(*shortfall);
    }
    auto ctx = why.empty() ? detail::GlContext::create(options.eglPlatform, options.nativeDisplay,
                                                       options.windowDepthBuffer, why)
                           : nullptr;
    if (ctx == nullptr) {
        // The reason goes out only to a caller that asked for it; on success whyNot is left
        // untouched.
        if (whyNot != nullptr) {
            *whyNot = std::move(why);
        }
        return nullptr;
    }
    return std::make_unique<detail::GlDevice>(std::move(ctx));
}

} // namespace orvane::gpu
