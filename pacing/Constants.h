// The frame driver's fixed numbers, each with its unit. Real time is in
// seconds of the clock, simulated time in the swarm's seconds (one step is
// 0.1 of them). Each keeps the exact type and value of the literal it names
// (a float stays a float, a double a double), so the arithmetic that uses it
// rounds exactly as before.
#pragma once

#include <cstdint>

namespace orvane {

// The frame rate the saver asks its host for, and against which the adaptive
// scale judges the frames that really arrive: the one place the program
// spells 30 frames a second.
inline constexpr double kFramesPerSecond = 30.0;
inline constexpr double kFrameIntervalSeconds = 1.0 / kFramesPerSecond;

// The fixed step. The swarm is handed 0.1 as a float; the accumulator gives
// up 0.1 as a double per step, and owes a step from 1e-10 below that, so a
// sum that rounds just short of a whole step still counts as one.
inline constexpr float kStepSeconds = 0.1f;
inline constexpr double kAccumulatorSecondsPerStep = 0.1;
inline constexpr double kStepThreshold = 0.09999999990000001; // 0.1 - 1e-10
// Simulated seconds owed for each counted real second, at full scale: 100
// steps a second.
inline constexpr double kSimulatedSecondsPerSecond = 10.0;

// Real time counted for one frame stops at 0.05 s, so a long stall costs at
// most five steps (six in a rounding case).
inline constexpr float kLongestCountedFrameSeconds = 0.05f;

// The adaptive scale samples frame intervals up to 0.25 s (longer ones are
// stalls, not a frame rate) in windows of at least 1 s, after passing over
// the first 30 sampled frames once per reset.
inline constexpr double kLongestSampledFrameSeconds = 0.25;
inline constexpr double kSampleWindowSeconds = 1.0;
inline constexpr std::uint64_t kWarmupFrames = 30;

// The scale runs from a quarter of the full simulation rate to all of it,
// and starts at full rate. Each closed window aims below the current scale
// when frames came late, or 0.05 above it otherwise, and moves half-way there.
inline constexpr double kLowestScale = 0.25;
inline constexpr double kFullScale = 1.0;
inline constexpr double kScaleRisePerWindow = 0.05;
inline constexpr double kScaleShareTakenPerWindow = 0.5;

// The fixed amount of simulation work a benchmark times.
inline constexpr int kBenchmarkSteps = 100;

} // namespace orvane
