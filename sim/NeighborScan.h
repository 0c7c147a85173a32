// The neighbour scan (private to the simulation): for every agent, what its
// neighbours (the other agents within distance 12) add up to, added in the
// order the rules fix: cell by cell through the 3x3x3x3 block around the
// agent's own cell (dx outermost, dw innermost) and, within a cell, in the
// chain's descending index order. That order fixes the rounding of the sums
// and is kept exactly. The work is laid out around it in stages:
//
// 1. placeInBox or placeByGrid: the agents are copied into one list, cell
//    after cell, each cell's agents in its chain's order.
// 2. laterStretches or gridStretches: for one home cell, the stretches of
//    the list to look in; gatherCandidates copies their positions one after
//    the other, a component to a row, so that they are read in order.
// 3. findNeighbors tests an agent against the candidates eight at a time
//    and notes the ones within reach, and apart from them the ones closer
//    than 4.
// 4. addPairs or addOwn adds them to the sums, addSeparation the terms of
//    the ones closer than 4.
//
// A crowded home cell (kCrowdedHome agents or more, the box way) takes
// stages 3 and 4 four agents at a time (addTile): its candidates' velocities,
// positions and sums so far are copied beside them, and each candidate is
// tested against the four agents together and added to all four, one out of
// reach as +0. Adding +0 changes no sum: a sum that starts at +0 never
// becomes -0.
//
// The list is ordered one of two ways. Usually the occupied cells fit in a
// box: its cells are numbered in the block order (w fastest) and the agents
// placed by counting, so the list is in the block order of every agent in
// it, and the three cells (dx, dy, dz, w - 1 .. w + 1) of a block column are
// one stretch. Then each pair is tested once: an agent looks only at the
// rest of its own column and the 13 columns that follow it, and adds each
// neighbour found to its own sums and itself to the neighbour's (the
// distance is the same both ways). As the agents are taken in list order,
// every agent's sums take the earlier agents' terms first, in list order,
// then its own later ones: the block order. When the swarm spreads too far
// for such a box, the cells are placed in the grid's order, and each agent
// finds its whole block's cells in the grid and adds up its own sums alone.
//
// The tests take eight places at once, and an agent's velocity and
// position travel together as one eight-lane value (Lanes.h). Where the
// processor has 256-bit registers (AVX2), the scan is a copy built for them;
// elsewhere the same source does each eight-lane operation as two four-lane
// ones. Both give the same sums bit for bit.
#pragma once

#include "sim/Agent.h"
#include "sim/Constants.h"
#include "sim/Lanes.h"
#include "sim/NeighborGrid.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// What an agent's neighbours add up to, in the order the scan visits them.
struct NeighborSums {
    Vec4 separation;
    Vec4 velocity;
    Vec4 position;
    std::uint32_t count = 0;
};

// What the scan keeps of one agent in the list: its velocity and position
// side by side (velocity in the low four lanes), and, the box way, what the
// agents before it have added to its sums so far (the separation sum is the
// agent's whole sum once its turn is over).
struct ScanPlace {
    Lanes8 motion;
    Lanes8 motionSum;
    Lanes4 separationSum;
    std::int32_t count;
    std::int32_t agent;
};

// Which copy of the scan to run: the widest the processor has, or the
// four-lane one everywhere (for tests that compare the two).
enum class LaneWidth { Widest, Four };

class NeighborScan {
  public:
    explicit NeighborScan(LaneWidth width = LaneWidth::Widest);

    // Fills sums[j] for every agent j from the grid rebuilt from `agents`.
    void scanNeighbors(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid,
                       std::span<NeighborSums, kAgentCount> sums);

  private:
    struct Stretch {
        std::int32_t from, to;
    };
    static constexpr int kMaxStretches = 81;
    static constexpr int kMaxBoxCells = 1 << 16;
    // Room for reading and writing eight places at once from the last one.
    static constexpr int kCapacity = kAgentCount + 8;

    // The whole scan, built into each copy below; kWide in the one for
    // 256-bit registers.
    template <bool kWide>
    [[gnu::always_inline]] inline void scanAll(std::span<const Agent, kAgentCount> agents,
                                               const NeighborGrid& grid,
                                               std::span<NeighborSums, kAgentCount> sums);
#if defined(__x86_64__)
    __attribute__((target("avx2"))) void scanEightLanes(std::span<const Agent, kAgentCount> agents,
                                                        const NeighborGrid& grid,
                                                        std::span<NeighborSums, kAgentCount> sums);
#endif
    void scanFourLanes(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid,
                       std::span<NeighborSums, kAgentCount> sums);

    bool placeInBox(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid);
    void placeByGrid(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid);
    void place(int p, int agent, const Agent& a);
    int laterStretches(int h, std::array<Stretch, kMaxStretches>& out) const;
    // Also gives where the home cell's agents start among the stretches'.
    int gridStretches(int h, const NeighborGrid& grid, std::array<Stretch, kMaxStretches>& out,
                      int& home) const;
    // Copies the stretches' agents, one after the other, to the candidates
    // and gives their number.
    int gatherCandidates(std::span<const Stretch> stretches);
    // Notes the candidates from `from` on that are within reach of candidate
    // `self`, and those closer than 4; kSkipSelf when they hold the agent
    // itself.
    template <bool kSkipSelf, bool kWide>
    [[gnu::always_inline]] inline void findNeighbors(int self, int from, int candidates);
    // Adds the pairs noted to both agents' sums (the box way), or the
    // neighbours noted to the agent's own (the grid way), and gives the
    // agent's sums.
    template <bool kWide>
    [[gnu::always_inline]] inline void addPairs(int self,
                                                std::span<NeighborSums, kAgentCount> sums);
    // The separation terms of the box way, for candidate `self` and its
    // neighbours closer than 4 (later candidates), added to both agents.
    [[gnu::always_inline]] inline void addSeparation(int self, const std::int32_t* close,
                                                     int closeCount);
    // A crowded home cell, the box way: its candidates' sums copied next to
    // them, and its agents taken kTile at a time against every later
    // candidate.
    void copyCandidates(int candidates);
    void returnCandidates(int candidates);
    template <bool kWide>
    [[gnu::always_inline]] inline void addTile(int first, int agents, int candidates,
                                               std::span<NeighborSums, kAgentCount> sums);
    template <bool kWide>
    [[gnu::always_inline]] inline void addOwn(int self,
                                              std::span<NeighborSums, kAgentCount> sums) const;

    using Place = ScanPlace;
    // A home cell of at least kCrowdedHome agents is scanned kTile agents at
    // a time (below that, copying its candidates does not pay).
    static constexpr int kTile = 4;
    static constexpr int kCrowdedHome = 16;

    bool eightLanes_ = false;
    // The list, and its positions a component to a row, the rows (x, y, z,
    // w) kCapacity apart.
    std::vector<Place> places_;
    std::vector<float> components_;
    // The home cells in list order: where each one's agents start (one entry
    // more than there are cells), and the cell.
    int homeCount_ = 0;
    std::vector<std::int32_t> homeStart_;
    std::vector<GridCell> homeCell_;
    // The box way: each home cell's number, the number offset of each block
    // column from its home cell's, and where each box cell's agents start.
    std::vector<std::int32_t> homeBoxCell_;
    std::array<std::int32_t, 27> columnOffset_{};
    std::vector<std::int32_t> boxStart_;
    // The grid way: where each occupied slot's agents start and end.
    std::vector<std::int32_t> slotStart_;
    std::vector<std::int32_t> slotEnd_;
    // The candidates of one home cell: their places in the list, and their
    // positions a component to a row (kCapacity apart), so that they are read
    // in order.
    std::vector<std::int32_t> candidatePlace_;
    std::vector<float> candidateComponents_;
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

} // namespace orvane
