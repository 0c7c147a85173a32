#include "render/Geometry.h"

#include "sim/Vec4.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace orvane {

namespace {

// Every angle is formed in double and rounded once to float; its sine and
// cosine are then taken in single precision, so the meshes are the same on
// every machine.
float angle(double radians) {
    return static_cast<float>(radians);
}

// v scaled to length 1 over x, y and z in single precision; w is left at 0.
Vec4 unit(Vec4 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}

void addVertex(Vec4 position, Vec4 normal, std::vector<std::byte>& bytes) {
    addMeshVertex(MeshVertex{{position.x, position.y, position.z, 0.0f},
                             {normal.x, normal.y, normal.z, 0.0f}},
                  bytes);
}

} // namespace

void addMeshVertex(const MeshVertex& vertex, std::vector<std::byte>& bytes) {
    MeshVertex record = vertex;
    record.position[3] = 0.0f;
    record.normal[3] = 0.0f;
    const std::size_t end = bytes.size();
    bytes.resize(end + sizeof record);
    std::memcpy(bytes.data() + end, &record, sizeof record);
}

std::vector<std::byte> buildConeMesh() {
    constexpr int kSegments = 7;
    constexpr float kRadius = 0.32f;
    constexpr float kHalfHeight = 0.575f;
    constexpr float kSlope = 0.2782609f; // radius over height: the side normal's y
    constexpr double pi = std::numbers::pi;

    const Vec4 tip{0.0f, kHalfHeight, 0.0f, 0.0f};
    const Vec4 centre{0.0f, -kHalfHeight, 0.0f, 0.0f};
    const Vec4 down{0.0f, -1.0f, 0.0f, 0.0f};

    std::vector<std::byte> bytes;
    bytes.reserve(kConeVertexCount * sizeof(MeshVertex));
    for (int i = 0; i < kSegments; ++i) {
        // The last segment evaluates a1 = 2 pi rather than reusing the first
        // rim point, so each segment is computed from its own two angles.
        const float a0 = angle((2.0 * i) * pi / 7.0);
        const float a1 = angle((2.0 * i + 2.0) * pi / 7.0);
        const float cos0 = std::cos(a0);
        const float sin0 = std::sin(a0);
        const float cos1 = std::cos(a1);
        const float sin1 = std::sin(a1);

        const Vec4 b0{kRadius * cos0, -kHalfHeight, kRadius * sin0, 0.0f};
        const Vec4 b1{kRadius * cos1, -kHalfHeight, kRadius * sin1, 0.0f};
        const Vec4 u0 = unit({cos0, kSlope, sin0, 0.0f});
        const Vec4 u1 = unit({cos1, kSlope, sin1, 0.0f});
        const Vec4 ut = unit(u0 + u1);

        addVertex(tip, ut, bytes);
        addVertex(b0, u0, bytes);
        addVertex(b1, u1, bytes);
        addVertex(centre, down, bytes);
        addVertex(b1, down, bytes);
        addVertex(b0, down, bytes);
    }
    return bytes;
}

std::vector<std::byte> buildSphereMesh() {
    constexpr int kSlices = 10;
    constexpr int kStacks = 8;
    constexpr float kRadius = 0.26f;
    constexpr double pi = std::numbers::pi;

    // Stack 0 is the pole at +y, stack 8 the pole at -y.
    const auto spherePoint = [](std::int32_t slice, std::int32_t stack) -> Vec4 {
        const float theta = angle((2.0 * slice) * pi / 10.0);
        const float phi = angle(stack * pi * 0.125);
        const float sinPhi = std::sin(phi);
        return {sinPhi * std::cos(theta) * kRadius, std::cos(phi) * kRadius,
                sinPhi * std::sin(theta) * kRadius, 0.0f};
    };

    std::vector<std::byte> bytes;
    bytes.reserve(kSphereVertexCount * sizeof(MeshVertex));
    for (int s = 0; s < kSlices; ++s) {
        for (int t = 0; t < kStacks; ++t) {
            const Vec4 p00 = spherePoint(s, t);
            const Vec4 p10 = spherePoint(s + 1, t);
            const Vec4 p01 = spherePoint(s, t + 1);
            const Vec4 p11 = spherePoint(s + 1, t + 1);
            addVertex(p00, unit(p00), bytes);
            addVertex(p01, unit(p01), bytes);
            addVertex(p11, unit(p11), bytes);
            addVertex(p00, unit(p00), bytes);
            addVertex(p11, unit(p11), bytes);
            addVertex(p10, unit(p10), bytes);
        }
    }
    return bytes;
}

} // namespace orvane
