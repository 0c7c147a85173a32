// What a platform tells the program about itself, so that the program can
// choose one without knowing any: its name, its lines of --help, and how it
// answers a command line in an environment. Each platform describes itself
// in its own folder (platform/x11/X11Platform.h, ...); the program's table
// (program/Platforms.cpp) pairs each description with the platform's runner.
#pragma once

#include "platform/common/Options.h"
#include "platform/common/ProcessEnvironment.h"

#include <string>
#include <string_view>

namespace orvane {

// How strongly the options and the environment call for a platform, weakest
// first. Where --NAME names none, the program runs the platform that they
// call for most (of those that tie, the first in its table).
enum class Call {
    // Nothing here calls for it: it runs only when --NAME names it.
    OnlyWhenForced,
    // It runs when nothing calls for another (X11: its runner then says how
    // to name a display, or to run without one).
    Fallback,
    // Its display may be there (a compositor's default socket; $DISPLAY).
    Likely,
    // The environment names its display for what the options ask
    // ($WAYLAND_DISPLAY; $DISPLAY for -root, as X screen-saver hosts start it).
    Expected,
    // The options ask for what only it does (-window-id, -display or
    // $XSCREENSAVER_WINDOW; --background).
    Required,
};

struct PlatformAnswer {
    Call call = Call::OnlyWhenForced;
    // Not empty: it cannot take these options, and why, in words the user
    // can act on. A platform the options require that refuses them refuses
    // the whole command line; one they do not require is passed over.
    std::string refusal;
};

struct PlatformDescription {
    // --NAME forces it; also the name of its folder under platform/.
    std::string_view name;
    // Its lines of --help, the first starting "  --NAME": what it is, when
    // it runs, and its own options.
    std::string_view help;
    // It draws on a screen that someone watches (false: offscreen frames).
    bool onScreen;
    // How the options and the environment call for it, or why it cannot take
    // them. It may complete the options with what it reads from the
    // environment (X11: the window in $XSCREENSAVER_WINDOW); it runs with
    // the options as it left them.
    PlatformAnswer (*answer)(Options& options, const ProcessEnvironment& environment);
};

} // namespace orvane
