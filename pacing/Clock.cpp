/*
 * Reads CLOCK_MONOTONIC and folds its whole seconds and nanoseconds into one double of seconds.
 */
#include "pacing/Clock.h"

#include <ctime>

namespace orvane {

double MonotonicClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

} // namespace orvane
