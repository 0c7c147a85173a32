// The frame rate that -fps shows: counted over windows of at least a second
// and painted as XScreenSaver's savers show it (yellow on black, in a small
// box in the bottom-left corner). Each platform's overlay owns one and only
// the place of the box differs.
#pragma once

#include <chrono>

typedef struct _cairo_surface cairo_surface_t;

namespace orvane {

// The box: its size, and its distance from the window's left and bottom edges.
inline constexpr int kFrameRateWidth = 132;
inline constexpr int kFrameRateHeight = 26;
inline constexpr int kFrameRateMargin = 10;

class FrameRate {
  public:
    FrameRate() : windowStart_(std::chrono::steady_clock::now()) {}

    // Counts one shown frame; true when a second or more has passed since the
    // figure was last worked out, and it has just changed.
    bool frameShown();

    // Paints the box, kFrameRateWidth x kFrameRateHeight, into `surface`.
    void paint(cairo_surface_t* surface) const;

  private:
    std::chrono::steady_clock::time_point windowStart_;
    long framesInWindow_ = 0;
    double framesPerSecond_ = 0.0;
    bool measured_ = false;
};

} // namespace orvane
