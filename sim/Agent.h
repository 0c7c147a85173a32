// One member of the swarm, laid out field for field as the renderer and the
// tests expect it.
#pragma once

#include "sim/Vec4.h"

#include <cstddef>
#include <cstdint>

namespace orvane {

inline constexpr int kAgentCount = 500;

struct alignas(16) Agent {
    Vec4 position;
    Vec4 previousPosition;  // position at the start of the latest step
    Vec4 velocity;          // space units per simulated second
    Vec4 previousVelocity;  // velocity at the start of the latest step
    float turnRadiusScale;  // smallest turning radius is 20 times this
    float accelerationScale; // steering gain is 2.5 times this
    std::int32_t partnerIndex; // agent followed under the partner rule
};

static_assert(offsetof(Agent, position) == 0);
static_assert(offsetof(Agent, previousPosition) == 16);
static_assert(offsetof(Agent, velocity) == 32);
static_assert(offsetof(Agent, previousVelocity) == 48);
static_assert(offsetof(Agent, turnRadiusScale) == 64);
static_assert(offsetof(Agent, accelerationScale) == 68);
static_assert(offsetof(Agent, partnerIndex) == 72);
static_assert(sizeof(Agent) == 80 && alignof(Agent) == 16);

} // namespace orvane
