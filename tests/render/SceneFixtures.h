// Small helpers shared by the scene tests: hand-built swarms and float
// comparisons in units in the last place.
#pragma once

#include "sim/Agent.h"
#include "sim/Vec4.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace orvane::test {

// 500 agents at rest at one point, previous and current state alike.
inline std::vector<Agent> swarmAt(Vec4 point) {
    std::vector<Agent> agents(kAgentCount);
    for (Agent& agent : agents) {
        agent.position = point;
        agent.previousPosition = point;
    }
    return agents;
}

// How many representable floats lie between a and b (both finite).
inline std::int64_t ulpsApart(float a, float b) {
    const auto ordered = [](float f) {
        const auto bits = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(f));
        return bits < 0 ? std::int64_t{INT32_MIN} - bits : bits;
    };
    return std::llabs(ordered(a) - ordered(b));
}

// a within maxUlps of the float nearest the decimal figure `expected`.
inline ::testing::AssertionResult nearUlps(float actual, float expected, std::int64_t maxUlps) {
    const std::int64_t apart = ulpsApart(actual, expected);
    if (apart <= maxUlps) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actual << " is " << apart << " ulps from " << expected
                                         << " (allowed " << maxUlps << ")";
}

inline void expectSameBits(Vec4 actual, Vec4 expected) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(actual.x), std::bit_cast<std::uint32_t>(expected.x));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(actual.y), std::bit_cast<std::uint32_t>(expected.y));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(actual.z), std::bit_cast<std::uint32_t>(expected.z));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(actual.w), std::bit_cast<std::uint32_t>(expected.w));
}

inline void expectNear(Vec4 actual, Vec4 expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

} // namespace orvane::test
