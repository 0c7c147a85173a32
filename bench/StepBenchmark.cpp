// The 100-step benchmark: 100 calls of stepSimulation(0.1f) right after a
// reset, with the starting flags and with every rule on; the saver's own step
// beside the plain one it replaced, on the same swarm.
#include "bench/PlainStep.h"
#include "render/StarField.h"
#include "sim/Swarm.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace orvane;

// The first view's swarm right after its reset, kept to start every run from.
struct ResetSwarm {
    ResetSwarm() {
        StarField stars;
        generateStarField(stars);
        swarm.resetSwarm();
    }
    Swarm swarm;
};

const Swarm& resetSwarm() {
    static ResetSwarm reset;
    return reset.swarm;
}

void restore(Swarm& s, std::uint64_t flags) {
    const Swarm& r = resetSwarm();
    std::memcpy(static_cast<void*>(s.agents), r.agents, sizeof(Agent) * kAgentCount);
    s.movementFlags = flags;
    s.leaderTime = r.leaderTime;
    s.leaderPhases = r.leaderPhases;
    s.leaderRates = r.leaderRates;
    s.randomizeAccumulator = r.randomizeAccumulator;
    s.disturbanceCountdown = r.disturbanceCountdown;
    s.disturbanceActive = r.disturbanceActive;
    s.disturbanceAge = r.disturbanceAge;
}

template <void (*Step)(Swarm&, float)>
void BM_HundredSteps(benchmark::State& state) {
    Swarm swarm;
    const auto flags = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        restore(swarm, flags);
        state.ResumeTiming();
        for (int i = 0; i < 100; ++i) {
            Step(swarm, 0.1f);
        }
        benchmark::DoNotOptimize(swarm.agents[0].position);
    }
}

void savers(Swarm& s, float dt) { s.stepSimulation(dt); }

BENCHMARK(BM_HundredSteps<plainStepSimulation>)
    ->Name("Plain/HundredSteps")->ArgName("flags")->Arg(0x5B)->Arg(0xFF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredSteps<savers>)
    ->Name("Saver/HundredSteps")->ArgName("flags")->Arg(0x5B)->Arg(0xFF)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
