#include "platform/headless/HeadlessPlatform.h"

namespace orvane {

namespace {

constexpr std::string_view kHelp =
    "  --headless         without a display: render offscreen at exactly 1/30 s\n"
    "                     per frame\n"
    "    --frames N       frames to render (default 90)\n"
    "    --output PATH    a .png file for the last frame, or a folder for every\n"
    "                     frame as numbered PNG files (default orvane.png)\n";

// Its frames are the same whatever else the line and the environment say:
// it takes every command line, and only when asked for by name.
PlatformAnswer answer(Options&, const ProcessEnvironment&) {
    return {Call::OnlyWhenForced, {}};
}

} // namespace

const PlatformDescription kHeadlessPlatform{"headless", kHelp, false, answer};

} // namespace orvane
