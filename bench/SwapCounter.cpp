// Preloaded into the saver by saver_figures: counts the frames it presents
// (eglSwapBuffers calls, or glXSwapBuffers for a GLX program such as a stock
// XScreenSaver hack measured beside it) into a small shared file named by
// ORVANE_SWAP_COUNTER, with the monotonic time of the first one, so that the
// figures tool can read frames per second from outside without the program's
// help. Built only for the benchmark; the saver itself knows nothing of it.
#include "bench/SwapCounterRecord.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

orvane::bench::SwapCounterRecord* record() {
    static orvane::bench::SwapCounterRecord* mapped = [] {
        const char* path = std::getenv("ORVANE_SWAP_COUNTER");
        if (path == nullptr) {
            return static_cast<orvane::bench::SwapCounterRecord*>(nullptr);
        }
        const int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return static_cast<orvane::bench::SwapCounterRecord*>(nullptr);
        }
        void* p = mmap(nullptr, sizeof(orvane::bench::SwapCounterRecord), PROT_READ | PROT_WRITE,
                       MAP_SHARED, fd, 0);
        close(fd);
        return p == MAP_FAILED ? nullptr : static_cast<orvane::bench::SwapCounterRecord*>(p);
    }();
    return mapped;
}

using SwapBuffers = unsigned (*)(void*, void*);

void countSwap() {
    if (auto* r = record()) {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        const std::uint64_t now =
            std::uint64_t(t.tv_sec) * 1'000'000'000u + std::uint64_t(t.tv_nsec);
        std::uint64_t none = 0;
        std::atomic_ref<std::uint64_t>(r->firstSwapNs).compare_exchange_strong(none, now);
        std::atomic_ref<std::uint64_t>(r->swaps).fetch_add(1);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) unsigned eglSwapBuffers(void* display,
                                                                          void* surface) {
    static const auto next = reinterpret_cast<SwapBuffers>(dlsym(RTLD_NEXT, "eglSwapBuffers"));
    const unsigned result = next != nullptr ? next(display, surface) : 0u;
    countSwap();
    return result;
}

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(void* display,
                                                                      unsigned long drawable) {
    using GlxSwap = void (*)(void*, unsigned long);
    static const auto next = reinterpret_cast<GlxSwap>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    if (next != nullptr) {
        next(display, drawable);
    }
    countSwap();
}
