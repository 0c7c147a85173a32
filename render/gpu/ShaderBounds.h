// Private to the GPU layer: what a shader source may cost the compiler.
#pragma once

#include "base/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::gpu::detail {

// The driver's compiler (Mesa's) is not safe against every source: a few
// kilobytes of nested #defines expand to gigabytes, an expression nested
// deep enough overflows any stack, loops nested twenty deep take gigabytes
// to compile, calls that double at each level inline into billions of
// tokens. Sources beyond these bounds are refused before the driver sees
// them. The saver's own source is a few thousand tokens and has no loop.
//
// The check replays the driver's preprocessor (ShaderPreprocessor.h) over
// the text the driver gets for each stage, then measures the code it would
// hand the compiler (ShaderCost.h).

// Tokens the compiler gets, and the weight of any function with the
// functions it calls inlined (a token inside n nested loops weighs 2^n).
inline constexpr std::size_t kMaxExpandedTokens = std::size_t{1} << 17;
// Brackets, parentheses and braces.
inline constexpr std::size_t kMaxNesting = 256;
// Operations within one another in one expression: the compiler recurses
// once per level, about half a kilobyte each, and this many fit twice over in
// the compiler thread's smaller stack (CompilerThread.h).
inline constexpr std::uint32_t kMaxExpressionDepth = 24576;
// What the preprocessor may spend on macros: steps (about 5 ns each to it)
// and memory, which it keeps until it is done.
inline constexpr std::uint64_t kMaxPreprocessorSteps = std::uint64_t{1} << 26;
inline constexpr std::uint64_t kMaxPreprocessorBytes = std::uint64_t{64} << 20;
// Names the driver may or may not predefine (GL_ARB_...) that one source may
// test: each doubles the cases the check replays.
inline constexpr std::size_t kMaxOpenNames = 3;

// Refuses, saying why, a source that would cost the compiler more than the
// bounds allow in either stage, or whose preprocessing would crash the
// driver. Its own time grows with the source and the bounds, and its stack
// use is fixed.
Result<void> checkShaderBounds(std::string_view source);

// The start of every refusal for size.
inline std::string tooComplex(const std::string& why) {
    return "the source is too complex to compile: " + why;
}

} // namespace orvane::gpu::detail
