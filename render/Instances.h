// The per-frame instance pass: every agent becomes one AgentInstance, a cone
// when it moves fast enough and a sphere otherwise, coloured by where its |w|
// stands within the frame's spread of |w|.
#pragma once

#include "render/Records.h"
#include "sim/Agent.h"

#include <cstdint>

namespace orvane {

inline constexpr float kLeastConeSpeed = 0.08f;

// Runs right after updateCamera, with the alpha, wMin and wMax it returned.
// Writes the 500 agents' records, packed from index 0 in ascending agent
// index, into cones (fast agents) and spheres (slow ones, or a speed that is
// not a number), and sets the two counts, which add up to 500. Each buffer
// must have room for 500 records; records past a count are left as they were.
void buildInstances(const Agent* agents, float alpha, float wMin, float wMax, AgentInstance* cones,
                    AgentInstance* spheres, std::uint64_t& coneInstanceCount,
                    std::uint64_t& sphereInstanceCount);

} // namespace orvane
