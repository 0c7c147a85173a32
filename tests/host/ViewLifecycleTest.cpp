// The saver view's life: what creation builds (or leaves out when there is no
// GPU device), and what start and stop do to the clock, the frame count and
// the warm-up.
#include "HostTestSupport.h"

#include "render/Records.h"

#include <cstring>
#include <vector>

namespace orvane::testing {
namespace {

// Compares the n bytes against a freshly zeroed buffer of the same length, so a length of zero
// compares nothing and counts as all zero.
bool allBytesZero(const void* p, std::size_t n) {
    const std::vector<unsigned char> zeros(n, 0);
    return std::memcmp(p, zeros.data(), n) == 0;
}

// When the device factory returns an empty pointer, creation stores only the error message. Every
// GPU member stays null, and start and stop still flip pacing.started while the frame call does
// nothing.
TEST(ViewLifecycleTest, WithoutADeviceTheViewOnlyHoldsTheMessage) {
    ManualClock clock(3.5);
    SaverEnvironment env;
    env.resourceDir = shippedResourceDir();
    env.clock = &clock;
    bool asked = false;
    // Records that creation asked for a device at all, and checks that the view passed no display
    // to the factory.
    env.makeDevice = [&](void* display) {
        asked = true;
        EXPECT_EQ(display, nullptr);
        return std::unique_ptr<gpu::Device>();
    };
    OrvaneScreenSaverView view({0, 0, 320, 200}, false, nullptr, std::move(env));

    EXPECT_TRUE(asked);
    ASSERT_TRUE(view.errorMessage);
    EXPECT_EQ(*view.errorMessage, "No Metal device is available.");
    EXPECT_EQ(view.device, nullptr);
    EXPECT_EQ(view.commandQueue, nullptr);
    EXPECT_EQ(view.metalView, nullptr);
    EXPECT_EQ(view.renderer.pipeline, nullptr);
    EXPECT_EQ(view.renderer.starPipeline, nullptr);
    EXPECT_EQ(view.renderer.depthState, nullptr);
    EXPECT_EQ(view.renderer.starBuffer, nullptr);
    // The swarm was never reset: its arrays are as allocated.
    EXPECT_TRUE(allBytesZero(view.swarm.agents, sizeof(Agent) * kAgentCount));
    EXPECT_EQ(view.swarm.movementFlags, 0x5Bu);
    EXPECT_EQ(view.pacing.warmupFrames, 30u);
    EXPECT_EQ(view.pacing.adaptiveSimulationScale, 1.0);
    // This is 1/30 s in double, the same interval the view with a device reports.
    EXPECT_EQ(view.animationTimeInterval(), 0.03333333333333333);
    EXPECT_TRUE(view.isOpaque());

    // Even without a device, start reads the clock into previousTimestamp, so 3.5 shows up below.
    view.startAnimation();
    EXPECT_TRUE(view.pacing.started);
    EXPECT_EQ(view.pacing.previousTimestamp, 3.5);
    clock.set(4.0);
    view.animateOneFrame(); // returns at once while the message is set
    // The timestamp stays 3.5 rather than taking 4.0, so the early return comes before the clock
    // is read and nothing is added to the accumulator.
    EXPECT_EQ(view.pacing.previousTimestamp, 3.5);
    EXPECT_EQ(view.pacing.simulationAccumulator, 0.0);
    EXPECT_TRUE(allBytesZero(view.swarm.agents, sizeof(Agent) * kAgentCount));
    view.stopAnimation();
    EXPECT_FALSE(view.pacing.started);
    EXPECT_TRUE(view.isOpaque());
}

// A second start while already animating neither rereads the clock (6.0 is ignored) nor commits
// another frame.
TEST(ViewLifecycleTest, SecondStartKeepsTheTimestampAndDrawsNothingMore) {
    ManualClock clock(5.0);
    auto view = makeRecordingView(clock);
    view->startAnimation();
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(view->pacing.previousTimestamp, 5.0);
    // Start itself commits one frame, before any tick.
    EXPECT_EQ(view->commandQueue->committedCount(), 1u);

    clock.set(6.0);
    view->startAnimation();
    EXPECT_EQ(view->pacing.previousTimestamp, 5.0);
    EXPECT_EQ(view->commandQueue->committedCount(), 1u);
}

// Ten ticks 1/30 s apart each use one warm-up frame (30 to 20). Start's own draw plus the ten
// ticks give eleven commits.
TEST(ViewLifecycleTest, StopThenStartRereadsTheClockAndDrawsOnceWithoutRestartingWarmUp) {
    ManualClock clock(1.0);
    auto view = makeRecordingView(clock);
    view->startAnimation();
    for (int k = 1; k <= 10; ++k) {
        clock.set(1.0 + k / 30.0);
        view->animateOneFrame();
    }
    ASSERT_EQ(view->pacing.warmupFrames, 20u);
    const std::uint64_t frames = view->commandQueue->committedCount();
    ASSERT_EQ(frames, 11u);

    view->stopAnimation();
    EXPECT_FALSE(view->pacing.started);
    EXPECT_FALSE(view->isAnimating());
    clock.set(9.0);
    // At 9.0 the stopped view commits nothing and leaves previousTimestamp alone, which the
    // restart then overwrites.
    view->animateOneFrame(); // stopped: no tick
    EXPECT_EQ(view->commandQueue->committedCount(), frames);

    // A copy of one agent, so the restart can be shown to draw without stepping the swarm.
    const Agent agent7 = view->swarm.agents[7];
    view->startAnimation();
    // The restart takes 9.0 as its reading, draws once more (twelve commits) and keeps the warm-up
    // count at 20 rather than resetting it to 30.
    EXPECT_EQ(view->pacing.previousTimestamp, 9.0);
    EXPECT_EQ(view->commandQueue->committedCount(), frames + 1);
    EXPECT_EQ(view->pacing.warmupFrames, 20u);
    EXPECT_EQ(std::memcmp(&view->swarm.agents[7], &agent7, sizeof(Agent)), 0) << "start stepped the swarm";

    // The long pause is not fed to the swarm: the next tick measures from 9.0.
    clock.set(9.0 + 1 / 30.0);
    view->animateOneFrame();
    // One tick of 1/30 s after the restart spends one warm-up frame. An accumulator under 0.1
    // shows the eight-second pause was not added.
    EXPECT_EQ(view->pacing.warmupFrames, 19u);
    EXPECT_LT(view->pacing.simulationAccumulator, 0.1);
}

// The preview flag reaches the base class only; both views are set up alike.
TEST(ViewLifecycleTest, PreviewAndFullViewsAreSetUpAlike) {
    // Both views are built at 800 by 450 from the same clock, so any difference in their setup
    // would come from the preview flag.
    ManualClock clock(0.0);
    auto full = makeRecordingView(clock, {0, 0, 800, 450}, false);
    auto preview = makeRecordingView(clock, {0, 0, 800, 450}, true);
    EXPECT_FALSE(full->isPreview());
    EXPECT_TRUE(preview->isPreview());

    for (OrvaneScreenSaverView* v : {full.get(), preview.get()}) {
        SCOPED_TRACE(v->isPreview() ? "preview" : "full");
        EXPECT_FALSE(v->errorMessage);
        EXPECT_TRUE(v->isOpaque());
        EXPECT_EQ(v->animationTimeInterval(), 0.03333333333333333);
        ASSERT_NE(v->metalView, nullptr);
        const gpu::View& mv = *v->metalView;
        EXPECT_EQ(mv.drawableSize(), (gpu::Size{800, 450}));
        EXPECT_EQ(mv.colorPixelFormat(), gpu::PixelFormat::BGRA8Unorm);
        EXPECT_EQ(mv.depthStencilPixelFormat(), gpu::PixelFormat::Depth32Float);
        EXPECT_EQ(mv.sampleCount(), 4u);
        EXPECT_EQ(mv.clearColor(), (gpu::ClearColor{0.027450980392156862, 0.047058823529411764,
                                                    0.09803921568627451, 1.0}));
        EXPECT_FALSE(mv.isHidden());
        EXPECT_EQ(mv.delegate(), static_cast<gpu::ViewDelegate*>(v));
        EXPECT_NE(v->renderer.pipeline, nullptr);
        EXPECT_NE(v->renderer.starPipeline, nullptr);
        // The expected buffer sizes are fixed byte lengths, 64 × 500 for the cone instances and 80
        // for the uniforms, the same for both views.
        EXPECT_EQ(v->renderer.coneInstances->length(), 64u * 500);
        EXPECT_EQ(v->renderer.uniformBuffer->length(), 80u);
        EXPECT_EQ(v->swarm.movementFlags, 0x5Bu);
        // Creation only builds. The first commit comes from startAnimation, as the tests above
        // show.
        EXPECT_EQ(v->commandQueue->committedCount(), 0u) << "creation drew a frame";
    }
    // The pacing state compares equal between the two views, and neither is started until
    // startAnimation.
    EXPECT_EQ(full->pacing, preview->pacing);
    EXPECT_FALSE(full->pacing.started);
}

// A resize reaches the GPU view's drawable and the next frame's pass; the
// size-change callback itself changes nothing.
TEST(ViewLifecycleTest, ResizeReachesTheNextFrame) {
    // setFrameSize reaches the drawable at once but leaves pacing untouched. The new size only
    // shows up in the next drawn pass and its uniforms.
    ManualClock clock(0.0);
    auto view = makeRecordingView(clock, {0, 0, 640, 360});
    const auto pacing = view->pacing;
    view->setFrameSize(300, 500);
    EXPECT_EQ(view->metalView->drawableSize(), (gpu::Size{300, 500}));
    EXPECT_EQ(view->pacing, pacing);
    view->metalView->draw();
    const auto commands = view->commandQueue->lastCommittedCommands();
    ASSERT_FALSE(commands.empty());
    // The first command of the committed frame must be the pass start, which carries the drawable
    // size.
    const auto* begin = std::get_if<gpu::cmd::BeginPass>(&commands[0]);
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->pass.width, 300u);
    EXPECT_EQ(begin->pass.height, 500u);
    const auto* u = static_cast<const Uniforms*>(view->renderer.uniformBuffer->contents());
    // Aspect is width over height: 300 / 500 = 0.6.
    EXPECT_FLOAT_EQ(u->aspect, 0.6f);
}

} // namespace
} // namespace orvane::testing
