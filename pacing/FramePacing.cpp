#include "pacing/FramePacing.h"

#include <algorithm>
#include <cmath>

namespace orvane {

void FramePacing::reset() {
    started = false;
    simulationAccumulator = 0.0;
    frameSampleSeconds = 0.0;
    frameSampleCount = 0;
    adaptiveSimulationScale = 1.0;
    warmupFrames = kWarmupFrames;
}

void FramePacing::start(double now) {
    started = true;
    previousTimestamp = now;
}

void FramePacing::stop() {
    started = false;
}

void FramePacing::animateOneFrame(Clock& clock, FrameTarget& target) {
    if (!started) {
        return;
    }
    const double now = clock.now();
    const double difference = now - previousTimestamp;
    // A clock that went backwards, or a difference that is not a number, counts as no time.
    const double frameDelta = difference > 0.0 ? difference : 0.0;
    const float stepDelta = std::min(static_cast<float>(frameDelta), 0.05f);
    previousTimestamp = now;

    if (frameDelta > 0.0 && frameDelta <= 0.25) {
        sampleFrameInterval(frameDelta);
    }

    simulationAccumulator =
        (static_cast<double>(stepDelta) * 10.0) * adaptiveSimulationScale + simulationAccumulator;
    while (simulationAccumulator >= kStepThreshold) {
        target.stepSimulation(kStepSeconds);
        simulationAccumulator = simulationAccumulator - 0.1;
    }
    target.draw();
}

void FramePacing::sampleFrameInterval(double interval) {
    if (warmupFrames != 0) {
        --warmupFrames;
        return;
    }
    frameSampleSeconds = frameSampleSeconds + interval;
    frameSampleCount = frameSampleCount + 1;
    if (frameSampleSeconds < 1.0) {
        return;
    }
    const double rate = static_cast<double>(frameSampleCount) / frameSampleSeconds;
    double target;
    if (rate < 30.0) {
        target = adaptiveSimulationScale * std::sqrt(rate / 30.0);
        if (target < 0.25) {
            target = 0.25;
        }
    } else {
        // A rate that is not a number lands here too.
        target = adaptiveSimulationScale + 0.05;
        if (target > 1.0) {
            target = 1.0;
        }
    }
    adaptiveSimulationScale = (target - adaptiveSimulationScale) * 0.5 + adaptiveSimulationScale;
    frameSampleSeconds = 0.0;
    frameSampleCount = 0;
}

double FramePacing::adaptiveSimulationScaleForFrameIntervals(std::span<const double> intervals) {
    adaptiveSimulationScale = 1.0;
    frameSampleSeconds = 0.0;
    frameSampleCount = 0;
    warmupFrames = kWarmupFrames;
    for (const double interval : intervals) {
        // Not-a-number passes both tests and is sampled.
        if (interval <= 0.0 || interval > 0.25) {
            continue;
        }
        sampleFrameInterval(interval);
    }
    return adaptiveSimulationScale;
}

void benchmarkSimulationSteps(FrameTarget& target) {
    for (int i = 0; i < kBenchmarkSteps; ++i) {
        target.stepSimulation(kStepSeconds);
    }
}

} // namespace orvane
