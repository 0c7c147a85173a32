// How the scan finds each agent's neighbours and keeps the order of the sums.
// It works in stages:
//
// 1. sortDense or sortHashed: the agents are copied into one list sorted by
//    cell, each cell's agents in its chain's order, and their positions also
//    a component to a row.
// 2. laterCellRanges or blockCellRanges: for one home cell, the ranges of the
//    list that hold the cells to look in; gatherCandidates copies the
//    positions of those agents one range after the other, so that they are
//    read in order.
// 3. findNeighbors tests an agent against the candidates eight at a time and
//    notes the ones within reach, and apart from them the ones closer than 4.
// 4. addPairs or addOwn adds them to the sums, addSeparation the terms of the
//    ones closer than 4.
//
// The list is sorted one of two ways. Usually the occupied cells fit in a
// small bounding box, and the list is in dense order: the box's cells are
// numbered in the block order (w fastest) and the agents sorted by counting,
// so the list is in the block order of every agent in it, and the three cells
// (dx, dy, dz, w - 1 .. w + 1) of a block column are one cell range. Then
// each pair is tested once: an agent looks only at the rest of its own column
// and the 13 columns that follow it, and adds each neighbour found to its own
// sums and itself to the neighbour's (the distance is the same both ways). As
// the agents are taken in list order, every agent's sums take the earlier
// agents' terms first, in list order, then its own later ones: the block
// order. When the swarm spreads too far for such a box, the list is in hashed
// order (the grid's slots in the order the rebuild filled them), and each
// agent finds its whole block's cells in the grid and adds up its own sums
// alone, so each pair is tested from both sides.
//
// A crowded home cell (kCrowdedHome agents or more, in dense order) takes
// stages 3 and 4 four agents at a time (addTile): its candidates' velocities,
// positions and sums so far are copied beside them, and each candidate is
// tested against the four agents together and added to all four, one out of
// reach as +0. Adding +0 changes no sum: a sum that starts at +0 never
// becomes -0.
//
// The tests take eight candidates at once, and an agent's velocity and
// position travel together as one eight-lane value (NeighborScanLanes.h).
// Where the processor has 256-bit registers (AVX2), the scan is a copy built
// for them; elsewhere the same source does each eight-lane operation as two
// four-lane ones. Both give the same sums bit for bit.
#include "sim/NeighborScan.h"

#include "sim/NeighborScanLanes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

// Helpers here return eight-lane values too; as in NeighborScanLanes.h they
// are inlined, so the ABI that -Wpsabi warns about is never used.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvane {

namespace {

// Room for reading and writing eight entries at once from the last one.
constexpr int kCapacity = kAgentCount + 8;
// The cells of a 3x3x3x3 block.
constexpr int kMaxCellRanges = 81;
// The most cells a bounding box may have for dense order.
constexpr int kMaxDenseCells = 1 << 16;
// A home cell of at least kCrowdedHome agents is scanned kTile agents at a
// time (below that, copying its candidates does not pay).
constexpr int kTile = 4;
constexpr int kCrowdedHome = 16;

// Entries from .. to - 1 of the sorted list: one cell, or in dense order the
// cells of a block column.
struct CellRange {
    std::int32_t from, to;
};

// One agent in the sorted list: its velocity and position side by side
// (velocity in the low four lanes), and, in dense order, what the agents
// before it have added to its sums so far (the separation sum is the agent's
// whole sum once its turn is over).
struct ListEntry {
    Lanes8 motion;
    Lanes8 motionSum;
    Lanes4 separationSum;
    std::int32_t count;
    std::int32_t agent;
};

// The scan keeps positions a component to a row, the rows (x, y, z, w)
// kCapacity apart, so that eight agents' x (or y, z, w) are read at once. A
// Position8 is one position with each component in all eight lanes, to be
// tested against eight others at once.
struct Position8 {
    Lanes8 x, y, z, w;
};

// Position k of the rows in all eight lanes.
[[gnu::always_inline]] inline Position8 spreadPosition(const float* rows, int k) {
    return {splat8(rows[k]), splat8(rows[kCapacity + k]), splat8(rows[2 * kCapacity + k]),
            splat8(rows[3 * kCapacity + k])};
}

// The squared distances from p to positions base .. base + 7 of the rows:
// the same products and sums as dot4(p - q, p - q), eight at once. The rows
// are read through one pointer.
[[gnu::always_inline]] inline Lanes8 squaredDistances(const Position8& p, const float* rows,
                                                      int base) {
    const Lanes8 dx = p.x - load8(rows + base);
    const Lanes8 dy = p.y - load8(rows + kCapacity + base);
    const Lanes8 dz = p.z - load8(rows + 2 * kCapacity + base);
    const Lanes8 dw = p.w - load8(rows + 3 * kCapacity + base);
    return (dx * dx + dz * dz) + (dy * dy + dw * dw);
}

// The same for positions a and b alone.
inline float squaredDistance(const float* rows, int a, int b) {
    const float dx = rows[a] - rows[b];
    const float dy = rows[kCapacity + a] - rows[kCapacity + b];
    const float dz = rows[2 * kCapacity + a] - rows[2 * kCapacity + b];
    const float dw = rows[3 * kCapacity + a] - rows[3 * kCapacity + b];
    return (dx * dx + dz * dz) + (dy * dy + dw * dw);
}

// A cell coordinate plus an offset, wrapping as a 32-bit number.
inline std::int32_t offsetCell(std::int32_t c, int d) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(c) + static_cast<std::uint32_t>(d));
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

class NeighborScan::Workspace {
  public:
    Workspace();

#if defined(__x86_64__)
    // The copy for 256-bit registers: AVX2 alone, so no fused multiply-add
    // changes a rounding.
    __attribute__((target("avx2"))) void scanEightLanes(std::span<const Agent, kAgentCount> agents,
                                                        const NeighborGrid& grid,
                                                        std::span<NeighborSums, kAgentCount> sums);
#endif
    void scanFourLanes(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid,
                       std::span<NeighborSums, kAgentCount> sums);

  private:
    // The whole scan, built into each copy; kWide in the one for 256-bit
    // registers.
    template <bool kWide>
    [[gnu::always_inline]] inline void scanAll(std::span<const Agent, kAgentCount> agents,
                                               const NeighborGrid& grid,
                                               std::span<NeighborSums, kAgentCount> sums);

    // Sorts the list in dense order; false when the occupied cells' bounding
    // box is too large for it.
    bool sortDense(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid);
    void sortHashed(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid);
    void setEntry(int e, int agent, const Agent& a);
    // Dense order: the home cell's column from its first agent on, and the
    // block columns after it.
    int laterCellRanges(int h, std::array<CellRange, kMaxCellRanges>& out) const;
    // Hashed order: the occupied cells of the home cell's block; also gives
    // where the home cell's agents start among the ranges' agents.
    int blockCellRanges(int h, const NeighborGrid& grid, std::array<CellRange, kMaxCellRanges>& out,
                        int& home) const;
    // Copies the ranges' agents, one after the other, to the candidates and
    // gives their number.
    int gatherCandidates(std::span<const CellRange> ranges);
    // Notes the candidates from `from` on that are within reach of candidate
    // `self`, and those closer than 4; kSkipSelf when they hold the agent
    // itself.
    template <bool kSkipSelf, bool kWide>
    [[gnu::always_inline]] inline void findNeighbors(int self, int from, int candidates);
    // Dense order: adds each pair noted to both agents' sums and gives the
    // agent's sums.
    template <bool kWide>
    [[gnu::always_inline]] inline void addPairs(int self,
                                                std::span<NeighborSums, kAgentCount> sums);
    // Dense order: the separation terms for candidate `self` and its
    // neighbours closer than 4 (later candidates), added to both agents.
    [[gnu::always_inline]] inline void addSeparation(int self, const std::int32_t* close,
                                                     int closeCount);
    // A crowded home cell in dense order: its candidates' sums copied next to
    // them, and its agents taken kTile at a time against every later
    // candidate.
    void copyCandidates(int candidates);
    void returnCandidates(int candidates);
    template <bool kWide>
    [[gnu::always_inline]] inline void addTile(int first, int agents, int candidates,
                                               std::span<NeighborSums, kAgentCount> sums);
    // Hashed order: adds the neighbours noted to the agent's own sums and
    // gives them.
    template <bool kWide>
    [[gnu::always_inline]] inline void addOwn(int self,
                                              std::span<NeighborSums, kAgentCount> sums) const;

    // The sorted list, and its positions a component to a row.
    std::vector<ListEntry> list_;
    std::vector<float> listPositions_;
    // The home cells in list order: where each one's agents start (one entry
    // more than there are cells), and the cell.
    int homeCount_ = 0;
    std::vector<std::int32_t> homeStart_;
    std::vector<GridCell> homeCell_;
    // Dense order: each home cell's number in the box, the number offset of
    // each block column from its home cell's, and where each box cell's
    // agents start.
    std::vector<std::int32_t> homeDenseCell_;
    std::array<std::int32_t, 27> columnOffset_{};
    std::vector<std::int32_t> denseCellStart_;
    // Hashed order: where each occupied slot's agents start and end.
    std::vector<std::int32_t> slotStart_;
    std::vector<std::int32_t> slotEnd_;
    // The candidates of one home cell: their entries in the list, and their
    // positions a component to a row, so that they are read in order.
    std::vector<std::int32_t> candidateEntry_;
    std::vector<float> candidatePositions_;
    std::vector<Lanes8Slot> candidateMotion_;
    std::vector<Lanes8Slot> candidateMotionSum_;
    std::vector<std::int32_t> candidateCount_;
    // A tile's agents' neighbours closer than 4.
    std::array<std::vector<std::int32_t>, kTile> tileClose_;
    // One agent's neighbours among them, as candidate numbers: all of them,
    // and those closer than 4.
    std::vector<std::int32_t> hits_;
    int hitCount_ = 0;
    std::vector<std::int32_t> close_;
    int closeCount_ = 0;
};

NeighborScan::NeighborScan(LaneWidth width) : work_(std::make_unique<Workspace>()) {
#if defined(__x86_64__)
    eightLanes_ = width == LaneWidth::Widest && __builtin_cpu_supports("avx2");
#else
    (void)width;
#endif
}

NeighborScan::~NeighborScan() = default;

void NeighborScan::scanNeighbors(std::span<const Agent, kAgentCount> agents,
                                 const NeighborGrid& grid,
                                 std::span<NeighborSums, kAgentCount> sums) {
#if defined(__x86_64__)
    if (eightLanes_) {
        work_->scanEightLanes(agents, grid, sums);
        return;
    }
#endif
    work_->scanFourLanes(agents, grid, sums);
}

NeighborScan::Workspace::Workspace()
    : list_(kAgentCount), listPositions_(4 * kCapacity), homeStart_(kAgentCount + 1),
      homeCell_(kAgentCount), homeDenseCell_(kAgentCount), denseCellStart_(kMaxDenseCells + 1),
      slotStart_(kGridSlotCount), slotEnd_(kGridSlotCount), candidateEntry_(kCapacity),
      candidatePositions_(4 * kCapacity), candidateMotion_(kCapacity),
      candidateMotionSum_(kCapacity), candidateCount_(kCapacity), hits_(kCapacity),
      close_(kCapacity) {
    for (std::vector<std::int32_t>& close : tileClose_) {
        close.resize(kCapacity);
    }
}

void NeighborScan::Workspace::setEntry(int e, int agent, const Agent& a) {
    list_[e] = {.motion = join(lanes(a.velocity), lanes(a.position)),
                .motionSum = Lanes8{},
                .separationSum = Lanes4{},
                .count = 0,
                .agent = agent};
    listPositions_[e] = a.position.x;
    listPositions_[kCapacity + e] = a.position.y;
    listPositions_[2 * kCapacity + e] = a.position.z;
    listPositions_[3 * kCapacity + e] = a.position.w;
}

bool NeighborScan::Workspace::sortDense(std::span<const Agent, kAgentCount> agents,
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
        if (size[a] > kMaxDenseCells || cells > kMaxDenseCells) {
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

    // A counting sort. Count the agents per cell; running totals make
    // denseCellStart_[n] the end of cell n's entries; then each agent, by
    // ascending index, takes the last free entry of its cell, so that a cell
    // lists its agents in descending index, as its chain does, and
    // denseCellStart_[n] ends at its start.
    std::array<std::int32_t, kAgentCount> numbers;
    std::fill(denseCellStart_.begin(), denseCellStart_.begin() + cellCount + 1, 0);
    for (int i = 0; i < kAgentCount; ++i) {
        numbers[i] = numberOf(grid.cellOf(i));
        ++denseCellStart_[numbers[i]];
    }
    int total = 0;
    for (int n = 0; n <= cellCount; ++n) {
        total += denseCellStart_[n];
        denseCellStart_[n] = total;
    }
    std::array<std::int32_t, kAgentCount> cellAt;
    for (int i = 0; i < kAgentCount; ++i) {
        const std::int32_t n = numbers[i];
        const int e = --denseCellStart_[n];
        setEntry(e, i, agents[i]);
        cellAt[e] = n;
    }
    homeCount_ = 0;
    for (int e = 0; e < kAgentCount; ++e) {
        if (e == 0 || cellAt[e] != cellAt[e - 1]) {
            homeStart_[homeCount_] = e;
            homeDenseCell_[homeCount_] = cellAt[e];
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

void NeighborScan::Workspace::sortHashed(std::span<const Agent, kAgentCount> agents,
                                         const NeighborGrid& grid) {
    const std::span<const GridBucket, kGridSlotCount> slots = grid.slots();
    int e = 0;
    homeCount_ = 0;
    for (const std::int32_t slot : grid.usedSlots()) {
        const GridBucket& bucket = slots[slot];
        homeStart_[homeCount_] = e;
        homeCell_[homeCount_] = {bucket.x, bucket.y, bucket.z, bucket.w};
        ++homeCount_;
        slotStart_[slot] = e;
        for (int f = bucket.head; f >= 0; f = grid.gridNext(f)) {
            setEntry(e++, f, agents[f]);
        }
        slotEnd_[slot] = e;
    }
    homeStart_[homeCount_] = e;
}

int NeighborScan::Workspace::laterCellRanges(int h,
                                             std::array<CellRange, kMaxCellRanges>& out) const {
    // The home column from the home cell's first agent on (the home cell and
    // the next in w), then the 13 columns that follow it in the block order.
    const std::int32_t home = homeDenseCell_[h];
    int count = 0;
    out[count++] = {homeStart_[h], denseCellStart_[home + 2]};
    for (int k = 14; k < 27; ++k) {
        const std::int32_t column = home + columnOffset_[k];
        const CellRange r{denseCellStart_[column - 1], denseCellStart_[column + 2]};
        if (r.from < r.to) {
            out[count++] = r;
        }
    }
    return count;
}

int NeighborScan::Workspace::blockCellRanges(int h, const NeighborGrid& grid,
                                             std::array<CellRange, kMaxCellRanges>& out,
                                             int& home) const {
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

int NeighborScan::Workspace::gatherCandidates(std::span<const CellRange> ranges) {
    // Locals, so that the copies' stores are not taken to change them.
    std::int32_t* const entry = candidateEntry_.data();
    float* const positions = candidatePositions_.data();
    int count = 0;
    for (const CellRange& r : ranges) {
        // Four at a time: what lies beyond a range's end is overwritten by the
        // next one or never read.
        for (int i = 0; i < r.to - r.from; i += 4) {
            const int from = r.from + i;
            const Numbers4 entries = Numbers4{0, 1, 2, 3} + from;
            std::memcpy(entry + count + i, &entries, sizeof entries);
            for (int row = 0; row < 4 * kCapacity; row += kCapacity) {
                std::memcpy(positions + row + count + i, &listPositions_[row + from],
                            sizeof(Lanes4));
            }
        }
        count += r.to - r.from;
    }
    return count;
}

template <bool kSkipSelf, bool kWide>
void NeighborScan::Workspace::findNeighbors(int self, int from, int candidates) {
    const float* const c = candidatePositions_.data();
    const Position8 p = spreadPosition(c, self);
    const Lanes8 reach = splat8(kNeighborRadiusSquared);
    const Lanes8 pushReach = splat8(kSeparationRadiusSquared);
    // Locals, so that the lists' stores are not taken to change them.
    std::int32_t* const hits = hits_.data();
    std::int32_t* const close = close_.data();
    int hitCount = 0;
    int closeCount = 0;
    // Candidates base .. base + 7, of them those in `lanes`.
    const auto testEight = [&](int base, unsigned lanes) __attribute__((always_inline)) {
        const Lanes8 d2 = squaredDistances(p, c, base);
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

void NeighborScan::Workspace::copyCandidates(int candidates) {
    for (int c = 0; c < candidates; ++c) {
        const ListEntry& entry = list_[candidateEntry_[c]];
        candidateMotion_[c].lanes = entry.motion;
        candidateMotionSum_[c].lanes = entry.motionSum;
        candidateCount_[c] = entry.count;
    }
}

void NeighborScan::Workspace::returnCandidates(int candidates) {
    for (int c = 0; c < candidates; ++c) {
        ListEntry& entry = list_[candidateEntry_[c]];
        entry.motionSum = candidateMotionSum_[c].lanes;
        entry.count = candidateCount_[c];
    }
}

template <bool kWide>
void NeighborScan::Workspace::addPairs(int self, std::span<NeighborSums, kAgentCount> sums) {
    // Each neighbour found is a later one, and this agent is its neighbour
    // too: this agent adds the neighbour to its sums and itself to the
    // neighbour's. Every earlier agent has done the same, in list order, so
    // each agent's sums take their terms in list order.
    // Locals, so that the sums' stores are not taken to change them.
    const std::int32_t* const entry = candidateEntry_.data();
    const std::int32_t* const hits = hits_.data();
    const int hitCount = hitCount_;
    ListEntry* const list = list_.data();
    ListEntry& me = list[entry[self]];
    const Lanes8 motion = me.motion;
    Sum8<kWide> own(me.motionSum);
#pragma GCC unroll 2
    for (int h = 0; h < hitCount; ++h) {
        ListEntry& other = list[entry[hits[h]]];
        own.add(other.motion);
        other.motionSum += motion;
        ++other.count;
    }
    addSeparation(self, close_.data(), closeCount_);
    sums[me.agent] = {toVec4(me.separationSum), toVec4(own.low()), toVec4(own.high()),
                      static_cast<std::uint32_t>(me.count + hitCount)};
}

void NeighborScan::Workspace::addSeparation(int self, const std::int32_t* close, int closeCount) {
    const std::int32_t* const entry = candidateEntry_.data();
    ListEntry* const list = list_.data();
    ListEntry& me = list[entry[self]];
    const Lanes4 position = highHalf(me.motion);
    Lanes4 own = me.separationSum;
    for (int c = 0; c < closeCount; ++c) {
        ListEntry& other = list[entry[close[c]]];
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
void NeighborScan::Workspace::addTile(int first, int agents, int candidates,
                                      std::span<NeighborSums, kAgentCount> sums) {
    // Candidates first .. first + agents - 1 (at most kTile) are the tile's
    // agents. Locals, so that the stores are not taken to change them.
    const float* const c = candidatePositions_.data();
    const Lanes8Slot* const motion = candidateMotion_.data();
    Lanes8Slot* const motionSum = candidateMotionSum_.data();
    std::int32_t* const counts = candidateCount_.data();
    Lanes8 own[kTile]{};
    Lanes8 self[kTile]{};
    Numbers8 later[kTile]{};
    int closeCount[kTile]{};
    // The pairs within the tile, agent by agent: each one's sums so far hold
    // the earlier agents' terms, those of the tile included.
    for (int i = 0; i < agents; ++i) {
        const int a = first + i;
        self[i] = motion[a].lanes;
        own[i] = motionSum[a].lanes;
        for (int k = i + 1; k < agents; ++k) {
            // As the eight-lane test does it, one pair alone.
            const float d2 = squaredDistance(c, a, first + k);
            if (!(d2 > kNeighborRadiusSquared)) {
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
    Position8 tile[kTile];
#pragma GCC unroll 4
    for (int i = 0; i < kTile; ++i) {
        tile[i] = spreadPosition(c, first + std::min(i, agents - 1));
    }
    alignas(32) std::int32_t found[kTile][8];
    for (int base = first + agents; base < candidates; base += 8) {
        Mask8 inList = ~Mask8{};
        if (candidates - base < 8) {
            inList = leadingLanes(candidates - base);
        }
        Numbers8 taken{};
#pragma GCC unroll 4
        for (int i = 0; i < kTile; ++i) {
            const Lanes8 d2 = squaredDistances(tile[i], c, base);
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
        const ListEntry& me = list_[candidateEntry_[a]];
        int count = counts[a];
        for (int lane = 0; lane < 8; ++lane) {
            count += later[i][lane];
        }
        sums[me.agent] = {toVec4(me.separationSum), toVec4(lowHalf(own[i])),
                          toVec4(highHalf(own[i])), static_cast<std::uint32_t>(count)};
    }
}

template <bool kWide>
void NeighborScan::Workspace::addOwn(int self, std::span<NeighborSums, kAgentCount> sums) const {
    const std::int32_t* const entry = candidateEntry_.data();
    const ListEntry* const list = list_.data();
    Sum8<kWide> own(Lanes8{});
    for (int h = 0; h < hitCount_; ++h) {
        own.add(list[entry[hits_[h]]].motion);
    }
    const ListEntry& me = list[entry[self]];
    const Lanes4 position = highHalf(me.motion);
    Lanes4 separation{};
    for (int c = 0; c < closeCount_; ++c) {
        const ListEntry& other = list[entry[close_[c]]];
        separation += separationTerm(position, highHalf(other.motion), me.agent, other.agent);
    }
    sums[me.agent] = {toVec4(separation), toVec4(own.low()), toVec4(own.high()),
                      static_cast<std::uint32_t>(hitCount_)};
}

template <bool kWide>
void NeighborScan::Workspace::scanAll(std::span<const Agent, kAgentCount> agents,
                                      const NeighborGrid& grid,
                                      std::span<NeighborSums, kAgentCount> sums) {
    const bool dense = sortDense(agents, grid);
    if (!dense) {
        sortHashed(agents, grid);
    }
    std::array<CellRange, kMaxCellRanges> ranges;
    for (int h = 0; h < homeCount_; ++h) {
        const int agents = homeStart_[h + 1] - homeStart_[h];
        // The candidate number of the home cell's first agent: dense order
        // looks from the home cell on.
        int home = 0;
        const int count =
            dense ? laterCellRanges(h, ranges) : blockCellRanges(h, grid, ranges, home);
        const std::span<const CellRange> look(ranges.data(), static_cast<std::size_t>(count));
        const int candidates = gatherCandidates(look);
        if (kWide && dense && agents >= kCrowdedHome) {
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
            if (dense) {
                // The candidates after this agent: each pair tested once.
                findNeighbors<false, kWide>(a, a + 1, candidates);
                addPairs<kWide>(a, sums);
            } else {
                findNeighbors<true, kWide>(a, 0, candidates);
                addOwn<kWide>(a, sums);
            }
        }
    }
}

#if defined(__x86_64__)
void NeighborScan::Workspace::scanEightLanes(std::span<const Agent, kAgentCount> agents,
                                             const NeighborGrid& grid,
                                             std::span<NeighborSums, kAgentCount> sums) {
    scanAll<true>(agents, grid, sums);
}
#endif

void NeighborScan::Workspace::scanFourLanes(std::span<const Agent, kAgentCount> agents,
                                            const NeighborGrid& grid,
                                            std::span<NeighborSums, kAgentCount> sums) {
    scanAll<false>(agents, grid, sums);
}

} // namespace orvane
