// Building the GPU programs on the real OpenGL device: each way the shader
// source can fail gives its own message and leaves its own set of objects,
// the view stays failed (nothing is ever committed), and a good source gives
// two pipelines that differ only in their functions.
#include "tests/support/SaverTestSupport.h"

#include <initializer_list>
#include <optional>
#include <random>
#include <string>

namespace orvane::testing {
namespace {

struct FailureCase {
    const char* name;
    // The folder's content: nullopt leaves the folder without a source.
    std::optional<std::string> (*source)();
    const char* messageStart;
    bool pipeline;
    bool starPipeline;
    bool depthStates;
    // A piece of the driver's own words the message must carry, if any.
    const char* detail;
};

std::string renamed(std::initializer_list<const char*> names) {
    std::string text = shippedShaderSource();
    for (const char* name : names) {
        text = replaceAll(text, std::string("void ") + name + "(",
                          std::string("void ") + name + "Gone(");
    }
    return text;
}

// 64 KiB of seeded random bytes, NUL bytes and broken UTF-8 sequences included.
std::string binaryGarbage() {
    std::mt19937 random(20240613);
    std::string bytes(64 * 1024, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

const FailureCase kFailures[] = {
    {"resource missing", [] { return std::optional<std::string>(); },
     "Cannot load Metal shaders: ", false, false, false, "Shaders.glsl"},
    {"not UTF-8 text",
     [] { return std::optional<std::string>(shippedShaderSource() + "// \xff\xfe\n"); },
     "Cannot load Metal shaders: ", false, false, false, "Shaders.glsl"},
    // GLSL wants at least one declaration: an empty text does not compile.
    {"empty", [] { return std::optional<std::string>(""); }, "Cannot load Metal shaders: ", false,
     false, false, "error"},
    {"binary garbage", [] { return std::optional<std::string>(binaryGarbage()); },
     "Cannot load Metal shaders: ", false, false, false, "Shaders.glsl"},
    {"garbage that is valid UTF-8",
     [] { return std::optional<std::string>(std::string("\x01\x7f\u00e9\u20ac @@ ### }{ ;;\n")); },
     "Cannot load Metal shaders: ", false, false, false, "error"},
    // The compiler would stop at the NUL and build the text before it.
    {"junk after a NUL byte",
     [] {
         return std::optional<std::string>(shippedShaderSource() + std::string(1, '\0') +
                                           "this is not GLSL }}}");
     },
     "Cannot load Metal shaders: ", false, false, false, "NUL"},
    {"syntax error",
     [] {
         return std::optional<std::string>(
             replaceAll(shippedShaderSource(), "struct Uniforms {", "struct Uniforms { vec4 ;"));
     },
     "Cannot load Metal shaders: ", false, false, false, "error"},
    // The compiler's line numbers are those of the file, whatever is put
    // before its text.
    {"an error on line 3",
     [] { return std::optional<std::string>("// one\n// two\nfloat f() { return x; }\n"); },
     "Cannot load Metal shaders: ", false, false, false, "0:3("},
    {"starFragment missing", [] { return std::optional<std::string>(renamed({"starFragment"})); },
     "Cannot create star pipeline: ", true, false, true, "starFragment"},
    {"both mesh functions missing",
     [] {
         return std::optional<std::string>(renamed({"swarmVertex", "swarmFragment"}));
     },
     "Cannot create Metal pipeline: ", false, true, true, "swarm"},
    {"all four missing",
     [] {
         return std::optional<std::string>(
             renamed({"swarmVertex", "swarmFragment", "starVertex", "starFragment"}));
     },
     "Cannot create star pipeline: ", false, false, true, "star"},
};

TEST(PipelineFailureTest, EachBrokenSourceGivesItsMessageAndObjects) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (const auto text = c.source()) {
            folder.writeShaderSource(*text);
        }
        ManualClock clock(1.0);
        auto view = makeHeadlessView(clock, {0, 0, 160, 90}, folder.path());
        ORVANE_SKIP_WITHOUT_DEVICE(view);

        ASSERT_TRUE(view->errorMessage());
        const std::string& message = *view->errorMessage();
        EXPECT_TRUE(message.starts_with(c.messageStart)) << message;
        EXPECT_GT(message.size(), std::string(c.messageStart).size()) << "no description";
        if (c.detail != nullptr) {
            EXPECT_NE(message.find(c.detail), std::string::npos) << message;
        }
        const Renderer& r = parts(*view).renderer();
        EXPECT_EQ(r.pipeline != nullptr, c.pipeline);
        EXPECT_EQ(r.starPipeline != nullptr, c.starPipeline);
        EXPECT_EQ(r.depthState != nullptr, c.depthStates);
        EXPECT_EQ(r.translucentDepthState != nullptr, c.depthStates);

        // Creation still went on: the GPU view, the geometry and the reset swarm.
        ASSERT_NE(view->metalView(), nullptr);
        EXPECT_TRUE(view->metalView()->isHidden());
        EXPECT_NE(r.coneBuffer, nullptr);
        EXPECT_NE(r.starBuffer, nullptr);
        EXPECT_NE(r.uniformBuffer, nullptr);
        EXPECT_NE(parts(*view).swarm().agents[0].position, Vec4{});

        // And no frame is ever drawn.
        present(*view, view->startAnimation());
        for (int k = 1; k <= 3; ++k) {
            clock.set(1.0 + k / 30.0);
            present(*view, view->animateOneFrame());
        }
        redraw(*view);
        EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 0u);
        EXPECT_EQ(view->metalView()->presentedFrameCount(), 0u);
        EXPECT_EQ(r.coneInstanceCount + r.sphereInstanceCount, 0u);
    }
}

TEST(PipelineFailureTest, GoodSourceGivesPipelinesThatDifferOnlyInTheirFunctions) {
    ManualClock clock(0.0);
    auto view = makeHeadlessView(clock, {0, 0, 160, 90});
    ORVANE_SKIP_WITHOUT_DEVICE(view);
    ASSERT_FALSE(view->errorMessage()) << *view->errorMessage();
    EXPECT_FALSE(view->metalView()->isHidden());

    const Renderer& r = parts(*view).renderer();
    ASSERT_NE(r.pipeline, nullptr);
    ASSERT_NE(r.starPipeline, nullptr);
    const gpu::RenderPipelineDescriptor& mesh = r.pipeline->descriptor();
    const gpu::RenderPipelineDescriptor& stars = r.starPipeline->descriptor();

    gpu::RenderPipelineColorAttachmentDescriptor blend;
    blend.pixelFormat = gpu::PixelFormat::BGRA8Unorm;
    blend.blendingEnabled = true;
    blend.sourceRGBBlendFactor = gpu::BlendFactor::SourceAlpha;
    blend.sourceAlphaBlendFactor = gpu::BlendFactor::One;
    blend.destinationRGBBlendFactor = gpu::BlendFactor::OneMinusSourceAlpha;
    blend.destinationAlphaBlendFactor = gpu::BlendFactor::OneMinusSourceAlpha;
    for (const gpu::RenderPipelineDescriptor* d : {&mesh, &stars}) {
        EXPECT_EQ(d->colorAttachments[0], blend);
        EXPECT_EQ(d->depthAttachmentPixelFormat, gpu::PixelFormat::Depth32Float);
        EXPECT_EQ(d->rasterSampleCount, 4u);
    }
    EXPECT_EQ(mesh.vertexFunction->name(), "swarmVertex");
    EXPECT_EQ(mesh.fragmentFunction->name(), "swarmFragment");
    EXPECT_EQ(stars.vertexFunction->name(), "starVertex");
    EXPECT_EQ(stars.fragmentFunction->name(), "starFragment");

    EXPECT_EQ(r.depthState->depthCompareFunction(), gpu::CompareFunction::LessEqual);
    EXPECT_TRUE(r.depthState->depthWriteEnabled());
    EXPECT_EQ(r.translucentDepthState->depthCompareFunction(), gpu::CompareFunction::LessEqual);
    EXPECT_FALSE(r.translucentDepthState->depthWriteEnabled());
}

} // namespace
} // namespace orvane::testing
