/*
 * Turns clock readings into whole fixed steps and adapts a simulation scale to the frame rate.
 * stepsOwedAt measures each tick against previousTimestamp and passes sampled intervals to
 * sampleFrameInterval, which may change adaptiveSimulationScale. It then adds the capped, scaled
 * time to the accumulator and drains it in whole steps. reset leaves previousTimestamp alone, so
 * start must set it before the first tick.
 */
#include "pacing/FramePacing.h"

#include <algorithm>
#include <cmath>

namespace orvane {

void FramePacing::reset() {
    simulationAccumulator = 0.0;
    frameSampleSeconds = 0.0;
    frameSampleCount = 0;
    adaptiveSimulationScale = kFullScale;
    warmupFrames = kWarmupFrames;
}

void FramePacing::start(double now) {
    previousTimestamp = now;
}

std::uint64_t FramePacing::stepsOwedAt(double now) {
    const double difference = now - previousTimestamp;
    // A clock that went backwards, or a difference that is not a number, counts as no time.
    const double frameDelta = difference > 0.0 ? difference : 0.0;
    // The cap per frame: a 2 s stall counts as 0.05 s, which is 0.05 x 10 = 0.5 simulated seconds,
    // so five steps at full scale.
    const float stepDelta = std::min(static_cast<float>(frameDelta), kLongestCountedFrameSeconds);
    previousTimestamp = now;

    if (frameDelta > 0.0 && frameDelta <= kLongestSampledFrameSeconds) {
        sampleFrameInterval(frameDelta);
    }

    simulationAccumulator =
        (static_cast<double>(stepDelta) * kSimulatedSecondsPerSecond) * adaptiveSimulationScale +
        simulationAccumulator;
    std::uint64_t steps = 0;
    // At 30 frames a second and full scale, each frame adds about 0.333, which gives three steps
    // and leaves about 0.033 towards the next.
    while (simulationAccumulator >= kStepThreshold) {
        ++steps;
        simulationAccumulator = simulationAccumulator - kAccumulatorSecondsPerStep;
    }
    return steps;
}

void FramePacing::sampleFrameInterval(double interval) {
    if (warmupFrames != 0) {
        --warmupFrames;
        return;
    }
    frameSampleSeconds = frameSampleSeconds + interval;
    frameSampleCount = frameSampleCount + 1;
    if (frameSampleSeconds < kSampleWindowSeconds) {
        return;
    }
    const double rate = static_cast<double>(frameSampleCount) / frameSampleSeconds;
    double target;
    if (rate < kFramesPerSecond) {
        // Example: 20 frames in 1.0 s at scale 1 give a target of sqrt(20/30), about 0.816, and
        // the halfway move then sets the scale to about 0.908.
        target = adaptiveSimulationScale * std::sqrt(rate / kFramesPerSecond);
        if (target < kLowestScale) {
            target = kLowestScale;
        }
    } else {
        // A rate that is not a number lands here too.
        target = adaptiveSimulationScale + kScaleRisePerWindow;
        if (target > kFullScale) {
            target = kFullScale;
        }
    }
    adaptiveSimulationScale =
        (target - adaptiveSimulationScale) * kScaleShareTakenPerWindow + adaptiveSimulationScale;
    frameSampleSeconds = 0.0;
    frameSampleCount = 0;
}

double FramePacing::adaptiveSimulationScaleForFrameIntervals(std::span<const double> intervals) {
    // Only the adaptive fields start over here; the accumulator and previousTimestamp keep their
    // values.
    adaptiveSimulationScale = kFullScale;
    frameSampleSeconds = 0.0;
    frameSampleCount = 0;
    warmupFrames = kWarmupFrames;
    for (const double interval : intervals) {
        // Not-a-number passes both tests and is sampled.
        if (interval <= 0.0 || interval > kLongestSampledFrameSeconds) {
            continue;
        }
        sampleFrameInterval(interval);
    }
    return adaptiveSimulationScale;
}

} // namespace orvane
