// Hue, saturation and lightness to red, green and blue.
#pragma once

#include "sim/Vec4.h"

namespace orvane {

// h in turns (0 is red, 1 the whole wheel), s and l from 0 to 1. Returns
// (red, green, blue, 1). Hue 1 gives the same colour as hue 0; what a
// negative hue gives is not relied on.
Vec4 hslColor(float h, float s, float l);

} // namespace orvane
