// The fixed background of 300 stars. It is made before the swarm's reset and
// takes the first 1,500 draws of the random source, so it fixes where the
// swarm's own sequence begins.
#pragma once

#include "render/Records.h"

#include <array>

namespace orvane {

inline constexpr int kStarCount = 300;

using StarField = std::array<StarVertex, kStarCount>;

// Fills the 300 star records in order, five draws a star (radius, direction).
void generateStarField(StarField& stars);

} // namespace orvane
