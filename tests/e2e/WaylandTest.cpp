// The program as a Wayland client, under a real sway (headless) and weston:
// what shows on each output, the input that ends the saver and the input
// that must not end the wallpaper, outputs that come and go, signals, and a
// compositor that goes away.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include "WaylandSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string errorsIn(const fs::path& file) {
    return readFile(file);
}

void expectExit(std::optional<int> status, int code, const fs::path& errors) {
    EXPECT_TRUE(exitedWith(status, code)) << errorsIn(errors);
}

// Ended by the stop signal `number`, as a program that cleans up on it does.
void expectStopped(std::optional<int> status, int number, const fs::path& errors) {
    EXPECT_TRUE(endedBySignal(status, number)) << errorsIn(errors);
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
    expectStopped(run.waitFor(2s), SIGTERM, errors);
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
    expectStopped(run.waitFor(2s), SIGTERM, errors);
    // The system's text first, then why and what to install.
    EXPECT_EQ(errorsIn(errors),
              "orvane: No Metal device is available. No EGL driver draws on this kind of display "
              "(EGL_BAD_PARAMETER): "
              "install Mesa's EGL and DRI drivers (libegl-mesa0 and libgl1-mesa-dri on Debian) "
              "or your GPU's own driver.\n");
}

// Aligned 2x2 blocks whose four pixels are not all alike: none where a
// buffer of half the resolution was doubled to fill the output, many where
// the swarm's edges were drawn at the output's own resolution.
long mixedBlocks(const Image& image) {
    long mixed = 0;
    for (int y = 0; y + 1 < image.height; y += 2) {
        for (int x = 0; x + 1 < image.width; x += 2) {
            const std::uint32_t p = image.at(x, y);
            mixed +=
                p != image.at(x + 1, y) || p != image.at(x, y + 1) || p != image.at(x + 1, y + 1)
                    ? 1
                    : 0;
        }
    }
    return mixed;
}

// The output's scale goes to 2 while the window shows: its buffers follow,
// as the layer surfaces' do, instead of being enlarged by the compositor.
TEST(WaylandWindow, FollowsTheOutputsScaleWhileRunning) {
    Sway sway;
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";
    Process run(waylandSaver(sway, {}, errors));
    ASSERT_TRUE(showsSwarm(waitForSwarm(sway))) << errorsIn(errors);

    ASSERT_EQ(sway.message({"output", "HEADLESS-1", "scale", "2"}), 0);
    ASSERT_EQ(sway.outputScale("HEADLESS-1"), 2.0) << "the scale did not change";
    Image shot;
    long mixed = 0;
    EXPECT_TRUE(eventually(10s,
                           [&] {
                               shot = sway.screenshot();
                               mixed = mixedBlocks(shot);
                               return showsSwarm(analyse(shot)) && mixed > 200;
                           }))
        << "drawn at scale 1 and enlarged: " << mixed << " mixed blocks of 2x2 pixels, "
        << analyse(shot).describe() << "\n"
        << errorsIn(errors);

    run.signal(SIGTERM);
    expectStopped(run.waitFor(2s), SIGTERM, errors);
    EXPECT_EQ(errorsIn(errors), "");
}

// ---------------------------------------------------------------------------
// The saver over every output.

// Outputs that really go: those of a nested sway, whose windows in the
// outer sway are closed (sway 1.7's headless outputs cannot be disabled).
TEST(WaylandRoot, CoversEveryOutputAsTheyComeAndGo) {
    NestedSway sway(2);
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";
    Process run(waylandSaver(sway.inner, {"-root"}, errors));
    for (const char* output : {"WL-1", "WL-2"}) {
        const Stats stats = waitForSwarm(sway.inner, output);
        EXPECT_TRUE(showsSwarm(stats)) << output << ": " << stats.describe() << "\n"
                                       << errorsIn(errors);
    }

    ASSERT_EQ(sway.unplug("WL-2"), 0);
    ASSERT_TRUE(eventually(5s, [&] { return !sway.inner.hasOutput("WL-2"); }))
        << "the output is still there";
    EXPECT_EQ(sway.inner.screenshot("WL-2").width, 0) << "a client still sees the output";
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(run.running()) << errorsIn(errors);
    // The other output took the whole outer screen meanwhile.
    const Stats kept = waitForSwarm(sway.inner, "WL-1");
    EXPECT_TRUE(showsSwarm(kept)) << "the other output: " << kept.describe();

    // A new output while it runs.
    ASSERT_EQ(sway.inner.message({"create_output"}), 0);
    const Stats added = waitForSwarm(sway.inner, "WL-3");
    EXPECT_TRUE(showsSwarm(added)) << "a new output: " << added.describe();

    run.signal(SIGTERM);
    expectStopped(run.waitFor(2s), SIGTERM, errors);
    EXPECT_EQ(errorsIn(errors), "");
}

// An output that comes and goes while the saver is stopped: on waking it
// reads the output's global, binds it, and reads its removal before the
// output's first `done` could come. It never gets a surface, and nothing
// holds on to it.
TEST(WaylandRoot, AnOutputGoneBeforeItWasDescribedIsForgotten) {
    NestedSway sway(1);
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";
    Process run(waylandSaver(sway.inner, {"-root"}, errors));
    ASSERT_TRUE(showsSwarm(waitForSwarm(sway.inner, "WL-1"))) << errorsIn(errors);

    run.signal(SIGSTOP);
    ASSERT_EQ(sway.inner.message({"create_output"}), 0);
    ASSERT_TRUE(eventually(5s, [&] { return sway.inner.hasOutput("WL-2"); }));
    ASSERT_EQ(sway.unplug("WL-2"), 0);
    ASSERT_TRUE(eventually(5s, [&] { return !sway.inner.hasOutput("WL-2"); }))
        << "the output is still there";
    run.signal(SIGCONT);

    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(run.running()) << errorsIn(errors);
    const Image first = sway.inner.screenshot("WL-1");
    std::this_thread::sleep_for(500ms);
    EXPECT_GT(difference(first, sway.inner.screenshot("WL-1")), 0.001) << "the swarm stopped";
    run.signal(SIGTERM);
    expectStopped(run.waitFor(2s), SIGTERM, errors);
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
    const auto grown = [](const Screen& s) { return s.image.width == 1920 && showsSwarm(s.stats); };
    const Screen screen = waitForScreen(sway, grown, 15s);
    EXPECT_TRUE(grown(screen)) << screen.image.width << "x" << screen.image.height << ": "
                               << screen.stats.describe() << "\n"
                               << errorsIn(errors);

    run.signal(SIGTERM);
    expectStopped(run.waitFor(2s), SIGTERM, errors);
    EXPECT_EQ(errorsIn(errors), "");
}

// ---------------------------------------------------------------------------
// An output resized past what the GPU can draw (llvmpipe: 16384 pixels a
// side) and back, in every mode, and a start on such an output: the failure
// text over the whole surface and one line each time the size stops
// fitting, and the swarm moving again once it fits.

constexpr const char* kTooLarge = "16400x200";
constexpr const char* kFitting = "1280x720";

struct ResizeCase {
    const char* name;
    std::vector<std::string> args;
    // The output's modes: at the start, then one after the other.
    std::vector<const char*> modes;
};
void PrintTo(const ResizeCase& c, std::ostream* out) {
    *out << c.name;
}

const ResizeCase kResizeCases[] = {
    {"Root", {"-root"}, {kFitting, kTooLarge, kFitting, kTooLarge, kFitting}},
    {"Window", {}, {kFitting, kTooLarge, kFitting, kTooLarge, kFitting}},
    {"Background", {"--background"}, {kFitting, kTooLarge, kFitting, kTooLarge, kFitting}},
    {"RootStartedTooLarge", {"-root"}, {kTooLarge, kFitting}},
    {"WindowStartedTooLarge", {}, {kTooLarge, kFitting}},
};

class WaylandTargetsTooLarge : public testing::TestWithParam<ResizeCase> {};

TEST_P(WaylandTargetsTooLarge, ShowWhyEachTimeAndMoveAgainOnceTheSizeFits) {
    const ResizeCase& c = GetParam();
    Sway sway;
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";
    std::optional<Process> run;
    int failures = 0;
    for (const char* mode : c.modes) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(sway.message({"output", "HEADLESS-1", "resolution", mode}), 0);
        // sway takes a mode it cannot set without a word: the saver is only
        // judged on a resize that really happened.
        ASSERT_TRUE(eventually(5s, [&] { return sway.currentMode() == mode; }))
            << sway.currentMode();
        if (!run) {
            run.emplace(waylandSaver(sway, c.args, errors));
        }
        const bool fits = std::string_view(mode) == kFitting;
        // The failure text covers the whole output: no old frame (the clear
        // colour) and nothing uncovered (sway's own background) is left.
        const auto expected = [fits](const Screen& s) {
            return fits ? s.image.width == 1280 && showsSwarm(s.stats)
                        : s.image.width == 16400 && showsFailureText(s.stats);
        };
        const Screen screen = waitForScreen(sway, expected);
        EXPECT_TRUE(expected(screen)) << screen.image.width << "x" << screen.image.height << ": "
                                      << screen.stats.describe() << "\n"
                                      << errorsIn(errors);
        if (fits) {
            std::this_thread::sleep_for(500ms);
            EXPECT_GT(difference(screen.image, sway.screenshot()), 0.001)
                << "the swarm does not move";
        } else {
            ++failures;
        }
        const std::string said = errorsIn(errors);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), failures) << said;
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.rfind("orvane: Cannot create the 16400x200 render targets: ", 0), 0u)
                << said;
        }
    }
    run->signal(SIGTERM);
    expectStopped(run->waitFor(2s), SIGTERM, errors);
}

INSTANTIATE_TEST_SUITE_P(Modes, WaylandTargetsTooLarge, testing::ValuesIn(kResizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
    expectStopped(run.waitFor(2s), SIGTERM, errors);
    EXPECT_EQ(errorsIn(errors), "");
}

// Debian's sway configuration: swaybar docked along the top, 23 rows of
// #323232 behind its text; swaybg's picture on the rest.
constexpr int kBarRows = 23;
constexpr std::uint32_t kBarColour = 0x323232;

bool showsBar(const Image& shot) {
    const Image bar = crop(shot, 0, 0, shot.width, kBarRows);
    const auto plain = std::count(bar.pixels.begin(), bar.pixels.end(), kBarColour);
    return plain * 2 > static_cast<std::ptrdiff_t>(bar.pixels.size());
}

// What lies below the bar.
Image desktop(const Image& shot) {
    return crop(shot, 0, kBarRows, shot.width, shot.height - kBarRows);
}

// The mean colour (r, g, b) of the rectangle (x, y, width, height) of `image`.
std::array<double, 3> meanColour(const Image& image, int x, int y, int width, int height) {
    std::array<double, 3> sum{};
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            const std::uint32_t p = image.at(column, row);
            sum[0] += p >> 16 & 0xff;
            sum[1] += p >> 8 & 0xff;
            sum[2] += p & 0xff;
        }
    }
    for (double& channel : sum) {
        channel /= static_cast<double>(width) * height;
    }
    return sum;
}

// Whether the desktop shows `picture` as swaybg's "fill" puts it there
// (scaled to cover the output, centred): each of 8x4 blocks has the mean
// colour of the same part of the picture, within a few levels (the scaling
// smooths its grain). The picture is a blue gradient, so a plain colour or
// a swarm is far from it.
bool showsPicture(const Image& shot, const Image& picture) {
    const double scale = std::max(static_cast<double>(shot.width) / picture.width,
                                  static_cast<double>(shot.height) / picture.height);
    const double left = (picture.width * scale - shot.width) / 2;
    const double top = (picture.height * scale - shot.height) / 2;
    constexpr int kColumns = 8, kRows = 4;
    const int blockWidth = shot.width / kColumns, blockHeight = (shot.height - kBarRows) / kRows;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const int x = column * blockWidth, y = kBarRows + row * blockHeight;
            const auto onScreen = meanColour(shot, x, y, blockWidth, blockHeight);
            const auto inPicture = meanColour(
                picture, static_cast<int>((x + left) / scale), static_cast<int>((y + top) / scale),
                static_cast<int>(blockWidth / scale), static_cast<int>(blockHeight / scale));
            for (int channel = 0; channel < 3; ++channel) {
                if (std::abs(onScreen[channel] - inPicture[channel]) > 6.0) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The picture that /etc/sway/config's `output * bg` line names.
fs::path stockWallpaper() {
    std::istringstream lines(readFile("/etc/sway/config"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string output, all, bg, path;
        if (words >> output >> all >> bg >> path && output == "output" && all == "*" &&
            bg == "bg") {
            return path;
        }
    }
    return {};
}

// The wallpaper in the session most people run: sway as Debian configures
// it, whose swaybg already draws a picture on every output and whose bar
// docks at the top. The swarm must show over swaybg's picture, leave the bar
// alone (also once a reload has started a new bar and a new swaybg), and
// stay under the windows.
TEST(WaylandBackground, ShowsInSwaysStockSessionBetweenSwaybgAndTheBarAndWindows) {
    const fs::path wallpaper = stockWallpaper();
    ASSERT_TRUE(fs::exists(wallpaper)) << "the picture of /etc/sway/config's `output * bg`, "
                                       << wallpaper << ", is not installed (sway-backgrounds)";
    const Image picture = readPng(wallpaper);
    ASSERT_GT(picture.width, 0) << wallpaper;
    Sway sway(Sway::Stock{});
    TempDir dir;
    const fs::path errors = dir.path() / "stderr.txt";

    // First the session as it is: swaybg runs and its picture is on screen,
    // under the bar.
    ASSERT_TRUE(eventually(15s, [&] { return !sway.clients("swaybg").empty(); }))
        << "swaybg did not start: " << readFile(sway.log());
    const auto session = [&](const Screen& s) {
        return showsBar(s.image) && showsPicture(s.image, picture);
    };
    const Screen before = waitForScreen(sway, session);
    ASSERT_TRUE(session(before)) << "swaybg's picture and the bar are not on screen: "
                                 << before.stats.describe();

    Process run(waylandSaver(sway, {"--background"}, errors));
    const auto wallpaperShown = [](const Screen& s) {
        return showsBar(s.image) && showsSwarm(analyse(desktop(s.image)));
    };
    Screen shown = waitForScreen(sway, wallpaperShown);
    EXPECT_TRUE(wallpaperShown(shown)) << analyse(desktop(shown.image)).describe() << "\n"
                                       << errorsIn(errors);

    // A reload (Mod+Shift+c) starts the bar and swaybg again, after it.
    const std::vector<pid_t> oldBar = sway.clients("swaybar");
    ASSERT_EQ(oldBar.size(), 1u);
    ASSERT_EQ(sway.message({"reload"}), 0);
    ASSERT_TRUE(eventually(15s, [&] {
        const std::vector<pid_t> bar = sway.clients("swaybar");
        return bar.size() == 1 && bar != oldBar;
    })) << "no new swaybar";
    shown = waitForScreen(sway, wallpaperShown);
    EXPECT_TRUE(wallpaperShown(shown))
        << "after the reload: " << (showsBar(shown.image) ? "" : "no bar; ")
        << analyse(desktop(shown.image)).describe();

    // A window (one that shows the failure text: no GPU device) covers it.
    TempDir windowDir;
    const fs::path windowErrors = windowDir.path() / "stderr.txt";
    Process window(waylandSaver(sway, {}, windowErrors,
                                {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent.json"}}));
    const auto covered = [](const Screen& s) {
        const Stats below = analyse(desktop(s.image));
        return below.pink >= 20 && below.clearColour == 0.0;
    };
    shown = waitForScreen(sway, covered);
    EXPECT_TRUE(covered(shown)) << analyse(desktop(shown.image)).describe();

    ASSERT_TRUE(run.running()) << errorsIn(errors);
    run.signal(SIGTERM);
    expectStopped(run.waitFor(2s), SIGTERM, errors);
    EXPECT_EQ(errorsIn(errors), "");
}

// ---------------------------------------------------------------------------
// Ends that come from outside.

TEST(WaylandSignals, SigtermAtRandomMomentsEndsBySignalWithinHalfASecond) {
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
        const int number = i % 2 == 0 ? SIGTERM : SIGINT;
        run.signal(number);
        SCOPED_TRACE("run " + std::to_string(i) + " " + modes[i % 3]);
        expectStopped(run.waitFor(500ms), number, errors);
        EXPECT_EQ(errorsIn(errors), "");
    }
}

// A stop and then the compositor gone 2 ms later, as at a logout: an
// ordinary stop, by the signal and nothing said, whether the saver was still
// starting or running.
TEST(WaylandSignals, SigtermThenCompositorKilledIsAnOrdinaryStop) {
    std::mt19937 random(20261218);
    for (int i = 0; i < repetitions(6, 40); ++i) {
        Weston weston;
        TempDir dir;
        const fs::path errors = dir.path() / "stderr.txt";
        Process run(waylandSaver(weston, {}, errors));
        ASSERT_TRUE(eventually(10s, [&] { return catchesSignal(run.pid(), SIGTERM); }));
        const int delay = std::uniform_int_distribution<int>(0, 1500)(random);
        std::this_thread::sleep_for(Milliseconds(delay));
        SCOPED_TRACE("run " + std::to_string(i) + ", SIGTERM " + std::to_string(delay) +
                     " ms after the handler");
        run.signal(SIGTERM);
        std::this_thread::sleep_for(2ms);
        weston.kill();
        expectStopped(run.waitFor(500ms), SIGTERM, errors);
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
