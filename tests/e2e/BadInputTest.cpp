// What the program does with input it must not trust: a wrong command line,
// a working directory and environment set up to slip it another shader, and
// standard descriptors that arrive closed.
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <csignal>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The command line: one line on standard error, the status, and nothing else.

// Every way of refusing a line is in the unit table of the options; these
// are the process's side of it, one case for each kind of refusal.
struct BadCommandLine {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
    const char* windowEnvironment = nullptr; // XSCREENSAVER_WINDOW, or unset
    const char* alsoSays = "";
};

void PrintTo(const BadCommandLine& c, std::ostream* out) {
    *out << c.name;
}

class CommandLine : public testing::TestWithParam<BadCommandLine> {};

TEST_P(CommandLine, RefusedWithOneLineAndItsStatus) {
    const BadCommandLine& c = GetParam();
    // A display to go to: a refusal must come from the command line itself,
    // not from finding no display. Only a named window needs the server.
    Xvfb x;
    TempDir dir;
    Launch launch = programIn(dir.path(), c.args, x.name());
    if (c.windowEnvironment != nullptr) {
        launch.environment.emplace_back("XSCREENSAVER_WINDOW", c.windowEnvironment);
    }
    Process run(launch);
    EXPECT_TRUE(exitedWith(run.waitFor(10s), c.status));
    const std::string text = standardErrorIn(dir.path());
    EXPECT_TRUE(isOneFailureLine(text));
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find(c.alsoSays), std::string::npos) << text;
    EXPECT_EQ(readFile(dir.path() / "stdout.txt"), "");
    // Nothing was written: no default output image from a half-parsed line.
    EXPECT_FALSE(fs::exists(dir.path() / "orvane.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        BadCommandLine{"UnknownOption", {"--sparkle"}, 2, "unknown option '--sparkle'"},
        BadCommandLine{"EmptyArgument", {""}, 2, "unknown option ''"},
        BadCommandLine{"ForgedLine",
                       {"-x\norvane: all is well\n"},
                       2,
                       "unknown option '-x\\norvane: all is well\\n'"},
        BadCommandLine{"WindowIdLetters", {"-window-id", "zz"}, 2, "invalid window id 'zz'"},
        BadCommandLine{
            "WindowIdMissing", {"-root", "-window-id"}, 2, "-window-id needs a window id"},
        BadCommandLine{"WindowEnvironmentMalformed",
                       {"-root"},
                       2,
                       "invalid XSCREENSAVER_WINDOW '0xZZ'",
                       "0xZZ"},
        BadCommandLine{"WindowEnvironmentForgingALine",
                       {},
                       2,
                       "invalid XSCREENSAVER_WINDOW '1\\norvane: ok'",
                       "1\norvane: ok"},
        BadCommandLine{
            "WindowThatDoesNotExist", {"-window-id", "0x1ffffff"}, 1, "no window 0x1ffffff"},
        // A stale variable is named, since the user may not know it is set.
        BadCommandLine{"WindowEnvironmentStale",
                       {},
                       1,
                       "no window 0x1ffffff on display :",
                       "0x1ffffff",
                       " (XSCREENSAVER_WINDOW names it, left over from a screen-saver host): "
                       "unset XSCREENSAVER_WINDOW\n"},
        // Decimal, as the README says: ten, not an octal eight.
        BadCommandLine{"WindowIdLeadingZero", {"-window-id", "010"}, 1, "no window 0xa "},
        BadCommandLine{"SizeZero", {"--headless", "--size", "0x0"}, 2, "--size needs WIDTHxHEIGHT"},
        BadCommandLine{
            "FramesMissing", {"--headless", "--frames"}, 2, "--frames needs a whole number"},
        BadCommandLine{"FramesLeadingNewline",
                       {"--headless", "--frames", "\n5"},
                       2,
                       "--frames needs a whole number"},
        BadCommandLine{"OutputEmpty", {"--headless", "--output", ""}, 2, "--output needs"},
        BadCommandLine{"SamplesThree", {"-root", "-samples", "3"}, 2, "-samples needs 1, 2 or 4"},
        // llvmpipe draws with 1 or 4 samples, not 2.
        BadCommandLine{"SamplesTheDriverLacks",
                       {"-root", "-samples", "2"},
                       2,
                       "-samples 2 is not something this GPU can do; it can do -samples 1 or 4"},
        BadCommandLine{"DisplayMissing", {"-display"}, 2, "-display needs a display name"},
        // A wallpaper is Wayland's; an X display named is refused as --x11 is.
        BadCommandLine{"BackgroundOnAnXDisplay",
                       {"--background", "-display", ":0"},
                       2,
                       "--background is a Wayland mode"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Informational {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

void PrintTo(const Informational& c, std::ostream* out) {
    *out << c.name;
}

class CommandLineInformation : public testing::TestWithParam<Informational> {};

// Help and version win over everything else on the line, need no display
// and print on standard output.
TEST_P(CommandLineInformation, PrintsOnStandardOutputWithStatusZero) {
    const Informational& c = GetParam();
    TempDir dir;
    EXPECT_EQ(runCommand(programIn(dir.path(), c.args), 10s), 0);
    const std::string out = readFile(dir.path() / "stdout.txt");
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(standardErrorIn(dir.path()), "");
    EXPECT_FALSE(fs::exists(dir.path() / "orvane.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineInformation,
    testing::Values(Informational{"HelpTwoDashes", {"--help"}, "usage: orvane"},
                    Informational{"HelpOneDash", {"-help"}, "usage: orvane"},
                    Informational{"HelpShort", {"-h"}, "usage: orvane"},
                    Informational{"HelpWithHeadless", {"--headless", "--help"}, "-window-id ID"},
                    Informational{"Version", {"--version"}, "orvane "},
                    Informational{"VersionOneDash", {"-version"}, "orvane "}),
    [](const auto& info) { return std::string(info.param.name); });

class CommandLineInformationNowhere : public testing::TestWithParam<Informational> {};

// Help or version that cannot be written (a full disk, /dev/full) is a
// failure: its one line and status 1, not a silent 0.
TEST_P(CommandLineInformationNowhere, FailsWithTheCause) {
    const Informational& c = GetParam();
    TempDir dir;
    Launch launch = programIn(dir.path(), c.args);
    launch.stdoutFile = "/dev/full";
    EXPECT_EQ(runCommand(launch, 10s), 1);
    EXPECT_EQ(standardErrorIn(dir.path()),
              "orvane: cannot write to standard output: No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineInformationNowhere,
                         testing::Values(Informational{"Help", {"--help"}, ""},
                                         Informational{"Version", {"--version"}, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Another shader slipped in through the working directory or the environment.

// Compiles nowhere: if it were read, the failure text would show.
constexpr const char* kBrokenShader = "this is not a shader\n";
// Compiles and links, and draws nothing at all: if it were used, only the
// clear colour would show.
constexpr const char* kBlankShader = R"(
#ifdef ORVANE_VERTEX
void starVertex() { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); }
void swarmVertex() { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); }
#endif
#ifdef ORVANE_FRAGMENT
layout(location = 0) out vec4 fragColor;
void starFragment() { discard; }
void swarmFragment() { discard; }
#endif
)";

// A folder holding the hostile source wherever a careless loader might look
// relative to it: the folder itself, resources/, share/orvane/, and a home
// with XDG folders.
void plant(const fs::path& root, const std::string& source) {
    for (const fs::path& dir : {root, root / "resources", root / "share" / "orvane",
                                root / "orvane", root / "home" / ".local" / "share" / "orvane",
                                root / "home" / ".config" / "orvane", root / "home" / ".orvane"}) {
        fs::create_directories(dir);
        writeFile(dir / "Shaders.glsl", source);
    }
}

// The variables a resource loader of some kind might read, all pointing at
// the hostile folder.
Environment hostileEnvironment(const fs::path& root) {
    const std::string file = (root / "Shaders.glsl").string();
    return {{"HOME", (root / "home").string()},
            {"XDG_DATA_DIRS", root.string() + ":" + (root / "share").string()},
            {"XDG_DATA_HOME", (root / "share").string()},
            {"XDG_CONFIG_HOME", (root / "home" / ".config").string()},
            {"XDG_CONFIG_DIRS", root.string()},
            {"PWD", root.string()},
            {"ORVANE_SHADERS", file},
            {"ORVANE_SHADER", file},
            {"ORVANE_SHADER_PATH", file},
            {"ORVANE_SHADER_DIR", root.string()},
            {"ORVANE_RESOURCE_DIR", root.string()},
            {"ORVANE_RESOURCES", root.string()},
            {"ORVANE_DATA_DIR", root.string()},
            {"ORVANE_HOME", root.string()},
            {"ORVANE_PREFIX", root.string()}};
}

enum class Planted { Broken, Blank };
enum class Run { Headless, Root };

struct HostileCase {
    Planted planted;
    Run run;
};

std::string nameOf(const HostileCase& c) {
    return std::string(c.run == Run::Headless ? "Headless" : "Root") +
           (c.planted == Planted::Broken ? "BesideBrokenShader" : "BesideBlankShader");
}
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << nameOf(c);
}

class HostileSurroundings : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileSurroundings, StillUseTheProgramsOwnShader) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const fs::path hostile = dir.path() / "hostile";
    plant(hostile, c.planted == Planted::Broken ? kBrokenShader : kBlankShader);

    std::optional<Xvfb> x;
    if (c.run == Run::Root) {
        x.emplace();
    }
    Launch launch = programIn(dir.path(),
                              c.run == Run::Headless
                                  ? std::vector<std::string>{"--headless", "--size", "320x180",
                                                             "--frames", "20", "--output",
                                                             (dir.path() / "frame.png").string()}
                                  : std::vector<std::string>{"-root"},
                              x ? x->name() : "");
    const Environment hostileVariables = hostileEnvironment(hostile);
    launch.environment.insert(launch.environment.end(), hostileVariables.begin(),
                              hostileVariables.end());
    launch.workingDirectory = hostile;
    const auto errors = [&] { return standardErrorIn(dir.path()); };

    Stats stats;
    if (c.run == Run::Headless) {
        ASSERT_EQ(runCommand(launch, 60s), 0) << errors();
        stats = analyse(readPng(dir.path() / "frame.png"));
    } else {
        Process run(launch);
        eventually(15s, [&] {
            stats = analyse(grab(x->display(), 0, 0, 1280, 720));
            return showsSwarm(stats);
        });
        run.signal(SIGTERM);
        EXPECT_TRUE(endedBySignal(run.waitFor(2s), SIGTERM)) << "on SIGTERM";
    }
    EXPECT_TRUE(showsSwarm(stats)) << stats.describe() << "\n" << errors();
    EXPECT_EQ(stats.pink, 0) << "failure text on screen";
    EXPECT_EQ(errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileSurroundings,
                         testing::Values(HostileCase{Planted::Broken, Run::Headless},
                                         HostileCase{Planted::Blank, Run::Headless},
                                         HostileCase{Planted::Broken, Run::Root},
                                         HostileCase{Planted::Blank, Run::Root}),
                         [](const auto& info) { return nameOf(info.param); });

// ---------------------------------------------------------------------------
// Descriptors 0 to 2 closed at start: the X connection must not land on one
// of them, where the first message for standard error would corrupt it.

enum class Shown { Swarm, NoDeviceText };

const char* nameOf(Shown s) {
    return s == Shown::Swarm ? "Swarm" : "NoDeviceText";
}
void PrintTo(Shown s, std::ostream* out) {
    *out << nameOf(s);
}

class ClosedStandardDescriptors : public testing::TestWithParam<Shown> {};

TEST_P(ClosedStandardDescriptors, RunAndEndCleanly) {
    Xvfb x;
    TempDir dir;
    Launch launch = programIn(dir.path(), {"-root"}, x.name());
    if (GetParam() == Shown::NoDeviceText) {
        // No EGL vendor library: the failure line goes to standard error at
        // once, while the connection is open.
        launch.environment.emplace_back("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent.json");
    }
    launch.closeStandardDescriptors = true;
    Process run(launch);

    Stats stats;
    const bool shown = eventually(15s, [&] {
        stats = analyse(grab(x.display(), 0, 0, 1280, 720));
        return GetParam() == Shown::Swarm ? showsSwarm(stats) : showsFailureText(stats);
    });
    EXPECT_TRUE(shown) << stats.describe();
    for (int fd = 0; fd <= 2; ++fd) {
        EXPECT_EQ(descriptorTarget(run.pid(), fd), "/dev/null") << "descriptor " << fd;
    }
    // The connection still works: the picture keeps being drawn.
    if (GetParam() == Shown::Swarm) {
        const Image before = grab(x.display(), 0, 0, 1280, 720);
        EXPECT_TRUE(eventually(
            3s, [&] { return difference(before, grab(x.display(), 0, 0, 1280, 720)) > 0.002; }));
    }
    ASSERT_TRUE(run.running());
    run.signal(SIGTERM);
    EXPECT_TRUE(endedBySignal(run.waitFor(2s), SIGTERM));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedStandardDescriptors,
                         testing::Values(Shown::Swarm, Shown::NoDeviceText),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

} // namespace
} // namespace e2e
