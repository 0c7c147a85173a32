// The swarm step done the plain way, as the saver first did it: the whole
// grid table cleared every step, 81 table lookups for every agent, and the
// rules and the motion one agent and one float at a time. It is
// the baseline that the saver's own step is measured against, and must give
// exactly the same swarm.
#pragma once

#include "sim/Swarm.h"

namespace orvane {

void plainStepSimulation(Swarm& swarm, float dt);

} // namespace orvane
