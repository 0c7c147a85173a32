// The fixed background of 300 stars. The saver makes it before the swarm's
// reset from the same random source, so its 1,500 draws fix where the
// swarm's own sequence begins.
#pragma once

#include "render/Records.h"
#include "sim/Random.h"

#include <array>

namespace orvane {

inline constexpr int kStarCount = 300;

using StarField = std::array<StarVertex, kStarCount>;

// Fills the 300 star records in order, five draws a star (radius, direction).
void generateStarField(StarField& stars, RandomSource& random);

} // namespace orvane
