// The neighbour scan: for every agent, the sums over the other agents within
// distance 12, added in a fixed order: cell by cell through the 3x3x3x3 block
// around the agent's own cell (dx outermost, dw innermost) and, within a
// cell, in the chain's descending index order. That order fixes the rounding
// of the sums and is kept exactly; the work around it is shared:
//
// - The block order is the ascending order of the cells' (x, y, z, w). So
//   with all agents placed in one list, cell after cell in that order and
//   within a cell in descending index, every agent's neighbours come in the
//   list in exactly the order the agent adds them.
// - Being neighbours is symmetric: the difference of two positions is the
//   same in both directions up to its sign, so both agents compute the same
//   squared distance. Each pair is therefore tested once, by the agent that
//   comes first in the list, which adds to its own sums and to the other's.
//   Walking the list from the front, every agent receives the contributions
//   of earlier agents in list order while they are walked, then adds its
//   later neighbours in list order itself: its sums come out in the order
//   above.
// - The later neighbours of an agent lie in its own cell after it, the next
//   cell in w, and 13 columns of three cells each (the cells with w - 1, w,
//   w + 1 that follow in the block order); each column is one stretch of the
//   list, found once per cell, and the distances to its agents are computed
//   four at a time.
// - The list is made by counting when the occupied cells fit in a small box
//   (the usual case: the box's cells are numbered in the block order, and a
//   column's stretch is read off running totals), and by sorting the
//   occupied cells otherwise.
#include "sim/ScanSpace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orvane {

namespace {

typedef std::int32_t Numbers4 __attribute__((vector_size(16)));

// Two coordinates as one number that orders like the pair of signed values.
std::uint64_t orderedPair(std::uint32_t a, std::uint32_t b) {
    return (static_cast<std::uint64_t>(a ^ 0x80000000u) << 32) | (b ^ 0x80000000u);
}

struct CellKey {
    std::uint64_t high, low;
};

bool operator<(CellKey a, CellKey b) { return a.high < b.high || (a.high == b.high && a.low < b.low); }

// The cell (x + dx, y + dy, z + dz, w + dw), its coordinates wrapping as
// 32-bit numbers.
CellKey keyOf(const GridBucket& cell, int dx, int dy, int dz, int dw) {
    const auto at = [](std::int32_t c, int d) { return static_cast<std::uint32_t>(c) + static_cast<std::uint32_t>(d); };
    return {orderedPair(at(cell.x, dx), at(cell.y, dy)), orderedPair(at(cell.z, dz), at(cell.w, dw))};
}

// The columns (dx, dy, dz) that follow (0, 0, 0) in the block order.
constexpr int kColumnCount = 13;
constexpr int kColumns[kColumnCount][3] = {{0, 0, 1},   {0, 1, -1},  {0, 1, 0},  {0, 1, 1},  {1, -1, -1},
                                           {1, -1, 0},  {1, -1, 1},  {1, 0, -1}, {1, 0, 0},  {1, 0, 1},
                                           {1, 1, -1},  {1, 1, 0},   {1, 1, 1}};

// Candidate numbers of lanes by mask: the set lanes' numbers first.
alignas(16) constexpr std::int32_t kPacked[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
    {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
    {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
constexpr std::int8_t kLaneCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// The separation term of a neighbour at squared distance d2 seen from agent
// j, diff being j's position minus the neighbour's.
inline void addSeparation(Lanes4& sum, Lanes4 diff, float d2, int j, int other) {
    if (d2 < 0.000001f) {
        // Coincident agents: push the pair apart along one axis, in opposite
        // directions. Adding -0 leaves the other components as they are.
        Lanes4 push = splat(-0.0f);
        push[(j + other) % 4] = j < other ? -1.0f : 1.0f;
        sum += push;
    } else if (d2 < 16.0f) {
        sum += diff / d2;
    }
}

} // namespace

void Swarm::ScanSpace::place(int p, int f, const Agent& agent) {
    const Vec4 q = agent.position;
    agentAt[p] = f;
    x[p] = q.x;
    y[p] = q.y;
    z[p] = q.z;
    w[p] = q.w;
    position[p] = lanes(q);
    velocity[p] = lanes(agent.velocity);
    separationSum[p] = Lanes4{};
    velocitySum[p] = Lanes4{};
    positionSum[p] = Lanes4{};
    count[p] = 0;
}

bool Swarm::ScanSpace::placeInBox(const Agent* agents) {
    std::int32_t low[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    std::int32_t high[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    int inGrid = 0;
    for (int i = 0; i < kAgentCount; ++i) {
        if (agentSlot[i] < 0) {
            continue;
        }
        const std::int32_t c[4] = {agentCell[i].x, agentCell[i].y, agentCell[i].z, agentCell[i].w};
        for (int a = 0; a < 4; ++a) {
            low[a] = std::min(low[a], c[a]);
            high[a] = std::max(high[a], c[a]);
        }
        ++inGrid;
    }
    if (inGrid == 0) {
        placedCount = 0;
        return true;
    }
    // The box with its margin, w fastest.
    std::int64_t size[4];
    std::int64_t cells = 1;
    for (int a = 0; a < 4; ++a) {
        size[a] = static_cast<std::int64_t>(high[a]) - low[a] + 3;
        cells *= size[a];
        if (size[a] > kMaxBoxCells || cells > kMaxBoxCells) {
            return false;
        }
    }
    const std::int32_t strideW = 1;
    const auto strideZ = static_cast<std::int32_t>(size[3]);
    const auto strideY = static_cast<std::int32_t>(size[3] * size[2]);
    const auto strideX = static_cast<std::int32_t>(size[3] * size[2] * size[1]);
    const auto cellCount = static_cast<int>(cells);

    std::int32_t cellOf[kAgentCount];
    std::fill(boxStart, boxStart + cellCount + 1, 0);
    for (int i = 0; i < kAgentCount; ++i) {
        if (agentSlot[i] < 0) {
            continue;
        }
        const GridCell& c = agentCell[i];
        cellOf[i] = (c.x - low[0] + 1) * strideX + (c.y - low[1] + 1) * strideY + (c.z - low[2] + 1) * strideZ +
                    (c.w - low[3] + 1) * strideW;
        ++boxStart[cellOf[i]];
    }
    // Running totals: boxStart[n] is now the end of cell n's places ...
    int total = 0;
    for (int n = 0; n < cellCount; ++n) {
        total += boxStart[n];
        boxStart[n] = total;
    }
    boxStart[cellCount] = total;
    // ... and each agent, by ascending index, takes the last free place of
    // its cell: within a cell the places go by descending index, and
    // boxStart[n] ends at the start of cell n.
    for (int i = 0; i < kAgentCount; ++i) {
        if (agentSlot[i] < 0) {
            continue;
        }
        const int p = --boxStart[cellOf[i]];
        place(p, i, agents[i]);
        boxCellAt[p] = cellOf[i];
    }
    placedCount = total;
    for (int k = 0; k < kColumnCount; ++k) {
        boxColumnOffset[k] = kColumns[k][0] * strideX + kColumns[k][1] * strideY + kColumns[k][2] * strideZ;
    }
    return true;
}

void Swarm::ScanSpace::placeSorted(const GridBucket* grid, const std::int32_t* gridNext, const Agent* agents) {
    for (int u = 0; u < usedCount; ++u) {
        const CellKey key = keyOf(grid[usedSlots[u]], 0, 0, 0, 0);
        sortedCells[u] = {key.high, key.low, usedSlots[u]};
    }
    std::sort(sortedCells, sortedCells + usedCount, [](const SortedCell& a, const SortedCell& b) {
        return CellKey{a.high, a.low} < CellKey{b.high, b.low};
    });
    int placed = 0;
    for (int c = 0; c < usedCount; ++c) {
        sortedStart[c] = placed;
        for (int f = grid[sortedCells[c].slot].head; f >= 0; f = gridNext[f]) {
            place(placed++, f, agents[f]);
        }
    }
    sortedStart[usedCount] = placed;
    placedCount = placed;
}

void Swarm::scanNeighbors() {
    ScanSpace& space = *scan_;
    const bool inBox = space.placeInBox(agents);
    if (!inBox) {
        space.placeSorted(grid, gridNext, agents);
    }
    for (int p = space.placedCount; p < ScanSpace::kCapacity; ++p) {
        space.agentAt[p] = -1;
        space.x[p] = space.y[p] = space.z[p] = space.w[p] = 1e30f;
    }

    ScanSpace::Stretches stretches;
    const Lanes4 reach = splat(144.0f);

    // The agents of one home cell, places first to end, against the
    // candidates in `stretches`.
    const auto scanHome = [&](int first, int end) {
        // Copied four at a time: what lies beyond a stretch's end is
        // overwritten by the next one or never read.
        int candidates = 0;
        const auto copy4 = [&](int to, int from) {
            const Numbers4 place = Numbers4{0, 1, 2, 3} + from;
            std::memcpy(space.candidatePlace + to, &place, sizeof place);
            std::memcpy(space.candidateX + to, space.x + from, sizeof(Lanes4));
            std::memcpy(space.candidateY + to, space.y + from, sizeof(Lanes4));
            std::memcpy(space.candidateZ + to, space.z + from, sizeof(Lanes4));
            std::memcpy(space.candidateW + to, space.w + from, sizeof(Lanes4));
        };
        for (int s = 0; s < stretches.count; ++s) {
            const int from = stretches.from[s];
            const int size = stretches.to[s] - from;
            for (int i = 0; i < size; i += 4) {
                copy4(candidates + i, from + i);
            }
            candidates += size;
        }

        for (int r = first; r < end; ++r) {
            const int j = space.agentAt[r];
            const Lanes4 self = space.position[r];
            const Lanes4 selfVelocity = space.velocity[r];
            const Lanes4 px = splat(self[0]);
            const Lanes4 py = splat(self[1]);
            const Lanes4 pz = splat(self[2]);
            const Lanes4 pw = splat(self[3]);

            // The candidates after this agent within reach, in order.
            int hitCount = 0;
            for (int base = r - first + 1; base < candidates; base += 4) {
                // The same products and sums as dot4(p - q, p - q), four at once.
                const Lanes4 dx = px - load4(space.candidateX + base);
                const Lanes4 dy = py - load4(space.candidateY + base);
                const Lanes4 dz = pz - load4(space.candidateZ + base);
                const Lanes4 dw = pw - load4(space.candidateW + base);
                const Lanes4 d2 = (dx * dx + dz * dz) + (dy * dy + dw * dw);
                // Within reach unless farther than 12 (a distance that is
                // not a number counts as within reach); past the last
                // candidate, nothing.
                unsigned bits = laneBits(~(d2 > reach));
                const int left = candidates - base;
                bits &= left >= 4 ? 15u : (1u << left) - 1u;
                Numbers4 numbers;
                std::memcpy(&numbers, kPacked[bits], sizeof numbers);
                numbers += base;
                std::memcpy(space.hits + hitCount, &numbers, sizeof numbers);
                hitCount += kLaneCount[bits];
            }

            Lanes4 separation = space.separationSum[r];
            Lanes4 velocity = space.velocitySum[r];
            Lanes4 position = space.positionSum[r];
            const std::uint32_t count = space.count[r] + static_cast<std::uint32_t>(hitCount);
            for (int h = 0; h < hitCount; ++h) {
                const int b = space.candidatePlace[space.hits[h]];
                const Lanes4 other = space.position[b];
                velocity += space.velocity[b];
                position += other;
                ++space.count[b];
                space.velocitySum[b] += selfVelocity;
                space.positionSum[b] += self;
                const Lanes4 diff = self - other;
                const float distanceSquared = dotLanes(diff, diff);
                if (distanceSquared < 16.0f) [[unlikely]] {
                    // The other's difference is its own subtraction, not
                    // -diff: a difference of +0 must stay +0.
                    const int f = space.agentAt[b];
                    addSeparation(separation, diff, distanceSquared, j, f);
                    addSeparation(space.separationSum[b], other - self, distanceSquared, f, j);
                }
            }

            NeighborSums& sums = neighborSums[j];
            sums.count = count;
            sums.separation = toVec4(separation);
            sums.velocity = toVec4(velocity);
            sums.position = toVec4(position);
        }
    };

    if (inBox) {
        // Cells are numbered in the block order, so a column of three cells
        // is three consecutive numbers and its places one stretch.
        for (int first = 0; first < space.placedCount;) {
            const int cell = space.boxCellAt[first];
            const int end = space.boxStart[cell + 1];
            stretches.from[0] = first;
            stretches.to[0] = space.boxStart[cell + 2];
            for (int k = 0; k < kColumnCount; ++k) {
                const int column = cell + space.boxColumnOffset[k];
                stretches.from[k + 1] = space.boxStart[column - 1];
                stretches.to[k + 1] = space.boxStart[column + 2];
            }
            stretches.count = kColumnCount + 1;
            scanHome(first, end);
            first = end;
        }
    } else {
        const int cellCount = space.usedCount;
        const auto cellKey = [&](int c) { return CellKey{space.sortedCells[c].high, space.sortedCells[c].low}; };
        // For each column, the first cell at or after its start and the
        // first cell after its end; both only move forward as the home cell
        // does.
        int columnFirst[kColumnCount] = {};
        int columnEnd[kColumnCount] = {};
        for (int c = 0; c < cellCount; ++c) {
            const GridBucket& home = grid[space.sortedCells[c].slot];
            int n = 0;
            stretches.from[n] = space.sortedStart[c];
            stretches.to[n] = space.sortedStart[c + 1];
            if (c + 1 < cellCount && !(keyOf(home, 0, 0, 0, 1) < cellKey(c + 1)) &&
                !(cellKey(c + 1) < keyOf(home, 0, 0, 0, 1))) {
                stretches.to[n] = space.sortedStart[c + 2];
            }
            ++n;
            for (int k = 0; k < kColumnCount; ++k) {
                const int* d = kColumns[k];
                const CellKey firstKey = keyOf(home, d[0], d[1], d[2], -1);
                const CellKey lastKey = keyOf(home, d[0], d[1], d[2], 1);
                int& lo = columnFirst[k];
                while (lo < cellCount && cellKey(lo) < firstKey) {
                    ++lo;
                }
                int& hi = columnEnd[k];
                hi = std::max(hi, lo);
                while (hi < cellCount && !(lastKey < cellKey(hi))) {
                    ++hi;
                }
                if (lo < hi) {
                    stretches.from[n] = space.sortedStart[lo];
                    stretches.to[n] = space.sortedStart[hi];
                    ++n;
                }
            }
            stretches.count = n;
            scanHome(space.sortedStart[c], space.sortedStart[c + 1]);
        }
    }

    // An agent the grid had no room for is in no chain: it finds its
    // neighbours cell by cell (this cannot happen with 500 agents in 32768
    // slots).
    for (int j = 0; j < kAgentCount; ++j) {
        if (space.agentSlot[j] >= 0) {
            continue;
        }
        const Vec4 p = agents[j].position;
        const GridCell cell = gridCellOf(p);
        Lanes4 separation{}, velocity{}, position{};
        std::uint32_t count = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dz = -1; dz <= 1; ++dz) {
                    for (int dw = -1; dw <= 1; ++dw) {
                        const GridBucket* slot =
                            findGridBucket(cell.x + dx, cell.y + dy, cell.z + dz, cell.w + dw, true);
                        for (int f = slot != nullptr ? slot->head : -1; f >= 0; f = gridNext[f]) {
                            const Lanes4 diff = lanes(p) - lanes(agents[f].position);
                            const float d2 = dotLanes(diff, diff);
                            if (f == j || d2 > 144.0f) {
                                continue;
                            }
                            ++count;
                            velocity += lanes(agents[f].velocity);
                            position += lanes(agents[f].position);
                            addSeparation(separation, diff, d2, j, f);
                        }
                    }
                }
            }
        }
        neighborSums[j] = {toVec4(separation), toVec4(velocity), toVec4(position), count};
    }
}

} // namespace orvane
