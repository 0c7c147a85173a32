// Which platform the program runs on, from its options and what the
// environment says about displays: the rows of the program's table, each
// answering for itself.
#include "program/CommandLine.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* waylandDisplay;
    const char* x11Display;
    bool waylandSocket;
    const char* windowVariable;           // $XSCREENSAVER_WINDOW
    std::optional<std::string_view> host; // nothing: the options are refused
};

// Google Test calls PrintTo when it names a parameter in a failure message; printing only the
// row's name keeps that output to one word.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

constexpr std::string_view X11 = "x11";
constexpr std::string_view Wayland = "wayland";

// This is a fixed runtime folder, so the socket check below can compare one whole path.
constexpr const char* kRuntimeDir = "/run/user/1000";

// The environment of a case: its variables, and the compositor's default
// socket in $XDG_RUNTIME_DIR when the case has one.
ProcessEnvironment environmentOf(const Case& c) {
    // Every case sets XDG_RUNTIME_DIR, so the default socket can be found whenever waylandSocket
    // is true; the other three variables come from the case and may be null.
    const std::map<std::string, const char*> variables{{"WAYLAND_DISPLAY", c.waylandDisplay},
                                                       {"DISPLAY", c.x11Display},
                                                       {"XSCREENSAVER_WINDOW", c.windowVariable},
                                                       {"XDG_RUNTIME_DIR", kRuntimeDir}};
    // The flag is copied to a local so that the lambda holds its own bool rather than anything
    // reaching into the case.
    const bool socket = c.waylandSocket;
    // ProcessEnvironment takes a variable lookup and a path-existence check; both lambdas capture
    // by value, so the environment carries everything it needs after this function returns.
    return ProcessEnvironment(
        [variables](const char* name) {
            // A name that is not in the map reads as unset, such as any other variable the parser
            // asks about.
            const auto found = variables.find(name);
            // An entry whose value is null also reads as unset, so a null field in a case means
            // the variable is absent.
            return found != variables.end() ? found->second : nullptr;
        },
        [socket](const std::string& path) {
            // Only /run/user/1000/wayland-0 exists, and only when the case says so; every other
            // probed path is reported missing.
            return socket && path == std::string(kRuntimeDir) + "/wayland-0";
        });
}

// A row whose host is nullopt expects a refusal. For example, DefaultSocketOverX11 has only
// DISPLAY=:0 plus the socket and expects Wayland, while RootOnX11DespiteADefaultSocket, in that
// same environment, expects -root to keep X11.
const Case kCases[] = {
    {"WindowOnWayland", {}, "wayland-1", nullptr, false, nullptr, Wayland},
    {"WindowOnX11", {}, nullptr, ":0", false, nullptr, X11},
    {"WaylandOverX11WhenBothAreThere", {}, "wayland-1", ":0", false, nullptr, Wayland},
    {"DefaultSocketOverX11", {}, nullptr, ":0", true, nullptr, Wayland},
    {"NothingAtAllIsX11", {}, nullptr, nullptr, false, nullptr, X11},
    {"RootOnX11", {"-root"}, nullptr, ":0", false, nullptr, X11},
    {"RootOnX11DespiteADefaultSocket", {"-root"}, nullptr, ":0", true, nullptr, X11},
    {"RootOnWayland", {"-root"}, "wayland-1", nullptr, false, nullptr, Wayland},
    {"RootOnWaylandWithXwayland", {"-root"}, "wayland-1", ":0", false, nullptr, Wayland},
    {"RootOnTheDefaultSocket", {"-root"}, nullptr, nullptr, true, nullptr, Wayland},
    {"WindowIdIsX11", {"-window-id", "0x400001"}, "wayland-1", nullptr, true, nullptr, X11},
    {"HostWindowIsX11", {"-root"}, "wayland-1", nullptr, true, "0x400001", X11},
    {"DisplayOptionIsX11", {"-display", ":1"}, "wayland-1", nullptr, true, nullptr, X11},
    {"ForcedX11", {"--x11"}, "wayland-1", nullptr, true, nullptr, X11},
    {"ForcedWayland", {"--wayland"}, nullptr, ":0", false, nullptr, Wayland},
    {"ForcedWaylandIgnoresTheHostWindow", {"--wayland"}, nullptr, ":0", false, "0x400001", Wayland},
    {"BackgroundIsWayland", {"--background"}, nullptr, ":0", false, nullptr, Wayland},
    {"BackgroundOnX11IsRefused",
     {"--background", "--x11"},
     "wayland-1",
     ":0",
     false,
     nullptr,
     std::nullopt},
    {"BackgroundOnAnXDisplayIsRefused",
     {"--background", "-display", ":1"},
     "wayland-1",
     nullptr,
     true,
     nullptr,
     std::nullopt},
    {"BackgroundForcedOnWaylandOverADisplay",
     {"--background", "-display", ":1", "--wayland"},
     nullptr,
     ":0",
     false,
     nullptr,
     Wayland},
    {"WaylandIntoAnXWindowIsRefused",
     {"--wayland", "-window-id", "0x400001"},
     "wayland-1",
     nullptr,
     false,
     nullptr,
     std::nullopt},
};

// The fixture is empty; each instance gets one row of kCases through GetParam.
class HostChoice : public testing::TestWithParam<Case> {};

TEST_P(HostChoice, FollowsOptionsAndEnvironment) {
    const Case& c = GetParam();
    const ParseResult parsed = parseOptions(c.args, environmentOf(c));
    // A refusing row checks only that no options came back and that some message was given, not
    // its wording.
    if (!c.host) {
        EXPECT_FALSE(parsed.options);
        EXPECT_FALSE(parsed.error.empty());
        return;
    }
    // The ASSERT stops the test here, so parsed.platform is never read after a failed parse; the
    // parser's message is printed instead.
    ASSERT_TRUE(parsed.options) << parsed.error;
    // platform is dereferenced without a check, so every accepted line must come with a chosen
    // platform.
    EXPECT_EQ(parsed.platform->description->name, *c.host);
}

// The name generator turns each row into a test named like
// Cases/HostChoice.FollowsOptionsAndEnvironment/WindowOnWayland.
INSTANTIATE_TEST_SUITE_P(Cases, HostChoice, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostChoice, WaylandModesKeepTheirMeaning) {
    // Case{} leaves every variable null and no socket, so there is no display at all; options is
    // dereferenced unchecked, so each line here must be accepted.
    const auto mode = [](std::vector<std::string> args) {
        return parseOptions(args, environmentOf(Case{})).options->mode;
    };
    EXPECT_EQ(mode({"--background"}), Options::Mode::Background);
    EXPECT_EQ(mode({"-root", "--wayland"}), Options::Mode::Root);
    EXPECT_EQ(mode({"--wayland"}), Options::Mode::OwnWindow);
    // The host window wins over a wallpaper, as over -root.
    EXPECT_EQ(mode({"--background", "-window-id", "0x400001"}), Options::Mode::WindowId);
}

// Each row is forced by --NAME, and --help shows it under that name: a name
// that another option already has would never reach its row.
TEST(HostChoice, EveryPlatformIsForcedAndShownByItsName) {
    // The test walks every entry of the platform table, so a new row is checked without being
    // listed here.
    for (const Platform& platform : platforms()) {
        // For example, a row named "wayland" is forced by the argument "--wayland".
        const std::string option = "--" + std::string(platform.description->name);
        const ParseResult parsed = parseOptions({option}, environmentOf(Case{}));
        ASSERT_TRUE(parsed.options) << option << ": " << parsed.error;
        // This compares addresses, so the chosen platform must be this very entry of platforms(),
        // not merely one with an equal name.
        EXPECT_EQ(parsed.platform, &platform) << option;
        const std::string_view help = platform.description->help;
        // The help line must start with two spaces, the option and a space, for example "  --x11 "
        // followed by its text.
        EXPECT_TRUE(help.starts_with("  " + option + " ")) << help;
        // Each row's help ends its own line, so the rows' texts can be printed one after another.
        EXPECT_TRUE(help.ends_with('\n')) << help;
    }
}

} // namespace
} // namespace orvane
