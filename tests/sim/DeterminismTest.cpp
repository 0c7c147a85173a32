// One strong check that the whole simulation is the same, bit for bit, on
// every machine and build: a fixed run from the first view's start hashed
// against a constant. Any change of order or rounding anywhere shows here.
#include "render/StarField.h"
#include "sim/Random.h"
#include "sim/Swarm.h"

#include "tests/support/SwarmHash.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct FixedRun {
    const char* name;
    std::uint64_t flags;  // 0: leave the starting flags
    int steps;
    std::uint64_t hash;
    std::uint32_t random;
    friend void PrintTo(const FixedRun& run, std::ostream* os) { *os << run.name; }
};

class Determinism : public ::testing::TestWithParam<FixedRun> {};

TEST_P(Determinism, FixedRunHashesToItsConstant) {
    const FixedRun& run = GetParam();
    StarField stars;
    generateStarField(stars);
    Swarm swarm;
    swarm.resetSwarm();
    if (run.flags != 0) {
        swarm.movementFlags = run.flags;
    }
    for (int i = 0; i < run.steps; ++i) {
        swarm.stepSimulation(0.1f);
    }
    EXPECT_EQ(testing::hashSwarm(swarm), run.hash) << std::hex << testing::hashSwarm(swarm);
    EXPECT_EQ(randomState(), run.random) << std::hex << randomState();
}

INSTANTIATE_TEST_SUITE_P(Runs, Determinism,
                         ::testing::Values(FixedRun{"starting", 0, 3000, 0xcff632dc120c587dull, 0x1ee01c07u},
                                           FixedRun{"all", 0xFF, 2000, 0x4655ab0001390692ull, 0x78438240u}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane
