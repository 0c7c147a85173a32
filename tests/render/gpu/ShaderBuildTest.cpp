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

// The source's second line, "float x = ;", is the broken one, so the log is searched for "2" as
// well as "error". On failure the whole log is printed.
TEST(ShaderBuildTest, SyntaxErrorGivesNoLibraryAndTheCompilerLog) {
    ORVANE_HEADLESS_DEVICE_OR_SKIP(device);
    const auto library = device->newLibrary("void swarmVertex() {\n  float x = ;\n}\n");
    ASSERT_FALSE(library);
    EXPECT_NE(library.error().find("error"), std::string::npos) << library.error();
    EXPECT_NE(library.error().find("2"), std::string::npos)
        << "the log names the source line: " << library.error();

    // A mistake inside one stage's section is still caught at library time.
    const auto fragmentOnly = device->newLibrary(
        "float commonValue;\n#ifdef ORVANE_FRAGMENT\nvoid f() { undeclared = 1; }\n#endif\n");
    ASSERT_FALSE(fragmentOnly);
    EXPECT_NE(fragmentOnly.error().find("undeclared"), std::string::npos) << fragmentOnly.error();
}

// Each bad pairing below must fail its own pipeline with a non-empty message. The final build from
// the same library shows those failures left it usable.
TEST(ShaderBuildTest, MissingOrMisplacedFunctionFailsOnlyItsPipeline) {
    ORVANE_HEADLESS_DEVICE_OR_SKIP(device);
    const auto compiled = device->newLibrary(shaderSource());
    ASSERT_TRUE(compiled) << compiled.error();
    Library* library = compiled->get();

    struct Case {
        const char* vertex;
        const char* fragment;
    };
    // Three cases: a missing fragment function beside a valid vertex one, a missing vertex
    // function beside a valid fragment one, and two existing functions swapped into each other's
    // stage.
    for (const Case c :
         {Case{"starVertex", "starFragmentMissing"}, Case{"noSuchVertex", "swarmFragment"},
          Case{"swarmFragment", "swarmVertex"} /* functions of the other stage */}) {
        const auto failed =
            device->newRenderPipelineState(blendedDescriptor(*library, c.vertex, c.fragment));
        ASSERT_FALSE(failed) << c.vertex << " + " << c.fragment;
        EXPECT_FALSE(failed.error().empty()) << c.vertex << " + " << c.fragment;
    }
    const auto swarm =
        device->newRenderPipelineState(blendedDescriptor(*library, "swarmVertex", "swarmFragment"));
    EXPECT_TRUE(swarm) << swarm.error();
}

// Runs on the recording device only, so it needs no GPU.
TEST(ShaderBuildTest, DescriptorCopyIsIndependentOfTheOriginal) {
    const auto device = createRecordingDevice();
    const auto library = std::move(*device->newLibrary(shaderSource()));
    RenderPipelineDescriptor original = blendedDescriptor(*library, "swarmVertex", "swarmFragment");
    // Right after the copy every field matches, and the vertex function compares equal to the
    // original's.
    RenderPipelineDescriptor copy = original;
    EXPECT_EQ(copy.colorAttachments[0], original.colorAttachments[0]);
    EXPECT_EQ(copy.depthAttachmentPixelFormat, original.depthAttachmentPixelFormat);
    EXPECT_EQ(copy.rasterSampleCount, original.rasterSampleCount);
    EXPECT_EQ(copy.vertexFunction, original.vertexFunction);

    // Reassigning the copy's function, its attachment's blending and its sample count must leave
    // the original as it was.
    copy.vertexFunction = library->newFunction("starVertex");
    copy.colorAttachments[0].blendingEnabled = false;
    copy.rasterSampleCount = 1;
    EXPECT_EQ(original.vertexFunction->name(), "swarmVertex");
    EXPECT_TRUE(original.colorAttachments[0].blendingEnabled);
    EXPECT_EQ(original.rasterSampleCount, 4u);

    // A state keeps the settings it was made with.
    const auto state = device->newRenderPipelineState(original);
    ASSERT_TRUE(state) << state.error();
    // Changing the descriptor after the state is made must not reach the state. The state reports
    // the 4 samples it was built with.
    original.rasterSampleCount = 2;
    EXPECT_EQ((*state)->descriptor().rasterSampleCount, 4u);
}

// The same checks run on the recording device and on the headless device. A null device is
// skipped, so a machine without a GPU still tests the recording one.
TEST(ShaderBuildTest, DepthStatesReportTheirSettings) {
    const auto recording = createRecordingDevice();
    auto headless = createSystemDefaultDevice({});
    for (Device* device : {recording.get(), headless.get()}) {
        if (device == nullptr) {
            continue;
        }
        DepthStencilDescriptor d;
        // A default DepthStencilDescriptor gives Always with depth writes off.
        EXPECT_EQ(device->newDepthStencilState(d)->depthCompareFunction(), CompareFunction::Always);
        EXPECT_FALSE(device->newDepthStencilState(d)->depthWriteEnabled());
        d.depthCompareFunction = CompareFunction::LessEqual;
        d.depthWriteEnabled = true;
        // Both states come from one descriptor object that changes between the two calls. Each
        // must keep the write flag it was made with: true for writing, false for translucent.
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
