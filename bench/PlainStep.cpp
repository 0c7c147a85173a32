/*
 * Steps the swarm with a hash grid built again from nothing every step. Each agent is linked into
 * the bucket of its 4-D cell, then scans the 81 cells around its own for neighbours within
 * distance 12. Those sums feed the swarm's steering, and one integration then moves all agents.
 * plainScan reads the lists that plainRebuild left, so the rebuild must come first in a step.
 */
#include "bench/PlainStep.h"

#include "sim/VectorOps.h"

#include <cstring>

namespace orvane {

namespace {

void plainRebuild(Swarm& s) {
    // Every bucket is zeroed, so each slot reads as unoccupied before any agent lands in it.
    std::memset(static_cast<void*>(s.grid), 0, sizeof(GridBucket) * kGridSlotCount);
    for (int i = 0; i < kAgentCount; ++i) {
        const GridCell cell = gridCellOf(s.agents[i].position);
        GridBucket* slot = s.findGridBucket(cell.x, cell.y, cell.z, cell.w, false);
        if (slot == nullptr) {
            continue;
        }
        // The first agent in a cell claims the bucket with an empty list (-1).
        if (!slot->occupied) {
            *slot = GridBucket{cell.x, cell.y, cell.z, cell.w, -1, true};
        }
        // Pushed on the front, so each list runs from the highest agent index down.
        s.gridNext[i] = slot->head;
        slot->head = i;
    }
}

NeighborSums plainScan(Swarm& s, int j) {
    NeighborSums sums;
    const Vec4 p = s.agents[j].position;
    const GridCell cell = gridCellOf(p);
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dz = -1; dz <= 1; ++dz) {
                for (int dw = -1; dw <= 1; ++dw) {
                    const GridBucket* slot =
                        s.findGridBucket(cell.x + dx, cell.y + dy, cell.z + dz, cell.w + dw, true);
                    if (slot == nullptr) {
                        continue;
                    }
                    for (int f = slot->head; f >= 0; f = s.gridNext[f]) {
                        if (f == j) {
                            continue;
                        }
                        const Agent& other = s.agents[f];
                        const Vec4 diff = p - other.position;
                        const float d2 = dot4(diff, diff);
                        // Squared distances: 144 is a neighbour radius of 12, and 16 a separation
                        // radius of 4.
                        if (d2 > 144.0f) {
                            continue;
                        }
                        ++sums.count;
                        sums.velocity += other.velocity;
                        sums.position += other.position;
                        // Agents at the same point have no direction between them. The pair picks
                        // an axis from (j + f) % 4 and opposite signs from their order: j = 2, f =
                        // 3 gives the y axis, -1 for agent 2 and +1 for agent 3.
                        if (d2 < 0.000001f) {
                            const float push = j < f ? -1.0f : 1.0f;
                            switch ((j + f) % 4) {
                            case 0: sums.separation.x += push; break;
                            case 1: sums.separation.y += push; break;
                            case 2: sums.separation.z += push; break;
                            default: sums.separation.w += push; break;
                            }
                        } else if (d2 < 16.0f) {
                            // diff / d2 has length 1/distance, so closer neighbours push harder:
                            // at distance 2 the push is 0.5.
                            sums.separation += diff / d2;
                        }
                    }
                }
            }
        }
    }
    return sums;
}

} // namespace

void plainStepSimulation(Swarm& s, float dt) {
    const double dtWide = dt;
    s.toggleBehaviourModes(dtWide);
    s.savePreviousState();
    s.leaderTime += dtWide;
    const Vec4 centroid = s.stepCentroid();
    if (s.movementFlags & MovementDisturbance) {
        s.advanceDisturbance(dtWide, centroid);
    }
    // Without neighbour rules the grid is left as it was, and every agent gets zero sums.
    const bool neighborRules = (s.movementFlags & kNeighborRules) != 0;
    if (neighborRules) {
        plainRebuild(s);
    }
    const Vec4 leader = s.leaderTarget();
    // All steering is found before integrate moves anyone, so every agent sees the positions of
    // the same step.
    for (int j = 0; j < kAgentCount; ++j) {
        const NeighborSums sums = neighborRules ? plainScan(s, j) : NeighborSums{};
        s.steering[j] = s.steeringFor(j, sums, centroid, leader);
    }
    s.integrate(dt);
}

} // namespace orvane
