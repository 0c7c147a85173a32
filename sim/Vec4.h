// Four-component single-precision vector: every position, velocity, direction
// and steering vector of the swarm. The operators below are plain
// component-wise float arithmetic; sums that reduce a vector (length, dot
// product) live in VectorOps.h because their summation order is fixed.
#pragma once

namespace orvane {

struct alignas(16) Vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    friend bool operator==(const Vec4&, const Vec4&) = default;
};

static_assert(sizeof(Vec4) == 16 && alignof(Vec4) == 16, "Vec4 is four packed floats");

inline Vec4 operator+(Vec4 a, Vec4 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Vec4 operator-(Vec4 a, Vec4 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Vec4 operator*(Vec4 a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
inline Vec4 operator/(Vec4 a, float s) {
    return {a.x / s, a.y / s, a.z / s, a.w / s};
}
inline Vec4& operator+=(Vec4& a, Vec4 b) {
    return a = a + b;
}

} // namespace orvane
