// The neighbour scan's work space (private to the simulation).
#pragma once

#include "sim/Lanes.h"
#include "sim/Swarm.h"

#include <cstdint>

namespace orvane {

struct Swarm::ScanSpace {
    // Slots the last rebuild filled, in the order it filled them; only these
    // can be occupied, so the next rebuild clears only these.
    std::int32_t usedSlots[kAgentCount];
    int usedCount = 0;
    // Each agent's slot in the last rebuild, or -1 when it was left out, and
    // its cell.
    std::int32_t agentSlot[kAgentCount];
    GridCell agentCell[kAgentCount];
    // One bit per slot, set while the slot is occupied.
    std::uint64_t occupiedBits[kGridSlotCount / 64] = {};

    // The agents in the scan's order: cell by cell in ascending order of
    // (x, y, z, w), and within a cell in descending index, as the cell's
    // chain lists them. Per place: the agent, its position a component to an
    // array, its position and velocity as lanes. Reads of four or eight
    // places at once may run past the last agent into the padding.
    static constexpr int kCapacity = kAgentCount + 8;
    int placedCount = 0;
    std::int32_t agentAt[kCapacity];
    alignas(16) float x[kCapacity];
    alignas(16) float y[kCapacity];
    alignas(16) float z[kCapacity];
    alignas(16) float w[kCapacity];
    Lanes4 position[kAgentCount];
    Lanes4 velocity[kAgentCount];
    // Per place: what the neighbours at earlier places have added so far.
    Lanes4 separationSum[kAgentCount];
    Lanes4 velocitySum[kAgentCount];
    Lanes4 positionSum[kAgentCount];
    std::uint32_t count[kAgentCount];

    // Where the later neighbours of a cell's agents can be: stretches of
    // places, the first being the home cell itself and the next cell in w.
    static constexpr int kMaxStretches = 14;
    struct Stretches {
        int count = 0;
        std::int32_t from[kMaxStretches];
        std::int32_t to[kMaxStretches];
    };

    // Placing the agents when their cells fit in a small box: the box's
    // cells numbered in ascending (x, y, z, w) order, w fastest, with a
    // margin of one empty cell on every side; boxStart[n] is the place of
    // the first agent of cell n or of the first cell after it, so any run of
    // consecutive cells is the places boxStart[first] to boxStart[last + 1].
    static constexpr int kMaxBoxCells = 1 << 14;
    std::int32_t boxStart[kMaxBoxCells + 1];
    std::int32_t boxCellAt[kAgentCount];  // per place, its cell's number
    std::int32_t boxColumnOffset[13];     // per column after the home cell's, its number offset
    // Placing the agents otherwise: the occupied cells sorted.
    struct SortedCell {
        std::uint64_t high;  // x and y, ordered as signed numbers
        std::uint64_t low;   // z and w
        std::int32_t slot;
    };
    SortedCell sortedCells[kAgentCount];
    std::int32_t sortedStart[kAgentCount + 1];

    // The candidates of one home cell: the places of all its stretches in
    // order, positions a component to an array, and each one's place.
    std::int32_t candidatePlace[kCapacity];
    alignas(16) float candidateX[kCapacity];
    alignas(16) float candidateY[kCapacity];
    alignas(16) float candidateZ[kCapacity];
    alignas(16) float candidateW[kCapacity];
    // One agent's neighbours among the candidates, as candidate numbers.
    std::int32_t hits[kCapacity];

    bool slotOccupied(std::uint32_t slot) const { return (occupiedBits[slot >> 6] >> (slot & 63)) & 1u; }
    void markOccupied(std::uint32_t slot) { occupiedBits[slot >> 6] |= std::uint64_t{1} << (slot & 63); }
    void markFree(std::uint32_t slot) { occupiedBits[slot >> 6] &= ~(std::uint64_t{1} << (slot & 63)); }

    // Puts agent f at place p.
    void place(int p, int f, const Agent& agent);
    // Either fills the places and boxStart and gives true, or gives false
    // when the cells span too large a box.
    bool placeInBox(const Agent* agents);
    // Fills the places and the sorted cells from the grid.
    void placeSorted(const GridBucket* grid, const std::int32_t* gridNext, const Agent* agents);
};

} // namespace orvane
