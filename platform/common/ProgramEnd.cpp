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
#include <pthread.h>
#include <sys/prctl.h>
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

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGXCPU};
constexpr int kIgnoredSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXFSZ};

// Read and written in signal handlers and on any thread. The stop's signal
// number, the first one's when several come; 0 before any.
std::atomic<int> stopSignal{0};
std::atomic<bool> starting{true};
std::atomic<bool> deadlineArmed{false};
std::atomic<int> stopWriteFd{-1};
std::atomic<const char*> fileToRemove{nullptr};
std::atomic<const char*> stopNote{nullptr};
std::atomic<const char*> renamedNote{nullptr};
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

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kStopSignals) {
        sigaddset(&set, number);
    }
    return set;
}

// The stop that has come: the signal taken, else one sent and still waiting
// for delivery (a thread that ends the process may run before the one that
// takes it); 0 for none.
int stopThatCame() {
    if (const int number = stopSignal.load(); number != 0) {
        return number;
    }
    sigset_t pending;
    if (sigpending(&pending) != 0) {
        return 0;
    }
    for (const int number : kStopSignals) {
        if (sigismember(&pending, number) == 1) {
            return number;
        }
    }
    return 0;
}

// The end by the stop's own signal, its default action. SIGQUIT's and
// SIGXCPU's would dump core: a process that may not be dumped gets none,
// whatever the core limit and pattern say. The calling thread takes the
// signal, whatever it blocked; the status is the shell's for a signal should
// the kernel somehow not end the process.
[[noreturn]] void endBySignal(int number) {
    if (number == SIGQUIT || number == SIGXCPU) {
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(number, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number);
}

// Ends with `status`, or by the stop's signal when one has come and the
// status says nothing went wrong.
[[noreturn]] void leave(int status) {
    if (status == 0) {
        if (const int number = stopThatCame(); number != 0) {
            endBySignal(number);
        }
    }
    _exit(status);
}

[[noreturn]] void forcedEnd() {
    const char* partial = fileToRemove.load();
    // Removed here, it was never renamed into place, and cannot be now.
    const bool removed = partial != nullptr && unlink(partial) == 0;
    if (const char* landed = renamedNote.load(); landed != nullptr && !removed) {
        stopNote.store(landed);
    }
    sayStopNote();
    leave(0);
}

void onDeadline(int) {
    forcedEnd();
}

void onStop(int number) {
    const int saved = errno;
    int none = 0;
    stopSignal.compare_exchange_strong(none, number);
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

void ignoreHostSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int number : kIgnoredSignals) {
        sigaction(number, &ignore, nullptr);
    }
}

sigset_t stopSignalSet() {
    return stopSet();
}

void catchStopSignals() {
    ignoreHostSignals();

    struct sigaction stop {};
    stop.sa_handler = onStop;
    stop.sa_mask = stopSet();
    // Restarted calls: the GPU driver and Xlib need not expect EINTR.
    stop.sa_flags = SA_RESTART;
    // Every stop signal is unblocked, the ignored ones too: one held across
    // a new start and still pending would otherwise count as a stop when the
    // connection is lost, long after.
    sigset_t unblock = stopSet();
    for (const int number : kStopSignals) {
        if (number == SIGTERM || !ignoredOnEntry(number)) {
            sigaction(number, &stop, nullptr);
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

bool stopRequested() {
    // Sent, but not yet delivered, counts: the main thread, which takes it,
    // may not have run since (a thread that sees the connection go would
    // otherwise call a logout's stop a failure).
    return stopThatCame() != 0;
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
    return stopSignal.load() != 0;
}

void removeOnForcedEnd(const char* path) {
    fileToRemove.store(path);
}

void setStopNote(const char* line) {
    stopNote.store(line);
}

void setStopNoteOnceRenamed(const char* line) {
    renamedNote.store(line);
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
            leave(0);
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
    leave(status);
}

void endForFailure(std::string_view message) {
    if (stopRequested()) {
        leave(0);
    }
    reportFailure(message);
    _exit(1);
}

void endProgram(int status) {
    if (status == 0 && stopRequested()) {
        // What exit() would add for us: flushing what is buffered.
        std::fflush(nullptr);
        leave(0);
    }
    std::exit(status);
}

StopsHeld::StopsHeld() {
    const sigset_t stops = stopSet();
    pthread_sigmask(SIG_BLOCK, &stops, &previous_);
}

StopsHeld::~StopsHeld() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace orvane
