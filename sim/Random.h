// The random source: a 32-bit linear congruential generator. A source starts
// at a fixed value and is never reseeded, so the same sequence of calls draws
// the same numbers on every run. The saver keeps one for its whole process
// and passes it to everything that draws (the star field first, then the
// swarm's reset, then the rare draws of the running simulation), so several
// views of one process continue one sequence. Tests make their own, and copy
// one to see what it will draw next without disturbing it.
#pragma once

#include "sim/Vec4.h"

#include <cstdint>

namespace orvane {

inline constexpr std::uint32_t kRandomLoadState = 0x4D595DF4u;

class RandomSource {
  public:
    RandomSource() = default;
    explicit RandomSource(std::uint32_t state) : state_(state) {}

    // A float in [0, 1), a multiple of 2^-24 taken from the low 24 bits of
    // the generator. Advances the state once.
    float randUnit();

    // A unit Vec4, uniform over 4-D directions (Box-Muller on two pairs, then
    // normalised). Advances the state four times.
    Vec4 randomDirection4();

    // The current state; reading it draws nothing.
    std::uint32_t state() const { return state_; }

    friend bool operator==(const RandomSource&, const RandomSource&) = default;

  private:
    std::uint32_t state_ = kRandomLoadState;
};

} // namespace orvane
