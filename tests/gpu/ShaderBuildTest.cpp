// Building libraries, pipelines and depth states on the real OpenGL device:
// failures are results carrying the driver's own words.
#include "GpuTestSupport.h"

#include <gtest/gtest.h>

namespace orvane::gpu {
namespace {

using testing::blendedDescriptor;
using testing::shaderSource;

TEST(ShaderBuildTest, ShippedSourceBuildsBothPipelinesWithTheirSettings) {
    ORVANE_HEADLESS_DEVICE_OR_SKIP(device);
    testing::Programs programs(*device);
    ASSERT_TRUE(programs.swarm && programs.stars);
    for (const RenderPipelineState* state : {programs.swarm.get(), programs.stars.get()}) {
        const RenderPipelineDescriptor& d = state->descriptor();
        EXPECT_EQ(d.colorAttachments[0],
                  blendedDescriptor(*programs.library, "a", "b").colorAttachments[0]);
        EXPECT_EQ(d.depthAttachmentPixelFormat, PixelFormat::Depth32Float);
        EXPECT_EQ(d.rasterSampleCount, 4u);
    }
    EXPECT_EQ(programs.swarm->descriptor().vertexFunction->name(), "swarmVertex");
    EXPECT_EQ(programs.stars->descriptor().fragmentFunction->name(), "starFragment");
}

TEST(ShaderBuildTest, SyntaxErrorGivesNoLibraryAndTheCompilerLog) {
    ORVANE_HEADLESS_DEVICE_OR_SKIP(device);
    std::string error;
    const auto library = device->newLibrary("void swarmVertex() {\n  float x = ;\n}\n", error);
    EXPECT_EQ(library, nullptr);
    EXPECT_NE(error.find("error"), std::string::npos) << error;
    EXPECT_NE(error.find("2"), std::string::npos) << "the log names the source line: " << error;

    // A mistake inside one stage's section is still caught at library time.
    error.clear();
    EXPECT_EQ(
        device->newLibrary(
            "float commonValue;\n#ifdef ORVANE_FRAGMENT\nvoid f() { undeclared = 1; }\n#endif\n",
            error),
        nullptr);
    EXPECT_NE(error.find("undeclared"), std::string::npos) << error;
}

TEST(ShaderBuildTest, MissingOrMisplacedFunctionFailsOnlyItsPipeline) {
    ORVANE_HEADLESS_DEVICE_OR_SKIP(device);
    std::string error;
    const auto library = device->newLibrary(shaderSource(), error);
    ASSERT_NE(library, nullptr) << error;

    struct Case {
        const char* vertex;
        const char* fragment;
    };
    for (const Case c :
         {Case{"starVertex", "starFragmentMissing"}, Case{"noSuchVertex", "swarmFragment"},
          Case{"swarmFragment", "swarmVertex"} /* functions of the other stage */}) {
        error.clear();
        const auto failed = device->newRenderPipelineState(
            blendedDescriptor(*library, c.vertex, c.fragment), error);
        EXPECT_EQ(failed, nullptr) << c.vertex << " + " << c.fragment;
        EXPECT_FALSE(error.empty()) << c.vertex << " + " << c.fragment;
    }
    error.clear();
    const auto swarm = device->newRenderPipelineState(
        blendedDescriptor(*library, "swarmVertex", "swarmFragment"), error);
    EXPECT_NE(swarm, nullptr) << error;
}

TEST(ShaderBuildTest, DescriptorCopyIsIndependentOfTheOriginal) {
    const auto device = createRecordingDevice();
    std::string error;
    const auto library = device->newLibrary(shaderSource(), error);
    RenderPipelineDescriptor original = blendedDescriptor(*library, "swarmVertex", "swarmFragment");
    RenderPipelineDescriptor copy = original;
    EXPECT_EQ(copy.colorAttachments[0], original.colorAttachments[0]);
    EXPECT_EQ(copy.depthAttachmentPixelFormat, original.depthAttachmentPixelFormat);
    EXPECT_EQ(copy.rasterSampleCount, original.rasterSampleCount);
    EXPECT_EQ(copy.vertexFunction, original.vertexFunction);

    copy.vertexFunction = library->newFunction("starVertex");
    copy.colorAttachments[0].blendingEnabled = false;
    copy.rasterSampleCount = 1;
    EXPECT_EQ(original.vertexFunction->name(), "swarmVertex");
    EXPECT_TRUE(original.colorAttachments[0].blendingEnabled);
    EXPECT_EQ(original.rasterSampleCount, 4u);

    // A state keeps the settings it was made with.
    const auto state = device->newRenderPipelineState(original, error);
    ASSERT_NE(state, nullptr) << error;
    original.rasterSampleCount = 2;
    EXPECT_EQ(state->descriptor().rasterSampleCount, 4u);
}

TEST(ShaderBuildTest, DepthStatesReportTheirSettings) {
    const auto recording = createRecordingDevice();
    auto headless = createSystemDefaultDevice({});
    for (Device* device : {recording.get(), headless.get()}) {
        if (device == nullptr)
            continue;
        DepthStencilDescriptor d;
        EXPECT_EQ(device->newDepthStencilState(d)->depthCompareFunction(), CompareFunction::Always);
        EXPECT_FALSE(device->newDepthStencilState(d)->depthWriteEnabled());
        d.depthCompareFunction = CompareFunction::LessEqual;
        d.depthWriteEnabled = true;
        const auto writing = device->newDepthStencilState(d);
        d.depthWriteEnabled = false;
        const auto translucent = device->newDepthStencilState(d);
        EXPECT_EQ(writing->depthCompareFunction(), CompareFunction::LessEqual);
        EXPECT_TRUE(writing->depthWriteEnabled());
        EXPECT_EQ(translucent->depthCompareFunction(), CompareFunction::LessEqual);
        EXPECT_FALSE(translucent->depthWriteEnabled());
    }
}

} // namespace
} // namespace orvane::gpu
