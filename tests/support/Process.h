// Child processes for the tests that run programs: started in a process
// group of their own with a chosen environment and output files, and always
// stopped.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::testing {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// Variables to set, or (with no value) to remove, in that order.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct Launch {
    std::vector<std::string> argv;
    // Over this process's environment.
    Environment environment;
    std::filesystem::path workingDirectory; // empty: the current one
    std::filesystem::path stdoutFile;       // empty: /dev/null
    std::filesystem::path stderrFile;       // empty: /dev/null
    int passAsFd3 = -1;                     // a descriptor the child gets as 3
    // Starts the child with descriptors 0 to 2 closed (and no output files),
    // as some hosts do.
    bool closeStandardDescriptors = false;
    // Signals the child starts with ignored, as a script's background job
    // starts with SIGINT and SIGQUIT ignored; every other has its default
    // action.
    std::vector<int> ignoredSignals;
    // A signal sent to the child before it starts its program, held there
    // (blocked and pending) until the program unblocks it.
    int heldSignal = 0;
    // Lets the child dump core as far as the hard limit allows (into its
    // working folder, with the usual core pattern): an end that dumps core
    // then shows in its wait status.
    bool allowCoreDumps = false;
};

// A child process in a process group of its own. Whatever it and its
// descendants still run when the object goes is stopped: SIGTERM, then
// SIGKILL after a short grace.
class Process {
  public:
    explicit Process(const Launch& launch);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The wait status once the process has ended within `timeout`.
    std::optional<int> waitFor(Milliseconds timeout);
    bool running();
    void signal(int number);
    // Stops the process and every descendant, now.
    void stop();

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// How a process ended, from its wait status, in words: "status 1", "killed
// by Segmentation fault (core dumped)", or "still running" for none.
std::string describeStatus(const std::optional<int>& status);

// Success when the process ended by exiting with `code`; otherwise says how
// it ended.
::testing::AssertionResult exitedWith(const std::optional<int>& status, int code);

// Success when the process was ended by signal `number`, without a core
// dump; otherwise says how it ended.
::testing::AssertionResult endedBySignal(const std::optional<int>& status, int number);

// Runs a command to its end (bounded) and gives its exit status, or -1.
int runCommand(const Launch& launch, Milliseconds timeout = 30s);

// How many times a repeated test runs: `inCi` in the ordinary runs, `full`
// when ORVANE_SOAK is set (and not 0), as the `soak` entries set it.
int repetitions(int inCi, int full);

// Busy threads, twice as many as there are cores, while it lives: a loaded
// machine, on which the program must still keep its promises.
class Load {
  public:
    Load();
    ~Load();
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

  private:
    std::atomic<bool> done_{false};
    std::vector<std::thread> threads_;
};

// Polls `condition` every 50 ms until it holds or `timeout` passes.
template <typename Condition> bool eventually(Milliseconds timeout, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
}

} // namespace orvane::testing
