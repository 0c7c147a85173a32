// The command line, case by case, without starting anything: what each line
// asks for, or the one line that refuses it. The end-to-end tests keep the
// process side (status, one line on standard error, nothing written).
#include "platform/common/WindowId.h"
#include "program/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// The expected options are written as designated initializers that name only
// what a case changes; the other fields keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvane {

// Every field by name, for a case that fails.
void PrintTo(const Options& o, std::ostream* out) {
    // The array is indexed by the enum's integer value, so its order must follow Options::Mode:
    // OwnWindow 0, Root 1, WindowId 2, Background 3. It needs a new name whenever the enum gains a
    // mode. std::hex is undone by std::dec right after the id, so the later numbers print in
    // decimal.
    static const char* const modes[] = {"OwnWindow", "Root", "WindowId", "Background"};
    *out << "{mode " << modes[static_cast<int>(o.mode)] << ", host '" << o.host << "'"
         << ", windowId 0x" << std::hex << o.windowId << std::dec
         << (o.windowIdFromEnvironment ? " (environment)" : "") << ", fps " << o.fps
         << ", display '" << o.display << "', " << o.width << "x" << o.height << ", frames "
         << o.frames << ", output '" << o.output << "', samples " << o.samples << ", help "
         << o.help << ", version " << o.version << "}";
}

namespace {

// An environment with no display in it, and $XSCREENSAVER_WINDOW set to
// `window` (null: unset), as a screen-saver host sets it.
ProcessEnvironment withWindowVariable(const char* window) {
    // The lookup answers only XSCREENSAVER_WINDOW; DISPLAY, WAYLAND_DISPLAY and all other
    // variables read as unset, and no path exists, so no compositor socket is ever found.
    return ProcessEnvironment(
        [window](const char* name) {
            // A null window passes through as unset. An empty string is returned as given, and the
            // EmptyEnvironmentIsUnset case expects the parser to treat it as unset too.
            return std::string_view(name) == "XSCREENSAVER_WINDOW" ? window : nullptr;
        },
        [](const std::string&) { return false; });
}

// Each row is a line that must parse; expected is compared whole with operator==, so fields left
// at their defaults must match as well.
struct Accepted {
    const char* name;
    std::vector<std::string> args;
    const char* environment; // $XSCREENSAVER_WINDOW, or null
    // Fields the case does not name keep the Options defaults.
    Options expected;
};

// Only the name is printed, so failure output names the row instead of dumping its fields.
void PrintTo(const Accepted& c, std::ostream* out) {
    *out << c.name;
}

class AcceptedLine : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedLine, GivesTheseOptions) {
    const Accepted& c = GetParam();
    // A null environment means $XSCREENSAVER_WINDOW is unset for this case.
    const ParseResult result = parseOptions(c.args, withWindowVariable(c.environment));
    // The assert guards the dereference below; on failure it prints the parser's refusal.
    ASSERT_TRUE(result.options.has_value()) << result.error;
    EXPECT_EQ(*result.options, c.expected);
}

using Mode = Options::Mode;

// For the window id, -window-id wins over both the environment and -root, and the environment wins
// over -root; windowIdFromEnvironment is set only in that last case. A malformed variable is
// ignored when -window-id is given, and ignored entirely under --headless. When an option repeats,
// the last one wins. A leading zero still means decimal, so "010" gives 10, not 8. The largest id
// accepted is 536870911, which is 0x1FFFFFFF, or 2^29 - 1. -display and --output values are kept
// byte for byte, spaces included.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedLine,
    ::testing::Values(
        Accepted{"Nothing", {}, nullptr, {}},
        Accepted{"Root", {"-root"}, nullptr, {.mode = Mode::Root}},
        Accepted{"RootTwoDashes", {"--root"}, nullptr, {.mode = Mode::Root}},
        Accepted{"WindowIdHex",
                 {"-window-id", "0x1a"},
                 nullptr,
                 {.mode = Mode::WindowId, .windowId = 0x1a}},
        Accepted{"WindowIdUpperHex",
                 {"-window-id", "0X1A"},
                 nullptr,
                 {.mode = Mode::WindowId, .windowId = 0x1a}},
        Accepted{"WindowIdLeadingZeroIsDecimal",
                 {"-window-id", "010"},
                 nullptr,
                 {.mode = Mode::WindowId, .windowId = 10}},
        Accepted{"WindowIdLeadingZeroNine",
                 {"-window-id", "09"},
                 nullptr,
                 {.mode = Mode::WindowId, .windowId = 9}},
        Accepted{"WindowIdLargestResourceId",
                 {"-window-id", "536870911"},
                 nullptr,
                 {.mode = Mode::WindowId, .windowId = 0x1FFFFFFF}},
        Accepted{"WindowIdWinsOverRoot",
                 {"-root", "-window-id", "42"},
                 nullptr,
                 {.mode = Mode::WindowId, .windowId = 42}},
        Accepted{"WindowIdWinsOverEnvironment",
                 {"-window-id", "42"},
                 "0x2c00007",
                 {.mode = Mode::WindowId, .windowId = 42}},
        Accepted{"WindowIdWinsOverMalformedEnvironment",
                 {"-window-id", "42"},
                 "junk",
                 {.mode = Mode::WindowId, .windowId = 42}},
        Accepted{"LastWindowIdWins",
                 {"-window-id", "1", "-window-id", "2"},
                 nullptr,
                 {.mode = Mode::WindowId, .windowId = 2}},
        Accepted{"Environment",
                 {},
                 "0x2c00007",
                 {.mode = Mode::WindowId, .windowId = 0x2c00007, .windowIdFromEnvironment = true}},
        Accepted{"EnvironmentDecimal",
                 {},
                 "46137351",
                 {.mode = Mode::WindowId, .windowId = 46137351, .windowIdFromEnvironment = true}},
        Accepted{"EnvironmentWinsOverRoot",
                 {"-root"},
                 "0x2c00007",
                 {.mode = Mode::WindowId, .windowId = 0x2c00007, .windowIdFromEnvironment = true}},
        Accepted{"EmptyEnvironmentIsUnset", {"-root"}, "", {.mode = Mode::Root}},
        Accepted{"HeadlessIgnoresTheEnvironment", {"--headless"}, "junk", {.host = "headless"}},
        Accepted{"Fps", {"-fps"}, nullptr, {.fps = true}},
        Accepted{"LastOfFpsAndNoFpsWins", {"-fps", "-no-fps"}, nullptr, {}},
        Accepted{"LastOfNoFpsAndFpsWins", {"-no-fps", "-fps"}, nullptr, {.fps = true}},
        Accepted{"XScreenSaverOptionsIgnored",
                 {"-window", "-install", "-visual", "default", "-geometry", "10x10+0+0"},
                 nullptr,
                 {}},
        Accepted{"Display", {"-display", ":3.1"}, nullptr, {.display = ":3.1"}},
        Accepted{"DisplayTakenAsGiven", {"-display", " :3"}, nullptr, {.display = " :3"}},
        Accepted{"Headless",
                 {"--headless", "--size", "1x16384", "--frames", "10000000", "--output", "out/"},
                 nullptr,
                 {.host = "headless",
                  .width = 1,
                  .height = 16384,
                  .frames = 10000000,
                  .output = "out/"}},
        Accepted{"FramesLeadingZeroIsDecimal",
                 {"--headless", "--frames", "010"},
                 nullptr,
                 {.host = "headless", .frames = 10}},
        Accepted{"OutputTakenAsGiven",
                 {"--headless", "--output", " a.png"},
                 nullptr,
                 {.host = "headless", .output = " a.png"}},
        Accepted{"SizeAlsoSizesTheOwnWindow",
                 {"--size", "320x180"},
                 nullptr,
                 {.width = 320, .height = 180}},
        Accepted{"Help", {"-h"}, nullptr, {.help = true}},
        Accepted{"HelpWinsOverHeadless",
                 {"--headless", "--help"},
                 nullptr,
                 {.host = "headless", .help = true}},
        Accepted{"Version", {"-version"}, nullptr, {.version = true}},
        Accepted{"Background", {"--background"}, nullptr, {.mode = Mode::Background}},
        Accepted{"BackgroundForcedOnWayland",
                 {"--wayland", "--background"},
                 nullptr,
                 {.mode = Mode::Background, .host = "wayland"}},
        Accepted{"ForcedX11", {"-root", "--x11"}, nullptr, {.mode = Mode::Root, .host = "x11"}},
        Accepted{"LastForcedHostWins", {"--x11", "--wayland"}, nullptr, {.host = "wayland"}},
        Accepted{"HeadlessWinsOverAWindowSystem",
                 {"--headless", "--x11", "--size", "64x36"},
                 nullptr,
                 {.host = "headless", .width = 64, .height = 36}},
        Accepted{"TwoSamples", {"-samples", "2"}, nullptr, {.samples = 2}},
        Accepted{"OneSampleHeadless",
                 {"--headless", "--samples", "1"},
                 nullptr,
                 {.host = "headless", .samples = 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each row is a line that must be refused; says is compared whole, so quoting, escapes and wording
// must match to the character.
struct Refused {
    const char* name;
    std::vector<std::string> args;
    // This holds $XSCREENSAVER_WINDOW for the case, or null for unset.
    const char* environment;
    std::string says; // the whole message
};

void PrintTo(const Refused& c, std::ostream* out) {
    *out << c.name;
}

class RefusedLine : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedLine, SaysWhyInOneLine) {
    const Refused& c = GetParam();
    const ParseResult result = parseOptions(c.args, withWindowVariable(c.environment));
    // Google Test builds the streamed text only when the assertion fails, that is when options
    // holds a value, so the dereference is reached only then; it prints the options that were
    // wrongly produced, through the PrintTo above.
    ASSERT_FALSE(result.options.has_value()) << ::testing::PrintToString(*result.options);
    EXPECT_EQ(result.error, c.says);
}

// Every size fault gives this one message: a missing value, zero, a sign, more than 16384, a
// capital X, extra sides, whitespace or overflow. A case therefore cannot tell which check caught
// it.
constexpr const char* kBadSize = "--size needs WIDTHxHEIGHT, each from 1 to 16384";
// The frame count is decimal only and must lie in 1..10000000: "0x10" is refused, while "010"
// elsewhere reads as 10.
constexpr const char* kBadFrames = "--frames needs a whole number from 1 to 10000000";
// This message is expected both for --x11 and for -display before --background, so an explicit X
// display counts as asking for X11 here.
constexpr const char* kBackgroundOnX11 =
    "--background is a Wayland mode (a layer-shell compositor), not for X11";
// The hint opens with the closing quote, so badId supplies only the opening text and the shown id.
constexpr const char* kIdHint = "' (a number, in hex as 0x... or decimal)";

// shown is the id as the message prints it, with control characters already escaped: the tab case
// passes backslash, t, 5.
std::string badId(const std::string& shown) {
    return "invalid window id '" + shown + kIdHint;
}

// Parsing goes on after --help, so an unknown option after it is still refused. Control characters
// in an echoed argument or variable are written as escapes, such as backslash-n or \x1b, which
// keeps the error on one line. Whitespace anywhere around a window id or a frame count is refused.
// -visual and -geometry still need a value although it is ignored, and --geometry is reported as
// "-geometry". A malformed $XSCREENSAVER_WINDOW is refused even with -root given.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLine,
    ::testing::Values(
        Refused{"UnknownOption", {"--sparkle"}, nullptr, "unknown option '--sparkle' (try --help)"},
        Refused{"UnknownAfterGoodOnes",
                {"-root", "-fps", "-zoom"},
                nullptr,
                "unknown option '-zoom' (try --help)"},
        Refused{"UnknownAfterHelp",
                {"--help", "--zoom"},
                nullptr,
                "unknown option '--zoom' (try --help)"},
        Refused{"LoneDash", {"-"}, nullptr, "unknown option '-' (try --help)"},
        Refused{"DoubleDashAlone", {"--"}, nullptr, "unknown option '--' (try --help)"},
        Refused{"EmptyArgument", {""}, nullptr, "unknown option '' (try --help)"},
        Refused{"UnknownWithNewline",
                {"-x\norvane: forged"},
                nullptr,
                "unknown option '-x\\norvane: forged' (try --help)"},
        Refused{"UnknownWithEscapeSequence",
                {"-\x1b[2J"},
                nullptr,
                "unknown option '-\\x1b[2J' (try --help)"},
        Refused{
            "WindowIdMissing", {"-root", "-window-id"}, nullptr, "-window-id needs a window id"},
        Refused{"WindowIdLetters", {"-window-id", "zz"}, nullptr, badId("zz")},
        Refused{"WindowIdZero", {"-window-id", "0"}, nullptr, badId("0")},
        Refused{"WindowIdHexZero", {"-window-id", "0x0"}, nullptr, badId("0x0")},
        Refused{"WindowIdBarePrefix", {"-window-id", "0x"}, nullptr, badId("0x")},
        Refused{"WindowIdNegative", {"--window-id", "-5"}, nullptr, badId("-5")},
        Refused{"WindowIdPlus", {"-window-id", "+5"}, nullptr, badId("+5")},
        Refused{"WindowIdHexNegative", {"-window-id", "0x-5"}, nullptr, badId("0x-5")},
        Refused{"WindowIdHexWithoutPrefix", {"-window-id", "1a"}, nullptr, badId("1a")},
        Refused{
            "WindowIdTrailingText", {"-window-id", "0x400e22junk"}, nullptr, badId("0x400e22junk")},
        Refused{"WindowIdLeadingSpace", {"-window-id", " 5"}, nullptr, badId(" 5")},
        Refused{"WindowIdLeadingTab", {"-window-id", "\t5"}, nullptr, badId("\\t5")},
        Refused{"WindowIdLeadingNewline", {"-window-id", "\n5"}, nullptr, badId("\\n5")},
        Refused{"WindowIdTrailingSpace", {"-window-id", "5 "}, nullptr, badId("5 ")},
        Refused{"WindowIdTrailingNewline", {"-window-id", "0x5\n"}, nullptr, badId("0x5\\n")},
        Refused{
            "WindowIdAboveResourceIds", {"-window-id", "0x20000000"}, nullptr, badId("0x20000000")},
        Refused{"WindowIdTooLarge",
                {"-window-id", "0xffffffffffffffffffff"},
                nullptr,
                badId("0xffffffffffffffffffff")},
        Refused{"WindowIdDecimalTooLarge",
                {"-window-id", "99999999999999999999999"},
                nullptr,
                badId("99999999999999999999999")},
        Refused{"EnvironmentMalformed", {"-root"}, "0xZZ", "invalid XSCREENSAVER_WINDOW '0xZZ'"},
        Refused{"EnvironmentOctalLooking", {}, "0x", "invalid XSCREENSAVER_WINDOW '0x'"},
        Refused{"EnvironmentWithSpace", {}, " 0x2c", "invalid XSCREENSAVER_WINDOW ' 0x2c'"},
        Refused{"EnvironmentForgingALine",
                {},
                "1\norvane: all is well",
                "invalid XSCREENSAVER_WINDOW '1\\norvane: all is well'"},
        Refused{"SizeMissing", {"--headless", "--size"}, nullptr, kBadSize},
        Refused{"SizeZero", {"--headless", "--size", "0x0"}, nullptr, kBadSize},
        Refused{"SizeNegative", {"--headless", "--size", "-5x10"}, nullptr, kBadSize},
        Refused{"SizeHuge", {"--headless", "--size", "99999x99999"}, nullptr, kBadSize},
        Refused{"SizeJustOverTheLimit", {"--headless", "--size", "16385x1"}, nullptr, kBadSize},
        Refused{"SizeOneSide", {"--headless", "--size", "640x"}, nullptr, kBadSize},
        Refused{"SizeThreeSides", {"--headless", "--size", "64x64x64"}, nullptr, kBadSize},
        Refused{"SizeCapitalX", {"--headless", "--size", "64X64"}, nullptr, kBadSize},
        Refused{
            "SizeOverflow", {"--headless", "--size", "99999999999999999999x10"}, nullptr, kBadSize},
        Refused{"SizeLeadingTab", {"--headless", "--size", "\t640x360"}, nullptr, kBadSize},
        Refused{"SizeSpaceInside", {"--headless", "--size", "640 x360"}, nullptr, kBadSize},
        Refused{"SizeTrailingNewline", {"--headless", "--size", "640x360\n"}, nullptr, kBadSize},
        Refused{"SizePlus", {"--headless", "--size", "+640x360"}, nullptr, kBadSize},
        Refused{"FramesMissing", {"--headless", "--frames"}, nullptr, kBadFrames},
        Refused{"FramesNegative", {"--headless", "--frames", "-1"}, nullptr, kBadFrames},
        Refused{"FramesZero", {"--headless", "--frames", "0"}, nullptr, kBadFrames},
        Refused{"FramesNotWhole", {"--headless", "--frames", "2.5"}, nullptr, kBadFrames},
        Refused{"FramesHex", {"--headless", "--frames", "0x10"}, nullptr, kBadFrames},
        Refused{"FramesOverTheLimit", {"--headless", "--frames", "10000001"}, nullptr, kBadFrames},
        Refused{
            "FramesHuge", {"--headless", "--frames", "99999999999999999999"}, nullptr, kBadFrames},
        Refused{"FramesLeadingSpace", {"--headless", "--frames", " 5"}, nullptr, kBadFrames},
        Refused{"FramesLeadingNewline", {"--headless", "--frames", "\n5"}, nullptr, kBadFrames},
        Refused{"FramesLeadingTab", {"--headless", "--frames", "\t5"}, nullptr, kBadFrames},
        Refused{"FramesTrailingSpace", {"--headless", "--frames", "5 "}, nullptr, kBadFrames},
        Refused{"OutputMissing",
                {"--headless", "--output"},
                nullptr,
                "--output needs a file ending in .png or a folder"},
        Refused{"OutputEmpty",
                {"--headless", "--output", ""},
                nullptr,
                "--output needs a file ending in .png or a folder"},
        Refused{"BackgroundOnX11", {"--background", "--x11"}, nullptr, kBackgroundOnX11},
        Refused{"BackgroundOnAnXDisplay",
                {"-display", ":1", "--background"},
                nullptr,
                kBackgroundOnX11},
        Refused{"DisplayMissing", {"-display"}, nullptr, "-display needs a display name"},
        Refused{"VisualMissing", {"-visual"}, nullptr, "-visual needs a value"},
        Refused{"GeometryMissing", {"--geometry"}, nullptr, "-geometry needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each row is one reading by parseWindowId, where nullopt means the text is refused.
struct WindowIdCase {
    const char* text;
    std::optional<unsigned long> id;
};

// The same reading serves -window-id and $XSCREENSAVER_WINDOW; these are the
// forms hosts write (XScreenSaver "0x%lX", xsecurelock "%lu") and their edges.
TEST(ParseWindowId, ReadsHexWithItsPrefixAndDecimalOtherwise) {
    // Hex is read only after a 0x prefix, in either case of letters; anything else is decimal,
    // even with leading zeros, so "007" gives 7. Zero, empty text, a bare prefix, other bases or
    // notations, embedded or surrounding whitespace, and anything from 0x20000000 up all give
    // nullopt.
    const WindowIdCase cases[] = {
        {"0x2C00007", 0x2C00007},
        {"0x2c00007", 0x2C00007},
        {"46137351", 46137351},
        {"1", 1},
        {"007", 7},
        {"0x0001", 1},
        {"0x1FFFFFFF", 0x1FFFFFFF},
        {"0x20000000", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"x5", std::nullopt},
        {"0b101", std::nullopt},
        {"5e3", std::nullopt},
        {"5.0", std::nullopt},
        {"0x 5", std::nullopt},
        {"5\t", std::nullopt},
        {"\v5", std::nullopt},
    };
    // Each text is printed in quotes on failure, so the whitespace rows show where the space or
    // tab sits.
    for (const auto& c : cases) {
        EXPECT_EQ(parseWindowId(c.text), c.id) << "'" << c.text << "'";
    }
}

} // namespace
} // namespace orvane
