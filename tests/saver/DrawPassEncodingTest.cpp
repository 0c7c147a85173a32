// What one frame of the saver encodes, read from the recording device through
// the real view: the three draws in order with their states, bindings and
// counts, the guard that skips a frame, and the frame with no drawable.
#include "tests/support/GpuCommands.h"
#include "tests/support/SaverTestSupport.h"

#include "render/Records.h"
#include "render/StarField.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace orvane::testing {
namespace {

using gpu::Command;
namespace cmd = gpu::cmd;

// The commands a frame must commit for the view's current counts, built from
// the view's own objects, in order.
std::vector<Command> expectedFrame(OrvaneScreenSaverView& view) {
    // The expected commands point at the renderer's and view's own objects. That lets them compare
    // equal with what the recording device captured, and it reads the counts current at call time.
    Renderer& r = parts(view).renderer();
    gpu::View& mv = *view.metalView();

    gpu::RenderPassDescriptor pass;
    pass.view = &mv;
    // The pass size comes from the view's bounds, truncated to whole pixels.
    pass.width = static_cast<unsigned>(view.bounds().width);
    pass.height = static_cast<unsigned>(view.bounds().height);
    pass.sampleCount = 4;
    pass.colorPixelFormat = gpu::PixelFormat::BGRA8Unorm;
    pass.depthPixelFormat = gpu::PixelFormat::Depth32Float;
    // The clear colour is written as 8-bit channel values over 255.
    pass.clearColor = {7 / 255.0, 12 / 255.0, 25 / 255.0, 1.0};
    pass.clearDepth = 1.0;

    // Order: begin the pass, set the drawn tiles, then the depth state. The star pipeline takes
    // the star buffer at index 0 and the uniforms at index 1, then one point draw of kStarCount.
    // The mesh pipeline then gets the uniforms at index 2, because 0 and 1 hold each mesh's
    // vertices and instances. An instanced draw is expected even when its instance count is zero.
    std::vector<Command> list = {
        cmd::BeginPass{pass},
        cmd::SetDrawnTiles{&r.drawnTiles, &r.depthTiles},
        cmd::SetDepthStencilState{r.depthState.get()},
        cmd::SetRenderPipelineState{r.starPipeline.get()},
        cmd::SetVertexBuffer{r.starBuffer.get(), 0, 0},
        cmd::SetVertexBuffer{r.uniformBuffer.get(), 0, 1},
        cmd::Draw{gpu::PrimitiveType::Point, 0, kStarCount},
        cmd::SetRenderPipelineState{r.pipeline.get()},
        cmd::SetVertexBuffer{r.uniformBuffer.get(), 0, 2},
    };
    // Both mesh draws, with or without instances.
    list.insert(list.end(),
                {cmd::SetDepthStencilState{r.translucentDepthState.get()},
                 cmd::SetVertexBuffer{r.coneBuffer.get(), 0, 0},
                 cmd::SetVertexBuffer{r.coneInstances.get(), 0, 1},
                 cmd::DrawInstanced{gpu::PrimitiveType::Triangle, 0, r.coneVertexCount,
                                    r.coneInstanceCount},
                 cmd::SetDepthStencilState{r.depthState.get()},
                 cmd::SetVertexBuffer{r.sphereBuffer.get(), 0, 0},
                 cmd::SetVertexBuffer{r.sphereInstances.get(), 0, 1},
                 cmd::DrawInstanced{gpu::PrimitiveType::Triangle, 0, r.sphereVertexCount,
                                    r.sphereInstanceCount},
                 cmd::EndEncoding{}, cmd::PresentDrawable{mv.currentDrawable()}, cmd::Commit{}});
    return list;
}

// fast chooses, by agent index, which agents move fast. cones and spheres are the instance counts
// the renderer must then report.
struct SpeedCase {
    const char* name;
    bool (*fast)(int);
    std::uint64_t cones;
    std::uint64_t spheres;
};

// Fast agents become cones and slow ones spheres, out of 500. For "mixed", the 100 indices
// divisible by 5 are slow, giving 400 cones and 100 spheres. "one slow" leaves only index 499 as a
// sphere.
TEST(DrawPassEncodingTest, FrameEncodesStarsThenConesThenSpheresForEachSpeedMix) {
    const SpeedCase cases[] = {
        {"all fast", [](int) { return true; }, 500, 0},
        {"all slow", [](int) { return false; }, 0, 500},
        {"mixed", [](int i) { return i % 5 != 0; }, 400, 100},
        {"one slow", [](int i) { return i != 499; }, 499, 1},
    };
    ManualClock clock(2.0);
    auto view = makeRecordingView(clock);
    ASSERT_FALSE(view->errorMessage()) << *view->errorMessage();
    // expectedFrame reads these vertex counts back from the renderer, so they are pinned here to
    // keep the comparison from agreeing with a wrong mesh.
    ASSERT_EQ(parts(*view).renderer().coneVertexCount, 42u);
    ASSERT_EQ(parts(*view).renderer().sphereVertexCount, 480u);

    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        setSpeeds(parts(*view).swarm(), c.fast);
        const std::uint64_t before = parts(*view).commandQueue()->committedCount();
        // Each case commits exactly one frame. expectedFrame is built afterwards, so it uses the
        // instance counts this frame set.
        redraw(*view);

        EXPECT_EQ(parts(*view).commandQueue()->committedCount(), before + 1);
        EXPECT_EQ(parts(*view).renderer().coneInstanceCount, c.cones);
        EXPECT_EQ(parts(*view).renderer().sphereInstanceCount, c.spheres);
        const auto committed = parts(*view).commandQueue()->lastCommittedCommands();
        const std::vector<Command> actual(committed.begin(), committed.end());
        EXPECT_EQ(actual, expectedFrame(*view));
    }
}

// startAnimation draws at once; each tick then steps and draws one frame.
TEST(DrawPassEncodingTest, StartAndEachTickCommitOneFrame) {
    // The clock starts at 10 s, and each tick advances it by 1/30 s.
    ManualClock clock(10.0);
    auto view = makeRecordingView(clock);
    // startAnimation commits a frame by itself, so after k ticks the count is 1 + k.
    present(*view, view->startAnimation());
    EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 1u);
    for (int k = 1; k <= 5; ++k) {
        clock.set(10.0 + k / 30.0);
        present(*view, view->animateOneFrame());
        EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 1u + k);
    }
    EXPECT_EQ(parts(*view).commandQueue()->lastCommittedCommands().size(),
              expectedFrame(*view).size());
}

using Bits = std::array<std::uint32_t, 4>;
// Comparing raw bits makes the check exact, with no float tolerance. std::bit_cast requires Vec4
// to be exactly 16 bytes.
Bits bitsOf(Vec4 v) {
    return std::bit_cast<Bits>(v);
}

// Copies the buffer's whole length, so later contents can be compared byte for byte with this
// snapshot.
std::vector<std::byte> bytesOf(gpu::Buffer& b) {
    const auto* p = static_cast<const std::byte*>(b.contents());
    return {p, p + b.length()};
}

// While an error is shown or a pipeline is missing the frame is skipped
// before any work: the follow point, the counts and the buffers stay as they
// were and nothing reaches the queue.
TEST(DrawPassEncodingTest, GuardSkipsTheWholeFrame) {
    struct Case {
        const char* name;
        void (*spoil)(OrvaneScreenSaverView&);
    };
    const Case cases[] = {
        {"error shown",
         [](OrvaneScreenSaverView& v) {
             // Any message at all makes the guard skip the frame.
             parts(v).errorMessage() = "Cannot create star pipeline: x";
         }},
        {"no mesh pipeline",
         [](OrvaneScreenSaverView& v) { parts(v).renderer().pipeline.reset(); }},
        {"no star pipeline",
         [](OrvaneScreenSaverView& v) { parts(v).renderer().starPipeline.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock(1.0);
        auto view = makeRecordingView(clock);
        // One good frame first fills the buffers, so "unchanged" is checked against real data.
        redraw(*view); // one good frame, so the buffers hold data
        ASSERT_EQ(parts(*view).commandQueue()->committedCount(), 1u);
        // The shift and the new split (100 fast) would change the follow point, the counts and the
        // buffers if a frame ran. That makes a skipped frame visible.
        shiftSwarm(parts(*view).swarm(), {4.0f, -3.0f, 2.0f, 1.0f});
        setSpeeds(parts(*view).swarm(), [](int i) { return i < 100; });

        c.spoil(*view);
        const Vec4 centroid = parts(*view).renderer().camera.smoothedCentroid;
        const auto cones = parts(*view).renderer().coneInstanceCount;
        const auto uniforms = bytesOf(*parts(*view).renderer().uniformBuffer);
        const auto coneBytes = bytesOf(*parts(*view).renderer().coneInstances);
        const auto sphereBytes = bytesOf(*parts(*view).renderer().sphereInstances);

        // All three drawing paths are tried, and none may commit; the count stays at the first
        // frame's 1.
        redraw(*view);
        present(*view, view->startAnimation());
        clock.set(1.0 + 1 / 30.0);
        present(*view, view->animateOneFrame());

        EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 1u);
        EXPECT_EQ(bitsOf(parts(*view).renderer().camera.smoothedCentroid), bitsOf(centroid));
        EXPECT_EQ(parts(*view).renderer().coneInstanceCount, cones);
        EXPECT_EQ(bytesOf(*parts(*view).renderer().uniformBuffer), uniforms);
        EXPECT_EQ(bytesOf(*parts(*view).renderer().coneInstances), coneBytes);
        EXPECT_EQ(bytesOf(*parts(*view).renderer().sphereInstances), sphereBytes);
    }
}

// Without a drawable the CPU half of the frame still runs: the follow point
// moves, the uniforms and instances are written and counted, but nothing is
// committed.
TEST(DrawPassEncodingTest, NoDrawableDoesTheCpuWorkButCommitsNothing) {
    struct Case {
        const char* name;
        void (*takeDrawable)(gpu::View&);
    };
    const Case cases[] = {
        {"zero-sized drawable",
         [](gpu::View& v) {
             // Two ways to lose the drawable by size: both sides zero, or only the height zero.
             v.setDrawableSize({0, 0});
         }},
        {"zero height",
         [](gpu::View& v) {
             v.setDrawableSize({640, 0});
         }},
        {"hidden view", [](gpu::View& v) { v.setHidden(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock(1.0);
        auto view = makeRecordingView(clock);
        shiftSwarm(parts(*view).swarm(), {4.0f, -3.0f, 2.0f, 1.0f});
        setSpeeds(parts(*view).swarm(), [](int i) { return i < 123; });
        for (gpu::Buffer* b : {parts(*view).renderer().uniformBuffer.get(),
                               parts(*view).renderer().coneInstances.get(),
                               parts(*view).renderer().sphereInstances.get()}) {
            // Zeroing the buffers first means any value checked later must have been written by
            // this frame.
            std::memset(b->contents(), 0, b->length());
        }
        const Vec4 centroid = parts(*view).renderer().camera.smoothedCentroid;
        c.takeDrawable(*view->metalView());

        redraw(*view);

        EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 0u);
        // The swarm was shifted by +4, -3, +2, so the follow point must move up in x, down in y
        // and up in z.
        EXPECT_GT(parts(*view).renderer().camera.smoothedCentroid.x, centroid.x);
        EXPECT_LT(parts(*view).renderer().camera.smoothedCentroid.y, centroid.y);
        EXPECT_GT(parts(*view).renderer().camera.smoothedCentroid.z, centroid.z);
        // Indices 0 to 122 are fast: 123 cones and 500 − 123 = 377 spheres.
        EXPECT_EQ(parts(*view).renderer().coneInstanceCount, 123u);
        EXPECT_EQ(parts(*view).renderer().sphereInstanceCount, 377u);
        const auto* u =
            static_cast<const Uniforms*>(parts(*view).renderer().uniformBuffer->contents());
        // Nonzero values where zeros were written show the uniforms were filled in for this frame.
        EXPECT_EQ(u->cameraPosition.w, 1.0f);
        EXPECT_GT(u->focalLength, 0.0f);
        const auto* cones =
            static_cast<const AgentInstance*>(parts(*view).renderer().coneInstances->contents());
        const auto* spheres =
            static_cast<const AgentInstance*>(parts(*view).renderer().sphereInstances->contents());
        // The last cone (122) and the last sphere (376) are checked, so the whole counted range
        // was written, not just its start.
        EXPECT_EQ(cones[122].color.w, 1.0f);
        EXPECT_EQ(spheres[376].params.y, 1.0f);
    }
}

// A redisplay with no step in between draws the same swarm; only the camera's
// follow point takes a further step towards the centroid.
TEST(DrawPassEncodingTest, RedrawWithoutAStepRepeatsTheInstancesAndMovesTheFollowPoint) {
    ManualClock clock(1.0);
    auto view = makeRecordingView(clock);
    // The shift is only along x, so the follow point's x alone is checked for movement.
    shiftSwarm(parts(*view).swarm(), {5.0f, 0.0f, 0.0f, 0.0f});
    redraw(*view);
    const auto cones = bytesOf(*parts(*view).renderer().coneInstances);
    const auto spheres = bytesOf(*parts(*view).renderer().sphereInstances);
    const float first = parts(*view).renderer().camera.smoothedCentroid.x;
    const Uniforms u1 =
        *static_cast<const Uniforms*>(parts(*view).renderer().uniformBuffer->contents());

    // A second redraw with the clock unchanged: the instance bytes must match the first draw
    // exactly, while the follow point keeps moving.
    redraw(*view);
    EXPECT_EQ(bytesOf(*parts(*view).renderer().coneInstances), cones);
    EXPECT_EQ(bytesOf(*parts(*view).renderer().sphereInstances), spheres);
    EXPECT_GT(parts(*view).renderer().camera.smoothedCentroid.x, first);
    const Uniforms u2 =
        *static_cast<const Uniforms*>(parts(*view).renderer().uniformBuffer->contents());
    // The camera position in the uniforms follows the follow point along x.
    EXPECT_GT(u2.cameraPosition.x, u1.cameraPosition.x);
    // Both redraws committed, one frame each.
    EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 2u);
}

} // namespace
} // namespace orvane::testing
