#include "render/Color.h"

#include "SceneFixtures.h"
#include "tests/support/ExactArithmetic.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace orvane {
namespace {

using test::expectNear;
using test::expectSameBits;

struct ColourCase {
    float hue;
    Vec4 rgba;
};

// The arc the swarm is coloured with (saturation 0.9, lightness 0.58), given
// to five decimals; compared within 1e-6, the rounding of the sector
// arithmetic. Alpha is exactly 1.
TEST(HslColor, SwarmArcHasItsFigures) {
    const ColourCase cases[] = {
        {0.78f, {0.71608f, 0.202f, 0.958f, 1.0f}}, {0.585f, {0.202f, 0.57244f, 0.958f, 1.0f}},
        {0.39f, {0.202f, 0.958f, 0.45904f, 1.0f}}, {0.195f, {0.82948f, 0.958f, 0.202f, 1.0f}},
        {0.0f, {0.958f, 0.202f, 0.202f, 1.0f}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.hue);
        const Vec4 colour = hslColor(c.hue, 0.9f, 0.58f);
        expectNear(colour, c.rgba, 1e-6f);
        EXPECT_EQ(colour.w, 1.0f);
    }
}

// The middle of each sixth of the wheel at full saturation: one channel full,
// one empty and one at half, in the order of the six sectors.
TEST(HslColor, EachSectorMixesItsOwnChannels) {
    const ColourCase cases[] = {
        {0.5f / 6.0f, {1.0f, 0.5f, 0.0f, 1.0f}}, {1.5f / 6.0f, {0.5f, 1.0f, 0.0f, 1.0f}},
        {2.5f / 6.0f, {0.0f, 1.0f, 0.5f, 1.0f}}, {3.5f / 6.0f, {0.0f, 0.5f, 1.0f, 1.0f}},
        {4.5f / 6.0f, {0.5f, 0.0f, 1.0f, 1.0f}}, {5.5f / 6.0f, {1.0f, 0.0f, 0.5f, 1.0f}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.hue);
        expectNear(hslColor(c.hue, 1.0f, 0.5f), c.rgba, 1e-6f);
    }
}

TEST(HslColor, ExactColours) {
    ORVANE_SKIP_WITHOUT_EXACT_ARITHMETIC();
    expectSameBits(hslColor(0.0f, 1.0f, 0.5f), {1.0f, 0.0f, 0.0f, 1.0f});
    // H comes to exactly 2, which falls in the third row: pure green.
    expectSameBits(hslColor(1.0f / 3.0f, 1.0f, 0.5f), {0.0f, 1.0f, 0.0f, 1.0f});

    for (const float hue : {0.0f, 0.3f, 0.78f, 1.0f}) {
        for (const float lightness : {0.0f, 0.25f, 0.58f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "grey h " << hue << " l " << lightness);
            expectSameBits(hslColor(hue, 0.0f, lightness), {lightness, lightness, lightness, 1.0f});
        }
    }

    expectSameBits(hslColor(1.0f, 0.9f, 0.58f), hslColor(0.0f, 0.9f, 0.58f));
    expectSameBits(hslColor(1.0f, 1.0f, 0.5f), hslColor(0.0f, 1.0f, 0.5f));
}

} // namespace
} // namespace orvane
