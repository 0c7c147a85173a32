// orvane-harness: drives the swarm and the frame driver without a display or
// a GPU, and prints their state exactly (floats in C99 hex), so that runs can
// be compared bit for bit and timed from outside.
//
//   orvane-harness state STEPS [FLAGS]   star field, reset, optional flags, STEPS steps
//   orvane-harness replay INTERVAL...    the adaptive-scale rule over frame intervals
//   orvane-harness frames READING...     the frame driver over clock readings
#include "pacing/FramePacing.h"
#include "render/StarField.h"
#include "sim/Random.h"
#include "sim/Swarm.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orvane;

int usage() {
    std::fputs("usage: orvane-harness state STEPS [FLAGS] | replay INTERVAL... | frames READING...\n",
               stderr);
    return 2;
}

bool parseUnsigned(const char* text, int base, std::uint64_t max, std::uint64_t& out) {
    if (*text == '\0' || *text == '-' || *text == '+') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, base);
    if (errno != 0 || *end != '\0' || value > max) {
        return false;
    }
    out = value;
    return true;
}

bool parseDouble(const char* text, double& out) {
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && errno != ERANGE;
}

// The start of the first saver view of a process: its star field takes the
// first draws of the random source, then the swarm is reset.
std::unique_ptr<Swarm> makeFirstSwarm() {
    static StarField stars;
    generateStarField(stars);
    auto swarm = std::make_unique<Swarm>();
    swarm->resetSwarm();
    return swarm;
}

void printVec(const char* name, Vec4 v) {
    std::printf("%s %a %a %a %a\n", name, static_cast<double>(v.x), static_cast<double>(v.y),
                static_cast<double>(v.z), static_cast<double>(v.w));
}

void printState(const Swarm& swarm) {
    std::printf("random 0x%08" PRIx32 "\n", randomState());
    std::printf("movementFlags 0x%" PRIx64 "\n", swarm.movementFlags);
    std::printf("leaderTime %a\n", swarm.leaderTime);
    std::printf("randomizeAccumulator %a\n", swarm.randomizeAccumulator);
    std::printf("disturbanceCountdown %a\n", swarm.disturbanceCountdown);
    std::printf("disturbanceActive %d\n", swarm.disturbanceActive ? 1 : 0);
    std::printf("disturbanceAge %a\n", swarm.disturbanceAge);
    printVec("disturbanceDirection", swarm.disturbanceDirection);
    printVec("disturbanceCenter", swarm.disturbanceCenter);
    printVec("leaderPhases", swarm.leaderPhases);
    printVec("leaderRates", swarm.leaderRates);
    std::printf("smoothedCentroid %a %a %a\n", static_cast<double>(swarm.smoothedCentroid.x),
                static_cast<double>(swarm.smoothedCentroid.y),
                static_cast<double>(swarm.smoothedCentroid.z));
    for (int i = 0; i < kAgentCount; ++i) {
        const Agent& a = swarm.agents[i];
        std::printf("agent %d", i);
        for (const Vec4& v : {a.position, a.previousPosition, a.velocity, a.previousVelocity}) {
            std::printf(" %a %a %a %a", static_cast<double>(v.x), static_cast<double>(v.y),
                        static_cast<double>(v.z), static_cast<double>(v.w));
        }
        std::printf(" %a %a %" PRId32 "\n", static_cast<double>(a.turnRadiusScale),
                    static_cast<double>(a.accelerationScale), a.partnerIndex);
    }
}

int runState(int argc, char** argv) {
    std::uint64_t steps = 0;
    std::uint64_t flags = 0;
    if (argc < 1 || argc > 2 || !parseUnsigned(argv[0], 10, 1'000'000'000, steps) ||
        (argc == 2 && !parseUnsigned(argv[1], 16, 0xFF, flags))) {
        return usage();
    }
    auto swarm = makeFirstSwarm();
    if (argc == 2) {
        swarm->movementFlags = flags;
    }
    for (std::uint64_t i = 0; i < steps; ++i) {
        swarm->stepSimulation(kStepSeconds);
    }
    printState(*swarm);
    return 0;
}

int runReplay(int argc, char** argv) {
    std::vector<double> intervals;
    for (int i = 0; i < argc; ++i) {
        double value = 0.0;
        if (!parseDouble(argv[i], value)) {
            return usage();
        }
        intervals.push_back(value);
    }
    FramePacing pacing;
    const double scale = pacing.adaptiveSimulationScaleForFrameIntervals(intervals);
    std::printf("scale %.17g %a\n", scale, scale);
    std::printf("warmupFrames %" PRIu64 "\n", pacing.warmupFrames);
    std::printf("frameSampleCount %" PRIu64 "\n", pacing.frameSampleCount);
    std::printf("frameSampleSeconds %.17g\n", pacing.frameSampleSeconds);
    return 0;
}

class CountingTarget final : public FrameTarget {
public:
    explicit CountingTarget(Swarm& swarm) : swarm_(swarm) {}
    void stepSimulation(float dt) override {
        swarm_.stepSimulation(dt);
        ++steps;
    }
    void draw() override {}
    int steps = 0;

private:
    Swarm& swarm_;
};

int runFrames(int argc, char** argv) {
    std::vector<double> readings;
    for (int i = 0; i < argc; ++i) {
        double value = 0.0;
        if (!parseDouble(argv[i], value)) {
            return usage();
        }
        readings.push_back(value);
    }
    if (readings.empty()) {
        return usage();
    }
    auto swarm = makeFirstSwarm();
    FramePacing pacing;
    ManualClock clock(readings[0]);
    pacing.start(clock.now());
    CountingTarget target(*swarm);
    for (std::size_t k = 1; k < readings.size(); ++k) {
        clock.set(readings[k]);
        target.steps = 0;
        pacing.animateOneFrame(clock, target);
        std::printf("frame %zu steps %d accumulator %a scale %.17g\n", k, target.steps,
                    pacing.simulationAccumulator, pacing.adaptiveSimulationScale);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    if (command == "state") {
        return runState(argc - 2, argv + 2);
    }
    if (command == "replay") {
        return runReplay(argc - 2, argv + 2);
    }
    if (command == "frames") {
        return runFrames(argc - 2, argv + 2);
    }
    return usage();
}
