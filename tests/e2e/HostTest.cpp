// The program under the real screen-saver hosts: the XScreenSaver daemon and
// xsecurelock, each on a private Xvfb.
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The screen once `saver` shows the swarm. The wait is bounded by the CPU
// time the saver has had, not by the clock: a host may run its saver at a
// low priority (XScreenSaver's nice 10), and on a busy machine it then waits
// long for the second or so of CPU its start takes, which is no fault of its
// own; one that has had five seconds and shows nothing is faulty. A minute
// is the outer bound.
Stats waitForSwarm(Display* display, pid_t saver) {
    constexpr double kCpuSeconds = 5.0;
    Stats last;
    eventually(60s, [&] {
        last = analyse(grab(display, 0, 0, 1280, 720));
        return showsSwarm(last) || !isAlive(saver) || cpuSeconds(saver) > kCpuSeconds;
    });
    return last;
}

// The one saver process under `host`, once there is one.
pid_t waitForSaver(pid_t host, const fs::path& program, Milliseconds timeout = 10s) {
    std::vector<pid_t> found;
    eventually(timeout, [&] { return !(found = findProgram(host, program)).empty(); });
    return found.empty() ? 0 : found.front();
}

bool goneWithin(pid_t pid, Milliseconds timeout) {
    return eventually(timeout, [&] { return !isAlive(pid); });
}

TEST(XScreenSaverDaemon, RunsTheSaverWhileActiveAndEndsItOnDeactivation) {
    Xvfb x;
    TempDir dir;
    openUp(dir.path());
    // An installed tree, which the daemon's user can read.
    const fs::path program = install(dir.path() / "prefix", dir.path() / "install.log");
    ASSERT_FALSE(program.empty()) << readFile(dir.path() / "install.log");

    ScreenSaverDaemon daemon(x, dir.path(), program);
    const auto log = [&] { return daemon.log(); };
    ASSERT_TRUE(daemon.ready()) << log();

    ASSERT_EQ(daemon.command({"-select", "1"}), 0) << log();
    const pid_t saver = waitForSaver(daemon.pid(), program);
    ASSERT_NE(saver, 0) << log();
    const Stats stats = waitForSwarm(x.display(), saver);
    EXPECT_TRUE(showsSwarm(stats)) << stats.describe() << "\n" << log();

    ASSERT_EQ(daemon.command({"-deactivate"}), 0) << log();
    EXPECT_TRUE(goneWithin(saver, 1s)) << log();
}

TEST(XSecureLock, RunsTheSaverWhileLockedAndEndsItOnUnlock) {
    Xvfb x;
    TempDir dir;
    const fs::path program = builtProgram();
    // An authentication module that accepts at once. xsecurelock wants its
    // name to start with auth_.
    const fs::path accept = dir.path() / "auth_accept";
    writeFile(accept, "#!/bin/sh\nexit 0\n");
    fs::permissions(accept, fs::perms::owner_all);

    Launch launch;
    launch.argv = {"xsecurelock"};
    launch.environment = {{"DISPLAY", x.name()},
                          {"XSECURELOCK_SAVER", program.string()},
                          {"XSECURELOCK_AUTH", accept.string()},
                          {"XSCREENSAVER_WINDOW", std::nullopt}};
    launch.stderrFile = dir.path() / "xsecurelock.txt";
    Process locker(launch);
    const auto log = [&] { return readFile(dir.path() / "xsecurelock.txt"); };

    const pid_t saver = waitForSaver(locker.pid(), program);
    ASSERT_NE(saver, 0) << log();
    const Stats stats = waitForSwarm(x.display(), saver);
    EXPECT_TRUE(showsSwarm(stats)) << stats.describe() << "\n" << log();

    // Moving the pointer wakes the locker, which asks the module, which
    // accepts: the screen unlocks and the locker ends.
    int step = 0;
    const bool unlocked = eventually(10s, [&] {
        ++step;
        XWarpPointer(x.display(), None, x.root(), 0, 0, 0, 0, 200 + 40 * (step % 2),
                     200 + 30 * (step % 3));
        XFlush(x.display());
        return !locker.running();
    });
    ASSERT_TRUE(unlocked) << log();
    EXPECT_TRUE(exitedWith(locker.waitFor(0ms), 0)) << log();
    EXPECT_TRUE(goneWithin(saver, 1s));
}

} // namespace
} // namespace e2e
