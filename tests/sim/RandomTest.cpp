/*
 * Checks the random source's fixed starting state and first draws. Each randUnit value is a
 * multiple of 1/16777216 in [0, 1), and a 4-D direction costs exactly four draws and has unit
 * length. Also checks how normalize4 and limitVector treat zero, tiny, long and NaN vectors.
 */
#include "sim/Random.h"
#include "sim/VectorOps.h"

#include "tests/support/SwarmFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane {
namespace {

TEST(RandomSource, FirstDrawsFromTheStartingState) {
    RandomSource source;
    ASSERT_EQ(source.state(), 0x4D595DF4u);
    struct Draw {
        float value;
        std::uint32_t state;
    };
    const Draw expected[] = {
        {3928259.0f / 16777216.0f, 0xF23BF0C3u},
        {7528262.0f / 16777216.0f, 0xEE72DF46u},
        {1060333.0f / 16777216.0f, 0xEB102DEDu},
    };
    for (const Draw& draw : expected) {
        EXPECT_EQ(source.randUnit(), draw.value);
        EXPECT_EQ(source.state(), draw.state);
    }
}

TEST(RandomSource, StaysBelowOneAndOnTheGrid) {
    RandomSource source;
    for (int i = 0; i < 200000; ++i) {
        const float u = source.randUnit();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        // The value times 2^24 is a whole number, so every draw sits on the 24-bit grid.
        ASSERT_EQ(u * 16777216.0f, std::floor(u * 16777216.0f));
    }
    // The largest possible value, low 24 bits all set: the state before it
    // is the one the generator maps to 0xFFFFFFFF.
    RandomSource beforeLargest(0x26F5B720u);
    // 0.99999994 is (2^24 - 1) / 2^24, the grid point just below one.
    EXPECT_EQ(beforeLargest.randUnit(), 0.99999994f);
    EXPECT_EQ(beforeLargest.state(), 0xFFFFFFFFu);
}

TEST(RandomSource, DirectionsAreUnitAndTakeFourDraws) {
    RandomSource source;
    for (int i = 0; i < 1000; ++i) {
        const RandomSource before = source;
        const Vec4 d = source.randomDirection4();
        // This compares the whole state with four plain draws made from the state before, so a
        // direction that drew more or fewer would fail here.
        EXPECT_EQ(source, testing::afterDraws(before, 4));
        EXPECT_NEAR(length4(d), 1.0f, 1e-6f);
    }
}

TEST(VectorOps, NormalizeAndLimit) {
    struct Case {
        const char* name;
        Vec4 in;
        Vec4 normalized;
        Vec4 limited;
    };
    // A length of 1e-7 normalizes to zero, as do zero and NaN. limitVector caps the length at one
    // and passes shorter vectors through unchanged, the tiny one included.
    const Case cases[] = {
        {"zero", {}, {}, {}},
        {"length 1e-7", {1e-7f, 0, 0, 0}, {}, {1e-7f, 0, 0, 0}},
        {"3-4-5", {3, 0, 4, 0}, {0.6f, 0, 0.8f, 0}, {0.6f, 0, 0.8f, 0}},
        {"along y", {0, 2, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}},
        {"exactly one", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}},
        {"shorter", {0.5f, 0, 0, 0}, {1, 0, 0, 0}, {0.5f, 0, 0, 0}},
        {"not a number", {NAN, 0, 0, 0}, {}, {NAN, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize4(c.in), c.normalized);
        const Vec4 limited = limitVector(c.in);
        // NaN never equals itself, so a NaN expectation is checked with isnan on x alone.
        if (std::isnan(c.limited.x)) {
            EXPECT_TRUE(std::isnan(limited.x));
        } else {
            EXPECT_EQ(limited, c.limited);
        }
    }
}

} // namespace
} // namespace orvane
