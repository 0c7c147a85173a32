// Reading the shader source: a regular file of UTF-8 text without NUL bytes,
// of sensible size.
#pragma once

#include "base/Result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane {

// Larger files are refused before they reach the compiler: the real source is
// a few kilobytes, and compiling megabytes of text would stall the saver.
inline constexpr std::size_t kMaxShaderSourceBytes = 4u << 20;

// The whole file as text, or why not: the system's words for a failed open or
// read, or why the text is refused.
Result<std::string> readShaderSource(const std::filesystem::path& path);

bool isValidUtf8(std::string_view text);

} // namespace orvane
