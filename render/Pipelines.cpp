// The renderer's pipelines and depth states, built from the shader source;
// a failure keeps the saver's own words ("Cannot load Metal shaders: ...").
#include "render/Renderer.h"

#include "render/ShaderDefines.h"
#include "render/ShaderDigest.h"
#include "render/ShaderSource.h"

#include <algorithm>

namespace orvane {

namespace {

// What a message keeps of a compiler's or linker's log.
constexpr std::size_t kLogLinesKept = 20;
constexpr std::size_t kLogBytesKept = 2000;

// A log can run to megabytes, an error for each line of a long source; the
// message goes to standard error and is laid out on screen, which takes
// pango minutes for a megabyte. So it keeps the log's first lines and says
// how many more there were.
std::string firstLinesOf(std::string_view log) {
    std::string kept;
    std::size_t keptLines = 0;
    std::size_t at = 0;
    while (at < log.size() && keptLines < kLogLinesKept) {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        std::string_view line = log.substr(at, end - at);
        if (kept.size() + line.size() > kLogBytesKept) {
            if (keptLines > 0) {
                break;
            }
            // A first line longer than all that is kept: its start, cut
            // between two characters.
            std::size_t cut = kLogBytesKept;
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
                --cut;
            }
            kept.append(line.substr(0, cut));
            kept += "…";
        } else {
            kept.append(line);
        }
        kept += '\n';
        at = end + 1;
        ++keptLines;
    }
    if (at >= log.size()) {
        kept.pop_back();
        return kept;
    }
    const std::string_view rest = log.substr(at);
    const auto more = std::count(rest.begin(), rest.end(), '\n') + 1;
    return kept + "… and " + std::to_string(more) + (more == 1 ? " more line" : " more lines");
}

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
    drawsInPart = sha256Hex(source) == shippedShaderSha256();
    Result<std::unique_ptr<gpu::Library>> library = device.newLibrary(withShaderDefines(source));
    if (!library) {
        return Failure{"Cannot load Metal shaders: " + firstLinesOf(library.error())};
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
        outcome = Failure{"Cannot create Metal pipeline: " + firstLinesOf(built.error())};
    }

    gpu::RenderPipelineDescriptor starDescriptor = descriptor;
    starDescriptor.vertexFunction = starVertex;
    starDescriptor.fragmentFunction = starFragment;
    auto starBuilt = device.newRenderPipelineState(starDescriptor);
    if (starBuilt) {
        starPipeline = std::move(*starBuilt);
    } else {
        outcome = Failure{"Cannot create star pipeline: " + firstLinesOf(starBuilt.error())};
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
