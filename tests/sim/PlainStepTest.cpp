// The saver's step shares work across agents; the plain step does every
// lookup for every agent. Both must leave exactly the same swarm.
#include "sim/reference/PlainStep.h"
#include "sim/SwarmStep.h"

#include "tests/support/ExactArithmetic.h"
#include "tests/support/SwarmFixtures.h"
#include "tests/support/SwarmHash.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Steps a copy of `start` both ways with each flag set held for `steps`
// steps in turn (so both draw alike), and compares after each stretch. The
// saver's way runs twice: with the widest lanes this processor has and with
// four lanes, the copy that processors without 256-bit registers run.
void expectSameSteps(const Swarm& start, const RandomSource& random,
                     std::initializer_list<std::uint64_t> flagSets, int steps) {
    for (const LaneWidth width : {LaneWidth::Widest, LaneWidth::Four}) {
        SCOPED_TRACE(width == LaneWidth::Widest ? "widest lanes" : "four lanes");
        Swarm saver = start;
        Swarm plain = start;
        RandomSource saverRandom = random;
        RandomSource plainRandom = random;
        SwarmStep saverStep(width);
        PlainStep plainStep;
        for (const std::uint64_t flags : flagSets) {
            saver.movementFlags = plain.movementFlags = flags;
            for (int i = 0; i < steps; ++i) {
                saverStep.stepSimulation(saver, 0.1f, saverRandom);
                plainStep.stepSimulation(plain, 0.1f, plainRandom);
                saver.randomizeAccumulator = plain.randomizeAccumulator = 0.0;
            }
            ASSERT_EQ(testing::hashSwarm(saver), testing::hashSwarm(plain)) << std::hex << flags;
            ASSERT_EQ(saverRandom, plainRandom) << std::hex << flags;
        }
    }
}

// Each flag set for a stretch, the swarm dense and sparse.
TEST(PlainStep, SaverStepMatchesItBitForBit) {
    ORVANE_SKIP_WITHOUT_EXACT_ARITHMETIC();
    const testing::FirstView view;
    expectSameSteps(view.swarm, view.random, {0x5B, 0xFF, 0x07, 0x01, 0xC4}, 60);
}

// Two flocks so far apart that their cells span a very large region: the
// saver's step then finds the cells through the grid, and must still match.
TEST(PlainStep, SaverStepMatchesItForFarApartFlocks) {
    ORVANE_SKIP_WITHOUT_EXACT_ARITHMETIC();
    testing::FirstView view;
    for (int i = 0; i < kAgentCount; i += 2) {
        view.swarm.agents[i].position.x += 20000.0f;
        view.swarm.agents[i].position.w -= 9000.0f;
    }
    expectSameSteps(view.swarm, view.random, {0x07, 0xFF}, 40);
}

// Crowded flocks, where most agents are each other's neighbours and many
// stand closer than 4: the state after 1,500 steps with every rule held on.
TEST(PlainStep, SaverStepMatchesItInACrowd) {
    ORVANE_SKIP_WITHOUT_EXACT_ARITHMETIC();
    testing::FirstView view;
    SwarmStep step;
    for (int i = 0; i < 1500; ++i) {
        view.swarm.movementFlags = kAllMovementRules;
        step.stepSimulation(view.swarm, 0.1f, view.random);
    }
    expectSameSteps(view.swarm, view.random, {kAllMovementRules, kStartingMovementFlags}, 30);
}

// Agents piled on one another: coincident pairs push apart along one axis.
TEST(PlainStep, SaverStepMatchesItForCoincidentAgents) {
    ORVANE_SKIP_WITHOUT_EXACT_ARITHMETIC();
    testing::FirstView view;
    for (int i = 0; i < kAgentCount; ++i) {
        view.swarm.agents[i].position = view.swarm.agents[i % 7].position;
    }
    expectSameSteps(view.swarm, view.random, {kNeighborRules, kAllMovementRules}, 5);
}

} // namespace
} // namespace orvane
