#include "render/StarField.h"
#include "sim/Random.h"
#include "sim/Swarm.h"
#include "sim/VectorOps.h"

#include "tests/support/SwarmFixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

// The first view of a process draws its star field before its reset.
class FirstReset : public ::testing::Test {
protected:
    void SetUp() override {
        generateStarField(stars);
        ASSERT_EQ(randomState(), testing::advanceRandomState(kRandomLoadState, 1500));
        swarm.resetSwarm();
    }
    StarField stars;
    Swarm swarm;
};

TEST_F(FirstReset, FiguresAfterTheStarField) {
    EXPECT_EQ(swarm.disturbanceCountdown, 23.614424765110016);
    EXPECT_EQ(swarm.agents[0].position, (Vec4{10.519585f, 16.045277f, -7.8984404f, -7.8394938f}));
    EXPECT_EQ(randomState(), testing::advanceRandomState(kRandomLoadState, 1500 + 6008));
    EXPECT_FALSE(swarm.disturbanceActive);
    EXPECT_EQ(swarm.disturbanceAge, 0.0);
    EXPECT_EQ(swarm.leaderTime, 0.0);
    EXPECT_EQ(swarm.randomizeAccumulator, 0.0);
    EXPECT_EQ(swarm.movementFlags, kStartingMovementFlags);
}

TEST_F(FirstReset, AgentsStartInTheirRanges) {
    for (int i = 0; i < kAgentCount; ++i) {
        SCOPED_TRACE(i);
        const Agent& a = swarm.agents[i];
        EXPECT_EQ(a.previousPosition, a.position);
        EXPECT_EQ(a.previousVelocity, a.velocity);
        for (float c : {a.position.x, a.position.y, a.position.z, a.position.w}) {
            EXPECT_GE(c, -18.0f);
            EXPECT_LT(c, 18.0f);
        }
        const float speed = length4(a.velocity);
        EXPECT_GE(speed, 1.5f * (1 - 1e-6f));
        EXPECT_LT(speed, 4.0f * (1 + 1e-6f));
        EXPECT_GE(a.turnRadiusScale, 0.2f);
        EXPECT_LT(a.turnRadiusScale, 1.8f);
        EXPECT_GE(a.accelerationScale, 0.2f);
        EXPECT_LT(a.accelerationScale, 1.8f);
    }
    for (float phase : {swarm.leaderPhases.x, swarm.leaderPhases.y, swarm.leaderPhases.z,
                        swarm.leaderPhases.w}) {
        EXPECT_GE(phase, 0.0f);
        EXPECT_LT(phase, 6.2831855f);
    }
    for (float rate : {swarm.leaderRates.x, swarm.leaderRates.y, swarm.leaderRates.z,
                       swarm.leaderRates.w}) {
        EXPECT_GE(rate, 0.072f);
        EXPECT_LT(rate, 0.168f);
    }
}

TEST_F(FirstReset, PartnersFormOneCycle) {
    std::vector<bool> seen(kAgentCount, false);
    int agent = 0;
    for (int visited = 0; visited < kAgentCount; ++visited) {
        ASSERT_FALSE(seen[agent]) << "agent " << agent << " visited twice";
        seen[agent] = true;
        const int partner = swarm.agents[agent].partnerIndex;
        ASSERT_NE(partner, agent);
        ASSERT_GE(partner, 0);
        ASSERT_LT(partner, kAgentCount);
        agent = partner;
    }
    EXPECT_EQ(agent, 0);
}

TEST_F(FirstReset, CentroidIsTheMeanPositionInXYZ) {
    float sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < kAgentCount; ++i) {
        sx += swarm.agents[i].position.x;
        sy += swarm.agents[i].position.y;
        sz += swarm.agents[i].position.z;
    }
    EXPECT_EQ(swarm.smoothedCentroid.x, sx / 500.0f);
    EXPECT_EQ(swarm.smoothedCentroid.y, sy / 500.0f);
    EXPECT_EQ(swarm.smoothedCentroid.z, sz / 500.0f);
}

TEST(Reset, KeepsToggledFlagsAndAllocatesZeroedArrays) {
    Swarm swarm;
    EXPECT_EQ(swarm.movementFlags, 0x5Bu);
    for (int i = 0; i < kAgentCount; ++i) {
        ASSERT_EQ(swarm.agents[i].position, Vec4{});
        ASSERT_EQ(swarm.steering[i], Vec4{});
    }
    for (int i = 0; i < kGridSlotCount; ++i) {
        ASSERT_FALSE(swarm.grid[i].occupied);
    }
    swarm.movementFlags = 0x5B ^ 0x80;
    swarm.resetSwarm();
    EXPECT_EQ(swarm.movementFlags, 0xDBu);
}

} // namespace
} // namespace orvane
