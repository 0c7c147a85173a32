// Private to the GPU layer: the value of an #if or #elif condition, once its
// macros are expanded, as Mesa's GLSL preprocessor computes it: 64-bit
// integers with C's precedence, a name that is not a macro worth 0, and
// division by zero giving the left operand (glcpp reports it and carries on).
#pragma once

#include "render/gpu/ShaderTokens.h"

#include <cstdint>
#include <vector>

namespace orvane::gpu::detail {

struct ConditionValue {
    // False if glcpp's grammar rejects the tokens, which ends its parse.
    bool parsed = false;
    std::int64_t value = 0;
    // The smallest integer divided by -1: the driver computes it with the
    // machine's division, which kills the process (SIGFPE). Set also when
    // the division is reached before a syntax error further on.
    bool trapped = false;
};

// Evaluates the expanded condition, spaces removed. Works in stack space
// independent of the expression's depth.
ConditionValue evaluateCondition(const std::vector<PpToken>& tokens);

} // namespace orvane::gpu::detail
