#include "platform/common/LateMemoryRelease.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane {

namespace {

std::atomic<bool> started{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

// The helper shares our memory, so it runs on a stack of its own.
alignas(64) char helperStack[16 * 1024];

// The helper's whole life, with every signal blocked from its start. Only
// system calls: it shares the memory (and the thread-local storage) of a
// process that is ending, and no library, nor a sanitizer, expects a process
// like it.
__attribute__((no_sanitize("address", "undefined"))) int waitForOurEnd(void* argument) {
    const auto pidfd = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(argument));
    // A copy of our descriptors came with it: keeping the X connection or a
    // pipe open would delay their ends. Without close_range it leaves at once
    // (and the memory is freed in our end, as without a helper).
    if ((pidfd > 0 && syscall(SYS_close_range, 0u, pidfd - 1, 0u) != 0) ||
        syscall(SYS_close_range, pidfd + 1, ~0u, 0u) != 0) {
        syscall(SYS_exit, 0);
    }
    // Readable once every thread of ours has ended.
    pollfd ended{static_cast<int>(pidfd), POLLIN, 0};
    syscall(SYS_ppoll, &ended, 1, nullptr, nullptr, 0);
    syscall(SYS_exit, 0);
    return 0;
}

} // namespace

void releaseMemoryAfterExit() {
    if (started.exchange(true)) {
        return;
    }
    const int saved = errno;
    const long pidfd = syscall(SYS_pidfd_open, getpid(), 0u);
    if (pidfd >= 0) {
        // The helper starts with the signal mask of the moment: all blocked.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        // CLONE_VM: the same memory; without CLONE_THREAD, a process of its
        // own, which our exit_group does not end. No exit signal: nothing of
        // ours is told when it goes.
        clone(waitForOurEnd, helperStack + sizeof helperStack, CLONE_VM,
              reinterpret_cast<void*>(static_cast<std::uintptr_t>(pidfd)));
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        close(static_cast<int>(pidfd));
    }
    errno = saved;
}

} // namespace orvane
