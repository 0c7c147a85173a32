// The window the saver is told to draw into: on another screen of the
// display than $DISPLAY names (it draws there), or one it cannot draw into
// (refused with one line).
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <algorithm>
#include <cctype>
#include <csignal>

namespace e2e {
namespace {

enum class Named { Option, Environment };

struct ScreenCase {
    const char* name;
    Named named;
    const char* screenInDisplay; // appended to $DISPLAY
};

void PrintTo(const ScreenCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowOnAnotherScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(WindowOnAnotherScreen, ShowsTheSwarmInIt) {
    const ScreenCase& c = GetParam();
    Xvfb x(twoScreens(), ".1");
    TempDir dir;
    Display* d = x.display();
    XSetWindowAttributes set{};
    set.background_pixel = 0x00ff00;
    set.override_redirect = True;
    const Window window =
        XCreateWindow(d, DefaultRootWindow(d), 20, 20, 320, 180, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixel | CWOverrideRedirect, &set);
    XMapWindow(d, window);
    XSync(d, False);

    Launch launch = programIn(dir.path(), {}, x.name() + c.screenInDisplay);
    if (c.named == Named::Option) {
        launch.argv.insert(launch.argv.end(), {"-window-id", hex(window)});
    } else {
        launch.environment.emplace_back("XSCREENSAVER_WINDOW", hex(window));
    }
    Process run(launch);
    Stats stats;
    EXPECT_TRUE(eventually(15s,
                           [&] {
                               stats = analyse(grabWindow(d, window), 0x00ff00);
                               return showsSwarm(stats) && stats.background == 0;
                           }))
        << stats.describe() << "\n"
        << standardErrorIn(dir.path());
    run.signal(SIGTERM);
    EXPECT_TRUE(endedBySignal(run.waitFor(2s), SIGTERM));
    EXPECT_EQ(standardErrorIn(dir.path()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowOnAnotherScreen,
    testing::Values(ScreenCase{"OptionWithDefaultScreen", Named::Option, ""},
                    ScreenCase{"OptionWithScreenZeroNamed", Named::Option, ".0"},
                    ScreenCase{"EnvironmentWithDefaultScreen", Named::Environment, ""},
                    ScreenCase{"OptionOnItsOwnScreen", Named::Option, ".1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A window without pixels (InputOnly) cannot hold the saver's drawing: one
// line and status 1, and nothing drawn anywhere else meanwhile.
TEST(UndrawableWindow, InputOnlyIsRefusedWithOneLine) {
    Xvfb x;
    TempDir dir;
    Display* d = x.display();
    XSetWindowAttributes set{};
    set.override_redirect = True;
    const Window window = XCreateWindow(d, x.root(), 0, 0, 320, 180, 0, 0, InputOnly,
                                        CopyFromParent, CWOverrideRedirect, &set);
    XMapWindow(d, window);
    XSync(d, False);
    const Image before = grab(d, 0, 0, 1280, 720);

    EXPECT_EQ(runCommand(programIn(dir.path(), {"-window-id", hex(window)}, x.name()), 15s), 1);
    // The program names the window in lower-case hex.
    std::string named = hex(window);
    std::transform(named.begin(), named.end(), named.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_EQ(standardErrorIn(dir.path()),
              "orvane: window " + named + " is an InputOnly window, which cannot be drawn into\n");
    EXPECT_EQ(difference(before, grab(d, 0, 0, 1280, 720)), 0.0);
}

} // namespace
} // namespace e2e
