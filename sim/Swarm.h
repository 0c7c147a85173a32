// The swarm's state: 500 agents in 4-D space and the slow processes that
// change its behaviour over time (the behaviour flags, the leader path, the
// mode-toggle accumulator, the disturbance). It is plain data: copy it to
// keep a state, compare it with ==, and list its fields with forEachField.
// A SwarmStep (sim/SwarmStep.h) advances it; the camera's follow point
// belongs to the renderer (render/Camera.h).
#pragma once

#include "sim/Agent.h"
#include "sim/Constants.h"
#include "sim/Random.h"
#include "sim/Vec4.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace orvane {

struct Swarm {
    std::array<Agent, kAgentCount> agents{}; // all zero until the reset
    std::uint64_t movementFlags = kStartingMovementFlags;
    double leaderTime = 0.0;
    Vec4 leaderPhases;
    Vec4 leaderRates;
    double randomizeAccumulator = 0.0;
    double disturbanceCountdown = 0.0;
    bool disturbanceActive = false;
    double disturbanceAge = 0.0;
    Vec4 disturbanceDirection;
    Vec4 disturbanceCenter;

    // Scatters the agents, links the partner cycle, sets the leader path and
    // the timers. Draws 6008 values from `random`. Leaves movementFlags, the
    // disturbance's direction and centre as they are.
    void resetSwarm(RandomSource& random);

    // The point agent 0 chases under the leader rule, for the current leaderTime.
    Vec4 leaderTarget() const;

    // Equal field by field as values (so +0 equals -0 and a NaN equals
    // nothing); a hash of the bytes (tests/support/SwarmHash.h) tells bits.
    friend bool operator==(const Swarm&, const Swarm&) = default;
};

// Every field of the swarm, each passed to visit(name, field): the slow
// processes in the order the harness prints them, then the agents as one
// array (forEachField(agent, ...) lists an agent's fields).
template <typename SwarmRef, typename Visit>
requires std::same_as<std::remove_const_t<SwarmRef>, Swarm>
void forEachField(SwarmRef& swarm, Visit&& visit) {
    visit("movementFlags", swarm.movementFlags);
    visit("leaderTime", swarm.leaderTime);
    visit("randomizeAccumulator", swarm.randomizeAccumulator);
    visit("disturbanceCountdown", swarm.disturbanceCountdown);
    visit("disturbanceActive", swarm.disturbanceActive);
    visit("disturbanceAge", swarm.disturbanceAge);
    visit("disturbanceDirection", swarm.disturbanceDirection);
    visit("disturbanceCenter", swarm.disturbanceCenter);
    visit("leaderPhases", swarm.leaderPhases);
    visit("leaderRates", swarm.leaderRates);
    visit("agents", swarm.agents);
}

} // namespace orvane
