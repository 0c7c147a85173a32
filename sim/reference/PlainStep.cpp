/*
 * Runs the step one agent and one float at a time. It shares the swarm-only phases with SwarmStep
 * and does the grid, the neighbour scan, the steering rules and the motion as scalar code. The
 * grid is an open-addressing table of kGridSlotCount buckets with linear probing, and each bucket
 * heads a chain through gridNext. stepSimulation runs the toggle, previous state, leader clock,
 * centroid and disturbance phases, then rebuilds the grid, steers every agent from the unchanged
 * swarm, and only then moves them.
 */
#include "sim/reference/PlainStep.h"

#include "sim/SwarmStep.h"
#include "sim/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane {

namespace {

// Probes linearly from the cell's hash. An empty bucket ends the search: a lookup (occupiedOnly)
// gets null, and an insert gets that bucket to fill. A full table with no match gives null after
// one lap.
GridBucket* plainFind(std::vector<GridBucket>& grid, std::int32_t x, std::int32_t y, std::int32_t z,
                      std::int32_t w, bool occupiedOnly) {
    const std::uint32_t start = gridHash(x, y, z, w) & kGridSlotMask;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kGridSlotCount); ++i) {
        GridBucket& slot = grid[(start + i) & kGridSlotMask];
        if (!slot.occupied) {
            return occupiedOnly ? nullptr : &slot;
        }
        if (slot.x == x && slot.y == y && slot.z == z && slot.w == w) {
            return &slot;
        }
    }
    return nullptr;
}

void plainRebuild(const Swarm& s, std::vector<GridBucket>& grid,
                  std::vector<std::int32_t>& gridNext) {
    // Clearing every bucket marks all of them unoccupied, which is what ends probes. gridNext
    // needs no clearing because each placed agent writes its own entry.
    std::memset(static_cast<void*>(grid.data()), 0, sizeof(GridBucket) * kGridSlotCount);
    for (int i = 0; i < kAgentCount; ++i) {
        const GridCell cell = gridCellOf(s.agents[i].position);
        GridBucket* slot = plainFind(grid, cell.x, cell.y, cell.z, cell.w, false);
        // With no free bucket the agent is left out of the grid, and no scan finds it.
        if (slot == nullptr) {
            continue;
        }
        if (!slot->occupied) {
            *slot = GridBucket{cell.x, cell.y, cell.z, cell.w, -1, true};
        }
        // Agents are pushed onto the chain head in index order, so each chain lists its cell's
        // agents in descending index.
        gridNext[i] = slot->head;
        slot->head = i;
    }
}

NeighborSums plainScan(const Swarm& s, std::vector<GridBucket>& grid,
                       const std::vector<std::int32_t>& gridNext, int j) {
    NeighborSums sums;
    const Vec4 p = s.agents[j].position;
    const GridCell cell = gridCellOf(p);
    // Visits the home cell and its 80 neighbours, 3^4 cells in all.
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dz = -1; dz <= 1; ++dz) {
                for (int dw = -1; dw <= 1; ++dw) {
                    const GridBucket* slot =
                        plainFind(grid, cell.x + dx, cell.y + dy, cell.z + dz, cell.w + dw, true);
                    if (slot == nullptr) {
                        continue;
                    }
                    for (int f = slot->head; f >= 0; f = gridNext[f]) {
                        if (f == j) {
                            continue;
                        }
                        const Agent& other = s.agents[f];
                        const Vec4 diff = p - other.position;
                        const float d2 = dot4(diff, diff);
                        // An agent at exactly the neighbour radius still counts.
                        if (d2 > kNeighborRadiusSquared) {
                            continue;
                        }
                        ++sums.count;
                        sums.velocity += other.velocity;
                        sums.position += other.position;
                        if (d2 < kCoincidentDistanceSquared) {
                            // Coincident agents have no direction between them, so one is made
                            // from the pair. Both pick the same axis from (j + f) % 4 and opposite
                            // signs by index order. Example: j = 3 and f = 5 give axis x, with -1
                            // for agent 3 and +1 for agent 5.
                            const float push = j < f ? -1.0f : 1.0f;
                            switch ((j + f) % 4) {
                            case 0:
                                sums.separation.x += push;
                                break;
                            case 1:
                                sums.separation.y += push;
                                break;
                            case 2:
                                sums.separation.z += push;
                                break;
                            default:
                                sums.separation.w += push;
                                break;
                            }
                        } else if (d2 < kSeparationRadiusSquared) {
                            // diff / d2 has length 1 / distance, so nearer neighbours push harder:
                            // at distance 2 the term is 0.5 long.
                            sums.separation += diff / d2;
                        }
                    }
                }
            }
        }
    }
    return sums;
}

// The steering rules and the motion as first written, one float at a time.

Vec4 plainFollow(const Agent& agent, const Agent& target) {
    Vec4 desired = target.velocity + (target.position - agent.position) / kFollowLeadSeconds;
    const float length = length4(desired);
    if (length > kFollowMaxSpeed) {
        desired = desired * (kFollowMaxSpeed / length);
    }
    return limitVector(desired - agent.velocity);
}

Vec4 plainAttraction(Vec4 p, Vec4 target, float radius, float width) {
    const Vec4 d = target - p;
    const float length = length4(d);
    if (length <= radius) {
        return {};
    }
    const float f = std::min((length - radius) / width, 1.0f);
    return d * (f / length);
}

Vec4 plainDisturbancePush(Vec4 position, Vec4 center, double age) {
    const Vec4 diff = position - center;
    const float distance = length4(diff);
    // Written as !(distance < reach) so that a NaN distance also gives zero.
    if (!(distance < kDisturbanceReach)) {
        return {};
    }
    const float a = static_cast<float>(age / kDisturbanceEaseSeconds);
    const float b = static_cast<float>((kDisturbanceLifetime - age) / kDisturbanceEaseSeconds);
    const float e = std::min(std::min(a, b), 1.0f);
    const float envelope = e * e * (3.0f - 2.0f * e);
    const float r = std::max((distance + distance) / kDisturbanceReach - 1.0f, 0.0f);
    const float falloff = 1.0f - r * r * (3.0f - 2.0f * r);
    const Vec4 push = normalize4(diff) * envelope * falloff;
    return push + push;
}

Vec4 plainSteering(const Swarm& s, int j, const NeighborSums& sums, Vec4 centroid, Vec4 leader) {
    const std::uint64_t flags = s.movementFlags;
    const Agent& agent = s.agents[j];

    Vec4 separation, alignment, cohesion;
    if (sums.count > 0) {
        const float count = static_cast<float>(sums.count);
        separation = normalize4(sums.separation);
        alignment = sums.velocity / count - agent.velocity;
        cohesion = (sums.position / count - agent.position) * kCohesionGain;
    }

    // n counts each enabled rule whether or not it adds anything, as the lane version does.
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
            total += limitVector(normalize4(leader - agent.position) * kLeaderChaseSpeed -
                                 agent.velocity);
        } else {
            total += plainFollow(agent, s.agents[0]);
        }
        ++n;
    }
    if (flags & MovementFollowPartner) {
        total += limitVector(plainFollow(agent, s.agents[agent.partnerIndex]));
        ++n;
    }
    if (flags & MovementCentroidPull) {
        total += limitVector(
            plainAttraction(agent.position, centroid, kCentroidPullRadius, kCentroidPullWidth));
        ++n;
    }
    if (flags & MovementOriginPull) {
        total += limitVector(
            plainAttraction(agent.position, Vec4{}, kOriginPullRadius, kOriginPullWidth));
        ++n;
    }
    if (flags & MovementDisturbance) {
        if (s.disturbanceActive) {
            total += plainDisturbancePush(agent.position, s.disturbanceCenter, s.disturbanceAge);
        }
        ++n;
    }
    return n > 0 ? limitVector(total / static_cast<float>(n)) : Vec4{};
}

void plainIntegrate(Swarm& s, const std::vector<Vec4>& steering, float dt, RandomSource& random) {
    // Example: dt = 0.1 with sub-steps of at most 0.05 gives n = 2 and h = 0.05. A dt of zero or
    // less gives n <= 0 and no sub-step; the fmax only guards the division.
    const int n = static_cast<int>(std::ceil(dt / kMaxSubStepSeconds));
    const float h = dt / std::fmax(static_cast<float>(n), 1.0f);

    for (int sub = 0; sub < n; ++sub) {
        for (int i = 0; i < kAgentCount; ++i) {
            Agent& agent = s.agents[i];
            const Vec4 steer = steering[i];

            const float s0 = length4(agent.velocity);
            // A heading too slow to normalise draws a random direction, using four draws. Agents
            // are visited in index order, so those draws come in that order too.
            const Vec4 d0 = s0 > kHeadingMinSpeed ? agent.velocity / s0 : random.randomDirection4();

            agent.velocity =
                agent.velocity + (steer * (agent.accelerationScale * kAccelerationPerScale)) * h;

            const float s1 = length4(agent.velocity);
            const Vec4 d1 = s1 > kHeadingMinSpeed ? agent.velocity / s1 : d0;

            // The most the heading may turn in this sub-step: speed over the turn radius is an
            // angular rate, multiplied by h.
            const float thetaMax =
                std::fmax(s0, s1) / (agent.turnRadiusScale * kTurnRadiusPerScale) * h;
            // Rounding can put the dot product just outside [-1, 1]; the clamp keeps acos finite.
            const float c = std::fmin(std::fmax(dot4(d0, d1), -1.0f), 1.0f);
            const float theta = std::acos(c);

            Vec4 d = d1;
            if (theta > thetaMax) {
                // p is the part of the new heading at right angles to the old one. Turning d0 by
                // thetaMax towards it caps the turn.
                const Vec4 p = normalize4(d1 - d0 * c);
                d = d0 * std::cos(thetaMax) + p * std::sin(thetaMax);
            }

            // Speed is clamped to [kMinSpeed, kMaxSpeed] after the turn, and the position moves
            // with the new velocity.
            const float speed = std::fmin(std::fmax(s1, kMinSpeed), kMaxSpeed);
            agent.velocity = normalize4(d) * speed;
            agent.position = agent.position + agent.velocity * h;
        }
    }
}

} // namespace

// The grid, the chains and the steering vectors are sized once and reused by every step.
PlainStep::PlainStep() : grid_(kGridSlotCount), gridNext_(kAgentCount), steering_(kAgentCount) {}

void PlainStep::stepSimulation(Swarm& s, float dt, RandomSource& random) {
    const double dtWide = dt;
    toggleBehaviourModes(s, dtWide, random);
    savePreviousState(s);
    s.leaderTime += dtWide;
    const Vec4 centroid = stepCentroid(s);
    if (s.movementFlags & MovementDisturbance) {
        advanceDisturbance(s, dtWide, centroid, random);
    }
    const bool neighborRules = (s.movementFlags & kNeighborRules) != 0;
    if (neighborRules) {
        plainRebuild(s, grid_, gridNext_);
    }
    const Vec4 leader = s.leaderTarget();
    for (int j = 0; j < kAgentCount; ++j) {
        // Every agent is steered before any moves, so each reads the swarm as it stood after the
        // disturbance phase.
        const NeighborSums sums =
            neighborRules ? plainScan(s, grid_, gridNext_, j) : NeighborSums{};
        steering_[j] = plainSteering(s, j, sums, centroid, leader);
    }
    plainIntegrate(s, steering_, dt, random);
}

} // namespace orvane
