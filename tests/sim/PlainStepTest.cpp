// The saver's step shares work across agents; the plain step does every
// lookup for every agent. Both must leave exactly the same swarm.
#include "bench/PlainStep.h"
#include "render/StarField.h"

#include "tests/support/SwarmHash.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvane {
namespace {

TEST(PlainStep, SaverStepMatchesItBitForBit) {
    StarField stars;
    generateStarField(stars);
    Swarm saver;
    saver.resetSwarm();
    Swarm plain;
    plain.resetSwarm();  // draws again: copy the first swarm over it
    std::memcpy(static_cast<void*>(plain.agents), saver.agents, sizeof(Agent) * kAgentCount);
    plain.leaderPhases = saver.leaderPhases;
    plain.leaderRates = saver.leaderRates;
    plain.disturbanceCountdown = saver.disturbanceCountdown;

    // Each flag set for a stretch, the swarm dense and sparse, the random
    // source shared (both draw the same numbers in the same order only if
    // they toggle alike, so the flags are set by hand before any toggle).
    for (const std::uint64_t flags : {0x5Bu, 0xFFu, 0x07u, 0x01u, 0xC4u}) {
        saver.movementFlags = plain.movementFlags = flags;
        for (int i = 0; i < 60; ++i) {
            saver.stepSimulation(0.1f);
            plainStepSimulation(plain, 0.1f);
            saver.randomizeAccumulator = plain.randomizeAccumulator = 0.0;
        }
        ASSERT_EQ(testing::hashSwarm(saver), testing::hashSwarm(plain)) << std::hex << flags;
    }
}

// Two flocks so far apart that their cells span a very large region: the
// saver's step then orders the cells by sorting them, and must still match.
TEST(PlainStep, SaverStepMatchesItForFarApartFlocks) {
    StarField stars;
    generateStarField(stars);
    Swarm saver;
    saver.resetSwarm();
    for (int i = 0; i < kAgentCount; i += 2) {
        saver.agents[i].position.x += 20000.0f;
        saver.agents[i].position.w -= 9000.0f;
    }
    Swarm plain;
    std::memcpy(static_cast<void*>(plain.agents), saver.agents, sizeof(Agent) * kAgentCount);
    plain.leaderPhases = saver.leaderPhases;
    plain.leaderRates = saver.leaderRates;
    plain.disturbanceCountdown = saver.disturbanceCountdown;

    for (const std::uint64_t flags : {0x07u, 0xFFu}) {
        saver.movementFlags = plain.movementFlags = flags;
        for (int i = 0; i < 40; ++i) {
            saver.stepSimulation(0.1f);
            plainStepSimulation(plain, 0.1f);
            saver.randomizeAccumulator = plain.randomizeAccumulator = 0.0;
        }
        ASSERT_EQ(testing::hashSwarm(saver), testing::hashSwarm(plain)) << std::hex << flags;
    }
}

} // namespace
} // namespace orvane
