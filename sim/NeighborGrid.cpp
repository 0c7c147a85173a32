#include "sim/NeighborGrid.h"

#include "sim/ScanSpace.h"

#include <cstring>

namespace orvane {

std::uint32_t gridHash(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w) {
    // Products on the two's-complement patterns, wrapping modulo 2^32.
    return (static_cast<std::uint32_t>(x) * 73856093u) ^ (static_cast<std::uint32_t>(y) * 19349663u) ^
           (static_cast<std::uint32_t>(z) * 83492791u) ^ (static_cast<std::uint32_t>(w) * 2654435761u);
}

GridBucket* Swarm::findGridBucket(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w,
                                  bool occupiedOnly) {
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

void Swarm::rebuildNeighborGrid() {
    // The whole table is all zero again once the slots the last rebuild
    // filled are: no other slot is ever written.
    ScanSpace& space = *scan_;
    for (int u = 0; u < space.usedCount; ++u) {
        std::memset(static_cast<void*>(&grid[space.usedSlots[u]]), 0, sizeof(GridBucket));
        space.markFree(static_cast<std::uint32_t>(space.usedSlots[u]));
    }
    space.usedCount = 0;

    for (int i = 0; i < kAgentCount; ++i) {
        const GridCell cell = gridCellOf(agents[i].position);
        GridBucket* slot = findGridBucket(cell.x, cell.y, cell.z, cell.w, false);
        space.agentSlot[i] = slot != nullptr ? static_cast<std::int32_t>(slot - grid) : -1;
        space.agentCell[i] = cell;
        if (slot == nullptr) {
            continue;  // a full table; cannot happen with 500 agents in 32768 slots
        }
        if (!slot->occupied) {
            space.usedSlots[space.usedCount++] = static_cast<std::int32_t>(slot - grid);
            space.markOccupied(static_cast<std::uint32_t>(slot - grid));
            slot->x = cell.x;
            slot->y = cell.y;
            slot->z = cell.z;
            slot->w = cell.w;
            slot->head = -1;
            slot->occupied = true;
        }
        gridNext[i] = slot->head;
        slot->head = i;
    }
}

} // namespace orvane
