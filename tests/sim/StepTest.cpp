/*
 * Drives SwarmStep through whole steps and through single phases (toggleBehaviourModes,
 * advanceDisturbance, leaderTarget), starting from the FirstView fixture's swarm and random
 * source. Several tests copy the RandomSource before a step and draw from the copy to predict the
 * step's own draws, so they depend on nothing else drawing in between. Others compare fields
 * exactly, including doubles widened from the float dt and the grid's raw bytes.
 */
#include "sim/Random.h"
#include "sim/SwarmStep.h"
#include "sim/VectorOps.h"

#include "tests/support/SwarmFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orvane {
namespace {

class Step : public ::testing::Test {
  protected:
    void stepSimulation(float dt) { step.stepSimulation(swarm, dt, random); }

    // view must stay declared before swarm and random, because those references bind to its
    // members when the fixture is built.
    testing::FirstView view;
    Swarm& swarm = view.swarm;
    RandomSource& random = view.random;
    SwarmStep step;
};

TEST_F(Step, NoDisturbanceWhileItsBitIsOff) {
    // The countdown is captured before stepping. It must not move during the 399 × 0.1 = 39.9 s
    // that follow, because the disturbance bit is off.
    const double countdown = swarm.disturbanceCountdown;
    for (int i = 0; i < 399; ++i) { // the first toggle comes on step 400
        stepSimulation(0.1f);
    }
    EXPECT_EQ(swarm.movementFlags, 0x5Bu);
    EXPECT_FALSE(swarm.disturbanceActive);
    EXPECT_EQ(swarm.disturbanceCountdown, countdown);
}

TEST_F(Step, ToggleComesEvery400StepsAndFlipsOnlyTheLowByte) {
    for (int toggle = 1; toggle <= 5; ++toggle) {
        const std::uint64_t flags = swarm.movementFlags;
        // Each round runs 399 quiet steps, then checks the 400th step's toggle against a draw made
        // on a copy of the source.
        for (int i = 0; i < 399; ++i) {
            stepSimulation(0.1f);
        }
        ASSERT_EQ(swarm.movementFlags, flags);
        // Predict the toggle's draw: nothing else draws while speeds stay up.
        RandomSource next = random;
        // Truncating the unit draw times 8 gives a bit from 0 to 7. For example, a draw of 0.4
        // gives 3.2, which flips bit 3.
        const int bit = static_cast<int>(next.randUnit() * 8.0f);
        stepSimulation(0.1f);
        ASSERT_EQ(swarm.movementFlags, flags ^ (std::uint64_t{1} << bit)) << "toggle " << toggle;
        // No toggle reaches past the low byte.
        ASSERT_EQ(swarm.movementFlags & ~std::uint64_t{0xFF}, 0u);
    }
}

TEST_F(Step, LongStepMakesOneToggleForEveryWhole40Seconds) {
    swarm.movementFlags = 0; // nothing else draws from the random source
    RandomSource next = random;
    const int first = static_cast<int>(next.randUnit() * 8.0f);
    const int second = static_cast<int>(next.randUnit() * 8.0f);
    const std::uint64_t expected = (std::uint64_t{1} << first) ^ (std::uint64_t{1} << second);
    // 100 s holds two whole 40 s periods, so there are two draws and two flips, and 20 s stays in
    // the accumulator. If both draws pick the same bit, the flips cancel to 0. Comparing random
    // with next shows that exactly two draws were taken.
    toggleBehaviourModes(swarm, 100.0, random);
    EXPECT_EQ(swarm.randomizeAccumulator, 20.0);
    EXPECT_EQ(swarm.movementFlags, expected);
    EXPECT_EQ(random, next);
}

TEST_F(Step, LeaderTargetStartsAtSixTimesTheSineOfItsPhases) {
    // At the fixture's starting time each coordinate is 6·sin of its phase. The loop then samples
    // 5000 times 3.7 s apart, and every coordinate stays within ±6.
    const Vec4 p = swarm.leaderPhases;
    EXPECT_EQ(swarm.leaderTarget(), (Vec4{std::sin(p.x) * 6.0f, std::sin(p.y) * 6.0f,
                                          std::sin(p.z) * 6.0f, std::sin(p.w) * 6.0f}));
    for (int i = 0; i < 5000; ++i) {
        swarm.leaderTime = i * 3.7;
        const Vec4 t = swarm.leaderTarget();
        for (float c : {t.x, t.y, t.z, t.w}) {
            ASSERT_LE(std::fabs(c), 6.0f);
        }
    }
}

TEST_F(Step, ClearedDisturbanceBitFreezesTheDisturbance) {
    swarm.movementFlags = 0x5B | MovementDisturbance;
    swarm.disturbanceCountdown = 0.05; // runs out in the next step
    stepSimulation(0.1f);
    ASSERT_TRUE(swarm.disturbanceActive);
    EXPECT_EQ(swarm.disturbanceAge, 0.0);
    const double countdown = swarm.disturbanceCountdown;
    // The new countdown is drawn in the range [15, 30).
    EXPECT_GE(countdown, 15.0);
    EXPECT_LT(countdown, 30.0);
    stepSimulation(0.1f);
    const double age = swarm.disturbanceAge;
    EXPECT_EQ(age, static_cast<double>(0.1f)); // dt is widened, not rounded to 0.1

    // With the bit cleared, ten steps leave the age, centre and countdown where they were. The
    // countdown is still the value captured after the start, less the single 0.1f of the step
    // before.
    swarm.movementFlags &= ~std::uint64_t{MovementDisturbance};
    const Vec4 center = swarm.disturbanceCenter;
    for (int i = 0; i < 10; ++i) {
        stepSimulation(0.1f);
    }
    EXPECT_TRUE(swarm.disturbanceActive);
    EXPECT_EQ(swarm.disturbanceAge, age);
    EXPECT_EQ(swarm.disturbanceCountdown, countdown - static_cast<double>(0.1f));
    EXPECT_EQ(swarm.disturbanceCenter, center);

    // Setting the bit again resumes the age from where it stopped.
    swarm.movementFlags |= MovementDisturbance;
    stepSimulation(0.1f);
    EXPECT_EQ(swarm.disturbanceAge, age + static_cast<double>(0.1f));
}

TEST_F(Step, DisturbanceEndingWithTheCountdownRunOutStartsTheNextAtOnce) {
    swarm.movementFlags = MovementDisturbance;
    swarm.disturbanceActive = true;
    // An age of 14.95 plus the 0.1 step ends this disturbance. The negative countdown lets the
    // next one start in the same call, at age 0 with a new direction.
    swarm.disturbanceAge = 14.95;
    swarm.disturbanceCountdown = -1.0;
    const Vec4 oldDirection = swarm.disturbanceDirection = {1, 0, 0, 0};
    const Vec4 centroid = stepCentroid(swarm);
    advanceDisturbance(swarm, 0.1, centroid, random);
    EXPECT_TRUE(swarm.disturbanceActive);
    EXPECT_EQ(swarm.disturbanceAge, 0.0);
    EXPECT_NE(swarm.disturbanceDirection, oldDirection);
    // The new centre lies 7.5 × 4 = 30 behind the centroid along the new direction, so this
    // distance check holds only for a unit direction.
    EXPECT_NEAR(length4(swarm.disturbanceCenter - centroid), 30.0f, 1e-4f);
    EXPECT_EQ(swarm.disturbanceCenter, centroid + swarm.disturbanceDirection * -7.5f * 4.0f);
}

TEST_F(Step, NoNeighbourRuleMeansNoGridRebuild) {
    // Snapshots the grid's raw bucket bytes, so any write to any bucket shows up.
    const auto gridBytes = [&] {
        const auto* bytes = reinterpret_cast<const unsigned char*>(step.grid().slots().data());
        return std::vector<unsigned char>(bytes, bytes + sizeof(GridBucket) * kGridSlotCount);
    };
    stepSimulation(0.1f); // the starting flags rebuild the grid
    const auto rebuilt = gridBytes();
    // Neither follow-leader nor origin pull needs neighbours, so these 30 steps leave the grid
    // untouched. Adding cohesion makes the next step rebuild it.
    swarm.movementFlags = MovementFollowLeader | MovementOriginPull;
    for (int i = 0; i < 30; ++i) {
        stepSimulation(0.1f);
    }
    EXPECT_EQ(gridBytes(), rebuilt); // stale: the agents have moved on
    swarm.movementFlags |= MovementCohesion;
    stepSimulation(0.1f);
    EXPECT_NE(gridBytes(), rebuilt);
}

TEST_F(Step, ZeroLengthStepSavesThePreviousStateAndMovesNothing) {
    stepSimulation(0.1f);
    // A zero dt still saves the previous position and velocity, but nothing moves, so each pair
    // ends equal.
    stepSimulation(0.0f);
    for (int i = 0; i < kAgentCount; ++i) {
        ASSERT_EQ(swarm.agents[i].previousPosition, swarm.agents[i].position);
        ASSERT_EQ(swarm.agents[i].previousVelocity, swarm.agents[i].velocity);
    }
}

} // namespace
} // namespace orvane
