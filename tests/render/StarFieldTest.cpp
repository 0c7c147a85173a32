/*
 * Checks that generateStarField fills a StarField from a RandomSource in a fixed, repeatable way.
 * The first stars' positions follow from the source's first draws. Every star lies between radius
 * 35 and 145 and has one shared colour. The source is left exactly 1500 draws on, so a second
 * field taken from it differs.
 */
#include "render/StarField.h"
#include "sim/Random.h"
#include "sim/VectorOps.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane {
namespace {

TEST(StarField, FirstViewsStarsFromAFreshSource) {
    RandomSource random;
    StarField stars;
    generateStarField(stars, random);
    // First radius draw 0.23414248: radius 0.23414248 * 110 + 35.
    const float firstRadius = (3928259.0f / 16777216.0f) * 110.0f + 35.0f;
    EXPECT_NEAR(firstRadius, 60.75567f, 1e-5f);
    EXPECT_NEAR(length4(stars[0].position), firstRadius, 1e-4f);
    const Vec4 p = stars[0].position;
    EXPECT_NEAR(p.x, 46.553f, 5e-4f);
    EXPECT_NEAR(p.y, 19.52347f, 5e-6f);
    EXPECT_NEAR(p.z, -18.541f, 5e-4f);
    EXPECT_NEAR(p.w, 28.269f, 5e-4f);
    EXPECT_NEAR(length4(stars[1].position), 100.2921f, 1e-3f);

    // A draw of 0 gives radius 35 and a draw near 1 gives 145. The 1e-5 relative slack absorbs
    // float rounding in length4.
    for (const StarVertex& star : stars) {
        const float length = length4(star.position);
        EXPECT_GE(length, 35.0f * 0.99999f);
        EXPECT_LE(length, 145.0f * 1.00001f);
        EXPECT_EQ(star.color[0], 0.56f);
        EXPECT_EQ(star.color[1], 0.68f);
        EXPECT_EQ(star.color[2], 1.0f);
        EXPECT_EQ(star.color[3], 0.35f);
    }
    // Five draws a star.
    RandomSource expected;
    // At five draws a star, 1500 draws means 300 stars. Equality shows that generation takes no
    // more and no fewer draws.
    for (int i = 0; i < 1500; ++i) {
        expected.randUnit();
    }
    EXPECT_EQ(random, expected);
}

TEST(StarField, SecondFieldFromTheSameSourceDiffersBecauseTheSourceMovedOn) {
    RandomSource random;
    StarField first, second;
    generateStarField(first, random);
    generateStarField(second, random);
    EXPECT_NE(first[0].position, second[0].position);
}

} // namespace
} // namespace orvane
