// One member of the swarm, laid out field for field as the renderer and the
// tests expect it.
#pragma once

#include "sim/Constants.h"
#include "sim/Vec4.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace orvane {

struct alignas(16) Agent {
    Vec4 position;
    Vec4 previousPosition;     // position at the start of the latest step
    Vec4 velocity;             // space units per simulated second
    Vec4 previousVelocity;     // velocity at the start of the latest step
    float turnRadiusScale;     // smallest turning radius is 20 times this
    float accelerationScale;   // steering gain is 2.5 times this
    std::int32_t partnerIndex; // agent followed under the partner rule

    friend bool operator==(const Agent&, const Agent&) = default;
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

namespace orvane {

// Every field of an agent in declaration order, each passed to
// visit(name, field); the hash, the harness's print-out and the tests list
// the fields through this one place.
template <typename AgentRef, typename Visit>
requires std::same_as<std::remove_const_t<AgentRef>, Agent>
void forEachField(AgentRef& agent, Visit&& visit) {
    visit("position", agent.position);
    visit("previousPosition", agent.previousPosition);
    visit("velocity", agent.velocity);
    visit("previousVelocity", agent.previousVelocity);
    visit("turnRadiusScale", agent.turnRadiusScale);
    visit("accelerationScale", agent.accelerationScale);
    visit("partnerIndex", agent.partnerIndex);
}

} // namespace orvane
