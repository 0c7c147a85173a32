#include "sim/Random.h"

#include "sim/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace orvane {

float RandomSource::randUnit() {
    state_ = state_ * 1664525u + 1013904223u;
    // The low bits on purpose: this is the sequence the saver always had.
    return static_cast<float>(state_ & 0xFFFFFFu) / 16777216.0f;
}

Vec4 RandomSource::randomDirection4() {
    float u1 = randUnit();
    const float u2 = randUnit();
    float u3 = randUnit();
    const float u4 = randUnit();
    // Keep the logarithm finite when a draw is exactly zero.
    u1 = std::max(u1, 1.1920929e-7f);
    u3 = std::max(u3, 1.1920929e-7f);
    const float r1 = std::sqrt(-2.0f * std::log(u1));
    const float r2 = std::sqrt(-2.0f * std::log(u3));
    const float theta1 = static_cast<float>(static_cast<double>(u2) * 6.283185307179586);
    const float theta2 = static_cast<float>(static_cast<double>(u4) * 6.283185307179586);
    const Vec4 v{r1 * std::cos(theta1), r1 * std::sin(theta1), r2 * std::cos(theta2),
                 r2 * std::sin(theta2)};
    return normalize4(v);
}

} // namespace orvane
