// Every stop signal on every host: the program ends by that same signal
// within half a second of it being sent, as a Unix program that cleans up on
// a signal does, says nothing (headless: the one line of what it kept) and
// leaves nothing behind: no process of its own, no temporary image. Also a
// stop that is already waiting as the program starts (it starts itself anew
// at once, with the stop held across), and stop signals ignored on entry.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include "WaylandSupport.h"

#include <csignal>
#include <cstring>
#include <optional>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr Milliseconds kPromptEnd = 500ms;

enum class Host { X11, Wayland, Headless };

const char* nameOf(Host host) {
    switch (host) {
    case Host::X11:
        return "X11";
    case Host::Wayland:
        return "Wayland";
    default:
        return "Headless";
    }
}

// A headless run long enough never to end by itself, every frame into a
// folder: a stop may find an image half written.
Launch headlessRun(const fs::path& dir) {
    return programIn(dir, {"--headless", "--size", "320x180", "--frames", "100000", "--output",
                           (dir / "frames").string()});
}

// True once no process is left in the group the run was started in: the
// program and anything it started (a shader trial).
bool groupGone(pid_t group) {
    return kill(-group, 0) != 0 && errno == ESRCH;
}

struct StopCase {
    Host host;
    int number;
};

std::string nameOf(const StopCase& c) {
    return std::string(nameOf(c.host)) + "_" + sigabbrev_np(c.number);
}

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << nameOf(c);
}

class StopSignalOnEveryHost : public testing::TestWithParam<StopCase> {};

TEST_P(StopSignalOnEveryHost, EndsBySignalWithinHalfASecondLeavingNothingBehind) {
    const StopCase& c = GetParam();
    TempDir dir;
    std::optional<Xvfb> x;
    std::optional<Sway> sway;
    std::optional<Process> run;
    // SIGQUIT's default action dumps core: a run that left its end to it
    // would show that in its status, and leave the core behind.
    const auto launched = [](Launch launch) {
        launch.allowCoreDumps = true;
        return launch;
    };
    // The saver runs, past its start: it draws, or writes frames.
    switch (c.host) {
    case Host::X11: {
        x.emplace();
        run.emplace(launched(programIn(dir.path(), {"-root"}, x->name())));
        Stats stats;
        ASSERT_TRUE(eventually(
            15s, [&] { return showsSwarm(stats = analyse(grabWindow(x->display(), x->root()))); }))
            << stats.describe() << "\n"
            << standardErrorIn(dir.path());
        break;
    }
    case Host::Wayland: {
        sway.emplace();
        run.emplace(launched(waylandSaver(*sway, {"-root"}, dir.path() / "stderr.txt")));
        const Stats stats = waitForSwarm(*sway);
        ASSERT_TRUE(showsSwarm(stats)) << stats.describe() << "\n" << standardErrorIn(dir.path());
        break;
    }
    case Host::Headless:
        run.emplace(launched(headlessRun(dir.path())));
        ASSERT_TRUE(eventually(30s, [&] {
            return fs::exists(dir.path() / "frames" / "frame-00003.png") || !run->running();
        }));
        ASSERT_TRUE(run->running()) << standardErrorIn(dir.path());
        break;
    }

    const auto sent = Clock::now();
    run->signal(c.number);
    const auto status = run->waitFor(5s);
    const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - sent);
    RecordProperty("milliseconds_to_end", static_cast<int>(took.count()));
    EXPECT_TRUE(endedBySignal(status, c.number)) << standardErrorIn(dir.path());
    EXPECT_LT(took, kPromptEnd) << "took " << took.count() << " ms to end";
    const std::string said = standardErrorIn(dir.path());
    if (c.host == Host::Headless) {
        EXPECT_TRUE(isOneFailureLine(said));
        EXPECT_TRUE(said.starts_with("orvane: stopped after frame ")) << said;
        EXPECT_EQ(unfinishedImages(dir.path() / "frames"), std::vector<std::string>{});
    } else {
        EXPECT_EQ(said, "");
    }
    EXPECT_TRUE(groupGone(run->pid())) << "a process of the run is left";
    EXPECT_FALSE(fs::exists(dir.path() / "core")) << "a core dump is left";
}

std::vector<StopCase> everyHostAndSignal() {
    std::vector<StopCase> cases;
    for (const Host host : {Host::X11, Host::Wayland, Host::Headless}) {
        for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
            cases.push_back({host, number});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, StopSignalOnEveryHost, testing::ValuesIn(everyHostAndSignal()),
                         [](const auto& info) { return nameOf(info.param); });

// ---------------------------------------------------------------------------
// A stop sent before the program runs, held until it takes its signals: it
// crosses the program's new start (it starts itself again at once, for huge
// pages) and still ends it, by that signal, before anything is written.

TEST(StopSignalAtTheStart, HeldAcrossTheNewStartEndsTheProgramByThatSignal) {
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sigabbrev_np(number));
        TempDir dir;
        Launch launch = headlessRun(dir.path());
        launch.heldSignal = number;
        Process run(launch);
        const auto status = run.waitFor(10s);
        EXPECT_TRUE(endedBySignal(status, number)) << standardErrorIn(dir.path());
        EXPECT_EQ(standardErrorIn(dir.path()), "");
        EXPECT_FALSE(fs::exists(dir.path() / "frames"));
    }
}

// A job that a script starts in the background has SIGINT and SIGQUIT
// ignored, and so does the program, through its new start; SIGTERM still
// stops it.
TEST(StopSignalAtTheStart, IgnoredOnEntryStaysIgnored) {
    TempDir dir;
    Launch launch = headlessRun(dir.path());
    launch.ignoredSignals = {SIGINT, SIGQUIT};
    Process run(launch);
    ASSERT_TRUE(eventually(30s, [&] {
        return fs::exists(dir.path() / "frames" / "frame-00001.png") || !run.running();
    }));
    ASSERT_TRUE(catchesSignal(run.pid(), SIGTERM)) << standardErrorIn(dir.path());
    EXPECT_TRUE(ignoresSignal(run.pid(), SIGINT));
    EXPECT_TRUE(ignoresSignal(run.pid(), SIGQUIT));
    // An ignored signal is dropped as it is sent; had either been taken, the
    // run would have ended by it, the first stop.
    run.signal(SIGINT);
    run.signal(SIGQUIT);
    run.signal(SIGTERM);
    EXPECT_TRUE(endedBySignal(run.waitFor(5s), SIGTERM)) << standardErrorIn(dir.path());
}

// A stop signal ignored on entry and sent before the program runs (a
// SIGHUP under nohup as the terminal closes): the new start holds it, and the
// program must drop it rather than keep it blocked and pending for life,
// where a lost connection would later take it for a stop.
TEST(StopSignalAtTheStart, IgnoredAndHeldOnEntryIsDroppedOnceRunning) {
    TempDir dir;
    Launch launch = headlessRun(dir.path());
    launch.ignoredSignals = {SIGHUP};
    launch.heldSignal = SIGHUP;
    Process run(launch);
    ASSERT_TRUE(eventually(30s, [&] {
        return fs::exists(dir.path() / "frames" / "frame-00001.png") || !run.running();
    }));
    ASSERT_TRUE(catchesSignal(run.pid(), SIGTERM)) << standardErrorIn(dir.path());
    EXPECT_TRUE(ignoresSignal(run.pid(), SIGHUP));
    EXPECT_FALSE(blocksSignal(run.pid(), SIGHUP));
    EXPECT_FALSE(holdsPendingSignal(run.pid(), SIGHUP));
    run.signal(SIGTERM);
    EXPECT_TRUE(endedBySignal(run.waitFor(5s), SIGTERM)) << standardErrorIn(dir.path());
}

} // namespace
} // namespace e2e
