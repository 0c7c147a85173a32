// Shared set-up for the GPU layer's tests: a headless device, the shipped
// shader source (with its buffer slots and values defined, as the renderer compiles it)
// and the two pipelines and depth states built from it the way the saver
// builds them.
#pragma once

#include "render/ShaderDefines.h"
#include "render/gpu/Gpu.h"
#include "tests/support/GpuCommands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace orvane::gpu::testing {

// ORVANE_SOURCE_DIR is a string literal joined to the relative path at compile time, so the
// shaders are read from the source tree rather than from beside the test binary. The text then
// passes through withShaderDefines, as the renderer's own source does.
inline std::string shaderSource() {
    std::ifstream in(ORVANE_SOURCE_DIR "/resources/Shaders.glsl");
    std::stringstream text;
    text << in.rdbuf();
    return withShaderDefines(text.str());
}

// RGB blends source over destination by source alpha, while alpha adds the source's alpha in full.
// The colour format, Depth32Float and four samples match the view that configureLikeSaver sets up.
inline RenderPipelineDescriptor blendedDescriptor(Library& library, const char* vertex,
                                                  const char* fragment) {
    RenderPipelineDescriptor d;
    d.vertexFunction = library.newFunction(vertex);
    d.fragmentFunction = library.newFunction(fragment);
    auto& c = d.colorAttachments[0];
    c.pixelFormat = PixelFormat::BGRA8Unorm;
    c.blendingEnabled = true;
    c.sourceRGBBlendFactor = BlendFactor::SourceAlpha;
    c.sourceAlphaBlendFactor = BlendFactor::One;
    c.destinationRGBBlendFactor = BlendFactor::OneMinusSourceAlpha;
    c.destinationAlphaBlendFactor = BlendFactor::OneMinusSourceAlpha;
    d.depthAttachmentPixelFormat = PixelFormat::Depth32Float;
    d.rasterSampleCount = 4;
    return d;
}

struct Programs {
    std::unique_ptr<Library> library;
    std::unique_ptr<RenderPipelineState> swarm;
    std::unique_ptr<RenderPipelineState> stars;
    std::unique_ptr<DepthStencilState> depth;       // less-equal, writes
    std::unique_ptr<DepthStencilState> translucent; // less-equal, no writes

    // If the library fails to compile, the constructor returns with every member null, depth
    // states included. A pipeline that fails leaves only its own member null. EXPECT rather than
    // ASSERT records each failure without leaving the constructor, so callers check members before
    // use.
    explicit Programs(Device& device) {
        auto compiled = device.newLibrary(shaderSource());
        EXPECT_TRUE(compiled) << compiled.error();
        if (!compiled) {
            return;
        }
        library = std::move(*compiled);
        auto builtSwarm = device.newRenderPipelineState(
            blendedDescriptor(*library, "swarmVertex", "swarmFragment"));
        EXPECT_TRUE(builtSwarm) << builtSwarm.error();
        if (builtSwarm) {
            swarm = std::move(*builtSwarm);
        }
        auto builtStars = device.newRenderPipelineState(
            blendedDescriptor(*library, "starVertex", "starFragment"));
        EXPECT_TRUE(builtStars) << builtStars.error();
        if (builtStars) {
            stars = std::move(*builtStars);
        }
        // depth tests and writes, for opaque shapes. translucent tests against that depth without
        // writing it.
        depth = device.newDepthStencilState({CompareFunction::LessEqual, true});
        translucent = device.newDepthStencilState({CompareFunction::LessEqual, false});
    }
};

// A view set up as the saver sets up its own.
inline void configureLikeSaver(View& view) {
    EXPECT_TRUE(view.setColorPixelFormat(PixelFormat::BGRA8Unorm));
    EXPECT_TRUE(view.setDepthStencilPixelFormat(PixelFormat::Depth32Float));
    EXPECT_TRUE(view.setSampleCount(4));
    // In 8-bit channels this is (7, 12, 25, 255), the colour RenderTest treats as clear.
    view.setClearColor({7 / 255.0, 12 / 255.0, 25 / 255.0, 1.0});
}

} // namespace orvane::gpu::testing

// GTEST_SKIP returns from the enclosing test. The trailing static_assert(true) lets the macro be
// used with a closing semicolon, like a statement.
#define ORVANE_HEADLESS_DEVICE_OR_SKIP(device)                                                     \
    auto device = ::orvane::gpu::createSystemDefaultDevice({});                                    \
    if (!device) {                                                                                 \
        GTEST_SKIP() << "no headless OpenGL 4.3 device on this machine";                           \
    }                                                                                              \
    static_assert(true)
