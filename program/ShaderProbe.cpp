/*
 * Runs the program again as a child trial of a shader source and turns how that child ended into a
 * verdict. probeShaderSource makes a socket pair and forks; the child, in becomeTrial, makes its
 * end of the pair its standard input and output, closes everything else and execs. The parent
 * sends the source through feedAndWait, which returns when the channel closes or the deadline
 * passes, kills the child on timeout and reaps it with wait4 for its status and CPU use. verdict
 * maps these to success or a Failure, and Descriptor closes the parent's descriptors on every
 * return.
 */
#include "program/ShaderProbe.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor and closes it on destruction; copying is deleted so that no two owners close
// the same number.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        // Set to -1 so that a later reset or the destructor does not close a number that may have
        // been reused.
        fd_ = -1;
    }

  private:
    int fd_;
};

std::string cannotTry(const std::string& why) {
    return "the shader compiler cannot be tried on this source apart from the saver: " + why;
}

std::string tookTooLong(unsigned seconds) {
    return "the shader compiler took longer than " + std::to_string(seconds) + " s on this source";
}

// sigabbrev_np gives the name without its prefix (SIGSEGV gives "SEGV"), and null for a number it
// has no name for.
std::string signalName(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                   : "signal " + std::to_string(signal);
}

// Between fork and exec only calls that are safe after a fork of a process
// with threads: system calls, no allocation.
[[noreturn]] void becomeTrial(pid_t parent, int channel, int devNull, char* const* argv) {
    // The trial ends with us, whenever we end.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect would leave the trial orphaned and unkillable by
    // that rule, so it exits instead.
    if (getppid() != parent) {
        _exit(kTrialBadArguments);
    }
    // The source comes in and nothing needs to go out but the channel's
    // end when the trial ends; what the driver writes goes nowhere.
    dup2(channel, STDIN_FILENO);
    // Both standard input and output are the one socket end, so the parent sees end-of-file only
    // once the trial has closed both, normally by ending.
    dup2(channel, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    // Nothing else of ours (the display connection, files being written)
    // goes with it.
    if (close_range(3, ~0u, 0) != 0) {
        // Used only when close_range fails.
        for (int fd = 3; fd < 1024; ++fd) {
            ::close(fd);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    // The forked child inherits the parent's signal mask and exec keeps it; emptying it lets
    // SIGXCPU and the rest reach the trial.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv);
    // Reached only when execv failed; verdict reports 127 as the program not being runnable.
    _exit(127);
}

// Sends the source and waits for the channel to close, which it does when
// the trial ends, however it ends. False when the time ran out first.
bool feedAndWait(int channel, std::string_view source, Clock::time_point deadline) {
    std::size_t sent = 0;
    bool sending = true;
    for (;;) {
        // Truncated to whole milliseconds: 0.4 ms left counts as 0, ending the wait as a timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // POLLOUT is asked for only while sending; otherwise a writable socket would wake poll at
        // once on every turn.
        pollfd wait{channel, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready <= 0) {
            continue;
        }
        if (sending && (wait.revents & POLLOUT) != 0) {
            // MSG_NOSIGNAL keeps SIGPIPE away when the trial has already gone; MSG_DONTWAIT keeps
            // a full buffer from blocking past the deadline.
            const ssize_t n = ::send(channel, source.data() + sent, source.size() - sent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                sending = false; // the trial is gone; its end comes next
            }
            // Shutting the write side gives the trial end-of-file on its input; an empty source is
            // shut on the first writable turn.
            if (sent == source.size()) {
                ::shutdown(channel, SHUT_WR);
                sending = false;
            }
        }
        if ((wait.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char discard[512];
            const ssize_t n = ::recv(channel, discard, sizeof discard, MSG_DONTWAIT);
            // Whatever the trial writes is discarded; a read of 0 means every copy of the child
            // end is closed.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                return true;
            }
        }
    }
}

Result<void> verdict(int status, const rusage& usage, bool timedOut,
                     const ShaderTrialLimits& limits, const std::filesystem::path& program) {
    if (timedOut) {
        return Failure{tookTooLong(limits.wallSeconds)};
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // Whole seconds only; a SIGKILL with less CPU time than the limit came from elsewhere and
        // is reported as a crash.
        const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
        // SIGXCPU at the soft limit, SIGKILL at the hard one a second later.
        if (signal == SIGXCPU || (signal == SIGKILL && cpu >= limits.cpuSeconds)) {
            return Failure{tookTooLong(limits.cpuSeconds)};
        }
        return Failure{"the shader compiler crashed (" + signalName(signal) + ") on this source"};
    }
    switch (WEXITSTATUS(status)) {
    case 0:
        return {};
    case kTrialOutOfMemory:
        return Failure{"the shader compiler ran out of memory on this source (it may use " +
                       std::to_string(limits.memoryMiB) + " MiB)"};
    case kTrialNoDevice:
        return Failure{cannotTry("no GPU device can be made for the trial")};
    case 127:
        return Failure{cannotTry(program.string() + " cannot be run")};
    default:
        return Failure{"the shader compiler ended with status " +
                       std::to_string(WEXITSTATUS(status)) + " on this source"};
    }
}

} // namespace

Result<void> probeShaderSource(const std::filesystem::path& program, std::string_view source,
                               const ShaderTrialLimits& limits) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return Failure{cannotTry(std::strerror(errno))};
    }
    Descriptor channel(ends[0]);
    Descriptor childEnd(ends[1]);
    const Descriptor devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (devNull.get() < 0) {
        return Failure{cannotTry(std::strerror(errno))};
    }

    // argv points into these strings, so they must outlive execv; all are built before fork so
    // that the child allocates nothing.
    std::vector<std::string> arguments = {
        program.string(), kShaderTrialOption, std::to_string(limits.sampleCount),
        std::to_string(limits.cpuSeconds), std::to_string(limits.memoryMiB)};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    // Taken before fork, so the deadline also covers the trial's start and device creation.
    const auto deadline = Clock::now() + std::chrono::seconds(limits.wallSeconds);
    const pid_t child = ::fork();
    if (child == 0) {
        becomeTrial(parent, childEnd.get(), devNull.get(), argv.data());
    }
    if (child < 0) {
        return Failure{cannotTry(std::strerror(errno))};
    }
    // The parent must close its copy, or the channel would never read end-of-file and every trial
    // would time out.
    childEnd.reset();

    const bool ended = feedAndWait(channel.get(), source, deadline);
    if (!ended) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    rusage usage{};
    // Retries on EINTR; wait4 also fills usage, which verdict needs for the CPU-limit case.
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    return verdict(status, usage, !ended, limits, program);
}

} // namespace orvane
