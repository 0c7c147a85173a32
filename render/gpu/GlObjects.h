// Private to the GPU layer: the OpenGL objects behind the public resources,
// shared by the device that makes them and the passes that use them.
#pragma once

#include "render/gpu/GlContext.h"
#include "render/gpu/Gpu.h"
#include "render/gpu/ViewTarget.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::gpu::detail {

class GlBuffer final : public Buffer {
  public:
    GlBuffer(const Device& device, std::shared_ptr<GlContext> ctx, const void* bytes,
             std::size_t length);
    ~GlBuffer() override;
    // Sends the CPU copy to the GPU if it was asked for since the last time.
    // glBufferData gives the buffer fresh storage, so draws of frames already
    // submitted keep reading the bytes they were submitted with.
    void uploadIfWritten();
    GLuint name() const noexcept { return name_; }

  private:
    std::shared_ptr<GlContext> ctx_;
    GLuint name_ = 0;
};

// The compiled stages of one library source, shared by its functions.
class GlLibraryCore {
  public:
    GlLibraryCore(std::shared_ptr<GlContext> ctx, GLuint vertexShader, GLuint fragmentShader)
        : ctx_(std::move(ctx)), vertexShader_(vertexShader), fragmentShader_(fragmentShader) {}
    ~GlLibraryCore();
    GlLibraryCore(const GlLibraryCore&) = delete;
    GlLibraryCore& operator=(const GlLibraryCore&) = delete;

    GLuint stageShader(GLenum stage) const noexcept {
        return stage == GL_VERTEX_SHADER ? vertexShader_ : fragmentShader_;
    }
    // A shader object whose main() calls `name`, compiled once per stage and
    // name, or the compiler's log if the name cannot be called.
    Result<GLuint> entryShader(GLenum stage, const std::string& name);
    const std::shared_ptr<GlContext>& context() const noexcept { return ctx_; }

  private:
    std::shared_ptr<GlContext> ctx_;
    GLuint vertexShader_ = 0;
    GLuint fragmentShader_ = 0;
    std::map<std::pair<GLenum, std::string>, GLuint> entries_;
};

class GlFunction final : public Function {
  public:
    GlFunction(const Device& device, std::string_view name, std::shared_ptr<GlLibraryCore> library)
        : Function(device, name), library_(std::move(library)) {}
    GlLibraryCore& library() const noexcept { return *library_; }

  private:
    std::shared_ptr<GlLibraryCore> library_;
};

class GlRenderPipelineState final : public RenderPipelineState {
  public:
    GlRenderPipelineState(const Device& device, const RenderPipelineDescriptor& d,
                          std::shared_ptr<GlContext> ctx, GLuint program);
    ~GlRenderPipelineState() override;
    GLuint program() const noexcept { return program_; }

  private:
    std::shared_ptr<GlContext> ctx_;
    GLuint program_ = 0;
};

// The view's multisample colour and depth targets, its resolve target when it
// has no window, and the replay of a pass into them.
std::unique_ptr<ViewTarget> newGlViewTarget(std::shared_ptr<GlContext> ctx, const Surface& surface);

} // namespace orvane::gpu::detail
