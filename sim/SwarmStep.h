// The step: stepSimulation(swarm, 0.1f, random) advances a swarm by 0.1
// simulated seconds through eight phases in a fixed order (mode toggles,
// previous state, leader clock, centroid, disturbance, neighbour grid,
// steering, motion), and every sum is taken in a fixed order, so a run is
// the same bit for bit on every machine. A SwarmStep holds the step's work
// space (the grid, the neighbour scan, the sums and the steering vectors),
// made once; no step allocates. It keeps nothing from one step to the next
// that the next one reads: the swarm alone is the state.
#pragma once

#include "sim/Constants.h"
#include "sim/NeighborGrid.h"
#include "sim/NeighborScan.h"
#include "sim/Random.h"
#include "sim/Swarm.h"
#include "sim/Vec4.h"

#include <array>
#include <span>

namespace orvane {

// Steers agent towards target's position and velocity; at most length 1.
Vec4 followSteering(const Agent& agent, const Agent& target);

// Pulls p towards target: zero within radius, rising linearly to length 1
// across width beyond it.
Vec4 softAttraction(Vec4 p, Vec4 target, float radius, float width);

// The phases of the step that work on the swarm alone, in the order the
// step runs them.
void toggleBehaviourModes(Swarm& swarm, double dt, RandomSource& random);
void savePreviousState(Swarm& swarm);
Vec4 stepCentroid(const Swarm& swarm);
void advanceDisturbance(Swarm& swarm, double dt, Vec4 centroid, RandomSource& random);
// The motion: each agent accelerated by its steering vector in sub-steps of
// at most 0.05 s; a heading too short to normalise draws a random one.
void integrate(std::span<Agent, kAgentCount> agents, std::span<const Vec4, kAgentCount> steering,
               float dt, RandomSource& random);

class SwarmStep {
  public:
    // `width`: which copy of the neighbour scan to run (NeighborScan.h).
    explicit SwarmStep(LaneWidth width = LaneWidth::Widest) : scan_(width) {}
    SwarmStep(const SwarmStep&) = delete;
    SwarmStep& operator=(const SwarmStep&) = delete;

    // Advances swarm by dt simulated seconds (callers pass 0.1f).
    void stepSimulation(Swarm& swarm, float dt, RandomSource& random);

    // The steering phase alone, on the swarm as it stands, with the given
    // step centroid: rebuilds the grid when a neighbour rule is on and gives
    // every agent's steering vector. For tests of the rules; the step runs
    // exactly this.
    std::span<const Vec4, kAgentCount> computeSteering(const Swarm& swarm, Vec4 centroid);

    // The grid as the last rebuild left it.
    const NeighborGrid& grid() const { return grid_; }

  private:
    NeighborGrid grid_;
    NeighborScan scan_;
    std::array<NeighborSums, kAgentCount> sums_{};
    std::array<Vec4, kAgentCount> steering_{};
};

} // namespace orvane
