// The frame driver's arithmetic: turns clock readings into whole simulation
// steps of 0.1 simulated seconds through an accumulator, and slows the
// simulation down when fewer frames a second arrive than the saver asks for
// (the adaptive scale).
//
// It is a plain value and calls nobody. Each tick the saver view hands it the
// clock's reading and gets back the number of steps owed; the view runs them
// and then draws. While frames come at least every 0.05 s the swarm gets
// 100 x scale steps a real second; real time beyond that in one frame is
// dropped, so no frame owes more than five steps (six in a rounding case).
#pragma once

#include "pacing/Constants.h"

#include <cstdint>
#include <span>

namespace orvane {

struct FramePacing {
    double previousTimestamp = 0.0;
    double simulationAccumulator = 0.0;
    double frameSampleSeconds = 0.0;
    std::uint64_t frameSampleCount = 0;
    double adaptiveSimulationScale = kFullScale;
    std::uint64_t warmupFrames = kWarmupFrames;

    friend bool operator==(const FramePacing&, const FramePacing&) = default;

    // The pacing part of the swarm's reset: nothing owed, the scale, the
    // sample window and the warm-up back to their start.
    void reset();

    // Measures the next frame from `now`, so a pause before a start is never
    // owed. What is owed and the warm-up stay as they were.
    void start(double now);

    // One animation tick at clock reading `now`: samples the interval since
    // the last reading, adds the time it counts to the accumulator, and
    // returns how many whole steps of kStepSeconds are owed, already taken
    // off the accumulator. What is left of it is the fraction of the next
    // step that has built up.
    std::uint64_t stepsOwedAt(double now);

    // The adaptive-scale rule for one frame interval in (0, 0.25] seconds:
    // warm-up count-down, then windows of at least one second whose frame
    // rate moves the scale halfway towards its target.
    void sampleFrameInterval(double interval);

    // Replays intervals through the rule from its initial state and returns
    // the scale reached; the live fields keep the replay's final state.
    double adaptiveSimulationScaleForFrameIntervals(std::span<const double> intervals);
};

} // namespace orvane
