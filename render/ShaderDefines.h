// What the C++ side hands the shader source as macros, defined in front of
// it: the buffer slots (BufferSlots.h), and the values that the CPU's bounds
// of a frame (DrawnTiles.h) are worked out from. Each value is written only
// here, so the shader and the bounds cannot come apart; the shader source
// names them by their macros.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace orvane {

struct ShaderValue {
    std::string_view macro; // what the shader source calls it
    float value;
};

// The side of a star's square dot in pixels (gl_PointSize).
inline constexpr ShaderValue kStarPointSize{"ORVANE_STAR_POINT_SIZE", 3.0f};
// The vertex shader turns a cone along its velocity only when that is longer
// than this; a shorter one has no direction to turn to.
inline constexpr ShaderValue kLeastTurnedVelocity{"ORVANE_LEAST_TURNED_VELOCITY", 1e-6f};
// The projection divides by the aspect ratio, taken as at least this.
inline constexpr ShaderValue kLeastAspect{"ORVANE_LEAST_ASPECT", 1e-6f};

inline constexpr std::array kShaderValues{kStarPointSize, kLeastTurnedVelocity, kLeastAspect};

// The text the renderer compiles: a "#define MACRO value" line for each
// buffer slot and each value, then "#line 1", so that the compiler's messages
// still count the lines of `source`, which follows.
std::string withShaderDefines(std::string_view source);

} // namespace orvane
