// Which shader source is ours: the build records the SHA-256 of the
// Shaders.glsl it ships, and a source read at run time is compared with it
// (the program trusts it without a trial, the renderer trusts its bounds).
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// The SHA-256 of `text`, as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view text);

// The SHA-256 of the shader source this build ships, in the same form.
std::string_view shippedShaderSha256();

} // namespace orvane
