// Private to the GPU layer: what a shader source may cost the compiler.
#pragma once

#include "base/Result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::gpu::detail {

// The compiler's time, memory and stack grow with the text it sees after
// macro expansion: a few kilobytes of nested #defines expand to gigabytes,
// and a long enough expression nests deeper than any stack. Sources beyond
// these bounds are refused before the compiler sees them. The saver's own
// source is a few thousand tokens; at the bound Mesa takes about 3 s and
// 200 MB, and at most a tenth of the compiler thread's stack.
inline constexpr std::size_t kMaxExpandedTokens = std::size_t{1} << 17;
inline constexpr std::size_t kMaxNesting = 256; // brackets, parentheses and braces

// Refuses a source whose tokens after macro expansion could number more than
// kMaxExpandedTokens, or whose brackets nest deeper than kMaxNesting, saying
// which. The count errs on the high side: each function-like macro call is
// taken as its body with every use of a parameter replaced by all of its
// arguments, and both sides of every #if are counted.
Result<void> checkShaderBounds(std::string_view source);

// The start of every refusal for size.
inline std::string tooComplex(const std::string& why) {
    return "the source is too complex to compile: " + why;
}

} // namespace orvane::gpu::detail
