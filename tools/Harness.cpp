// orvane-harness: drives the swarm and the frame driver without a display or
// a GPU, and prints their state exactly (floats in C99 hex), so that runs can
// be compared bit for bit and timed from outside.
//
//   orvane-harness state STEPS [FLAGS]   star field, reset, optional flags, STEPS steps
//   orvane-harness replay INTERVAL...    the adaptive-scale rule over frame intervals
//   orvane-harness frames READING...     the frame driver over clock readings
#include "pacing/FramePacing.h"
#include "render/Camera.h"
#include "render/StarField.h"
#include "sim/Random.h"
#include "sim/SwarmStep.h"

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
    std::fputs(
        "usage: orvane-harness state STEPS [FLAGS] | replay INTERVAL... | frames READING...\n",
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

// What the first saver view of a process holds of the simulation: the
// process's random source, the swarm, its step, and the camera's follow
// point.
struct FirstView {
    RandomSource random;
    Swarm swarm;
    SwarmStep step;
    Camera camera;
};

// The start of the first saver view of a process: its star field takes the
// first draws of the random source, then the swarm is reset and the camera
// starts following it.
std::unique_ptr<FirstView> makeFirstView() {
    auto view = std::make_unique<FirstView>();
    StarField stars;
    generateStarField(stars, view->random);
    view->swarm.resetSwarm(view->random);
    view->camera.startFollowing(view->swarm.agents.data());
    return view;
}

// Prints one field: numbers as "name value" lines (floats in C99 hex),
// agents one line each with their fields in order.
struct FieldPrinter {
    Vec4 followPoint;

    static void value(float f) { std::printf(" %a", static_cast<double>(f)); }
    static void value(std::int32_t i) { std::printf(" %" PRId32, i); }
    static void value(Vec4 v) {
        for (const float c : {v.x, v.y, v.z, v.w}) {
            value(c);
        }
    }

    void operator()(const char* name, std::uint64_t flags) const {
        std::printf("%s 0x%" PRIx64 "\n", name, flags);
    }
    void operator()(const char* name, double d) const { std::printf("%s %a\n", name, d); }
    void operator()(const char* name, bool b) const { std::printf("%s %d\n", name, b ? 1 : 0); }
    void operator()(const char* name, Vec4 v) const {
        std::printf("%s", name);
        value(v);
        std::printf("\n");
    }
    // The follow point comes just before the agents, where the output has
    // always had it.
    void operator()(const char*, const std::array<Agent, kAgentCount>& agents) const {
        std::printf("smoothedCentroid %a %a %a\n", static_cast<double>(followPoint.x),
                    static_cast<double>(followPoint.y), static_cast<double>(followPoint.z));
        for (int i = 0; i < kAgentCount; ++i) {
            std::printf("agent %d", i);
            forEachField(agents[i], [](const char*, const auto& field) { value(field); });
            std::printf("\n");
        }
    }
};

void printState(const FirstView& view) {
    std::printf("random 0x%08" PRIx32 "\n", view.random.state());
    forEachField(view.swarm, FieldPrinter{view.camera.smoothedCentroid});
}

int runState(int argc, char** argv) {
    std::uint64_t steps = 0;
    std::uint64_t flags = 0;
    if (argc < 1 || argc > 2 || !parseUnsigned(argv[0], 10, 1'000'000'000, steps) ||
        (argc == 2 && !parseUnsigned(argv[1], 16, 0xFF, flags))) {
        return usage();
    }
    auto view = makeFirstView();
    if (argc == 2) {
        view->swarm.movementFlags = flags;
    }
    for (std::uint64_t i = 0; i < steps; ++i) {
        view->step.stepSimulation(view->swarm, kStepSeconds, view->random);
    }
    printState(*view);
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
    auto view = makeFirstView();
    FramePacing pacing;
    pacing.start(readings[0]);
    for (std::size_t k = 1; k < readings.size(); ++k) {
        const std::uint64_t steps = pacing.stepsOwedAt(readings[k]);
        for (std::uint64_t i = 0; i < steps; ++i) {
            view->step.stepSimulation(view->swarm, kStepSeconds, view->random);
        }
        std::printf("frame %zu steps %" PRIu64 " accumulator %a scale %.17g\n", k, steps,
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
