#include "sim/Random.h"
#include "sim/SwarmStep.h"
#include "sim/VectorOps.h"

#include "tests/support/SwarmFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace orvane {
namespace {

class Integration : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::scatterFarApart(swarm);
        swarm.movementFlags = 0; // no rule: zero steering
    }
    // One sub-step of 0.05 with the given steering for agent 0, none for the rest.
    void integrateAgentZero(Vec4 steering) {
        std::array<Vec4, kAgentCount> steer{};
        steer[0] = steering;
        integrate(swarm.agents, steer, 0.05f, random);
    }
    Swarm swarm;
    SwarmStep step;
    RandomSource random;
};

// An agent at speed 2 along +x with no steering keeps its velocity exactly, so
// its x after a step shows how many sub-steps of which length were taken.
TEST_F(Integration, SubStepCountFollowsTheStepLength) {
    struct Case {
        float dt;
        int subSteps;
        float h;
    };
    const Case cases[] = {
        {0.1f, 2, 0.05f}, {0.05f, 1, 0.05f}, {0.12f, 3, 0.12f / 3.0f}, {0.0f, 0, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        Agent& a = swarm.agents[5];
        a.position = {0, 0, 0, 0};
        step.stepSimulation(swarm, c.dt, random);
        float x = 0.0f;
        for (int i = 0; i < c.subSteps; ++i) {
            x = x + 2.0f * c.h;
        }
        EXPECT_EQ(a.position, (Vec4{x, 0, 0, 0}));
        EXPECT_EQ(a.velocity, (Vec4{2, 0, 0, 0}));
        EXPECT_EQ(a.previousPosition, (Vec4{0, 0, 0, 0}));
    }
}

TEST_F(Integration, StandingAgentLeavesAtMinimumSpeedInARandomDirection) {
    swarm.agents[9].velocity = {};
    const RandomSource before = random;
    step.stepSimulation(swarm, 0.1f, random);
    // Only the first sub-step finds it standing: four draws.
    EXPECT_EQ(random, testing::afterDraws(before, 4));
    EXPECT_NEAR(length4(swarm.agents[9].velocity), 1.5f, 1e-6f);
}

struct SteeredCase {
    const char* name;
    Vec4 velocity;
    Vec4 steering;
    float accelerationScale;
    float turnRadiusScale;
    Vec4 expectedHeading; // checked to 1e-6
    float expectedSpeed;
};

TEST_F(Integration, SpeedIsClampedAndOnlyTheHeadingChanges) {
    const SteeredCase cases[] = {
        // 3.9 + 1.8 * 2.5 * 0.05 = 4.125 along the heading: held at 4.
        {"too fast", {3.9f, 0, 0, 0}, {1, 0, 0, 0}, 1.8f, 1.0f, {1, 0, 0, 0}, 4.0f},
        // 1.6 - 0.225 = 1.375: held at 1.5.
        {"too slow", {1.6f, 0, 0, 0}, {-1, 0, 0, 0}, 1.8f, 1.0f, {1, 0, 0, 0}, 1.5f},
        // Reversed outright (c = -1): no plane to turn in, the old heading stays.
        {"reversed", {0.1f, 0, 0, 0}, {-1, 0, 0, 0}, 1.6f, 1.0f, {1, 0, 0, 0}, 1.5f},
    };
    for (const SteeredCase& c : cases) {
        SCOPED_TRACE(c.name);
        Agent& a = swarm.agents[0];
        a.velocity = c.velocity;
        a.accelerationScale = c.accelerationScale;
        a.turnRadiusScale = c.turnRadiusScale;
        integrateAgentZero(c.steering);
        const float speed = length4(a.velocity);
        EXPECT_NEAR(speed, c.expectedSpeed, 1e-6f);
        const Vec4 heading = a.velocity / speed;
        EXPECT_NEAR(heading.x, c.expectedHeading.x, 1e-6f);
        EXPECT_NEAR(heading.y, c.expectedHeading.y, 1e-6f);
    }
}

TEST_F(Integration, TurnIsLimitedByTheTurningRadius) {
    // About 0.05 rad for the tightest turner at full speed, about 0.0021 for
    // the widest at the slowest; the limit uses the faster of the speeds before
    // and after the push, here the one after (the push is 0.225 sideways).
    struct Case {
        float speed;
        float turnRadiusScale;
    };
    const Case cases[] = {{4.0f, 0.2f}, {1.5f, 1.8f}};
    for (const Case& c : cases) {
        const float pushed = std::hypot(c.speed, 0.225f);
        const float maxTurn = pushed / (c.turnRadiusScale * 20.0f) * 0.05f;
        Agent& a = swarm.agents[0];
        a.velocity = {c.speed, 0, 0, 0};
        a.turnRadiusScale = c.turnRadiusScale;
        a.accelerationScale = 1.8f;
        integrateAgentZero({0, 1, 0, 0}); // sideways, far more than the limit allows
        const float turned = std::atan2(a.velocity.y, a.velocity.x);
        EXPECT_NEAR(turned, maxTurn, 1e-6f) << c.turnRadiusScale;
    }
}

} // namespace
} // namespace orvane
