// The neighbour scan (private to the simulation): for every agent, what its
// neighbours (the other agents within distance 12) add up to, added in the
// order the rules fix: cell by cell through the 3x3x3x3 block around the
// agent's own cell (dx outermost, dw innermost) and, within a cell, in the
// chain's descending index order. That order fixes the rounding of the sums
// and is kept exactly, whichever way the scan finds the neighbours
// (NeighborScan.cpp tells how).
#pragma once

#include "sim/Agent.h"
#include "sim/Constants.h"
#include "sim/NeighborGrid.h"
#include "sim/Vec4.h"

#include <cstdint>
#include <memory>
#include <span>

namespace orvane {

// What an agent's neighbours add up to, in the order the scan visits them.
struct NeighborSums {
    Vec4 separation;
    Vec4 velocity;
    Vec4 position;
    std::uint32_t count = 0;
};

// Which copy of the scan to run: the widest the processor has, or the
// four-lane one everywhere (for tests that compare the two).
enum class LaneWidth { Widest, Four };

class NeighborScan {
  public:
    // Makes the whole work space; no scan allocates.
    explicit NeighborScan(LaneWidth width = LaneWidth::Widest);
    ~NeighborScan();
    NeighborScan(const NeighborScan&) = delete;
    NeighborScan& operator=(const NeighborScan&) = delete;

    // Fills sums[j] for every agent j from the grid rebuilt from `agents`.
    void scanNeighbors(std::span<const Agent, kAgentCount> agents, const NeighborGrid& grid,
                       std::span<NeighborSums, kAgentCount> sums);

  private:
    // The agents in scan order, the cell ranges and the candidates, with the
    // scan's own lane types; defined where the scan is.
    class Workspace;
    std::unique_ptr<Workspace> work_;
    bool eightLanes_ = false;
};

} // namespace orvane
