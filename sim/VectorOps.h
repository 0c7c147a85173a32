// The few 4-D operations of the swarm. Reductions sum in one fixed order,
// (x*x + z*z) + (y*y + w*w), so that results are the same bit for bit on every
// machine; the build forbids fused multiply-adds for the same reason.
#pragma once

#include "sim/Vec4.h"

#include <cmath>

namespace orvane {

inline float dot4(Vec4 a, Vec4 b) {
    return (a.x * b.x + a.z * b.z) + (a.y * b.y + a.w * b.w);
}

inline float length4(Vec4 v) {
    return std::sqrt(dot4(v, v));
}

// v scaled to length 1, or zero when v is 1e-7 long or less (or not a number).
inline Vec4 normalize4(Vec4 v) {
    const float length = length4(v);
    if (length > 1e-7f) {
        return {v.x / length, v.y / length, v.z / length, v.w / length};
    }
    return {};
}

// v shortened to length 1 when it is longer, else v itself.
inline Vec4 limitVector(Vec4 v) {
    const float length = length4(v);
    if (length > 1.0f) {
        return {v.x / length, v.y / length, v.z / length, v.w / length};
    }
    return v;
}

} // namespace orvane
