// Many activations and deactivations under the real XScreenSaver daemon, the
// way a day of idling and waking starts and stops the saver; and how the
// daemon logs a saver it stopped.
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <csignal>
#include <cstring>
#include <random>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Lines of the daemon's log that tell of a saver that did not end as it
// should.
std::string abnormalEnds(const std::string& log) {
    std::string found;
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = std::min(log.find('\n', start), log.size());
        const std::string line = log.substr(start, end - start);
        for (const char* bad :
             {"exited abnormally", "terminated with signal", "core dumped", "crashed", "orvane:"}) {
            if (line.find(bad) != std::string::npos) {
                found += line + "\n";
                break;
            }
        }
        start = end + 1;
    }
    return found;
}

// Whether `pid` is the daemon's xscreensaver-gfx.
bool isGfx(pid_t pid) {
    return pid > 1 && processName(pid) == "xscreensaver-gf";
}

// The first line of `text` that holds `part`, or "".
std::string lineWith(const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = text.rfind('\n', at);
    const std::size_t begin = start == std::string::npos ? 0 : start + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

// The last `count` lines of `text`.
std::string lastLines(const std::string& text, int count) {
    std::size_t start = text.size();
    for (int line = 0; line < count && start > 0; ++line) {
        const std::size_t previous = start >= 2 ? text.rfind('\n', start - 2) : std::string::npos;
        start = previous == std::string::npos ? 0 : previous + 1;
    }
    return text.substr(start);
}

TEST(XScreenSaverDaemonCycles, LeaveNoSaverNoZombieAndNoAbnormalExit) {
    const int cycles = repetitions(40, 200);
    RecordProperty("cycles", cycles);
    Xvfb x;
    TempDir dir;
    openUp(dir.path());
    // An installed tree, which the daemon's user can read.
    const fs::path program = install(dir.path() / "prefix", dir.path() / "install.log");
    ASSERT_FALSE(program.empty()) << readFile(dir.path() / "install.log");
    ScreenSaverDaemon daemon(x, dir.path(), program);
    ASSERT_TRUE(daemon.ready()) << daemon.log();

    // Deactivation comes at a varied moment of the saver's life: while it
    // starts its GPU device and compiles, or while the swarm flies.
    std::mt19937 generator(2024);
    std::uniform_int_distribution<int> lifetime(0, 700);
    const auto start = Clock::now();
    int lateStops = 0;
    int nudges = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        ASSERT_EQ(daemon.command({"-activate"}), 0) << "cycle " << cycle << "\n" << daemon.log();
        std::vector<pid_t> savers;
        ASSERT_TRUE(
            eventually(10s, [&] { return !(savers = findProgram(daemon.pid(), program)).empty(); }))
            << "cycle " << cycle << ": no saver started\n"
            << daemon.log();
        // The daemon's xscreensaver-gfx, the savers' parent, stops them; -1
        // when the parent is already someone else (never signalled below).
        std::vector<pid_t> parents;
        for (pid_t saver : savers) {
            const pid_t parent = parentOf(saver).value_or(-1);
            parents.push_back(isGfx(parent) ? parent : -1);
        }
        std::this_thread::sleep_for(Milliseconds(lifetime(generator)));
        ASSERT_EQ(daemon.command({"-deactivate"}), 0) << "cycle " << cycle << "\n" << daemon.log();
        const auto deactivated = Clock::now();
        for (std::size_t i = 0; i < savers.size(); ++i) {
            const pid_t saver = savers[i], gfx = parents[i];
            // The saver has had its SIGTERM once gfx says so, or lost its
            // window once gfx is gone.
            const std::string killing = "killing pid " + std::to_string(saver) + " ";
            const auto stopped = [&] {
                return !isAlive(saver) || !isAlive(gfx) ||
                       daemon.log().find(killing) != std::string::npos;
            };
            // XScreenSaver 6.06's gfx can miss the wake-up for a SIGTERM that
            // comes while it is still starting; it acts on it at its next
            // timer (about 4.5 s later) or, on a busy machine, not at all
            // until another signal wakes it.
            if (!eventually(10s, stopped) && isGfx(gfx)) {
                ++nudges;
                ::kill(gfx, SIGTERM);
                ASSERT_TRUE(eventually(10s, stopped))
                    << "cycle " << cycle << ": xscreensaver-gfx never stopped saver " << saver
                    << "\n"
                    << processReport(gfx) << processReport(saver) << lastLines(daemon.log(), 60);
            }
            ASSERT_TRUE(eventually(5s, [&] { return !isAlive(saver); }))
                << "cycle " << cycle << ": saver " << saver << " still runs after its stop\n"
                << processReport(saver) << processReport(gfx) << lastLines(daemon.log(), 60);
            if (Clock::now() - deactivated > 1s) {
                ++lateStops;
            }
        }
    }
    RecordProperty(
        "milliseconds",
        static_cast<int>(std::chrono::duration_cast<Milliseconds>(Clock::now() - start).count()));
    RecordProperty("stopped_late_by_the_daemon", lateStops);
    RecordProperty("gfx_woken_by_a_second_sigterm", nudges);

    // Once the daemon has reaped the last one: nothing left behind, not even
    // a saver orphaned away from the daemon: every process descends from
    // pid 0, and this installed copy runs only here.
    EXPECT_TRUE(eventually(2s, [&] { return findProgram(0, program).empty(); }))
        << findProgram(0, program).size() << " savers still run";
    EXPECT_TRUE(eventually(2s, [&] { return findZombies(daemon.pid(), "orvane").empty(); }))
        << findZombies(daemon.pid(), "orvane").size() << " zombies";
    const std::string log = daemon.log();
    EXPECT_EQ(abnormalEnds(log), "") << log;
}

// Selecting the saver again while it runs (as the settings program does, and
// as -cycle does) makes xscreensaver-gfx stop the running one with SIGTERM,
// start another and, once the first has ended, log how it ended: "exited
// normally" for a saver that ended by the SIGTERM, as a stock hack does,
// and "exited abnormally with status 0" for one that exited by itself.
// (A deactivation's gfx goes away with its saver and logs nothing.)
TEST(XScreenSaverDaemonSwitch, LogsEachStoppedSaverAsEndedNormallyBySigterm) {
    Xvfb x;
    TempDir dir;
    openUp(dir.path());
    const fs::path program = install(dir.path() / "prefix", dir.path() / "install.log");
    ASSERT_FALSE(program.empty()) << readFile(dir.path() / "install.log");
    ScreenSaverDaemon daemon(x, dir.path(), program);
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    ASSERT_EQ(daemon.command({"-select", "1"}), 0) << daemon.log();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<pid_t> savers;
        ASSERT_TRUE(eventually(15s, [&] {
            return (savers = findProgram(daemon.pid(), program)).size() == 1;
        })) << daemon.log();
        const pid_t saver = savers.front();
        // The saver runs, so that the SIGTERM is its own to handle: before
        // its handler the kernel's default action would end it by the
        // signal whatever the program does.
        // XScreenSaver runs it at nice 10: on a busy machine the wait is
        // bounded by the CPU time it has had (5 s), a minute at most.
        Stats stats;
        eventually(60s, [&] {
            return (catchesSignal(saver, SIGTERM) &&
                    showsSwarm(stats = analyse(grab(x.display(), 0, 0, 1280, 720)))) ||
                   cpuSeconds(saver) > 5.0;
        });
        ASSERT_TRUE(catchesSignal(saver, SIGTERM) && showsSwarm(stats)) << stats.describe() << "\n"
                                                                        << daemon.log();
        ASSERT_EQ(daemon.command({"-select", "1"}), 0) << daemon.log();
        const std::string ended = "child pid " + std::to_string(saver) + " ";
        std::string line;
        ASSERT_TRUE(
            eventually(15s, [&] { return !(line = lineWith(daemon.log(), ended)).empty(); }))
            << "xscreensaver-gfx never logged the end of saver " << saver << "\n"
            << lastLines(daemon.log(), 40);
        EXPECT_NE(line.find("exited normally"), std::string::npos) << line;
        EXPECT_NE(line.find("SIGTERM"), std::string::npos) << line;
        EXPECT_EQ(abnormalEnds(line), "");
    }
}

} // namespace
} // namespace e2e
