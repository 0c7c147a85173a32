/*
 * Reads Linux /proc to find and inspect processes that tests start: their parents, whether they
 * are alive, their names, environment, descendants, executable, zombie children, signal masks,
 * descriptors, huge pages, CPU time, thread nice values and a printable report. Each stat reader
 * searches for the last ')' first, because the command name inside the parentheses may itself hold
 * spaces and brackets. A missing or unreadable file reads as an empty string through readFile. A
 * process that has gone therefore yields '?', no parent, not alive, zero or an empty result.
 */
#include "tests/support/ProcFs.h"

#include "tests/support/Files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace orvane::testing {

namespace fs = std::filesystem;

namespace {

// The state letter of a /proc stat file (R, S, D, Z, ...), or '?' when it
// cannot be read. The command name before it may hold spaces and brackets.
char stateIn(const fs::path& statFile) {
    const std::string stat = readFile(statFile);
    const auto close = stat.rfind(')');
    // The state letter sits two characters after the last ')', past the space. For example, "1234
    // (a) b) S 1 ..." gives 'S'.
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// The name in a /proc comm file, without its newline.
std::string nameIn(const fs::path& commFile) {
    std::string name = readFile(commFile);
    // A comm file ends in a newline, which is dropped here.
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

// The /proc folder of `pid`.
std::string procPath(pid_t pid) {
    return "/proc/" + std::to_string(pid);
}

} // namespace

std::optional<pid_t> parentOf(pid_t pid) {
    const std::string stat = readFile(procPath(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    char state = 0;
    int parent = 0;
    // After ')' come the state and the parent id, the third and fourth stat fields. Both must
    // parse, or there is no answer.
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) {
        return std::nullopt;
    }
    return parent;
}

bool isAlive(pid_t pid) {
    const char state = stateIn(procPath(pid) + "/stat");
    // Z (zombie) and X (dead) count as not alive, and so does an unreadable stat.
    return state != '?' && state != 'Z' && state != 'X';
}

std::string processName(pid_t pid) {
    return nameIn(procPath(pid) + "/comm");
}

std::vector<pid_t> findWithVariable(const std::string& name, const std::string& variable) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string folder = entry.path().filename().string();
        // Only folders named wholly by digits are processes.
        if (folder.empty() || !std::all_of(folder.begin(), folder.end(), ::isdigit)) {
            continue;
        }
        const pid_t pid = std::stoi(folder);
        if (processName(pid) != name || !isAlive(pid)) {
            continue;
        }
        // Entries end with a NUL each.
        const std::string environment = '\0' + readFile(entry.path() / "environ");
        // Searching for NUL, the whole entry, then NUL matches only a complete entry. For example,
        // looking for A=1 matches "A=1" but neither "XA=1" nor "A=10". The leading NUL added above
        // lets the first entry match too.
        if (environment.find('\0' + variable + '\0') != std::string::npos) {
            found.push_back(pid);
        }
    }
    return found;
}

std::vector<pid_t> descendantsOf(pid_t ancestor) {
    // First collects the parent of every process. Then a breadth-first walk appends the live
    // children of each id in result while result grows. For example, 100→200→300 gives [100, 200,
    // 300], then [200, 300] once the ancestor is erased.
    std::map<pid_t, pid_t> parents;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        if (const auto parent = parentOf(pid)) {
            parents[pid] = *parent;
        }
    }
    std::vector<pid_t> result{ancestor};
    for (std::size_t i = 0; i < result.size(); ++i) {
        for (const auto& [pid, parent] : parents) {
            if (parent == result[i] && isAlive(pid)) {
                result.push_back(pid);
            }
        }
    }
    result.erase(result.begin());
    return result;
}

std::vector<pid_t> findProgram(pid_t ancestor, const fs::path& program) {
    std::vector<pid_t> found;
    std::error_code error;
    // canonical resolves symlinks and relative parts, so the result can be compared with the
    // absolute path that the exe link holds. read_symlink clears error on success, so each pid is
    // judged on its own read.
    const fs::path wanted = fs::canonical(program, error);
    for (pid_t pid : descendantsOf(ancestor)) {
        const fs::path exe = fs::read_symlink(procPath(pid) + "/exe", error);
        if (!error && exe == wanted) {
            found.push_back(pid);
        }
    }
    return found;
}

std::vector<pid_t> findZombies(pid_t ancestor, const std::string& name) {
    // descendantsOf() leaves zombies out, so look at the children of the
    // ancestor and of each live descendant.
    std::vector<pid_t> parents = descendantsOf(ancestor);
    // The ancestor joins the list of parents, since its own zombie children count too.
    parents.insert(parents.begin(), ancestor);
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pidText = entry.path().filename().string();
        if (pidText.empty() || !std::all_of(pidText.begin(), pidText.end(), ::isdigit)) {
            continue;
        }
        const pid_t pid = std::stoi(pidText);
        if (stateIn(entry.path() / "stat") != 'Z') {
            continue;
        }
        const auto parent = parentOf(pid);
        // A zombie is kept only when its name matches and its parent is the ancestor or one of its
        // live descendants.
        if (nameIn(entry.path() / "comm") == name && parent &&
            std::find(parents.begin(), parents.end(), *parent) != parents.end()) {
            found.push_back(pid);
        }
    }
    return found;
}

namespace {

// Whether `signal` is in the mask that /proc's status has under `field`.
bool inSignalMask(pid_t pid, const std::string& field, int signal) {
    const std::string status = readFile(procPath(pid) + "/status");
    const auto at = status.find("\n" + field + ":");
    if (at == std::string::npos) {
        return false;
    }
    // at points to the newline before the field. Adding the field's length plus 2 skips that
    // newline and the colon, and strtoull then skips the tab before the hex digits.
    const unsigned long long mask =
        std::strtoull(status.c_str() + at + field.size() + 2, nullptr, 16);
    // Bit signal-1 stands for the signal. For example, SIGTERM (15) is bit 14, so a mask of 4000
    // hex holds it.
    return (mask >> (signal - 1) & 1) != 0;
}

} // namespace

bool catchesSignal(pid_t pid, int signal) {
    return inSignalMask(pid, "SigCgt", signal);
}

bool ignoresSignal(pid_t pid, int signal) {
    return inSignalMask(pid, "SigIgn", signal);
}

bool blocksSignal(pid_t pid, int signal) {
    return inSignalMask(pid, "SigBlk", signal);
}

bool holdsPendingSignal(pid_t pid, int signal) {
    // A signal pending for the thread (SigPnd) or for the whole process (ShdPnd) counts.
    return inSignalMask(pid, "SigPnd", signal) || inSignalMask(pid, "ShdPnd", signal);
}

std::string descriptorTarget(pid_t pid, int fd) {
    std::error_code error;
    const fs::path target = fs::read_symlink(procPath(pid) + "/fd/" + std::to_string(fd), error);
    // An empty string means the descriptor is not open or its link could not be read.
    return error ? std::string() : target.string();
}

namespace {

// The fields of a /proc stat file from the 14th on (after the command name,
// which may hold spaces, and the state and the ten numbers that follow it).
std::istringstream statFromField14(const std::string& path) {
    const std::string stat = readFile(path);
    const auto close = stat.rfind(')');
    // substr(close + 2) starts at the state, field 3, so the eleven reads below skip fields 3 to
    // 13 and leave field 14 next.
    std::istringstream fields(close == std::string::npos ? "" : stat.substr(close + 2));
    std::string skip;
    for (int field = 3; field < 14; ++field) {
        fields >> skip;
    }
    return fields;
}

} // namespace

long hugePagesKiB(pid_t pid) {
    std::istringstream rollup(readFile(procPath(pid) + "/smaps_rollup"));
    const std::string key = "AnonHugePages:";
    for (std::string line; std::getline(rollup, line);) {
        if (line.starts_with(key)) {
            // strtol skips the spaces after the key and stops at the kB unit. A missing line gives
            // 0.
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
        }
    }
    return 0;
}

double cpuSeconds(pid_t pid) {
    // User and system time are the 14th and 15th fields, in clock ticks.
    std::istringstream fields = statFromField14(procPath(pid) + "/stat");
    long user = 0, system = 0;
    fields >> user >> system;
    // Ticks become seconds through the clock rate. For example, 250 ticks at 100 per second are
    // 2.5 s.
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<ThreadPriority> threadPriorities(pid_t pid) {
    std::vector<ThreadPriority> threads;
    std::error_code error;
    const std::string tasks = procPath(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
        // The nice value is the 19th field.
        std::istringstream fields = statFromField14(entry.path() / "stat");
        std::string skip;
        // Five more reads skip fields 14 to 18, so the next one is the nice value.
        for (int field = 14; field < 19; ++field) {
            fields >> skip;
        }
        ThreadPriority thread;
        // The thread id is the task folder's name.
        thread.id = static_cast<pid_t>(std::atol(entry.path().filename().c_str()));
        fields >> thread.nice;
        thread.name = nameIn(entry.path() / "comm");
        threads.push_back(std::move(thread));
    }
    return threads;
}

std::string processReport(pid_t pid) {
    const std::string self = procPath(pid);
    // A newline first, so that the first field is found as the others are.
    std::string status = "\n";
    status += readFile(self + "/status");
    // A size of 1 means only the added newline is there: the status file read as empty, so the
    // process is taken to have gone.
    if (status.size() == 1) {
        return "pid " + std::to_string(pid) + " is gone\n";
    }
    std::string report = "pid " + std::to_string(pid) + ":";
    for (const char* field :
         {"Name", "State", "PPid", "SigQ", "SigPnd", "ShdPnd", "SigBlk", "SigIgn", "SigCgt"}) {
        std::string key = "\n";
        key.append(field).append(":");
        const auto at = status.find(key);
        if (at != std::string::npos) {
            const auto end = status.find('\n', at + 1);
            report += ' ';
            // Copies the line from the field name up to, but not including, its newline.
            report += status.substr(at + 1, end - at - 1);
        }
    }
    report += "\n";
    std::error_code error;
    // Each thread gets its id, name, state letter and the wchan text as read.
    for (const auto& task : fs::directory_iterator(self + "/task", error)) {
        report += "  thread " + task.path().filename().string() + " " +
                  nameIn(task.path() / "comm") + " " + stateIn(task.path() / "stat") + " in " +
                  readFile(task.path() / "wchan") + "\n";
    }
    return report;
}

} // namespace orvane::testing
