/*
 * Turns an XScreenSaver-style command line into Options. The loop treats a leading "--" as "-",
 * takes the following argument for options that carry a value, and stops at the first unknown or
 * malformed option with a message that begins "orvane: ". After the loop, headless, help and
 * version runs are returned as they are; otherwise a window id given as an argument beats
 * $XSCREENSAVER_WINDOW, which beats -root, and with none of these the saver uses its own window.
 * The numeric helpers reject signs, spaces, trailing characters and values outside their ranges.
 * usageText holds the help text.
 */
#include "host/Options.h"

#include <cerrno>
#include <cstdlib>

namespace orvane {

namespace {

constexpr int kMaxSide = 16384;
constexpr long kMaxFrames = 10'000'000;

// strtol would accept a leading '+' or space, so these are refused first. A '-' passes through to
// strtol, but every range used here starts at 1. errno is cleared because strtol sets it only on
// overflow; "12x" fails the check on *end.
bool parseLong(const std::string& text, long low, long high, long& out) {
    if (text.empty() || text[0] == '+' || text[0] == ' ') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

// The text is split at the first 'x': "1280x720" gives 1280 and 720, "x720" fails because the
// width is empty, and "1280x720x2" fails because of what is left after the height.
bool parseSize(const std::string& text, int& width, int& height) {
    const auto x = text.find('x');
    if (x == std::string::npos) {
        return false;
    }
    long w = 0, h = 0;
    if (!parseLong(text.substr(0, x), 1, kMaxSide, w) || !parseLong(text.substr(x + 1), 1, kMaxSide, h)) {
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

ParseResult fail(std::string message) { return {std::nullopt, "orvane: " + std::move(message)}; }

} // namespace

std::optional<unsigned long> parseWindowId(const std::string& text) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    // With base 0, "0x1A" reads as hex (26), "26" as decimal, and a leading "0" as octal ("017" is
    // 15).
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // X resource ids fit in 29 bits; anything wider is not a window.
    if (errno != 0 || *end != '\0' || value == 0 || value > 0x1FFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<unsigned long>(value);
}

ParseResult parseOptions(const std::vector<std::string>& args, const char* windowEnvironment) {
    Options o;
    bool root = false;
    std::optional<unsigned long> windowId;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // "--size" becomes "-size"; a bare "--" is left as it is and ends as an unknown option.
        if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
            arg.erase(0, 1);  // one dash or two
        }
        // The index is advanced so that the value is not read again as an option; the lambda
        // returns false when no argument follows.
        const auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "-help" || arg == "-h") {
            o.help = true;
        } else if (arg == "-version") {
            o.version = true;
        } else if (arg == "-root") {
            root = true;
        } else if (arg == "-window" || arg == "-install" || arg == "-no-fps") {
            if (arg == "-no-fps") {
                o.fps = false;
            }
        } else if (arg == "-fps") {
            o.fps = true;
        } else if (arg == "-window-id") {
            if (!value(v)) {
                return fail("-window-id needs a window id");
            }
            // A later -window-id replaces an earlier one.
            windowId = parseWindowId(v);
            if (!windowId) {
                return fail("invalid window id '" + v + "' (a number, in hex as 0x... or decimal)");
            }
        } else if (arg == "-visual" || arg == "-geometry") {
            if (!value(v)) {
                return fail(arg + " needs a value");
            }
        } else if (arg == "-display") {
            if (!value(o.display)) {
                return fail("-display needs a display name");
            }
        } else if (arg == "-headless") {
            o.mode = Options::Mode::Headless;
        } else if (arg == "-size") {
            if (!value(v) || !parseSize(v, o.width, o.height)) {
                // The message spells the option with two dashes however many were typed.
                return fail("--size needs WIDTHxHEIGHT, each from 1 to 16384");
            }
        } else if (arg == "-frames") {
            if (!value(v) || !parseLong(v, 1, kMaxFrames, o.frames)) {
                return fail("--frames needs a whole number from 1 to 10000000");
            }
        } else if (arg == "-samples") {
            long samples = 0;
            // The range 1..4 still lets 3 through, so 3 is refused on its own.
            if (!value(v) || !parseLong(v, 1, 4, samples) || samples == 3) {
                return fail("-samples needs 1, 2 or 4");
            }
            o.samples = static_cast<unsigned>(samples);
        } else if (arg == "-output") {
            if (!value(o.output) || o.output.empty()) {
                return fail("--output needs a file ending in .png or a folder");
            }
        } else {
            // The message quotes the argument as it was typed, before the dash was stripped.
            return fail("unknown option '" + args[i] + "' (try --help)");
        }
    }

    // These runs skip choosing a window, so -window-id, -root and $XSCREENSAVER_WINDOW have no
    // effect on them.
    if (o.mode == Options::Mode::Headless || o.help || o.version) {
        return {o, {}};
    }
    if (windowId) {
        o.mode = Options::Mode::WindowId;
        o.windowId = *windowId;
    } else if (windowEnvironment != nullptr && *windowEnvironment != '\0') {
        const auto fromEnvironment = parseWindowId(windowEnvironment);
        if (!fromEnvironment) {
            return fail(std::string("invalid XSCREENSAVER_WINDOW '") + windowEnvironment + "'");
        }
        o.mode = Options::Mode::WindowId;
        o.windowId = *fromEnvironment;
        o.windowIdFromEnvironment = true;
    } else if (root) {
        o.mode = Options::Mode::Root;
    }
    return {o, {}};
}

std::string usageText() {
    return "usage: orvane [options]\n"
           "\n"
           "A swarm of 500 agents flying in four dimensions, shown in 3-D.\n"
           "\n"
           "Where it draws (the first that applies):\n"
           "  -window-id ID      into the X window ID (hex 0x... or decimal)\n"
           "                     (or the window in $XSCREENSAVER_WINDOW)\n"
           "  -root              on the root window\n"
           "                     otherwise in a window of its own (q or Esc ends it)\n"
           "  -display NAME      the X display (default: $DISPLAY)\n"
           "  -fps               show frames per second\n"
           "\n"
           "Everywhere:\n"
           "  -samples N         samples per pixel: 4 smooths the edges (the default),\n"
           "                     2 less so, 1 not at all; fewer cost less CPU without a GPU\n"
           "\n"
           "Without a display:\n"
           "  --headless         render offscreen at exactly 1/30 s per frame\n"
           "  --size WxH         image size (default 1280x720)\n"
           "  --frames N         frames to render (default 90)\n"
           "  --output PATH      a .png file for the last frame, or a folder for every\n"
           "                     frame as numbered PNG files (default orvane.png)\n"
           "\n"
           "  --help, --version\n"
           "One or two dashes both work.\n";
}

} // namespace orvane
