// A long headless run on the real device: small frames, the clock advancing
// exactly 1/30 s a frame. After every thousand frames every agent is finite
// and within its speed bounds, the pacing fields lie within theirs, every
// frame was presented, and the process's resident memory has stayed flat
// since the warm-up.
//
// ORVANE_SOAK_FRAMES sets the length: CI runs 3,000 frames; the `soak` label
// runs 50,000 (see the README).
#include "tests/support/SaverTestSupport.h"

#include "sim/VectorOps.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace orvane::testing {
namespace {

constexpr long kDefaultFrames = 3000;
constexpr long kCheckEvery = 1000;
constexpr long kSampleMemoryEvery = 50;
constexpr long kWarmupFramesForMemory = 1000;
// About 1 MiB, plus room for one of the 1 MiB blocks in which llvmpipe grows
// its binning pool when a frame needs more than any before (seen once, near
// frame 8,500): a high-water mark, not a leak.
constexpr long long kMemoryGrowthAllowed = 3 << 19;

// AddressSanitizer holds freed blocks in a quarantine of up to 256 MiB before
// reusing them, so under it the driver's per-frame allocations make resident
// memory climb until the quarantine is full: no measure of a leak there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentMemoryIsMeaningful = false;
#else
constexpr bool kResidentMemoryIsMeaningful = true;
#endif
#else
constexpr bool kResidentMemoryIsMeaningful = true;
#endif

long framesToRun() {
    const char* text = std::getenv("ORVANE_SOAK_FRAMES");
    return text != nullptr ? std::strtol(text, nullptr, 10) : kDefaultFrames;
}

long long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

bool finite(Vec4 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

TEST(SoakTest, ThousandsOfFramesStayInBoundsWithFlatMemory) {
    // llvmpipe's rasterizer threads each keep an allocator arena that holds
    // megabytes of freed memory for thousands of frames at a time, so resident
    // memory wanders by two or three megabytes with them. Drawing on this
    // thread alone (the other tests keep the threads) leaves it flat, leak
    // or no leak aside. Read when the device is made; a value set by the
    // caller stands.
    ::setenv("LP_NUM_THREADS", "0", 0);
    ManualClock clock(0.0);
    auto view = makeHeadlessView(clock, {0, 0, 64, 36});
    ORVANE_SKIP_WITHOUT_DEVICE(view);
    ASSERT_FALSE(view->errorMessage()) << *view->errorMessage();

    // Speeds are clamped to [1.5, 4]; measured again from the stored
    // velocity they may round a few units in the last place past either end.
    const float low = 1.5f * (1.0f - 4e-7f);
    const float high = 4.0f * (1.0f + 4e-7f);
    const long frames = framesToRun();
    // Each thousand frames are judged by the least of their samples, which
    // a leak lifts and a passing peak does not.
    long long memoryAfterWarmup = 0;
    long long windowLeast = LLONG_MAX;
    long long mostGrowth = 0;

    present(*view, view->startAnimation());
    for (long k = 1; k <= frames; ++k) {
        clock.set(static_cast<double>(k) / 30.0);
        present(*view, view->animateOneFrame());
        if (k % kSampleMemoryEvery == 0 && k > kWarmupFramesForMemory / 2) {
            windowLeast = std::min(windowLeast, residentBytes());
        }
        if (k % kCheckEvery != 0 && k != frames) {
            continue;
        }
        SCOPED_TRACE("frame " + std::to_string(k));
        for (int i = 0; i < kAgentCount; ++i) {
            const Agent& a = parts(*view).swarm().agents[i];
            const float speed = length4(a.velocity);
            ASSERT_TRUE(finite(a.position) && finite(a.velocity)) << "agent " << i;
            ASSERT_TRUE(speed >= low && speed <= high) << "agent " << i << " speed " << speed;
        }
        const FramePacing& p = parts(*view).pacing();
        EXPECT_GE(p.adaptiveSimulationScale, 0.25);
        EXPECT_LE(p.adaptiveSimulationScale, 1.0);
        EXPECT_GE(p.simulationAccumulator, -1e-10);
        EXPECT_LT(p.simulationAccumulator, 0.1);
        EXPECT_EQ(p.warmupFrames, 0u);
        EXPECT_LT(p.frameSampleSeconds, 1.0);
        EXPECT_EQ(view->metalView()->presentedFrameCount(), static_cast<std::uint64_t>(k) + 1)
            << "a frame went undrawn";

        if (k == kWarmupFramesForMemory) {
            memoryAfterWarmup = windowLeast;
        } else if (k > kWarmupFramesForMemory && windowLeast != LLONG_MAX &&
                   kResidentMemoryIsMeaningful) {
            mostGrowth = std::max(mostGrowth, windowLeast - memoryAfterWarmup);
            EXPECT_LE(windowLeast - memoryAfterWarmup, kMemoryGrowthAllowed)
                << "resident memory grew from " << memoryAfterWarmup << " to " << windowLeast
                << " bytes";
        }
        windowLeast = LLONG_MAX;
        if (HasFailure()) {
            return;
        }
    }
    std::printf("%ld frames; resident memory %lld KiB after warm-up, at most %lld KiB more since\n",
                frames, memoryAfterWarmup >> 10, mostGrowth >> 10);
}

} // namespace
} // namespace orvane::testing
