// Where the frame driver reads the time: the monotonic clock in the program,
// a clock set by hand in tests and headless renders.
#pragma once

namespace orvane {

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds, as a double.
    virtual double now() = 0;
};

// CLOCK_MONOTONIC: never jumps with the wall clock.
class MonotonicClock final : public Clock {
  public:
    double now() override;
};

class ManualClock final : public Clock {
  public:
    explicit ManualClock(double start = 0.0) : time_(start) {}
    double now() override { return time_; }
    void set(double seconds) { time_ = seconds; }

  private:
    double time_;
};

} // namespace orvane
