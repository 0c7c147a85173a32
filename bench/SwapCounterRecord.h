// The shared record between the preloaded swap counter and saver_figures.
#pragma once

#include <cstdint>

namespace orvane::bench {

struct SwapCounterRecord {
    std::uint64_t swaps;       // eglSwapBuffers calls so far
    std::uint64_t firstSwapNs; // CLOCK_MONOTONIC of the first, 0 before it
};

} // namespace orvane::bench
