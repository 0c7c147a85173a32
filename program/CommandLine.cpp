/*
 * Turns the argument list into Options and picks the platform that runs them. The loop reads each
 * argument once, folds two leading dashes into one, and matches it against the fixed options or a
 * platform name; the options that take a value consume the next argument. The parse helpers accept
 * only bare digits in a range. After the loop, --help and --version return at once. Otherwise the
 * mode follows a fixed precedence, and choosePlatform completes the options and picks the runner.
 * usageText builds the help from fixed text plus each platform's lines, in table order.
 */
#include "program/CommandLine.h"

#include "base/Report.h"
#include "platform/common/WindowId.h"

#include <charconv>
#include <string_view>

namespace orvane {

namespace {

// Upper bounds checked by parseSize for each side of --size and by parseLong for --frames; the
// lower bound is 1 for both.
constexpr int kMaxSide = 16384;
constexpr long kMaxFrames = 10'000'000;

// A number written in `base` with nothing else around it: no sign, no
// whitespace (strtol would skip a leading tab or newline but not refuse a
// space after), no prefix. A value is taken exactly as given, so " 5" and
// "5\n" are not numbers.
bool parseDigits(std::string_view text, int base, unsigned long long& out) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    // For an unsigned target from_chars refuses a leading '-' or '+', and reports
    // result_out_of_range when the digits overflow; the stop == end test refuses anything
    // trailing, so "12x" stops at 'x' and fails.
    const auto [stop, error] = std::from_chars(text.data(), end, out, base);
    return error == std::errc() && stop == end;
}

// The range test is done in unsigned long long; every caller passes low = 1, so a value that
// passes fits a long. With low 1 and high 4, "4" passes and "5" or "0" fail.
bool parseLong(std::string_view text, long low, long high, long& out) {
    unsigned long long value = 0;
    if (!parseDigits(text, 10, value) || value < static_cast<unsigned long long>(low) ||
        value > static_cast<unsigned long long>(high)) {
        return false;
    }
    out = static_cast<long>(value);
    return true;
}

// Splits at the first 'x': "1280x720" gives 1280 and 720. "x720" and "1280x" fail on an empty
// half, and "1280x720x1" fails because "720x1" has a trailing part. width and height are written
// only when both halves pass.
bool parseSize(const std::string& text, int& width, int& height) {
    const auto x = text.find('x');
    if (x == std::string::npos) {
        return false;
    }
    long w = 0, h = 0;
    if (!parseLong(text.substr(0, x), 1, kMaxSide, w) ||
        !parseLong(text.substr(x + 1), 1, kMaxSide, h)) {
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// The shape of every parse error: no options, no platform, and the message.
ParseResult fail(std::string message) {
    return {std::nullopt, nullptr, std::move(message)};
}

} // namespace

ParseResult parseOptions(const std::vector<std::string>& args,
                         const ProcessEnvironment& environment) {
    Options o;
    bool root = false;
    bool background = false;
    std::optional<unsigned long> windowId;
    // i can also advance inside value(), which consumes an option's argument so the loop does not
    // read it again.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // "--size" becomes "-size". A lone "--" is left as it is, because of the size check, so it
        // ends up as an unknown option.
        if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
            arg.erase(0, 1); // one dash or two
        }
        // Fails when the option is the last argument. Otherwise the next argument is taken
        // whatever it looks like, so "-display -root" names a display called "-root".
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
            windowId = parseWindowId(v);
            if (!windowId) {
                return fail("invalid window id '" + printable(v) +
                            "' (a number, in hex as 0x... or decimal)");
            }
        } else if (arg == "-visual" || arg == "-geometry") {
            if (!value(v)) {
                return fail(printable(arg) + " needs a value");
            }
        } else if (arg == "-display") {
            if (!value(o.display)) {
                return fail("-display needs a display name");
            }
        } else if (arg == "-background") {
            background = true;
        } else if (const Platform* forced = arg.starts_with('-')
                                                ? findPlatform(std::string_view(arg).substr(1))
                                                : nullptr) {
            // Offscreen frames stay what the line asks for, whichever window
            // system it names beside them; of those, the last named wins.
            if (o.host.empty() || findPlatform(o.host)->description->onScreen) {
                // If headless is named first, as in "--headless --x11", a later on-screen name
                // does not replace it; "--x11 --headless" ends on headless. findPlatform(o.host)
                // cannot be null here, since o.host only ever holds a name taken from the table.
                o.host = forced->description->name;
            }
        } else if (arg == "-size") {
            if (!value(v) || !parseSize(v, o.width, o.height)) {
                return fail("--size needs WIDTHxHEIGHT, each from 1 to 16384");
            }
        } else if (arg == "-frames") {
            if (!value(v) || !parseLong(v, 1, kMaxFrames, o.frames)) {
                return fail("--frames needs a whole number from 1 to 10000000");
            }
        } else if (arg == "-samples") {
            long samples = 0;
            // The range 1 to 4 with 3 cut out leaves exactly 1, 2 and 4.
            if (!value(v) || !parseLong(v, 1, 4, samples) || samples == 3) {
                return fail("-samples needs 1, 2 or 4");
            }
            o.samples = static_cast<unsigned>(samples);
        } else if (arg == "-output") {
            // An explicit empty argument ("--output ''") is refused like a missing one.
            if (!value(o.output) || o.output.empty()) {
                return fail("--output needs a file ending in .png or a folder");
            }
        } else {
            // Quotes args[i], the argument as typed, not arg with a dash removed.
            return fail("unknown option '" + printable(args[i]) + "' (try --help)");
        }
    }

    // Errors from the loop come first, so "--help --bogus" still fails. Past this point no mode is
    // set and no platform chosen, which is why the platform is null.
    if (o.help || o.version) {
        return {o, nullptr, {}};
    }
    // A window named on the command line wins over a wallpaper, and both
    // over -root. Which platform takes the mode is the platforms' to say.
    if (windowId) {
        o.mode = Options::Mode::WindowId;
        o.windowId = *windowId;
    } else if (background) {
        o.mode = Options::Mode::Background;
    } else if (root) {
        o.mode = Options::Mode::Root;
    }
    // choosePlatform may change the options (X11 turns $XSCREENSAVER_WINDOW into a window-id
    // mode), so the options it returns are the ones passed on, not o.
    PlatformChoice choice = choosePlatform(o, environment);
    if (choice.platform == nullptr) {
        return fail(std::move(choice.refusal));
    }
    return {std::move(choice.options), choice.platform, {}};
}

std::string usageText() {
    std::string text =
        "usage: orvane [options]\n"
        "\n"
        "A swarm of 500 agents flying in four dimensions, shown in 3-D.\n"
        "\n"
        "Where it draws: in a window of its own (q or Esc ends it), unless an option\n"
        "of the platform it runs on says otherwise. Everywhere:\n"
        "  --size WxH         the size of its own window, and of headless images\n"
        "                     (default 1280x720)\n"
        "  -fps, -no-fps      show (or not, the default) frames per second\n"
        "  -samples N         samples per pixel: 4 smooths the edges (the default),\n"
        "                     2 less so, 1 not at all; fewer cost less CPU without a GPU\n"
        "\n"
        "What it runs on: the platform that its options ask for, else the first of\n"
        "these whose display is there; --NAME chooses one:\n";
    // Each platform adds its own lines of help, in the order of the table, which is also the order
    // of preference.
    for (const Platform& platform : platforms()) {
        text += platform.description->help;
    }
    text += "\n"
            "  --help (-h), --version\n"
            "\n"
            "It sets for itself, unless they are set: MESA_SHADER_CACHE_DISABLE=true (so\n"
            "that it ends at once); on screen LP_NUM_THREADS=3, or 2 with -samples 1\n"
            "(Mesa's llvmpipe); and where the kernel gives huge pages on request, it\n"
            "starts itself again once with glibc.malloc.hugetlb=1 added to GLIBC_TUNABLES.\n"
            "\n"
            "SIGTERM, SIGINT, SIGHUP, SIGQUIT and SIGXCPU end it by that signal within\n"
            "half a second, leaving nothing behind; a headless run keeps its finished\n"
            "frames and says what it kept.\n"
            "\n"
            "For XScreenSaver's sake -window, -install, -visual V and -geometry G are\n"
            "accepted and ignored. One or two dashes both work.\n";
    return text;
}

} // namespace orvane
