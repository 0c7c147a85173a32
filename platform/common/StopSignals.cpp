#include "platform/common/StopSignals.h"

#include "platform/common/LateMemoryRelease.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

// From the first signal to the forced end: the clean end usually takes a
// few tens of milliseconds; the host's patience is half a second.
constexpr long kDeadlineNanoseconds = 250'000'000;

volatile sig_atomic_t writeFd = -1;
volatile sig_atomic_t caught = 0;
volatile sig_atomic_t exitAtOnce = 1;
timer_t deadline{};
volatile sig_atomic_t haveDeadline = 0;

std::atomic<const char*> fileToRemove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

[[noreturn]] void leaveNow() {
    if (const char* partial = fileToRemove.load()) {
        unlink(partial);
    }
    _exit(0);
}

void onDeadline(int) {
    leaveNow();
}

void onSignal(int) {
    // Whichever way the process now ends, the host need not wait for the
    // kernel to free its memory.
    releaseMemoryAfterExit();
    if (exitAtOnce != 0) {
        leaveNow();
    }
    const int saved = errno;
    if (caught == 0) {
        caught = 1;
        if (haveDeadline != 0) {
            itimerspec when{};
            when.it_value.tv_nsec = kDeadlineNanoseconds;
            timer_settime(deadline, 0, &when, nullptr);
        }
    }
    if (writeFd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(writeFd, &byte, 1);
    }
    errno = saved;
}

} // namespace

void removeOnForcedEnd(const char* path) {
    fileToRemove.store(path);
}

StopSignals::StopSignals() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        fds_[0] = fds_[1] = -1;
    }
    writeFd = fds_[1];

    struct sigaction alarm {};
    alarm.sa_handler = onDeadline;
    sigemptyset(&alarm.sa_mask);
    sigaction(SIGALRM, &alarm, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    if (haveDeadline == 0 && timer_create(CLOCK_MONOTONIC, &event, &deadline) == 0) {
        haveDeadline = 1;
    }

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls: the GPU driver and Xlib need not expect EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

StopSignals::~StopSignals() {
    // The handlers stay: a signal now only starts the deadline, if it has
    // not started yet.
    writeFd = -1;
    for (int fd : fds_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void StopSignals::running() {
    exitAtOnce = 0;
}

bool StopSignals::received() {
    char bytes[16];
    while (fds_[0] >= 0 && read(fds_[0], bytes, sizeof bytes) > 0) {
    }
    return caught != 0;
}

} // namespace orvane
