// The step benchmark: 100 calls of stepSimulation(0.1f) from a fixed state,
// the saver's own step beside the plain one it replaced, on the same swarm.
// The states: the first view's swarm right after its reset, and the same
// swarm crowded into flocks after 1,000 and 2,000 steps, each with the
// starting flags and with every rule on (held on through the run up to it).
#include "render/StarField.h"
#include "sim/SwarmStep.h"
#include "sim/reference/PlainStep.h"

#include <benchmark/benchmark.h>

#include <map>
#include <utility>

namespace {

using namespace orvane;

struct Start {
    Swarm swarm;
    RandomSource random;
};

// The state after `steps` steps from the first view's reset with `flags`.
const Start& startState(std::uint64_t flags, int steps) {
    static std::map<std::pair<std::uint64_t, int>, Start> states;
    const auto key = std::make_pair(flags, steps);
    if (auto found = states.find(key); found != states.end()) {
        return found->second;
    }
    Start start;
    StarField stars;
    generateStarField(stars, start.random);
    start.swarm.resetSwarm(start.random);
    start.swarm.movementFlags = flags;
    SwarmStep step;
    for (int i = 0; i < steps; ++i) {
        step.stepSimulation(start.swarm, 0.1f, start.random);
        start.swarm.movementFlags = flags;
    }
    return states[key] = start;
}

template <typename Step> void BM_HundredSteps(benchmark::State& state) {
    const Start& start =
        startState(static_cast<std::uint64_t>(state.range(0)), static_cast<int>(state.range(1)));
    Step step;
    Start run;
    for (auto _ : state) {
        state.PauseTiming();
        run = start;
        state.ResumeTiming();
        for (int i = 0; i < 100; ++i) {
            step.stepSimulation(run.swarm, 0.1f, run.random);
        }
        benchmark::DoNotOptimize(run.swarm.agents[0].position);
    }
}

void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"flags", "after"})->Unit(benchmark::kMillisecond);
    for (const int after : {0, 1000, 2000}) {
        for (const auto flags : {kStartingMovementFlags, kAllMovementRules}) {
            b->Args({static_cast<std::int64_t>(flags), after});
        }
    }
}

BENCHMARK(BM_HundredSteps<PlainStep>)->Name("Plain/HundredSteps")->Apply(cases);
BENCHMARK(BM_HundredSteps<SwarmStep>)->Name("Saver/HundredSteps")->Apply(cases);

} // namespace

BENCHMARK_MAIN();
