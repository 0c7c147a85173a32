/*
 * Checks buildInstances, which puts each agent into a cone or a sphere buffer by the length of its
 * interpolated x, y, z velocity. For each agent it writes one record with the interpolated
 * position and velocity, shape params and a colour. InstancePass fills both buffers with a stale
 * byte pattern and sets leftover counts, so each test can see which records were written and that
 * the counts were reset. The colour places |w| between the frame's wMin and wMax, the spread that
 * Camera::updateCamera reports, as the last test shows.
 */
#include "render/Instances.h"

#include "SceneFixtures.h"
#include "render/Camera.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace orvane {
namespace {

using test::expectNear;
using test::expectSameBits;
using test::swarmAt;

// isStale compares every byte against this value, so a written record is only mistaken for stale
// if every one of its bytes is exactly this byte.
constexpr unsigned char kStale = 0xA5;

// Both instance buffers, filled with a stale pattern so that untouched records
// can be told from written ones.
struct InstancePass {
    std::array<AgentInstance, kAgentCount> cones;
    std::array<AgentInstance, kAgentCount> spheres;
    // With nonzero starting counts, a pass that added to the counts instead of resetting them
    // would fail the checks for 500, 167 and 333.
    std::uint64_t coneCount = 777; // leftovers: the pass must reset them
    std::uint64_t sphereCount = 888;

    InstancePass() {
        std::memset(static_cast<void*>(cones.data()), kStale, sizeof cones);
        std::memset(static_cast<void*>(spheres.data()), kStale, sizeof spheres);
    }

    // The defaults give alpha 0, which draws the previous state. They also give a zero spread of
    // w, which colours every agent with the middle hue.
    void run(const std::vector<Agent>& agents, float alpha = 0.0f, float wMin = 0.0f,
             float wMax = 0.0f) {
        // coneCount and sphereCount are passed as lvalues, so the new counts stay in the pass
        // after the call.
        buildInstances(agents.data(), alpha, wMin, wMax, cones.data(), spheres.data(), coneCount,
                       sphereCount);
    }
};

// Returns true only if no byte of the record was overwritten.
bool isStale(const AgentInstance& record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i) {
        if (bytes[i] != kStale) {
            return false;
        }
    }
    return true;
}

// Agent i at x = i with the given velocity (previous and current alike).
std::vector<Agent> numberedSwarm(Vec4 velocity) {
    std::vector<Agent> agents = swarmAt({});
    for (int i = 0; i < kAgentCount; ++i) {
        // Setting x to the index lets a test tell which agent a record came from by its
        // position.x.
        agents[i].position = agents[i].previousPosition = {float(i), 0.0f, 0.0f, 0.0f};
        agents[i].velocity = agents[i].previousVelocity = velocity;
    }
    return agents;
}

TEST(Instances, WholeSwarmFastOrSlowFillsOneBufferInAgentOrder) {
    struct Case {
        const char* name;
        Vec4 velocity;
        bool cones;
    };
    // The fast speed is sqrt(0.25 + 0.09 + 0.04) ≈ 0.616 and the slow one is sqrt(0.0001 + 0.0004)
    // ≈ 0.022, on either side of the 0.08 line.
    const Case cases[] = {{"fast", {0.5f, -0.3f, 0.2f, 0.0f}, true},
                          {"slow", {0.01f, 0.0f, 0.02f, 0.0f}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstancePass pass;
        pass.run(numberedSwarm(c.velocity));
        EXPECT_EQ(pass.coneCount, c.cones ? 500u : 0u);
        EXPECT_EQ(pass.sphereCount, c.cones ? 0u : 500u);
        const auto& filled = c.cones ? pass.cones : pass.spheres;
        const auto& empty = c.cones ? pass.spheres : pass.cones;
        const Vec4 params = c.cones ? Vec4{1.0f, 0.0f, 0.0f, 0.0f} : Vec4{1.0f, 1.0f, 0.0f, 0.0f};
        for (int i = 0; i < kAgentCount; ++i) {
            EXPECT_EQ(filled[i].position.x, float(i));
            EXPECT_EQ(filled[i].params, params) << i;
            EXPECT_TRUE(isStale(empty[i])) << i;
        }
    }
}

TEST(Instances, MixedSwarmPacksEachBufferInAscendingOrderAndLeavesTheTail) {
    std::vector<Agent> agents = numberedSwarm({});
    for (int i = 0; i < kAgentCount; ++i) {
        // Agents 0, 3, ..., 498 get speed 1, which makes 167 cones; the other 333 agents stay at
        // rest as spheres.
        if (i % 3 == 0) {
            agents[i].velocity = agents[i].previousVelocity = {0.0f, 1.0f, 0.0f, 0.0f};
        }
    }
    InstancePass pass;
    pass.run(agents);

    ASSERT_EQ(pass.coneCount, 167u);
    ASSERT_EQ(pass.sphereCount, 333u);
    std::uint64_t cone = 0;
    std::uint64_t sphere = 0;
    for (int i = 0; i < kAgentCount; ++i) {
        // Walking the agents in order with one cursor per buffer shows that each buffer holds its
        // agents in ascending index with no gaps.
        const AgentInstance& record = i % 3 == 0 ? pass.cones[cone++] : pass.spheres[sphere++];
        EXPECT_EQ(record.position.x, float(i)) << i;
    }
    EXPECT_EQ(pass.cones[0].position.x, 0.0f); // agent 0 is fast: cone record 0
    // Records past each count must be untouched, because the pass writes only as many records as
    // it counts.
    for (std::size_t i = cone; i < kAgentCount; ++i) {
        EXPECT_TRUE(isStale(pass.cones[i])) << "cone " << i;
    }
    for (std::size_t i = sphere; i < kAgentCount; ++i) {
        EXPECT_TRUE(isStale(pass.spheres[i])) << "sphere " << i;
    }
}

TEST(Instances, ShapeFollowsThreeDimensionalSpeedOnly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Vec4 velocity;
        bool cone;
    };
    // The line at 0.08 is inclusive. Two axes at 0.06 give sqrt(0.0072) ≈ 0.0849, which is a cone.
    // Speed along w counts for nothing, and a NaN component ends up as a sphere.
    const Case cases[] = {
        {"exactly 0.08", {0.08f, 0.0f, 0.0f, 0.0f}, true},
        {"0.08 along z", {0.0f, 0.0f, -0.08f, 0.0f}, true},
        {"0.0799", {0.0799f, 0.0f, 0.0f, 0.0f}, false},
        {"0.06 on two axes", {0.06f, 0.06f, 0.0f, 0.0f}, true},
        {"only along w", {0.0f, 0.0f, 0.0f, 50.0f}, false},
        {"not a number", {nan, 0.0f, 0.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstancePass pass;
        pass.run(numberedSwarm(c.velocity));
        EXPECT_EQ(pass.coneCount, c.cone ? 500u : 0u);
        EXPECT_EQ(pass.sphereCount, c.cone ? 0u : 500u);
    }
}

TEST(Instances, RecordCarriesTheInterpolatedStateWithoutW) {
    std::vector<Agent> agents = numberedSwarm({});
    agents[0].previousPosition = {0.0f, 0.0f, 0.0f, 0.0f};
    agents[0].position = {2.0f, 4.0f, 6.0f, 8.0f};
    agents[0].previousVelocity = {1.0f, 1.0f, 1.0f, 1.0f};
    agents[0].velocity = {3.0f, 5.0f, 7.0f, 9.0f};
    InstancePass pass;
    // With alpha 0.5, agent 0 sits halfway, at position (1, 2, 3, 4) and velocity (2, 3, 4, 5).
    // The record drops w, holding 1 in position and 0 in velocity. The other 499 agents are still,
    // so agent 0 is the only cone.
    pass.run(agents, 0.5f, 0.0f, 4.0f);

    ASSERT_EQ(pass.coneCount, 1u);
    const AgentInstance& record = pass.cones[0];
    expectSameBits(record.position, {1.0f, 2.0f, 3.0f, 1.0f});
    expectSameBits(record.velocity, {2.0f, 3.0f, 4.0f, 0.0f});
    expectSameBits(record.params, {1.0f, 0.0f, 0.0f, 0.0f});
    // |w| = 4 is the largest of the frame: red.
    expectNear(record.color, {0.958f, 0.202f, 0.202f, 1.0f}, 1e-6f);
}

// Colours are given to five decimals and compared within 1e-6.
TEST(Instances, ColourPlacesAbsoluteWWithinTheFramesSpread) {
    const Vec4 violet{0.71608f, 0.202f, 0.958f, 1.0f};
    const Vec4 blue{0.202f, 0.57244f, 0.958f, 1.0f};
    const Vec4 green{0.202f, 0.958f, 0.45904f, 1.0f};
    const Vec4 yellow{0.82948f, 0.958f, 0.202f, 1.0f};
    const Vec4 red{0.958f, 0.202f, 0.202f, 1.0f};
    struct Case {
        float wMin, wMax, w;
        Vec4 colour;
    };
    // The hue runs from 0.78 at wMin to 0 at wMax, as 0.78 * (1 - t) with t = (|w| - wMin) / (wMax
    // - wMin). For example, w = -2 gives t = 0.25 and a hue of 0.585, which is blue.
    const Case cases[] = {
        {1.0f, 5.0f, 1.0f, violet},
        {1.0f, 5.0f, -2.0f, blue},
        {1.0f, 5.0f, 3.0f, green},
        {1.0f, 5.0f, -4.0f, yellow},
        {1.0f, 5.0f, -5.0f, red},
        {3.0f, 3.0f, -3.0f, green},              // no spread: the middle hue
        {1.0f, 1.00000095f, 1.00000095f, green}, // a spread of 1e-6 or less is no spread
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "w " << c.w << " in [" << c.wMin << ", " << c.wMax << "]");
        std::vector<Agent> agents = swarmAt({0.0f, 0.0f, 0.0f, c.w});
        InstancePass pass;
        pass.run(agents, 0.0f, c.wMin, c.wMax);
        ASSERT_EQ(pass.sphereCount, 500u);
        expectNear(pass.spheres[0].color, c.colour, 1e-6f);
        expectNear(pass.spheres[499].color, c.colour, 1e-6f);
    }
}

// The camera's spread feeds the pass: the agents with the smallest and the
// largest |w| take the two ends of the arc.
TEST(Instances, CameraSpreadColoursTheSwarmEndToEnd) {
    std::vector<Agent> agents = numberedSwarm({});
    for (int i = 0; i < kAgentCount; ++i) {
        // w runs from -2 at agent 0 to 2.99 at agent 499, so the camera's spread of |w| is 0 to
        // 2.99. The smallest |w| falls in the middle of the index range.
        agents[i].position.w = agents[i].previousPosition.w = 0.01f * float(i) - 2.0f;
    }
    Camera camera;
    Uniforms uniforms{};
    // An accumulator of 0 gives alpha 0. Every agent is at rest, so all of them are spheres and
    // sphere record i belongs to agent i.
    const CameraFrame frame = camera.updateCamera(agents.data(), 0.0, 100.0, 100.0, &uniforms);
    InstancePass pass;
    pass.run(agents, frame.alpha, frame.wMin, frame.wMax);

    expectNear(pass.spheres[200].color, {0.71608f, 0.202f, 0.958f, 1.0f}, 1e-6f); // |w| = 0
    expectNear(pass.spheres[499].color, {0.958f, 0.202f, 0.202f, 1.0f}, 1e-6f);   // |w| = 2.99
}

} // namespace
} // namespace orvane
