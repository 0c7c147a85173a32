#include "platform/common/ProgramEnd.h"

#include "base/Report.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace orvane {

namespace {

// From a stop to the forced end: the clean end usually takes a few tens of
// milliseconds. The host's patience is half a second, and what comes after
// the forced end takes the rest on a loaded machine: every thread of ours
// (the driver's rendering threads too) must run once more to end, and the
// kernel frees our memory (tens of milliseconds at 4K).
constexpr long kDeadlineNanoseconds = 250'000'000;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kIgnoredSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXFSZ};

// Read and written in signal handlers and on any thread.
std::atomic<bool> stopped{false};
std::atomic<bool> starting{true};
std::atomic<bool> deadlineArmed{false};
std::atomic<int> stopWriteFd{-1};
std::atomic<const char*> fileToRemove{nullptr};
std::atomic<const char*> stopNote{nullptr};
std::atomic<bool> lostConnectionSaid{false};
static_assert(std::atomic<const char*>::is_always_lock_free, "used in a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");

timer_t deadline{};
bool haveDeadline = false;

// The deadline's own signal: SIGALRM belongs to whoever sends it (and is
// ignored), so the timer uses the first real-time signal, which nothing else
// in the process sends.
int deadlineSignal() {
    return SIGRTMIN;
}

// Where the ending lines go: standard error, or the descriptor that stands
// for it while a caller has taken standard error over for a moment.
std::atomic<int> endingLineFd{-1};

int endingLineDescriptor() {
    const int fd = endingLineFd.load();
    return fd >= 0 ? fd : STDERR_FILENO;
}

void writeToStandardError(const char* text) {
    [[maybe_unused]] const ssize_t written = write(endingLineDescriptor(), text, std::strlen(text));
}

[[noreturn]] void forcedEnd() {
    if (const char* partial = fileToRemove.load()) {
        unlink(partial);
    }
    sayStopNote();
    _exit(0);
}

void onDeadline(int) {
    forcedEnd();
}

void onStop(int) {
    const int saved = errno;
    stopped.store(true);
    if (starting.load()) {
        forcedEnd();
    }
    if (!deadlineArmed.exchange(true) && haveDeadline) {
        itimerspec when{};
        when.it_value.tv_nsec = kDeadlineNanoseconds;
        timer_settime(deadline, 0, &when, nullptr);
    }
    if (const int fd = stopWriteFd.load(); fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = saved;
}

// Whether a signal's disposition on entry was "ignore": SIGINT for a job a
// script started in the background, SIGHUP under nohup. Those stay ignored,
// as a shell's own commands do.
bool ignoredOnEntry(int number) {
    struct sigaction current {};
    return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

void catchStopSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int number : kIgnoredSignals) {
        sigaction(number, &ignore, nullptr);
    }

    struct sigaction stop {};
    stop.sa_handler = onStop;
    sigemptyset(&stop.sa_mask);
    for (const int number : kStopSignals) {
        sigaddset(&stop.sa_mask, number);
    }
    // Restarted calls: the GPU driver and Xlib need not expect EINTR.
    stop.sa_flags = SA_RESTART;
    sigset_t unblock;
    sigemptyset(&unblock);
    for (const int number : kStopSignals) {
        if (number == SIGTERM || !ignoredOnEntry(number)) {
            sigaction(number, &stop, nullptr);
            sigaddset(&unblock, number);
        }
    }

    struct sigaction onTime {};
    onTime.sa_handler = onDeadline;
    sigemptyset(&onTime.sa_mask);
    sigaction(deadlineSignal(), &onTime, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = deadlineSignal();
    haveDeadline = timer_create(CLOCK_MONOTONIC, &event, &deadline) == 0;
    sigaddset(&unblock, deadlineSignal());

    // A parent that started us with these blocked would make us unstoppable.
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

void startAgain(const char* path, char* const argv[]) {
    // The signal mask and what is pending both survive execv, and
    // catchStopSignals unblocks the stop signals once it has its handlers.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (const int number : kStopSignals) {
        sigaddset(&stops, number);
    }
    sigprocmask(SIG_BLOCK, &stops, &before);
    execv(path, argv);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool stopRequested() {
    if (stopped.load()) {
        return true;
    }
    // Sent, but not yet delivered: the main thread, which takes it, may not
    // have run since (a thread that sees the connection go would otherwise
    // call a logout's stop a failure).
    sigset_t pending;
    if (sigpending(&pending) != 0) {
        return false;
    }
    for (const int number : kStopSignals) {
        if (sigismember(&pending, number) == 1) {
            return true;
        }
    }
    return false;
}

StopSignals::StopSignals() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        fds_[0] = fds_[1] = -1;
    }
    stopWriteFd.store(fds_[1]);
}

StopSignals::~StopSignals() {
    // The handlers stay: a stop now only starts the deadline.
    stopWriteFd.store(-1);
    for (const int fd : fds_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void StopSignals::running() {
    starting.store(false);
}

bool StopSignals::received() {
    char bytes[16];
    while (fds_[0] >= 0 && read(fds_[0], bytes, sizeof bytes) > 0) {
    }
    return stopped.load();
}

void removeOnForcedEnd(const char* path) {
    fileToRemove.store(path);
}

void setStopNote(const char* line) {
    stopNote.store(line);
}

void sayStopNote() {
    if (const char* note = stopNote.exchange(nullptr)) {
        writeToStandardError(note);
    }
}

void setEndingLineDescriptor(int fd) {
    endingLineFd.store(fd);
}

void endForLostConnection(const char* message) {
    if (!lostConnectionSaid.exchange(true)) {
        if (stopRequested()) {
            _exit(0);
        }
        // One write, so that the line cannot be split by another writer.
        char prefix[] = "orvane: ";
        char newline[] = "\n";
        iovec parts[3] = {{prefix, sizeof prefix - 1},
                          {const_cast<char*>(message), std::strlen(message)},
                          {newline, 1}};
        [[maybe_unused]] const ssize_t written = writev(endingLineDescriptor(), parts, 3);
        _exit(1);
    }
    for (;;) {
        pause();
    }
}

void endAtOnce(int status) {
    _exit(status);
}

void endForFailure(std::string_view message) {
    if (stopRequested()) {
        _exit(0);
    }
    reportFailure(message);
    _exit(1);
}

void endProgram(int status) {
    std::exit(status);
}

} // namespace orvane
