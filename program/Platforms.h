// The platforms the program can show the saver on, one row each in the table
// of Platforms.cpp: a platform's description (its name, its lines of --help,
// when it runs; written in its own folder) and its runner. Choosing one is a
// loop over the rows: --NAME forces the row of that name; otherwise each row
// answers how strongly the options and the environment call for it.
#pragma once

#include "platform/common/Options.h"
#include "platform/common/PlatformDescription.h"
#include "platform/common/ProcessEnvironment.h"
#include "platform/common/ProgramEnd.h"
#include "saver/OrvaneScreenSaverView.h"

#include <span>
#include <string>
#include <string_view>

namespace orvane {

struct Platform {
    const PlatformDescription* description;
    // Runs the saver on it until the run ends; the process's exit status.
    int (*run)(const Options& options, SaverEnvironment environment, StopSignals& signals);
};

std::span<const Platform> platforms();
// The one of that name, or null.
const Platform* findPlatform(std::string_view name);

struct PlatformChoice {
    const Platform* platform = nullptr; // null: `refusal` says why
    Options options;                    // the options as the platform completed them
    std::string refusal;
};

// The platform that `options` force or, without --NAME, the one that they and
// the environment call for most (the first of the table when several do
// alike). A platform that the options require but that refuses them refuses
// the whole command line.
PlatformChoice choosePlatform(const Options& options, const ProcessEnvironment& environment);

} // namespace orvane
