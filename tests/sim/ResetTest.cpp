/*
 * Checks resetSwarm as the first view of a process runs it. It follows a star field that takes
 * 1500 draws, then takes 6008 more, leaves exact figures, keeps every agent within set ranges and
 * links the partners into one cycle. Other tests check that reset keeps the movement flags it
 * finds and that a swarm copies as a plain value.
 */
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
    // The star field must come first so that the reset draws from the same point in the sequence;
    // the assertion pins that point at 1500 draws.
    void SetUp() override {
        StarField stars;
        generateStarField(stars, random);
        ASSERT_EQ(random, testing::afterDraws(RandomSource{}, 1500));
        swarm.resetSwarm(random);
    }
    RandomSource random;
    Swarm swarm;
};

TEST_F(FirstReset, FiguresAfterTheStarField) {
    // These values are exact, so any change to the order or number of draws in the reset moves
    // them.
    EXPECT_EQ(swarm.disturbanceCountdown, 23.614424765110016);
    EXPECT_EQ(swarm.agents[0].position, (Vec4{10.519585f, 16.045277f, -7.8984404f, -7.8394938f}));
    EXPECT_EQ(random, testing::afterDraws(RandomSource{}, 1500 + 6008));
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
        // Speeds must lie in [1.5, 4), with a relative slack of 1e-6 to allow for rounding in
        // length4.
        EXPECT_GE(speed, 1.5f * (1 - 1e-6f));
        EXPECT_LT(speed, 4.0f * (1 + 1e-6f));
        EXPECT_GE(a.turnRadiusScale, 0.2f);
        EXPECT_LT(a.turnRadiusScale, 1.8f);
        EXPECT_GE(a.accelerationScale, 0.2f);
        EXPECT_LT(a.accelerationScale, 1.8f);
    }
    for (float phase :
         {swarm.leaderPhases.x, swarm.leaderPhases.y, swarm.leaderPhases.z, swarm.leaderPhases.w}) {
        EXPECT_GE(phase, 0.0f);
        // 6.2831855f is 2π rounded to float.
        EXPECT_LT(phase, 6.2831855f);
    }
    for (float rate :
         {swarm.leaderRates.x, swarm.leaderRates.y, swarm.leaderRates.z, swarm.leaderRates.w}) {
        EXPECT_GE(rate, 0.072f);
        EXPECT_LT(rate, 0.168f);
    }
}

TEST_F(FirstReset, PartnersFormOneCycle) {
    std::vector<bool> seen(kAgentCount, false);
    int agent = 0;
    // Following partnerIndex from agent 0 for kAgentCount hops must meet every agent once and end
    // back at 0. That holds only if all agents form one single cycle with no agent partnered to
    // itself.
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

TEST(Reset, KeepsToggledFlagsAndStartsFromZeroedAgents) {
    Swarm swarm;
    EXPECT_EQ(swarm.movementFlags, 0x5Bu);
    for (const Agent& agent : swarm.agents) {
        ASSERT_EQ(agent, Agent{});
    }
    // Bit 0x80 is flipped on top of the default 0x5B, and the reset must keep 0xDB rather than
    // restore the starting flags.
    swarm.movementFlags = 0x5B ^ 0x80;
    RandomSource random;
    swarm.resetSwarm(random);
    EXPECT_EQ(swarm.movementFlags, 0xDBu);
}

// A reset swarm is plain data: a copy is equal to it, and stepping one
// leaves the other as it was.
TEST(Reset, SwarmCopiesAreIndependentValues) {
    testing::FirstView view;
    const Swarm kept = view.swarm;
    EXPECT_EQ(kept, view.swarm);
    view.swarm.agents[3].velocity.y += 1.0f;
    EXPECT_NE(kept, view.swarm);
    view.swarm.agents[3].velocity.y = kept.agents[3].velocity.y;
    view.swarm.disturbanceActive = true;
    EXPECT_NE(kept, view.swarm);
}

} // namespace
} // namespace orvane
