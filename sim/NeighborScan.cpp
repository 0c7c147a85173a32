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
inline int appendLanes(std::int32_t* list, int count, unsigned bits, Numbers4 base) {
    Numbers4 numbers;
    std::memcpy(&numbers, kPacked[bits], sizeof numbers);
    numbers += base;
    std::memcpy(list + count, &numbers, sizeof numbers);
    return count + kLaneCount[bits];
}

// The separation term of a neighbour closer than 4, for agent j at `self`,
// the neighbour being agent f at `other`.
inline Lanes4 separationTerm(Lanes4 self, Lanes4 other, int j, int f) {
    const Lanes4 diff = self - other;
    const float d2 = dotLanes(diff, diff);
    if (d2 < kCoincidentDistanceSquared) {
        // Coincident agents: pushed apart along one axis, in opposite
        // directions.
        Lanes4 push{};
        push[(j + f) % 4] = j < f ? -1.0f : 1.0f;
        return push;
    }
    return diff / d2;
}

} // namespace

NeighborScan::NeighborScan()
    : agentAt_(kCapacity), position_(kCapacity), velocity_(kCapacity), x_(kCapacity), y_(kCapacity),
      z_(kCapacity), w_(kCapacity), homeStart_(kAgentCount + 1), homeCell_(kAgentCount),
      homeBoxCell_(kAgentCount), boxStart_(kMaxBoxCells + 1), slotStart_(kGridSlotCount),
      slotEnd_(kGridSlotCount), candidatePlace_(kCapacity), candidateX_(kCapacity),
      candidateY_(kCapacity), candidateZ_(kCapacity), candidateW_(kCapacity), hits_(kCapacity),
      close_(kCapacity), separationSum_(kAgentCount), velocitySum_(kAgentCount),
      positionSum_(kAgentCount), countSum_(kAgentCount) {}

void NeighborScan::place(int p, int agent, const Agent& a) {
    agentAt_[p] = agent;
    position_[p] = lanes(a.position);
    velocity_[p] = lanes(a.velocity);
    x_[p] = a.position.x;
    y_[p] = a.position.y;
    z_[p] = a.position.z;
    w_[p] = a.position.w;
    separationSum_[p] = Lanes4{};
    velocitySum_[p] = Lanes4{};
    positionSum_[p] = Lanes4{};
    countSum_[p] = 0;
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
    std::array<std::int32_t, kAgentCount> numbers;
    std::fill(boxStart_.begin(), boxStart_.begin() + cellCount + 1, 0);
    for (int i = 0; i < kAgentCount; ++i) {
        numbers[i] = numberOf(grid.cellOf(i));
        ++boxStart_[numbers[i]];
    }
    int total = 0;
    for (int n = 0; n <= cellCount; ++n) {
        total += boxStart_[n];
        boxStart_[n] = total;
    }
    std::array<std::int32_t, kAgentCount> boxCellAt;
    for (int i = 0; i < kAgentCount; ++i) {
        const std::int32_t n = numbers[i];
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

int NeighborScan::laterStretches(int h, std::array<Stretch, kMaxStretches>& out) const {
    // The home column from the home cell's first agent on (the home cell and
    // the next in w), then the 13 columns that follow it in the block order.
    const std::int32_t home = homeBoxCell_[h];
    int count = 0;
    out[count++] = {homeStart_[h], boxStart_[home + 2]};
    for (int k = 14; k < 27; ++k) {
        const std::int32_t column = home + columnOffset_[k];
        const Stretch s{boxStart_[column - 1], boxStart_[column + 2]};
        if (s.from < s.to) {
            out[count++] = s;
        }
    }
    return count;
}

int NeighborScan::gridStretches(int h, const NeighborGrid& grid,
                                std::array<Stretch, kMaxStretches>& out, int& home) const {
    int count = 0;
    int size = 0;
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
                        if (slotStart_[index] == homeStart_[h]) {
                            home = size;
                        }
                        out[count++] = {slotStart_[index], slotEnd_[index]};
                        size += slotEnd_[index] - slotStart_[index];
                    }
                }
            }
        }
    }
    return count;
}

int NeighborScan::gatherCandidates(std::span<const Stretch> stretches) {
    // Locals, so that the copies' stores are not taken to change them.
    std::int32_t* const place = candidatePlace_.data();
    float* const x = candidateX_.data();
    float* const y = candidateY_.data();
    float* const z = candidateZ_.data();
    float* const w = candidateW_.data();
    int count = 0;
    for (const Stretch& s : stretches) {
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
        count += s.to - s.from;
    }
    return count;
}

template <bool kSkipSelf>
void NeighborScan::findNeighbors(int place, int from, int self, int candidates) {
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
    // Candidates base .. base + 3, of them those in `lanes`.
    const auto testFour = [&](int base, unsigned lanes) {
        // The same products and sums as dot4(p - q, p - q), four at once.
        const Lanes4 dx = px - load4(x + base);
        const Lanes4 dy = py - load4(y + base);
        const Lanes4 dz = pz - load4(z + base);
        const Lanes4 dw = pw - load4(w + base);
        const Lanes4 d2 = (dx * dx + dz * dz) + (dy * dy + dw * dw);
        const Numbers4 bases = Numbers4{} + base;
        // Within reach unless farther than 12: a distance that is not a
        // number counts as within reach.
        hitCount = appendLanes(hits, hitCount, laneBits(~(d2 > reach)) & lanes, bases);
        // Rare: only agents closer than 4.
        if (const unsigned near = laneBits(d2 < pushReach) & lanes; near != 0) {
            closeCount = appendLanes(close, closeCount, near, bases);
        }
    };
    // Every candidate but the agent itself.
    const auto others = [self](int base) {
        const unsigned selfLane = static_cast<unsigned>(self - base);
        return !kSkipSelf || selfLane >= 4u ? 15u : 15u & ~(1u << selfLane);
    };
    int base = from;
    for (; base + 4 <= candidates; base += 4) {
        testFour(base, others(base));
    }
    if (base < candidates) {
        testFour(base, others(base) & ((1u << (candidates - base)) - 1u));
    }
    hitCount_ = hitCount;
    closeCount_ = closeCount;
}

void NeighborScan::addPairs(int place, std::span<NeighborSums, kAgentCount> sums) {
    // Each neighbour found is a later one, and this agent is its neighbour
    // too: this agent adds the neighbour to its sums and itself to the
    // neighbour's. Every earlier agent has done the same, in list order, so
    // each agent's sums take their terms in list order.
    // Locals, so that the sums' stores are not taken to change them.
    const std::int32_t* const candidatePlace = candidatePlace_.data();
    const std::int32_t* const hits = hits_.data();
    const int hitCount = hitCount_;
    const Lanes4* const position = position_.data();
    const Lanes4* const velocity = velocity_.data();
    Lanes4* const velocitySum = velocitySum_.data();
    Lanes4* const positionSum = positionSum_.data();
    std::int32_t* const countSum = countSum_.data();
    const Lanes4 self = position[place];
    const Lanes4 selfVelocity = velocity[place];
    Lanes4 ownVelocity = velocitySum[place];
    Lanes4 ownPosition = positionSum[place];
    for (int h = 0; h < hitCount; ++h) {
        const int q = candidatePlace[hits[h]];
        ownVelocity += velocity[q];
        ownPosition += position[q];
        velocitySum[q] += selfVelocity;
        positionSum[q] += self;
        ++countSum[q];
    }
    const int j = agentAt_[place];
    Lanes4 ownSeparation = separationSum_[place];
    for (int c = 0; c < closeCount_; ++c) {
        const int q = candidatePlace[close_[c]];
        // The neighbour's term is this agent's negated: the same squared
        // distance, and the difference negated exactly but for the sign of a
        // zero, which changes no sum (a sum that starts at +0 never becomes
        // -0). The same holds for the coincident push and for adding +0 in
        // the lanes it leaves alone.
        const Lanes4 term = separationTerm(self, position[q], j, agentAt_[q]);
        ownSeparation += term;
        separationSum_[q] -= term;
    }
    sums[j] = {toVec4(ownSeparation), toVec4(ownVelocity), toVec4(ownPosition),
               static_cast<std::uint32_t>(countSum[place] + hitCount)};
}

void NeighborScan::addOwn(int place, std::span<NeighborSums, kAgentCount> sums) const {
    const std::int32_t* const candidatePlace = candidatePlace_.data();
    Lanes4 velocity{}, position{}, separation{};
    for (int h = 0; h < hitCount_; ++h) {
        const int q = candidatePlace[hits_[h]];
        velocity += velocity_[q];
        position += position_[q];
    }
    const int j = agentAt_[place];
    for (int c = 0; c < closeCount_; ++c) {
        const int q = candidatePlace[close_[c]];
        separation += separationTerm(position_[place], position_[q], j, agentAt_[q]);
    }
    sums[j] = {toVec4(separation), toVec4(velocity), toVec4(position),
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
        const int first = homeStart_[h];
        const int end = homeStart_[h + 1];
        // The candidate number of the home cell's first agent.
        int home = 0;
        const int count =
            inBox ? laterStretches(h, stretches) : gridStretches(h, grid, stretches, home);
        const int candidates = gatherCandidates(
            std::span<const Stretch>(stretches.data(), static_cast<std::size_t>(count)));
        for (int p = first; p < end; ++p) {
            if (inBox) {
                // The candidates after this agent: each pair once.
                findNeighbors<false>(p, p - first + 1, -1, candidates);
                addPairs(p, sums);
            } else {
                findNeighbors<true>(p, 0, home + (p - first), candidates);
                addOwn(p, sums);
            }
        }
    }
}

} // namespace orvane
