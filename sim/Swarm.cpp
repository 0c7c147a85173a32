/*
 * Puts a swarm into its starting state from a random source, drawing in one fixed order, and gives
 * the leader's path point. resetSwarm draws one value for the countdown, then per agent four
 * position components, four for a direction, one for speed and two for the scales, which is 11
 * draws each. It then draws 499 for the shuffle and 8 for the leader path: 1 + 5500 + 499 + 8 =
 * 6008. Changing that order changes every later draw from the same source.
 */
#include "sim/Swarm.h"

#include <array>
#include <cmath>
#include <numeric>
#include <utility>

namespace orvane {

void Swarm::resetSwarm(RandomSource& random) {
    randomizeAccumulator = 0.0;
    leaderTime = 0.0;

    disturbanceCountdown = static_cast<double>(random.randUnit()) * kDisturbanceCountdownSpread +
                           kDisturbanceCountdownMin;
    disturbanceActive = false;
    disturbanceAge = 0.0;

    for (Agent& agent : agents) {
        Vec4 position;
        for (float* component : {&position.x, &position.y, &position.z, &position.w}) {
            // 2u - 1 lies in [-1, 1), so each component lies in [-kResetHalfExtent,
            // kResetHalfExtent).
            const float u = random.randUnit();
            *component = ((u + u) - 1.0f) * kResetHalfExtent;
        }
        const Vec4 direction = random.randomDirection4();
        const float speed = random.randUnit() * kResetSpeedSpread + kResetMinSpeed;
        const Vec4 velocity = direction * speed;
        agent.position = position;
        agent.previousPosition = position;
        agent.velocity = velocity;
        agent.previousVelocity = velocity;
        agent.turnRadiusScale = random.randUnit() * kResetScaleSpread + kResetScaleMin;
        agent.accelerationScale = random.randUnit() * kResetScaleSpread + kResetScaleMin;
    }

    // Partners form one random cycle through all agents: shuffle the indices
    // (Fisher-Yates from the top) and link each place to the next.
    std::array<std::int32_t, kAgentCount> order;
    std::iota(order.begin(), order.end(), 0);
    for (int p = kAgentCount - 1; p >= 1; --p) {
        const float u = random.randUnit();
        // u < 1 keeps q in [0, p]; for p = 499 and u = 0.5, q = 250.
        const int q = static_cast<int>(u * static_cast<float>(p + 1));
        std::swap(order[p], order[q]);
    }
    for (int p = 0; p < kAgentCount; ++p) {
        // The modulo links the last place back to the first, closing one cycle of 500, so every
        // agent has exactly one partner and none is its own.
        agents[order[p]].partnerIndex = order[(p + 1) % kAgentCount];
    }

    for (float* phase : {&leaderPhases.x, &leaderPhases.y, &leaderPhases.z, &leaderPhases.w}) {
        const float u = random.randUnit();
        *phase = static_cast<float>(static_cast<double>(u + u) * kPi);
    }
    for (float* rate : {&leaderRates.x, &leaderRates.y, &leaderRates.z, &leaderRates.w}) {
        const float u = random.randUnit();
        *rate = (u * kLeaderRateFactorSpread + kLeaderRateFactorMin) * kLeaderRateUnit;
    }
}

Vec4 Swarm::leaderTarget() const {
    // Each component is sin(t * rate + phase) times kLeaderPathAmplitude, so the point stays
    // within that amplitude on each axis.
    const float t = static_cast<float>(leaderTime);
    const Vec4 angle{t * leaderRates.x + leaderPhases.x, t * leaderRates.y + leaderPhases.y,
                     t * leaderRates.z + leaderPhases.z, t * leaderRates.w + leaderPhases.w};
    return Vec4{std::sin(angle.x), std::sin(angle.y), std::sin(angle.z), std::sin(angle.w)} *
           kLeaderPathAmplitude;
}

} // namespace orvane
