#include "sim/NeighborScan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The eight-lane values here never cross a call (Lanes.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvane {

namespace {

typedef std::int32_t Numbers4 __attribute__((vector_size(16)));
typedef std::int32_t Numbers8 __attribute__((vector_size(32)));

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

// An eight-lane running sum: in one register where registers are 256 bits
// wide, else as two four-lane halves (the compiler would keep an eight-lane
// variable in memory there). The same additions either way.
template <bool kWide> struct Sum8 {
    Lanes8 sum;
    [[gnu::always_inline]] explicit Sum8(Lanes8 start) : sum(start) {}
    [[gnu::always_inline]] void add(Lanes8 v) { sum += v; }
    [[gnu::always_inline]] Lanes4 low() const { return lowHalf(sum); }
    [[gnu::always_inline]] Lanes4 high() const { return highHalf(sum); }
};
template <> struct Sum8<false> {
    Lanes4 lowSum, highSum;
    [[gnu::always_inline]] explicit Sum8(Lanes8 start)
        : lowSum(lowHalf(start)), highSum(highHalf(start)) {}
    [[gnu::always_inline]] void add(Lanes8 v) {
        lowSum += lowHalf(v);
        highSum += highHalf(v);
    }
    [[gnu::always_inline]] Lanes4 low() const { return lowSum; }
    [[gnu::always_inline]] Lanes4 high() const { return highSum; }
};

// Lanes 0 .. n - 1 set, by n.
constexpr auto kLeadingLanes = [] {
    std::array<std::array<std::int32_t, 8>, 9> lanes{};
    for (int n = 0; n <= 8; ++n) {
        for (int lane = 0; lane < n; ++lane) {
            lanes[n][lane] = -1;
        }
    }
    return lanes;
}();

// v where take is set, +0 elsewhere.
[[gnu::always_inline]] inline Lanes8 keep(Mask8 take, Lanes8 v) {
    return reinterpret_cast<Lanes8>(take & reinterpret_cast<Mask8>(v));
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

NeighborScan::NeighborScan(LaneWidth width)
    : places_(kAgentCount), components_(4 * kCapacity), homeStart_(kAgentCount + 1),
      homeCell_(kAgentCount), homeBoxCell_(kAgentCount), boxStart_(kMaxBoxCells + 1),
      slotStart_(kGridSlotCount), slotEnd_(kGridSlotCount), candidatePlace_(kCapacity),
      candidateComponents_(4 * kCapacity), candidateMotion_(kCapacity),
      candidateMotionSum_(kCapacity), candidateCount_(kCapacity), hits_(kCapacity),
      close_(kCapacity) {
    for (std::vector<std::int32_t>& close : tileClose_) {
        close.resize(kCapacity);
    }
#if defined(__x86_64__)
    eightLanes_ = width == LaneWidth::Widest && __builtin_cpu_supports("avx2");
#else
    (void)width;
#endif
}

void NeighborScan::place(int p, int agent, const Agent& a) {
    places_[p] = {.motion = join(lanes(a.velocity), lanes(a.position)),
                  .motionSum = Lanes8{},
                  .separationSum = Lanes4{},
                  .count = 0,
                  .agent = agent};
    components_[p] = a.position.x;
    components_[kCapacity + p] = a.position.y;
    components_[2 * kCapacity + p] = a.position.z;
    components_[3 * kCapacity + p] = a.position.w;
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
    float* const components = candidateComponents_.data();
    int count = 0;
    for (const Stretch& s : stretches) {
        // Four at a time: what lies beyond a stretch's end is overwritten by
        // the next one or never read.
        for (int i = 0; i < s.to - s.from; i += 4) {
            const int from = s.from + i;
            const Numbers4 places = Numbers4{0, 1, 2, 3} + from;
            std::memcpy(place + count + i, &places, sizeof places);
            for (int row = 0; row < 4 * kCapacity; row += kCapacity) {
                std::memcpy(components + row + count + i, &components_[row + from], sizeof(Lanes4));
            }
        }
        count += s.to - s.from;
    }
    return count;
}

template <bool kSkipSelf, bool kWide>
void NeighborScan::findNeighbors(int self, int from, int candidates) {
    const float* const c = candidateComponents_.data();
    const Lanes8 px = splat8(c[self]);
    const Lanes8 py = splat8(c[kCapacity + self]);
    const Lanes8 pz = splat8(c[2 * kCapacity + self]);
    const Lanes8 pw = splat8(c[3 * kCapacity + self]);
    const Lanes8 reach = splat8(kNeighborRadiusSquared);
    const Lanes8 pushReach = splat8(kSeparationRadiusSquared);
    // Locals, so that the lists' stores are not taken to change them.
    std::int32_t* const hits = hits_.data();
    std::int32_t* const close = close_.data();
    int hitCount = 0;
    int closeCount = 0;
    // Candidates base .. base + 7, of them those in `lanes`.
    const auto testEight = [&](int base, unsigned lanes) __attribute__((always_inline)) {
        // The same products and sums as dot4(p - q, p - q), eight at once;
        // the rows of components are read through one pointer.
        const Lanes8 dx = px - load8(c + base);
        const Lanes8 dy = py - load8(c + kCapacity + base);
        const Lanes8 dz = pz - load8(c + 2 * kCapacity + base);
        const Lanes8 dw = pw - load8(c + 3 * kCapacity + base);
        const Lanes8 d2 = (dx * dx + dz * dz) + (dy * dy + dw * dw);
        const Numbers4 low = Numbers4{} + base;
        // Within reach unless farther than 12: a distance that is not a
        // number counts as within reach.
        const unsigned within = ~laneBits(greaterLanes<kWide>(d2, reach)) & lanes;
        hitCount = appendLanes(hits, hitCount, within & 15u, low);
        hitCount = appendLanes(hits, hitCount, within >> 4, low + 4);
        // Rare: only agents closer than 4.
        if (const unsigned near = laneBits(lessLanes<kWide>(d2, pushReach)) & lanes; near != 0) {
            closeCount = appendLanes(close, closeCount, near & 15u, low);
            closeCount = appendLanes(close, closeCount, near >> 4, low + 4);
        }
    };
    // Every candidate but the agent itself.
    const auto others = [self](int base) __attribute__((always_inline)) {
        const unsigned selfLane = static_cast<unsigned>(self - base);
        return !kSkipSelf || selfLane >= 8u ? 255u : 255u & ~(1u << selfLane);
    };
    int base = from;
    for (; base + 8 <= candidates; base += 8) {
        testEight(base, others(base));
    }
    if (base < candidates) {
        testEight(base, others(base) & ((1u << (candidates - base)) - 1u));
    }
    hitCount_ = hitCount;
    closeCount_ = closeCount;
}

void NeighborScan::copyCandidates(int candidates) {
    for (int c = 0; c < candidates; ++c) {
        const Place& place = places_[candidatePlace_[c]];
        candidateMotion_[c].lanes = place.motion;
        candidateMotionSum_[c].lanes = place.motionSum;
        candidateCount_[c] = place.count;
    }
}

void NeighborScan::returnCandidates(int candidates) {
    for (int c = 0; c < candidates; ++c) {
        Place& place = places_[candidatePlace_[c]];
        place.motionSum = candidateMotionSum_[c].lanes;
        place.count = candidateCount_[c];
    }
}

template <bool kWide>
void NeighborScan::addPairs(int self, std::span<NeighborSums, kAgentCount> sums) {
    // Each neighbour found is a later one, and this agent is its neighbour
    // too: this agent adds the neighbour to its sums and itself to the
    // neighbour's. Every earlier agent has done the same, in list order, so
    // each agent's sums take their terms in list order.
    // Locals, so that the sums' stores are not taken to change them.
    const std::int32_t* const place = candidatePlace_.data();
    const std::int32_t* const hits = hits_.data();
    const int hitCount = hitCount_;
    Place* const places = places_.data();
    Place& me = places[place[self]];
    const Lanes8 motion = me.motion;
    Sum8<kWide> own(me.motionSum);
#pragma GCC unroll 2
    for (int h = 0; h < hitCount; ++h) {
        Place& other = places[place[hits[h]]];
        own.add(other.motion);
        other.motionSum += motion;
        ++other.count;
    }
    addSeparation(self, close_.data(), closeCount_);
    sums[me.agent] = {toVec4(me.separationSum), toVec4(own.low()), toVec4(own.high()),
                      static_cast<std::uint32_t>(me.count + hitCount)};
}

void NeighborScan::addSeparation(int self, const std::int32_t* close, int closeCount) {
    const std::int32_t* const place = candidatePlace_.data();
    Place* const places = places_.data();
    Place& me = places[place[self]];
    const Lanes4 position = highHalf(me.motion);
    Lanes4 own = me.separationSum;
    for (int c = 0; c < closeCount; ++c) {
        Place& other = places[place[close[c]]];
        // The neighbour's term is this agent's negated: the same squared
        // distance, and the difference negated exactly but for the sign of a
        // zero, which changes no sum (a sum that starts at +0 never becomes
        // -0). The same holds for the coincident push and for adding +0 in
        // the lanes it leaves alone.
        const Lanes4 term = separationTerm(position, highHalf(other.motion), me.agent, other.agent);
        own += term;
        other.separationSum -= term;
    }
    // This agent's sum is complete; no later agent adds to it.
    me.separationSum = own;
}

template <bool kWide>
void NeighborScan::addTile(int first, int agents, int candidates,
                           std::span<NeighborSums, kAgentCount> sums) {
    // Candidates first .. first + agents - 1 (at most kTile) are the tile's
    // agents. Locals, so that the stores are not taken to change them.
    const float* const c = candidateComponents_.data();
    const Lanes8Slot* const motion = candidateMotion_.data();
    Lanes8Slot* const motionSum = candidateMotionSum_.data();
    std::int32_t* const counts = candidateCount_.data();
    Lanes8 own[kTile]{};
    Lanes8 self[kTile]{};
    Numbers8 later[kTile]{};
    int closeCount[kTile]{};
    const auto within = [c](int a, int b, float& d2) __attribute__((always_inline)) {
        // As the eight-lane test does it, one pair alone.
        const float dx = c[a] - c[b];
        const float dy = c[kCapacity + a] - c[kCapacity + b];
        const float dz = c[2 * kCapacity + a] - c[2 * kCapacity + b];
        const float dw = c[3 * kCapacity + a] - c[3 * kCapacity + b];
        d2 = (dx * dx + dz * dz) + (dy * dy + dw * dw);
        return !(d2 > kNeighborRadiusSquared);
    };
    // The pairs within the tile, agent by agent: each one's sums so far hold
    // the earlier agents' terms, those of the tile included.
    for (int i = 0; i < agents; ++i) {
        const int a = first + i;
        self[i] = motion[a].lanes;
        own[i] = motionSum[a].lanes;
        for (int k = i + 1; k < agents; ++k) {
            float d2;
            if (within(a, first + k, d2)) {
                own[i] += motion[first + k].lanes;
                motionSum[first + k].lanes += self[i];
                ++counts[first + k];
                later[i][0] += 1;
                if (d2 < kSeparationRadiusSquared) {
                    tileClose_[i][closeCount[i]++] = first + k;
                }
            }
        }
    }
    // The candidates after the tile, eight at a time, for all its agents at
    // once: each agent adds every candidate, a candidate out of its reach as
    // +0 (which changes no sum, a sum never being -0), and each candidate
    // takes the agents' terms in the tile's order.
    const Lanes8 reach = splat8(kNeighborRadiusSquared);
    const Lanes8 pushReach = splat8(kSeparationRadiusSquared);
    Lanes8 px[kTile], py[kTile], pz[kTile], pw[kTile];
#pragma GCC unroll 4
    for (int i = 0; i < kTile; ++i) {
        const int a = first + std::min(i, agents - 1);
        px[i] = splat8(c[a]);
        py[i] = splat8(c[kCapacity + a]);
        pz[i] = splat8(c[2 * kCapacity + a]);
        pw[i] = splat8(c[3 * kCapacity + a]);
    }
    alignas(32) std::int32_t found[kTile][8];
    for (int base = first + agents; base < candidates; base += 8) {
        Mask8 inList = ~Mask8{};
        if (candidates - base < 8) {
            std::memcpy(&inList, kLeadingLanes[candidates - base].data(), sizeof inList);
        }
        Numbers8 taken{};
#pragma GCC unroll 4
        for (int i = 0; i < kTile; ++i) {
            const Lanes8 dx = px[i] - load8(c + base);
            const Lanes8 dy = py[i] - load8(c + kCapacity + base);
            const Lanes8 dz = pz[i] - load8(c + 2 * kCapacity + base);
            const Lanes8 dw = pw[i] - load8(c + 3 * kCapacity + base);
            const Lanes8 d2 = (dx * dx + dz * dz) + (dy * dy + dw * dw);
            const Mask8 mask = i < agents ? ~greaterLanes<kWide>(d2, reach) & inList : Mask8{};
            std::memcpy(found[i], &mask, sizeof mask);
            taken += mask;
            later[i] -= mask;
            // Those closer than 4, noted without a branch: in a crowd about
            // one test in six finds one, too often to guess.
            const unsigned near = laneBits(lessLanes<kWide>(d2, pushReach) & mask);
            const Numbers4 low = Numbers4{} + base;
            closeCount[i] = appendLanes(tileClose_[i].data(), closeCount[i], near & 15u, low);
            closeCount[i] = appendLanes(tileClose_[i].data(), closeCount[i], near >> 4, low + 4);
        }
        Numbers8 n;
        std::memcpy(&n, counts + base, sizeof n);
        n -= taken;
        std::memcpy(counts + base, &n, sizeof n);
        for (int k = 0; k < 8; ++k) {
            const Lanes8 m = motion[base + k].lanes;
            Lanes8 sum = motionSum[base + k].lanes;
#pragma GCC unroll 4
            for (int i = 0; i < kTile; ++i) {
                const Mask8 take = Mask8{} + found[i][k];
                own[i] += keep(take, m);
                sum += keep(take, self[i]);
            }
            motionSum[base + k].lanes = sum;
        }
    }
    // Then each agent's separation, in order, and its sums.
    for (int i = 0; i < agents; ++i) {
        const int a = first + i;
        addSeparation(a, tileClose_[i].data(), closeCount[i]);
        const Place& me = places_[candidatePlace_[a]];
        int count = counts[a];
        for (int lane = 0; lane < 8; ++lane) {
            count += later[i][lane];
        }
        sums[me.agent] = {toVec4(me.separationSum), toVec4(lowHalf(own[i])),
                          toVec4(highHalf(own[i])), static_cast<std::uint32_t>(count)};
    }
}

template <bool kWide>
void NeighborScan::addOwn(int self, std::span<NeighborSums, kAgentCount> sums) const {
    const std::int32_t* const place = candidatePlace_.data();
    const Place* const places = places_.data();
    Sum8<kWide> own(Lanes8{});
    for (int h = 0; h < hitCount_; ++h) {
        own.add(places[place[hits_[h]]].motion);
    }
    const Place& me = places[place[self]];
    const Lanes4 position = highHalf(me.motion);
    Lanes4 separation{};
    for (int c = 0; c < closeCount_; ++c) {
        const Place& other = places[place[close_[c]]];
        separation += separationTerm(position, highHalf(other.motion), me.agent, other.agent);
    }
    sums[me.agent] = {toVec4(separation), toVec4(own.low()), toVec4(own.high()),
                      static_cast<std::uint32_t>(hitCount_)};
}

template <bool kWide>
void NeighborScan::scanAll(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid,
                           std::span<NeighborSums, kAgentCount> sums) {
    const bool inBox = placeInBox(agents, grid);
    if (!inBox) {
        placeByGrid(agents, grid);
    }
    std::array<Stretch, kMaxStretches> stretches;
    for (int h = 0; h < homeCount_; ++h) {
        const int agents = homeStart_[h + 1] - homeStart_[h];
        // The candidate number of the home cell's first agent: the box way
        // looks from the home cell on.
        int home = 0;
        const int count =
            inBox ? laterStretches(h, stretches) : gridStretches(h, grid, stretches, home);
        const std::span<const Stretch> look(stretches.data(), static_cast<std::size_t>(count));
        const int candidates = gatherCandidates(look);
        if (kWide && inBox && agents >= kCrowdedHome) {
            // Crowded: the home cell's agents a tile at a time. With 128-bit
            // registers only, a tile's values do not fit in them, and the
            // agents are taken one by one as elsewhere.
            copyCandidates(candidates);
            for (int a = 0; a < agents; a += kTile) {
                addTile<kWide>(a, std::min(kTile, agents - a), candidates, sums);
            }
            returnCandidates(candidates);
            continue;
        }
        for (int a = home; a < home + agents; ++a) {
            if (inBox) {
                // The candidates after this agent: each pair once.
                findNeighbors<false, kWide>(a, a + 1, candidates);
                addPairs<kWide>(a, sums);
            } else {
                findNeighbors<true, kWide>(a, 0, candidates);
                addOwn<kWide>(a, sums);
            }
        }
    }
}

void NeighborScan::scanNeighbors(std::span<const Agent, kAgentCount> agents,
                                 const NeighborGrid& grid,
                                 std::span<NeighborSums, kAgentCount> sums) {
#if defined(__x86_64__)
    if (eightLanes_) {
        scanEightLanes(agents, grid, sums);
        return;
    }
#endif
    scanFourLanes(agents, grid, sums);
}

#if defined(__x86_64__)
void NeighborScan::scanEightLanes(std::span<const Agent, kAgentCount> agents,
                                  const NeighborGrid& grid,
                                  std::span<NeighborSums, kAgentCount> sums) {
    scanAll<true>(agents, grid, sums);
}
#endif

void NeighborScan::scanFourLanes(std::span<const Agent, kAgentCount> agents,
                                 const NeighborGrid& grid,
                                 std::span<NeighborSums, kAgentCount> sums) {
    scanAll<false>(agents, grid, sums);
}

} // namespace orvane
