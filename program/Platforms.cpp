/*
 * Holds the fixed table of platforms and picks one of them. A platform named with --NAME is asked
 * alone and either accepts or refuses. Otherwise every row answers against its own copy of the
 * options, and the strongest call wins. A refusal from a row whose call is Required ends the
 * choice with that refusal.
 */
#include "program/Platforms.h"

#include "platform/headless/HeadlessPlatform.h"
#include "platform/headless/HeadlessRunner.h"
#include "platform/wayland/WaylandPlatform.h"
#include "platform/wayland/WaylandRunner.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11Runner.h"

#include <algorithm>

namespace orvane {

namespace {

// In the order of --help, which is also the order of preference among
// platforms that the options and the environment call for alike.
constexpr Platform kPlatforms[] = {
    {&kWaylandPlatform, runWayland},
    {&kX11Platform, runX11},
    {&kHeadlessPlatform, runHeadless},
};

} // namespace

std::span<const Platform> platforms() {
    return kPlatforms;
}

const Platform* findPlatform(std::string_view name) {
    const auto* found =
        std::find_if(std::begin(kPlatforms), std::end(kPlatforms),
                     [name](const Platform& p) { return p.description->name == name; });
    return found != std::end(kPlatforms) ? found : nullptr;
}

// The name came from the table through findPlatform in parsing, so the lookup succeeds. Any call
// is accepted for a forced platform, OnlyWhenForced included; only a refusal stops it.
PlatformChoice choosePlatform(const Options& options, const ProcessEnvironment& environment) {
    if (!options.host.empty()) {
        PlatformChoice forced{findPlatform(options.host), options, {}};
        const PlatformAnswer answer =
            forced.platform->description->answer(forced.options, environment);
        if (!answer.refusal.empty()) {
            return {nullptr, options, answer.refusal};
        }
        return forced;
    }
    PlatformChoice best{nullptr, options, {}};
    Call bestCall = Call::OnlyWhenForced;
    std::string passedOver; // why the first platform that refused did
    for (const Platform& platform : kPlatforms) {
        // Each row completes a fresh copy, so one platform's edits to the options never reach the
        // next row.
        Options completed = options;
        const PlatformAnswer answer = platform.description->answer(completed, environment);
        if (!answer.refusal.empty()) {
            if (answer.call == Call::Required) {
                return {nullptr, options, answer.refusal};
            }
            if (passedOver.empty()) {
                passedOver = answer.refusal;
            }
        } else if (answer.call > bestCall) {
            best = {&platform, completed, {}};
            bestCall = answer.call;
        }
    }
    // No row called for itself: give the first row's reason for passing over, or else the generic
    // hint.
    if (best.platform == nullptr) {
        best.refusal = !passedOver.empty()
                           ? passedOver
                           : "no display in sight: name a platform with --NAME (try --help)";
    }
    return best;
}

} // namespace orvane
