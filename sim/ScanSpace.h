// The neighbour scan's work space (private to the simulation).
#pragma once

#include "sim/Swarm.h"

#include <cstdint>

namespace orvane {

// Four floats in one register, for arithmetic on four lanes at once; each lane
// is the same IEEE operation as the scalar one.
typedef float Lanes4 __attribute__((vector_size(16)));
typedef std::int32_t Mask4 __attribute__((vector_size(16)));

struct Swarm::ScanSpace {
    // Slots the last rebuild filled, in the order it filled them; only these
    // can be occupied, so the next rebuild clears only these.
    std::int32_t usedSlots[kAgentCount];
    int usedCount = 0;
    // Each agent's slot in the last rebuild, or -1 when it was left out.
    std::int32_t agentSlot[kAgentCount];
    // One bit per slot, set while the slot is occupied: most cells of a
    // neighbourhood are empty, and this answers for them without touching
    // the 768 KiB table.
    std::uint64_t occupiedBits[kGridSlotCount / 64] = {};

    // The candidates around one cell: every agent of the 81 cells in the
    // order the scan visits them, their positions a component to an array,
    // padded to whole groups of four with far-away points, so that
    // the distances are computed four candidates at a time.
    static constexpr int kCapacity = kAgentCount + 4;
    int candidateCount = 0;
    std::int32_t candidate[kCapacity];
    alignas(16) float x[kCapacity];
    alignas(16) float y[kCapacity];
    alignas(16) float z[kCapacity];
    alignas(16) float w[kCapacity];

    bool slotOccupied(std::uint32_t slot) const { return (occupiedBits[slot >> 6] >> (slot & 63)) & 1u; }
    void markOccupied(std::uint32_t slot) { occupiedBits[slot >> 6] |= std::uint64_t{1} << (slot & 63); }
    void markFree(std::uint32_t slot) { occupiedBits[slot >> 6] &= ~(std::uint64_t{1} << (slot & 63)); }
};

} // namespace orvane
