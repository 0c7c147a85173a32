#include "program/CommandLine.h"

#include "base/Report.h"

#include <charconv>
#include <string_view>

namespace orvane {

namespace {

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
    const auto [stop, error] = std::from_chars(text.data(), end, out, base);
    return error == std::errc() && stop == end;
}

bool parseLong(std::string_view text, long low, long high, long& out) {
    unsigned long long value = 0;
    if (!parseDigits(text, 10, value) || value < static_cast<unsigned long long>(low) ||
        value > static_cast<unsigned long long>(high)) {
        return false;
    }
    out = static_cast<long>(value);
    return true;
}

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

ParseResult fail(std::string message) {
    return {std::nullopt, std::move(message)};
}

} // namespace

std::optional<unsigned long> parseWindowId(const std::string& text) {
    // Hex only with its prefix: "010" is ten, as a reader of the README
    // would take it, not an octal eight.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    unsigned long long value = 0;
    if (!parseDigits(std::string_view(text).substr(hex ? 2 : 0), hex ? 16 : 10, value)) {
        return std::nullopt;
    }
    // X resource ids fit in 29 bits; anything wider is not a window.
    if (value == 0 || value > 0x1FFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<unsigned long>(value);
}

ParseResult parseOptions(const std::vector<std::string>& args, const char* windowEnvironment) {
    Options o;
    bool root = false;
    bool background = false;
    std::optional<unsigned long> windowId;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
            arg.erase(0, 1); // one dash or two
        }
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
        } else if (const WindowSystem* forced =
                       arg.starts_with('-') ? findWindowSystem(std::string_view(arg).substr(1))
                                            : nullptr) {
            o.host = forced->name;
        } else if (arg == "-headless") {
            o.mode = Options::Mode::Headless;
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
            if (!value(v) || !parseLong(v, 1, 4, samples) || samples == 3) {
                return fail("-samples needs 1, 2 or 4");
            }
            o.samples = static_cast<unsigned>(samples);
        } else if (arg == "-output") {
            if (!value(o.output) || o.output.empty()) {
                return fail("--output needs a file ending in .png or a folder");
            }
        } else {
            return fail("unknown option '" + printable(args[i]) + "' (try --help)");
        }
    }

    if (o.mode == Options::Mode::Headless || o.help || o.version) {
        return {o, {}};
    }
    // A window named on the command line wins over a wallpaper, as over -root.
    if (background && !windowId) {
        // -display names an X server, as --x11 does (see chooseHost), unless
        // --wayland overrides it.
        const bool onX11 = o.host == kX11 || (o.host.empty() && !o.display.empty());
        if (onX11) {
            return fail("--background is a Wayland mode (a layer-shell compositor), not for X11");
        }
        o.mode = Options::Mode::Background;
        return {o, {}};
    }
    if (windowId) {
        if (o.host == kWayland) {
            return fail("--wayland cannot draw into an X window (-window-id)");
        }
        o.mode = Options::Mode::WindowId;
        o.windowId = *windowId;
    } else if (windowEnvironment != nullptr && *windowEnvironment != '\0' && o.host != kWayland) {
        const auto fromEnvironment = parseWindowId(windowEnvironment);
        if (!fromEnvironment) {
            return fail(std::string("invalid XSCREENSAVER_WINDOW '") +
                        printable(windowEnvironment) + "'");
        }
        o.mode = Options::Mode::WindowId;
        o.windowId = *fromEnvironment;
        o.windowIdFromEnvironment = true;
    } else if (root) {
        o.mode = Options::Mode::Root;
    }
    return {o, {}};
}

std::string_view chooseHost(const Options& options, const DisplayEnvironment& environment) {
    const auto set = [](const char* value) { return value != nullptr && *value != '\0'; };
    if (!options.host.empty()) {
        return findWindowSystem(options.host)->name;
    }
    if (options.mode == Options::Mode::WindowId || !options.display.empty()) {
        return kX11;
    }
    if (options.mode == Options::Mode::Background) {
        return kWayland;
    }
    if (set(environment.waylandDisplay)) {
        return kWayland;
    }
    if (options.mode == Options::Mode::Root) {
        return !set(environment.x11Display) && environment.waylandSocket ? kWayland : kX11;
    }
    return environment.waylandSocket ? kWayland : kX11;
}

std::string usageText() {
    return "usage: orvane [options]\n"
           "\n"
           "A swarm of 500 agents flying in four dimensions, shown in 3-D.\n"
           "\n"
           "Where it draws (the first that applies):\n"
           "  -window-id ID      into the X window ID (hex 0x... or decimal)\n"
           "                     (or the window in $XSCREENSAVER_WINDOW)\n"
           "  -root              X11: on the root window; Wayland: as a screen saver\n"
           "                     over every output, ended by a key, a click or moving\n"
           "                     the pointer (swayidle -w timeout 300 'orvane -root')\n"
           "  --background       Wayland: as a live wallpaper behind the windows of\n"
           "                     every output, until a stop signal\n"
           "  (none of these)    in a window of its own, 1280x720 or --size (q or Esc\n"
           "                     ends it)\n"
           "\n"
           "  -display NAME      the X display (default: $DISPLAY)\n"
           "  -fps, -no-fps      show (or not, the default) frames per second\n"
           "\n"
           "Which window system: Wayland when $WAYLAND_DISPLAY is set (or the\n"
           "compositor's default socket exists), else X11; -window-id,\n"
           "$XSCREENSAVER_WINDOW and -display always mean X11. To choose:\n"
           "  --wayland, --x11\n"
           "Everywhere:\n"
           "  -samples N         samples per pixel: 4 smooths the edges (the default),\n"
           "                     2 less so, 1 not at all; fewer cost less CPU without a GPU\n"
           "\n"
           "Without a display:\n"
           "  --headless         render offscreen at exactly 1/30 s per frame\n"
           "  --size WxH         image size, and the size of its own window\n"
           "                     (default 1280x720)\n"
           "  --frames N         frames to render (default 90)\n"
           "  --output PATH      a .png file for the last frame, or a folder for every\n"
           "                     frame as numbered PNG files (default orvane.png)\n"
           "\n"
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
}

} // namespace orvane
