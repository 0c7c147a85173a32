// The saver view's life as a host drives it: creation with and without what
// it needs, start and stop against the clock, what a tick runs and draws,
// ticks while a message is shown, the benchmark's steps, the preview flag and
// resizes.
#include "tests/support/SaverTestSupport.h"

#include "render/Records.h"

#include <cstring>
#include <vector>

namespace orvane::testing {
namespace {

std::vector<Agent> agentsOf(const Swarm& swarm) {
    return std::vector<Agent>(swarm.agents.begin(), swarm.agents.end());
}

bool sameAgents(const Swarm& swarm, const std::vector<Agent>& agents) {
    return std::memcmp(swarm.agents.data(), agents.data(), sizeof(Agent) * kAgentCount) == 0;
}

// A view that shows a message never steps its swarm and never commits a
// frame, however the host starts, ticks and stops it. Without a GPU device
// creation stops early and the swarm is never even reset; with a shader
// source the pipelines cannot be built from, creation goes on and resets it.
TEST(ViewLifecycleTest, WhileAMessageIsShownTheSwarmStandsStillAndNothingIsDrawn) {
    struct Case {
        const char* name;
        bool device;
        const char* messageStart;
        bool swarmReset;
    };
    const Case cases[] = {
        {"no GPU device", false, "No Metal device is available.", false},
        {"no star pipeline", true, "Cannot create star pipeline: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.writeShaderSource(
            replaceAll(shippedShaderSource(), "void starFragment(", "void starFragmentGone("));
        ManualClock clock(3.5);
        SaverEnvironment env;
        env.resourceDir = folder.path();
        env.clock = &clock;
        int asked = 0;
        env.makeDevice = [&](const gpu::DeviceOptions& options) {
            ++asked;
            EXPECT_EQ(options.nativeDisplay, nullptr) << "a view without a host has no display";
            return c.device ? gpu::createRecordingDevice() : std::unique_ptr<gpu::Device>();
        };
        OrvaneScreenSaverView view({0, 0, 320, 200}, false, nullptr, std::move(env));

        EXPECT_EQ(asked, 1);
        ASSERT_TRUE(view.errorMessage());
        EXPECT_TRUE(view.errorMessage()->starts_with(c.messageStart)) << *view.errorMessage();
        EXPECT_EQ(view.metalView() != nullptr, c.device);
        const Swarm& swarm = parts(view).swarm();
        EXPECT_EQ(sameAgents(swarm, std::vector<Agent>(kAgentCount)), !c.swarmReset);
        const std::vector<Agent> atCreation = agentsOf(swarm);

        for (int round = 0; round < 2; ++round) {
            present(view, view.startAnimation());
            for (int k = 1; k <= 10; ++k) {
                clock.set(clock.now() + 1.0 / 30.0);
                present(view, view.animateOneFrame());
            }
            view.stopAnimation();
        }
        EXPECT_TRUE(sameAgents(swarm, atCreation)) << "a tick stepped the swarm";
        EXPECT_EQ(parts(view).pacing().simulationAccumulator, 0.0);
        EXPECT_EQ(parts(view).pacing().warmupFrames, kWarmupFrames) << "a tick was sampled";
        if (c.device) {
            EXPECT_EQ(parts(view).commandQueue()->committedCount(), 0u);
            EXPECT_EQ(view.metalView()->presentedFrameCount(), 0u);
        }
    }
}

TEST(ViewLifecycleTest, SecondStartKeepsTheFirstReadingAndDrawsNothingMore) {
    ManualClock clock(5.0);
    auto view = makeRecordingView(clock);
    present(*view, view->startAnimation());
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 1u);

    clock.set(6.0);
    present(*view, view->startAnimation());
    EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 1u);

    // Measured from 5.0 the next tick's interval is over 0.25 s, so it is no
    // warm-up frame; measured from 6.0 it would have been one.
    clock.set(6.0 + 1 / 30.0);
    present(*view, view->animateOneFrame());
    EXPECT_EQ(parts(*view).pacing().warmupFrames, kWarmupFrames);
    EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 2u);
}

TEST(ViewLifecycleTest, StopThenStartRereadsTheClockAndDrawsOnceWithoutRestartingWarmUp) {
    ManualClock clock(1.0);
    auto view = makeRecordingView(clock);
    present(*view, view->startAnimation());
    for (int k = 1; k <= 10; ++k) {
        clock.set(1.0 + k / 30.0);
        present(*view, view->animateOneFrame());
    }
    ASSERT_EQ(parts(*view).pacing().warmupFrames, 20u);
    const std::uint64_t frames = parts(*view).commandQueue()->committedCount();
    ASSERT_EQ(frames, 11u);

    view->stopAnimation();
    EXPECT_FALSE(view->isAnimating());
    clock.set(9.0);
    present(*view, view->animateOneFrame()); // stopped: no tick
    EXPECT_EQ(parts(*view).commandQueue()->committedCount(), frames);

    const Agent agent7 = parts(*view).swarm().agents[7];
    present(*view, view->startAnimation());
    EXPECT_EQ(parts(*view).commandQueue()->committedCount(), frames + 1);
    EXPECT_EQ(parts(*view).pacing().warmupFrames, 20u);
    EXPECT_EQ(std::memcmp(&parts(*view).swarm().agents[7], &agent7, sizeof(Agent)), 0)
        << "start stepped the swarm";

    // The long pause is not fed to the swarm: the next tick measures from 9.0.
    clock.set(9.0 + 1 / 30.0);
    present(*view, view->animateOneFrame());
    EXPECT_EQ(parts(*view).pacing().warmupFrames, 19u);
    EXPECT_LT(parts(*view).pacing().simulationAccumulator, 0.1);
}

// Before the first start and after a stop a tick reads no clock, steps
// nothing and draws nothing: the pacing and the swarm stay as they were.
TEST(ViewLifecycleTest, ATickWhileNotStartedChangesNothing) {
    for (const bool everStarted : {false, true}) {
        SCOPED_TRACE(everStarted ? "stopped" : "never started");
        ManualClock clock(0.5);
        auto view = makeRecordingView(clock);
        if (everStarted) {
            present(*view, view->startAnimation());
            view->stopAnimation();
        }
        parts(*view).pacing().simulationAccumulator = 0.3; // three steps owed already
        const FramePacing pacing = parts(*view).pacing();
        const Swarm swarm = parts(*view).swarm();
        const std::uint64_t frames = parts(*view).commandQueue()->committedCount();

        clock.set(1.0);
        present(*view, view->animateOneFrame());
        EXPECT_EQ(parts(*view).pacing(), pacing);
        EXPECT_TRUE(parts(*view).swarm() == swarm) << "a tick stepped the swarm";
        EXPECT_EQ(parts(*view).commandQueue()->committedCount(), frames);
    }
}

// Each tick of a running view runs exactly the steps its pacing owes, on the
// process's random sequence, and then draws one frame, also when no step is
// owed (the same reading again, a clock gone backwards).
TEST(ViewLifecycleTest, ATickRunsTheStepsOwedThenDrawsOneFrame) {
    ManualClock clock(2.0);
    auto view = makeRecordingView(clock);
    present(*view, view->startAnimation());

    FramePacing pacing = parts(*view).pacing();
    Swarm swarm = parts(*view).swarm();
    RandomSource random = processRandomSource();
    SwarmStep step;
    std::uint64_t frames = parts(*view).commandQueue()->committedCount();
    std::uint64_t stepsRun = 0;
    for (const double reading : {2.0 + 1 / 30.0, 2.0 + 1 / 30.0, 2.01, 2.3, 2.5, 2.51}) {
        SCOPED_TRACE(reading);
        clock.set(reading);
        present(*view, view->animateOneFrame());

        const std::uint64_t steps = pacing.stepsOwedAt(reading);
        for (std::uint64_t i = 0; i < steps; ++i) {
            step.stepSimulation(swarm, 0.1f, random);
        }
        stepsRun += steps;
        EXPECT_EQ(parts(*view).pacing(), pacing);
        EXPECT_TRUE(parts(*view).swarm() == swarm) << "not the " << steps << " steps owed";
        EXPECT_EQ(processRandomSource(), random);
        EXPECT_EQ(parts(*view).commandQueue()->committedCount(), ++frames);
    }
    EXPECT_EQ(stepsRun, 3u + 0u + 0u + 5u + 5u + 1u);
}

// The benchmark's work is exactly 100 steps of 0.1 on the live swarm; it
// reads no clock, touches no pacing field and draws nothing, started or not.
TEST(ViewLifecycleTest, BenchmarkSimulationStepsRunsOneHundredStepsAndNothingElse) {
    ManualClock clock(0.0);
    auto view = makeRecordingView(clock);
    parts(*view).pacing().simulationAccumulator = 0.05;
    const FramePacing pacing = parts(*view).pacing();
    Swarm swarm = parts(*view).swarm();
    RandomSource random = processRandomSource();
    SwarmStep step;
    for (int i = 0; i < 100; ++i) {
        step.stepSimulation(swarm, 0.1f, random);
    }

    view->benchmarkSimulationSteps();
    EXPECT_TRUE(parts(*view).swarm() == swarm);
    EXPECT_EQ(processRandomSource(), random);
    EXPECT_EQ(parts(*view).pacing(), pacing);
    EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 0u);
}

// The preview flag reaches the base class only: a preview asks for the same
// ticks and lives through the same starts, ticks and frames as a full view.
TEST(ViewLifecycleTest, APreviewLivesLikeAFullView) {
    ManualClock fullClock(0.0), previewClock(0.0);
    auto full = makeRecordingView(fullClock, {0, 0, 800, 450}, false);
    auto preview = makeRecordingView(previewClock, {0, 0, 800, 450}, true);
    EXPECT_FALSE(full->isPreview());
    EXPECT_TRUE(preview->isPreview());

    for (auto [view, clock] : {std::pair{full.get(), &fullClock}, {preview.get(), &previewClock}}) {
        SCOPED_TRACE(view->isPreview() ? "preview" : "full");
        EXPECT_FALSE(view->errorMessage());
        EXPECT_EQ(view->animationTimeInterval(), 0.03333333333333333); // 1/30 s
        EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 0u) << "creation drew a frame";
        present(*view, view->startAnimation());
        for (int k = 1; k <= 40; ++k) {
            clock->set(k / 30.0);
            present(*view, view->animateOneFrame());
        }
        view->stopAnimation();
        EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 41u);
        EXPECT_EQ(view->metalView()->presentedSize(), (gpu::Size{800, 450}));
    }
    EXPECT_EQ(parts(*full).pacing(), parts(*preview).pacing());
}

// A resize reaches the GPU view's drawable and the next frame, and leaves
// the pacing alone.
TEST(ViewLifecycleTest, ResizeReachesTheNextFrame) {
    ManualClock clock(0.0);
    auto view = makeRecordingView(clock, {0, 0, 640, 360});
    redraw(*view);
    EXPECT_EQ(view->metalView()->presentedSize(), (gpu::Size{640, 360}));

    const auto pacing = parts(*view).pacing();
    view->setFrameSize(300, 500);
    EXPECT_EQ(parts(*view).pacing(), pacing);
    redraw(*view);
    EXPECT_EQ(view->metalView()->presentedSize(), (gpu::Size{300, 500}));
    const auto* u = static_cast<const Uniforms*>(parts(*view).renderer().uniformBuffer->contents());
    EXPECT_FLOAT_EQ(u->aspect, 0.6f);
}

} // namespace
} // namespace orvane::testing
