/*
 * Starts, watches and stops the child processes that tests run, and adds a few helpers for test
 * results, machine load and repeat counts. The constructor forks, and the child resets its
 * signals, mask, core limit and descriptors before it execs, while the parent keeps only the pid.
 * waitFor reaps the child and caches its wait status in status_, and running and signal rely on
 * that cache. stop collects the child's descendants through /proc, sends SIGTERM to them and the
 * child's group, then SIGKILL after two seconds, reaps the child and sets pid_ to -1. The
 * destructor calls stop, so a second stop does nothing.
 */
#include "tests/support/Process.h"

#include "tests/support/ProcFs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::testing {

namespace fs = std::filesystem;

namespace {

// Entries without '=' are dropped, and the map sorts the result by name. Launch entries are
// applied in order, so {"A","1"} followed by {"A", no value} leaves no A at all.
std::vector<std::string> buildEnvironment(const Launch& launch) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    // A Wayland session around the tests would draw the program's own
    // window there instead of on the test's server; a launch that wants a
    // compositor names it itself.
    variables.erase("WAYLAND_DISPLAY");
    variables.erase("XDG_RUNTIME_DIR");
    for (const auto& [name, value] : launch.environment) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// O_TRUNC gives each launch a fresh file. O_CLOEXEC keeps these descriptors out of other programs;
// the child's F_DUPFD and dup2 copies carry no such flag.
int openOutput(const fs::path& path) {
    return open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                0644);
}

} // namespace

Process::Process(const Launch& launch) {
    std::vector<std::string> environment = buildEnvironment(launch);
    std::vector<char*> envp;
    for (auto& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = launch.argv;
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const int out = openOutput(launch.stdoutFile);
    const int err = openOutput(launch.stderrFile);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
        // The parent calls setpgid too, so the group exists whichever side runs first; stop's
        // kill(-pid_) relies on it.
        setpgid(0, 0);
        // Plain dispositions, whatever the test runner set (started in the
        // background of a script, it ignores SIGINT and SIGQUIT), then the
        // launch's own.
        for (const int number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGXCPU}) {
            std::signal(number, SIG_DFL);
        }
        for (const int number : launch.ignoredSignals) {
            std::signal(number, SIG_IGN);
        }
        sigset_t none;
        sigemptyset(&none);
        // The mask is emptied because a blocked signal inherited from the runner would survive
        // execve.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (launch.allowCoreDumps) {
            rlimit core{};
            getrlimit(RLIMIT_CORE, &core);
            core.rlim_cur = core.rlim_max;
            setrlimit(RLIMIT_CORE, &core);
        }
        // Blocked and then raised, the signal is pending when execve runs, and both the mask and
        // the pending signal carry into the program.
        if (launch.heldSignal != 0) {
            sigset_t held;
            sigemptyset(&held);
            sigaddset(&held, launch.heldSignal);
            sigprocmask(SIG_BLOCK, &held, nullptr);
            raise(launch.heldSignal);
        }
        // Out of the way of 0 to 3 first, so no dup2 below overwrites another.
        const int high[] = {fcntl(in, F_DUPFD, 10), fcntl(out, F_DUPFD, 10),
                            fcntl(err, F_DUPFD, 10),
                            launch.passAsFd3 >= 0 ? fcntl(launch.passAsFd3, F_DUPFD, 10) : -1};
        dup2(high[0], 0);
        dup2(high[1], 1);
        dup2(high[2], 2);
        if (high[3] >= 0) {
            dup2(high[3], 3);
        }
        // This closes every other descriptor, including the copies at 10 and above and the
        // originals, keeping 3 only when passAsFd3 was given.
        close_range(high[3] >= 0 ? 4 : 3, ~0u, 0);
        if (launch.closeStandardDescriptors) {
            close_range(0, 2, 0);
        }
        if (!launch.workingDirectory.empty() && chdir(launch.workingDirectory.c_str()) != 0) {
            // Exit status 126 means the chdir failed and 127 means no exec succeeded; runCommand
            // returns these like any other exit code.
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        if (errno == ENOENT) {
            // Not a path: look it up on PATH.
            execvpe(argv[0], argv.data(), envp.data());
        }
        _exit(127);
    }
    setpgid(pid_, pid_);
    close(out);
    close(err);
    close(in);
    // The three descriptors are closed before the throw, so a failed fork leaves none open.
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
}

Process::~Process() {
    stop();
}

// The status is cached because a reaped child cannot be waited for again. A timeout of 0 polls
// once, and a waitpid error gives nullopt at once.
std::optional<int> Process::waitFor(Milliseconds timeout) {
    if (status_) {
        return status_;
    }
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = status;
            return status_;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= end) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(2ms);
    }
}

bool Process::running() {
    return !waitFor(0ms);
}

// Nothing is sent once the child has been reaped, since its pid may then belong to another
// process.
void Process::signal(int number) {
    if (!status_) {
        kill(pid_, number);
    }
}

void Process::stop() {
    if (pid_ <= 0) {
        return;
    }
    // Collected first: once a parent dies its children are adopted elsewhere
    // and can no longer be found from it.
    std::vector<pid_t> family = descendantsOf(pid_);
    // The group is signalled only while the child is unreaped. Descendants are also signalled one
    // by one, since some may have left the group.
    if (!status_) {
        family.insert(family.begin(), pid_);
        kill(-pid_, SIGTERM);
    }
    for (pid_t p : family) {
        kill(p, SIGTERM);
    }
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end &&
           std::any_of(family.begin(), family.end(),
                       [&](pid_t p) { return p == pid_ ? running() : isAlive(p); })) {
        std::this_thread::sleep_for(10ms);
    }
    if (!status_) {
        kill(-pid_, SIGKILL);
    }
    for (pid_t p : family) {
        if (p != pid_ && isAlive(p)) {
            kill(p, SIGKILL);
        }
    }
    // This reaps the child after SIGKILL.
    waitFor(2s);
    pid_ = -1;
}

std::string describeStatus(const std::optional<int>& status) {
    if (!status) {
        return "still running";
    }
    if (WIFEXITED(*status)) {
        return "status " + std::to_string(WEXITSTATUS(*status));
    }
    if (WIFSIGNALED(*status)) {
        return std::string("killed by ") + strsignal(WTERMSIG(*status)) +
               (WCOREDUMP(*status) ? " (core dumped)" : "");
    }
    // Any other status, such as a stopped child, is shown as its raw number.
    return "wait status " + std::to_string(*status);
}

::testing::AssertionResult exitedWith(const std::optional<int>& status, int code) {
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == code) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << describeStatus(status) << ", not status " << code;
}

::testing::AssertionResult endedBySignal(const std::optional<int>& status, int number) {
    // A death by the right signal that dumped core still fails.
    if (status && WIFSIGNALED(*status) && WTERMSIG(*status) == number && !WCOREDUMP(*status)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << describeStatus(status) << ", not killed by " << strsignal(number);
}

int runCommand(const Launch& launch, Milliseconds timeout) {
    Process process(launch);
    const auto status = process.waitFor(timeout);
    // A timeout or a death by signal gives -1, and the Process destructor then stops the child.
    if (!status || !WIFEXITED(*status)) {
        return -1;
    }
    return WEXITSTATUS(*status);
}

Load::Load() {
    // When hardware_concurrency reports 0, the count is still 2.
    const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
        threads_.emplace_back([this] {
            // The relaxed loads spin until the destructor's store is seen, and then each thread
            // returns so that join can finish.
            while (!done_.load(std::memory_order_relaxed)) {
            }
        });
    }
}

Load::~Load() {
    done_.store(true);
    for (auto& thread : threads_) {
        thread.join();
    }
}

int repetitions(int inCi, int full) {
    const char* soak = std::getenv("ORVANE_SOAK");
    // Unset, empty or "0" gives inCi, and any other value, such as "yes", gives full.
    if (soak != nullptr && *soak != '\0' && std::strcmp(soak, "0") != 0) {
        return full;
    }
    return inCi;
}

} // namespace orvane::testing
