// The one random source of the process. It starts at a fixed value when the
// program is loaded and is never reseeded, so every run draws the same
// sequence: the star field first, then the swarm's reset, then the rare draws
// of the running simulation. It is not thread-safe: everything runs on the
// saver's one thread.
#pragma once

#include "sim/Vec4.h"

#include <cstdint>

namespace orvane {

inline constexpr std::uint32_t kRandomLoadState = 0x4D595DF4u;

// A float in [0, 1), a multiple of 2^-24 taken from the low 24 bits of a
// 32-bit linear congruential generator. Advances the state once.
float randUnit();

// A unit Vec4, uniform over 4-D directions (Box-Muller on two pairs, then
// normalised). Advances the state four times.
Vec4 randomDirection4();

// The current state, for diagnostics and tests; reading it draws nothing.
std::uint32_t randomState();

} // namespace orvane
