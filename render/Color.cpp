/*
 * Converts hue, saturation and lightness to red, green and blue through chroma and a hue sector.
 */
#include "render/Color.h"

#include <cmath>

namespace orvane {

Vec4 hslColor(float h, float s, float l) {
    // Chroma: full saturation at lightness 0.5 gives 1; at lightness 0 or 1 it gives 0.
    const float c = (1.0f - std::fabs((l + l) - 1.0f)) * s;
    // Six times the fractional hue, so hue 1 falls in sector 0.
    const float sector = 6.0f * (h - std::trunc(h));
    const float remainder = sector - 2.0f * std::trunc(sector / 2.0f);
    const float x = c * (1.0f - std::fabs(remainder - 1.0f));

    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    if (sector < 1.0f) {
        red = c;
        green = x;
    } else if (sector < 2.0f) {
        red = x;
        green = c;
    } else if (sector < 3.0f) {
        green = c;
        blue = x;
    } else if (sector < 4.0f) {
        green = x;
        blue = c;
    } else if (sector < 5.0f) {
        red = x;
        blue = c;
    } else {
        red = c;
        blue = x;
    }

    // Offsets all three channels so the midpoint of their largest and smallest is l.
    const float m = l + c * -0.5f;
    return {red + m, green + m, blue + m, 1.0f};
}

} // namespace orvane
