// The steering pass: every agent's steering vector is the mean of the active
// rules' contributions, limited to length 1. It reads the swarm as it stood at
// the start of the step; nothing moves until all 500 vectors are written.
#include "sim/Swarm.h"

#include "sim/VectorOps.h"

#include <algorithm>

namespace orvane {

Vec4 followSteering(const Agent& agent, const Agent& target) {
    Vec4 desired = target.velocity + (target.position - agent.position) / 6.0f;
    const float length = length4(desired);
    if (length > 4.0f) {
        desired = desired * (4.0f / length);
    }
    return limitVector(desired - agent.velocity);
}

Vec4 softAttraction(Vec4 p, Vec4 target, float radius, float width) {
    const Vec4 d = target - p;
    const float length = length4(d);
    if (length <= radius) {
        return {};
    }
    const float f = std::min((length - radius) / width, 1.0f);
    return d * (f / length);
}

namespace {

// Push away from the disturbance centre: eased in over its first 3 seconds and
// out over its last 3, full within distance 30, fading to nothing at 60.
Vec4 disturbancePush(Vec4 position, Vec4 center, double age) {
    const Vec4 diff = position - center;
    const float distance = length4(diff);
    if (!(distance < 60.0f)) {
        return {};
    }
    const float a = static_cast<float>(age / 3.0);
    const float b = static_cast<float>((15.0 - age) / 3.0);
    const float e = std::min(std::min(a, b), 1.0f);
    const float envelope = e * e * (3.0f - 2.0f * e);
    const float r = std::max((distance + distance) / 60.0f - 1.0f, 0.0f);
    const float falloff = 1.0f - r * r * (3.0f - 2.0f * r);
    const Vec4 push = normalize4(diff) * envelope * falloff;
    return push + push;
}

} // namespace

void Swarm::computeSteering(bool neighborRules, Vec4 centroid) {
    if (neighborRules) {
        scanNeighbors();
    }
    const Vec4 leader = leaderTarget();
    const NeighborSums none;
    for (int j = 0; j < kAgentCount; ++j) {
        steering[j] = steeringFor(j, neighborRules ? neighborSums[j] : none, centroid, leader);
    }
}

Vec4 Swarm::steeringFor(int j, const NeighborSums& sums, Vec4 centroid, Vec4 leader) const {
    const std::uint64_t flags = movementFlags;
    const Agent& agent = agents[j];

    Vec4 separation, alignment, cohesion;
    if (sums.count > 0) {
        const float count = static_cast<float>(sums.count);
        separation = normalize4(sums.separation);
        alignment = sums.velocity / count - agent.velocity;
        cohesion = (sums.position / count - agent.position) * 0.33333334f;
    }

    // Every rule that is on counts, whether or not it adds anything.
    Vec4 total;
    int n = 0;
    if (flags & MovementSeparation) {
        total += limitVector(separation);
        ++n;
    }
    if (flags & MovementAlignment) {
        total += limitVector(alignment);
        ++n;
    }
    if (flags & MovementCohesion) {
        total += limitVector(cohesion);
        ++n;
    }
    if (flags & MovementFollowLeader) {
        if (j == 0) {
            total += limitVector(normalize4(leader - agent.position) * 2.2f - agent.velocity);
        } else {
            total += followSteering(agent, agents[0]);
        }
        ++n;
    }
    if (flags & MovementFollowPartner) {
        total += limitVector(followSteering(agent, agents[agent.partnerIndex]));
        ++n;
    }
    if (flags & MovementCentroidPull) {
        total += limitVector(softAttraction(agent.position, centroid, 12.0f, 12.0f));
        ++n;
    }
    if (flags & MovementOriginPull) {
        total += limitVector(softAttraction(agent.position, Vec4{}, 25.0f, 20.0f));
        ++n;
    }
    if (flags & MovementDisturbance) {
        if (disturbanceActive) {
            total += disturbancePush(agent.position, disturbanceCenter, disturbanceAge);
        }
        ++n;
    }
    return n > 0 ? limitVector(total / static_cast<float>(n)) : Vec4{};
}

} // namespace orvane
