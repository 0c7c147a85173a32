#include "render/Renderer.h"

#include "render/ShaderSource.h"

namespace orvane {

namespace {

// Both pipelines blend: colour = src * srcAlpha + dst * (1 - srcAlpha),
// alpha = src + dst * (1 - srcAlpha).
gpu::RenderPipelineDescriptor sharedDescriptor(const gpu::View& view) {
    gpu::RenderPipelineDescriptor d;
    gpu::RenderPipelineColorAttachmentDescriptor& color = d.colorAttachments[0];
    color.pixelFormat = view.colorPixelFormat();
    color.blendingEnabled = true;
    color.rgbBlendOperation = gpu::BlendOperation::Add;
    color.alphaBlendOperation = gpu::BlendOperation::Add;
    color.sourceRGBBlendFactor = gpu::BlendFactor::SourceAlpha;
    color.sourceAlphaBlendFactor = gpu::BlendFactor::One;
    color.destinationRGBBlendFactor = gpu::BlendFactor::OneMinusSourceAlpha;
    color.destinationAlphaBlendFactor = gpu::BlendFactor::OneMinusSourceAlpha;
    d.depthAttachmentPixelFormat = view.depthStencilPixelFormat();
    d.rasterSampleCount = view.sampleCount();
    return d;
}

} // namespace

void Renderer::createPipeline(gpu::Device& device, const gpu::View& view,
                              const std::filesystem::path& resourceDir,
                              std::optional<std::string>& errorMessage) {
    // One error slot: each step that fails leaves its words here.
    std::string error;
    std::unique_ptr<gpu::Library> library;
    if (std::optional<std::string> source = readShaderSource(resourceDir / kShaderFileName, error)) {
        library = device.newLibrary(*source, error);
    }
    if (!library) {
        errorMessage = "Cannot load Metal shaders: " + error;
        return;
    }

    const auto swarmVertex = library->newFunction("swarmVertex");
    const auto swarmFragment = library->newFunction("swarmFragment");
    const auto starVertex = library->newFunction("starVertex");
    const auto starFragment = library->newFunction("starFragment");

    gpu::RenderPipelineDescriptor descriptor = sharedDescriptor(view);
    descriptor.vertexFunction = swarmVertex;
    descriptor.fragmentFunction = swarmFragment;
    pipeline = device.newRenderPipelineState(descriptor, error);
    if (!pipeline) {
        errorMessage = "Cannot create Metal pipeline: " + error;
    }

    gpu::RenderPipelineDescriptor starDescriptor = descriptor;
    starDescriptor.vertexFunction = starVertex;
    starDescriptor.fragmentFunction = starFragment;
    starPipeline = device.newRenderPipelineState(starDescriptor, error);
    if (!starPipeline) {
        errorMessage = "Cannot create star pipeline: " + error;
    }

    gpu::DepthStencilDescriptor depth;
    depth.depthCompareFunction = gpu::CompareFunction::LessEqual;
    depth.depthWriteEnabled = true;
    depthState = device.newDepthStencilState(depth);
    depth.depthWriteEnabled = false;
    translucentDepthState = device.newDepthStencilState(depth);
}

} // namespace orvane
