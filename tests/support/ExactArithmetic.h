// For tests of exact figures: the swarm, the pacing and the scene's figures
// are exact only where every float and double operation rounds to its own
// type, which FLT_EVAL_METHOD 0 promises. Where it is not 0 (32-bit x86 with
// x87 arithmetic, Debian's i386 default), intermediates keep a 64-bit
// mantissa in the registers and are rounded only where the compiler stores
// them, so the same source gives figures that vary with the code around it:
// a close swarm there, not the exact one. Such tests skip and say why.
#pragma once

#include <cfloat>

#include <gtest/gtest.h>

// The first statement of a test that needs exact arithmetic.
#define ORVANE_SKIP_WITHOUT_EXACT_ARITHMETIC()                                                     \
    do {                                                                                           \
        if (FLT_EVAL_METHOD != 0) {                                                                \
            GTEST_SKIP() << "not exact here: FLT_EVAL_METHOD is " << FLT_EVAL_METHOD               \
                         << " (excess precision, as with x87), so these figures depend on where "  \
                            "the compiler rounds";                                                 \
        }                                                                                          \
    } while (false)
