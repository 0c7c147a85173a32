/*
 * Hashes 4-D cell coordinates into a linear-probing table and chains each cell's agents through
 * gridNext_. A rebuild first clears only the slots the previous rebuild filled. It then inserts
 * agents in index order, each pushed at its chain's head, so a chain lists its cell's agents in
 * descending index. Lookups stop at the first empty slot, which holds because no slot is emptied
 * between rebuilds.
 */
#include "sim/NeighborGrid.h"

#include <cassert>

namespace orvane {

std::uint32_t gridHash(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w) {
    // Products on the two's-complement patterns, wrapping modulo 2^32.
    return (static_cast<std::uint32_t>(x) * 73856093u) ^
           (static_cast<std::uint32_t>(y) * 19349663u) ^
           (static_cast<std::uint32_t>(z) * 83492791u) ^
           (static_cast<std::uint32_t>(w) * 2654435761u);
}

NeighborGrid::NeighborGrid()
    : grid_(kGridSlotCount, GridBucket{}), gridNext_(kAgentCount, -1), usedSlots_(kAgentCount),
      agentCell_(kAgentCount) {}

const GridBucket* NeighborGrid::findGridBucket(std::int32_t x, std::int32_t y, std::int32_t z,
                                               std::int32_t w) const {
    // The slot count is a power of two, so the mask gives the starting slot and wraps the probe
    // around the table's end.
    const std::uint32_t start = gridHash(x, y, z, w) & kGridSlotMask;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kGridSlotCount); ++i) {
        const GridBucket& slot = grid_[(start + i) & kGridSlotMask];
        // An empty slot ends the probe, since a rebuild only fills slots and never leaves a gap
        // before a stored cell.
        if (!slot.occupied) {
            return nullptr;
        }
        if (slot.x == x && slot.y == y && slot.z == z && slot.w == w) {
            return &slot;
        }
    }
    return nullptr;
}

GridBucket* NeighborGrid::findGridBucket(std::int32_t x, std::int32_t y, std::int32_t z,
                                         std::int32_t w, bool occupiedOnly) {
    const std::uint32_t start = gridHash(x, y, z, w) & kGridSlotMask;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kGridSlotCount); ++i) {
        GridBucket& slot = grid_[(start + i) & kGridSlotMask];
        if (!slot.occupied) {
            return occupiedOnly ? nullptr : &slot;
        }
        if (slot.x == x && slot.y == y && slot.z == z && slot.w == w) {
            return &slot;
        }
    }
    return nullptr;
}

void NeighborGrid::rebuildNeighborGrid(std::span<const Agent, kAgentCount> agents) {
    // The whole table is all zero again once the slots the last rebuild
    // filled are: no other slot is ever written.
    for (int u = 0; u < usedCount_; ++u) {
        grid_[usedSlots_[u]] = GridBucket{};
    }
    usedCount_ = 0;

    for (int i = 0; i < kAgentCount; ++i) {
        const GridCell cell = gridCellOf(agents[i].position);
        GridBucket* slot = findGridBucket(cell.x, cell.y, cell.z, cell.w, false);
        // With at most 500 cells in 32768 slots the table is never full.
        assert(slot != nullptr);
        agentCell_[i] = cell;
        // The cell's first agent claims the slot and records its index, so that the next rebuild
        // clears it.
        if (!slot->occupied) {
            usedSlots_[usedCount_++] = static_cast<std::int32_t>(slot - grid_.data());
            *slot = GridBucket{cell.x, cell.y, cell.z, cell.w, -1, true};
        }
        // Prepend to the chain: agents 7 and then 9 in one cell give head 9, then 7, then -1.
        gridNext_[i] = slot->head;
        slot->head = i;
    }
}

} // namespace orvane
