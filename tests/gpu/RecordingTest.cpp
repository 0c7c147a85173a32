// What a frame encodes, read from the recording device, and the view's
// behaviour towards its delegate and the host.
#include "render/gpu/Gpu.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::gpu {
namespace {

// Builders for the Command records the recording queue is expected to hold; each sets the kind and
// only the fields that kind uses, leaving the rest at their defaults.
Command begin(const RenderPassDescriptor& pass) {
    Command c;
    c.kind = CommandKind::BeginPass;
    c.pass = pass;
    return c;
}
Command depth(const DepthStencilState& s) {
    Command c;
    c.kind = CommandKind::SetDepthStencilState;
    // State objects are kept by address, so the expected list must refer to the Frame's own
    // objects.
    c.depthStencilState = &s;
    return c;
}
Command pipeline(const RenderPipelineState& s) {
    Command c;
    c.kind = CommandKind::SetRenderPipelineState;
    c.renderPipelineState = &s;
    return c;
}
Command bind(Buffer& b, unsigned index) {
    Command c;
    c.kind = CommandKind::SetVertexBuffer;
    c.buffer = &b;
    c.index = index;
    return c;
}
Command draw(PrimitiveType p, std::size_t count) {
    Command c;
    c.kind = CommandKind::DrawPrimitives;
    c.primitive = p;
    c.vertexCount = count;
    return c;
}
Command drawInstanced(PrimitiveType p, std::size_t count, std::size_t instances) {
    // An instanced draw is a plain draw plus the instanced flag and its instance count.
    Command c = draw(p, count);
    c.instanced = true;
    c.instanceCount = instances;
    return c;
}
Command only(CommandKind k) {
    Command c;
    c.kind = k;
    return c;
}
Command present(Drawable& d) {
    Command c;
    c.kind = CommandKind::PresentDrawable;
    c.drawable = &d;
    return c;
}

// One recording device with the buffers, states and 640x480 view a real frame uses; members are
// initialised in declaration order, so `device` must come before everything made from it.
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
        std::string error;
        // The source declares the four function names the two pipelines ask for.
        auto library = device->newLibrary("void starVertex() {}\nvoid starFragment() {}\n"
                                          "void swarmVertex() {}\nvoid swarmFragment() {}\n",
                                          error);
        RenderPipelineDescriptor d;
        d.vertexFunction = library->newFunction("starVertex");
        d.fragmentFunction = library->newFunction("starFragment");
        starPipeline = device->newRenderPipelineState(d, error);
        d.vertexFunction = library->newFunction("swarmVertex");
        d.fragmentFunction = library->newFunction("swarmFragment");
        meshPipeline = device->newRenderPipelineState(d, error);
        // Set after construction so the view's pass carries sample count 4 and Depth32Float, as
        // the first test expects.
        view.setSampleCount(4);
        view.setDepthStencilPixelFormat(PixelFormat::Depth32Float);
    }

    // Returns false when there was no drawable and nothing was committed.
    bool encode() {
        CommandBuffer& cb = queue->commandBuffer();
        const RenderPassDescriptor* pass = view.currentRenderPassDescriptor();
        Drawable* drawable = view.currentDrawable();
        // Without a pass or a drawable nothing is encoded or committed, although the command
        // buffer has already been fetched.
        if (pass == nullptr || drawable == nullptr)
            return false;
        RenderCommandEncoder& enc = cb.renderCommandEncoder(*pass);
        enc.setDepthStencilState(*depthState);
        enc.setRenderPipelineState(*starPipeline);
        enc.setVertexBuffer(*stars, 0, 0);
        enc.setVertexBuffer(*uniforms, 0, 1);
        // 300 points for the stars, then the mesh's 42 vertices drawn 500 times, which is recorded
        // as an instanced draw.
        enc.drawPrimitives(PrimitiveType::Point, 0, 300);
        enc.setRenderPipelineState(*meshPipeline);
        enc.setVertexBuffer(*uniforms, 0, 2);
        enc.setVertexBuffer(*mesh, 0, 0);
        enc.setVertexBuffer(*instances, 0, 1);
        enc.drawPrimitives(PrimitiveType::Triangle, 0, 42, 500);
        enc.endEncoding();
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

    // The pass the view is expected to describe: its own 640x480 size, 4 samples, Depth32Float
    // depth, BGRA8Unorm colour and the clear colour set above.
    RenderPassDescriptor pass;
    pass.view = &f.view;
    pass.width = 640;
    pass.height = 480;
    pass.sampleCount = 4;
    pass.colorPixelFormat = PixelFormat::BGRA8Unorm;
    pass.depthPixelFormat = PixelFormat::Depth32Float;
    pass.clearColor = {0.1, 0.2, 0.3, 1.0};
    const std::vector<Command> expected = {
        begin(pass),
        depth(*f.depthState),
        pipeline(*f.starPipeline),
        bind(*f.stars, 0),
        bind(*f.uniforms, 1),
        draw(PrimitiveType::Point, 300),
        pipeline(*f.meshPipeline),
        bind(*f.uniforms, 2),
        bind(*f.mesh, 0),
        bind(*f.instances, 1),
        drawInstanced(PrimitiveType::Triangle, 42, 500),
        only(CommandKind::EndEncoding),
        present(*f.view.currentDrawable()),
        only(CommandKind::Commit),
    };
    const auto committed = f.queue->lastCommittedCommands();
    // The committed range is copied into a vector so the whole ordered list is compared at once.
    EXPECT_EQ(std::vector<Command>(committed.begin(), committed.end()), expected);
    EXPECT_EQ(f.queue->committedCount(), 1u);
    EXPECT_EQ(f.view.presentedFrameCount(), 1u);
    EXPECT_EQ(f.view.presentedSize(), (Size{640, 480}));
}

TEST(RecordingTest, FrameWithoutDrawableCommitsNothingAndTheNextStartsClean) {
    Frame f;
    ASSERT_TRUE(f.encode());
    const std::vector<Command> first(f.queue->lastCommittedCommands().begin(),
                                     f.queue->lastCommittedCommands().end());

    // Encoding begun but never committed is dropped by the next command buffer.
    CommandBuffer& abandoned = f.queue->commandBuffer();
    abandoned.renderCommandEncoder(*f.view.currentRenderPassDescriptor()).endEncoding();
    // Asking the queue for a command buffer again starts an empty one, dropping what the abandoned
    // buffer had encoded.
    EXPECT_EQ(f.queue->commandBuffer().commands().size(), 0u);

    // A zero width, and a height of 0.4 that rounds to 0, both leave no drawable; after that a
    // hidden view leaves none either.
    for (Size size : {Size{0, 480}, Size{640, 0.4}}) {
        f.view.setDrawableSize(size);
        EXPECT_FALSE(f.encode());
    }
    f.view.setDrawableSize({640, 480});
    f.view.setHidden(true);
    EXPECT_FALSE(f.encode());

    // None of the three refused frames committed or presented, so the last committed list is still
    // the first frame's.
    EXPECT_EQ(f.queue->committedCount(), 1u);
    EXPECT_EQ(std::vector<Command>(f.queue->lastCommittedCommands().begin(),
                                   f.queue->lastCommittedCommands().end()),
              first);
    EXPECT_EQ(f.view.presentedFrameCount(), 1u);

    f.view.setHidden(false);
    // Showing the view again is enough for the next frame to commit.
    ASSERT_TRUE(f.encode());
    EXPECT_EQ(f.queue->committedCount(), 2u);
}

TEST(RecordingTest, ViewCallsItsDelegateOncePerDrawAndPerSizeChange) {
    struct Delegate : ViewDelegate {
        int draws = 0;
        std::vector<Size> sizes;
        void drawInView(View&) override { ++draws; }
        void drawableSizeWillChange(View&, Size s) override { sizes.push_back(s); }
    } delegate;
    auto device = createRecordingDevice();
    // Fractional sizes round to the nearest whole: 100.4 to 100 and 50.6 to 51.
    View view(*device, {100.4, 50.6});
    EXPECT_EQ(view.drawableSize(), (Size{100, 51}));
    view.draw(); // no delegate: nothing happens

    view.setDelegate(&delegate);
    view.draw();
    EXPECT_EQ(delegate.draws, 1);
    view.setHidden(true);
    view.draw();
    EXPECT_EQ(delegate.draws, 2) << "a hidden view still calls its delegate";

    // Only real changes reach the delegate: {100, 51} equals the current size, and a width of -5
    // is reported as 0.
    view.setDrawableSize({100, 51}); // same size: no call
    view.setDrawableSize({300, 200});
    view.setDrawableSize({-5, 200});
    EXPECT_EQ(delegate.sizes, (std::vector<Size>{{300, 200}, {0, 200}}));
}

TEST(RecordingTest, PipelineWithAFunctionTheLibraryLacksFails) {
    auto device = createRecordingDevice();
    std::string error;
    auto library = device->newLibrary("void a() {}\n", error);
    RenderPipelineDescriptor d;
    d.vertexFunction = library->newFunction("a");
    d.fragmentFunction = library->newFunction("b");
    // A fragment function the library lacks gives no pipeline and an error quoting its name; the
    // same descriptor with a name the library has succeeds.
    EXPECT_EQ(device->newRenderPipelineState(d, error), nullptr);
    EXPECT_NE(error.find("'b'"), std::string::npos) << error;
    d.fragmentFunction = library->newFunction("a");
    EXPECT_NE(device->newRenderPipelineState(d, error), nullptr);
}

} // namespace
} // namespace orvane::gpu
