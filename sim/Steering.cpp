// The steering pass: every agent's steering vector is the mean of the active
// rules' contributions, limited to length 1. It reads the swarm as it stood at
// the start of the step; nothing moves until all 500 vectors are written.
// Four agents are steered at once (Lanes.h), each lane the same float
// operations as for one agent alone.
#include "sim/SwarmStep.h"

#include "sim/Lanes.h"

#include <algorithm>

namespace orvane {

// The rules work on four agents at once, lane by lane as for one.
namespace {

// Lane by lane, the desired velocity is the target's velocity plus the gap divided by
// kFollowLeadSeconds, capped at kFollowMaxSpeed. The result is the change from the current
// velocity, limited to length 1. Example: a gap of 10 with a lead of 2 s adds 5 to the target's
// velocity before the cap.
Quad followQuad(const Quad& position, const Quad& velocity, const Quad& targetPosition,
                const Quad& targetVelocity) {
    Quad desired = targetVelocity + (targetPosition - position) / splat(kFollowLeadSeconds);
    const Lanes4 length = lengthQuad(desired);
    desired = select(length > splat(kFollowMaxSpeed), desired * (splat(kFollowMaxSpeed) / length),
                     desired);
    return limitQuad(desired - velocity);
}

// Zero inside radius, then the direction to target scaled by (length - radius) / width, capped at
// 1. Example: radius 10, width 20 and a distance of 20 give a pull of length 0.5, and a distance
// of 40 gives length 1. Every lane computes the division; the final select drops lanes at or
// inside the radius, which also drops a lane sitting on the target when radius is not negative.
Quad attractionQuad(const Quad& p, const Quad& target, float radius, float width) {
    const Quad d = target - p;
    const Lanes4 length = lengthQuad(d);
    const Lanes4 stretch = (length - radius) / width;
    const Lanes4 f = splat(1.0f) < stretch ? splat(1.0f) : stretch; // std::min(stretch, 1)
    return select(length <= splat(radius), Quad{}, d * (f / length));
}

// Push away from the disturbance centre: eased in over its first 3 seconds and
// out over its last 3, full within distance 30, fading to nothing at 60.
Quad disturbancePushQuad(const Quad& position, Vec4 center, double age) {
    const Quad diff = position - spread(center);
    const Lanes4 distance = lengthQuad(diff);
    // The envelope is a smoothstep of the smaller ease ratio, capped at 1. It rises from 0 at age
    // 0, holds 1 in the middle and falls back to 0 at the end of the lifetime; a ratio of 0.5
    // gives 0.25 * 2 = 0.5.
    const float a = static_cast<float>(age / kDisturbanceEaseSeconds);
    const float b = static_cast<float>((kDisturbanceLifetime - age) / kDisturbanceEaseSeconds);
    const float e = std::min(std::min(a, b), 1.0f);
    const float envelope = e * e * (3.0f - 2.0f * e);
    // beyond is 0 at half the reach and 1 at the full reach, and the falloff is 1 minus its
    // smoothstep. At three quarters of the reach r = 0.5 and the falloff is 0.5.
    const Lanes4 beyond = (distance + distance) / kDisturbanceReach - 1.0f;
    const Lanes4 r = beyond < Lanes4{} ? Lanes4{} : beyond; // std::max(beyond, 0)
    const Lanes4 falloff = 1.0f - r * r * (3.0f - 2.0f * r);
    const Quad push = normalizeQuad(diff) * splat(envelope) * falloff;
    // The doubled push can reach length 2 and is not limited here, unlike the other rules; lanes
    // at or past the reach give zero.
    return select(distance < splat(kDisturbanceReach), push + push, Quad{});
}

} // namespace

// All four lanes carry the same agent and lane 0 is the answer, so the one-agent result is exactly
// the batch's lane arithmetic.
Vec4 followSteering(const Agent& agent, const Agent& target) {
    return vectorAt(followQuad(spread(agent.position), spread(agent.velocity),
                               spread(target.position), spread(target.velocity)),
                    0);
}

Vec4 softAttraction(Vec4 p, Vec4 target, float radius, float width) {
    return vectorAt(attractionQuad(spread(p), spread(target), radius, width), 0);
}

std::span<const Vec4, kAgentCount> SwarmStep::computeSteering(const Swarm& swarm, Vec4 centroid) {
    const std::uint64_t flags = swarm.movementFlags;
    // One test decides both the rebuild and the neighbour scan.
    const bool neighborRules = (flags & kNeighborRules) != 0;
    // Without a neighbour rule the grid and sums_ stay as an earlier call left them. They are then
    // not read, because separation, alignment and cohesion stay zero.
    if (neighborRules) {
        grid_.rebuildNeighborGrid(swarm.agents);
        scan_.scanNeighbors(swarm.agents, grid_, sums_);
    }
    const Agent* agents = swarm.agents.data();
    const Vec4 leader = swarm.leaderTarget();
    int n = 0;
    // n counts the set flag bits from the lowest up to MovementDisturbance. It is the divisor of
    // the mean, so each enabled rule weighs 1/n.
    for (std::uint64_t bit = 1; bit <= MovementDisturbance; bit <<= 1) {
        n += (flags & bit) != 0;
    }
    // With no rule on, every steering vector is zero and the batch loop is skipped.
    if (n == 0) {
        steering_.fill(Vec4{});
        return steering_;
    }
    const Quad leaderPosition = spread(agents[0].position);
    const Quad leaderVelocity = spread(agents[0].velocity);

    static_assert(kAgentCount % 4 == 0);
    for (int j = 0; j < kAgentCount; j += 4) {
        const Agent* four = agents + j;
        const Quad position =
            quadOf(four[0].position, four[1].position, four[2].position, four[3].position);
        const Quad velocity =
            quadOf(four[0].velocity, four[1].velocity, four[2].velocity, four[3].velocity);

        Quad separation{}, alignment{}, cohesion{};
        if (neighborRules) {
            const NeighborSums* sums = sums_.data() + j;
            // Lanes whose agent has no neighbour get zero for the three neighbour rules. Those
            // lanes still divide by a zero count, and the selects below drop the results.
            const Mask4 any = Mask4{static_cast<std::int32_t>(sums[0].count),
                                    static_cast<std::int32_t>(sums[1].count),
                                    static_cast<std::int32_t>(sums[2].count),
                                    static_cast<std::int32_t>(sums[3].count)} != Mask4{};
            const Lanes4 count{static_cast<float>(sums[0].count), static_cast<float>(sums[1].count),
                               static_cast<float>(sums[2].count),
                               static_cast<float>(sums[3].count)};
            const Quad separationSum = quadOf(sums[0].separation, sums[1].separation,
                                              sums[2].separation, sums[3].separation);
            const Quad velocitySum =
                quadOf(sums[0].velocity, sums[1].velocity, sums[2].velocity, sums[3].velocity);
            const Quad positionSum =
                quadOf(sums[0].position, sums[1].position, sums[2].position, sums[3].position);
            separation = select(any, normalizeQuad(separationSum), Quad{});
            alignment = select(any, velocitySum / count - velocity, Quad{});
            cohesion = select(any, (positionSum / count - position) * splat(kCohesionGain), Quad{});
        }

        // Every rule that is on counts, whether or not it adds anything.
        Quad total{};
        if (flags & MovementSeparation) {
            total += limitQuad(separation);
        }
        if (flags & MovementAlignment) {
            total += limitQuad(alignment);
        }
        if (flags & MovementCohesion) {
            total += limitQuad(cohesion);
        }
        if (flags & MovementFollowLeader) {
            Quad follow = followQuad(position, velocity, leaderPosition, leaderVelocity);
            // Lane 0 of the first batch is agent 0 itself. Instead of following itself it chases
            // the leader path point at kLeaderChaseSpeed, written over that lane after the batch's
            // follow is computed.
            if (j == 0) {
                const Lanes4 p = lanes(agents[0].position);
                const Lanes4 v = lanes(agents[0].velocity);
                setVectorAt(follow, 0,
                            limitLanes(normalizeLanes(lanes(leader) - p) * kLeaderChaseSpeed - v));
            }
            total += follow;
        }
        if (flags & MovementFollowPartner) {
            const Agent* partner[4] = {agents + four[0].partnerIndex, agents + four[1].partnerIndex,
                                       agents + four[2].partnerIndex,
                                       agents + four[3].partnerIndex};
            const Quad partnerPosition = quadOf(partner[0]->position, partner[1]->position,
                                                partner[2]->position, partner[3]->position);
            const Quad partnerVelocity = quadOf(partner[0]->velocity, partner[1]->velocity,
                                                partner[2]->velocity, partner[3]->velocity);
            total += limitQuad(followQuad(position, velocity, partnerPosition, partnerVelocity));
        }
        if (flags & MovementCentroidPull) {
            total += limitQuad(attractionQuad(position, spread(centroid), kCentroidPullRadius,
                                              kCentroidPullWidth));
        }
        if (flags & MovementOriginPull) {
            total +=
                limitQuad(attractionQuad(position, Quad{}, kOriginPullRadius, kOriginPullWidth));
        }
        // The disturbance adds only while active, yet it counts in n whenever its flag is on, so
        // an idle disturbance dilutes the other rules.
        if ((flags & MovementDisturbance) && swarm.disturbanceActive) {
            total += disturbancePushQuad(position, swarm.disturbanceCenter, swarm.disturbanceAge);
        }
        // Example: three rules on with totals summing to length 3 give a mean of length 1. The
        // limit matters when the unlimited disturbance push lifts the mean above 1.
        const Quad result = limitQuad(total / splat(static_cast<float>(n)));
        for (int i = 0; i < 4; ++i) {
            steering_[j + i] = vectorAt(result, i);
        }
    }
    return steering_;
}

} // namespace orvane
