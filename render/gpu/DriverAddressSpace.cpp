#include "render/gpu/DriverAddressSpace.h"

#include <algorithm>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace orvane::gpu::detail {

namespace {

constexpr unsigned long long kMiB = 1024ull * 1024ull;

// Measured with llvmpipe on Mesa 22.3 (x86-64, glibc 2.36): the lowest limit
// under which making a device and drawing two frames never crashed in five
// tries was 637 MiB with one rendering thread, 925 MiB with three and
// 1,647 MiB with eight, 144 MiB more for each thread (its stack and its
// malloc arena). The floor keeps a few MiB above each of those.
constexpr unsigned long long kBaseMiB = 500;
constexpr unsigned long long kPerThreadMiB = 145;
// llvmpipe starts at most this many rendering threads.
constexpr unsigned long long kMostThreads = 32;

// How many rendering threads llvmpipe will start: LP_NUM_THREADS when set,
// otherwise one per processor.
unsigned long long renderingThreads() {
    if (const char* set = std::getenv("LP_NUM_THREADS"); set != nullptr && *set != '\0') {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(set, &end, 10);
        if (end != set && *end == '\0') {
            return std::min(n, kMostThreads);
        }
    }
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    return std::clamp<unsigned long long>(
        processors > 0 ? static_cast<unsigned long long>(processors) : 1ull, 1ull, kMostThreads);
}

} // namespace

std::optional<std::string> addressSpaceShortfall() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    const unsigned long long threads = renderingThreads();
    const unsigned long long needed = (kBaseMiB + kPerThreadMiB * threads) * kMiB;
    if (limit.rlim_cur >= needed) {
        return std::nullopt;
    }
    return "The address-space limit (ulimit -v) of " + std::to_string(limit.rlim_cur / kMiB) +
           " MiB is below the " + std::to_string(needed / kMiB) +
           " MiB the OpenGL driver needs with " + std::to_string(threads) + " rendering thread" +
           (threads == 1 ? "" : "s") + ": raise the limit, or set LP_NUM_THREADS to fewer threads.";
}

} // namespace orvane::gpu::detail
