// Small helpers shared by the simulation tests.
#pragma once

#include "sim/Swarm.h"

#include <cstdint>
#include <cstring>

namespace orvane::testing {

// The random source's recurrence, for predicting draws without taking them.
inline std::uint32_t nextRandomState(std::uint32_t state) { return state * 1664525u + 1013904223u; }

inline std::uint32_t advanceRandomState(std::uint32_t state, int draws) {
    for (int i = 0; i < draws; ++i) {
        state = nextRandomState(state);
    }
    return state;
}

inline float drawFromState(std::uint32_t stateAfter) {
    return static_cast<float>(stateAfter & 0xFFFFFFu) / 16777216.0f;
}

// Every agent far from every other (100 apart along x, beyond any rule's
// reach), flying at speed 2 along +x, turn and acceleration factors 1,
// partners in a ring. Tests then place the few agents they care about.
inline void scatterFarApart(Swarm& swarm, float origin = 1000.0f) {
    for (int i = 0; i < kAgentCount; ++i) {
        Agent& a = swarm.agents[i];
        a.position = {origin + 100.0f * static_cast<float>(i), 500.0f, 500.0f, 500.0f};
        a.previousPosition = a.position;
        a.velocity = {2.0f, 0.0f, 0.0f, 0.0f};
        a.previousVelocity = a.velocity;
        a.turnRadiusScale = 1.0f;
        a.accelerationScale = 1.0f;
        a.partnerIndex = (i + 1) % kAgentCount;
    }
}

inline std::uint32_t floatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace orvane::testing
