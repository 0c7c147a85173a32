// One strong check that the whole simulation is the same, bit for bit, on
// every machine and build: a fixed run from the first view's start, every
// field of the swarm hashed against a constant. Any change of order or
// rounding anywhere shows here. (orvane-harness prints the same two runs in
// full: `state 3000` and `state 2000 0xff`.)
#include "sim/SwarmStep.h"

#include "tests/support/ExactArithmetic.h"
#include "tests/support/SwarmFixtures.h"
#include "tests/support/SwarmHash.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace orvane {
namespace {

std::uint64_t hashOfBytes(std::initializer_list<std::uint8_t> bytes) {
    testing::Fnv1a h;
    for (const std::uint8_t b : bytes) {
        h.addByte(b);
    }
    return h.value();
}

// Each value goes into the hash low byte first, as a little-endian machine
// keeps it in memory, so that the constants below hold on big-endian
// machines as well.
TEST(SwarmHash, TakesEachValueLowByteFirst) {
    const auto of = [](auto value) {
        testing::Fnv1a h;
        h.add(value);
        return h.value();
    };
    EXPECT_EQ(of(std::int32_t{-2}), hashOfBytes({0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(of(1.0f), hashOfBytes({0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(of(std::uint64_t{0x0102030405060708}),
              hashOfBytes({0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(of(Vec4{-0.0f, 0.0f, 0.0f, 2.0f}),
              hashOfBytes({0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}));
}

struct FixedRun {
    const char* name;
    std::uint64_t flags; // 0: leave the starting flags
    int steps;
    std::uint64_t hash;
    std::uint32_t random;
    friend void PrintTo(const FixedRun& run, std::ostream* os) { *os << run.name; }
};

class Determinism : public ::testing::TestWithParam<FixedRun> {};

TEST_P(Determinism, FixedRunHashesToItsConstant) {
    ORVANE_SKIP_WITHOUT_EXACT_ARITHMETIC();
    const FixedRun& run = GetParam();
    testing::FirstView view;
    if (run.flags != 0) {
        view.swarm.movementFlags = run.flags;
    }
    SwarmStep step;
    for (int i = 0; i < run.steps; ++i) {
        step.stepSimulation(view.swarm, 0.1f, view.random);
    }
    EXPECT_EQ(testing::hashSwarm(view.swarm), run.hash)
        << std::hex << testing::hashSwarm(view.swarm);
    EXPECT_EQ(view.random.state(), run.random) << std::hex << view.random.state();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Determinism,
    ::testing::Values(FixedRun{"starting", 0, 3000, 0x16d9533b4db2b973ull, 0x1ee01c07u},
                      FixedRun{"all", 0xFF, 2000, 0x589991526046e0cfull, 0x78438240u}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane
