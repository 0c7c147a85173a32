// The OpenGL device: buffers, libraries, functions and pipeline states.
#include "render/gpu/GlObjects.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace orvane::gpu {

namespace detail {

namespace {

// A shader or program info log, without the trailing newline and NUL the
// drivers add.
std::string infoLog(GLuint object, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    GLsizei written = 0;
    if (length > 0) {
        if (program)
            glGetProgramInfoLog(object, length, &written, log.data());
        else
            glGetShaderInfoLog(object, length, &written, log.data());
    }
    log.resize(static_cast<std::size_t>(written));
    while (!log.empty() && (log.back() == '\n' || log.back() == '\0' || log.back() == ' '))
        log.pop_back();
    return log;
}

// 0 with the compiler's log in `error` on failure.
GLuint compileShader(GLenum stage, std::initializer_list<std::string_view> parts,
                     std::string& error) {
    const GLuint shader = glCreateShader(stage);
    if (shader == 0) {
        error = "the driver could not create a shader object";
        return 0;
    }
    const GLchar* strings[4] = {};
    GLint lengths[4] = {};
    GLsizei count = 0;
    for (std::string_view part : parts) {
        strings[count] = part.data();
        lengths[count] = static_cast<GLint>(part.size());
        ++count;
    }
    glShaderSource(shader, count, strings, lengths);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        error = infoLog(shader, false);
        if (error.empty())
            error = "the shader did not compile";
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The text before a library's source: the language version and the stage,
// then line numbering restarted so the compiler's messages point into the
// source as written.
constexpr std::string_view kVertexPrelude = "#version 430 core\n#define ORVANE_VERTEX 1\n#line 1\n";
constexpr std::string_view kFragmentPrelude =
    "#version 430 core\n#define ORVANE_FRAGMENT 1\n#line 1\n";

} // namespace

GlBuffer::GlBuffer(std::shared_ptr<GlContext> ctx, const void* bytes, std::size_t length)
    : Buffer(bytes, length), ctx_(std::move(ctx)) {
    ctx_->makeCurrent();
    glGenBuffers(1, &name_);
    glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(length),
                 bytes != nullptr ? bytes_.data() : nullptr, GL_DYNAMIC_DRAW);
    checkGl("buffer creation");
}

GlBuffer::~GlBuffer() {
    if (name_ != 0 && ctx_->makeCurrent())
        glDeleteBuffers(1, &name_);
}

void GlBuffer::uploadIfWritten() {
    if (!dirty_)
        return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes_.size()), bytes_.data(),
                 GL_DYNAMIC_DRAW);
    dirty_ = false;
}

GlLibraryCore::~GlLibraryCore() {
    if (!ctx_->makeCurrent())
        return;
    glDeleteShader(vertexShader_);
    glDeleteShader(fragmentShader_);
    for (const auto& entry : entries_)
        glDeleteShader(entry.second);
}

GLuint GlLibraryCore::entryShader(GLenum stage, const std::string& name, std::string& error) {
    const auto key = std::make_pair(stage, name);
    if (auto it = entries_.find(key); it != entries_.end())
        return it->second;
    const std::string text =
        "#version 430 core\nvoid " + name + "();\nvoid main() { " + name + "(); }\n";
    const GLuint shader = compileShader(stage, {text}, error);
    if (shader != 0)
        entries_.emplace(key, shader);
    return shader;
}

GlRenderPipelineState::GlRenderPipelineState(const RenderPipelineDescriptor& d,
                                             std::shared_ptr<GlContext> ctx, GLuint program)
    : RenderPipelineState(d), ctx_(std::move(ctx)), program_(program) {}

GlRenderPipelineState::~GlRenderPipelineState() {
    if (ctx_->makeCurrent())
        glDeleteProgram(program_);
}

namespace {

class GlLibrary final : public Library {
  public:
    explicit GlLibrary(std::shared_ptr<GlLibraryCore> core) : core_(std::move(core)) {}
    std::shared_ptr<Function> newFunction(std::string_view name) override {
        return std::make_shared<GlFunction>(name, core_);
    }

  private:
    std::shared_ptr<GlLibraryCore> core_;
};

class GlDevice final : public Device {
  public:
    explicit GlDevice(std::shared_ptr<GlContext> ctx) : ctx_(std::move(ctx)) {}

    std::unique_ptr<Buffer> newBuffer(const void* bytes, std::size_t length) override {
        return std::make_unique<GlBuffer>(ctx_, bytes, length);
    }

    std::unique_ptr<Buffer> newBuffer(std::size_t length) override {
        return std::make_unique<GlBuffer>(ctx_, nullptr, length);
    }

    std::unique_ptr<Library> newLibrary(std::string_view source, std::string& error) override {
        ctx_->makeCurrent();
        // Each stage is compiled now, so a mistake anywhere in the text is
        // reported here rather than when the first pipeline is built.
        const GLuint vertex = compileShader(GL_VERTEX_SHADER, {kVertexPrelude, source}, error);
        if (vertex == 0)
            return nullptr;
        const GLuint fragment =
            compileShader(GL_FRAGMENT_SHADER, {kFragmentPrelude, source}, error);
        if (fragment == 0) {
            glDeleteShader(vertex);
            return nullptr;
        }
        return std::make_unique<GlLibrary>(std::make_shared<GlLibraryCore>(ctx_, vertex, fragment));
    }

    std::unique_ptr<RenderPipelineState> newRenderPipelineState(const RenderPipelineDescriptor& d,
                                                                std::string& error) override {
        auto* vertex = dynamic_cast<GlFunction*>(d.vertexFunction.get());
        auto* fragment = dynamic_cast<GlFunction*>(d.fragmentFunction.get());
        if (vertex == nullptr || fragment == nullptr) {
            error = vertex == nullptr ? "the pipeline has no vertex function"
                                      : "the pipeline has no fragment function";
            return nullptr;
        }
        if (vertex->library().context() != ctx_ || fragment->library().context() != ctx_) {
            error = "the pipeline's functions belong to another device";
            return nullptr;
        }
        ctx_->makeCurrent();
        const GLuint vertexEntry =
            vertex->library().entryShader(GL_VERTEX_SHADER, vertex->name(), error);
        if (vertexEntry == 0)
            return nullptr;
        const GLuint fragmentEntry =
            fragment->library().entryShader(GL_FRAGMENT_SHADER, fragment->name(), error);
        if (fragmentEntry == 0)
            return nullptr;

        // The library's compiled stages hold the functions; the entry objects
        // add a main() that calls the named one. Linking them together makes
        // a missing name the linker's error.
        const GLuint program = glCreateProgram();
        const GLuint shaders[] = {vertex->library().stageShader(GL_VERTEX_SHADER), vertexEntry,
                                  fragment->library().stageShader(GL_FRAGMENT_SHADER),
                                  fragmentEntry};
        for (GLuint s : shaders)
            glAttachShader(program, s);
        glLinkProgram(program);
        for (GLuint s : shaders)
            glDetachShader(program, s);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            error = infoLog(program, true);
            if (error.empty())
                error = "the pipeline's program did not link";
            glDeleteProgram(program);
            return nullptr;
        }
        checkGl("pipeline creation");
        return std::make_unique<GlRenderPipelineState>(d, ctx_, program);
    }

    unsigned long nativeVisualId() const override { return ctx_->nativeVisualId(); }

    bool supportsTextureSampleCount(unsigned count) const override {
        if (count == 1)
            return true;
        if (!ctx_->makeCurrent())
            return false;
        // Asked for a count it lacks, GL quietly takes a larger one (llvmpipe
        // has only 4), so the counts it lists are the ones it can do exactly.
        for (const GLenum format : {GL_RGBA8, GL_DEPTH_COMPONENT32F}) {
            GLint n = 0;
            glGetInternalformativ(GL_RENDERBUFFER, format, GL_NUM_SAMPLE_COUNTS, 1, &n);
            GLint counts[16] = {};
            glGetInternalformativ(GL_RENDERBUFFER, format, GL_SAMPLES, 16, counts);
            const GLint* begin = counts;
            const GLint* end = counts + std::clamp(n, 0, 16);
            if (std::find(begin, end, static_cast<GLint>(count)) == end)
                return false;
        }
        return true;
    }

  private:
    std::unique_ptr<ViewTarget> newViewTarget(unsigned long nativeWindow) override {
        return newGlViewTarget(ctx_, nativeWindow);
    }

    std::shared_ptr<GlContext> ctx_;
};

} // namespace
} // namespace detail

std::unique_ptr<Device> createSystemDefaultDevice(const DeviceOptions& options) {
    auto ctx = detail::GlContext::create(options.nativeDisplay);
    if (ctx == nullptr)
        return nullptr;
    return std::make_unique<detail::GlDevice>(std::move(ctx));
}

} // namespace orvane::gpu
