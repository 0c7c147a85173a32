// The frame driver: turns clock readings into whole simulation steps of 0.1
// simulated seconds through an accumulator, and slows the simulation down
// when fewer than 30 frames a second arrive (the adaptive scale).
//
// While frames come at least every 0.05 s the swarm gets 100 x scale steps a
// real second; real time beyond 0.05 s in one frame is dropped, so no frame
// runs more than five steps (six in a rounding case). The driver knows nothing
// of the renderer: it asks its target to step and to draw.
#pragma once

#include "pacing/Clock.h"
#include "pacing/Constants.h"

#include <cstdint>
#include <span>

namespace orvane {

// What the driver drives.
class FrameTarget {
  public:
    virtual ~FrameTarget() = default;
    virtual void stepSimulation(float dt) = 0;
    virtual void draw() = 0;
};

struct FramePacing {
    bool started = false;
    double previousTimestamp = 0.0;
    double simulationAccumulator = 0.0;
    double frameSampleSeconds = 0.0;
    std::uint64_t frameSampleCount = 0;
    double adaptiveSimulationScale = kFullScale;
    std::uint64_t warmupFrames = kWarmupFrames;

    friend bool operator==(const FramePacing&, const FramePacing&) = default;

    // The pacing part of the swarm's reset: not started, nothing owed, the
    // scale, the sample window and the warm-up back to their start.
    void reset();

    // Starts ticking with `now` as the previous clock reading, so the first
    // tick measures from here and a pause before the start is never owed.
    // What is owed and the warm-up stay as they were.
    void start(double now);
    void stop();

    // One animation tick. Does nothing unless started; otherwise reads the
    // clock, samples the interval, runs the whole steps owed and asks the
    // target to draw.
    void animateOneFrame(Clock& clock, FrameTarget& target);

    // The adaptive-scale rule for one frame interval in (0, 0.25] seconds:
    // warm-up count-down, then windows of at least one second whose frame
    // rate moves the scale halfway towards its target.
    void sampleFrameInterval(double interval);

    // Replays intervals through the rule from its initial state and returns
    // the scale reached; the live fields keep the replay's final state.
    double adaptiveSimulationScaleForFrameIntervals(std::span<const double> intervals);
};

// A fixed amount of simulation work for timing: 100 steps of 0.1, nothing else.
void benchmarkSimulationSteps(FrameTarget& target);

} // namespace orvane
