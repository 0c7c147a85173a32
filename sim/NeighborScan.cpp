#include "sim/NeighborScan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orvane {

namespace {

typedef std::int32_t Numbers4 __attribute__((vector_size(16)));

// A cell coordinate plus an offset, wrapping as a 32-bit number.
inline std::int32_t offsetCell(std::int32_t c, int d) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(c) + static_cast<std::uint32_t>(d));
}

// Candidate numbers of lanes by lane bits: the set lanes' numbers first.
alignas(16) constexpr std::int32_t kPacked[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
    {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
    {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
constexpr std::int8_t kLaneCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Appends the numbers base + lane of the lanes set in bits to list[count...];
// writes four entries whatever the count.
inline int appendLanes(std::int32_t* list, int count, unsigned bits, int base) {
    Numbers4 numbers;
    std::memcpy(&numbers, kPacked[bits], sizeof numbers);
    numbers += base;
    std::memcpy(list + count, &numbers, sizeof numbers);
    return count + kLaneCount[bits];
}

} // namespace

NeighborScan::NeighborScan()
    : agentAt_(kCapacity), position_(kCapacity), velocity_(kCapacity), x_(kCapacity), y_(kCapacity),
      z_(kCapacity), w_(kCapacity), homeStart_(kAgentCount + 1), homeCell_(kAgentCount),
      homeBoxCell_(kAgentCount), boxStart_(kMaxBoxCells + 1), slotStart_(kGridSlotCount),
      slotEnd_(kGridSlotCount), candidatePlace_(kCapacity), candidateX_(kCapacity),
      candidateY_(kCapacity), candidateZ_(kCapacity), candidateW_(kCapacity),
      candidatePosition_(kCapacity), candidateVelocity_(kCapacity), hits_(kCapacity),
      close_(kCapacity) {}

void NeighborScan::place(int p, int agent, const Agent& a) {
    agentAt_[p] = agent;
    position_[p] = lanes(a.position);
    velocity_[p] = lanes(a.velocity);
    x_[p] = a.position.x;
    y_[p] = a.position.y;
    z_[p] = a.position.z;
    w_[p] = a.position.w;
}

bool NeighborScan::placeInBox(std::span<const Agent, kAgentCount> agents,
                              const NeighborGrid& grid) {
    std::int64_t low[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    std::int64_t high[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    for (int i = 0; i < kAgentCount; ++i) {
        const GridCell& c = grid.cellOf(i);
        const std::int64_t at[4] = {c.x, c.y, c.z, c.w};
        for (int a = 0; a < 4; ++a) {
            low[a] = std::min(low[a], at[a]);
            high[a] = std::max(high[a], at[a]);
        }
    }
    // The box with a margin of one empty cell on every side, w fastest.
    std::int64_t size[4];
    std::int64_t cells = 1;
    for (int a = 0; a < 4; ++a) {
        size[a] = high[a] - low[a] + 3;
        cells *= size[a];
        if (size[a] > kMaxBoxCells || cells > kMaxBoxCells) {
            return false;
        }
    }
    const auto strideZ = static_cast<std::int32_t>(size[3]);
    const auto strideY = static_cast<std::int32_t>(size[3] * size[2]);
    const auto strideX = static_cast<std::int32_t>(size[3] * size[2] * size[1]);
    const auto cellCount = static_cast<int>(cells);
    const auto numberOf = [&](const GridCell& c) {
        return static_cast<std::int32_t>((c.x - low[0] + 1) * strideX +
                                         (c.y - low[1] + 1) * strideY +
                                         (c.z - low[2] + 1) * strideZ + (c.w - low[3] + 1));
    };

    // Count the agents per cell; running totals make boxStart_[n] the end
    // of cell n's places; then each agent, by ascending index, takes the
    // last free place of its cell, so that a cell lists its agents in
    // descending index, as its chain does, and boxStart_[n] ends at its start.
    std::fill(boxStart_.begin(), boxStart_.begin() + cellCount + 1, 0);
    for (int i = 0; i < kAgentCount; ++i) {
        ++boxStart_[numberOf(grid.cellOf(i))];
    }
    int total = 0;
    for (int n = 0; n <= cellCount; ++n) {
        total += boxStart_[n];
        boxStart_[n] = total;
    }
    std::array<std::int32_t, kAgentCount> boxCellAt;
    for (int i = 0; i < kAgentCount; ++i) {
        const std::int32_t n = numberOf(grid.cellOf(i));
        const int p = --boxStart_[n];
        place(p, i, agents[i]);
        boxCellAt[p] = n;
    }
    homeCount_ = 0;
    for (int p = 0; p < kAgentCount; ++p) {
        if (p == 0 || boxCellAt[p] != boxCellAt[p - 1]) {
            homeStart_[homeCount_] = p;
            homeBoxCell_[homeCount_] = boxCellAt[p];
            ++homeCount_;
        }
    }
    homeStart_[homeCount_] = kAgentCount;

    int k = 0;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dz = -1; dz <= 1; ++dz) {
                columnOffset_[k++] = dx * strideX + dy * strideY + dz * strideZ;
            }
        }
    }
    return true;
}

void NeighborScan::placeByGrid(std::span<const Agent, kAgentCount> agents,
                               const NeighborGrid& grid) {
    const std::span<const GridBucket, kGridSlotCount> slots = grid.slots();
    int p = 0;
    homeCount_ = 0;
    for (const std::int32_t slot : grid.usedSlots()) {
        const GridBucket& bucket = slots[slot];
        homeStart_[homeCount_] = p;
        homeCell_[homeCount_] = {bucket.x, bucket.y, bucket.z, bucket.w};
        ++homeCount_;
        slotStart_[slot] = p;
        for (int f = bucket.head; f >= 0; f = grid.gridNext(f)) {
            place(p++, f, agents[f]);
        }
        slotEnd_[slot] = p;
    }
    homeStart_[homeCount_] = p;
}

int NeighborScan::boxStretches(int h, std::array<Stretch, kMaxStretches>& out) const {
    const std::int32_t home = homeBoxCell_[h];
    int count = 0;
    for (const std::int32_t offset : columnOffset_) {
        const Stretch s{boxStart_[home + offset - 1], boxStart_[home + offset + 2]};
        if (s.from < s.to) {
            out[count++] = s;
        }
    }
    return count;
}

int NeighborScan::gridStretches(int h, const NeighborGrid& grid,
                                std::array<Stretch, kMaxStretches>& out) const {
    int count = 0;
    const GridCell& c = homeCell_[h];
    const GridBucket* slots = grid.slots().data();
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dz = -1; dz <= 1; ++dz) {
                for (int dw = -1; dw <= 1; ++dw) {
                    const GridBucket* slot =
                        grid.findGridBucket(offsetCell(c.x, dx), offsetCell(c.y, dy),
                                            offsetCell(c.z, dz), offsetCell(c.w, dw));
                    if (slot != nullptr) {
                        const auto index = slot - slots;
                        out[count++] = {slotStart_[index], slotEnd_[index]};
                    }
                }
            }
        }
    }
    return count;
}

int NeighborScan::gatherCandidates(std::span<const Stretch> stretches, int homeFirst, int& home) {
    // Locals, so that the copies' stores are not taken to change them.
    std::int32_t* const place = candidatePlace_.data();
    float* const x = candidateX_.data();
    float* const y = candidateY_.data();
    float* const z = candidateZ_.data();
    float* const w = candidateW_.data();
    Lanes4* const position = candidatePosition_.data();
    Lanes4* const velocity = candidateVelocity_.data();
    int count = 0;
    for (const Stretch& s : stretches) {
        if (s.from <= homeFirst && homeFirst < s.to) {
            home = count + (homeFirst - s.from);
        }
        // Four at a time: what lies beyond a stretch's end is overwritten by
        // the next one or never read.
        for (int i = 0; i < s.to - s.from; i += 4) {
            const int from = s.from + i;
            const Numbers4 places = Numbers4{0, 1, 2, 3} + from;
            std::memcpy(place + count + i, &places, sizeof places);
            std::memcpy(x + count + i, &x_[from], sizeof(Lanes4));
            std::memcpy(y + count + i, &y_[from], sizeof(Lanes4));
            std::memcpy(z + count + i, &z_[from], sizeof(Lanes4));
            std::memcpy(w + count + i, &w_[from], sizeof(Lanes4));
        }
        for (int from = s.from; from < s.to; ++from, ++count) {
            position[count] = position_[from];
            velocity[count] = velocity_[from];
        }
    }
    return count;
}

void NeighborScan::findNeighbors(int place, int self, int candidates) {
    const Lanes4 p = position_[place];
    const Lanes4 px = splat(p[0]);
    const Lanes4 py = splat(p[1]);
    const Lanes4 pz = splat(p[2]);
    const Lanes4 pw = splat(p[3]);
    const Lanes4 reach = splat(kNeighborRadiusSquared);
    const Lanes4 pushReach = splat(kSeparationRadiusSquared);
    // Locals, so that the lists' stores are not taken to change them.
    const float* const x = candidateX_.data();
    const float* const y = candidateY_.data();
    const float* const z = candidateZ_.data();
    const float* const w = candidateW_.data();
    std::int32_t* const hits = hits_.data();
    std::int32_t* const close = close_.data();
    int hitCount = 0;
    int closeCount = 0;
    // Every candidate but the agent itself, and none past the last one.
    const auto others = [&](int base) {
        const int left = candidates - base;
        const unsigned inside = left >= 4 ? 15u : (1u << left) - 1u;
        const unsigned selfLane = static_cast<unsigned>(self - base);
        return selfLane < 4u ? inside & ~(1u << selfLane) : inside;
    };
    const int selfBase = self & ~3;
    for (int base = 0; base < candidates; base += 4) {
        // The same products and sums as dot4(p - q, p - q), four at once.
        const Lanes4 dx = px - load4(x + base);
        const Lanes4 dy = py - load4(y + base);
        const Lanes4 dz = pz - load4(z + base);
        const Lanes4 dw = pw - load4(w + base);
        const Lanes4 d2 = (dx * dx + dz * dz) + (dy * dy + dw * dw);
        const unsigned lanes = base == selfBase || candidates - base < 4 ? others(base) : 15u;
        // Within reach unless farther than 12: a distance that is not a
        // number counts as within reach.
        hitCount = appendLanes(hits, hitCount, laneBits(~(d2 > reach)) & lanes, base);
        // Rare: only agents closer than 4.
        if (const unsigned near = laneBits(d2 < pushReach) & lanes; near != 0) {
            closeCount = appendLanes(close, closeCount, near, base);
        }
    }
    hitCount_ = hitCount;
    closeCount_ = closeCount;
}

NeighborSums NeighborScan::addNeighbors(int place) const {
    Lanes4 velocity{}, position{}, separation{};
    for (int h = 0; h < hitCount_; ++h) {
        velocity += candidateVelocity_[hits_[h]];
        position += candidatePosition_[hits_[h]];
    }
    // A sum of its own, so its terms may come after the others.
    const Lanes4 self = position_[place];
    const int j = agentAt_[place];
    for (int c = 0; c < closeCount_; ++c) {
        const int q = candidatePlace_[close_[c]];
        const Lanes4 diff = self - candidatePosition_[close_[c]];
        const float d2 = dotLanes(diff, diff);
        if (d2 < kCoincidentDistanceSquared) {
            // Coincident agents: pushed apart along one axis, in opposite
            // directions.
            const int f = agentAt_[q];
            separation[(j + f) % 4] += j < f ? -1.0f : 1.0f;
        } else {
            separation += diff / d2;
        }
    }
    return {toVec4(separation), toVec4(velocity), toVec4(position),
            static_cast<std::uint32_t>(hitCount_)};
}

void NeighborScan::scanNeighbors(std::span<const Agent, kAgentCount> agents,
                                 const NeighborGrid& grid,
                                 std::span<NeighborSums, kAgentCount> sums) {
    const bool inBox = placeInBox(agents, grid);
    if (!inBox) {
        placeByGrid(agents, grid);
    }
    std::array<Stretch, kMaxStretches> stretches;
    for (int h = 0; h < homeCount_; ++h) {
        const int count = inBox ? boxStretches(h, stretches) : gridStretches(h, grid, stretches);
        const int first = homeStart_[h];
        int home = 0;
        const int candidates = gatherCandidates(
            std::span<const Stretch>(stretches.data(), static_cast<std::size_t>(count)), first,
            home);
        for (int p = first; p < homeStart_[h + 1]; ++p) {
            findNeighbors(p, home + (p - first), candidates);
            sums[agentAt_[p]] = addNeighbors(p);
        }
    }
}

} // namespace orvane
