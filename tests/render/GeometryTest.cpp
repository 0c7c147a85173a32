#include "render/Geometry.h"

#include "SceneFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace orvane {
namespace {

using test::expectNear;
using test::expectSameBits;

std::vector<MeshVertex> decode(const std::vector<std::byte>& bytes) {
    std::vector<MeshVertex> vertices(bytes.size() / sizeof(MeshVertex));
    std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(MeshVertex));
    return vertices;
}

Vec4 positionOf(const MeshVertex& v) {
    return {v.position[0], v.position[1], v.position[2], v.position[3]};
}
Vec4 normalOf(const MeshVertex& v) {
    return {v.normal[0], v.normal[1], v.normal[2], v.normal[3]};
}

// Double precision so that the test's own rounding cannot flip a sign.
struct Triangle {
    Vec4 p, q, r;
    // (q - p) x (r - p) . (origin - p): positive when the cross product points
    // towards the origin, which lies inside both solids.
    double inwardness() const {
        const double ax = double(q.x) - p.x, ay = double(q.y) - p.y, az = double(q.z) - p.z;
        const double bx = double(r.x) - p.x, by = double(r.y) - p.y, bz = double(r.z) - p.z;
        const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
        return -(cx * p.x + cy * p.y + cz * p.z);
    }
};

Triangle triangle(const std::vector<MeshVertex>& mesh, std::size_t index) {
    return {positionOf(mesh[3 * index]), positionOf(mesh[3 * index + 1]),
            positionOf(mesh[3 * index + 2])};
}

// Vertex numbers of the sphere's quad (slice s, stack t): its six vertices are
// p00, p01, p11, p00, p11, p10.
std::size_t quad(int s, int t) {
    return static_cast<std::size_t>(48 * s + 6 * t);
}

TEST(MeshVertexBytes, AppendsThirtyTwoBytesWithZeroPaddingAfterWhatIsThere) {
    std::vector<std::byte> bytes{std::byte{1}, std::byte{2}, std::byte{3}};
    const MeshVertex vertex{{1.5f, -2.0f, 3.25f, 7.0f}, {0.0f, 1.0f, 0.0f, -9.0f}};
    addMeshVertex(vertex, bytes);

    ASSERT_EQ(bytes.size(), 35u);
    EXPECT_EQ(bytes[0], std::byte{1});
    EXPECT_EQ(bytes[2], std::byte{3});
    float written[8];
    std::memcpy(written, bytes.data() + 3, sizeof written);
    const float expected[8] = {1.5f, -2.0f, 3.25f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(written[i]),
                  std::bit_cast<std::uint32_t>(expected[i]))
            << "float " << i;
    }
}

TEST(Meshes, HaveTheirVertexCountsWithZeroPaddingAndUnitNormals) {
    const std::vector<std::byte> cone = buildConeMesh();
    const std::vector<std::byte> sphere = buildSphereMesh();
    EXPECT_EQ(cone.size(), 1344u);
    EXPECT_EQ(sphere.size(), 15360u);
    EXPECT_EQ(cone.size() / sizeof(MeshVertex), kConeVertexCount);
    EXPECT_EQ(sphere.size() / sizeof(MeshVertex), kSphereVertexCount);

    for (const auto& mesh : {decode(cone), decode(sphere)}) {
        for (std::size_t i = 0; i < mesh.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(mesh[i].position[3]), 0u) << i;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(mesh[i].normal[3]), 0u) << i;
            const Vec4 n = normalOf(mesh[i]);
            EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 3e-7f) << i;
        }
    }
}

// Positions the text gives exactly are compared bit for bit; normals it gives
// "about", to four decimals, are compared within 1e-4.
TEST(Meshes, FirstVerticesHaveTheirFigures) {
    struct Case {
        const char* name;
        bool cone;
        std::size_t index;
        Vec4 position;
        Vec4 normal;
        float normalTolerance;
    };
    const Case cases[] = {
        {"cone tip", true, 0, {0.0f, 0.575f, 0.0f, 0.0f}, {0.8608f, 0.2951f, 0.4146f, 0.0f}, 1e-4f},
        {"cone rim", true, 1, {0.32f, -0.575f, 0.0f, 0.0f}, {0.9634f, 0.2681f, 0.0f, 0.0f}, 1e-4f},
        {"cone base centre", true, 3, {0.0f, -0.575f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f}, 0.0f},
        {"sphere pole", false, 0, {0.0f, 0.26f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, 0.0f},
    };
    const std::vector<MeshVertex> cone = decode(buildConeMesh());
    const std::vector<MeshVertex> sphere = decode(buildSphereMesh());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshVertex& v = (c.cone ? cone : sphere)[c.index];
        expectSameBits(positionOf(v), c.position);
        expectNear(normalOf(v), c.normal, c.normalTolerance);
    }

    // The second sphere vertex is given "about", to four decimals.
    SCOPED_TRACE("sphere first ring");
    expectNear(positionOf(sphere[1]), {0.0995f, 0.2402f, 0.0f, 0.0f}, 1e-4f);
    expectNear(normalOf(sphere[1]), {0.3827f, 0.9239f, 0.0f, 0.0f}, 1e-4f);
}

TEST(Meshes, NeighbouringSegmentsShareTheirPointsExactly) {
    const std::vector<MeshVertex> cone = decode(buildConeMesh());
    for (std::size_t i = 0; i + 1 < 7; ++i) {
        SCOPED_TRACE(i);
        // b1 of segment i is b0 of segment i + 1, on the side and on the base.
        expectSameBits(positionOf(cone[6 * i + 2]), positionOf(cone[6 * (i + 1) + 1]));
        expectSameBits(normalOf(cone[6 * i + 2]), normalOf(cone[6 * (i + 1) + 1]));
        expectSameBits(positionOf(cone[6 * i + 4]), positionOf(cone[6 * (i + 1) + 5]));
    }
    // The rim closes on an angle of 2 pi evaluated in float, not on a copy of
    // the first rim point: it lands next to it, off by the rounding of 2 pi.
    const Vec4 last = positionOf(cone[6 * 6 + 2]);
    const Vec4 first = positionOf(cone[1]);
    expectNear(last, first, 1e-6f);
    EXPECT_NE(last.z, first.z);

    const std::vector<MeshVertex> sphere = decode(buildSphereMesh());
    for (int s = 0; s < 10; ++s) {
        for (int t = 0; t < 8; ++t) {
            SCOPED_TRACE(testing::Message() << "slice " << s << " stack " << t);
            const std::size_t here = quad(s, t);
            if (t + 1 < 8) { // p01 and p11 are the next stack's p00 and p10
                expectSameBits(positionOf(sphere[here + 1]), positionOf(sphere[quad(s, t + 1)]));
                expectSameBits(positionOf(sphere[here + 2]),
                               positionOf(sphere[quad(s, t + 1) + 5]));
            }
            if (s + 1 < 10) { // p10 is the next slice's p00
                expectSameBits(positionOf(sphere[here + 5]), positionOf(sphere[quad(s + 1, t)]));
            }
        }
    }
}

TEST(Meshes, EveryTriangleWindsIntoTheSolidButThePoleSlivers) {
    const std::vector<MeshVertex> cone = decode(buildConeMesh());
    for (std::size_t i = 0; i < cone.size() / 3; ++i) {
        EXPECT_GT(triangle(cone, i).inwardness(), 0.0) << "cone triangle " << i;
    }

    const std::vector<MeshVertex> sphere = decode(buildSphereMesh());
    int slivers = 0;
    for (std::size_t i = 0; i < sphere.size() / 3; ++i) {
        const int t = static_cast<int>((i / 2) % 8);
        const bool second = i % 2 == 1;
        if ((t == 0 && second) || (t == 7 && !second)) {
            ++slivers;
            continue;
        }
        EXPECT_GT(triangle(sphere, i).inwardness(), 0.0) << "sphere triangle " << i;
    }
    EXPECT_EQ(slivers, 20);
}

TEST(Meshes, SphereKeepsItsTwentyPoleSlivers) {
    const std::vector<MeshVertex> sphere = decode(buildSphereMesh());
    ASSERT_EQ(sphere.size(), 480u);
    for (int s = 0; s < 10; ++s) {
        SCOPED_TRACE(s);
        // Stack 0, second triangle (p00, p11, p10): p00 and p10 are both
        // exactly the +y pole, so it has no area at all.
        const Triangle top = triangle(sphere, quad(s, 0) / 3 + 1);
        EXPECT_EQ(top.p, top.r);
        EXPECT_EQ(top.p.y, 0.26f);
        EXPECT_EQ(top.inwardness(), 0.0);
        // Stack 7, first triangle (p00, p01, p11): p01 and p11 both lie at the
        // -y pole, apart by rounding only.
        const Triangle bottom = triangle(sphere, quad(s, 7) / 3);
        expectNear(bottom.q, {0.0f, -0.26f, 0.0f, 0.0f}, 1e-7f);
        expectNear(bottom.r, {0.0f, -0.26f, 0.0f, 0.0f}, 1e-7f);
    }
}

} // namespace
} // namespace orvane
