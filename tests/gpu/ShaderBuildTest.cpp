// Building libraries, pipelines and depth states on the real OpenGL device:
// failures are results carrying the driver's own words.
#include "GpuTestSupport.h"
#include "HostileShaders.h"

#include <gtest/gtest.h>

namespace orvane::gpu {
namespace {

using testing::blendedDescriptor;
using testing::shaderSource;

// Programs builds the shipped library and both pipelines on the device. The reference descriptor
// is built only for its first color attachment, so its two function names do not affect what is
// compared. Each pipeline must carry the same blending as that reference, a Depth32Float depth
// format and 4 samples.
TEST(ShaderBuildTest, ShippedSourceBuildsBothPipelinesWithTheirSettings) {
    ORVANE_HEADLESS_DEVICE_OR_SKIP(device);
    testing::Programs programs(*device);
    // Both states must exist before the loop dereferences them, so this is an assertion rather
    // than an expectation.
    ASSERT_TRUE(programs.swarm && programs.stars);
    for (const RenderPipelineState* state : {programs.swarm.get(), programs.stars.get()}) {
        const RenderPipelineDescriptor& d = state->descriptor();
        EXPECT_EQ(d.colorAttachments[0],
                  blendedDescriptor(*programs.library, "a", "b").colorAttachments[0]);
        EXPECT_EQ(d.depthAttachmentPixelFormat, PixelFormat::Depth32Float);
        EXPECT_EQ(d.rasterSampleCount, 4u);
    }
    // The two pipelines are told apart by the functions they were built from, one stage each.
    EXPECT_EQ(programs.swarm->descriptor().vertexFunction->name(), "swarmVertex");
    EXPECT_EQ(programs.stars->descriptor().fragmentFunction->name(), "starFragment");
}

TEST(ShaderBuildTest, SyntaxErrorGivesNoLibraryAndTheCompilerLog) {
    ORVANE_HEADLESS_DEVICE_OR_SKIP(device);
    // The statement "float x = ;" is on the source's second line, so the driver's log should
    // mention 2 as well as the word "error".
    const auto library = device->newLibrary("void swarmVertex() {\n  float x = ;\n}\n");
    ASSERT_FALSE(library);
    EXPECT_NE(library.error().find("error"), std::string::npos) << library.error();
    EXPECT_NE(library.error().find("2"), std::string::npos)
        << "the log names the source line: " << library.error();

    // A mistake inside one stage's section is still caught at library time.
    const auto fragmentOnly = device->newLibrary(
        "float commonValue;\n#ifdef ORVANE_FRAGMENT\nvoid f() { undeclared = 1; }\n#endif\n");
    // The faulty function sits only under ORVANE_FRAGMENT, yet library creation already refuses
    // it. The library step must therefore compile the fragment section too, not leave it until a
    // pipeline asks for it.
    ASSERT_FALSE(fragmentOnly);
    EXPECT_NE(fragmentOnly.error().find("undeclared"), std::string::npos) << fragmentOnly.error();
}

TEST(ShaderBuildTest, MissingOrMisplacedFunctionFailsOnlyItsPipeline) {
    ORVANE_HEADLESS_DEVICE_OR_SKIP(device);
    // One library serves every case below, so a failed pipeline must leave it usable for the good
    // pair at the end.
    const auto compiled = device->newLibrary(shaderSource());
    ASSERT_TRUE(compiled) << compiled.error();
    Library* library = compiled->get();

    struct Case {
        const char* vertex;
        const char* fragment;
    };
    // The cases are a missing fragment function, a missing vertex function, and two real functions
    // each given to the other stage.
    for (const Case c :
         {Case{"starVertex", "starFragmentMissing"}, Case{"noSuchVertex", "swarmFragment"},
          Case{"swarmFragment", "swarmVertex"} /* functions of the other stage */}) {
        const auto failed =
            device->newRenderPipelineState(blendedDescriptor(*library, c.vertex, c.fragment));
        ASSERT_FALSE(failed) << c.vertex << " + " << c.fragment;
        // A refusal must carry words, not an empty message.
        EXPECT_FALSE(failed.error().empty()) << c.vertex << " + " << c.fragment;
    }
    // After three failures on the same library, the correct pair must still build.
    const auto swarm =
        device->newRenderPipelineState(blendedDescriptor(*library, "swarmVertex", "swarmFragment"));
    EXPECT_TRUE(swarm) << swarm.error();
}

TEST(ShaderBuildTest, DescriptorCopyIsIndependentOfTheOriginal) {
    // The recording device needs no GPU, so this test never skips.
    const auto device = createRecordingDevice();
    const auto library = std::move(*device->newLibrary(shaderSource()));
    RenderPipelineDescriptor original = blendedDescriptor(*library, "swarmVertex", "swarmFragment");
    // The copy must start equal in every field compared, including the same vertex function.
    RenderPipelineDescriptor copy = original;
    EXPECT_EQ(copy.colorAttachments[0], original.colorAttachments[0]);
    EXPECT_EQ(copy.depthAttachmentPixelFormat, original.depthAttachmentPixelFormat);
    EXPECT_EQ(copy.rasterSampleCount, original.rasterSampleCount);
    EXPECT_EQ(copy.vertexFunction, original.vertexFunction);

    // Reassigning and editing the copy must leave the original's function, blending and sample
    // count as they were.
    copy.vertexFunction = library->newFunction("starVertex");
    copy.colorAttachments[0].blendingEnabled = false;
    copy.rasterSampleCount = 1;
    EXPECT_EQ(original.vertexFunction->name(), "swarmVertex");
    EXPECT_TRUE(original.colorAttachments[0].blendingEnabled);
    EXPECT_EQ(original.rasterSampleCount, 4u);

    // A state keeps the settings it was made with.
    const auto state = device->newRenderPipelineState(original);
    ASSERT_TRUE(state) << state.error();
    // The state took its own copy when it was made, so a later edit to the original does not reach
    // it.
    original.rasterSampleCount = 2;
    EXPECT_EQ((*state)->descriptor().rasterSampleCount, 4u);
}

TEST(ShaderBuildTest, DepthStatesReportTheirSettings) {
    const auto recording = createRecordingDevice();
    // The headless device may be null when no system device exists. The loop then checks the
    // recording device alone.
    auto headless = createSystemDefaultDevice({});
    for (Device* device : {recording.get(), headless.get()}) {
        if (device == nullptr) {
            continue;
        }
        DepthStencilDescriptor d;
        // A default descriptor gives Always and no depth writes.
        EXPECT_EQ(device->newDepthStencilState(d)->depthCompareFunction(), CompareFunction::Always);
        EXPECT_FALSE(device->newDepthStencilState(d)->depthWriteEnabled());
        d.depthCompareFunction = CompareFunction::LessEqual;
        d.depthWriteEnabled = true;
        const auto writing = device->newDepthStencilState(d);
        // d is changed after the writing state is made, so that state must not read d again. Both
        // states share LessEqual and differ only in writing.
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

namespace orvane::gpu {
namespace {

using namespace testing;

// Sources that would crash the compiler or make it take gigabytes, beside
// near misses that must still build. Each builds both pipelines or fails
// with the given words, without harm to the process.
TEST(ShaderBuildTest, HostileSourcesBuildOrAreRefusedWithoutHarm) {
    struct Case {
        const char* name;
        // The extra source is added after the shipped source, so every case also builds the real
        // swarm functions.
        std::string extra;   // appended to the shipped source
        const char* refusal; // null: builds
    };
    // Sources are built before the device is checked, because they are plain strings.
    const Case cases[] = {
        // Valid, 45 KB; nests 20,000 deep in the compiler, past the main
        // thread's stack.
        {"a sum of 20,000 terms",
         "#ifdef ORVANE_FRAGMENT\nfloat deepSum(float x) { return " + repeated("x", 20000, "+") +
             "; }\n#endif\n",
         nullptr},
        {"doubling #defines", doublingDefines(39) + useOf(39),
         "more than 131072 tokens after macro expansion"},
        // Spellings of #define that the driver obeys.
        {"doubling #defines behind a comment after '#'",
         doublingDefines(20, "# /**/ define ") + useOf(20), "after macro expansion"},
        {"doubling #defines continued after '#'", doublingDefines(20, "#\\\ndefine ") + useOf(20),
         "after macro expansion"},
        {"a doubling function-like macro nested 40 deep",
         "#define D(a) a+a\nfloat bomb(float x) { return " + repeated("D(", 40, "") + "x" +
             repeated(")", 40, "") + "; }\n",
         "MiB in the driver's preprocessor"},
        {"the doubling macro passed by name",
         "#define D(a) a+a\n#define AP(f, a) f(a)\nfloat bomb(float x) { return " +
             repeated("AP(D, ", 40, "") + "x" + repeated(")", 40, "") + "; }\n",
         "MiB in the driver's preprocessor"},
        {"doubling #defines never used", doublingDefines(39), nullptr},
        {"doubling #defines reached by pasting",
         doublingDefines(39) + "#define P(a, b) a##b\nfloat f(float x) { return P(A, 39); }\n",
         "after macro expansion"},
        {"40,000 #defines each naming the one before, never used", defineChain(40000), nullptr},
        {"a plain source past the token bound",
         "float wide(float x) { return " + repeated("x", 70000, "+") + "; }\n",
         "after macro expansion"},
        {"parentheses 300 deep",
         "float deep(float x) { return " + repeated("(", 300, "") + "x" + repeated(")", 300, "") +
             "; }\n",
         "nest more than 256 deep"},
        {"parentheses 300 deep made by macros", testing::macroParentheses(300),
         "nest more than 256 deep"},
        // Valid; nests 20,000 deep in the compiler.
        {"a member chain 20,000 long",
         "float chain(vec4 v) { return v" + repeated(".x", 20000, "") + "; }\n", nullptr},
        {"loops nested 20 deep", nestedLoops(20), "its loops, nested"},
        {"loops nested 8 deep", nestedLoops(8), nullptr},
        {"calls doubling 20 times over", doublingCalls(20),
         "once the functions it calls are inlined"},
        // The driver's preprocessor divides with the machine's division, which
        // ends the process here; skipped, the line is never evaluated.
        {"#if dividing the smallest integer by -1", "#if (-9223372036854775807 - 1) / -1\n#endif\n",
         "would crash the driver's compiler"},
        {"the same #if in a skipped group",
         "#if 0\n#if (-9223372036854775807 - 1) / -1\n#endif\n#endif\n", nullptr},
        {"parentheses 200 deep",
         "float deep(float x) { return " + repeated("(", 200, "") + "x" + repeated(")", 200, "") +
             "; }\n",
         nullptr},
        {"a macro used a hundred times",
         "#define SQUARE(a) ((a) * (a))\nfloat f(float x) { return " +
             repeated("SQUARE(x)", 100, "+") + "; }\n",
         nullptr},
    };
    ORVANE_HEADLESS_DEVICE_OR_SKIP(device);
    for (const Case& c : cases) {
        // Each case's name is attached to any failure inside the loop.
        SCOPED_TRACE(c.name);
        // The added newline puts the extra text on a line of its own. Without it, a shipped source
        // that ends without a newline would run its last line into the first directive of the
        // extra text.
        const auto library = device->newLibrary(shaderSource() + "\n" + c.extra);
        if (c.refusal != nullptr) {
            ASSERT_FALSE(library);
            // Only a piece of the message is matched, so the device may add its own words around
            // the check's refusal.
            EXPECT_NE(library.error().find(c.refusal), std::string::npos) << library.error();
            continue;
        }
        ASSERT_TRUE(library) << library.error();
        // A source that builds must still give the swarm pipeline, showing the extra code left the
        // shipped functions intact.
        EXPECT_TRUE(device->newRenderPipelineState(
            blendedDescriptor(**library, "swarmVertex", "swarmFragment")));
    }
}

} // namespace
} // namespace orvane::gpu
