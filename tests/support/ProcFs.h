// What /proc tells about processes: their descendants, whether they live,
// which signals they catch, where their descriptors lead and the CPU time
// they have used.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

// The live descendants of `pid`, nearest first.
std::vector<pid_t> descendantsOf(pid_t pid);
// The parent of `pid`, while it exists.
std::optional<pid_t> parentOf(pid_t pid);
// True while `pid` exists and is not a zombie.
bool isAlive(pid_t pid);
// The name of `pid` (/proc/PID/comm, cut to 15 characters by the kernel), or
// "" once it is gone.
std::string processName(pid_t pid);
// The live processes named `name` (/proc/PID/comm) whose environment holds
// the entry `variable` ("NAME=value"), wherever they hang in the tree.
std::vector<pid_t> findWithVariable(const std::string& name, const std::string& variable);
// The descendants of `ancestor` running `program` (by /proc/PID/exe).
std::vector<pid_t> findProgram(pid_t ancestor, const std::filesystem::path& program);
// Descendants of `ancestor` that have ended but were never reaped, with the
// name (/proc/PID/comm) `name`.
std::vector<pid_t> findZombies(pid_t ancestor, const std::string& name);
// True once `pid` has a handler for `signal` (its SigCgt in /proc).
bool catchesSignal(pid_t pid, int signal);
// True once `pid` ignores `signal` (its SigIgn in /proc).
bool ignoresSignal(pid_t pid, int signal);
// True while `pid`'s main thread blocks `signal` (its SigBlk in /proc).
bool blocksSignal(pid_t pid, int signal);
// True while `signal` waits for delivery to `pid` (its SigPnd or ShdPnd).
bool holdsPendingSignal(pid_t pid, int signal);
// Where descriptor `fd` of `pid` leads (/proc/PID/fd/FD), or "" when closed.
std::string descriptorTarget(pid_t pid, int fd);
// KiB of `pid`'s anonymous memory on transparent huge pages.
long hugePagesKiB(pid_t pid);
// User and system CPU seconds of `pid` and all its threads so far.
double cpuSeconds(pid_t pid);

struct ThreadPriority {
    pid_t id = 0;
    std::string name; // /proc/PID/task/TID/comm
    long nice = 0;
};
// Every thread of `pid` with its nice value.
std::vector<ThreadPriority> threadPriorities(pid_t pid);
// What a failed test needs to tell why `pid` did not end: its state, its
// pending, blocked and caught signals, and where each thread waits.
std::string processReport(pid_t pid);

} // namespace orvane::testing
