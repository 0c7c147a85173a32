// The neighbour scan (private to the simulation): for every agent, what its
// neighbours (the other agents within distance 12) add up to, added in the
// order the rules fix: cell by cell through the 3x3x3x3 block around the
// agent's own cell (dx outermost, dw innermost) and, within a cell, in the
// chain's descending index order. That order fixes the rounding of the sums
// and is kept exactly. The work is laid out around it in stages:
//
// 1. placeInBox or placeByGrid: the agents are copied into one list, cell
//    after cell, each cell's agents in its chain's order.
// 2. boxStretches or gridStretches: for one home cell, the stretches of the
//    list that hold its 81 block cells, in the block's order.
// 3. gatherCandidates: those stretches copied one after the other, the
//    positions a component to an array, so that they are read in order.
// 4. For each agent of the home cell: findNeighbors tests the candidates
//    four at a time and lists the ones within reach, and apart from them the
//    ones closer than 4; addNeighbors then adds them up, each sum in its own
//    register and in the candidates' order, and addSeparation the close ones.
//
// The list is ordered one of two ways. Usually the occupied cells fit in a
// small box: they are numbered in the block order (w fastest) and placed by
// counting, so the three cells (dx, dy, dz, w - 1 .. w + 1) of a block column
// are one stretch and the block is 27 stretches. When the swarm spreads too
// far for such a box, the cells are placed in the grid's order and each block
// cell is found in the grid, one stretch per cell.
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
    static constexpr int kMaxBoxCells = 1 << 14;
    // Room for reading four places at once past the last one.
    static constexpr int kCapacity = kAgentCount + 4;

    bool placeInBox(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid);
    void placeByGrid(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid);
    void place(int p, int agent, const Agent& a);
    int boxStretches(int h, std::array<Stretch, kMaxStretches>& out) const;
    int gridStretches(int h, const NeighborGrid& grid,
                      std::array<Stretch, kMaxStretches>& out) const;
    // Gives the number of candidates; `home` becomes the candidate number of
    // the home cell's first agent.
    int gatherCandidates(std::span<const Stretch> stretches, int homeFirst, int& home);
    void findNeighbors(int place, int self, int candidates);
    NeighborSums addNeighbors(int place) const;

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
    std::vector<Lanes4> candidatePosition_, candidateVelocity_;
    std::vector<std::int32_t> hits_;
    int hitCount_ = 0;
    std::vector<std::int32_t> close_;
    int closeCount_ = 0;
};

} // namespace orvane
