// The swarm step done the plain way, as the saver first did it: the whole
// grid table cleared every step, 81 table lookups for every agent, and the
// rules and the motion one agent and one float at a time. It is the baseline
// that the saver's own step is measured against, and must give exactly the
// same swarm. It keeps its own literal copy of the grid, the rules and the
// motion, and shares only the slow processes (mode toggles, disturbance)
// and the numbers (sim/Constants.h) with the saver's step.
#pragma once

#include "sim/NeighborGrid.h"
#include "sim/Random.h"
#include "sim/Swarm.h"

#include <vector>

namespace orvane {

class PlainStep {
  public:
    PlainStep();

    void stepSimulation(Swarm& swarm, float dt, RandomSource& random);

  private:
    std::vector<GridBucket> grid_;
    std::vector<std::int32_t> gridNext_;
    std::vector<Vec4> steering_;
};

} // namespace orvane
