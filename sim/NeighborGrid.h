// The neighbour grid: agents sorted into cubic 4-D cells of edge 12 (the
// neighbour radius), kept in a fixed open-addressing hash table of 32768
// slots. It is rebuilt from scratch in every step that needs it; it never
// deletes and never grows. An agent's neighbours all lie in the 3x3x3x3 block
// of cells around its own.
#pragma once

#include "sim/Agent.h"
#include "sim/Constants.h"
#include "sim/Vec4.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

inline constexpr int kGridSlotCount = 32768;
inline constexpr std::uint32_t kGridSlotMask = 0x7FFF;
inline constexpr float kGridCellSize = kNeighborRadius;

struct GridBucket {
    std::int32_t x;
    std::int32_t y;
    std::int32_t z;
    std::int32_t w;
    std::int32_t head; // first agent of the cell's chain; -1 ends the chain
    bool occupied;     // an empty slot ends every probe
};

static_assert(sizeof(GridBucket) == 24);

std::uint32_t gridHash(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w);

// The cell coordinate of one position component.
inline std::int32_t gridCell(float coordinate) {
    return static_cast<std::int32_t>(std::floor(coordinate / kGridCellSize));
}

struct GridCell {
    std::int32_t x, y, z, w;
};

inline GridCell gridCellOf(Vec4 p) {
    return {gridCell(p.x), gridCell(p.y), gridCell(p.z), gridCell(p.w)};
}

class NeighborGrid {
  public:
    // The table all zero; no chain written yet.
    NeighborGrid();

    // Clears the table and inserts every agent by its current position.
    void rebuildNeighborGrid(std::span<const Agent, kAgentCount> agents);

    // occupiedOnly: the cell's slot, or null when no agent is in the cell.
    // Otherwise find-or-place: the cell's slot, or the empty slot where it
    // belongs; null only when the table is full.
    GridBucket* findGridBucket(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t w,
                               bool occupiedOnly);
    // The pure lookup (occupiedOnly true) on a grid that is only read.
    const GridBucket* findGridBucket(std::int32_t x, std::int32_t y, std::int32_t z,
                                     std::int32_t w) const;

    // The agent after `agent` in its cell's chain, or -1.
    std::int32_t gridNext(int agent) const { return gridNext_[agent]; }

    std::span<const GridBucket, kGridSlotCount> slots() const {
        return std::span<const GridBucket, kGridSlotCount>(grid_);
    }

    // The slots the last rebuild filled, in the order it filled them.
    std::span<const std::int32_t> usedSlots() const {
        return {usedSlots_.data(), static_cast<std::size_t>(usedCount_)};
    }
    // Each agent's cell in the last rebuild.
    const GridCell& cellOf(int agent) const { return agentCell_[agent]; }

  private:
    std::vector<GridBucket> grid_;
    // Every entry that is read has been written by the rebuild of the same
    // step, so the chains start uncleared.
    std::vector<std::int32_t> gridNext_;
    // Only the slots the last rebuild filled can be occupied, so the next
    // rebuild clears only these.
    std::vector<std::int32_t> usedSlots_;
    int usedCount_ = 0;
    std::vector<GridCell> agentCell_;
};

} // namespace orvane
