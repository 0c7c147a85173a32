// The window systems the program draws on: each is one folder under
// platform/ with a runner, and one line in the table of WindowSystems.cpp.
// --NAME forces one by its name; otherwise chooseHost (CommandLine.h) picks
// one from the options and the environment.
#pragma once

#include "platform/common/Options.h"
#include "platform/common/ProgramEnd.h"
#include "saver/OrvaneScreenSaverView.h"

#include <span>
#include <string_view>

namespace orvane {

struct WindowSystem {
    std::string_view name; // --NAME forces it
    // Runs the saver on it until the run ends; the process's exit status.
    int (*run)(const Options& options, SaverEnvironment environment, StopSignals& signals);
};

inline constexpr std::string_view kX11 = "x11";
inline constexpr std::string_view kWayland = "wayland";

std::span<const WindowSystem> windowSystems();
// The one of that name, or null.
const WindowSystem* findWindowSystem(std::string_view name);

} // namespace orvane
