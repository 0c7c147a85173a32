// One step of the swarm, phase by phase, and the slow processes behind it:
// the behaviour flags that flip every 40 simulated seconds, the leader's
// Lissajous path and the travelling disturbance.
#include "sim/Swarm.h"

#include "sim/Random.h"

#include <cmath>

namespace orvane {

void Swarm::stepSimulation(float dt) {
    const double dtWide = dt;
    toggleBehaviourModes(dtWide);
    savePreviousState();
    leaderTime += dtWide;
    const Vec4 centroid = stepCentroid();
    if (movementFlags & MovementDisturbance) {
        advanceDisturbance(dtWide, centroid);
    }
    // One test decides both the rebuild and the neighbour scan.
    const bool neighborRules = (movementFlags & kNeighborRules) != 0;
    if (neighborRules) {
        rebuildNeighborGrid();
    }
    computeSteering(neighborRules, centroid);
    integrate(dt);
}

void Swarm::toggleBehaviourModes(double dt) {
    randomizeAccumulator += dt;
    while (randomizeAccumulator >= 40.0) {
        randomizeAccumulator -= 40.0;
        const int bit = static_cast<int>(randUnit() * 8.0f);
        movementFlags ^= std::uint64_t{1} << bit;
    }
}

Vec4 Swarm::stepCentroid() const {
    Vec4 sum;
    for (int i = 0; i < kAgentCount; ++i) {
        sum += agents[i].position;
    }
    return sum / 500.0f;
}

void Swarm::advanceDisturbance(double dt, Vec4 centroid) {
    disturbanceCountdown -= dt;
    if (disturbanceActive) {
        disturbanceAge += dt;
        if (disturbanceAge >= 15.0) {
            disturbanceActive = false;
        }
    }
    if (!disturbanceActive && disturbanceCountdown <= 0.0) {
        disturbanceActive = true;
        disturbanceAge = 0.0;
        disturbanceDirection = randomDirection4();
        disturbanceCountdown = static_cast<double>(randUnit()) * 15.0 + 15.0;
    }
    if (disturbanceActive) {
        const float offset = static_cast<float>(disturbanceAge - 7.5);
        disturbanceCenter = centroid + disturbanceDirection * offset * 4.0f;
    }
}

Vec4 Swarm::leaderTarget() const {
    const float t = static_cast<float>(leaderTime);
    const Vec4 angle{t * leaderRates.x + leaderPhases.x, t * leaderRates.y + leaderPhases.y,
                     t * leaderRates.z + leaderPhases.z, t * leaderRates.w + leaderPhases.w};
    return Vec4{std::sin(angle.x), std::sin(angle.y), std::sin(angle.z), std::sin(angle.w)} * 6.0f;
}

} // namespace orvane
