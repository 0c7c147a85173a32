// The neighbour scan: for every agent, the sums over the other agents within
// distance 12, visited cell by cell in the 3x3x3x3 block around its own cell
// (dx outermost, dw innermost) and, within a cell, in the chain's descending
// index order. Those orders fix the rounding of the sums, and the scan keeps
// them exactly; only the work around them is shared:
// - agents of one cell share their 81 cells, so the block is looked up once
//   per occupied cell rather than once per agent, empty cells answered by a
//   bit map;
// - the block's agents are gathered into flat arrays, and their distances to
//   each agent of the cell are computed four at a time.
#include "sim/ScanSpace.h"

#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace orvane {

namespace {

Lanes4 load4(const float* p) {
    Lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Lanes4 lanes(const Vec4& v) {
    Lanes4 l;
    std::memcpy(&l, &v, sizeof l);
    return l;
}

// One bit per lane whose mask is set, lane 0 lowest.
unsigned laneBits(Mask4 mask) {
#if defined(__SSE__)
    return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
#else
    return (mask[0] & 1u) | (mask[1] & 2u) | (mask[2] & 4u) | (mask[3] & 8u);
#endif
}

} // namespace

void Swarm::scanNeighbors() {
    ScanSpace& space = *scan_;

    // The slot of an occupied cell, as findGridBucket(..., true) finds it.
    const auto findOccupied = [&](std::int32_t x, std::int32_t y, std::int32_t z,
                                  std::int32_t w) -> const GridBucket* {
        std::uint32_t slot = gridHash(x, y, z, w) & kGridSlotMask;
        for (int i = 0; i < kGridSlotCount && space.slotOccupied(slot); ++i) {
            const GridBucket& bucket = grid[slot];
            if (bucket.x == x && bucket.y == y && bucket.z == z && bucket.w == w) {
                return &bucket;
            }
            slot = (slot + 1) & kGridSlotMask;
        }
        return nullptr;
    };

    const auto gatherAround = [&](GridCell cell) {
        int n = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dz = -1; dz <= 1; ++dz) {
                    for (int dw = -1; dw <= 1; ++dw) {
                        const GridBucket* slot =
                            findOccupied(cell.x + dx, cell.y + dy, cell.z + dz, cell.w + dw);
                        if (slot == nullptr) {
                            continue;
                        }
                        for (int f = slot->head; f >= 0; f = gridNext[f], ++n) {
                            const Vec4 p = agents[f].position;
                            space.candidate[n] = f;
                            space.x[n] = p.x;
                            space.y[n] = p.y;
                            space.z[n] = p.z;
                            space.w[n] = p.w;
                        }
                    }
                }
            }
        }
        space.candidateCount = n;
        // Pad the last group of four with points far out of reach.
        for (; n % 4 != 0; ++n) {
            space.candidate[n] = -1;
            space.x[n] = space.y[n] = space.z[n] = space.w[n] = 1e30f;
        }
    };

    const auto sumNeighborsOf = [&](int j) {
        const Vec4 p = agents[j].position;
        const Lanes4 px{p.x, p.x, p.x, p.x};
        const Lanes4 py{p.y, p.y, p.y, p.y};
        const Lanes4 pz{p.z, p.z, p.z, p.z};
        const Lanes4 pw{p.w, p.w, p.w, p.w};
        const Lanes4 self = lanes(p);
        const Lanes4 reach{144.0f, 144.0f, 144.0f, 144.0f};
        // Adding -0 leaves every float as it is, +0 and -0 included.
        const Lanes4 negativeZero{-0.0f, -0.0f, -0.0f, -0.0f};

        Lanes4 separation{}, velocity{}, position{};
        std::uint32_t count = 0;
        for (int base = 0; base < space.candidateCount; base += 4) {
            // The same products and sums as dot4(p - q, p - q), four candidates at once.
            const Lanes4 dx = px - load4(space.x + base);
            const Lanes4 dy = py - load4(space.y + base);
            const Lanes4 dz = pz - load4(space.z + base);
            const Lanes4 dw = pw - load4(space.w + base);
            const Lanes4 d2 = (dx * dx + dz * dz) + (dy * dy + dw * dw);
            // Within reach unless farther than 12 (a distance that is not a
            // number counts as within reach).
            const Mask4 within = ~(d2 > reach);
            unsigned bits = laneBits(within);
            while (bits != 0) {
                const int lane = __builtin_ctz(bits);
                bits &= bits - 1;
                const int n = base + lane;
                const int f = space.candidate[n];
                if (f == j || f < 0) {
                    continue;
                }
                const float distanceSquared = d2[lane];
                const Lanes4 other = lanes(agents[f].position);
                ++count;
                velocity += lanes(agents[f].velocity);
                position += other;
                if (distanceSquared < 0.000001f) [[unlikely]] {
                    // Coincident agents: push the pair apart along one axis,
                    // in opposite directions.
                    Lanes4 push = negativeZero;
                    push[(j + f) % 4] = j < f ? -1.0f : 1.0f;
                    separation += push;
                    continue;
                }
                if (distanceSquared < 16.0f) [[unlikely]] {  // about 1 % of neighbours
                    separation += (self - other) / distanceSquared;
                }
            }
        }
        NeighborSums& sums = neighborSums[j];
        sums.count = count;
        sums.separation = {separation[0], separation[1], separation[2], separation[3]};
        sums.velocity = {velocity[0], velocity[1], velocity[2], velocity[3]};
        sums.position = {position[0], position[1], position[2], position[3]};
    };

    for (int c = 0; c < space.usedCount; ++c) {
        const GridBucket& home = grid[space.usedSlots[c]];
        gatherAround({home.x, home.y, home.z, home.w});
        for (int j = home.head; j >= 0; j = gridNext[j]) {
            sumNeighborsOf(j);
        }
    }
    // An agent the grid had no room for still finds its neighbours (this
    // cannot happen with 500 agents in 32768 slots).
    for (int j = 0; j < kAgentCount; ++j) {
        if (space.agentSlot[j] < 0) {
            gatherAround(gridCellOf(agents[j].position));
            sumNeighborsOf(j);
        }
    }
}

} // namespace orvane
