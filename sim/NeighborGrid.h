// The neighbour grid: agents sorted into cubic 4-D cells of edge 12 (the
// neighbour radius), kept in a fixed open-addressing hash table of 32768
// slots. It is rebuilt from scratch in every step that needs it; it never
// deletes and never grows. An agent's neighbours all lie in the 3x3x3x3 block
// of cells around its own.
#pragma once

#include "sim/Vec4.h"

#include <cmath>
#include <cstdint>

namespace orvane {

inline constexpr int kGridSlotCount = 32768;
inline constexpr std::uint32_t kGridSlotMask = 0x7FFF;
inline constexpr float kGridCellSize = 12.0f;

struct GridBucket {
    std::int32_t x;
    std::int32_t y;
    std::int32_t z;
    std::int32_t w;
    std::int32_t head;  // first agent of the cell's chain; -1 ends the chain
    bool occupied;      // an empty slot ends every probe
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

inline GridCell gridCellOf(Vec4 p) { return {gridCell(p.x), gridCell(p.y), gridCell(p.z), gridCell(p.w)}; }

} // namespace orvane
