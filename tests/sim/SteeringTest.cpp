#include "sim/Random.h"
#include "sim/SwarmStep.h"
#include "sim/VectorOps.h"

#include "tests/support/SwarmFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace orvane {
namespace {

class Steering : public ::testing::Test {
  protected:
    void SetUp() override { testing::scatterFarApart(swarm); }

    // The steering phase as the step runs it, on the swarm as the test left it.
    void steer(std::uint64_t flags) {
        swarm.movementFlags = flags;
        const std::span<const Vec4, kAgentCount> vectors =
            step.computeSteering(swarm, stepCentroid(swarm));
        std::copy(vectors.begin(), vectors.end(), steering.begin());
    }

    Swarm swarm;
    SwarmStep step;
    std::array<Vec4, kAgentCount> steering{};
};

TEST_F(Steering, NoRuleOrAnIdleDisturbanceSteersNothing) {
    for (std::uint64_t flags : {0x00u, 0x80u}) {
        steer(flags);
        for (int j = 0; j < kAgentCount; ++j) {
            ASSERT_EQ(steering[j], Vec4{}) << flags;
        }
    }
}

TEST_F(Steering, NeighbourRadiusAndSeparationRadiusAreInclusiveAndExclusive) {
    struct Case {
        const char* name;
        std::uint64_t flags;
        float distance;
        bool steered;
    };
    const Case cases[] = {
        {"alignment at exactly 12", MovementAlignment, 12.0f, true},
        {"alignment just beyond 12", MovementAlignment, 12.001f, false},
        {"separation at exactly 4", MovementSeparation, 4.0f, false},
        {"separation just inside 4", MovementSeparation, 3.999f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swarm.agents[1].position = {0, 0, 0, 0};
        swarm.agents[2].position = {0, 0, 0, c.distance};
        swarm.agents[2].velocity = {0, 2, 0, 0}; // differs, so alignment shows
        steer(c.flags);
        EXPECT_EQ(steering[1] != Vec4{}, c.steered);
        if (c.flags == MovementSeparation && c.steered) {
            EXPECT_LT(steering[1].w, 0.0f); // away from agent 2
        }
    }
}

TEST_F(Steering, CoincidentAgentsArePushedApartAlongOneAxis) {
    swarm.agents[3].position = {1, 1, 1, 1};
    swarm.agents[7].position = {1, 1, 1, 1};
    steer(MovementSeparation);
    EXPECT_EQ(steering[3], (Vec4{0, 0, -1, 0}));
    EXPECT_EQ(steering[7], (Vec4{0, 0, 1, 0}));
}

TEST_F(Steering, EveryActiveRuleCountsEvenWithoutNeighbours) {
    // A lone agent: separation and alignment give nothing but still count, so
    // the same total is divided by 5 instead of 3.
    steer(0x58);
    const Vec4 three = steering[42];
    steer(0x5B);
    const Vec4 five = steering[42];
    ASSERT_LT(length4(three), 1.0f);
    EXPECT_NEAR(five.x * 5.0f, three.x * 3.0f, 1e-5f);
    EXPECT_NEAR(five.y * 5.0f, three.y * 3.0f, 1e-5f);
}

TEST_F(Steering, LeaderOnItsTargetSteersAgainstItsOwnVelocity) {
    swarm.leaderTime = 12.5;
    swarm.leaderPhases = {0.1f, 0.2f, 0.3f, 0.4f};
    swarm.leaderRates = {0.1f, 0.1f, 0.1f, 0.1f};
    swarm.agents[0].position = swarm.leaderTarget();
    swarm.agents[0].velocity = {0, 3, 0, 4};
    steer(MovementFollowLeader);
    const Vec4 s = steering[0];
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.z, 0.0f);
    EXPECT_NEAR(s.y, -0.6f, 1e-7f);
    EXPECT_NEAR(s.w, -0.8f, 1e-7f);
}

TEST_F(Steering, DisturbancePushFollowsItsEnvelopeAndFalloff) {
    // The agent stands inside the origin pull's radius, so with the origin
    // bit on it counts (n = 2) but adds nothing: the steering is half the
    // doubled push, i.e. exactly the push.
    struct Case {
        double age;
        float distance;
        float length;
    };
    const Case cases[] = {
        {0.0, 10.0f, 0.0f},  // starting disturbance: envelope 0
        {1.5, 10.0f, 0.5f},  // easing in
        {7.0, 10.0f, 1.0f},  // full
        {13.5, 10.0f, 0.5f}, // easing out
        {7.0, 45.0f, 0.5f},  // half-way through the falloff
        {7.0, 60.0f, 0.0f},  // out of reach
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.age << " " << c.distance);
        swarm.agents[0].position = {0, 0, 0, 0};
        swarm.disturbanceActive = true;
        swarm.disturbanceAge = c.age;
        swarm.disturbanceCenter = {c.distance, 0, 0, 0};
        steer(MovementDisturbance | MovementOriginPull);
        EXPECT_NEAR(length4(steering[0]), c.length, 1e-6f);
        if (c.length > 0) {
            EXPECT_LT(steering[0].x, 0.0f); // away from the centre
        }
    }
}

TEST(SteeringFunctions, SoftAttractionRisesAcrossItsWidth) {
    const Vec4 origin{};
    const std::pair<float, float> cases[] = {
        {25.0f, 0.0f}, {35.0f, 0.5f}, {45.0f, 1.0f}, {80.0f, 1.0f}};
    for (const auto& [distance, length] : cases) {
        const Vec4 pull = softAttraction({0, 0, distance, 0}, origin, 25.0f, 20.0f);
        EXPECT_NEAR(length4(pull), length, 1e-6f) << distance;
        EXPECT_LE(pull.z, 0.0f);
    }
}

TEST(SteeringFunctions, FollowSteeringStaysWithinItsLimits) {
    RandomSource random;
    for (int i = 0; i < 2000; ++i) {
        Agent a{}, t{};
        a.position = random.randomDirection4() * (random.randUnit() * 100.0f);
        t.position = random.randomDirection4() * (random.randUnit() * 100.0f);
        a.velocity = random.randomDirection4() * (random.randUnit() * 4.0f);
        t.velocity = random.randomDirection4() * (random.randUnit() * 4.0f);
        EXPECT_LE(length4(followSteering(a, t)), 1.0f + 1e-6f);
    }
}

} // namespace
} // namespace orvane
