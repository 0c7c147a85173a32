// The step benchmark: 100 calls of stepSimulation(0.1f) from a fixed state,
// the saver's own step beside the plain one it replaced, on the same swarm.
// The states: the first view's swarm right after its reset, and the same
// swarm crowded into flocks after 1,000 and 2,000 steps, each with the
// starting flags and with every rule on (held on through the run up to it).
#include "bench/PlainStep.h"
#include "render/StarField.h"
#include "sim/Swarm.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <utility>

namespace {

using namespace orvane;

void copyState(Swarm& to, const Swarm& from) {
    std::memcpy(static_cast<void*>(to.agents), from.agents, sizeof(Agent) * kAgentCount);
    to.movementFlags = from.movementFlags;
    to.leaderTime = from.leaderTime;
    to.leaderPhases = from.leaderPhases;
    to.leaderRates = from.leaderRates;
    to.randomizeAccumulator = from.randomizeAccumulator;
    to.disturbanceCountdown = from.disturbanceCountdown;
    to.disturbanceActive = from.disturbanceActive;
    to.disturbanceAge = from.disturbanceAge;
    to.disturbanceDirection = from.disturbanceDirection;
    to.disturbanceCenter = from.disturbanceCenter;
}

// The state after `steps` steps from the first view's reset with `flags`.
const Swarm& startState(std::uint64_t flags, int steps) {
    static std::map<std::pair<std::uint64_t, int>, Swarm> states;
    const auto key = std::make_pair(flags, steps);
    if (auto found = states.find(key); found != states.end()) {
        return found->second;
    }
    static Swarm reset;
    static const bool made = [] {
        StarField stars;
        generateStarField(stars);
        reset.resetSwarm();
        return true;
    }();
    (void)made;
    Swarm& state = states[key];
    copyState(state, reset);
    state.movementFlags = flags;
    for (int i = 0; i < steps; ++i) {
        state.stepSimulation(0.1f);
        state.movementFlags = flags;
    }
    return state;
}

template <void (*Step)(Swarm&, float)>
void BM_HundredSteps(benchmark::State& state) {
    const Swarm& start = startState(static_cast<std::uint64_t>(state.range(0)),
                                    static_cast<int>(state.range(1)));
    Swarm swarm;
    for (auto _ : state) {
        state.PauseTiming();
        copyState(swarm, start);
        state.ResumeTiming();
        for (int i = 0; i < 100; ++i) {
            Step(swarm, 0.1f);
        }
        benchmark::DoNotOptimize(swarm.agents[0].position);
    }
}

void savers(Swarm& s, float dt) { s.stepSimulation(dt); }

void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"flags", "after"})->Unit(benchmark::kMillisecond);
    for (const int after : {0, 1000, 2000}) {
        for (const int flags : {0x5B, 0xFF}) {
            b->Args({flags, after});
        }
    }
}

BENCHMARK(BM_HundredSteps<plainStepSimulation>)->Name("Plain/HundredSteps")->Apply(cases);
BENCHMARK(BM_HundredSteps<savers>)->Name("Saver/HundredSteps")->Apply(cases);

} // namespace

BENCHMARK_MAIN();
