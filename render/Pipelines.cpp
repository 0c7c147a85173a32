// The renderer's pipelines and depth states, built from the shader source;
// a failure keeps the saver's own words ("Cannot load Metal shaders: ...").
#include "render/Renderer.h"

#include "render/BufferSlots.h"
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
    color.sourceRGBBlendFactor = gpu::BlendFactor::SourceAlpha;
    color.sourceAlphaBlendFactor = gpu::BlendFactor::One;
    color.destinationRGBBlendFactor = gpu::BlendFactor::OneMinusSourceAlpha;
    color.destinationAlphaBlendFactor = gpu::BlendFactor::OneMinusSourceAlpha;
    d.depthAttachmentPixelFormat = view.depthStencilPixelFormat();
    d.rasterSampleCount = view.sampleCount();
    return d;
}

} // namespace

Result<void> Renderer::createPipeline(gpu::Device& device, const gpu::View& view,
                                      const std::filesystem::path& resourceDir,
                                      const ShaderCheck& check) {
    Result<std::string> source = readShaderSource(resourceDir / kShaderFileName);
    if (!source) {
        return Failure{"Cannot load Metal shaders: " + source.error()};
    }
    if (check) {
        if (Result<void> checked = check(*source); !checked) {
            return Failure{"Cannot load Metal shaders: " + checked.error()};
        }
    }
    return buildPipelines(device, view, *source);
}

Result<void> Renderer::buildPipelines(gpu::Device& device, const gpu::View& view,
                                      std::string_view source) {
    Result<std::unique_ptr<gpu::Library>> library = device.newLibrary(withBufferSlots(source));
    if (!library) {
        return Failure{"Cannot load Metal shaders: " + library.error()};
    }

    const auto swarmVertex = (*library)->newFunction("swarmVertex");
    const auto swarmFragment = (*library)->newFunction("swarmFragment");
    const auto starVertex = (*library)->newFunction("starVertex");
    const auto starFragment = (*library)->newFunction("starFragment");

    // Each pipeline that fails leaves its message; the star pipeline's, the
    // later one, wins when both fail.
    Result<void> outcome;
    gpu::RenderPipelineDescriptor descriptor = sharedDescriptor(view);
    descriptor.vertexFunction = swarmVertex;
    descriptor.fragmentFunction = swarmFragment;
    auto built = device.newRenderPipelineState(descriptor);
    if (built) {
        pipeline = std::move(*built);
    } else {
        outcome = Failure{"Cannot create Metal pipeline: " + built.error()};
    }

    gpu::RenderPipelineDescriptor starDescriptor = descriptor;
    starDescriptor.vertexFunction = starVertex;
    starDescriptor.fragmentFunction = starFragment;
    auto starBuilt = device.newRenderPipelineState(starDescriptor);
    if (starBuilt) {
        starPipeline = std::move(*starBuilt);
    } else {
        outcome = Failure{"Cannot create star pipeline: " + starBuilt.error()};
    }

    gpu::DepthStencilDescriptor depth;
    depth.depthCompareFunction = gpu::CompareFunction::LessEqual;
    depth.depthWriteEnabled = true;
    depthState = device.newDepthStencilState(depth);
    depth.depthWriteEnabled = false;
    translucentDepthState = device.newDepthStencilState(depth);
    return outcome;
}

} // namespace orvane
