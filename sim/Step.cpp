// One step of the swarm, phase by phase, and the slow processes behind it:
// the behaviour flags that flip every 40 simulated seconds, the leader's
// Lissajous path and the travelling disturbance.
#include "sim/SwarmStep.h"

namespace orvane {

// The order matters. The toggle may change movementFlags before the disturbance test and steering
// read them, and previous state is saved before integrate moves anything.
void SwarmStep::stepSimulation(Swarm& swarm, float dt, RandomSource& random) {
    const double dtWide = dt;
    toggleBehaviourModes(swarm, dtWide, random);
    savePreviousState(swarm);
    // Advanced before steering, so leaderTarget sees this step's time.
    swarm.leaderTime += dtWide;
    const Vec4 centroid = stepCentroid(swarm);
    if (swarm.movementFlags & MovementDisturbance) {
        advanceDisturbance(swarm, dtWide, centroid, random);
    }
    computeSteering(swarm, centroid);
    integrate(swarm.agents, steering_, dt, random);
}

void toggleBehaviourModes(Swarm& swarm, double dt, RandomSource& random) {
    swarm.randomizeAccumulator += dt;
    // A loop rather than a test: a dt longer than the period flips one bit per whole period, and
    // the remainder carries into the next step. randUnit is below 1, so the truncated bit stays
    // below the rule count.
    while (swarm.randomizeAccumulator >= kModeTogglePeriod) {
        swarm.randomizeAccumulator -= kModeTogglePeriod;
        const int bit = static_cast<int>(random.randUnit() * kMovementRuleCountAsFloat);
        swarm.movementFlags ^= std::uint64_t{1} << bit;
    }
}

void savePreviousState(Swarm& swarm) {
    for (Agent& agent : swarm.agents) {
        agent.previousPosition = agent.position;
        agent.previousVelocity = agent.velocity;
    }
}

Vec4 stepCentroid(const Swarm& swarm) {
    Vec4 sum;
    for (const Agent& agent : swarm.agents) {
        sum += agent.position;
    }
    return sum / kAgentCountAsFloat;
}

void advanceDisturbance(Swarm& swarm, double dt, Vec4 centroid, RandomSource& random) {
    // The countdown runs even while a disturbance is active, so a new one may start in the same
    // call that ends the old one. The step calls this only while the flag is on, so the timers
    // stand still otherwise.
    swarm.disturbanceCountdown -= dt;
    if (swarm.disturbanceActive) {
        swarm.disturbanceAge += dt;
        if (swarm.disturbanceAge >= kDisturbanceLifetime) {
            swarm.disturbanceActive = false;
        }
    }
    if (!swarm.disturbanceActive && swarm.disturbanceCountdown <= 0.0) {
        swarm.disturbanceActive = true;
        swarm.disturbanceAge = 0.0;
        swarm.disturbanceDirection = random.randomDirection4();
        swarm.disturbanceCountdown =
            static_cast<double>(random.randUnit()) * kDisturbanceCountdownSpread +
            kDisturbanceCountdownMin;
    }
    if (swarm.disturbanceActive) {
        // The offset is negative before kDisturbanceMidAge, so the centre travels along the
        // direction and passes the centroid at the mid age.
        const float offset = static_cast<float>(swarm.disturbanceAge - kDisturbanceMidAge);
        swarm.disturbanceCenter =
            centroid + swarm.disturbanceDirection * offset * kDisturbanceSpeed;
    }
}

} // namespace orvane
