// The window the saver is told to draw into: on another screen of the
// display than $DISPLAY names (it draws there), or one it cannot draw into
// (refused with one line).
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <csignal>
#include <sys/wait.h>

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
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);

    Launch launch;
    launch.argv = {builtProgram().string()};
    launch.environment = {{"DISPLAY", x.name() + c.screenInDisplay},
                          {"XSCREENSAVER_WINDOW", std::nullopt}};
    if (c.named == Named::Option) {
        launch.argv.insert(launch.argv.end(), {"-window-id", id});
    } else {
        launch.environment[1].second = id;
    }
    launch.workingDirectory = dir.path();
    launch.stderrFile = dir.path() / "stderr.txt";
    Process run(launch);
    Stats stats;
    EXPECT_TRUE(eventually(15s,
                           [&] {
                               stats = analyse(grabWindow(d, window), 0x00ff00);
                               return showsSwarm(stats) && stats.background == 0;
                           }))
        << stats.describe() << "\n"
        << readFile(dir.path() / "stderr.txt");
    run.signal(SIGTERM);
    const auto status = run.waitFor(2s);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(readFile(dir.path() / "stderr.txt"), "");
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
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    const Image before = grab(d, 0, 0, 1280, 720);

    Launch launch;
    launch.argv = {builtProgram().string(), "-window-id", id};
    launch.environment = {{"DISPLAY", x.name()}, {"XSCREENSAVER_WINDOW", std::nullopt}};
    launch.workingDirectory = dir.path();
    launch.stderrFile = dir.path() / "stderr.txt";
    EXPECT_EQ(runCommand(launch, 15s), 1);
    EXPECT_EQ(readFile(dir.path() / "stderr.txt"),
              std::string("orvane: window ") + id +
                  " is an InputOnly window, which cannot be drawn into\n");
    EXPECT_EQ(difference(before, grab(d, 0, 0, 1280, 720)), 0.0);
}

} // namespace
} // namespace e2e
