// The 100-step benchmark: 100 calls of stepSimulation(0.1f) after a reset,
// with the starting flags and with every rule on.
#include "pacing/FramePacing.h"
#include "render/StarField.h"
#include "sim/Swarm.h"

#include <benchmark/benchmark.h>

namespace {

using namespace orvane;

class SwarmTarget final : public FrameTarget {
public:
    explicit SwarmTarget(Swarm& swarm) : swarm_(swarm) {}
    void stepSimulation(float dt) override { swarm_.stepSimulation(dt); }
    void draw() override {}

private:
    Swarm& swarm_;
};

void BM_HundredSteps(benchmark::State& state) {
    StarField stars;
    generateStarField(stars);
    Swarm swarm;
    swarm.resetSwarm();
    if (state.range(0) != 0) {
        swarm.movementFlags = static_cast<std::uint64_t>(state.range(0));
    }
    SwarmTarget target(swarm);
    for (auto _ : state) {
        benchmarkSimulationSteps(target);
        benchmark::DoNotOptimize(swarm.agents[0].position);
    }
    state.counters["steps/s"] = benchmark::Counter(100.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HundredSteps)->ArgName("flags")->Arg(0x5B)->Arg(0xFF)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
