// What a frame encodes, read from the recording device, and the view's
// behaviour towards the host.
#include "GpuTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::gpu {
namespace {

// Members are built in declaration order, so device must stay first: every later initializer calls
// it, and view takes it by reference.
struct Frame {
    std::unique_ptr<Device> device = createRecordingDevice();
    std::unique_ptr<CommandQueue> queue = device->newCommandQueue();
    std::unique_ptr<Buffer> stars = device->newBuffer(9600), mesh = device->newBuffer(1344),
                            instances = device->newBuffer(32000), uniforms = device->newBuffer(80);
    std::unique_ptr<DepthStencilState> depthState =
        device->newDepthStencilState({CompareFunction::LessEqual, true});
    std::unique_ptr<RenderPipelineState> starPipeline, meshPipeline;
    View view{*device, {640, 480}};

    Frame() {
        // The source only has to define the four function names, since a pipeline naming a
        // function the library lacks is refused.
        auto library =
            std::move(*device->newLibrary("void starVertex() {}\nvoid starFragment() {}\n"
                                          "void swarmVertex() {}\nvoid swarmFragment() {}\n"));
        starPipeline = std::move(*device->newRenderPipelineState(
            testing::blendedDescriptor(*library, "starVertex", "starFragment")));
        meshPipeline = std::move(*device->newRenderPipelineState(
            testing::blendedDescriptor(*library, "swarmVertex", "swarmFragment")));
        // Sample count and depth format are set to match blendedDescriptor. The colour format
        // stays at the view's default, which the settings test shows is BGRA8Unorm.
        EXPECT_TRUE(view.setSampleCount(4));
        EXPECT_TRUE(view.setDepthStencilPixelFormat(PixelFormat::Depth32Float));
    }

    // Returns false when there was no drawable and nothing was committed. The
    // frame is committed, not presented: that is the host's call.
    bool encode() {
        // The command buffer is taken before the drawable is checked. When encoding gives up, the
        // next commandBuffer() call starts empty, so nothing half-built reaches a later commit.
        CommandBuffer& cb = queue->commandBuffer();
        const RenderPassDescriptor* pass = view.currentRenderPassDescriptor();
        Drawable* drawable = view.currentDrawable();
        // Both are null when the drawable size has a zero side or the view is hidden, as the
        // second test shows.
        if (pass == nullptr || drawable == nullptr) {
            return false;
        }
        RenderCommandEncoder& enc = cb.renderCommandEncoder(*pass);
        enc.setDepthStencilState(*depthState);
        enc.setRenderPipelineState(*starPipeline);
        // The star pipeline reads vertices at slot 0 and uniforms at slot 1. The swarm pipeline
        // reads mesh at 0, instances at 1 and uniforms at 2, so uniforms are bound again at slot 2
        // after the pipeline switch.
        enc.setVertexBuffer(*stars, 0, 0);
        enc.setVertexBuffer(*uniforms, 0, 1);
        enc.drawPrimitives(PrimitiveType::Point, 0, 300);
        enc.setRenderPipelineState(*meshPipeline);
        enc.setVertexBuffer(*uniforms, 0, 2);
        enc.setVertexBuffer(*mesh, 0, 0);
        enc.setVertexBuffer(*instances, 0, 1);
        enc.drawPrimitives(PrimitiveType::Triangle, 0, 42, 500);
        enc.endEncoding();
        // This is only recorded here. The view counts the frame as presented when the host calls
        // present().
        cb.presentDrawable(*drawable);
        cb.commit();
        return true;
    }
};

TEST(RecordingTest, CommittedFrameListsExactlyWhatWasEncoded) {
    Frame f;
    f.view.setClearColor({0.1, 0.2, 0.3, 1.0});
    ASSERT_TRUE(f.starPipeline && f.meshPipeline);
    ASSERT_TRUE(f.encode());
    // Commit alone leaves the count at zero. The first present() succeeds and a second one on the
    // same frame fails.
    EXPECT_EQ(f.view.presentedFrameCount(), 0u) << "the host presents, not the commit";
    EXPECT_TRUE(f.view.present());
    EXPECT_FALSE(f.view.present()) << "a frame is presented once";

    // The expected pass mirrors the view: its 640x480 size, the four samples and depth format set
    // in Frame(), the default colour format, and the clear colour set at the start.
    RenderPassDescriptor pass;
    pass.view = &f.view;
    pass.width = 640;
    pass.height = 480;
    pass.sampleCount = 4;
    pass.colorPixelFormat = PixelFormat::BGRA8Unorm;
    pass.depthPixelFormat = PixelFormat::Depth32Float;
    pass.clearColor = {0.1, 0.2, 0.3, 1.0};
    // The vectors are compared element by element, so a reordered, missing or extra command fails.
    const std::vector<Command> expected = {
        cmd::BeginPass{pass},
        cmd::SetDepthStencilState{f.depthState.get()},
        cmd::SetRenderPipelineState{f.starPipeline.get()},
        cmd::SetVertexBuffer{f.stars.get(), 0, 0},
        cmd::SetVertexBuffer{f.uniforms.get(), 0, 1},
        cmd::Draw{PrimitiveType::Point, 0, 300},
        cmd::SetRenderPipelineState{f.meshPipeline.get()},
        cmd::SetVertexBuffer{f.uniforms.get(), 0, 2},
        cmd::SetVertexBuffer{f.mesh.get(), 0, 0},
        cmd::SetVertexBuffer{f.instances.get(), 0, 1},
        cmd::DrawInstanced{PrimitiveType::Triangle, 0, 42, 500},
        cmd::EndEncoding{},
        cmd::PresentDrawable{f.view.currentDrawable()},
        cmd::Commit{},
    };
    const auto committed = f.queue->lastCommittedCommands();
    EXPECT_EQ(std::vector<Command>(committed.begin(), committed.end()), expected);
    EXPECT_EQ(f.queue->committedCount(), 1u);
    EXPECT_EQ(f.view.presentedFrameCount(), 1u);
    EXPECT_EQ(f.view.presentedSize(), (Size{640, 480}));
}

TEST(RecordingTest, FrameWithoutDrawableCommitsNothingAndTheNextStartsClean) {
    Frame f;
    ASSERT_TRUE(f.encode());
    EXPECT_TRUE(f.view.present());
    // Copied now so that the list after the failed frames can be compared against it.
    const std::vector<Command> first(f.queue->lastCommittedCommands().begin(),
                                     f.queue->lastCommittedCommands().end());

    // Encoding begun but never committed is dropped by the next command buffer.
    CommandBuffer& abandoned = f.queue->commandBuffer();
    abandoned.renderCommandEncoder(*f.view.currentRenderPassDescriptor()).endEncoding();
    EXPECT_EQ(f.queue->commandBuffer().commands().size(), 0u);

    // 0.4 rounds to 0, so both sizes have a zero side and give no drawable. encode() then returns
    // before touching the encoder.
    for (Size size : {Size{0, 480}, Size{640, 0.4}}) {
        f.view.setDrawableSize(size);
        EXPECT_FALSE(f.encode());
    }
    f.view.setDrawableSize({640, 480});
    // A hidden view also gives no drawable, even at a full size.
    f.view.setHidden(true);
    EXPECT_FALSE(f.encode());
    EXPECT_FALSE(f.view.present()) << "nothing was committed to present";

    EXPECT_EQ(f.queue->committedCount(), 1u);
    EXPECT_EQ(std::vector<Command>(f.queue->lastCommittedCommands().begin(),
                                   f.queue->lastCommittedCommands().end()),
              first);
    EXPECT_EQ(f.view.presentedFrameCount(), 1u);

    // Unhiding restores the drawable, and the second commit brings the count to 2.
    f.view.setHidden(false);
    ASSERT_TRUE(f.encode());
    EXPECT_EQ(f.queue->committedCount(), 2u);
}

TEST(RecordingTest, ViewRoundsItsDrawableSizeAndSaysWhenItChanges) {
    auto device = createRecordingDevice();
    // Sizes round to the nearest whole pixel: 100.4 to 100 and 50.6 to 51.
    View view(*device, {100.4, 50.6});
    EXPECT_EQ(view.drawableSize(), (Size{100, 51}));
    // setDrawableSize reports whether the rounded size changed. A negative side clamps to 0, which
    // still counts as a change from 300x200.
    EXPECT_FALSE(view.setDrawableSize({100, 51})) << "the same size";
    EXPECT_TRUE(view.setDrawableSize({300, 200}));
    EXPECT_TRUE(view.setDrawableSize({-5, 200}));
    EXPECT_EQ(view.drawableSize(), (Size{0, 200}));
    EXPECT_FALSE(view.present()) << "nothing was drawn";
}

TEST(RecordingTest, PipelineWithAFunctionTheLibraryLacksFails) {
    auto device = createRecordingDevice();
    auto library = std::move(*device->newLibrary("void a() {}\n"));
    const auto failed =
        device->newRenderPipelineState(testing::blendedDescriptor(*library, "a", "b"));
    ASSERT_FALSE(failed);
    // The error quotes the missing name 'b', while the vertex name 'a' exists.
    EXPECT_NE(failed.error().find("'b'"), std::string::npos) << failed.error();
    // The recording device accepts one function for both stages.
    EXPECT_TRUE(device->newRenderPipelineState(testing::blendedDescriptor(*library, "a", "a")));
}

// A setting the view or a pipeline cannot honour is refused with the reason,
// and the view keeps what it had.
TEST(RecordingTest, SettingsTheDeviceCannotMakeAreRefusedAndNotStored) {
    struct Case {
        const char* name;
        PixelFormat color, depth;
        unsigned samples;
        const char* refusal; // null: accepted
    };
    // Going by the table, 1, 2 and 4 samples are accepted and 0, 3 and 16 are refused. No depth
    // format is accepted with one sample.
    const Case cases[] = {
        {"the saver's own", PixelFormat::BGRA8Unorm, PixelFormat::Depth32Float, 4, nullptr},
        {"one sample, no depth", PixelFormat::BGRA8Unorm, PixelFormat::Invalid, 1, nullptr},
        {"two samples", PixelFormat::BGRA8Unorm, PixelFormat::Depth32Float, 2, nullptr},
        {"no colour", PixelFormat::Invalid, PixelFormat::Depth32Float, 4, "8-bit colour"},
        {"depth as colour", PixelFormat::Depth32Float, PixelFormat::Depth32Float, 4,
         "8-bit colour"},
        {"colour as depth", PixelFormat::BGRA8Unorm, PixelFormat::BGRA8Unorm, 4, "32-bit float"},
        {"three samples", PixelFormat::BGRA8Unorm, PixelFormat::Depth32Float, 3, "3 samples"},
        {"no samples", PixelFormat::BGRA8Unorm, PixelFormat::Depth32Float, 0, "0 samples"},
        {"sixteen samples", PixelFormat::BGRA8Unorm, PixelFormat::Depth32Float, 16, "16 samples"},
    };
    auto device = createRecordingDevice();
    auto library = std::move(*device->newLibrary("void a() {}\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View view(*device, {64, 64});
        // Each view starts from Depth32Float and eight samples, a count no case asks for, so a
        // refused sample count is seen to keep 8.
        ASSERT_TRUE(view.setDepthStencilPixelFormat(PixelFormat::Depth32Float));
        ASSERT_TRUE(view.setSampleCount(8));
        // All three setters run even when an earlier one is refused. The results keep their order:
        // colour, depth, samples.
        const Result<void> settings[] = {view.setColorPixelFormat(c.color),
                                         view.setDepthStencilPixelFormat(c.depth),
                                         view.setSampleCount(c.samples)};
        std::string refusals;
        for (const Result<void>& r : settings) {
            // Each refusal's reason is joined with a trailing ';', so one substring search covers
            // all three.
            refusals += r ? "" : r.error() + ";";
        }
        EXPECT_EQ(refusals.empty(), c.refusal == nullptr) << refusals;
        if (c.refusal != nullptr) {
            EXPECT_NE(refusals.find(c.refusal), std::string::npos) << refusals;
        }
        // What was refused is not stored.
        EXPECT_EQ(view.colorPixelFormat(), PixelFormat::BGRA8Unorm);
        EXPECT_EQ(view.depthStencilPixelFormat(),
                  settings[1] ? c.depth : PixelFormat::Depth32Float);
        EXPECT_EQ(view.sampleCount(), settings[2] ? c.samples : 8u);

        // A pipeline promising the same is refused for the same reason.
        RenderPipelineDescriptor d = testing::blendedDescriptor(*library, "a", "a");
        d.colorAttachments[0].pixelFormat = c.color;
        d.depthAttachmentPixelFormat = c.depth;
        d.rasterSampleCount = c.samples;
        const auto state = device->newRenderPipelineState(d);
        // The pipeline must fail exactly when the view refused, and it must name the same reason.
        EXPECT_EQ(bool(state), c.refusal == nullptr);
        if (c.refusal != nullptr && !state) {
            EXPECT_NE(state.error().find(c.refusal), std::string::npos) << state.error();
        }
    }
}

} // namespace
} // namespace orvane::gpu
