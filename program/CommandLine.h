// Reading the command line. XScreenSaver's conventions: one or two dashes, -root,
// -window-id ID (hex or decimal), -fps; plus --NAME for a platform (--x11,
// --wayland, --headless: program/Platforms.h) and the options of offscreen
// frames.
#pragma once

#include "platform/common/Options.h"
#include "platform/common/ProcessEnvironment.h"
#include "program/Platforms.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct ParseResult {
    std::optional<Options> options;
    // The platform to run on, with `options` as it completed them; null for
    // --help and --version, which run nothing.
    const Platform* platform = nullptr;
    // When options is empty: what is wrong, one line without the "orvane: "
    // that reportFailure() puts before it; the values it quotes are escaped.
    std::string error;
};

// Parses argv and chooses the platform (choosePlatform) in `environment`.
ParseResult parseOptions(const std::vector<std::string>& args,
                         const ProcessEnvironment& environment);

// The usage, with each platform's lines in the order of the table.
std::string usageText();

} // namespace orvane
