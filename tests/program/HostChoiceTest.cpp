// Which window system the program runs on, from its options and what the
// environment says about displays.
#include "program/CommandLine.h"

#include <gtest/gtest.h>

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

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

constexpr auto X11 = kX11;
constexpr auto Wayland = kWayland;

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

class HostChoice : public testing::TestWithParam<Case> {};

TEST_P(HostChoice, FollowsOptionsAndEnvironment) {
    const Case& c = GetParam();
    const ParseResult parsed = parseOptions(c.args, c.windowVariable);
    if (!c.host) {
        EXPECT_FALSE(parsed.options);
        EXPECT_FALSE(parsed.error.empty());
        return;
    }
    ASSERT_TRUE(parsed.options) << parsed.error;
    DisplayEnvironment environment;
    environment.waylandDisplay = c.waylandDisplay;
    environment.x11Display = c.x11Display;
    environment.waylandSocket = c.waylandSocket;
    EXPECT_EQ(chooseHost(*parsed.options, environment), *c.host);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostChoice, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostChoice, WaylandModesKeepTheirMeaning) {
    const auto mode = [](std::vector<std::string> args) {
        return parseOptions(args, nullptr).options->mode;
    };
    EXPECT_EQ(mode({"--background"}), Options::Mode::Background);
    EXPECT_EQ(mode({"-root", "--wayland"}), Options::Mode::Root);
    EXPECT_EQ(mode({"--wayland"}), Options::Mode::OwnWindow);
    // The host window wins over a wallpaper, as over -root.
    EXPECT_EQ(mode({"--background", "-window-id", "0x400001"}), Options::Mode::WindowId);
}

} // namespace
} // namespace orvane
