/*
 * Tests FramePacing, which turns clock readings into simulation steps and adjusts an adaptive
 * simulation scale. stepsOwedAt adds the time since the last reading to simulationAccumulator,
 * takes whole steps from it, and on some frames uses up one warm-up frame.
 * adaptiveSimulationScaleForFrameIntervals replays a list of frame intervals from the initial
 * state. Exact double values are checked where rounding decides a step.
 */
#include "pacing/FramePacing.h"

#include "tests/support/ExactArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace orvane {
namespace {

// A started driver at clock 0, as after startAnimation.
struct Driver {
    // Starting at reading 0 lets frameAt(k / rate) measure each frame from zero.
    Driver() { pacing.start(0.0); }
    // One frame at the given reading; the number of steps it owes.
    std::uint64_t frameAt(double reading) { return pacing.stepsOwedAt(reading); }
    FramePacing pacing;
};

TEST(StepsOwed, StartMeasuresFromItsReadingAndKeepsWhatIsOwed) {
    // Ticks at 1/30 s from 10.0 after a start at 10.0: the pause before the
    // start is not owed, and a restart keeps the warm-up and the remainder.
    FramePacing pacing;
    pacing.start(10.0);
    // A 1/30 s frame from the start reading gives 3 steps and uses one warm-up frame.
    EXPECT_EQ(pacing.stepsOwedAt(10.0 + 1.0 / 30.0), 3u);
    EXPECT_EQ(pacing.warmupFrames, kWarmupFrames - 1);
    const double owed = pacing.simulationAccumulator;

    // A restart 40 s later moves only the timestamp. The warm-up count and the remainder carry
    // over, so the gap adds no steps.
    pacing.start(50.0);
    EXPECT_EQ(pacing.warmupFrames, kWarmupFrames - 1);
    EXPECT_EQ(pacing.simulationAccumulator, owed);
    EXPECT_EQ(pacing.stepsOwedAt(50.0 + 1.0 / 30.0), 3u); // as for the first frame
    EXPECT_EQ(pacing.warmupFrames, kWarmupFrames - 2);
}

// Each 1/30 s frame is worth about 3⅓ steps, so the carried fraction gives a fourth step every
// third frame. At 60 frames per second each is worth about 1⅔ steps, giving 1, 2, 2.
TEST(StepsOwed, StepPatternsAtSteadyRates) {
    struct Case {
        double rate;
        std::vector<std::uint64_t> steps;
    };
    const Case cases[] = {
        {30.0, {3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4}},
        {60.0, {1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        Driver d;
        std::vector<std::uint64_t> steps;
        for (std::size_t k = 1; k <= c.steps.size(); ++k) {
            steps.push_back(d.frameAt(static_cast<double>(k) / c.rate));
        }
        EXPECT_EQ(steps, c.steps) << c.rate;
    }
}

TEST(StepsOwed, ClockAnomalies) {
    struct Case {
        const char* name;
        double reading; // after a first frame at 1/30
        std::uint64_t steps;
        std::uint64_t warmupLeft; // 29 after the first frame
        double previousTimestamp;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"same reading", 1.0 / 30.0, 0, 29, 1.0 / 30.0},
        {"backwards", 0.01, 0, 29, 0.01},
        {"0.25 s is sampled", 1.0 / 30.0 + 0.25, 5, 28, 1.0 / 30.0 + 0.25},
        {"0.3 s is not sampled", 1.0 / 30.0 + 0.3, 5, 29, 1.0 / 30.0 + 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.frameAt(1.0 / 30.0);
        // Zeroing the remainder makes each case's step count depend on its reading alone.
        d.pacing.simulationAccumulator = 0.0;
        // A backwards reading gives no steps, yet previousTimestamp follows it down to 0.01. A
        // 0.25 s gap still counts as a warm-up frame but 0.3 s does not, and both are capped at 5
        // steps.
        EXPECT_EQ(d.frameAt(c.reading), c.steps);
        EXPECT_EQ(d.pacing.warmupFrames, c.warmupLeft);
        EXPECT_EQ(d.pacing.previousTimestamp, c.previousTimestamp);
    }
    // A reading that is not a number counts as no time.
    Driver d;
    // A NaN reading gives no steps and touches neither the warm-up count nor the accumulator.
    EXPECT_EQ(d.frameAt(nan), 0u);
    EXPECT_EQ(d.pacing.warmupFrames, 30u);
    EXPECT_EQ(d.pacing.simulationAccumulator, 0.0);
}

TEST(StepsOwed, LongFrameAddsTheCappedAmount) {
    ORVANE_SKIP_WITHOUT_EXACT_ARITHMETIC();
    Driver d;
    d.frameAt(0.3);
    // 5 steps from 0.5000000074505806 leave 0.5000000074505806 - 5 x 0.1 in double.
    double expected = 0.5000000074505806;
    for (int i = 0; i < 5; ++i) {
        // Five separate subtractions of 0.1 round differently from one subtraction of 0.5, and the
        // equality below requires the per-step form.
        expected = expected - 0.1;
    }
    EXPECT_EQ(d.pacing.simulationAccumulator, expected);
}

TEST(StepsOwed, SixStepsOnlyWhenTheRemainderSatJustBelowAStep) {
    // The step threshold sits just under 0.1. A remainder of 0.0999999998 plus a capped 0.05 s
    // frame reaches a sixth step, while 0.09999998 falls short.
    const std::pair<double, std::uint64_t> cases[] = {{0.0999999998, 6}, {0.09999998, 5}, {0.0, 5}};
    for (const auto& [remainder, steps] : cases) {
        Driver d;
        d.pacing.simulationAccumulator = remainder;
        EXPECT_EQ(d.frameAt(0.05), steps) << remainder;
    }
}

TEST(StepsOwed, RemainderMayBeATinyNegative) {
    Driver d;
    d.pacing.simulationAccumulator = 0.09999999995; // above the threshold, below 0.1
    // With no time elapsed, a remainder just under 0.1 still takes one step, leaving a tiny
    // negative accumulator.
    EXPECT_EQ(d.frameAt(0.0), 1u);
    EXPECT_LT(d.pacing.simulationAccumulator, 0.0);
    EXPECT_GE(d.pacing.simulationAccumulator, 0.09999999990000001 - 0.1);
}

TEST(StepsOwed, SteadyFramesOfTheCapRunFiveStepsAndCreepUp) {
    Driver d;
    double previous = 0.0;
    for (int k = 1; k <= 20; ++k) {
        // Each 0.05 s frame hits the cap and takes five steps. The capped amount slightly exceeds
        // five steps, so the accumulator creeps up by about 7.45e-9 a frame.
        ASSERT_EQ(d.frameAt(0.05 * k), 5u);
        const double growth = d.pacing.simulationAccumulator - previous;
        EXPECT_NEAR(growth, 7.45e-9, 0.01e-9) << k;
        previous = d.pacing.simulationAccumulator;
    }
}

// A fixed seed mixes backwards jumps, standstills, stalls of 1 to 31 s, NaN readings and ordinary
// gaps up to 0.3 s. After every frame, steps stay at most 6, the accumulator within [-1e-10, 0.1)
// and the scale within [0.25, 1].
TEST(StepsOwed, HoldsItsBoundsForAnyClock) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int run = 0; run < 200; ++run) {
        Driver d;
        double now = 0.0;
        for (int frame = 0; frame < 400; ++frame) {
            const double pick = unit(random);
            if (pick < 0.05) {
                now -= unit(random) * 2.0; // backwards
            } else if (pick < 0.1) {
                // standing still
            } else if (pick < 0.13) {
                now += 1.0 + unit(random) * 30.0; // a stall
            } else if (pick < 0.15) {
                d.frameAt(std::numeric_limits<double>::quiet_NaN()); // a broken reading
                continue;
            } else {
                now += unit(random) * 0.3;
            }
            const std::uint64_t steps = d.frameAt(now);
            ASSERT_LE(steps, 6u);
            ASSERT_GE(d.pacing.simulationAccumulator, -1e-10);
            ASSERT_LT(d.pacing.simulationAccumulator, 0.1);
            ASSERT_GE(d.pacing.adaptiveSimulationScale, 0.25);
            ASSERT_LE(d.pacing.adaptiveSimulationScale, 1.0);
        }
    }
}

// The expected scale, warm-up frames left and window sample count after replaying the intervals.
struct ReplayCase {
    const char* name;
    std::vector<double> intervals;
    double scale;
    std::uint64_t warmupLeft;
    std::uint64_t windowCount;
};

std::vector<double> repeat(std::size_t n, double interval) {
    return std::vector<double>(n, interval);
}

std::vector<double> concat(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(AdaptiveScaleReplay, KnownResults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Forty intervals of 0.1 leave ten samples in the window and the scale at 1. The forty-first
    // closes the window, resetting the count to 0 and lowering the scale to about 0.79. A NaN
    // during warm-up still uses a warm-up frame.
    const ReplayCase cases[] = {
        {"empty", {}, 1.0, 30, 0},
        {"thirty warm-up frames", repeat(30, 0.1), 1.0, 0, 0},
        {"passed over", {0.0, -1.0, 0.3}, 1.0, 30, 0},
        {"ten leave twenty", repeat(10, 0.2), 1.0, 20, 0},
        {"fifty of 0.05", repeat(50, 0.05), 0.9082482904638629, 0, 0},
        {"thirty-four of 0.25", repeat(34, 0.25), 0.6825741858350554, 0, 0},
        {"forty of 0.1", repeat(40, 0.1), 1.0, 0, 10},
        {"forty-one of 0.1", repeat(41, 0.1), 0.7886751345948129, 0, 0},
        {"sixty of 1/30", repeat(60, 1.0 / 30.0), 1.0, 0, 30},
        {"sixty-one of 1/30", repeat(61, 1.0 / 30.0), 1.0, 0, 0},
        {"a long run of 0.25", repeat(2000, 0.25), 0.25, 0, 2},
        {"not a number in warm-up", concat({nan}, repeat(29, 0.1)), 1.0, 0, 0},
        {"not a number closes the window", concat(repeat(35, 0.1), {nan}), 1.0, 0, 0},
    };
    for (const ReplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacing pacing;
        pacing.adaptiveSimulationScale = 0.5; // the replay starts from the rule's initial state
        // Both fields start off their defaults, so the empty case returning scale 1.0 with 30
        // warm-up frames shows the replay resets them itself.
        pacing.warmupFrames = 3;
        EXPECT_EQ(pacing.adaptiveSimulationScaleForFrameIntervals(c.intervals), c.scale);
        EXPECT_EQ(pacing.adaptiveSimulationScale, c.scale);
        EXPECT_EQ(pacing.warmupFrames, c.warmupLeft);
        EXPECT_EQ(pacing.frameSampleCount, c.windowCount);
    }
}

TEST(AdaptiveScaleReplay, LeavesClockAndAccumulatorAlone) {
    FramePacing pacing;
    pacing.previousTimestamp = 12.5;
    pacing.simulationAccumulator = 0.07;
    // The replay only rewrites scale, warm-up and window count. The clock reading and accumulator
    // keep their values.
    pacing.adaptiveSimulationScaleForFrameIntervals(repeat(100, 0.2));
    EXPECT_EQ(pacing.previousTimestamp, 12.5);
    EXPECT_EQ(pacing.simulationAccumulator, 0.07);
}

} // namespace
} // namespace orvane
