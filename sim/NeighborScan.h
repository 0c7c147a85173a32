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
//    the list to look in; gatherCandidates copies them one after the other,
//    the positions a component to an array, so that they are read in order.
// 3. findNeighbors tests an agent against the candidates four at a time and
//    notes the ones within reach, and apart from them the ones closer than 4.
// 4. addPairs or addOwn adds them to the sums.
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

class NeighborScan {
  public:
    NeighborScan();

    // Fills sums[j] for every agent j from the grid rebuilt from `agents`.
    void scanNeighbors(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid,
                       std::span<NeighborSums, kAgentCount> sums);

  private:
    struct Stretch {
        std::int32_t from, to;
    };
    static constexpr int kMaxStretches = 81;
    static constexpr int kMaxBoxCells = 1 << 16;
    // Room for reading four places at once past the last one.
    static constexpr int kCapacity = kAgentCount + 4;

    bool placeInBox(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid);
    void placeByGrid(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid);
    void place(int p, int agent, const Agent& a);
    int laterStretches(int h, std::array<Stretch, kMaxStretches>& out) const;
    // Also gives where the home cell's agents start among the stretches'.
    int gridStretches(int h, const NeighborGrid& grid, std::array<Stretch, kMaxStretches>& out,
                      int& home) const;
    // Gives the number of candidates.
    int gatherCandidates(std::span<const Stretch> stretches);
    // Notes the candidates from `from` on that are within reach of the agent
    // at `place`, and those closer than 4; kSkipSelf when they hold the agent
    // itself, as candidate `self`.
    template <bool kSkipSelf> void findNeighbors(int place, int from, int self, int candidates);
    // Adds the pairs noted to both agents' sums (the box way), or the
    // neighbours noted to the agent's own (the grid way), and gives the
    // agent's sums.
    void addPairs(int place, std::span<NeighborSums, kAgentCount> sums);
    void addOwn(int place, std::span<NeighborSums, kAgentCount> sums) const;

    // The list: per place the agent, its position and velocity as lanes,
    // and its position a component to an array.
    std::vector<std::int32_t> agentAt_;
    std::vector<Lanes4> position_;
    std::vector<Lanes4> velocity_;
    std::vector<float> x_, y_, z_, w_;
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
    // The candidates of one home cell, and one agent's neighbours among them
    // (as candidate numbers): all of them, and those closer than 4.
    std::vector<std::int32_t> candidatePlace_;
    std::vector<float> candidateX_, candidateY_, candidateZ_, candidateW_;
    std::vector<std::int32_t> hits_;
    int hitCount_ = 0;
    std::vector<std::int32_t> close_;
    int closeCount_ = 0;
    // The box way, per place: what the agents before it in the list have
    // added to its sums so far.
    std::vector<Lanes4> separationSum_;
    std::vector<Lanes4> velocitySum_;
    std::vector<Lanes4> positionSum_;
    std::vector<std::int32_t> countSum_;
};

} // namespace orvane
