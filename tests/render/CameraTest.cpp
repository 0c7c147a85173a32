#include "render/Camera.h"

#include "SceneFixtures.h"
#include "tests/support/ExactArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace orvane {
namespace {

using test::expectNear;
using test::nearUlps;
using test::swarmAt;

struct Frame {
    CameraFrame values;
    Uniforms uniforms;
};

// One frame of a camera whose follow point is `smoothedCentroid`, which the
// frame moves.
Frame runFrame(const std::vector<Agent>& agents, Vec4& smoothedCentroid, double accumulator = 0.0,
               double width = 1920.0, double height = 1080.0) {
    Frame frame{};
    Camera camera{smoothedCentroid};
    frame.values = camera.updateCamera(agents.data(), accumulator, width, height, &frame.uniforms);
    smoothedCentroid = camera.smoothedCentroid;
    return frame;
}

double distance3(Vec4 a, Vec4 b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Every agent moved from (2, 0, 0, w = 3) to (4, 0, 0, w = -5) in the latest
// step, so the frame's |w| tells which state the picture stands at.
TEST(Camera, InterpolationFractionComesFromTheAccumulator) {
    struct Case {
        double accumulator;
        float alpha;
        float absW;
    };
    const Case cases[] = {
        {0.0, 0.0f, 3.0f},  // drawn at the previous positions
        {0.05, 0.5f, 1.0f}, // half way: w = 3 + 0.5 * -8
        {0.1, 1.0f, 5.0f},  // drawn at the current positions
        {0.25, 1.0f, 5.0f}, // capped at 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accumulator);
        std::vector<Agent> agents = swarmAt({4.0f, 0.0f, 0.0f, -5.0f});
        for (Agent& agent : agents) {
            agent.previousPosition = {2.0f, 0.0f, 0.0f, 3.0f};
        }
        Vec4 follow{};
        const Frame frame = runFrame(agents, follow, c.accumulator);
        EXPECT_EQ(frame.values.alpha, c.alpha);
        EXPECT_EQ(frame.values.wMin, c.absW);
        EXPECT_EQ(frame.values.wMax, c.absW);
        // The follow point takes about 0.1248267 of the way to the centroid.
        EXPECT_NEAR(follow.x, 0.1248267f * (2.0f + 2.0f * c.alpha), 1e-6f);
    }

    // A rounding remainder below zero is not clamped.
    std::vector<Agent> agents = swarmAt({});
    Vec4 follow{};
    const float alpha = runFrame(agents, follow, -1e-10).values.alpha;
    EXPECT_LT(alpha, 0.0f);
    EXPECT_GT(alpha, -2e-9f);
}

// Aspect figures the text gives exactly are compared bit for bit.
TEST(Camera, AspectTakesTheHeightAsAtLeastOnePixel) {
    struct Case {
        double width, height;
        float aspect;
    };
    const Case cases[] = {
        {1920.0, 1080.0, 1.7777778f}, {800.0, 0.0, 800.0f},      {800.0, 0.5, 800.0f},
        {0.0, 1080.0, 0.0f},          {1080.0, 1920.0, 0.5625f},
    };
    const std::vector<Agent> agents = swarmAt({});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Vec4 follow{};
        EXPECT_EQ(runFrame(agents, follow, 0.0, c.width, c.height).uniforms.aspect, c.aspect);
    }
}

// The text gives these "to float precision": each is compared with the float
// nearest its decimal, within 2 ulps. Zeros and the fixed scalars are exact.
TEST(Camera, UniformBlockLooksAtTheFollowPointFromItsFixedPlace) {
    const std::vector<Agent> agents = swarmAt({});
    Vec4 follow{};
    const Uniforms u = runFrame(agents, follow).uniforms;

    struct Figure {
        const char* name;
        float actual, expected;
    };
    const Figure figures[] = {
        {"eye x", u.cameraPosition.x, 29.39388f}, {"eye y", u.cameraPosition.y, 24.0f},
        {"eye z", u.cameraPosition.z, 29.39388f}, {"backward x", u.cameraBackward.x, 0.6123725f},
        {"backward y", u.cameraBackward.y, 0.5f}, {"backward z", u.cameraBackward.z, 0.6123725f},
        {"right x", u.cameraRight.x, 0.7071068f}, {"right z", u.cameraRight.z, -0.7071068f},
        {"up x", u.cameraUp.x, -0.3535534f},      {"up y", u.cameraUp.y, 0.8660254f},
        {"up z", u.cameraUp.z, -0.3535534f},      {"focal length", u.focalLength, 1.9209821f},
    };
    for (const Figure& f : figures) {
        EXPECT_TRUE(nearUlps(f.actual, f.expected, 2)) << f.name;
    }
    EXPECT_EQ(u.cameraRight.y, 0.0f);
    EXPECT_EQ(u.cameraPosition.w, 1.0f);
    EXPECT_EQ(u.cameraBackward.w, 0.0f);
    EXPECT_EQ(u.cameraRight.w, 0.0f);
    EXPECT_EQ(u.cameraUp.w, 0.0f);
    EXPECT_EQ(u.nearPlane, 0.1f);
    EXPECT_EQ(u.farPlane, 3000.0f);

    // The basis is fixed: every frame carries exactly the constant one.
    const CameraBasis basis = computeCameraBasis();
    test::expectSameBits(u.cameraBackward, basis.backward);
    test::expectSameBits(u.cameraRight, basis.right);
    test::expectSameBits(u.cameraUp, basis.up);
}

TEST(Camera, BasisIsRightHandedAndOrthonormal) {
    const CameraBasis b = computeCameraBasis();
    const Vec4 rightCrossUp{b.right.y * b.up.z - b.right.z * b.up.y,
                            b.right.z * b.up.x - b.right.x * b.up.z,
                            b.right.x * b.up.y - b.right.y * b.up.x, 0.0f};
    expectNear(rightCrossUp, b.backward, 2e-7f);
    const auto dot = [](Vec4 a, Vec4 c) { return a.x * c.x + a.y * c.y + a.z * c.z; };
    EXPECT_NEAR(dot(b.backward, b.backward), 1.0f, 3e-7f);
    EXPECT_NEAR(dot(b.right, b.right), 1.0f, 3e-7f);
    EXPECT_NEAR(dot(b.up, b.up), 1.0f, 3e-7f);
    EXPECT_NEAR(dot(b.right, b.up), 0.0f, 2e-7f);
    EXPECT_NEAR(dot(b.up, b.backward), 0.0f, 2e-7f);
    EXPECT_NEAR(dot(b.right, b.backward), 0.0f, 2e-7f);
}

// "About" figures: 1e-6 on one frame's factor, and 0.264 to its three
// decimals after ten frames.
TEST(Camera, FollowPointClosesOnAStillSwarmByAFixedShareEachFrame) {
    const Vec4 q{10.0f, -4.0f, 7.0f, 2.0f};
    const std::vector<Agent> agents = swarmAt(q);
    Vec4 follow{13.0f, 0.0f, 7.0f, 123.0f}; // 5 units from q
    const double start = distance3(follow, q);

    Frame frame = runFrame(agents, follow);
    EXPECT_NEAR(distance3(follow, q) / start, 0.8751733, 1e-6);
    for (int i = 1; i < 10; ++i) {
        frame = runFrame(agents, follow);
    }
    EXPECT_NEAR(distance3(follow, q) / start, 0.264, 5e-4);
    EXPECT_EQ(follow.w, 123.0f); // never read or written

    // The eye stands 48 units along backward from the point just smoothed.
    const Vec4 eye = frame.uniforms.cameraPosition;
    const Vec4 d = frame.uniforms.cameraBackward;
    EXPECT_EQ(eye.x, follow.x + 48.0f * d.x);
    EXPECT_EQ(eye.y, follow.y + 48.0f * d.y);
    EXPECT_EQ(eye.z, follow.z + 48.0f * d.z);
}

TEST(Camera, SpreadOfWIsTakenOverAbsoluteValues) {
    std::vector<Agent> agents = swarmAt({});
    for (int i = 0; i < kAgentCount; ++i) {
        agents[i].position = {float(i), float(-i), 0.5f * float(i), 0.0f};
        agents[i].previousPosition = agents[i].position;
    }
    Vec4 follow{};
    CameraFrame values = runFrame(agents, follow).values;
    EXPECT_EQ(values.wMin, 0.0f);
    EXPECT_EQ(values.wMax, 0.0f);

    for (int i = 0; i < kAgentCount; ++i) {
        agents[i].position.w = agents[i].previousPosition.w = float(i % 9) - 7.0f; // -7 .. 1
    }
    values = runFrame(agents, follow).values;
    EXPECT_EQ(values.wMin, 0.0f);
    EXPECT_EQ(values.wMax, 7.0f);

    for (int i = 0; i < kAgentCount; ++i) {
        agents[i].position.w = agents[i].previousPosition.w = float(i % 5) + 2.5f;
    }
    values = runFrame(agents, follow).values;
    EXPECT_EQ(values.wMin, 2.5f);
    EXPECT_EQ(values.wMax, 6.5f);
}

TEST(Camera, MovingEveryAgentAlongWLeavesTheCameraWhereItIs) {
    std::vector<Agent> agents = swarmAt({});
    for (int i = 0; i < kAgentCount; ++i) {
        agents[i].previousPosition = {0.1f * float(i), 3.0f, -0.2f * float(i), 0.01f * float(i)};
        agents[i].position = agents[i].previousPosition + Vec4{0.3f, -0.1f, 0.2f, 0.5f};
    }
    std::vector<Agent> shifted = agents;
    for (Agent& agent : shifted) {
        agent.position.w += 40.0f;
        agent.previousPosition.w += 40.0f;
    }

    Vec4 follow{1.0f, 2.0f, 3.0f, 0.0f};
    Vec4 shiftedFollow = follow;
    for (int frame = 0; frame < 3; ++frame) {
        const Uniforms u = runFrame(agents, follow, 0.037).uniforms;
        const Uniforms shiftedU = runFrame(shifted, shiftedFollow, 0.037).uniforms;
        EXPECT_EQ(std::memcmp(&u, &shiftedU, sizeof u), 0) << "frame " << frame;
    }
    EXPECT_EQ(follow, shiftedFollow);
}

// Following starts at the mean of the positions' x, y and z, summed in agent
// order as floats; w is not averaged.
TEST(Camera, FollowingStartsAtTheMeanPositionInXYZ) {
    ORVANE_SKIP_WITHOUT_EXACT_ARITHMETIC();
    std::vector<Agent> agents = swarmAt({});
    float sx = 0, sy = 0, sz = 0;
    for (int i = 0; i < kAgentCount; ++i) {
        agents[i].position = {0.37f * float(i), -1.3f * float(i % 11), 1e3f / float(i + 1), 9.0f};
        sx += agents[i].position.x;
        sy += agents[i].position.y;
        sz += agents[i].position.z;
    }
    Camera camera;
    camera.startFollowing(agents.data());
    EXPECT_EQ(camera.smoothedCentroid, (Vec4{sx / 500.0f, sy / 500.0f, sz / 500.0f, 0.0f}));
}

} // namespace
} // namespace orvane
