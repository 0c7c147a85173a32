// The swarm: 500 agents in 4-D space, the arrays the step works in, and the
// slow processes that change its behaviour over time (the behaviour flags,
// the leader path, the disturbance).
//
// The step is fixed: stepSimulation(0.1f) advances the swarm by 0.1 simulated
// seconds through eight phases in a fixed order, and every sum is taken in a
// fixed order, so a run is the same bit for bit on every machine. The arrays
// are allocated once when the swarm is made; no step allocates.
#pragma once

#include "sim/Agent.h"
#include "sim/NeighborGrid.h"
#include "sim/Vec4.h"

#include <cstdint>

namespace orvane {

// One bit per steering rule.
enum MovementFlag : std::uint64_t {
    MovementSeparation = 0x01,
    MovementAlignment = 0x02,
    MovementCohesion = 0x04,
    MovementFollowLeader = 0x08,
    MovementFollowPartner = 0x10,
    MovementCentroidPull = 0x20,
    MovementOriginPull = 0x40,
    MovementDisturbance = 0x80,
};

inline constexpr std::uint64_t kStartingMovementFlags = 0x5B;
// The rules that need the neighbour grid.
inline constexpr std::uint64_t kNeighborRules = 0x07;

// Steers agent towards target's position and velocity; at most length 1.
Vec4 followSteering(const Agent& agent, const Agent& target);

// Pulls p towards target: zero within radius, rising linearly to length 1
// across width beyond it.
Vec4 softAttraction(Vec4 p, Vec4 target, float radius, float width);

// What an agent's neighbours (other agents within distance 12) add up to, in
// the order the neighbour scan visits them.
struct NeighborSums {
    Vec4 separation;
    Vec4 velocity;
    Vec4 position;
    std::uint32_t count = 0;
};

class Swarm {
public:
    // Allocates the four arrays: agents, steering and grid zero-filled,
    // gridNext left as it comes. Flags start at the starting set.
    Swarm();
    ~Swarm();
    Swarm(const Swarm&) = delete;
    Swarm& operator=(const Swarm&) = delete;

    // Scatters the agents, links the partner cycle, sets the leader path and
    // the timers. Draws 6008 values from the random source. Leaves
    // movementFlags as it is.
    void resetSwarm();

    // Advances the swarm by dt simulated seconds (callers pass 0.1f).
    void stepSimulation(float dt);

    // The point agent 0 chases under the leader rule, for the current leaderTime.
    Vec4 leaderTarget() const;

    // Clears the grid and inserts every agent by its current position.
    void rebuildNeighborGrid();

    // occupiedOnly: the cell's slot, or null when no agent is in the cell.
    // Otherwise find-or-place: the cell's slot, or the empty slot where it
    // belongs; null only when the table is full.
    GridBucket* findGridBucket(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w,
                               bool occupiedOnly);

    // Arrays, owned for the swarm's life.
    Agent* agents = nullptr;          // kAgentCount
    Vec4* steering = nullptr;         // kAgentCount
    GridBucket* grid = nullptr;       // kGridSlotCount
    std::int32_t* gridNext = nullptr; // kAgentCount

    std::uint64_t movementFlags = kStartingMovementFlags;
    double leaderTime = 0.0;
    Vec4 leaderPhases;
    Vec4 leaderRates;
    double randomizeAccumulator = 0.0;
    double disturbanceCountdown = 0.0;
    bool disturbanceActive = false;
    double disturbanceAge = 0.0;
    Vec4 disturbanceDirection;
    Vec4 disturbanceCenter;
    Vec4 smoothedCentroid;  // the camera's follow point (x, y, z); w unused

    // The phases of stepSimulation, in the order it runs them. They are
    // public so that each can be driven on its own (the steering pass reads
    // the grid the step rebuilt; the integration reads `steering`).
    void toggleBehaviourModes(double dt);
    void savePreviousState();
    Vec4 stepCentroid() const;
    void advanceDisturbance(double dt, Vec4 centroid);
    void computeSteering(bool neighborRules, Vec4 centroid);
    void integrate(float dt);

    // The first part of the steering phase: fills `neighborSums` for every
    // agent from the grid of this step; computeSteering then combines the
    // active rules for each agent.
    void scanNeighbors();

    NeighborSums* neighborSums = nullptr;  // kAgentCount, rewritten by every scan

private:
    // Work space of the neighbour scan, made once with the swarm. The grid
    // records which slots a rebuild filled, so that the next one clears just
    // those, and each agent's slot and cell, from which the scan orders the
    // agents.
    struct ScanSpace;
    ScanSpace* scan_ = nullptr;
};

} // namespace orvane
