// Small helpers shared by the simulation tests.
#pragma once

#include "render/StarField.h"
#include "sim/Random.h"
#include "sim/Swarm.h"

#include <cstdint>
#include <cstring>

namespace orvane::testing {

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

// The source after n more draws, taken from a copy.
inline RandomSource afterDraws(RandomSource source, int n) {
    for (int i = 0; i < n; ++i) {
        source.randUnit();
    }
    return source;
}

// The first view of a process: a fresh random source, the star field drawn
// from it, then the swarm's reset.
struct FirstView {
    FirstView() {
        StarField stars;
        generateStarField(stars, random);
        swarm.resetSwarm(random);
    }
    RandomSource random;
    Swarm swarm;
};

inline std::uint32_t floatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace orvane::testing
