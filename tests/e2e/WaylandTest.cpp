// The program as a Wayland client, under a real sway (headless) and weston:
// what shows on each output, the input that ends the saver and the input
// that must not end the wallpaper, outputs that come and go, signals, and a
// compositor that goes away.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include "WaylandSupport.h"

#include <algorithm>
#include <csignal>
#include <random>
#include <sstream>

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string errorsIn(const fs::path& file) {
    return readFile(file);
}

void expectExit(std::optional<int> status, int code, const fs::path& errors) {
    EXPECT_TRUE(exitedWith(status, code)) << errorsIn(errors);
}

// ---------------------------------------------------------------------------
// Its own window.

TEST(WaylandWindow, ShowsTheSwarmMovingDrawsNothingWhileHiddenAndEndsWhenClosed) {
    Sway sway;
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";
    Process run(waylandSaver(sway, {}, errors));

    const Stats stats = waitForSwarm(sway);
    ASSERT_TRUE(showsSwarm(stats)) << stats.describe() << "\n" << errorsIn(errors);
    const Image first = sway.screenshot();
    std::this_thread::sleep_for(500ms);
    const Image later = sway.screenshot();
    EXPECT_GT(difference(first, later), 0.001) << "the swarm does not move";

    // On another workspace the window is not shown, the compositor asks for
    // no frames, and the saver draws none: next to no CPU time (a frame
    // costs tens of milliseconds here).
    ASSERT_EQ(sway.message({"workspace", "2"}), 0);
    std::this_thread::sleep_for(300ms);
    const double hiddenStart = cpuSeconds(run.pid());
    std::this_thread::sleep_for(1s);
    EXPECT_LE(cpuSeconds(run.pid()) - hiddenStart, 0.05) << "drew while hidden";
    ASSERT_EQ(sway.message({"workspace", "1"}), 0);
    const Stats back = waitForSwarm(sway);
    EXPECT_TRUE(showsSwarm(back)) << "shown again: " << back.describe();

    // The tiled window is the focused one: `kill` asks it to close.
    EXPECT_EQ(sway.message({"kill"}), 0);
    expectExit(run.waitFor(3s), 0, errors);
    EXPECT_EQ(errorsIn(errors), "");
}

TEST(WaylandWindow, RunsUnderWestonAndEndsOnSigterm) {
    Weston weston;
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";
    Process run(waylandSaver(weston, {"-fps"}, errors));
    // Drawing frames: its CPU time grows while it runs. (weston's headless
    // screenshots need its debug mode, so the pixels are sway's tests.)
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(run.running()) << errorsIn(errors) << readFile(weston.log());
    const double before = cpuSeconds(run.pid());
    std::this_thread::sleep_for(1s);
    EXPECT_GT(cpuSeconds(run.pid()), before + 0.1) << "no frames drawn";
    run.signal(SIGTERM);
    expectExit(run.waitFor(2s), 0, errors);
    EXPECT_EQ(errorsIn(errors), "");
}

TEST(WaylandWindow, WithoutAGpuDeviceShowsThePinkText) {
    Sway sway;
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";
    Process run(
        waylandSaver(sway, {}, errors, {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent.json"}}));
    Stats stats;
    eventually(15s, [&] {
        stats = analyse(sway.screenshot());
        return showsFailureText(stats);
    });
    EXPECT_TRUE(showsFailureText(stats)) << stats.describe() << "\n" << errorsIn(errors);
    run.signal(SIGTERM);
    expectExit(run.waitFor(2s), 0, errors);
    EXPECT_EQ(errorsIn(errors), "orvane: No Metal device is available.\n");
}

// ---------------------------------------------------------------------------
// The saver over every output.

TEST(WaylandRoot, CoversEveryOutputAsTheyComeAndGo) {
    Sway sway;
    ASSERT_EQ(sway.message({"create_output"}), 0);
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";
    Process run(waylandSaver(sway, {"-root"}, errors));
    for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
        const Stats stats = waitForSwarm(sway, output);
        EXPECT_TRUE(showsSwarm(stats)) << output << ": " << stats.describe() << "\n"
                                       << errorsIn(errors);
    }

    ASSERT_EQ(sway.message({"output", "HEADLESS-2", "disable"}), 0);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(run.running()) << errorsIn(errors);
    const Stats kept = waitForSwarm(sway, "HEADLESS-1");
    EXPECT_TRUE(showsSwarm(kept)) << "the other output: " << kept.describe();

    ASSERT_EQ(sway.message({"output", "HEADLESS-2", "enable"}), 0);
    const Stats back = waitForSwarm(sway, "HEADLESS-2");
    EXPECT_TRUE(showsSwarm(back)) << "after enabling again: " << back.describe();

    // A third output while it runs.
    ASSERT_EQ(sway.message({"create_output"}), 0);
    const Stats third = waitForSwarm(sway, "HEADLESS-3");
    EXPECT_TRUE(showsSwarm(third)) << "a new output: " << third.describe();

    run.signal(SIGTERM);
    expectExit(run.waitFor(2s), 0, errors);
    EXPECT_EQ(errorsIn(errors), "");
}

// With one sample the saver draws straight into its surface, which must then
// follow the output's size by itself: grown to more than twice its area, the
// output is still mostly the swarm's clear colour.
TEST(WaylandRoot, WithOneSampleFillsTheOutputAfterItGrows) {
    Sway sway;
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";
    Process run(waylandSaver(sway, {"-root", "-samples", "1"}, errors));
    ASSERT_TRUE(showsSwarm(waitForSwarm(sway))) << errorsIn(errors);

    ASSERT_EQ(sway.message({"output", "HEADLESS-1", "resolution", "1920x1080"}), 0);
    Image grown;
    Stats stats;
    EXPECT_TRUE(eventually(15s,
                           [&] {
                               grown = sway.screenshot();
                               stats = analyse(grown);
                               return grown.width == 1920 && showsSwarm(stats);
                           }))
        << grown.width << "x" << grown.height << ": " << stats.describe() << "\n"
        << errorsIn(errors);

    run.signal(SIGTERM);
    expectExit(run.waitFor(2s), 0, errors);
    EXPECT_EQ(errorsIn(errors), "");
}

// The input tool's devices are new to the saver, which binds them in its own
// time (slow on a busy machine); the input comes a few times, so one of them
// arrives after that.
std::vector<std::string> repeatedInput(const std::vector<std::string>& actions) {
    std::vector<std::string> all;
    for (int i = 0; i < 5; ++i) {
        all.insert(all.end(), {"wait", "300"});
        all.insert(all.end(), actions.begin(), actions.end());
    }
    return all;
}

struct Input {
    const char* name;
    std::vector<std::string> actions;
};
void PrintTo(const Input& i, std::ostream* out) {
    *out << i.name;
}

const Input kInputs[] = {
    {"PointerMotion", {"motion", "25", "10"}}, {"Button", {"button"}}, {"Key", {"key", "30"}}, // a
};

class WaylandRootInput : public testing::TestWithParam<Input> {};

TEST_P(WaylandRootInput, EndsTheSaverAtOnce) {
    Sway sway;
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";
    Process run(waylandSaver(sway, {"-root"}, errors));
    ASSERT_TRUE(showsSwarm(waitForSwarm(sway))) << errorsIn(errors);
    ASSERT_EQ(injectInput(sway, repeatedInput(GetParam().actions)), 0);
    expectExit(run.waitFor(1s), 0, errors);
    EXPECT_EQ(errorsIn(errors), "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, WaylandRootInput, testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaylandRoot, NewPointerDevicesAloneDoNotEndIt) {
    Sway sway;
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";
    Process run(waylandSaver(sway, {"-root"}, errors));
    ASSERT_TRUE(showsSwarm(waitForSwarm(sway))) << errorsIn(errors);
    // Devices that appear (the pointer enters the surface) are not input.
    ASSERT_EQ(injectInput(sway, {"wait", "500"}), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(run.running()) << errorsIn(errors);
}

TEST(WaylandBackground, TakesNoInputAndRunsUntilSigterm) {
    Sway sway;
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";
    Process run(waylandSaver(sway, {"--background"}, errors));
    const Stats stats = waitForSwarm(sway);
    ASSERT_TRUE(showsSwarm(stats)) << stats.describe() << "\n" << errorsIn(errors);
    ASSERT_EQ(injectInput(sway, repeatedInput({"motion", "30", "30", "button", "key", "30"})), 0);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(run.running()) << errorsIn(errors);
    run.signal(SIGTERM);
    expectExit(run.waitFor(2s), 0, errors);
    EXPECT_EQ(errorsIn(errors), "");
}

// ---------------------------------------------------------------------------
// Ends that come from outside.

TEST(WaylandSignals, SigtermAtRandomMomentsEndsWithStatusZeroWithinHalfASecond) {
    Sway sway;
    std::mt19937 random(20261217);
    const char* modes[] = {"-root", "--background", ""};
    for (int i = 0; i < repetitions(6, 60); ++i) {
        TempDir dir;
        const fs::path errors = dir.path() / "stderr.txt";
        std::vector<std::string> args;
        if (*modes[i % 3] != '\0') {
            args.push_back(modes[i % 3]);
        }
        Process run(waylandSaver(sway, args, errors));
        // From the moment it takes the signals: before that the default
        // action ends it, which is the loader's time, not the program's.
        ASSERT_TRUE(eventually(10s, [&] { return catchesSignal(run.pid(), SIGTERM); }));
        std::this_thread::sleep_for(
            Milliseconds(std::uniform_int_distribution<int>(0, 1500)(random)));
        run.signal(i % 2 == 0 ? SIGTERM : SIGINT);
        SCOPED_TRACE("run " + std::to_string(i) + " " + modes[i % 3]);
        expectExit(run.waitFor(500ms), 0, errors);
        EXPECT_EQ(errorsIn(errors), "");
    }
}

TEST(WaylandCompositorLost, EndsWithOneLineAndStatusOne) {
    for (const char* mode : {"-root", ""}) {
        SCOPED_TRACE(mode);
        Sway sway;
        TempDir dir;
        const fs::path errors = dir.path() / "stderr.txt";
        std::vector<std::string> args;
        if (*mode != '\0') {
            args.push_back(mode);
        }
        Process run(waylandSaver(sway, args, errors));
        const Stats stats = waitForSwarm(sway);
        ASSERT_TRUE(showsSwarm(stats)) << stats.describe() << "\n"
                                       << errorsIn(errors) << readFile(sway.log());
        sway.kill();
        expectExit(run.waitFor(2s), 1, errors);
        EXPECT_TRUE(isOneFailureLine(errorsIn(errors)));
    }
}

// ---------------------------------------------------------------------------
// With swayidle, as the README shows.

TEST(WaylandSwayidle, StartsTheSaverOnIdleAndInputEndsIt) {
    Sway sway;
    TempDir dir;
    const fs::path errors = dir.path() / "saver.txt";
    Launch idle;
    idle.argv = {"swayidle", "-w", "timeout", "1",
                 builtProgram().string() + " -root 2>>" + errors.string()};
    idle.environment = sway.clientEnvironment();
    idle.stderrFile = dir.path() / "swayidle.txt";
    Process swayidle(idle);

    std::vector<pid_t> savers;
    ASSERT_TRUE(eventually(15s, [&] {
        savers = findProgram(swayidle.pid(), builtProgram());
        return !savers.empty();
    })) << readFile(idle.stderrFile);
    const Stats stats = waitForSwarm(sway);
    EXPECT_TRUE(showsSwarm(stats)) << stats.describe() << "\n" << errorsIn(errors);

    ASSERT_EQ(injectInput(sway, repeatedInput({"motion", "20", "20"})), 0);
    EXPECT_TRUE(eventually(2s, [&] { return !isAlive(savers.front()); })) << "input did not end it";
    EXPECT_TRUE(swayidle.running());
    EXPECT_EQ(errorsIn(errors), "");
}

// ---------------------------------------------------------------------------
// Starts that cannot go on: one line, and the status.

TEST(WaylandRefusals, PrintOneLineAndStatusOne) {
    Weston weston; // no layer-shell
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool withCompositor;
        const char* says;
    };
    const Case cases[] = {
        {"RootWithoutLayerShell", {"-root"}, true, "layer-shell"},
        {"BackgroundWithoutLayerShell", {"--background"}, true, "layer-shell"},
        {"ForcedWaylandWithoutCompositor", {"--wayland"}, false, "cannot connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path errors = dir.path() / "stderr.txt";
        Launch launch = waylandSaver(weston, c.args, errors);
        if (!c.withCompositor) {
            launch.environment.emplace_back("WAYLAND_DISPLAY", "no-such-compositor");
        }
        EXPECT_EQ(runCommand(launch, 20s), 1) << readFile(weston.log());
        const std::string text = errorsIn(errors);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_TRUE(isOneFailureLine(text));
    }
}

} // namespace
} // namespace e2e
