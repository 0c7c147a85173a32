#include "sim/ScanSpace.h"

#include "sim/Random.h"
#include "sim/VectorOps.h"

#include <array>
#include <numeric>
#include <utility>

namespace orvane {

Swarm::Swarm()
    : agents(new Agent[kAgentCount]()),
      steering(new Vec4[kAgentCount]()),
      grid(new GridBucket[kGridSlotCount]()),
      // Every entry that is read has been written by the grid rebuild of the
      // same step, so the chain array starts uncleared.
      gridNext(new std::int32_t[kAgentCount]),
      neighborSums(new NeighborSums[kAgentCount]),
      scan_(new ScanSpace()) {}

Swarm::~Swarm() {
    delete[] agents;
    delete[] steering;
    delete[] grid;
    delete[] gridNext;
    delete[] neighborSums;
    delete scan_;
}

void Swarm::resetSwarm() {
    randomizeAccumulator = 0.0;
    leaderTime = 0.0;

    disturbanceCountdown = static_cast<double>(randUnit()) * 15.0 + 15.0;
    disturbanceActive = false;
    disturbanceAge = 0.0;

    for (int i = 0; i < kAgentCount; ++i) {
        Agent& agent = agents[i];
        Vec4 position;
        for (float* component : {&position.x, &position.y, &position.z, &position.w}) {
            const float u = randUnit();
            *component = ((u + u) - 1.0f) * 18.0f;
        }
        const Vec4 direction = randomDirection4();
        const float speed = randUnit() * 2.5f + 1.5f;
        const Vec4 velocity = direction * speed;
        agent.position = position;
        agent.previousPosition = position;
        agent.velocity = velocity;
        agent.previousVelocity = velocity;
        agent.turnRadiusScale = randUnit() * 1.6f + 0.2f;
        agent.accelerationScale = randUnit() * 1.6f + 0.2f;
    }

    // Partners form one random cycle through all agents: shuffle the indices
    // (Fisher-Yates from the top) and link each place to the next.
    std::array<std::int32_t, kAgentCount> order;
    std::iota(order.begin(), order.end(), 0);
    for (int p = kAgentCount - 1; p >= 1; --p) {
        const float u = randUnit();
        const int q = static_cast<int>(u * static_cast<float>(p + 1));
        std::swap(order[p], order[q]);
    }
    for (int p = 0; p < kAgentCount; ++p) {
        agents[order[p]].partnerIndex = order[(p + 1) % kAgentCount];
    }

    for (float* phase : {&leaderPhases.x, &leaderPhases.y, &leaderPhases.z, &leaderPhases.w}) {
        const float u = randUnit();
        *phase = static_cast<float>(static_cast<double>(u + u) * 3.141592653589793);
    }
    for (float* rate : {&leaderRates.x, &leaderRates.y, &leaderRates.z, &leaderRates.w}) {
        const float u = randUnit();
        *rate = (u * 0.8f + 0.6f) * 0.12f;
    }

    float sumX = 0.0f, sumY = 0.0f, sumZ = 0.0f;
    for (int i = 0; i < kAgentCount; ++i) {
        sumX += agents[i].position.x;
        sumY += agents[i].position.y;
        sumZ += agents[i].position.z;
    }
    smoothedCentroid = {sumX / 500.0f, sumY / 500.0f, sumZ / 500.0f, 0.0f};
}

} // namespace orvane
