// The colour behind the swarm, a deep night blue: 7, 12, 25 of 255. The GPU
// view clears every frame to it, and a host that shows a window before the
// first frame can fill it with the same colour.
#pragma once

#include <cstdint>

namespace orvane {

struct ClearColorBytes {
    std::uint8_t red, green, blue;
};
inline constexpr ClearColorBytes kClearColorBytes{7, 12, 25};

// The same colour in the GPU view's units (0 to 1, as doubles), opaque.
inline constexpr double kClearRed = kClearColorBytes.red / 255.0;
inline constexpr double kClearGreen = kClearColorBytes.green / 255.0;
inline constexpr double kClearBlue = kClearColorBytes.blue / 255.0;
inline constexpr double kClearAlpha = 1.0;

} // namespace orvane
